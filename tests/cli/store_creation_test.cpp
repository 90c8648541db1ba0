// A lost store is never replaced in silence by an empty one that would issue the same values
// again: a named store is made only by `store init`, the default one only on a machine that never
// had one, and reading never makes a store.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "cli/cli_run.h"
#include "support/temp_dir.h"

namespace pellar::cli {
namespace {

using pellar::testing::CliRun;
using pellar::testing::RunPellarCli;
using pellar::testing::TempDir;

// Points XDG_DATA_HOME into the test's own folder, so the default store of every pellar-cli run
// here is folder_/data/pellar/pellar.db and not the user's, and restores the old value afterwards.
class StoreCreationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The old value is kept before setenv overwrites it, so TearDown can put it back.
    const char* data_home = std::getenv("XDG_DATA_HOME");
    if (data_home != nullptr) saved_data_home_ = data_home;
    setenv("XDG_DATA_HOME", folder_.Path("data").c_str(), 1);
    // A one-row CMEI pool file, a one-file update list and a single simulated device: just enough
    // for `pool import` and a `station --once` run.
    csv_ = folder_.Write("cmei.csv", "CMEI\nC1\n");
    folder_.Write("list.txt", "[Update_Info]\nfile_num=1\n[file1]\nfilename=app.bin\nDevicefilePath=app.bin\n");
    folder_.Write("app.bin", "firmware");
    devices_ = folder_.Write("devices.json", R"({"devices":[{"vid":"0x1234","pid":"0x5678","path":"sim:1"}]})");
  }
  void TearDown() override {
    // An empty saved value is taken as "was not set", so a variable that was set but empty ends
    // unset.
    if (saved_data_home_.empty()) unsetenv("XDG_DATA_HOME");
    else setenv("XDG_DATA_HOME", saved_data_home_.c_str(), 1);
  }
  // Where pellar-cli puts its default store under the XDG_DATA_HOME set in SetUp.
  std::string Default() const { return folder_.Path("data/pellar/pellar.db"); }
  CliRun Station(const std::string& store) {
    std::vector<std::string> arguments{"--simulate", devices_,    "station", folder_.Path("list.txt"),
                                       "--match",    "1234:5678", "--once"};
    // An empty store leaves out --store, so the run uses the default store.
    if (!store.empty()) arguments.insert(arguments.end(), {"--store", store});
    return RunPellarCli(arguments);
  }

  TempDir folder_;
  std::string saved_data_home_;
  std::string csv_;
  std::string devices_;
};

TEST_F(StoreCreationTest, ANamedStoreIsMadeOnlyByStoreInit) {
  const std::string typo = folder_.Path("typo.db");
  const std::string profile = folder_.Write("line.toml",
                                            "name = \"L\"\nlist = \"list.txt\"\nmatch = \"1234:5678\"\n"
                                            "store = \"typo.db\"\n");
  // Each of these reads through the missing store or would write to it, named by --store or by the
  // profile's `store` key. Each must fail with status 2, tell the user to run `store init`, and
  // leave no file behind.
  const std::vector<std::vector<std::string>> commands = {
      {"units", "--store", typo},
      {"unit", "S1", "--store", typo},
      {"pool", "status", "--store", typo},
      {"units", "--profile", profile},
      {"pool", "import", "cmei", csv_, "--store", typo},
      {"--simulate", devices_, "station", "--profile", profile, "--once"},
      {"--simulate", devices_, "station", folder_.Path("list.txt"), "--match", "1234:5678", "--once", "--store", typo},
  };
  for (const auto& arguments : commands) {
    const CliRun run = RunPellarCli(arguments);
    EXPECT_EQ(run.status, 2) << arguments[0] << ' ' << arguments[1];
    EXPECT_NE(run.err.find("there is no unit store " + typo + "; "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("pellar-cli store init " + typo), std::string::npos) << run.err;
    // This is checked after each command, so any single command that made the file fails here.
    EXPECT_FALSE(folder_.Exists("typo.db")) << arguments[0] << ' ' << arguments[1] << " made the store";
  }
  const CliRun init = RunPellarCli({"store", "init", typo});
  ASSERT_EQ(init.status, 0) << init.err;
  EXPECT_EQ(init.err, "made the unit store " + typo + "\n");
  // A second init finds the store and reports it up to date, which shows init does not make it
  // again.
  EXPECT_EQ(RunPellarCli({"store", "init", typo}).err, "the unit store " + typo + " is up to date\n");
  const CliRun units = RunPellarCli({"units", "--store", typo});
  EXPECT_EQ(units.status, 0) << units.err;
  EXPECT_EQ(Station(typo).status, 0);
}

TEST_F(StoreCreationTest, TheDefaultStoreIsMadeOnceAndItsLossIsRefused) {
  // With no store on this machine yet, a read gives status 2 and makes nothing.
  const CliRun read = RunPellarCli({"units"});
  EXPECT_EQ(read.status, 2);
  EXPECT_NE(read.err.find("the default unit store " + Default() + " does not exist yet"), std::string::npos)
      << read.err;
  EXPECT_FALSE(std::filesystem::exists(Default())) << "reading made the store";

  // Only the first station run on a machine that never had a store makes the default one.
  ASSERT_EQ(Station("").status, 0) << "the first use on this machine makes it";
  EXPECT_TRUE(std::filesystem::exists(Default()));
  EXPECT_EQ(RunPellarCli({"pool", "import", "cmei", csv_}).status, 0);

  // Removes the database file and its -wal and -shm companions, so nothing of the store is left on
  // disk.
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(Default() + suffix);
  // The program can still tell a store existed, so a read and an import both give status 2 and say
  // the store is missing rather than that it does not exist yet.
  const std::vector<std::vector<std::string>> commands = {{"units"}, {"pool", "import", "cmei", csv_}};
  for (const auto& arguments : commands) {
    const CliRun lost = RunPellarCli(arguments);
    EXPECT_EQ(lost.status, 2) << arguments[0];
    EXPECT_NE(lost.err.find("the default unit store " + Default() + " is missing, though this machine had one"),
              std::string::npos)
        << lost.err;
  }
  const CliRun station = Station("");
  EXPECT_EQ(station.status, 2);
  EXPECT_NE(station.err.find("is missing, though this machine had one"), std::string::npos) << station.err;
  // The station must not quietly start an empty store that would issue the same values again.
  EXPECT_FALSE(std::filesystem::exists(Default())) << "a lost store was replaced by an empty one";

  // After a loss, only an explicit `store init` of the default path brings the station back.
  ASSERT_EQ(RunPellarCli({"store", "init", Default()}).status, 0);
  EXPECT_EQ(Station("").status, 0);
}

}  // namespace
}  // namespace pellar::cli
