// The ports and pairs a station is given, and the order its slots stand in.
#include "provision/station_ports.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "provision/port_order.h"

namespace pellar {
namespace {

// Ports compare piece by piece, with each run of digits taken as a number, so "1-2.9" sorts before
// "1-2.10" and "1-9.1" before "1-10". In this list the "sim:" names come after every numbered
// port. PortBefore must be a strict order, as std::sort needs, so a port is never before itself.
TEST(PortOrder, DigitsCountAsNumbers) {
  std::vector<std::string> ports = {"1-2.10", "1-2.9", "2-1", "1-10", "1-2", "1-9.1", "1-2.1", "sim:b", "sim:a"};
  std::sort(ports.begin(), ports.end(), PortBefore);
  EXPECT_EQ(ports,
            (std::vector<std::string>{"1-2", "1-2.1", "1-2.9", "1-2.10", "1-9.1", "1-10", "2-1", "sim:a", "sim:b"}));
  EXPECT_FALSE(PortBefore("1-2", "1-2"));
}

TEST(StationPorts, PortsWithAndWithoutLabels) {
  std::string error;
  // One item may hold several comma-separated ports. The "=label" part is optional, and a label
  // keeps any space inside it, as "B 7" shows.
  auto ports = ParseStationPorts({"1-2.1=A1,1-2.2", "1-2.3=B 7"}, &error);
  ASSERT_TRUE(ports) << error;
  ASSERT_EQ(ports->size(), 3U);
  EXPECT_EQ((*ports)[0].port, "1-2.1");
  EXPECT_EQ((*ports)[0].label, "A1");
  EXPECT_EQ((*ports)[1].label, "");
  EXPECT_EQ((*ports)[2].label, "B 7");
}

TEST(StationPorts, BadItemsAreNamed) {
  struct Case {
    std::vector<std::string> items;
    const char* told;
  };
  // Each case gives text the error must contain. Empty items, an empty port or label, and stray
  // commas are all refused. So is a port given twice, whether in two items or within one.
  for (const Case& c : {Case{{""}, "not \"\""}, Case{{"=A1"}, "not \"=A1\""}, Case{{"1-2.1="}, "not \"1-2.1=\""},
                        Case{{"1-2.1=A", "1-2.1=B"}, "\"1-2.1\" twice"}, Case{{","}, "not \",\""},
                        Case{{"1-2.1,,1-2.2"}, "not \"1-2.1,,1-2.2\""}, Case{{"1-2.1,"}, "not \"1-2.1,\""},
                        Case{{"1-2.1,1-2.1"}, "\"1-2.1\" twice"}}) {
    std::string error;
    EXPECT_FALSE(ParseStationPorts(c.items, &error));
    EXPECT_NE(error.find(c.told), std::string::npos) << error;
  }
}

TEST(StationPorts, SeveralPairsEachOnce) {
  std::string error;
  // A pair may be written with or without "0x". A repeated pair is kept once, in first-seen order.
  // An item without a colon fails the whole list.
  auto pairs = ParseMatches({"1234:5678", "0x1234:0x5679", "1234:5678"}, &error);
  ASSERT_TRUE(pairs) << error;
  EXPECT_EQ(*pairs, (std::vector<DevicePair>{{0x1234, 0x5678}, {0x1234, 0x5679}}));
  EXPECT_FALSE(ParseMatches({"1234:5678", "1234"}, &error));
  EXPECT_NE(error.find("not \"1234\""), std::string::npos) << error;
}

}  // namespace
}  // namespace pellar
