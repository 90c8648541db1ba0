// The record file keeps every line whole and in order: a write or sync that fails is undone and its
// lines kept until the file takes them, a torn end is closed before the next line, a file deleted
// or replaced under the station is opened again by its path, and lines given at once share a sync.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "base/process_identity.h"
#include "record/record_file.h"
#include "support/small_disk.h"
#include "support/temp_dir.h"

namespace pellar::testing {
namespace {

UnitRecord Unit(int number, const std::string& result = "passed") {
  UnitRecord record;
  record.unit_id = NewUuid();
  record.path = "sim:" + std::to_string(number);
  record.port = "1-1." + std::to_string(number);
  record.result = ParseUnitResult(result).value();
  record.files.push_back({"fw/app.bin", "app.bin", 2500, std::string(64, 'a'), "sent"});
  return record;
}

// The file's lines as they stand; every one must be a whole JSON object.
std::vector<std::string> Lines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream file(path, std::ios::binary);
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}
std::vector<std::string> PathsIn(const std::vector<std::string>& lines) {
  std::vector<std::string> paths;
  for (const std::string& line : lines) {
    nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
    paths.push_back(object.is_object() ? object.value("path", "?") : "torn: " + line);
  }
  return paths;
}

bool Mentions(const std::vector<std::string>& news, const std::string& part) {
  for (const std::string& text : news)
    if (text.find(part) != std::string::npos) return true;
  return false;
}

TEST(RecordFile, AFailedWriteIsUndoneAndItsLineKeptUntilTheFileTakesItInOrder) {
  std::unique_ptr<SmallDisk> disk = SeamFullDisk();
  const std::string path = disk->Path("record.jsonl");
  RecordFile record(disk->medium());
  std::string error;
  ASSERT_TRUE(record.Open(path, &error)) << error;
  std::vector<std::string> news;
  EXPECT_EQ(record.Append(Unit(1), &news).kept, 0U);
  EXPECT_TRUE(news.empty());

  disk->Fill();
  RecordState state = record.Append(Unit(2), &news);
  EXPECT_EQ(state.kept, 1U);
  EXPECT_EQ(state.problem, std::strerror(ENOSPC));
  ASSERT_EQ(news.size(), 1U);
  EXPECT_NE(news[0].find(path), std::string::npos) << news[0];
  EXPECT_NE(news[0].find("No space left on device"), std::string::npos) << news[0];
  EXPECT_NE(news[0].find("1-1.2 (sim:2)"), std::string::npos) << news[0];
  EXPECT_EQ(PathsIn(Lines(path)), (std::vector<std::string>{"sim:1"}));  // the torn half is gone
  EXPECT_EQ(record.Append(Unit(3), &news).kept, 2U);
  EXPECT_EQ(record.Retry(&news).kept, 2U);

  disk->Free();
  news.clear();
  state = record.Retry(&news);
  EXPECT_EQ(state.kept, 0U);
  EXPECT_TRUE(state.problem.empty());
  EXPECT_TRUE(Mentions(news, "can be written again: 2 kept lines were written")) << news.front();
  EXPECT_EQ(PathsIn(Lines(path)), (std::vector<std::string>{"sim:1", "sim:2", "sim:3"}));
}

TEST(RecordFile, LinesStillKeptAtTheEndAreGivenBackWhole) {
  std::unique_ptr<SmallDisk> disk = SeamFullDisk();
  RecordFile record(disk->medium());
  std::string error;
  ASSERT_TRUE(record.Open(disk->Path("record.jsonl"), &error)) << error;
  disk->Fill();
  std::vector<std::string> news;
  record.Append(Unit(1), &news);
  record.Append(Unit(2, "failed"), &news);
  const std::vector<std::string> kept = record.TakeKept();
  EXPECT_EQ(PathsIn(kept), (std::vector<std::string>{"sim:1", "sim:2"}));
  EXPECT_EQ(nlohmann::json::parse(kept[1])["result"], "failed");
  EXPECT_TRUE(record.TakeKept().empty());
}

// A crash or another program left the last line without its line break: the next line must not
// be glued onto it (both units would be lost, and the serial-number check would not see them).
TEST(RecordFile, ATornEndGetsALineBreakBeforeTheNextLineWithOneWarning) {
  TempDir folder;
  const std::string whole = Unit(1).ToJson().dump();
  const std::string path = folder.Write("record.jsonl", whole + "\n{\"path\":\"sim:9\",\"res");
  RecordFile record;
  std::string error;
  ASSERT_TRUE(record.Open(path, &error)) << error;
  std::vector<std::string> news;
  record.Append(Unit(2), &news);
  ASSERT_EQ(news.size(), 1U);
  EXPECT_NE(news[0].find("did not end in a whole line"), std::string::npos) << news[0];
  record.Append(Unit(3), &news);
  EXPECT_EQ(news.size(), 1U);
  EXPECT_EQ(PathsIn(Lines(path)),
            (std::vector<std::string>{"sim:1", "torn: {\"path\":\"sim:9\",\"res", "sim:2", "sim:3"}));
}

// Deleted, renamed away or replaced by another file while the station runs: later lines must not
// vanish into a file no one can see.
TEST(RecordFile, ARecordDeletedOrReplacedIsOpenedAgainByItsPathAndSaidOnce) {
  struct Case {
    const char* name;
    void (*act)(const std::string& path);
  };
  const Case cases[] = {
      {"Deleted", [](const std::string& path) { std::filesystem::remove(path); }},
      {"RenamedAway", [](const std::string& path) { std::filesystem::rename(path, path + ".old"); }},
      {"Replaced",
       [](const std::string& path) {
         std::ofstream(path + ".new") << "";
         std::filesystem::rename(path + ".new", path);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir folder;
    const std::string path = folder.Path("record.jsonl");
    RecordFile record;
    std::string error;
    ASSERT_TRUE(record.Open(path, &error)) << error;
    std::vector<std::string> news;
    record.Append(Unit(1), &news);
    c.act(path);
    record.Append(Unit(2), &news);
    record.Append(Unit(3), &news);
    ASSERT_EQ(news.size(), 1U);
    EXPECT_NE(news[0].find("was deleted or replaced"), std::string::npos) << news[0];
    EXPECT_EQ(PathsIn(Lines(path)), (std::vector<std::string>{"sim:2", "sim:3"}));
  }
}

// A medium that counts syncs, can hold the first one until let go, and can make syncs fail.
class SyncWatch final : public RecordMedium {
 public:
  int Sync(int descriptor) override {
    std::unique_lock lock(mutex_);
    ++syncs_;
    held_.wait(lock, [this] { return !holding_; });
    if (failing_) {
      errno = EIO;
      return -1;
    }
    return RecordMedium::Sync(descriptor);
  }
  void Hold() { holding_ = true; }
  void LetGo() {
    std::lock_guard lock(mutex_);
    holding_ = false;
    held_.notify_all();
  }
  void Fail(bool on) { failing_ = on; }
  int syncs() {
    std::lock_guard lock(mutex_);
    return syncs_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable held_;
  bool holding_ = false;
  std::atomic<bool> failing_{false};
  int syncs_ = 0;
};

TEST(RecordFile, LinesGivenWhileOneIsSyncedGoTogetherEachWholeAndOnce) {
  TempDir folder;
  auto medium = std::make_shared<SyncWatch>();
  RecordFile record(medium);
  std::string error;
  ASSERT_TRUE(record.Open(folder.Path("record.jsonl"), &error)) << error;
  constexpr int kUnits = 16;
  medium->Hold();  // the first line's sync waits while the others are given
  std::atomic<int> giving{0};
  std::vector<std::thread> units;
  for (int unit = 1; unit <= kUnits; ++unit)
    units.emplace_back([&, unit] {
      ++giving;
      std::vector<std::string> news;
      EXPECT_EQ(record.Append(Unit(unit), &news).kept, 0U);
      EXPECT_TRUE(news.empty());
    });
  while (giving < kUnits) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  medium->LetGo();
  for (std::thread& unit : units) unit.join();

  std::vector<std::string> paths = PathsIn(Lines(folder.Path("record.jsonl")));
  std::sort(paths.begin(), paths.end());
  std::vector<std::string> expected;
  for (int unit = 1; unit <= kUnits; ++unit) expected.push_back("sim:" + std::to_string(unit));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(paths, expected);
  EXPECT_LT(medium->syncs(), kUnits);
}

TEST(RecordFile, ASyncThatFailsUndoesItsLinesAndKeepsThemUntilTheFileTakesThem) {
  TempDir folder;
  const std::string path = folder.Path("record.jsonl");
  auto medium = std::make_shared<SyncWatch>();
  RecordFile record(medium);
  std::string error;
  ASSERT_TRUE(record.Open(path, &error)) << error;
  std::vector<std::string> news;
  EXPECT_EQ(record.Append(Unit(1), &news).kept, 0U);

  medium->Fail(true);
  RecordState state = record.Append(Unit(2), &news);
  EXPECT_EQ(state.kept, 1U);
  EXPECT_EQ(state.problem, std::strerror(EIO));
  EXPECT_TRUE(Mentions(news, "the line of unit 1-1.2 (sim:2) is kept"));
  EXPECT_EQ(PathsIn(Lines(path)), (std::vector<std::string>{"sim:1"}));  // not on the disk: not in the file

  medium->Fail(false);
  news.clear();
  EXPECT_EQ(record.Append(Unit(3), &news).kept, 0U);
  EXPECT_TRUE(Mentions(news, "can be written again: 2 kept lines were written"));
  EXPECT_EQ(PathsIn(Lines(path)), (std::vector<std::string>{"sim:1", "sim:2", "sim:3"}));
}

}  // namespace
}  // namespace pellar::testing
