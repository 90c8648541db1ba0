/*
 * Drives the socket printer from MakeLabelPrinter against a local PrintListener that takes
 * everything, closes after a byte limit, or holds the connection open, and then checks the
 * PrintOutcome. A print counts as kPrinted only when the listener took every copy whole. A refused
 * connection gives kAway with nothing sent, and a cancel check that turns true gives kCancelled.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "label/label_printer.h"
#include "support/print_listener.h"

namespace pellar {
namespace {

using testing::PrintListener;

const std::string kLabel = "^XA^FO20,20^FDCAM1-000042^FS^XZ\n";

struct SocketCase {
  const char* name;
  PrintListener::Manner manner;
  std::size_t document_size;  // 0: kLabel
  int copies;
  PrintFate fate;
};

// The socket printer's verdict against a printer that takes all, jams or never lets go, and
// what the printer received.
TEST(SocketPrinter, CountsAsPrintedOnlyWhatThePrinterTookWhole) {
  const std::vector<SocketCase> cases = {
      {"one label", PrintListener::Manner::kTakeAll, 0, 1, PrintFate::kPrinted},
      {"three copies on one connection", PrintListener::Manner::kTakeAll, 0, 3, PrintFate::kPrinted},
      {"a large label", PrintListener::Manner::kTakeAll, 4 << 20, 1, PrintFate::kPrinted},
      {"jams after 10 bytes of a small label", PrintListener::Manner::kCloseEarly, 0, 1, PrintFate::kStopped},
      {"jams after 64 KiB of a large one", PrintListener::Manner::kCloseEarly, 8 << 20, 1, PrintFate::kStopped},
      {"takes all but never closes", PrintListener::Manner::kHoldOpen, 0, 1, PrintFate::kStopped},
  };
  for (const SocketCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string document = c.document_size == 0 ? kLabel : std::string(c.document_size, 'x');
    // The byte limit is 10 for kLabel and 65536 for large documents, so both jam cases close in
    // the middle of a document.
    PrintListener listener(c.manner, c.document_size == 0 ? 10 : 65536);
    PrintOptions options{"CAM1-000042", c.copies, 1500, {}};
    const PrintOutcome outcome = MakeLabelPrinter(listener.Address())->Print(document, options);
    EXPECT_EQ(PrintFateCode(outcome.fate), std::string(PrintFateCode(c.fate))) << outcome.detail;
    // The socket path has no print server, so there is never a job id.
    EXPECT_TRUE(outcome.job.empty());
    if (c.fate != PrintFate::kPrinted) continue;
    std::string expected;
    for (int copy = 0; copy < c.copies; ++copy) expected += document;
    EXPECT_EQ(listener.Received(), expected);
    // sent counts the bytes handed over, and all copies go over one connection.
    EXPECT_EQ(outcome.sent, expected.size());
    EXPECT_EQ(listener.Connections(), 1);
  }
}

TEST(SocketPrinter, SaysWhenThePrinterIsAwayOrTheJobCancelled) {
  // FreePort leaves the port unused, so the connect is refused at once.
  const std::string away = "socket://127.0.0.1:" + std::to_string(PrintListener::FreePort());
  PrintOutcome outcome = MakeLabelPrinter(away)->Print(kLabel, {"CAM1-000042", 1, 1000, {}});
  EXPECT_EQ(outcome.fate, PrintFate::kAway);
  EXPECT_EQ(outcome.detail, "printer " + away + " cannot be reached: Connection refused");
  EXPECT_EQ(outcome.sent, 0U);

  PrintListener holding(PrintListener::Manner::kHoldOpen);
  std::atomic<int> looks{0};
  // The cancel check turns true on its fourth call, long before the limit of 30'000.
  outcome =
      MakeLabelPrinter(holding.Address())->Print(kLabel, {"CAM1-000042", 1, 30'000, [&looks] { return ++looks > 3; }});
  EXPECT_EQ(outcome.fate, PrintFate::kCancelled);
  EXPECT_EQ(outcome.detail, "the label for CAM1-000042 was cancelled");
}

}  // namespace
}  // namespace pellar
