// A factory on one PostgreSQL: four station processes, each with simulated devices of its own and a
// trace, one counter and one pool smaller than the number of units; the server stopped for several
// seconds mid-run and started again; one station killed with SIGKILL and started again. Then, from
// the traces and the server: no value reached two devices, every ended unit is there exactly once,
// the killed station's running units are interrupted, every value is free, bound or void, and every
// outbox has delivered everything.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "device/command_codes.h"
#include "store/outbox.h"
#include "store/postgres_setup.h"
#include "store/station_store.h"
#include "store/unit_store.h"
#include "support/postgres_server.h"
#include "support/temp_dir.h"

extern char** environ;

namespace pellar::testing {
namespace {

constexpr int kStations = 4;
constexpr int kDevicesPerStation = 12;  // 48 units, more than the counter's 40 and the pool's 36
constexpr int kCounterValues = 40;
constexpr int kPoolRows = 36;

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// One station process: its profile, devices (arriving over the first seconds), trace and record.
class StationProcess {
 public:
  StationProcess(const TempDir& folder, const std::string& uri, int station, int incarnation)
      : folder_(folder), name_("s" + std::to_string(station)), tag_(name_ + "i" + std::to_string(incarnation)) {
    std::string devices;
    for (int d = 0; d < kDevicesPerStation; ++d) {
      devices += std::string(d == 0 ? "" : ",") + R"({"vid":"0x1234","pid":"0x5678","path":")" + tag_ + "d" +
                 std::to_string(d) + R"(","port":"1-)" + std::to_string(d + 1) + R"(","arrive":)" +
                 std::to_string(d * 600) + R"(,"fields":{"Version":"1"},"after_update":{"Version":"2"}})";
    }
    folder.Write(tag_ + ".json", R"({"devices":[)" + devices + "]}");
    folder.Write(name_ + ".toml", "name = \"Factory " + name_ + "\"\nstation = \"" + name_ +
                                      "\"\nlist = \"list.txt\"\nmatch = \"1234:5678\"\nexpect_version = \"2\"\n" +
                                      "store = \"" + uri + "\"\nrecord = \"" + tag_ + ".jsonl\"\nreserve = 3\n" +
                                      "[assign]\nSN = { counter = \"sn\", format = \"F{n:04}\", last = " +
                                      std::to_string(kCounterValues) + " }\nCMEI = { pool = \"cmei\" }\n");
  }

  void Start() {
    std::vector<std::string> arguments = {
        PELLAR_CLI_PATH, "--simulate", folder_.Path(tag_ + ".json"),  "--trace", folder_.Path(tag_ + ".trace"),
        "station",       "--profile",  folder_.Path(name_ + ".toml"), "--json"};
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    // Each station PC keeps its outbox in its own data folder.
    std::vector<std::string> environment = {"XDG_DATA_HOME=" + folder_.Path("data-" + name_)};
    for (char** variable = environ; *variable != nullptr; ++variable)
      if (std::string(*variable).rfind("XDG_DATA_HOME=", 0) != 0) environment.emplace_back(*variable);
    std::vector<char*> envp;
    for (std::string& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, folder_.Path(tag_ + ".events").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, folder_.Path(tag_ + ".err").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_EQ(posix_spawn(&pid_, PELLAR_CLI_PATH, &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
  }
  // SIGTERM ends a station normally: running units are cut short and recorded.
  void End(int signal = SIGTERM) {
    kill(pid_, signal);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  const std::string& tag() const { return tag_; }
  const std::string& name() const { return name_; }

 private:
  const TempDir& folder_;
  std::string name_;
  std::string tag_;
  pid_t pid_ = 0;
};

std::string Bytes(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// Every SN and CMEI written, with the devices its write went to.
std::map<std::string, std::set<std::string>> ValuesWritten(const TempDir& folder,
                                                           const std::vector<std::string>& tags) {
  std::map<std::string, std::set<std::string>> written;
  for (const std::string& tag : tags) {
    std::ifstream trace(folder.Path(tag + ".trace"));
    for (std::string text; std::getline(trace, text);) {
      nlohmann::json line = nlohmann::json::parse(text, nullptr, false);
      if (!line.is_object() || line.value("op", "") != "write" || !line.contains("device")) continue;
      const std::string frame = Bytes(line.value("data", ""));
      if (frame.size() < 14) continue;
      const unsigned command = static_cast<std::uint8_t>(frame[3]) | static_cast<std::uint8_t>(frame[4]) << 8;
      if (command == CMD_WRITE_SN || command == CMD_WRITE_CMEI)
        written[std::to_string(command) + " " + frame.substr(14)].insert(line["device"].get<std::string>());
    }
  }
  return written;
}

class FactoryStationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error, report;
    ASSERT_TRUE(PostgresServer::Start(server_, &error)) << error;
    admin_uri_ = PostgresServer::CreateDatabase(server_, &error);
    ASSERT_FALSE(admin_uri_.empty()) << error;
    ASSERT_TRUE(InitPostgresStore(admin_uri_, &report, &error)) << error;
    admin_ = OpenUnitStore(admin_uri_, &error);
    ASSERT_NE(admin_, nullptr) << error;
    std::vector<std::vector<std::string>> rows;
    for (int row = 0; row < kPoolRows; ++row) rows.push_back({"86" + std::to_string(200000 + row)});
    ASSERT_TRUE(admin_->ImportPool("cmei", {"CMEI"}, rows, &error)) << error;
    // The stations connect as the station role, as on a factory's PCs.
    station_uri_ = admin_uri_;
    station_uri_.replace(station_uri_.find("postgres@"), 9, "pellar_station@");
    folder_.Write("fw/app.bin", std::string(2000, '\x5a'));
    folder_.Write("list.txt", "[Update_Info]\nfile_num=1\n[file1]\nfilename=fw/app.bin\nDevicefilePath=app.bin\n");
  }
  void TearDown() override { PostgresServer::Stop(server_, true); }

  TempDir folder_;
  std::string server_ = folder_.Path("pg");
  std::string admin_uri_;
  std::unique_ptr<UnitStore> admin_;
  std::string station_uri_;
};

TEST_F(FactoryStationsTest, FourStationsThroughAnOutageAndAKillShareNoValueAndLoseNoUnit) {
  std::vector<std::unique_ptr<StationProcess>> stations;
  for (int station = 0; station < kStations; ++station) {
    stations.push_back(std::make_unique<StationProcess>(folder_, station_uri_, station, 0));
    stations.back()->Start();
  }
  Pause(2500);
  ASSERT_TRUE(PostgresServer::Stop(server_, true));  // the server is away mid-run
  Pause(1000);
  stations[1]->End(SIGKILL);  // a station crashes while the server is away
  auto restarted = std::make_unique<StationProcess>(folder_, station_uri_, 1, 1);
  restarted->Start();
  Pause(3000);
  std::string error;
  ASSERT_TRUE(PostgresServer::Start(server_, &error)) << error;
  Pause(9000);  // every device has arrived and ended, the outboxes delivered
  std::vector<std::string> tags;
  for (auto& station : stations) {
    tags.push_back(station->tag());
    if (station->name() != "s1") station->End();
  }
  restarted->End();
  tags.push_back(restarted->tag());

  for (const auto& [value, devices] : ValuesWritten(folder_, tags))
    EXPECT_EQ(devices.size(), 1U) << "value " << value << " reached " << devices.size() << " devices";

  // The stations that ran through the outage said the database was gone, and back.
  int told_away = 0, told_back = 0;
  for (const std::string& tag : tags) {
    std::ifstream events(folder_.Path(tag + ".events"));
    for (std::string text; std::getline(events, text);) {
      nlohmann::json line = nlohmann::json::parse(text, nullptr, false);
      if (!line.is_object() || line.value("event", "") != "store" || !line.contains("connected")) continue;
      told_away += line["connected"] == false;
      told_back += line["connected"] == true && told_away > 0;
    }
  }
  EXPECT_GT(told_away, 0);
  EXPECT_GT(told_back, 0);

  // Every unit a station recorded as ended is on the server once, with the same verdict.
  admin_ = OpenUnitStore(admin_uri_, &error);  // its connection went with the server
  ASSERT_NE(admin_, nullptr) << error;
  std::optional<std::vector<UnitRow>> units = admin_->Units({}, &error);
  ASSERT_TRUE(units) << error;
  std::map<std::string, const UnitRow*> by_id;
  for (const UnitRow& unit : *units) by_id[unit.id] = &unit;
  int recorded = 0;
  for (const std::string& tag : tags) {
    std::ifstream record(folder_.Path(tag + ".jsonl"));
    for (std::string text; std::getline(record, text);) {
      nlohmann::json line = nlohmann::json::parse(text, nullptr, false);
      if (!line.is_object()) continue;
      ++recorded;
      const std::string id = line["unit_id"];
      ASSERT_TRUE(by_id.contains(id)) << tag << " " << id;
      EXPECT_EQ(UnitResultName(by_id[id]->result), line["result"].get<std::string>()) << id;
    }
  }
  EXPECT_GT(recorded, 0);
  int interrupted = 0, running = 0;
  for (const UnitRow& unit : *units) {
    interrupted += unit.result == UnitResult::kInterrupted;
    running += unit.result == UnitResult::kRunning;
  }
  EXPECT_EQ(running, 0);
  std::map<std::string, int> results;
  for (const UnitRow& unit : *units) ++results[UnitResultName(unit.result)];
  std::cout << "[ factory  ] " << units->size() << " units on the server:";
  for (const auto& [result, count] : results) std::cout << ' ' << result << ' ' << count;
  std::cout << '\n';
  EXPECT_EQ(static_cast<std::size_t>(recorded + interrupted), units->size());

  std::optional<std::vector<SourceStatus>> status = admin_->Status(std::nullopt, &error);
  ASSERT_TRUE(status) << error;
  for (const SourceStatus& source : *status) {
    SCOPED_TRACE(source.name);
    EXPECT_EQ(source.claimed + source.reserved, 0);
    EXPECT_EQ(source.free + source.bound + source.void_count, source.total);
    EXPECT_GT(source.bound, 0);
    std::cout << "[ factory  ] " << source.kind << ' ' << source.name << ": total " << source.total << ", free "
              << source.free << ", bound " << source.bound << ", void " << source.void_count << '\n';
  }
  for (int station = 0; station < kStations; ++station) {
    const std::string name = "s" + std::to_string(station);
    std::unique_ptr<Outbox> outbox = Outbox::Open(folder_.Path("data-" + name + "/pellar/outbox-" + name + ".db"),
                                                  &error);
    ASSERT_NE(outbox, nullptr) << error;
    EXPECT_EQ(outbox->Waiting(), 0) << name;
  }
}

}  // namespace
}  // namespace pellar::testing
