// The command line on a full disk: every unit's line that the record could not take is printed
// on stderr, whole, the record holds no torn half, and the exit status says the record is not whole.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

#include "cli/cli_run.h"
#include "support/small_disk.h"
#include "update/update_files.h"

namespace pellar::cli {
namespace {

using pellar::testing::PatternBytes;
using pellar::testing::RunPellarCli;
using pellar::testing::SmallDisk;
using pellar::testing::TempDir;

// The JSON lines among a program's stderr, and the lines of a file; every one must parse.
std::vector<nlohmann::json> JsonLinesOf(std::istream& in, bool only_json) {
  std::vector<nlohmann::json> lines;
  for (std::string line; std::getline(in, line);) {
    if (only_json && line.rfind("{", 0) != 0) continue;
    lines.push_back(nlohmann::json::parse(line, nullptr, false));
    EXPECT_TRUE(lines.back().is_object()) << line;
  }
  return lines;
}

class FullDiskCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    disk_ = pellar::testing::MountSmallTmpfs(&why);
    if (disk_ == nullptr) GTEST_SKIP() << why;
    folder_.Write("fw/a.bin", PatternBytes(1500));
    list_ = folder_.Write("list.txt", "[Update_Info]\nfile_num=1\n[file1]\nfilename=fw/a.bin\nDevicefilePath=a.bin\n");
    std::string devices = R"({"devices":[)";
    for (int n = 0; n < 6; ++n)
      devices += std::string(n > 0 ? "," : "") + R"({"vid":"0x1234","pid":"0x5678","path":"sim:)" + std::to_string(n) +
                 R"(","port":"1-1.)" + std::to_string(n) + "\"}";
    sim_ = folder_.Write("devices.json", devices + "]}");
    record_ = disk_->Path("record.jsonl");
    std::ofstream(record_) << "";  // the record can be opened; then the disk fills
    disk_->Fill();
  }

  std::unique_ptr<SmallDisk> disk_;
  TempDir folder_;
  std::string list_, sim_, record_;
};

TEST_F(FullDiskCommandTest, StationPrintsEveryLineTheRecordCouldNotTakeAndExitsThree) {
  auto result = RunPellarCli(
      {"--simulate", sim_, "station", list_, "--match", "1234:5678", "--once", "--record", record_});
  EXPECT_EQ(result.status, 3) << result.err;
  // Said loudly as it happens, naming the record, the error and the unit.
  EXPECT_NE(result.err.find("pellar-cli: the record \"" + record_ + "\" cannot be written (No space left on device)"),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("the line of unit 1-1.3 (sim:3) is kept"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("6 lines could not be written to the record"), std::string::npos) << result.err;
  std::istringstream err(result.err);
  std::ifstream file(record_);
  std::set<std::string> units;
  for (const auto& line : JsonLinesOf(err, true)) units.insert(line.value("unit_id", "") + line.value("path", ""));
  for (const auto& line : JsonLinesOf(file, false)) units.insert(line.value("unit_id", "") + line.value("path", ""));
  EXPECT_EQ(units.size(), 6U);
}

TEST_F(FullDiskCommandTest, UpdatePrintsItsLineWhenTheRecordCannotTakeIt) {
  auto result = RunPellarCli({"--simulate", sim_, "update", list_, "--path", "sim:2", "--record", record_});
  EXPECT_EQ(result.status, 3) << result.err;
  EXPECT_NE(result.err.find("update ok!"), std::string::npos) << result.err;
  std::istringstream err(result.err);
  const auto lines = JsonLinesOf(err, true);
  ASSERT_EQ(lines.size(), 1U) << result.err;
  EXPECT_EQ(lines[0]["path"], "sim:2");
  EXPECT_EQ(lines[0]["result"], "passed");
  EXPECT_EQ(std::filesystem::file_size(record_), 0U);
}

}  // namespace
}  // namespace pellar::cli
