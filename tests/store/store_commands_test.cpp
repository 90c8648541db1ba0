#include <nlohmann/json.hpp>

#include "cli/cli_run.h"
#include "cli/store_access.h"
#include "store/store_fixture.h"

namespace pellar::testing {
namespace {

class StoreCommandsTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    Open();  // made as `store init` makes it: commands never make a store they are pointed at
  }
  CliRun Cli(std::vector<std::string> arguments) {
    arguments.insert(arguments.end(), {"--store", location_});
    return RunPellarCli(arguments);
  }
};

TEST_P(StoreCommandsTest, APoolIsImportedFromCsvAndItsStatusShown) {
  const std::string file = folder_.Write("cmei.csv",
                                         "\xEF\xBB\xBF"
                                         "CMEI,AppKey\r\nC1,K1\r\n\"C,2\",\"K \"\"2\"\"\"\r\n");
  CliRun imported = Cli({"pool", "import", "cmei", file});
  ASSERT_EQ(imported.status, 0) << imported.err;
  EXPECT_EQ(imported.err,
            "pellar-cli: imported 2 rows into pool \"cmei\" of " + DescribeStoreLocation(location_) + "\n");
  std::string error;
  auto columns = Open()->PoolColumns("cmei", &error);
  ASSERT_TRUE(columns);
  EXPECT_EQ(*columns, (std::vector<std::string>{"CMEI", "AppKey"}));
  ClaimResult second = [&] {
    auto store = Open();
    store->Claim("u1", {kCmei});
    return store->Claim("u2", {kCmei});
  }();
  EXPECT_EQ(second.claims.at(0).values.at("AppKey"), "K \"2\"");

  CliRun table = Cli({"pool", "status"});
  ASSERT_EQ(table.status, 0) << table.err;
  EXPECT_EQ(table.out,
            "Kind  Name  Total  Free  Claimed  Reserved  Bound  Void\n"
            "pool  cmei  2      0     2        0         0      0\n");
  CliRun json = Cli({"pool", "status", "cmei", "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(nlohmann::json::parse(json.out),
            nlohmann::json::parse(R"([{"kind":"pool","name":"cmei","total":2,"free":0,"claimed":2,"reserved":0,
                                       "bound":0,"void":0}])"));
  CliRun one = Cli({"pool", "import", "other", folder_.Write("one.csv", "CMEI\nC9\n")});
  EXPECT_EQ(one.err, "pellar-cli: imported 1 row into pool \"other\" of " + DescribeStoreLocation(location_) + "\n");
}

struct BadInput {
  const char* what;
  std::vector<std::string> arguments;
  const char* file;  // written as in.csv when set
  const char* message;
};

TEST_P(StoreCommandsTest, BadInputIsRefusedWithExitStatus2AndAClearMessage) {
  const BadInput cases[] = {
      {"an unknown pool",
       {"pool", "status", "nothing"},
       nullptr,
       "pellar-cli: there is no counter or pool \"nothing\" in the store\n"},
      {"an unclosed quote",
       {"pool", "import", "p", "IN"},
       "CMEI\nA1\n\"A2\n",
       ", line 3: a quoted value is not closed"},
      {"a value twice",
       {"pool", "import", "p", "IN"},
       "CMEI\nA1\nA2\nA1\n",
       ": line 4: \"A1\" (CMEI) is also on line 2\n"},
      {"a value GBK cannot hold",
       {"pool", "import", "p", "IN", "--encoding", "GBK"},
       "CMEI\n\xF0\x9F\x98\x80\n",
       ", line 2: \"\xF0\x9F\x98\x80\" (CMEI) cannot be written in GBK\n"},
      {"a value too long", {"pool", "import", "p", "IN"}, nullptr, ", line 2: the value of CMEI takes 1011 bytes"},
      {"an empty file", {"pool", "import", "p", "IN"}, "", " is empty: it needs a header line naming the columns\n"},
      {"columns separated by semicolons",
       {"pool", "import", "p", "IN"},
       "CMEI;AppKey\nC1;K1\n",
       ", line 1: the header \"CMEI;AppKey\" reads as one column: a pool file separates its columns with commas "
       "(CMEI,AppKey), not semicolons\n"},
      {"a bad --since", {"units", "--since", "last week"}, nullptr, "pellar-cli: --since takes a date and time"},
      {"a day February does not have", {"units", "--since", "2026-02-30"}, nullptr, "not \"2026-02-30\""},
      {"an empty --since", {"units", "--since", ""}, nullptr, "--since: takes a time or a span, not \"\""},
      {"an empty --sn", {"units", "--sn", ""}, nullptr, "--sn: takes a serial number, not \"\""},
      {"an empty value", {"unit", ""}, nullptr, "VALUE: takes a value, not \"\""},
  };
  for (const BadInput& test : cases) {
    std::vector<std::string> arguments = test.arguments;
    std::string content = test.file != nullptr ? test.file : "CMEI\n" + std::string(1011, 'x') + "\n";
    std::string path = folder_.Write("in.csv", content);
    for (std::string& argument : arguments)
      if (argument == "IN") argument = path;
    CliRun run = Cli(arguments);
    EXPECT_EQ(run.status, 2) << test.what;
    EXPECT_NE(run.err.find(test.message), std::string::npos) << test.what << ": " << run.err;
  }
  std::string error;
  EXPECT_FALSE(Open()->Status("p", &error)) << "a refused import made the pool";
}

TEST_P(StoreCommandsTest, UnitsAreListedAsATableJsonOrCsvAndASerialsHistoryOldestFirst) {
  auto store = Open();
  std::string error;
  for (const char* id : {"u1", "u2"}) {
    UnitRow unit = RunningUnit(id, "r", "1-2.1");
    unit.started = std::string("2026-03-0") + (id[1] == '1' ? "1" : "2") + "T10:00:00.000Z";
    store->StartUnit(unit, &error);
    store->EndUnit(Ended(unit, id[1] == '1' ? "failed" : "passed", "SN-7"), {}, &error);
  }
  CliRun table = Cli({"units"});
  ASSERT_EQ(table.status, 0) << table.err;
  EXPECT_EQ(table.out,
            "Started (UTC)        Port   Label  SN    Result\n"
            "2026-03-01 10:00:00  1-2.1  A1     SN-7  failed\n"
            "2026-03-02 10:00:00  1-2.1  A1     SN-7  passed\n");
  // A span longer than anything recorded (its milliseconds beyond 64 bits, too) means everything.
  for (const char* span : {"30000d", "213503982334d", "307445734561825m"})
    EXPECT_EQ(Cli({"units", "--since", span}).out, table.out) << span;
  CliRun json = Cli({"units", "--result", "passed", "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  nlohmann::json units = nlohmann::json::parse(json.out);
  ASSERT_EQ(units.size(), 1U);
  for (const char* key : {"id", "port", "path", "sn", "result", "started", "ended", "fields"})
    EXPECT_TRUE(units[0].contains(key)) << key;
  EXPECT_EQ(units[0]["fields"], nlohmann::json::parse(R"({"SN":"SN-7"})"));
  CliRun csv = Cli({"units", "--since", "2026-03-02T00:00Z", "--csv"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  EXPECT_EQ(
      csv.out.substr(0, csv.out.find('\n')),
      "id,station,port,label,path,sn,result,started,ended,rework_of,profile_sha256,fields,code,device_unit,attempt,"
      "release,release_id,release_manifest_sha256,release_signers\r");
  EXPECT_NE(csv.out.find("\"u2\",\"line3\",\"1-2.1\""), std::string::npos) << csv.out;
  EXPECT_EQ(csv.out.find("\n\"u1\""), std::string::npos);
  // u2 came back with u1's SN: an attempt on u1's device.
  EXPECT_NE(csv.out.find(",\"u1\",\"2\","), std::string::npos) << csv.out;
  CliRun history = Cli({"unit", "SN-7"});
  ASSERT_EQ(history.status, 0) << history.err;
  EXPECT_LT(history.out.find("unit u1"), history.out.find("unit u2"));
  EXPECT_NE(history.out.find("  SN = SN-7\n"), std::string::npos);
  EXPECT_EQ(Cli({"unit", "SN-8"}).status, 1);

  // A serial a unit was given but did not keep (it failed after the write) still leads to it.
  DefineSources(*store, 100, 5);
  UnitRow failed = RunningUnit("u3", "r", "1-2.2");
  ASSERT_TRUE(store->StartUnit(failed, &error)) << error;
  ClaimResult claimed = store->Claim("u3", {kSerial});
  ASSERT_EQ(claimed.outcome, ClaimOutcome::kClaimed);
  ASSERT_TRUE(store->EndUnit(Ended(failed, "failed"), {{claimed.claims[0], ValueFate::kVoid}}, &error)) << error;
  const std::string serial = claimed.claims[0].values.at("");
  CliRun given = Cli({"unit", serial});
  ASSERT_EQ(given.status, 0) << given.err;
  EXPECT_NE(given.out.find("unit u3"), std::string::npos) << given.out;
  EXPECT_NE(given.out.find("given " + serial + " but did not keep it"), std::string::npos) << given.out;
}

// `unit VALUE` finds a unit by any value it was given (a pool's CMEI or AppKey as well as its SN),
// kept or not, and by its id.
TEST_P(StoreCommandsTest, AUnitIsFoundByAnyValueItWasGivenOrByItsId) {
  auto store = Open();
  std::string error;
  DefineSources(*store, 100, 5);
  UnitRow unit = RunningUnit("u1", "r");
  ASSERT_TRUE(store->StartUnit(unit, &error)) << error;
  ClaimResult claimed = store->Claim("u1", {kSerial, kCmei});
  ASSERT_EQ(claimed.outcome, ClaimOutcome::kClaimed) << claimed.message;
  const std::string sn = claimed.claims[0].values.at("");
  const std::string cmei = claimed.claims[1].values.at("CMEI");
  const std::string app_key = claimed.claims[1].values.at("AppKey");
  UnitRow passed = Ended(unit, "passed", sn);
  passed.fields = {{"SN", sn}, {"CMEI", cmei}, {"AppKey", app_key}};
  ASSERT_TRUE(
      store->EndUnit(passed, {{claimed.claims[0], ValueFate::kBound}, {claimed.claims[1], ValueFate::kBound}}, &error))
      << error;
  UnitRow other = RunningUnit("u2", "r");
  ASSERT_TRUE(store->StartUnit(other, &error)) << error;
  ASSERT_TRUE(store->EndUnit(Ended(other, "passed", "SN-OTHER"), {}, &error)) << error;
  for (const std::string& value : {sn, cmei, app_key, std::string("u1")}) {
    CliRun found = Cli({"unit", value, "--json"});
    ASSERT_EQ(found.status, 0) << value << ": " << found.err;
    nlohmann::json units = nlohmann::json::parse(found.out);
    ASSERT_EQ(units.size(), 1U) << value << ": " << found.out;
    EXPECT_EQ(units[0]["id"], "u1") << value;
  }
  CliRun none = Cli({"unit", "CMEI-NOBODY"});
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.err.find("has the value or id \"CMEI-NOBODY\""), std::string::npos) << none.err;
}

// The store a command reads is named where the user may put it (before or after the command, or
// through a station profile) and is said on stderr, so that an empty answer from another store is
// not taken for the truth; the hint after a missing pool names the station's store.
TEST_P(StoreCommandsTest, TheStoreIsNamedBeforeOrAfterTheCommandOrByAProfileAndSaid) {
  CliRun after = Cli({"pool", "status", "--json"});
  ASSERT_EQ(after.status, 0) << after.err;
  EXPECT_EQ(nlohmann::json::parse(after.out), nlohmann::json::array()) << "stdout stays JSON alone";
  EXPECT_EQ(after.err, "pellar-cli: reading the unit store " + DescribeStoreLocation(location_) + " (--store)\n");
  CliRun before = RunPellarCli({"--store", location_, "pool", "status", "--json"});
  EXPECT_EQ(before.status, 0) << before.err;
  EXPECT_EQ(before.out, after.out);
  CliRun twice = RunPellarCli({"--store", location_, "units", "--store", folder_.Path("other.db")});
  EXPECT_EQ(twice.status, 2);
  EXPECT_NE(twice.err.find("--store is given twice"), std::string::npos) << twice.err;

  folder_.Write("app.bin", "firmware");
  folder_.Write("list.txt", "[Update_Info]\nfile_num=1\n[file1]\nfilename=app.bin\nDevicefilePath=app.bin\n");
  const std::string profile = folder_.Write(
      "line.toml", "name = \"L\"\nlist = \"list.txt\"\nmatch = \"1234:5678\"\nstore = \"" + location_ +
                       "\"\n[assign]\nCMEI = { pool = \"cmei\" }\n");
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"units", "--profile", profile}, {"pool", "status", "--profile", profile}}) {
    CliRun run = RunPellarCli(arguments);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "pellar-cli: reading the unit store " + DescribeStoreLocation(location_) +
                           " (the store of the profile " + profile + ")\n");
  }
  // The station's outbox of a factory's store goes to this test's folder, not the user's.
  setenv("XDG_DATA_HOME", folder_.Path("data").c_str(), 1);
  const std::string devices = folder_.Write("devices.json",
                                            R"({"devices":[{"vid":"0x1234","pid":"0x5678","path":"sim:1"}]})");
  CliRun station = RunPellarCli({"--simulate", devices, "station", "--profile", profile, "--once"});
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(station.status, 2);
  EXPECT_NE(station.err.find("import it with: pellar-cli pool import cmei FILE.csv --store "), std::string::npos)
      << station.err;
  EXPECT_NE(station.err.find(DescribeStoreLocation(location_)), std::string::npos) << station.err;
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreCommandsTest, ::testing::Values(Backend::kSqlite, Backend::kPostgres),
                         BackendName);

TEST(StoreCommands, AStoreThatCannotBeOpenedIsNamedWithoutItsPassword) {
  CliRun missing = RunPellarCli({"units", "--store", "/nonexistent/folder/units.db"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err.rfind("pellar-cli: there is no unit store /nonexistent/folder/units.db; ", 0), 0U)
      << missing.err;
  CliRun server = RunPellarCli({"pool", "status", "--store", "postgresql://line3:hunter2@/db?host=/nonexistent"});
  EXPECT_EQ(server.status, 2);
  EXPECT_EQ(server.err.find("hunter2"), std::string::npos);
  EXPECT_NE(server.err.find("cannot open the unit store postgresql://line3@/db?host=/nonexistent: "), std::string::npos)
      << server.err;
}

TEST(StoreCommands, PasswordsAreBlankedInTheProcessArguments) {
  std::string uri = "postgresql://line3:hunter2@db.example/pellar";
  std::string keywords = "host=db user=line3 password=hunter2 dbname=pellar";
  std::string plain = "line3.db";
  char* argv[] = {plain.data(), uri.data(), keywords.data(), plain.data()};
  cli::HidePasswordsInArguments(4, argv);
  EXPECT_EQ(uri, "postgresql://line3:*******@db.example/pellar");
  EXPECT_EQ(keywords, "host=db user=line3 password=******* dbname=pellar");
  EXPECT_EQ(plain, "line3.db");
}

TEST(StoreCommands, StoreInitMakesTheRolesAndTheStationMayNotImportPools) {
  std::string error;
  const std::string uri = PostgresServer::CreateDatabase(SharedPostgresFolder(), &error);
  CliRun init = RunPellarCli({"store", "init", uri});
  ASSERT_EQ(init.status, 0) << init.err;
  EXPECT_NE(init.err.find("brought the store from schema version 0 to"), std::string::npos) << init.err;
  CliRun again = RunPellarCli({"store", "init", uri});
  EXPECT_NE(again.err.find("the store is at schema version"), std::string::npos) << again.err;
  TempDir folder;
  const std::string file = folder.Write("p.csv", "CMEI\nA1\n");
  std::string station = uri;
  station.replace(station.find("postgres@"), 9, "pellar_station@");
  CliRun refused = RunPellarCli({"pool", "import", "p", file, "--store", station});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("permission denied"), std::string::npos) << refused.err;
  EXPECT_EQ(RunPellarCli({"pool", "import", "p", file, "--store", uri}).status, 0);
  CliRun sqlite = RunPellarCli({"store", "init", folder.Path("x.db")});
  EXPECT_EQ(sqlite.status, 0) << sqlite.err;
  EXPECT_TRUE(folder.Exists("x.db"));
}

}  // namespace
}  // namespace pellar::testing
