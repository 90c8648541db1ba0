#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cli_run.h"
#include "update/update_files.h"

namespace pellar::cli {
namespace {

using pellar::testing::PatternBytes;
using pellar::testing::RunPellarCli;
using pellar::testing::TempDir;
using Result = pellar::testing::CliRun;

// "应用.bin" as GBK and as UTF-8.
const std::string kGbkName = "\xD3\xA6\xD3\xC3.bin";
// Spells the same two characters as kGbkName, so a marked UTF-8 list read under `--encoding GBK`
// must send exactly the GBK bytes.
const std::string kUtf8Name = "\xE5\xBA\x94\xE7\x94\xA8.bin";
// The lowercase hex of kGbkName's eight bytes: four for the name, then 2e62696e for ".bin". Every
// passing case must find it in its trace, whatever encoding the list was written in.
const std::string kGbkNameOnTheWire = "d3a6d3c32e62696e";

std::string ListText(const std::string& device_name) {
  return "[Update_Info]\r\nfile_num=1\r\n[file1]\r\nfilename=fw/a.bin\r\nDevicefilePath=" + device_name + "\r\n";
}

// Starts with the mark FF FE and writes each char16_t low byte first; for example U+5E94 becomes
// 94 5E. No check is made on the units themselves.
std::string Utf16LittleEndian(const std::u16string& text) {
  std::string bytes = "\xFF\xFE";
  for (char16_t unit : text) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

// A list without a byte-order mark is read in the wire encoding; one whose bytes do not decode is
// refused with its file and line before any device is opened, and no guessed name is ever sent.
TEST(UpdateListEncoding, ListsAreReadInTheWireEncodingOrRefusedBeforeAnyDevice) {
  TempDir folder;
  folder.Write("fw/a.bin", PatternBytes(100));
  const std::string sim = folder.Write(
      "sim.json", R"({"devices":[{"vid":"0x1234","pid":"0x5678","path":"sim:1","port":"1-1.1"}]})");
  const std::string gbk = folder.Write("gbk.txt", ListText(kGbkName));
  const std::string utf8_with_mark = folder.Write("mark.txt", "\xEF\xBB\xBF" + ListText(kUtf8Name));
  const std::string utf16 = folder.Write(
      "utf16.txt", Utf16LittleEndian(u"[Update_Info]\r\nfile_num=1\r\n[file1]\r\nfilename=fw/a.bin\r\n"
                                     u"DevicefilePath=\u5E94\u7528.bin\r\n"));
  // The name stops after one whole GBK pair and a lone D3 with no second byte, so GBK decoding
  // must fail at D3 alone.
  const std::string cut = folder.Write("cut.txt", ListText("\xD3\xA6\xD3"));
  const std::string refused_gbk =
      "the update list \"" + gbk +
      "\", line 5, holds bytes that are not UTF-8 (at D3 C3 2E 62)";  // D3 A6 is UTF-8 for U+04E6
  const std::string station[] = {"station", "--match", "1234:5678", "--once"};
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    std::string error_part;  // for a refusal
  };
  const Case cases[] = {
      {"GbkUpdate", {"--encoding", "GBK", "update", gbk}, 0, ""},
      {"GbkStation", {"--encoding", "GBK", station[0], gbk, station[1], station[2], station[3]}, 0, ""},
      {"Utf8MarkSentAsGbk", {"--encoding", "GBK", "update", utf8_with_mark}, 0, ""},
      {"Utf16SentAsGbk", {"--encoding", "GBK", "update", utf16}, 0, ""},
      {"GbkReadAsUtf8Update", {"--encoding", "UTF-8", "update", gbk}, 2, refused_gbk},
      {"GbkReadAsUtf8Check", {"--encoding", "UTF-8", "update", "--check", gbk}, 2, refused_gbk},
      {"GbkReadAsUtf8Station",
       {"--encoding", "UTF-8", station[0], gbk, station[1], station[2], station[3]},
       2,
       refused_gbk},
      {"CutCharacter",
       {"--encoding", "GBK", "update", cut},
       2,
       "the update list \"" + cut + "\", line 5, holds bytes that are not GBK (at D3)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A separate trace per case keeps one case's calls from satisfying another case's checks.
    const std::string trace_path = folder.Path(std::string(c.name) + ".jsonl");
    std::vector<std::string> arguments{"--simulate", sim, "--trace", trace_path};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    Result result = RunPellarCli(arguments);
    EXPECT_EQ(result.status, c.status) << result.err;
    const std::string trace = folder.Read(std::string(c.name) + ".jsonl");
    // EF BF BD is the UTF-8 form of U+FFFD. Its hex in a trace would mean an undecodable name was
    // replaced and sent.
    EXPECT_EQ(trace.find("efbfbd"), std::string::npos) << "a replacement character went out";
    if (c.status == 0) {
      EXPECT_NE(trace.find(kGbkNameOnTheWire), std::string::npos) << trace;
    } else {
      EXPECT_NE(result.err.find(c.error_part), std::string::npos) << result.err;
      // An empty trace of opens proves the list was refused before any device was touched.
      EXPECT_EQ(trace.find("\"op\":\"open\""), std::string::npos) << trace;
    }
  }
}

}  // namespace
}  // namespace pellar::cli
