// A station's store that fails says what happened and to what: the server's own reason, the store
// named rather than a line of a profile that is not to blame, and exit status 2 kept for a bad
// file or bad usage.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "cli/cli_process.h"
#include "cli/cli_run.h"
#include "store_fixture.h"
#include "support/postgres_server.h"

namespace pellar::testing {
namespace {

class StoreMessagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_DATA_HOME", folder_.Path("data").c_str(), 1);  // the outboxes go here
    folder_.Write("app.bin", "firmware");
    folder_.Write("list.txt", "[Update_Info]\nfile_num=1\n[file1]\nfilename=app.bin\nDevicefilePath=app.bin\n");
    devices_ = folder_.Write(
        "devices.json", R"({"devices":[{"vid":"0x1234","pid":"0x5678","path":"sim:1","fields":{"Version":"1"}}]})");
  }
  void TearDown() override { unsetenv("XDG_DATA_HOME"); }

  std::string Profile(const std::string& station, const std::string& store) {
    return folder_.Write(station + ".toml", "name = \"L\"\nlist = \"list.txt\"\nmatch = \"1234:5678\"\nstation = \"" +
                                                station + "\"\nstore = \"" + store +
                                                "\"\n[assign]\n"
                                                "SN = { counter = \"sn\", format = \"S{n:04}\", last = 9999 }\n");
  }
  std::vector<std::string> Station(const std::string& profile) {
    return {"--simulate", devices_, "station", "--profile", profile, "--once"};
  }

  TempDir folder_;
  std::string devices_;
};

// The server refuses this station's role: said with the server's reason, whether or not the
// station's outbox knows its counters from an earlier run.
TEST_F(StoreMessagesTest, AServerThatRefusesTheStationIsSaidWithItsReason) {
  std::string error, report;
  const std::string uri = PostgresServer::CreateDatabase(SharedPostgresFolder(), &error);
  ASSERT_FALSE(uri.empty()) << error;
  ASSERT_TRUE(InitPostgresStore(uri, &report, &error)) << error;
  std::string refused = uri;
  refused.replace(refused.find("postgres@"), 9, "nobody@");
  const std::string reason = "role \"nobody\" does not exist";

  const CliRun first = RunPellarCli(Station(Profile("new-pc", refused)));
  EXPECT_EQ(first.status, 1) << "no bad file, no bad usage: " << first.err;
  EXPECT_NE(first.err.find(reason), std::string::npos) << first.err;
  EXPECT_EQ(first.err.find("line "), std::string::npos) << "the profile is not to blame: " << first.err;

  ASSERT_EQ(RunPellarCli(Station(Profile("known-pc", uri))).status, 0) << "the outbox learns the counter";
  const SignalledRun waiting = RunPellarCliUntilSignal(Station(Profile("known-pc", refused)), 3000, SIGINT,
                                                       folder_.Path("err.txt"));
  EXPECT_NE(waiting.err.find("database not reachable ("), std::string::npos) << waiting.err;
  EXPECT_NE(waiting.err.find(reason), std::string::npos) << waiting.err;
}

// A factory's server that is away as a station starts, before the station ever learnt its
// profile's counter from it: waited for and said, then the run goes on as soon as it answers.
TEST_F(StoreMessagesTest, AServerAwayAtStartIsWaitedForNotAReasonToExit) {
  std::string error, report;
  const std::string server = folder_.Path("pg");
  ASSERT_TRUE(PostgresServer::Start(server, &error)) << error;
  struct Stopper {
    std::string folder;
    ~Stopper() { PostgresServer::Stop(folder, true); }
  } stopper{server};
  const std::string uri = PostgresServer::CreateDatabase(server, &error);
  ASSERT_TRUE(InitPostgresStore(uri, &report, &error)) << error;
  ASSERT_TRUE(PostgresServer::Stop(server, true));

  const std::string err_path = folder_.Path("err.txt");
  const pid_t station = SpawnPellarCli(Station(Profile("new-pc", uri)), err_path);
  ASSERT_GT(station, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  ASSERT_TRUE(PostgresServer::Start(server, &error)) << error;
  const SignalledRun run = WaitForPellarCli(station, err_path);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("waiting: the factory's store"), std::string::npos) << run.err;
  auto store = OpenUnitStore(uri, &error);
  ASSERT_NE(store, nullptr) << error;
  EXPECT_EQ(StatusOf(*store, "sn").bound, 1);
}

// A store on a file system mounted read-only: the store is named, not the profile.
TEST_F(StoreMessagesTest, AReadOnlyStoreIsNotBlamedOnTheProfile) {
  const std::string disk = folder_.Path("disk");
  std::filesystem::create_directories(disk);
  if (::mount("tmpfs", disk.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=8m") != 0)
    GTEST_SKIP() << "a tmpfs cannot be mounted here: " << std::strerror(errno);
  const std::string store = disk + "/units.db";
  EXPECT_EQ(RunPellarCli({"store", "init", store}).status, 0);
  ASSERT_EQ(::mount(nullptr, disk.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr), 0)
      << std::strerror(errno);
  const CliRun run = RunPellarCli(Station(Profile("pc", store)));
  ::umount2(disk.c_str(), MNT_DETACH);
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("the unit store " + store + " is read-only"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("profile"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace pellar::testing
