// Texts from devices, ports and paths reach a terminal escaped: a product name cannot clear the
// screen, set the window title or split an event line. JSON keeps the exact text.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>

#include "cli/cli_run.h"
#include "cli/station_lines.h"
#include "update/update_files.h"

namespace pellar::cli {
namespace {

using pellar::testing::PatternBytes;
using pellar::testing::RunPellarCli;
using pellar::testing::TempDir;
using Result = pellar::testing::CliRun;

// kProduct holds raw control bytes. kShownProduct is the same text with each control byte written
// as backslash, x and two hex digits, the form the plain output must show.
const std::string kProduct = "Cam\x1b[2J\x1b]0;owned\x07";
const std::string kShownProduct = "Cam\\x1b[2J\\x1b]0;owned\\x07";

// A device whose every outside text holds control characters.
std::string HostileDevice(const TempDir& folder) {
  return folder.Write("devices.json",
                      R"({"devices":[{"manufacturer":"Evil\nCorp","product":"Cam\u001b[2J\u001b]0;owned\u0007",)"
                      R"("vid":"0x1234","pid":"0x5678","path":"sim:\u001b[1m","port":"1-1.\r1"}]})");
}

// Counts bytes, so it also counts a control byte that sits inside a longer escape sequence.
std::size_t Count(const std::string& text, char wanted) { return std::count(text.begin(), text.end(), wanted); }

TEST(TerminalEscape, ListShowsControlCharactersEscapedAndJsonKeepsThem) {
  TempDir folder;
  const std::string devices = HostileDevice(folder);
  Result table = RunPellarCli({"--simulate", devices, "list", "--long"});
  ASSERT_EQ(table.status, 0) << table.err;
  // No ESC or CR reaches the table, and exactly two newlines show that the manufacturer's newline
  // did not split the row.
  EXPECT_EQ(Count(table.out, '\x1b'), 0U) << table.out;
  EXPECT_EQ(Count(table.out, '\r'), 0U);
  EXPECT_EQ(Count(table.out, '\n'), 2U) << table.out;  // the titles and one row
  // A newline is shown as backslash n and a CR as backslash r, not in the \x form.
  EXPECT_NE(table.out.find("Evil\\nCorp"), std::string::npos) << table.out;
  EXPECT_NE(table.out.find(kShownProduct), std::string::npos);
  EXPECT_NE(table.out.find("sim:\\x1b[1m"), std::string::npos);
  EXPECT_NE(table.out.find("1-1.\\r1"), std::string::npos);

  Result json = RunPellarCli({"--simulate", devices, "list", "--long", "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  nlohmann::json rows = nlohmann::json::parse(json.out);
  // The JSON output keeps the exact original bytes, control characters included.
  EXPECT_EQ(rows[0]["DeviceName"], kProduct);
  EXPECT_EQ(rows[0]["Manufacturer"], "Evil\nCorp");
}

TEST(TerminalEscape, StationEventLinesStayOneLineEach) {
  TempDir folder;
  folder.Write("fw/a.bin", PatternBytes(100));
  const std::string list = folder.Write(
      "list.txt", "[Update_Info]\nfile_num=1\n[file1]\nfilename=fw/a.bin\nDevicefilePath=a.bin\n");
  Result result = RunPellarCli(
      {"--simulate", HostileDevice(folder), "station", list, "--match", "1234:5678", "--once"});
  EXPECT_EQ(result.status, 0) << result.err;
  // The station's event lines go to stderr, and these checks hold there.
  EXPECT_EQ(Count(result.err, '\x1b'), 0U) << result.err;
  EXPECT_EQ(Count(result.err, '\r'), 0U) << result.err;
  // The port and the path in the "arrived" line are both escaped.
  EXPECT_NE(result.err.find("1-1.\\r1 sim:\\x1b[1m: arrived"), std::string::npos) << result.err;
}

TEST(TerminalEscape, StationLiveLinesShowTheProductEscaped) {
  UnitSnapshot unit;
  // The literal is split in two: written as one, "\x1b1" would be read as a single hex escape that
  // takes in the 1.
  unit.slot = unit.port =
      "1-1.\x1b"
      "1";
  unit.state = UnitState::kFailed;
  unit.product = kProduct;
  unit.path = "/dev/hidraw4";
  // The message's newline must not reach the slot's line.
  unit.messages = {"update a\nb failed "};
  const std::string line = SlotLine(unit, 0, 200);
  EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
  EXPECT_EQ(line.find('\n'), std::string::npos) << line;
  EXPECT_EQ(line.rfind("1-1.\\x1b1  failed", 0), 0U) << line;
  EXPECT_NE(line.find(kShownProduct + " /dev/hidraw4"), std::string::npos) << line;
}

}  // namespace
}  // namespace pellar::cli
