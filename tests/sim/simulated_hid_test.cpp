/*
 * Tests SimulatedHid, a set of simulated HID devices driven by a JSON config of devices, with
 * paths, ports, fields, arrival and departure times, and rules that change the answers to chosen
 * commands. SimBench wraps such a config with a virtual clock and a context. The device layer's
 * ScanDevices, OpenSelectedDevice, ExchangeFrame and CloseDevice talk to it as to real hardware,
 * and the sim is then asked what it received, counted or changed. Time passes only on the virtual
 * clock, so elapsed times can be checked exactly. CheckRequest and ParseSimConfig are checked for
 * the reasons they give when they refuse input.
 */
#include "sim/simulated_hid.h"

#include <gtest/gtest.h>

#include "device/command_codes.h"
#include "device/device_table.h"
#include "device/trace.h"
#include "support/sim_bench.h"

namespace pellar {
namespace {

using testing::OneDevice;
using testing::SimBench;

// Sends the same request `times` times and describes each answer: "ok", "status 5",
// "echo 0x2011", "none" (timed out), "fail" (the read failed).
std::vector<std::string> Exchanges(SimBench& bench, std::uint16_t command, int times) {
  // Opens the first scanned device and repeats one request. On the virtual clock, an exchange that
  // used its full 3000 ms timeout reads as none, and one that ended sooner without an answer reads
  // as fail.
  DeviceTable table = ScanDevices(bench.context().hid);
  DeviceHandle device = OpenSelectedDevice(bench.context(), table, {{0}, 0});
  std::vector<std::string> outcomes;
  for (int i = 0; i < times; ++i) {
    double before = bench.NowMs();
    CommandFrame answer;
    bool arrived = device != nullptr && ExchangeFrame(bench.context().hid, bench.context().clock, device,
                                                      BuildFrame(command, 2, 0, nullptr, 0), answer, kFrameSize, 3000);
    if (!arrived) {
      outcomes.push_back(bench.NowMs() - before == 3000 ? "none" : "fail");
    } else if (answer.command() != command) {
      outcomes.push_back("echo " + FormatDeviceId(answer.command()));
    } else {
      outcomes.push_back(answer.status() == 0 ? "ok" : "status " + std::to_string(answer.status()));
    }
  }
  // Closing only an open handle lets the helper still report outcomes when no device could be
  // opened.
  if (device != nullptr) CloseDevice(bench.context().hid, device);
  return outcomes;
}

// One parameter set: the rules given to the single device and the outcomes four exchanges must
// give under them.
struct RuleCase {
  std::string name;
  std::string rules;
  std::vector<std::string> outcomes;
};

// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const RuleCase& c, std::ostream* out) { *out << c.name; }

class SimRuleTest : public ::testing::TestWithParam<RuleCase> {};

TEST_P(SimRuleTest, ChangesTheChosenRequests) {
  SimBench bench(OneDevice(GetParam().rules));
  // Each case sends CMD_OTA_STATUS four times, and the outcomes show that the rules naming 0x3300
  // act on it.
  EXPECT_EQ(Exchanges(bench, CMD_OTA_STATUS, 4), GetParam().outcomes);
  // After the helper closes the device, the bench must report the HID library released.
  EXPECT_TRUE(bench.LibraryReleased());
}

// A rule counts the requests it matches: after skips that many, count limits how many follow, and
// with no count it lasts to the end. FirstApplyingRuleWins shows both rules count over the same
// requests. The first rule takes request 1. The second rule's three-request window covers requests
// 1 to 3, but request 1 is already taken, so only requests 2 and 3 get status 2 and request 4 is
// ok. 13056 is 0x3300 in decimal, so a command can be written either way.
INSTANTIATE_TEST_SUITE_P(
    Kinds, SimRuleTest,
    ::testing::Values(
        RuleCase{"NoRuleAccepts", "[]", {"ok", "ok", "ok", "ok"}},
        RuleCase{"RefuseAfterOneForTwo",
                 R"([{"command":"0x3300","answer":"refuse","status":5,"after":1,"count":2}])",
                 {"ok", "status 5", "status 5", "ok"}},
        RuleCase{
            "SilentFromTheThirdOn", R"([{"command":13056,"answer":"silent","after":2}])", {"ok", "ok", "none", "none"}},
        RuleCase{"EchoAnother",
                 R"([{"command":"0x3300","answer":"echo","echo":"0x2011","count":1}])",
                 {"echo 0x2011", "ok", "ok", "ok"}},
        RuleCase{
            "FailOnce", R"([{"command":"0x3300","answer":"fail","after":3,"count":1}])", {"ok", "ok", "ok", "fail"}},
        RuleCase{"UnplugEndsEverything",
                 R"([{"command":"0x3300","answer":"unplug","after":1}])",
                 {"ok", "fail", "fail", "fail"}},
        RuleCase{"OtherCommandsUntouched", R"([{"command":"0x3000","answer":"silent"}])", {"ok", "ok", "ok", "ok"}},
        RuleCase{"FirstApplyingRuleWins",
                 R"([{"command":"0x3300","answer":"refuse","status":1,"count":1},
                     {"command":"0x3300","answer":"refuse","status":2,"count":3}])",
                 {"status 1", "status 2", "status 2", "ok"}}),
    [](const auto& info) { return info.param.name; });

// Writing B2 over the configured SN must show both in the read answer and in the sim's field,
// while Version keeps its configured value.
TEST(SimulatedHid, ReadsAndWritesIdentityFields) {
  SimBench bench(OneDevice("[]", R"({"SN":"A001","Version":"1.0.3"})"));
  DeviceTable table = ScanDevices(bench.context().hid);
  DeviceHandle device = OpenSelectedDevice(bench.context(), table, {{0}, 0});
  const std::uint8_t text[] = {'B', '2'};
  CommandFrame answer;
  ExchangeFrame(bench.context().hid, bench.context().clock, device, BuildFrame(CMD_WRITE_SN, 2, 0, text, 2), answer,
                kFrameSize, 1000);
  ExchangeFrame(bench.context().hid, bench.context().clock, device, BuildFrame(CMD_READ_SN, 2, 0, nullptr, 0), answer,
                kFrameSize, 3000);
  CloseDevice(bench.context().hid, device);
  EXPECT_EQ(answer.command(), CMD_READ_SN);
  EXPECT_EQ(answer.length(), 2);
  // The payload is compared as a C string, which relies on a zero byte following the two
  // characters.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(answer.payload())), "B2");
  EXPECT_EQ(bench.sim().Field(0, "SN"), "B2");
  EXPECT_EQ(bench.sim().Field(0, "Version"), "1.0.3");
}

TEST(SimulatedHid, ReplyRuleCraftsTheAnswer) {
  // The reply rule sets the answer's length to 3 yet sends all six payload characters, so the
  // length and payload are taken as the rule gives them.
  SimBench bench(OneDevice(R"([{"command":"0x2010","answer":"reply","length":3,"payload":"ABCDEF"}])"));
  DeviceTable table = ScanDevices(bench.context().hid);
  DeviceHandle device = OpenSelectedDevice(bench.context(), table, {{0}, 0});
  CommandFrame answer;
  ExchangeFrame(bench.context().hid, bench.context().clock, device, BuildFrame(CMD_READ_SN, 2, 0, nullptr, 0), answer,
                kFrameSize, 3000);
  CloseDevice(bench.context().hid, device);
  EXPECT_EQ(answer.length(), 3);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(answer.payload())), "ABCDEF");
}

TEST(SimulatedHid, ReassemblesAFileAndIgnoresARepeatedPacket) {
  // After one match the rule refuses exactly one request: the first send of packet 2 is refused
  // and not stored, the next is stored, and a third with the same number is ignored.
  SimBench bench(OneDevice(R"([{"command":"0x3200","answer":"refuse","status":1,"after":1,"count":1}])"));
  DeviceTable table = ScanDevices(bench.context().hid);
  DeviceHandle device = OpenSelectedDevice(bench.context(), table, {{0}, 0});
  // Answers are not looked at here; only what the sim stored is checked.
  auto send = [&](std::uint16_t command, std::uint8_t flag, std::uint32_t number, const std::string& payload) {
    CommandFrame answer;
    ExchangeFrame(
        bench.context().hid, bench.context().clock, device,
        BuildFrame(command, flag, number, reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()),
        answer, kFrameSize, 3000);
  };
  send(CMD_OTA_START, 0, 0, "");
  send(CMD_OTA_FILETYPE, 2, 1, "fw.bin");
  send(CMD_OTA_PACK, 1, 1, "hello ");
  send(CMD_OTA_PACK, 2, 2, "world");  // refused, not stored
  send(CMD_OTA_PACK, 2, 2, "world");
  send(CMD_OTA_PACK, 2, 2, "world");  // a repeat of an accepted packet is not stored twice
  send(CMD_OTA_STATUS, 0, 0, "");
  CloseDevice(bench.context().hid, device);
  ASSERT_EQ(bench.sim().ReceivedFiles(0).size(), 1U);
  const ReceivedFile& file = bench.sim().ReceivedFiles(0)[0];
  EXPECT_EQ(file.device_name, "fw.bin");
  EXPECT_EQ(file.data, "hello world");
  EXPECT_TRUE(file.complete);
}

// One file the way an update sends it: start, name, one data packet, status.
void SendOneFile(SimBench& bench, DeviceHandle device, const std::string& name, const std::string& data) {
  auto send = [&](std::uint16_t command, std::uint8_t flag, std::uint32_t number, const std::string& payload) {
    CommandFrame answer;
    ExchangeFrame(
        bench.context().hid, bench.context().clock, device,
        BuildFrame(command, flag, number, reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()),
        answer, kFrameSize, 3000);
  };
  send(CMD_OTA_START, 0, 0, "");
  send(CMD_OTA_FILETYPE, 2, 1, name);
  send(CMD_OTA_PACK, 2, 1, data);
  send(CMD_OTA_STATUS, 0, 0, "");
}

// Paths listed now, with their ports.
std::vector<std::string> Listed(SimBench& bench) {
  // Each entry reads path@port. A device with no port configured shows its path as its port, as
  // sim:a@sim:a shows later.
  std::vector<std::string> listed;
  HidDeviceInfo* devices = bench.sim().Enumerate(0, 0);
  for (HidDeviceInfo* entry = devices; entry != nullptr; entry = entry->next)
    listed.push_back(entry->path + "@" + bench.sim().PortOf(entry->path));
  // The list from Enumerate is handed back to FreeEnumeration once it has been read.
  bench.sim().FreeEnumeration(devices);
  return listed;
}

TEST(SimulatedHid, TakesItsNewVersionAndRestartsOnceAnUpdateEnds) {
  // After an update, this device takes the after_update fields, leaves, and comes back 1500 ms
  // later under sim:a2 on the same port.
  SimBench bench(R"({"devices":[{"vid":"0x1234","pid":"0x5678","path":"sim:a","port":"1-4",
                     "fields":{"Version":"1.0.0"},"after_update":{"Version":"2.1.0"},
                     "restart":{"after":1500,"path":"sim:a2"}}]})");
  HidApi& hid = bench.context().hid;
  DeviceHandle device = hid.OpenPath("sim:a");
  hid.Close(device);  // no file accepted: no update ended, nothing changes
  EXPECT_EQ(Listed(bench), std::vector<std::string>{"sim:a@1-4"});

  device = hid.OpenPath("sim:a");
  SendOneFile(bench, device, "app.bin", "firmware");
  EXPECT_EQ(bench.sim().Field(0, "Version"), "1.0.0");  // the old firmware runs until the end
  // Closing after a file was accepted ends the update: the new version is set, the device leaves
  // the listing and its old path no longer opens.
  hid.Close(device);
  EXPECT_EQ(bench.sim().Field(0, "Version"), "2.1.0");
  EXPECT_TRUE(Listed(bench).empty());
  EXPECT_EQ(hid.OpenPath("sim:a"), nullptr);
  const double left_ms = bench.NowMs();
  EXPECT_TRUE(bench.sim().WaitForChange(60000));  // wakes when it comes back
  // WaitForChange returns once the device is back, with the virtual clock exactly 1500 ms on from
  // when it left.
  EXPECT_EQ(bench.NowMs() - left_ms, 1500);
  EXPECT_EQ(Listed(bench), std::vector<std::string>{"sim:a2@1-4"});
  device = hid.OpenPath("sim:a2");
  ASSERT_NE(device, nullptr);
  hid.Close(device);
}

// A demo's script counts from its Start (the first open), however long one looked before it.
TEST(SimulatedHid, TimesFromTheFirstOpenWaitForIt) {
  SimBench bench(R"({"times_from":"first_open","devices":[{"vid":"0x1234","pid":"0x5678","path":"sim:a"},
                     {"vid":"0x1234","pid":"0x5678","path":"sim:b","arrive":3000},
                     {"vid":"0x1234","pid":"0x5678","path":"sim:c","depart":2500}]})");
  HidApi& hid = bench.context().hid;
  // Sixty virtual seconds pass before any open, yet the script has not moved: sim:b has not
  // arrived and sim:c has not left. The first open starts the script, so sim:c leaves 2500 ms
  // later and sim:b arrives at 3000 ms.
  bench.clock().Sleep(60'000);
  EXPECT_EQ(Listed(bench), (std::vector<std::string>{"sim:a@sim:a", "sim:c@sim:c"}));
  hid.Close(hid.OpenPath("sim:a"));
  bench.clock().Sleep(2500);
  EXPECT_EQ(Listed(bench), std::vector<std::string>{"sim:a@sim:a"});
  bench.clock().Sleep(500);
  EXPECT_EQ(Listed(bench), (std::vector<std::string>{"sim:a@sim:a", "sim:b@sim:b"}));
}

TEST(CheckRequest, CountsMalformedRequestsAndTellsWhatIsWrong) {
  CommandFrame good = BuildFrame(CMD_WRITE_SN, 2, 0, reinterpret_cast<const std::uint8_t*>("abc"), 3);
  struct Case {
    const char* problem;
    std::size_t at;
    std::uint8_t value;
  } cases[] = {{"report id is not 1", 0, 2},
               {"bad magic", 2, 0x5B},
               {"length over 1010", 7, 0x04},
               {"bad checksum", 12, 0},
               {"no zero fill after the payload", 500, 1}};
  std::string problem;
  EXPECT_TRUE(CheckRequest(good.bytes.data(), kFrameSize, &problem));
  // A 64-byte buffer is refused as not 1024 bytes.
  EXPECT_FALSE(CheckRequest(good.bytes.data(), 64, &problem));
  EXPECT_EQ(problem, "not 1024 bytes");
  for (const Case& c : cases) {
    CommandFrame bad = good;
    bad.bytes[c.at] = c.value;
    EXPECT_FALSE(CheckRequest(bad.bytes.data(), kFrameSize, &problem)) << c.problem;
    EXPECT_EQ(problem, c.problem);
  }

  SimBench bench(OneDevice());
  DeviceTable table = ScanDevices(bench.context().hid);
  DeviceHandle device = OpenSelectedDevice(bench.context(), table, {{0}, 0});
  // Sent through the device, a frame whose zero fill is broken gets no answer, is counted as
  // malformed and is not added to the recorded requests.
  CommandFrame bad = good;
  bad.bytes[500] = 1;
  CommandFrame answer;
  EXPECT_FALSE(ExchangeFrame(bench.context().hid, bench.context().clock, device, bad, answer, kFrameSize, 1000));
  CloseDevice(bench.context().hid, device);
  EXPECT_EQ(bench.sim().MalformedRequests(0), 1);
  EXPECT_TRUE(bench.sim().Requests(0).empty());
}

// A program's device keeps no history, and takes requests where they lie: it must still check
// each one (a malformed one is counted and gets no answer) and answer exactly as a test's device.
class SimHistoryTest : public ::testing::TestWithParam<bool> {};

TEST_P(SimHistoryTest, ChecksAndAnswersEveryRequestWithOrWithoutHistory) {
  const bool keep_history = GetParam();
  std::string error;
  std::optional<SimConfig> config = ParseSimConfig(testing::OneDevice(), &error);
  ASSERT_TRUE(config) << error;
  config->keep_history = keep_history;
  VirtualClock clock;
  SimulatedHid sim(std::move(*config), clock);
  DeviceHandle device = sim.OpenPath("sim:0");
  ASSERT_NE(device, nullptr);
  std::vector<std::string> answers;
  // Each send writes a whole frame and reads up to answer_size bytes within 1000 ms, then records
  // the byte count and the answer in hex.
  auto send = [&](CommandFrame request, std::size_t answer_size) {
    sim.Write(device, request.bytes.data(), kFrameSize);
    CommandFrame answer;
    const int result = sim.ReadTimeout(device, answer.bytes.data(), answer_size, 1000);
    answers.push_back(std::to_string(result) + " " + Trace::Hex(answer.bytes.data(), kFrameSize));
  };
  const std::string name = "fw.bin";
  const std::string data(1500, 'x');
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
  // This read asks only for the header, so its result is 14 rather than 1024.
  send(BuildFrame(CMD_OTA_START, kFlagControl, 0, nullptr, 0), kHeaderSize);
  send(BuildFrame(CMD_OTA_FILETYPE, kFlagComplete, 1, reinterpret_cast<const std::uint8_t*>(name.data()), name.size()),
       kFrameSize);
  // The first packet carries a full payload and the second carries 490 bytes, so the received size
  // of 1500 means kPayloadCapacity is 1010, the limit CheckRequest names.
  send(BuildFrame(CMD_OTA_PACK, kFlagMoreFollow, 1, bytes, kPayloadCapacity), kFrameSize);
  CommandFrame malformed = BuildFrame(CMD_OTA_PACK, kFlagComplete, 2, bytes, 490);
  malformed.bytes[20] ^= 1;  // the checksum no longer fits
  // The malformed request gets no answer: the read returns 0 with nothing in hex, and the next
  // well-formed packet 2 is answered as usual.
  send(malformed, kFrameSize);
  send(BuildFrame(CMD_OTA_PACK, kFlagComplete, 2, bytes, 490), kFrameSize);
  send(BuildFrame(CMD_OTA_STATUS, kFlagControl, 0, nullptr, 0), kFrameSize);
  sim.Close(device);

  EXPECT_EQ(answers,
            (std::vector<std::string>{"14 015a5a0030020000000000007a13", "1024 015a5a5031020000000000002210",
                                      "1024 015a5a003202000000000000461e", "0 ", "1024 015a5a003202000000000000461e",
                                      "1024 015a5a003302000000000000d818"}));
  EXPECT_EQ(clock.NowMs(), 1000);  // the unanswered read took its whole timeout
  EXPECT_EQ(sim.MalformedRequests(0), 1);
  ASSERT_EQ(sim.ReceivedFiles(0).size(), 1U);
  const ReceivedFile& file = sim.ReceivedFiles(0)[0];
  EXPECT_EQ(file.device_name, name);
  EXPECT_EQ(file.size, 1500);
  EXPECT_TRUE(file.complete);
  // Without history the file's size and completion are still tracked, but its bytes are not kept.
  EXPECT_EQ(file.data, keep_history ? data : "");
  // With history, five requests are recorded: six were sent, and the malformed one is not kept.
  EXPECT_EQ(sim.Requests(0).size(), keep_history ? 5U : 0U);
  EXPECT_EQ(sim.calls().size(), keep_history ? 14U : 0U);
}

INSTANTIATE_TEST_SUITE_P(Modes, SimHistoryTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "KeepsHistory" : "KeepsNone"; });

TEST(SimConfig, RefusesWhatItCannotUseAndSaysWhy) {
  struct Case {
    const char* json;
    const char* error_part;
  } cases[] = {
      {"{", "bad JSON"},
      {R"({"device":[]})", "\"devices\" array"},
      {R"({"devices":[{"vid":"0x12g4"}]})", "devices[0].vid: bad number \"0x12g4\""},
      {R"({"devices":[{"vid":70000}]})", "devices[0].vid: number 70000 too large"},
      {R"({"devices":[{"rules":[{"command":1,"answer":"shout"}]}]})", "unknown answer kind \"shout\""},
      {R"({"devices":[{"rules":[{"command":1,"answer":"echo"}]}]})", "needs \"echo\""},
      {R"({"devices":[{"rules":[{"answer":"silent"}]}]})", "devices[0].rules[0]: no \"command\""},
      {R"({"devices":[{"fields":{"SN":5}}]})", "devices[0].fields.SN: expected a text"},
      {R"({"devices":[{"after_update":{"Version":2}}]})", "devices[0].after_update.Version: expected a text"},
      {R"({"devices":[{"restart":{"path":"sim:x"}}]})", "devices[0].restart: expected an object with \"after\""},
      {R"({"devices":[{"path":"sim:x","restart":{"after":5,"path":"sim:x"}}]})", "comes back under another path"},
      {R"({"devices":[{"path":"sim:a"},{"path":"sim:a"}]})",
       "devices[1].path: \"sim:a\" is already the path of devices[0]"},
      {R"({"devices":[{"vid":1,"arive":500}]})", "devices[0]: unknown key \"arive\""},
      {R"({"devices":[],"device":[]})", "the file: unknown key \"device\""},
      {R"({"devices":[],"times_from":"later"})", "times_from: \"start\" or \"first_open\", not \"later\""},
      {R"({"devices":[{"rules":[{"command":1,"answer":"silent","cout":2}]}]})",
       "devices[0].rules[0]: unknown key \"cout\""},
      {R"({"devices":[{"restart":{"after":5,"pth":"x"}}]})", "devices[0].restart: unknown key \"pth\""},
      {R"({"devices":[{"rules":[{"command":1,"answer":"refuse"}]}]})",
       "devices[0].rules[0]: a \"refuse\" answer needs \"status\""},
  };
  // Every bad config must be refused with a reason that says where it went wrong, down to entries
  // such as devices[0].rules[0]. Unknown keys are refused at every level, so a misspelt key is not
  // ignored.
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(ParseSimConfig(c.json, &error)) << c.json;
    EXPECT_NE(error.find(c.error_part), std::string::npos) << error;
  }
  // A device without a path never takes the one another device was given.
  std::optional<SimConfig> defaulted = ParseSimConfig(R"({"devices":[{},{"path":"sim:0"}]})", nullptr);
  ASSERT_TRUE(defaulted);
  // The device left without a path is given sim:0_, a path no other device holds.
  EXPECT_EQ(defaulted->devices[0].path, "sim:0_");
  EXPECT_EQ(defaulted->devices[1].path, "sim:0");
  std::string error;
  // A config file that cannot be read is refused with its path and the system's reason.
  EXPECT_FALSE(LoadSimConfig("/nonexistent/devices.json", &error));
  EXPECT_EQ(error, "simulated-device file \"/nonexistent/devices.json\": cannot be read: No such file or directory");
}

}  // namespace
}  // namespace pellar
