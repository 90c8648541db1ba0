// A station whose record stops being writable mid-run: nothing is lost, every line stays whole,
// no new unit starts until the record takes lines again, and then the station resumes by itself.
// On a real full file system where this test may mount one, else through the record's seam.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

#include "station/station_fixture.h"
#include "support/small_disk.h"

namespace pellar::testing {
namespace {

enum class DiskKind { kTmpfs, kSeam };

class FullDiskTest : public StationTest, public ::testing::WithParamInterface<DiskKind> {
 protected:
  void SetUp() override {
    std::string why;
    disk_ = GetParam() == DiskKind::kTmpfs ? MountSmallTmpfs(&why) : SeamFullDisk();
    if (disk_ == nullptr) GTEST_SKIP() << why;
  }
  std::unique_ptr<SmallDisk> disk_;
};

TEST_P(FullDiskTest, EveryUnitIsRecordedOnceWholeAfterSpaceReturnsAndNoneStartsMeanwhile) {
  Lines devices;
  for (int number = 0; number < 8; ++number) devices.push_back(Device(number));
  devices.push_back(Device(8, R"(,"arrive":20000)"));  // while the record cannot be written
  SimBench bench(Devices(devices));
  StationOptions options = Options();
  options.record_path = disk_->Path("record.jsonl");
  options.record_medium = disk_->medium();
  EventLog events;
  auto station = MakeStation(bench, options, &events);
  disk_->Fill();
  TimeHold time(bench.clock());
  station->SetAutoStart(true);
  station->Watch();
  station->Rescan();
  time.Pass(25'000);

  // Eight units ended; none of their lines could be written; the ninth device waits.
  EXPECT_NE(station->RecordProblem().find("cannot be written"), std::string::npos);
  EXPECT_NE(station->RecordProblem().find("8 lines are kept"), std::string::npos) << station->RecordProblem();
  std::set<std::string> named;
  for (const StationEvent& event : events.Of(StationEvent::Kind::kRecord))
    if (event.text.find("cannot be written") != std::string::npos) named.insert(event.unit.path);
  EXPECT_EQ(named.size(), 8U);
  ASSERT_EQ(station->Snapshot().size(), 9U);
  EXPECT_EQ(station->Snapshot().back().state, UnitState::kIdle);
  EXPECT_EQ(station->StartIdle(), 0);

  disk_->Free();
  time.Pass(20'000);  // the watch tries the record again, then starts the waiting unit
  EXPECT_EQ(station->RecordProblem(), "");
  EXPECT_EQ(station->Snapshot().back().state, UnitState::kPassed);
  time.Release();
  station->End();
  EXPECT_TRUE(station->UnwrittenLines().empty());

  std::ifstream record(options.record_path);
  std::set<std::string> units, paths;
  for (std::string line; std::getline(record, line);) {
    nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
    ASSERT_TRUE(object.is_object()) << line;
    EXPECT_TRUE(units.insert(object["unit_id"].get<std::string>()).second) << line;
    paths.insert(object["path"].get<std::string>());
  }
  EXPECT_EQ(units.size(), 9U);
  EXPECT_EQ(paths.size(), 9U);
}

// What the record never took is handed back whole at the end, for the program to print.
TEST_P(FullDiskTest, LinesTheRecordNeverTookAreHandedBackAtTheEnd) {
  SimBench bench(Devices({Device(0), Device(1)}));
  StationOptions options = Options();
  options.record_path = disk_->Path("record.jsonl");
  options.record_medium = disk_->medium();
  auto station = MakeStation(bench, options);
  disk_->Fill();
  station->Rescan();
  ASSERT_EQ(station->StartIdle(), 2);
  station->WaitUntilIdle();
  station->End();
  std::set<std::string> paths;
  for (const std::string& line : station->UnwrittenLines())
    paths.insert(nlohmann::json::parse(line)["path"].get<std::string>());
  EXPECT_EQ(paths, (std::set<std::string>{"sim:0", "sim:1"}));
  std::ifstream record(options.record_path);
  EXPECT_EQ(record.peek(), std::ifstream::traits_type::eof());  // nothing, not a torn half
}

INSTANTIATE_TEST_SUITE_P(Disks, FullDiskTest, ::testing::Values(DiskKind::kTmpfs, DiskKind::kSeam),
                         [](const auto& info) { return info.param == DiskKind::kTmpfs ? "Tmpfs" : "Seam"; });

}  // namespace
}  // namespace pellar::testing
