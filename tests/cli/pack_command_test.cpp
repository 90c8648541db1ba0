/*
 * Tests the pack and inspect commands end to end. RunProgramIn starts the built program through
 * the shell inside a temporary folder, so the default output lands in the current directory; the
 * other tests call RunPellarCli with an explicit `-o` path. Packets are checked by their size, by
 * the table inspect prints, and by InspectPacket on the written bytes. Failures must print their
 * message on stderr, exit with kExitFailed and leave an existing output file exactly as it was.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "cli/cli_app.h"
#include "cli/cli_run.h"
#include "packer/byte_pattern.h"
#include "packer/packet_inspection.h"
#include "support/temp_dir.h"

namespace pellar::cli {
namespace {

using testing::Pattern;
using testing::TempDir;

using testing::CliRun;

// Reads the whole file. A file that cannot be opened yields an empty string, because the failed
// stream gives an empty iterator range.
std::string ReadText(const std::string& path) {
  std::ifstream file(path);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The real program, started in `folder` as a user would start it there.
CliRun RunProgramIn(const TempDir& folder, const std::string& arguments) {
  // Both paths are single-quoted for the shell, and PELLAR_CLI_PATH is a literal joined at compile
  // time. Stdout and stderr go to files in the folder because std::system returns only a status.
  std::string command = "cd '" + folder.path().string() + "' && '" PELLAR_CLI_PATH "' " + arguments +
                        " >out.txt 2>err.txt";
  int status = std::system(command.c_str());
  // WEXITSTATUS is valid only after a normal exit. -1 stands for a run ended by a signal or one
  // that could not be started.
  CliRun run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(folder.Path("out.txt")),
             ReadText(folder.Path("err.txt"))};
  // Deleting the capture files leaves the folder holding only what the program itself wrote.
  std::remove(folder.Path("out.txt").c_str());
  std::remove(folder.Path("err.txt").c_str());
  return run;
}

TEST(PackCommand, WritesPacketBinInTheCurrentDirectoryAndInspectReadsItBack) {
  TempDir folder;
  folder.WriteBytes("u.bin", Pattern(100, 1));
  folder.WriteBytes("a.bin", Pattern(50, 2));
  // `--app` is given before `--uvcconfig`, yet inspect lists UVCCONFIG first, so record order does
  // not follow option order.
  CliRun pack = RunProgramIn(folder, "pack --app a.bin --uvcconfig u.bin");
  EXPECT_EQ(pack.status, kExitOk) << pack.err;
  EXPECT_EQ(pack.err, "文件组包packet.bin成功，文件在当前目录!\n");
  // 178 bytes is the 150 component bytes (100 + 50) plus 28 more for the packet's own structure.
  EXPECT_EQ(folder.ReadBytes("packet.bin").size(), 178u);

  CliRun inspect = RunProgramIn(folder, "inspect packet.bin");
  EXPECT_EQ(inspect.status, kExitOk) << inspect.err;
  EXPECT_EQ(inspect.out,
            "packet.bin: 178 bytes, 2 records\n"
            "kind       type    offset  length\n"
            "UVCCONFIG  0x3112  18      100\n"
            "APP        0x3110  118     50\n");
}

TEST(PackCommand, EachOptionTakesItsKind) {
  TempDir folder;
  std::string component = folder.WriteBytes("c.bin", {1, 2});
  // One run per option, each writing p.bin afresh. The packet must hold one record whose type code
  // is the one paired here.
  const std::pair<const char*, std::uint16_t> options[] = {
      {"--uvcconfig", 0x3112},       {"--uvcattr", 0x3113},  {"--hid-test", 0x31F0},  {"--sensor-dirver", 0x3114},
      {"--sensor-settings", 0x3115}, {"--app-init", 0x3116}, {"--fast-init", 0x3120}, {"--app", 0x3110}};
  for (const auto& [option, type] : options) {
    SCOPED_TRACE(option);
    CliRun run = testing::RunPellarCli({"pack", option, component, "-o", folder.Path("p.bin")});
    ASSERT_EQ(run.status, kExitOk) << run.err;
    PacketInspection inspection = InspectPacket(folder.ReadBytes("p.bin"));
    ASSERT_EQ(inspection.records.size(), 1u);
    EXPECT_EQ(inspection.records[0].type, type);
  }
}

TEST(PackCommand, FailuresShowTheirMessageAndExitOne) {
  TempDir folder;
  std::string component = folder.WriteBytes("c.bin", {1, 2});
  // p.bin is pre-filled with the single byte 7. Every failing case must leave it so, meaning no
  // partial packet overwrote it.
  std::string output = folder.WriteBytes("p.bin", {7});
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  for (const Case& c : {
           // No component at all is refused with the window's message alone, without a detail
           // line.
           Case{{"pack", "-o", output}, "文件名不可以全部为空!\n"},
           // The window's message, then which file and why: one of up to eight components.
           Case{{"pack", "--hid-test", component, "--app", folder.Path("gone.bin"), "-o", output},
                "打开文件失败!\npellar-cli: --app " + folder.Path("gone.bin") + ": No such file or directory\n"},
           Case{{"pack", "--uvcconfig", folder.path().string(), "-o", output},
                "打开文件失败!\npellar-cli: --uvcconfig " + folder.path().string() + ": is not a regular file\n"},
           Case{{"pack", "--app", component, "-o", folder.Path("gone/p.bin")},
                "写入文件失败!\npellar-cli: -o " + folder.Path("gone/p.bin") + ": No such file or directory\n"},
       }) {
    SCOPED_TRACE(c.message);
    CliRun run = testing::RunPellarCli(c.arguments);
    EXPECT_EQ(run.status, kExitFailed);
    EXPECT_EQ(run.err, c.message);
    EXPECT_EQ(folder.ReadBytes("p.bin"), std::vector<std::uint8_t>{7});
  }
}

TEST(PackCommand, OutputElsewhereIsNamedInTheMessage) {
  TempDir folder;
  std::string component = folder.WriteBytes("c.bin", {1});
  CliRun run = testing::RunPellarCli({"pack", "--hid-test", component, "-o", folder.Path("x.bin")});
  EXPECT_EQ(run.status, kExitOk);
  EXPECT_EQ(run.err, "文件组包" + folder.Path("x.bin") + "成功!\n");
}

// The four cases cover a file shorter than a header, an unknown type code, a missing file and a
// directory. Each must exit with kExitFailed and print one stderr line.
TEST(InspectCommand, NamesWhatIsWrongAndExitsOne) {
  TempDir folder;
  std::string truncated = folder.WriteBytes("t.bin", {0x5A, 0x5A, 0, 0, 1});
  // An 8-byte header, then a record whose type code 0x1234 is stored low byte first as 34 12.
  // Inspect must name it as record 1 at byte 8.
  std::string unknown = folder.WriteBytes("u.bin", {0x5A, 0x5A, 0, 0, 1, 0, 0, 0, 0x34, 0x12, 18, 0, 0, 0, 0, 0, 0, 0});
  struct Case {
    std::string path;
    std::string message;
  };
  for (const Case& c :
       {Case{truncated, truncated + ": too short: 5 bytes, a header alone takes 8\n"},
        Case{unknown, unknown + ": unknown type code: record 1 at byte 8 has type code "
                                "0x1234, which no kind carries\n"},
        Case{folder.Path("none.bin"), folder.Path("none.bin") + ": cannot be read: No such file or directory\n"},
        Case{folder.path().string(), folder.path().string() + ": is not a regular file\n"}}) {
    CliRun run = testing::RunPellarCli({"inspect", c.path});
    EXPECT_EQ(run.status, kExitFailed);
    EXPECT_EQ(run.err, "pellar-cli: " + c.message);
    // Nothing reaches stdout on failure, so no partial table is printed.
    EXPECT_EQ(run.out, "");
  }
}

}  // namespace
}  // namespace pellar::cli
