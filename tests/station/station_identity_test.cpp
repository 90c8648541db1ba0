#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "device/command_codes.h"
#include "station/provisioning_station_fixture.h"

namespace pellar::testing {
namespace {

// A unit that has an identity keeps it, and one identity is on one device: the units here carry
// the identity a first unit was given (or nothing), read glitches and all.
class StationIdentityTest : public ProvisioningStationTest {
 protected:
  // Runs one new unit to a pass; its record line.
  nlohmann::json FirstUnit() {
    SimBench bench(Devices({Device(0, kNew)}));
    RunOnce(bench, ProfileOptions(bench), 1);
    nlohmann::json first = ReadJsonLines(folder_.Path("record.jsonl")).back();
    EXPECT_EQ(first["result"], "passed");
    return first;
  }

  // A device in port 1-1.N carrying `identity` (plus `carried` more), with these rules.
  static std::string Carrying(int number, const nlohmann::json& identity, const std::string& rules = "[]",
                              nlohmann::json carried = nlohmann::json::object()) {
    nlohmann::json fields = identity.is_object() ? identity : nlohmann::json::object();
    fields.update(carried);
    fields["Version"] = "2.0.0";
    return Device(number, ",\"fields\":" + fields.dump() + R"(,"after_update":{"Version":"2.1.0"},"rules":)" + rules);
  }

  // Every value the store knows is bound to the first unit or free: nothing was claimed or voided.
  void ExpectOnlyTheFirstUnitsValuesSpent(const StationOptions& options) {
    std::string error;
    auto status = options.store->Status(std::nullopt, &error);
    ASSERT_TRUE(status) << error;
    for (const SourceStatus& source : *status) {
      EXPECT_EQ(source.bound, 1) << source.name;
      EXPECT_EQ(source.void_count + source.claimed, 0) << source.name;
    }
  }

  // Whether the device got any identity write.
  static bool AnyFieldWritten(SimBench& bench, int device) {
    for (const CommandFrame& request : bench.Requests(device))
      for (std::uint16_t write : {CMD_WRITE_SN, CMD_WRITE_CMEI, CMD_WRITE_APPKEY, CMD_WRITE_MODEL})
        if (request.command() == write) return true;
    return false;
  }
};

struct ReadCase {
  const char* name;
  bool carries_first;  // the device carries the first unit's identity; else it is new
  std::string rules;
  std::string profile_more;
  const char* result;
  const char* message;  // of a failed unit
};

void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

class IdentityRead : public StationIdentityTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(IdentityRead, OnlyAnAnsweredEmptyValueIsNotSetYet) {
  const ReadCase& c = GetParam();
  const nlohmann::json first = FirstUnit();
  SimBench bench(Devices({Carrying(1, c.carries_first ? first["identity"] : nlohmann::json(), c.rules)}));
  profile_more_ = c.profile_more;
  StationOptions options = ProfileOptions(bench);
  RunOnce(bench, options, 1);
  const nlohmann::json unit = RecordsByPort()["1-1.1"];
  EXPECT_EQ(unit["result"], c.result) << unit.dump();
  if (c.message != nullptr) {
    EXPECT_EQ(unit["message"], nlohmann::json{c.message});
    for (const auto& file : unit["files"]) EXPECT_EQ(file["result"], "not sent");
    EXPECT_FALSE(AnyFieldWritten(bench, 0));
    ExpectOnlyTheFirstUnitsValuesSpent(options);
  } else if (c.carries_first) {
    EXPECT_EQ(unit["rework_of"], first["unit_id"]);
    EXPECT_EQ(unit["identity"], first["identity"]);
    ExpectOnlyTheFirstUnitsValuesSpent(options);
  }
}

const char kEveryTry[] = "SN could not be read before the update (";
const std::string kRefusedNeverSet = R"([{"command":"0x2F10","answer":"refuse","status":2,"count":3},)"
                                     R"({"command":"0x2F20","answer":"refuse","status":2,"count":3}])";

INSTANTIATE_TEST_SUITE_P(
    Cases, IdentityRead,
    ::testing::Values(
        ReadCase{"OneGlitchOfEachKindIsAskedAgain", true,
                 R"([{"command":"0x2010","answer":"refuse","status":5,"count":1},)"
                 R"({"command":"0x2F10","answer":"silent","count":1},)"
                 R"({"command":"0x2F20","answer":"echo","echo":"0x0001","count":1}])",
                 "", "passed", nullptr},
        ReadCase{"ARefusalOnEveryTryFailsTheUnitBeforeItsUpdate", true,
                 R"([{"command":"0x2010","answer":"refuse","status":5}])", "", "failed",
                 "SN could not be read before the update (refused with status 5, 3 tries): nothing was claimed "
                 "and the unit was not flashed"},
        ReadCase{"SilenceOnEveryTryFailsTheUnitBeforeItsUpdate", true, R"([{"command":"0x2010","answer":"silent"}])",
                 "", "failed",
                 "SN could not be read before the update (no answer, 3 tries): nothing was claimed and the unit "
                 "was not flashed"},
        ReadCase{"AnAnswerToAnotherCommandOnEveryTryFailsTheUnit", true,
                 R"([{"command":"0x2010","answer":"echo","echo":"0x0001"}])", "", "failed",
                 "SN could not be read before the update (an answer to another command, 3 tries): nothing was "
                 "claimed and the unit was not flashed"},
        ReadCase{"ANeverSetFieldTheDeviceRefusesFailsTheUnitByDefault", false, kRefusedNeverSet, "", "failed",
                 "CMEI could not be read before the update (refused with status 2, 3 tries): nothing was claimed "
                 "and the unit was not flashed"},
        ReadCase{"TheProfileMayCountTheSameRefusalOnEveryTryAsNotSet", false, kRefusedNeverSet,
                 "refuses_unset = [\"CMEI\", \"AppKey\"]\n", "passed", nullptr},
        ReadCase{"SilenceIsNeverNotSet", false, R"([{"command":"0x2F10","answer":"silent"}])",
                 "refuses_unset = [\"CMEI\"]\n", "failed",
                 "CMEI could not be read before the update (no answer, 3 tries): nothing was claimed and the unit "
                 "was not flashed"}),
    [](const auto& info) { return info.param.name; });

// A rework that fails halfway ends with some of its values only; the next one is still given every
// value the unit was bound with, and no new one.
TEST_F(StationIdentityTest, AReworkAfterAFailedReworkGetsTheOriginalValues) {
  const nlohmann::json first = FirstUnit();
  {
    // The CMEI read back after the write is another value: the rework fails.
    SimBench bench(Devices({Carrying(
        1, first["identity"], R"([{"command":"0x2F10","answer":"reply","payload":"86000999","after":1,"count":1}])")}));
    RunOnce(bench, ProfileOptions(bench), 1);
    EXPECT_EQ(RecordsByPort()["1-1.1"]["result"], "failed");
  }
  SimBench bench(Devices({Carrying(2, first["identity"])}));
  StationOptions options = ProfileOptions(bench);
  RunOnce(bench, options, 1);
  const nlohmann::json again = RecordsByPort()["1-1.2"];
  EXPECT_EQ(again["result"], "passed");
  EXPECT_EQ(again["rework_of"], first["unit_id"]);
  EXPECT_EQ(again["identity"], first["identity"]);
  EXPECT_FALSE(again.contains("values"));
  ExpectOnlyTheFirstUnitsValuesSpent(options);
}

// Two devices carrying one bound identity at once: one is the unit's rework, the other a copy.
TEST_F(StationIdentityTest, AReworkIsGrantedToOneDeviceAtATime) {
  const nlohmann::json first = FirstUnit();
  SimBench bench(Devices({Carrying(1, first["identity"]), Carrying(2, first["identity"])}));
  StationOptions options = ProfileOptions(bench);
  RunOnce(bench, options, 2);
  auto records = RecordsByPort();
  const bool second_won = records["1-1.2"]["result"] == "passed";
  const nlohmann::json& rework = records[second_won ? "1-1.2" : "1-1.1"];
  const nlohmann::json& copy = records[second_won ? "1-1.1" : "1-1.2"];
  EXPECT_EQ(rework["result"], "passed");
  EXPECT_EQ(rework["rework_of"], first["unit_id"]);
  EXPECT_EQ(copy["result"], "failed");
  const std::string sn = first["identity"]["SN"];
  EXPECT_EQ(copy["message"], nlohmann::json{"SN " + sn + " is on another device (port " +
                                            rework["port"].get<std::string>() + "): nothing was written"});
  EXPECT_EQ(copy["conflict_with"]["unit"], rework["unit_id"]);
  EXPECT_FALSE(copy.contains("rework_of"));
  for (const auto& file : copy["files"]) EXPECT_EQ(file["result"], "not sent");
  EXPECT_FALSE(AnyFieldWritten(bench, second_won ? 0 : 1));
  ExpectOnlyTheFirstUnitsValuesSpent(options);
  std::string error;
  auto units = options.store->Units({}, &error);
  ASSERT_TRUE(units) << error;
  auto stored = std::find_if(units->begin(), units->end(),
                             [&](const UnitRow& row) { return row.id == copy["unit_id"]; });
  ASSERT_NE(stored, units->end());
  EXPECT_EQ(stored->result, UnitResult::kFailed);
  EXPECT_EQ(nlohmann::json::parse(stored->record)["conflict_with"]["unit"], rework["unit_id"]);
}

// A rework stays with its device while that device stays in its port: the same SN on a device
// plugged in after the first one's rework ended is another device, not the same unit again.
TEST_F(StationIdentityTest, AReworkStaysWithItsDeviceWhileItIsAttached) {
  const nlohmann::json first = FirstUnit();
  std::string late = Carrying(2, first["identity"]);
  late.insert(late.size() - 1, R"(,"arrive":200000)");
  SimBench bench(Devices({Carrying(1, first["identity"]), late}));
  StationOptions options = ProfileOptions(bench);
  const std::size_t lines_before = ReadJsonLines(folder_.Path("record.jsonl")).size();
  auto station = MakeStation(bench, options);
  TimeHold time(bench.clock());
  station->Rescan();
  EXPECT_EQ(station->StartIdle(), 1);
  time.Pass(150000);
  ASSERT_EQ(ReadJsonLines(folder_.Path("record.jsonl")).size(), lines_before + 1)
      << "the first rework ended before the second device came";
  time.Pass(60000);
  station->Rescan();
  EXPECT_EQ(station->StartIdle(), 1);
  time.Release();
  station->WaitUntilIdle();
  station->End();
  auto records = RecordsByPort();
  EXPECT_EQ(records["1-1.1"]["result"], "passed");
  EXPECT_EQ(records["1-1.1"]["rework_of"], first["unit_id"]);
  EXPECT_EQ(records["1-1.2"]["result"], "failed");
  EXPECT_EQ(records["1-1.2"]["message"], nlohmann::json{"SN " + first["identity"]["SN"].get<std::string>() +
                                                        " is on another device (port 1-1.1): nothing was written"});
  EXPECT_FALSE(AnyFieldWritten(bench, 1));
  ExpectOnlyTheFirstUnitsValuesSpent(options);
}

// A bound SN on a device whose other values differ from the bound ones is a copy, not that unit.
TEST_F(StationIdentityTest, ABoundSerialWithOtherValuesIsAConflictNotARework) {
  const nlohmann::json first = FirstUnit();
  SimBench bench(Devices({Carrying(1, first["identity"], "[]", {{"CMEI", "86000999"}})}));
  StationOptions options = ProfileOptions(bench);
  RunOnce(bench, options, 1);
  const nlohmann::json copy = RecordsByPort()["1-1.1"];
  EXPECT_EQ(copy["result"], "failed");
  EXPECT_EQ(copy["conflict_with"]["unit"], first["unit_id"]);
  ASSERT_EQ(copy["message"].size(), 1U);
  EXPECT_EQ(copy["message"][0], "SN " + first["identity"]["SN"].get<std::string>() + " is bound to unit " +
                                    first["unit_id"].get<std::string>() + " with CMEI \"" +
                                    first["identity"]["CMEI"].get<std::string>() +
                                    "\", but this device carries \"86000999\": nothing was written");
  EXPECT_FALSE(AnyFieldWritten(bench, 0));
  ExpectOnlyTheFirstUnitsValuesSpent(options);
}

// Stations share a store: a rework running at another station is that device's, and a store that
// cannot say so now is waited for, never taken for a yes.
TEST_F(StationIdentityTest, AReworkRunningAtAnotherStationIsAConflict) {
  const nlohmann::json first = FirstUnit();
  SimBench bench(Devices({Carrying(1, first["identity"])}));
  StationOptions options = ProfileOptions(bench);
  auto store = std::make_shared<RefusingStore>(options.store);
  ReworkGrant elsewhere;
  elsewhere.outcome = ReworkGrant::Outcome::kHeld;
  elsewhere.unit_id = "far-unit";
  elsewhere.station = "line2";
  elsewhere.port = "3-1.2";
  store->rework_elsewhere = elsewhere;
  options.store = store;
  RunOnce(bench, options, 1);
  const nlohmann::json copy = RecordsByPort()["1-1.1"];
  EXPECT_EQ(copy["result"], "failed");
  EXPECT_EQ(copy["message"],
            nlohmann::json{"SN " + first["identity"]["SN"].get<std::string>() +
                           " is on another device (port 3-1.2 at station line2): nothing was written"});
  EXPECT_EQ(copy["conflict_with"]["unit"], "far-unit");
  EXPECT_FALSE(AnyFieldWritten(bench, 0));
  ExpectOnlyTheFirstUnitsValuesSpent(options);
}

TEST_F(StationIdentityTest, AStoreAwayWhenAReworkIsAskedForIsWaitedFor) {
  const nlohmann::json first = FirstUnit();
  SimBench bench(Devices({Carrying(1, first["identity"])}));
  StationOptions options = ProfileOptions(bench);
  auto store = std::make_shared<RefusingStore>(options.store);
  store->rework_away = 3;
  options.store = store;
  RunOnce(bench, options, 1);
  const nlohmann::json rework = RecordsByPort()["1-1.1"];
  EXPECT_EQ(rework["result"], "passed");
  EXPECT_EQ(rework["rework_of"], first["unit_id"]);
  EXPECT_EQ(rework["identity"], first["identity"]);
}

}  // namespace
}  // namespace pellar::testing
