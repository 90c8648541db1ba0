/*
 * Checks OtaTransfer against a simulated HID device in a SimBench, comparing the requests sent,
 * every wait, the UI events and what the simulated device received. Expected sequences are Lines
 * built from constants with operator+ and Times: headers as "command/flag/length/number" and waits
 * as "read size/timeout -> result" or "sleep ms". A good transfer is one start frame 3000, one
 * file type frame 3150 carrying the device name, data frames 3200 of at most 1010 bytes each, then
 * a status frame 3300. Parameterised tables cover file sizes, progress positions, and simulator
 * rules under which the device refuses, stays silent, fails or echoes another command.
 */
#include "update/ota_transfer.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "device/command_codes.h"
#include "device/device_table.h"
#include "support/sim_bench.h"
#include "update/update_files.h"

namespace pellar {
namespace {

using testing::OneDevice;
using testing::PatternBytes;
using testing::SimBench;
using Lines = std::vector<std::string>;

// a is taken by value, so a chain such as x + y + z builds a new vector and leaves the constants
// untouched.
Lines operator+(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// n copies of lines in a row; an n of 0 gives an empty list.
Lines Times(int n, const Lines& lines) {
  Lines all;
  for (int i = 0; i < n; ++i) all = all + lines;
  return all;
}

// Waits of the steps: every read as "read size/timeout -> result", every fixed wait as "sleep ms".
const Lines kStartOk = {"read 14/1000 -> 14"};
// Every wait the file type answer and the status answer cause: one 1024-byte read. The file type
// read allows 1000 ms; the status read allows 3000 ms.
const Lines kFileTypeOk = {"read 1024/1000 -> 1024"};
// Every packet sent once costs a 30 ms sleep, then a 5 ms sleep, then a read of its answer with a
// 3000 ms timeout.
const Lines kPacketOk = {"sleep 30", "sleep 5", "read 1024/3000 -> 1024"};
const Lines kStatusOk = {"read 1024/3000 -> 1024"};
Lines PacketsOk(int n) { return Times(n, kPacketOk); }

// A request's header as "command/flag/length/number" (command in hex).
std::string Header(const CommandFrame& frame) {
  // 48 characters hold at least four hex digits and three decimal numbers, with their slashes.
  char text[48];
  std::snprintf(text, sizeof text, "%04x/%u/%u/%u", frame.command(), frame.flag(), frame.length(), frame.number());
  return text;
}
Lines Headers(const std::vector<CommandFrame>& frames) {
  Lines headers;
  for (const CommandFrame& frame : frames) headers.push_back(Header(frame));
  return headers;
}
const Lines kStartFrame = {"3000/0/0/0"};
const Lines kStatusFrame = {"3300/0/0/0"};
// The length is the name's byte count, with flag 2 and number 1; "fw.bin" gives "3150/2/6/1" and
// "app.bin" gives "3150/2/7/1".
Lines FileTypeFrame(std::size_t name_length) { return {"3150/2/" + std::to_string(name_length) + "/1"}; }
// The data packets of a file of `size` bytes, all sent once.
Lines PacketFrames(std::size_t size) {
  Lines frames;
  std::uint32_t number = 0;
  // Slices of 1010 bytes are numbered from 1. The flag is 1 while more than 1010 bytes remain from
  // a slice's start, and 2 for the last slice. For example, 1011 bytes give "3200/1/1010/1" and
  // "3200/2/1/2". 1010 bytes give only "3200/2/1010/1", and 0 bytes give no packets.
  for (std::size_t position = 0; position < size; position += 1010) {
    std::size_t count = std::min<std::size_t>(size - position, 1010);
    frames.push_back("3200/" + std::string(size - position > 1010 ? "1" : "2") + "/" + std::to_string(count) + "/" +
                     std::to_string(++number));
  }
  return frames;
}

// result is OtaTransfer's return value, which these tests expect to be 0 on success and -1 on
// failure.
struct Transfer {
  int result = 0;
  OtaTransferReport report;
};

// Writes down the repeats a watcher hears of, as "2/7 unanswered" or "2/7 refused".
class RepeatWatcher final : public TransferWatcher {
 public:
  void FileStarted(const std::string&, std::int64_t) override {}
  void DataAccepted(std::int64_t, std::int64_t) override {}
  void FileEnded(bool) override {}
  // answered is true when the device replied but refused, and false when it did not reply; the
  // last argument is not used.
  void Repeating(int sending, int most, bool answered, int) override {
    repeats.push_back(std::to_string(sending) + "/" + std::to_string(most) + (answered ? " refused" : " unanswered"));
  }
  Lines repeats;
};
// The repeats a watcher hears when sendings `first`..`last` of seven follow one `kind` of answer.
Lines Repeats(int first, int last, const std::string& kind) {
  Lines repeats;
  for (int sending = first; sending <= last; ++sending) repeats.push_back(std::to_string(sending) + "/7 " + kind);
  return repeats;
}

// Opens the simulated device, runs one transfer and closes it again.
Transfer Send(SimBench& bench, const std::string& data, const std::string& name = "fw.bin",
              TransferWatcher* watcher = nullptr) {
  Transfer transfer;
  // The device is always closed after the transfer, whatever its result, so tests can check
  // LibraryReleased.
  DeviceHandle device = OpenDevicePath(bench.context(), "sim:0");
  EXPECT_NE(device, nullptr);
  transfer.result = OtaTransfer(bench.context(), device, reinterpret_cast<const std::uint8_t*>(data.data()),
                                static_cast<std::int32_t>(data.size()), name, &transfer.report, watcher);
  CloseDevice(bench.context().hid, device);
  return transfer;
}

// Exactly one file must have arrived, with the given name, every byte and the complete mark, and
// the simulator must have seen no malformed request.
void ExpectReceivedWhole(SimBench& bench, const std::string& data, const std::string& name) {
  const std::vector<ReceivedFile>& files = bench.sim().ReceivedFiles(0);
  ASSERT_EQ(files.size(), 1U);
  EXPECT_EQ(files[0].device_name, name);
  EXPECT_TRUE(files[0].data == data) << "received " << files[0].data.size() << " of " << data.size();
  EXPECT_TRUE(files[0].complete);
  EXPECT_EQ(bench.sim().MalformedRequests(0), 0);
}

TEST(OtaTransfer, StartFrameBytesAndBlockingModeFirst) {
  SimBench bench(OneDevice());
  Send(bench, "x");
  const CommandFrame& start = bench.Requests().front();
  // The start frame's first 14 bytes are compared whole against a fixed frame.
  EXPECT_EQ(std::vector<std::uint8_t>(start.bytes.begin(), start.bytes.begin() + 14),
            (std::vector<std::uint8_t>{0x01, 0x5A, 0x5A, 0x00, 0x30, 0, 0, 0, 0, 0, 0, 0, 0x81, 0x15}));
  Lines ops = bench.Ops();
  // Library init, open and the mode call all come before the first write. The third trace entry is
  // that mode call, and its value 0 turns non-blocking mode off.
  EXPECT_EQ(Lines(ops.begin(), ops.begin() + 4), (Lines{"init", "open", "nonblocking", "write"}));
  EXPECT_EQ(bench.trace()[2]["value"], 0);
}

struct SizeCase {
  const char* name;
  std::size_t size;
};

class TransferSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(TransferSizes, PacketsFlagsWaitsAndTheFileOnTheDevice) {
  const std::size_t size = GetParam().size;
  SimBench bench(OneDevice());
  std::string data = PatternBytes(size);
  Transfer transfer = Send(bench, data, "app.bin");
  EXPECT_EQ(transfer.result, 0);
  EXPECT_FALSE(transfer.report.cut_short);
  EXPECT_EQ(Headers(bench.Requests()), kStartFrame + FileTypeFrame(7) + PacketFrames(size) + kStatusFrame);
  // The packet count is size / 1010 rounded up: 0 gives 0, 1010 gives 1, 1011 gives 2 and 2020
  // gives 2.
  int packets = static_cast<int>((size + 1009) / 1010);
  EXPECT_EQ(bench.Waits(), kStartOk + kFileTypeOk + PacketsOk(packets) + kStatusOk);
  // There is one breath per packet, and a good transfer shows no message.
  EXPECT_EQ(bench.ui().breaths(), packets);
  EXPECT_TRUE(bench.ui().messages().empty());
  ExpectReceivedWhole(bench, data, "app.bin");
  EXPECT_TRUE(bench.LibraryReleased());
}

INSTANTIATE_TEST_SUITE_P(Sizes, TransferSizes,
                         ::testing::Values(SizeCase{"Empty", 0}, SizeCase{"OneFullPacket", 1010},
                                           SizeCase{"FullThenOneByte", 1011}, SizeCase{"TwoFullPackets", 2020}),
                         [](const auto& info) { return std::string(info.param.name); });

// An empty file sets no progress at all. An empty name gives a file type frame of length 0 whose
// bytes after the 14-byte header are all zero.
TEST(OtaTransfer, EmptyFileSetsNoProgressAndAnEmptyNameSendsAZeroPayload) {
  SimBench bench(OneDevice());
  EXPECT_EQ(Send(bench, "", "").result, 0);
  EXPECT_TRUE(bench.ui().progress().empty());
  const CommandFrame& file_type = bench.Requests()[1];
  EXPECT_EQ(Header(file_type), "3150/2/0/1");
  for (std::size_t i = 14; i < kFrameSize; ++i) ASSERT_EQ(file_type.bytes[i], 0) << i;
}

struct ProgressCase {
  const char* name;
  std::size_t size;
  int packets;
  int step;
  int last_position;
};

class TransferProgress : public ::testing::TestWithParam<ProgressCase> {};

// Each position is set before the packet at 1, 1 + step, 1 + 2 step, ... (counting from 1).
TEST_P(TransferProgress, PositionsFollowTheWorkedTable) {
  const ProgressCase& c = GetParam();
  SimBench bench(OneDevice());
  std::string data = PatternBytes(c.size);
  ASSERT_EQ(Send(bench, data).result, 0);
  std::vector<int> expected_positions;
  std::vector<int> expected_packets;
  for (int position = 0; position <= c.last_position; ++position) {
    expected_positions.push_back(position);
    expected_packets.push_back(1 + position * c.step);
  }
  std::vector<int> positions;
  std::vector<int> at_packets;
  int packet = 0;
  for (const std::string& event : bench.ui().events()) {
    if (event == "breathe") ++packet;
    if (event.rfind("progress: ", 0) == 0) {
      positions.push_back(std::stoi(event.substr(10)));
      at_packets.push_back(packet);
    }
  }
  EXPECT_EQ(packet, c.packets);
  EXPECT_EQ(positions, expected_positions);
  EXPECT_EQ(at_packets, expected_packets);
  ExpectReceivedWhole(bench, data, "fw.bin");
}

// In every row, packets is size / 1010 rounded up and step is size / 102400 rounded down, but at
// least 1. last_position is the largest p with 1 + p × step ≤ packets. For example, 204800 bytes
// give 203 packets and step 2, so positions 0 to 101 arrive at packets 1, 3, …, 203. 10485760
// bytes give 10382 packets and step 102, so the last position, 101, arrives at packet 10303.
INSTANTIATE_TEST_SUITE_P(WorkedTable, TransferProgress,
                         ::testing::Values(ProgressCase{"Size50000", 50000, 50, 1, 49},
                                           ProgressCase{"Size102399", 102399, 102, 1, 101},
                                           ProgressCase{"Size102400", 102400, 102, 1, 101},
                                           ProgressCase{"Size150000", 150000, 149, 1, 148},
                                           ProgressCase{"Size204800", 204800, 203, 2, 101},
                                           ProgressCase{"Size1048576", 1048576, 1039, 10, 103},
                                           ProgressCase{"Size10485760", 10485760, 10382, 102, 101}),
                         [](const auto& info) { return std::string(info.param.name); });

// The device's behaviour as simulator rules, and what the transfer must do about it.
struct RefusalCase {
  const char* name;
  // A JSON list of simulator rules, each naming a command and the answer it gets.
  std::string rules;
  std::size_t size;
  int result;
  Lines messages;
  Lines frames;
  Lines waits;
  // The six repeat lines, or fewer, that RepeatWatcher records for a case.
  Lines repeats;  // what a watcher hears; the frames and waits are the same with one
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class TransferRefusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(TransferRefusals, RepeatsPausesAndMessages) {
  const RefusalCase& c = GetParam();
  SimBench bench(OneDevice(c.rules));
  std::string data = PatternBytes(c.size);
  RepeatWatcher watcher;
  Transfer transfer = Send(bench, data, "fw.bin", &watcher);
  EXPECT_EQ(watcher.repeats, c.repeats);
  EXPECT_EQ(transfer.result, c.result);
  EXPECT_EQ(bench.ui().messages(), c.messages);
  EXPECT_EQ(Headers(bench.Requests()), c.frames);
  EXPECT_EQ(bench.Waits(), c.waits);
  if (c.result == 0) {
    ExpectReceivedWhole(bench, data, "fw.bin");
  } else {
    // On failure, the last UI event is a progress reset to 0, which comes after the message.
    ASSERT_FALSE(bench.ui().progress().empty());
    EXPECT_EQ(bench.ui().progress().back(), 0);
    EXPECT_EQ(bench.ui().events().back(), "progress: 0");  // the message first, then the reset
  }
  EXPECT_TRUE(bench.LibraryReleased());
}

// The waits of one sending of a packet after its leading sleep. A packet's first sending is
// preceded by "sleep 30", and each repeat by "sleep 200". A silent device yields 0 bytes within
// the 3000 ms read.
const Lines kSilentPacket = {"sleep 5", "read 1024/3000 -> 0"};
const Lines kRefusedPacket = {"sleep 5", "read 1024/3000 -> 1024"};

// As the expected frames show, "count" limits how often a rule applies and "after" lets that many
// matching requests through first; without count, a rule holds for good. Each step is sent at most
// seven times. Start: a silent or failed read ends the transfer at once, with no repeat, but
// refusals and wrong echoes are repeated. File type: one silence is repeated without a pause.
// Packets: a refused packet is resent after 200 ms and then accepted. Status: six refusals still
// succeed.
INSTANTIATE_TEST_SUITE_P(
    Device, TransferRefusals,
    ::testing::Values(RefusalCase{"StartRefusedSixTimes",
                                  R"([{"command":"0x3000","answer":"refuse","status":1,"count":6}])",
                                  1010,
                                  0,
                                  {},
                                  Times(7, kStartFrame) + FileTypeFrame(6) + PacketFrames(1010) + kStatusFrame,
                                  Times(7, kStartOk) + kFileTypeOk + PacketsOk(1) + kStatusOk,
                                  Repeats(2, 7, "refused")},
                      RefusalCase{"StartRefusedSevenTimes",
                                  R"([{"command":"0x3000","answer":"refuse","status":1}])",
                                  1010,
                                  -1,
                                  {"send the cmd of start update failed!"},
                                  Times(7, kStartFrame),
                                  Times(7, kStartOk),
                                  Repeats(2, 7, "refused")},
                      RefusalCase{"StartUnanswered",
                                  R"([{"command":"0x3000","answer":"silent"}])",
                                  1010,
                                  -1,
                                  {"the host read data timeout, please ensure the devices is online ..."},
                                  kStartFrame,
                                  {"read 14/1000 -> 0"},
                                  {}},
                      RefusalCase{"StartReadFails",
                                  R"([{"command":"0x3000","answer":"fail"}])",
                                  1010,
                                  -1,
                                  {"the host read data timeout, please ensure the devices is online ..."},
                                  kStartFrame,
                                  {"read 14/1000 -> -1"},
                                  {}},
                      RefusalCase{"StartEchoesAnotherCommand",
                                  R"([{"command":"0x3000","answer":"echo","echo":"0x3001"}])",
                                  0,
                                  -1,
                                  {"send the cmd of start update failed!"},
                                  Times(7, kStartFrame),
                                  Times(7, kStartOk),
                                  Repeats(2, 7, "refused")},
                      RefusalCase{"FileTypeEchoesAnotherCommand",
                                  R"([{"command":"0x3150","answer":"echo","echo":"0x3300"}])",
                                  1010,
                                  -1,
                                  {"send the filetype to devices failed!"},
                                  kStartFrame + Times(7, FileTypeFrame(6)),
                                  kStartOk + Times(7, kFileTypeOk),
                                  Repeats(2, 7, "refused")},
                      RefusalCase{"FileTypeUnansweredOnceIsRepeatedAtOnce",
                                  R"([{"command":"0x3150","answer":"silent","count":1}])",
                                  0,
                                  0,
                                  {},
                                  kStartFrame + Times(2, FileTypeFrame(6)) + kStatusFrame,
                                  kStartOk + Lines{"read 1024/1000 -> 0"} + kFileTypeOk + kStatusOk,
                                  {"2/7 unanswered"}},
                      RefusalCase{"PacketRefusedOnce",
                                  R"([{"command":"0x3200","answer":"refuse","status":3,"after":1,"count":1}])",
                                  3030,
                                  0,
                                  {},
                                  kStartFrame + FileTypeFrame(6) +
                                      Lines{"3200/1/1010/1", "3200/1/1010/2", "3200/1/1010/2", "3200/2/1010/3"} +
                                      kStatusFrame,
                                  kStartOk + kFileTypeOk + PacketsOk(1) + Lines{"sleep 30"} + kRefusedPacket +
                                      Lines{"sleep 200"} + kRefusedPacket + PacketsOk(1) + kStatusOk,
                                  {"2/7 refused"}},
                      RefusalCase{"DeviceStopsAnsweringMidData",
                                  R"([{"command":"0x3200","answer":"silent","after":2}])",
                                  5000,
                                  -1,
                                  {"send ota pack failed!"},
                                  kStartFrame + FileTypeFrame(6) + Lines{"3200/1/1010/1", "3200/1/1010/2"} +
                                      Times(7, {"3200/1/1010/3"}),
                                  kStartOk + kFileTypeOk + PacketsOk(2) + Lines{"sleep 30"} + kSilentPacket +
                                      Times(6, Lines{"sleep 200"} + kSilentPacket),
                                  Repeats(2, 7, "unanswered")},
                      RefusalCase{"StatusRefusedSevenTimes",
                                  R"([{"command":"0x3300","answer":"refuse","status":5}])",
                                  1,
                                  -1,
                                  {"get the ota status failed!"},
                                  kStartFrame + FileTypeFrame(6) + PacketFrames(1) + Times(7, kStatusFrame),
                                  kStartOk + kFileTypeOk + PacketsOk(1) + Times(7, kStatusOk),
                                  Repeats(2, 7, "refused")},
                      RefusalCase{"StatusRefusedSixTimes",
                                  R"([{"command":"0x3300","answer":"refuse","status":5,"count":6}])",
                                  1,
                                  0,
                                  {},
                                  kStartFrame + FileTypeFrame(6) + PacketFrames(1) + Times(7, kStatusFrame),
                                  kStartOk + kFileTypeOk + PacketsOk(1) + Times(7, kStatusOk),
                                  Repeats(2, 7, "refused")}),
    [](const auto& info) { return std::string(info.param.name); });

// Index 0 is the start frame, 1 the file type frame and 2 packet 1, so indexes 3 and 4 are packet
// 2 and its repeat. The repeat is byte for byte the same frame. Three packets give three breaths
// and positions 0, 1 and 2, so the repeat adds neither a breath nor a position.
TEST(OtaTransfer, ARepeatedPacketIsTheSameFrameAndTheProgressDoesNotAdvance) {
  SimBench bench(OneDevice(R"([{"command":"0x3200","answer":"refuse","status":3,"after":1,"count":1}])"));
  ASSERT_EQ(Send(bench, PatternBytes(3030)).result, 0);
  const std::vector<CommandFrame>& requests = bench.Requests();
  EXPECT_TRUE(requests[3].bytes == requests[4].bytes);
  EXPECT_EQ(bench.ui().breaths(), 3);
  EXPECT_EQ(bench.ui().progress(), (std::vector<int>{0, 1, 2}));
}

TEST(OtaTransfer, ACloseRequestEndsTheDataButNotTheStatusStep) {
  struct Case {
    const char* name;
    std::string rules;
    int result;
    Lines messages;
  };
  const Case cases[] = {
      {"StatusAccepted", "[]", 0, {}},
      {"StatusRefused", R"([{"command":"0x3300","answer":"refuse","status":9}])", -1, {"get the ota status failed!"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimBench bench(OneDevice(c.rules));
    // The close request comes at the third breath. Data stops after packet 2, so the device holds
    // the first 2020 of 5000 bytes and cut_short is set. The status step still runs in full: seven
    // status frames when it is always refused.
    bench.ui().RequestCloseAtBreath(3);
    std::string data = PatternBytes(5000);
    Transfer transfer = Send(bench, data);
    EXPECT_EQ(transfer.result, c.result);
    EXPECT_TRUE(transfer.report.cut_short);
    EXPECT_EQ(bench.ui().messages(), c.messages);
    Lines status_frames = c.result == 0 ? kStatusFrame : Times(7, kStatusFrame);
    EXPECT_EQ(Headers(bench.Requests()),
              (kStartFrame + FileTypeFrame(6) + Lines{"3200/1/1010/1", "3200/1/1010/2"} + status_frames));
    Lines status_waits = c.result == 0 ? kStatusOk : Times(7, kStatusOk);
    EXPECT_EQ(bench.Waits(), kStartOk + kFileTypeOk + PacketsOk(2) + status_waits);
    EXPECT_EQ(bench.ui().breaths(), 3);
    ASSERT_EQ(bench.sim().ReceivedFiles(0).size(), 1U);
    EXPECT_EQ(bench.sim().ReceivedFiles(0)[0].data, data.substr(0, 2020));
    EXPECT_TRUE(bench.LibraryReleased());
  }
}

TEST(OtaTransfer, ANameLongerThanOneFrameIsRefusedBeforeTheStartStep) {
  SimBench bench(OneDevice());
  // 1011 bytes exceed the 1010-byte limit of one frame. The transfer fails before any request is
  // sent, and the library is still released.
  std::string long_name(1011, 'n');
  EXPECT_EQ(Send(bench, "data", long_name).result, -1);
  EXPECT_EQ(bench.ui().messages(), Lines{"the device file name is too long!"});
  EXPECT_TRUE(bench.Requests().empty());
  EXPECT_TRUE(bench.LibraryReleased());
}

}  // namespace
}  // namespace pellar
