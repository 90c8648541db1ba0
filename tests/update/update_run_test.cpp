/*
 * Drives UpdateRun end to end against a simulated HID device and checks what the operator saw,
 * which waits and requests happened, and which files the device received whole. The fixture writes
 * a list under lists/, firmware beside it, and a bin/ folder for the executable's directory. It
 * then runs with the bench's DeviceContext, whose operator can be swapped for a wrapper.
 * TimedOperator and RecordingWatcher capture progress timing and per-file news. The parameterised
 * EndCase suite covers runs that fail, send nothing or stop early, and most tests also check that
 * the HID library was released.
 */
#include "update/update_run.h"

#include <gtest/gtest.h>

#include <map>

#include "support/sim_bench.h"
#include "update/update_files.h"

namespace pellar {
namespace {

using testing::MakeFolder;
using testing::OneDevice;
using testing::PatternBytes;
using testing::RecordingOperator;
using testing::SimBench;
using testing::Slashed;
using testing::TempDir;
using Lines = std::vector<std::string>;

// Concatenation lets expected wait sequences be assembled from the per-step pieces below.
Lines operator+(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Waits recorded as each file opens: two reads, each with a 1000 timeout.
const Lines kStartFileType = {"read 14/1000 -> 14", "read 1024/1000 -> 1024"};
// Waits for one data packet: sleeps of 30 and 5 ms, then a read. These 35 ms per packet match the
// pacing PlanUpdate reports.
const Lines kPacket = {"sleep 30", "sleep 5", "read 1024/3000 -> 1024"};
// One more read closes each file.
const Lines kStatus = {"read 1024/3000 -> 1024"};

// Keeps only status events and strips the 8-character "status: " prefix, so a cleared status comes
// out as "".
Lines StatusLines(const RecordingOperator& ui) {
  Lines found;
  for (const std::string& event : ui.events())
    if (event.rfind("status: ", 0) == 0) found.push_back(event.substr(8));
  return found;
}

// Forwards to the bench's recording operator and notes the clock at every progress position.
class TimedOperator final : public Operator {
 public:
  TimedOperator(Operator& inner, const Clock& clock) : inner_(inner), clock_(clock) {}
  void ShowMessage(const std::string& text) override { inner_.ShowMessage(text); }
  // Stores each position with the virtual clock time before forwarding, so a test can measure how
  // long the bar stayed at a position.
  void SetProgress(int position) override {
    positions.emplace_back(position, clock_.NowMs());
    inner_.SetProgress(position);
  }
  void SetStatus(const std::string& text) override { inner_.SetStatus(text); }
  bool Breathe() override { return inner_.Breathe(); }
  bool StopRequested() const override { return inner_.StopRequested(); }
  std::vector<std::pair<int, double>> positions;

 private:
  Operator& inner_;
  const Clock& clock_;
};

// Writes down the finer news a progress display gets.
class RecordingWatcher final : public TransferWatcher {
 public:
  void FileStarted(const std::string& name, std::int64_t size) override {
    events.push_back("start " + name + " " + std::to_string(size));
  }
  void DataAccepted(std::int64_t sent, std::int64_t size) override {
    events.push_back(std::to_string(sent) + "/" + std::to_string(size));
  }
  void FileEnded(bool accepted) override { events.push_back(accepted ? "accepted" : "not accepted"); }
  void Pausing(int milliseconds) override { events.push_back("pause " + std::to_string(milliseconds)); }
  Lines events;
};

// Lists live in lists/, firmware beside them; bin/ stands for the executable's directory.
class UpdateRunTest : public ::testing::Test {
 protected:
  // Only the operator is replaced, and only when ui is given. The opener captures chosen by
  // reference, which holds because UpdateRun returns before Run does. device_path_ is read when
  // the opener runs, so a test can change it beforehand.
  UpdateOutcome Run(SimBench& bench, const std::string& list_path, Operator* ui = nullptr,
                    TransferWatcher* watcher = nullptr) {
    DeviceContext context = bench.context();
    DeviceContext chosen{context.hid, context.clock, ui != nullptr ? *ui : context.ui, context.codec};
    DeviceOpener opener = [&chosen, this] { return OpenDevicePath(chosen, device_path_); };
    UpdateRunOptions options;
    options.executable_dir = bin_;
    options.watcher = watcher;
    return UpdateRun(chosen, opener, list_path, options);
  }
  std::string WriteList(const std::string& text) { return folder_.Write("lists/list.txt", text); }
  std::string WriteFirmware(const std::string& relative, std::size_t size, std::uint32_t seed = 1) {
    std::string bytes = PatternBytes(size, seed);
    folder_.Write("lists/" + relative, bytes);
    return bytes;
  }

  TempDir folder_;
  // Depends on folder_ being declared above: members initialise in declaration order, so the temp
  // folder exists first.
  std::string bin_ = MakeFolder(folder_, "bin");
  // OneDevice answers on "sim:0"; a test sets "sim:9" to get a failed open.
  std::string device_path_ = "sim:0";
};

// 2500 bytes go as 1010, 1010 and 480, so the watcher sees 1010, 2020 and 2500. The 1010-byte
// res.lzma goes as one packet, and the 8000 ms pause follows only that ".lzma" file.
TEST_F(UpdateRunTest, TwoFilesSentWithThePauseAfterTheLzmaOne) {
  std::string app = WriteFirmware("images/app.bin", 2500, 1);
  std::string res = WriteFirmware("images/res.lzma", 1010, 2);
  std::string list = WriteList(
      "[Update_Info]\nfile_num=2\n[file1]\nfilename=images/app.bin\nDevicefilePath=app.bin\n"
      "[file2]\nfilename=images/res.lzma\nDevicefilePath=res.lzma\n");
  SimBench bench(OneDevice());
  TimedOperator timed(bench.ui(), bench.clock());
  RecordingWatcher watcher;
  EXPECT_EQ(Run(bench, list, &timed, &watcher), UpdateOutcome::kSucceeded);
  EXPECT_EQ(watcher.events, (Lines{"start app.bin 2500", "1010/2500", "2020/2500", "2500/2500", "accepted",
                                   "start res.lzma 1010", "1010/1010", "accepted", "pause 8000"}));

  EXPECT_EQ(bench.ui().events(), (Lines{"progress: 0",
                                        "progress: 0",
                                        "status: update app.bin ...",
                                        "breathe",
                                        "progress: 0",
                                        "breathe",
                                        "progress: 1",
                                        "breathe",
                                        "progress: 2",
                                        "progress: 100",
                                        "progress: 0",
                                        "status: update res.lzma ...",
                                        "breathe",
                                        "progress: 0",
                                        "progress: 100",
                                        "progress: 100",
                                        "status: update finish!",
                                        "message: update ok!",
                                        "progress: 0",
                                        "status: "}));
  // app.bin takes its opening reads, three packets and a closing read; res.lzma takes the opening
  // reads, one packet and a closing read; then comes the pause.
  EXPECT_EQ(bench.Waits(), kStartFileType + kPacket + kPacket + kPacket + kStatus + kStartFileType + kPacket + kStatus +
                               Lines{"sleep 8000"});
  // The bar shows 100 through the pause after the ".lzma" file.
  const auto& positions = timed.positions;
  ASSERT_GE(positions.size(), 4U);
  auto pause_start = positions.end() - 3;  // 100 after res.lzma, 100 before "update ok!", 0
  EXPECT_EQ(pause_start->first, 100);
  // Exactly 8000 virtual ms pass between those two positions, so the bar stays at 100 through the
  // pause.
  EXPECT_EQ((pause_start + 1)->second - pause_start->second, 8000);

  const std::vector<ReceivedFile>& files = bench.sim().ReceivedFiles(0);
  ASSERT_EQ(files.size(), 2U);
  EXPECT_EQ(files[0].device_name, "app.bin");
  EXPECT_TRUE(files[0].data == app && files[0].complete);
  EXPECT_EQ(files[1].device_name, "res.lzma");
  EXPECT_TRUE(files[1].data == res && files[1].complete);
  Lines ops = bench.Ops();
  // The device is opened and set non-blocking first; it is closed and the library exited last.
  EXPECT_EQ(Lines(ops.begin(), ops.begin() + 3), (Lines{"init", "open", "nonblocking"}));
  EXPECT_EQ(Lines(ops.end() - 2, ops.end()), (Lines{"close", "exit"}));
  EXPECT_TRUE(bench.LibraryReleased());
}

// The device is opened before the list is looked at, so an empty path still needs the close that
// follows.
TEST_F(UpdateRunTest, NoListChosenClosesTheDeviceAgain) {
  SimBench bench(OneDevice());
  EXPECT_EQ(Run(bench, ""), UpdateOutcome::kFailed);
  EXPECT_EQ(bench.ui().events(), (Lines{"progress: 0", "message: the file name is empty!"}));
  EXPECT_EQ(bench.Ops(), (Lines{"init", "open", "close", "exit"}));
  EXPECT_TRUE(bench.LibraryReleased());
}

// sim:9 does not exist, so the open fails; nothing was opened, so there is no close, but exit
// still runs.
TEST_F(UpdateRunTest, NoDeviceShowsOnlyTheOpeningMessage) {
  SimBench bench(OneDevice());
  device_path_ = "sim:9";
  EXPECT_EQ(Run(bench, ""), UpdateOutcome::kFailed);
  EXPECT_EQ(bench.ui().messages(), Lines{"HID open failed!"});
  EXPECT_EQ(bench.Ops(), (Lines{"init", "open", "exit"}));
  EXPECT_TRUE(bench.LibraryReleased());
}

// A run that ends early, or without files: what the operator sees and what reached the device.
struct EndCase {
  const char* name;
  std::string list;
  std::map<std::string, std::size_t> files;  // firmware beside the list: path, size
  // Passed to OneDevice. "[]" adds no rule; a rule can make the simulated device refuse a command
  // with a given status.
  std::string rules;
  UpdateOutcome outcome;
  Lines messages;
  Lines statuses;
  int files_on_device;  // received whole
  // Count of requests the bench recorded, including those of a failed run.
  int requests;
};

// Lets gtest print a case by its name alone.
void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

class UpdateRunEnds : public UpdateRunTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(UpdateRunEnds, MessagesAndWhatWasSent) {
  const EndCase& c = GetParam();
  std::uint32_t seed = 1;
  // std::map iterates in path order, so files get seeds 1, 2, 3 in that order and differ in
  // content.
  for (const auto& [path, size] : c.files) WriteFirmware(path, size, seed++);
  // An empty list text points at lists/none.txt, which is never written.
  std::string list = c.list.empty() ? Slashed(folder_) + "lists/none.txt" : WriteList(c.list);
  SimBench bench(OneDevice(c.rules));
  EXPECT_EQ(Run(bench, list), c.outcome);
  EXPECT_EQ(bench.ui().messages(), c.messages);
  EXPECT_EQ(StatusLines(bench.ui()), c.statuses);
  int whole = 0;
  for (const ReceivedFile& file : bench.sim().ReceivedFiles(0)) whole += file.complete ? 1 : 0;
  EXPECT_EQ(whole, c.files_on_device);
  EXPECT_EQ(static_cast<int>(bench.Requests().size()), c.requests);
  // Whatever the outcome, the run leaves the bar at 0 and the status empty.
  EXPECT_EQ(bench.ui().progress().back(), 0);
  EXPECT_EQ(bench.ui().events().back(), "status: ");
  EXPECT_TRUE(bench.LibraryReleased());
}

const std::string kThreeEntries =
    "[Update_Info]\nfile_num=3\n"
    "[file1]\nfilename=images/app.bin\nDevicefilePath=app.bin\n"
    "[file2]\nfilename=b.bin\nDevicefilePath=b.bin\n"
    "[file3]\nfilename=c.bin\nDevicefilePath=c.bin\n";

// The status shows the name after the last '/', while a failure message keeps the full filename. A
// missing section shows an empty name and stops the run even though file3 exists. file_num 0, a
// negative file_num (keys matched without case) or a missing list give kNoFiles with no message.
// Size and device-name checks fail before any request, with 10485761 bytes refused. Refusing
// command 0x3000 fails the first file after 7 requests, none of them whole.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateRunEnds,
    ::testing::Values(
        EndCase{"SecondFileMissing",
                "[Update_Info]\nfile_num=2\n[file1]\nfilename=a.bin\nDevicefilePath=a.bin\n"
                "[file2]\nfilename=sub/missing.bin\nDevicefilePath=m.bin\n",
                {{"a.bin", 10}},
                "[]",
                UpdateOutcome::kFailed,
                {"open the file failed!"},
                {"update a.bin ...", "update missing.bin ...", ""},
                1,
                4},
        EndCase{"TransferFailsOnTheFirstOfThree",
                kThreeEntries,
                {{"images/app.bin", 10}, {"b.bin", 10}, {"c.bin", 10}},
                R"([{"command":"0x3000","answer":"refuse","status":1}])",
                UpdateOutcome::kFailed,
                {"send the cmd of start update failed!", "update images/app.bin failed "},
                {"update app.bin ...", ""},
                0,
                7},
        EndCase{"FileNumThreeWithoutTheSecondSection",
                "[Update_Info]\nfile_num=3\n[file1]\nfilename=a.bin\nDevicefilePath=a.bin\n"
                "[file3]\nfilename=c.bin\nDevicefilePath=c.bin\n",
                {{"a.bin", 10}, {"c.bin", 10}},
                "[]",
                UpdateOutcome::kFailed,
                {"open the file failed!"},
                {"update a.bin ...", "update  ...", ""},
                1,
                4},
        EndCase{"FileNumZero", "[Update_Info]\nfile_num=0\n", {}, "[]", UpdateOutcome::kNoFiles, {}, {""}, 0, 0},
        EndCase{"FileNumNegative", "[update_info]\nFILE_NUM=-2\n", {}, "[]", UpdateOutcome::kNoFiles, {}, {""}, 0, 0},
        EndCase{"ListFileMissing", "", {}, "[]", UpdateOutcome::kNoFiles, {}, {""}, 0, 0},
        EndCase{"FileTooLarge",
                "[Update_Info]\nfile_num=1\n[file1]\nfilename=big.bin\nDevicefilePath=big.bin\n",
                {{"big.bin", 10485761}},
                "[]",
                UpdateOutcome::kFailed,
                {"the file is too large!"},
                {"update big.bin ...", ""},
                0,
                0},
        EndCase{"DeviceNameTooLong",
                "[Update_Info]\nfile_num=1\n[file1]\nfilename=a.bin\nDevicefilePath=" + std::string(1011, 'd') + "\n",
                {{"a.bin", 10}},
                "[]",
                UpdateOutcome::kFailed,
                {"the device file name is too long!"},
                {"update a.bin ...", ""},
                0,
                0}),
    [](const auto& info) { return std::string(info.param.name); });

// 10485760 bytes, one below the size FileTooLarge refuses, is still sent whole. An empty file is
// sent too and arrives complete.
TEST_F(UpdateRunTest, LargestFileThatFitsAndAnEmptyFileAreSent) {
  std::string largest = WriteFirmware("largest.bin", 10485760);
  WriteFirmware("empty.bin", 0);
  std::string list = WriteList(
      "[Update_Info]\nfile_num=2\n[file1]\nfilename=largest.bin\nDevicefilePath=l.bin\n"
      "[file2]\nfilename=empty.bin\nDevicefilePath=e.bin\n");
  SimBench bench(OneDevice());
  EXPECT_EQ(Run(bench, list), UpdateOutcome::kSucceeded);
  const std::vector<ReceivedFile>& files = bench.sim().ReceivedFiles(0);
  ASSERT_EQ(files.size(), 2U);
  EXPECT_TRUE(files[0].data == largest && files[0].complete);
  EXPECT_TRUE(files[1].data.empty() && files[1].complete);
  EXPECT_EQ(bench.ui().messages(), Lines{"update ok!"});
}

// The copy under bin/ wins over the one beside the list, and the list's copy is used when bin/ has
// none. A backslash in filename separates folders. The status keeps the backslash, whereas
// "images/app.bin" elsewhere shows as "app.bin".
TEST_F(UpdateRunTest, HostFilesBesideTheExecutableComeFirstAndBackslashesSeparate) {
  folder_.Write("bin/sub/fw.bin", "from beside the executable");
  folder_.Write("lists/sub/fw.bin", "from beside the list");
  folder_.Write("lists/other/only.bin", "only beside the list");
  std::string list = WriteList(
      "[Update_Info]\nfile_num=2\n[file1]\nfilename=sub\\fw.bin\nDevicefilePath=data/FW.LZMA\n"
      "[file2]\nfilename=other/only.bin\nDevicefilePath=only.bin\n");
  SimBench bench(OneDevice());
  EXPECT_EQ(Run(bench, list), UpdateOutcome::kSucceeded);
  const std::vector<ReceivedFile>& files = bench.sim().ReceivedFiles(0);
  ASSERT_EQ(files.size(), 2U);
  EXPECT_EQ(files[0].data, "from beside the executable");
  EXPECT_EQ(files[1].data, "only beside the list");
  EXPECT_EQ(StatusLines(bench.ui()), (Lines{"update sub\\fw.bin ...", "update only.bin ...", "update finish!", ""}));
  // ".lzma" is matched with its case: no pause after FW.LZMA.
  for (const std::string& wait : bench.Waits()) EXPECT_NE(wait, "sleep 8000");
}

// Without a byte-order mark, the list bytes are taken in the bench's wire encoding. The device
// name reaches the device byte for byte, and the data comes from the file named with those raw
// bytes, not from the UTF-8-named one written first.
TEST_F(UpdateRunTest, NamesGoThroughTheWireEncoding) {
  WriteFirmware("固件.bin", 10);
  // Without a byte-order mark the list is in the wire encoding, as one saved on a GBK system is.
  std::string list = WriteList(
      "[Update_Info]\nfile_num=1\n[file1]\nfilename=\xB9\xCC\xBC\xFE.bin\nDevicefilePath=\xB9\xCC\xBC\xFE.bin\n");
  folder_.Write("lists/\xB9\xCC\xBC\xFE.bin", "GBK-named file");
  SimBench gbk(OneDevice(), "GBK");
  EXPECT_EQ(Run(gbk, list), UpdateOutcome::kSucceeded);
  ASSERT_EQ(gbk.sim().ReceivedFiles(0).size(), 1U);
  EXPECT_EQ(gbk.sim().ReceivedFiles(0)[0].device_name, "\xB9\xCC\xBC\xFE.bin");
  EXPECT_EQ(gbk.sim().ReceivedFiles(0)[0].data, "GBK-named file");

  // A name the encoding cannot carry is refused before anything is sent.
  WriteFirmware("a.bin", 10);
  // The byte-order mark makes the list UTF-8. An ASCII wire encoding cannot carry this device
  // name, so the run fails before any request.
  list = WriteList("\xEF\xBB\xBF[Update_Info]\nfile_num=1\n[file1]\nfilename=a.bin\nDevicefilePath=固件.bin\n");
  SimBench ascii(OneDevice(), "ASCII");
  EXPECT_EQ(Run(ascii, list), UpdateOutcome::kFailed);
  EXPECT_EQ(ascii.ui().messages(), Lines{"the device file name cannot be encoded!"});
  EXPECT_TRUE(ascii.Requests().empty());
  EXPECT_TRUE(ascii.LibraryReleased());
}

// Closing at the second breathe lands after the first 1010 of a.bin's 3000 bytes. The run still
// sends the status request (command 0x3300) and then cancels, leaving b.bin unstarted. No 8000 ms
// pause occurs despite a.lzma, because the file never finished.
TEST_F(UpdateRunTest, ACloseRequestCancelsTheRunAfterTheStatusStep) {
  struct Case {
    const char* name;
    std::string rules;
    Lines messages;
    int status_frames;
  };
  const Case cases[] = {
      {"StatusAccepted", "[]", {}, 1},
      {"StatusRefused", R"([{"command":"0x3300","answer":"refuse","status":2}])", {"get the ota status failed!"}, 7},
  };
  std::string first = WriteFirmware("a.bin", 3000);
  WriteFirmware("b.bin", 10);
  std::string list = WriteList(
      "[Update_Info]\nfile_num=2\n[file1]\nfilename=a.bin\nDevicefilePath=a.lzma\n"
      "[file2]\nfilename=b.bin\nDevicefilePath=b.bin\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimBench bench(OneDevice(c.rules));
    bench.ui().RequestCloseAtBreath(2);
    EXPECT_EQ(Run(bench, list), UpdateOutcome::kCancelled);
    EXPECT_EQ(bench.ui().messages(), c.messages);
    // There are three requests before the status step; an accepted status takes one frame, and a
    // refused one takes seven and adds a message.
    EXPECT_EQ(static_cast<int>(bench.Requests().size()), 3 + c.status_frames);
    EXPECT_EQ(bench.Requests().back().command(), 0x3300);
    ASSERT_EQ(bench.sim().ReceivedFiles(0).size(), 1U);
    EXPECT_EQ(bench.sim().ReceivedFiles(0)[0].data, first.substr(0, 1010));
    for (const std::string& wait : bench.Waits()) EXPECT_NE(wait, "sleep 8000");
    EXPECT_EQ(StatusLines(bench.ui()), (Lines{"update a.bin ...", ""}));
    EXPECT_EQ(bench.ui().progress().back(), 0);
    EXPECT_TRUE(bench.LibraryReleased());
  }
}

}  // namespace
// 1500 bytes go as two packets. In every case a.bin completes and the 8000 ms pause begins, and
// the stop cuts that pause short rather than letting the run continue.
TEST_F(UpdateRunTest, AStopOutsideTheDataEndsTheRunBeforeAnyLaterFile) {
  // The first file is whole on the device either way; what the stop must prevent is the next file
  // starting and, after the last one, a success that the operator did not wait for.
  struct Case {
    const char* name;
    std::string list;
    double stop_at_ms;      // on the virtual clock
    double ends_before_ms;  // the run is over well before the pause would have ended
  };
  WriteFirmware("a.bin", 1500);
  WriteFirmware("b.bin", 10);
  const std::string one_lzma = "[Update_Info]\nfile_num=1\n[file1]\nfilename=a.bin\nDevicefilePath=a.lzma\n";
  // Swaps the 10-character "file_num=1" for "file_num=2" and appends a second section.
  const std::string lzma_then_bin = one_lzma.substr(0, one_lzma.find("file_num=1")) + "file_num=2" +
                                    one_lzma.substr(one_lzma.find("file_num=1") + 10) +
                                    "[file2]\nfilename=b.bin\nDevicefilePath=b.bin\n";
  // A stop at 3000 ms falls inside the pause, and the run must end by 3200 ms. A stop at 1 ms
  // arrives during a.bin's data, yet the file still finishes and the pause begins, and the run
  // ends before 200 ms.
  const Case cases[] = {
      {"InThePauseAfterTheOnlyFile", one_lzma, 3000, 3200},
      {"InThePauseBeforeTheNextFile", lzma_then_bin, 3000, 3200},
      {"BeforeThePauseBegins", lzma_then_bin, 1, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string list = WriteList(c.list);
    SimBench bench(OneDevice());
    const double started = bench.NowMs();
    // The recording operator checks this predicate against the elapsed virtual time.
    bench.ui().RequestStopWhen([&bench, &c, started] { return bench.NowMs() - started >= c.stop_at_ms; });
    EXPECT_EQ(Run(bench, list), UpdateOutcome::kCancelled);
    EXPECT_LT(bench.NowMs() - started, c.ends_before_ms);
    // Cancelling by a stop shows no message, unlike the refused status in the close case.
    EXPECT_TRUE(bench.ui().messages().empty());
    ASSERT_EQ(bench.sim().ReceivedFiles(0).size(), 1U);
    EXPECT_TRUE(bench.sim().ReceivedFiles(0)[0].complete);
    // The wait is recorded as requested, 8000, even though the pause ends early.
    EXPECT_EQ(bench.Waits().back(), "sleep 8000");
    EXPECT_EQ(StatusLines(bench.ui()), (Lines{"update a.bin ...", ""}));
    EXPECT_TRUE(bench.LibraryReleased());
  }
}

}  // namespace pellar
