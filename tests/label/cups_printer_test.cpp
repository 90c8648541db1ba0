/*
 * Runs label printing through a real CUPS scheduler that the whole suite shares. SetUpTestSuite
 * starts one CupsServer when cupsd is installed. Each test adds raw queues that point at a
 * PrintListener or at a port where nothing listens, prints on a fresh thread through
 * MakeLabelPrinter, and checks the PrintOutcome's fate, job id and detail. Tests are skipped when
 * cupsd is absent, and they fail in SetUp with start_error_ when the scheduler would not start.
 * The queues and the CUPS_SERVER variable belong to the whole process, so tests use queue names of
 * their own and set back whatever they change.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>

#include "label/label_printer.h"
#include "label/label_template.h"
#include "support/cups_server.h"
#include "support/print_listener.h"
#include "support/temp_dir.h"

namespace pellar {
namespace {

using testing::CupsServer;
using testing::PrintListener;

// One scheduler for every test here: starting cupsd takes a while.
class CupsPrinterTest : public ::testing::Test {
 protected:
  // With no cupsd this leaves server_ null so that SetUp can skip. A failed Start resets server_
  // and leaves its message in start_error_ for every test to report.
  static void SetUpTestSuite() {
    if (CupsServer::Program().empty()) return;
    server_ = std::make_unique<CupsServer>();
    if (!server_->Start(&start_error_)) server_.reset();
  }
  static void TearDownTestSuite() { server_.reset(); }

  // The skip comes before the assertion, so a machine without cupsd skips instead of failing on a
  // null server_.
  void SetUp() override {
    if (CupsServer::Program().empty()) GTEST_SKIP() << "cupsd is not installed (Debian package cups)";
    ASSERT_TRUE(server_) << start_error_;
  }

  // Units print from threads of their own; libcups keeps its server per thread.
  static PrintOutcome PrintOnThread(const std::string& queue, const std::string& document,
                                    const PrintOptions& options) {
    // The lambda captures outcome by reference, so the thread is joined before outcome is read or
    // returned.
    PrintOutcome outcome;
    std::thread([&] { outcome = MakeLabelPrinter(queue)->Print(document, options); }).join();
    return outcome;
  }

  static std::unique_ptr<CupsServer> server_;
  static std::string start_error_;
};

std::unique_ptr<CupsServer> CupsPrinterTest::server_;
std::string CupsPrinterTest::start_error_;

// Renders a template whose serial holds a caret, so the tests send real ZPL. On a load or render
// failure it returns the error text instead, and the starts_with check in the test then prints
// that text.
std::string FilledZpl() {
  testing::TempDir folder;
  LabelSpec spec;
  spec.template_path = folder.Write("unit.zpl", "^XA^FO20,20^FD{SN}^FS^BQN,2,5^FDQA,{SN}^FS^XZ\n");
  std::string document;
  std::string error;
  if (!LoadLabelTemplate({"SN"}, &spec, &error) || !RenderLabel(spec, {{"SN", "CAM1-^042"}}, &document, &error))
    return error;
  return document;
}

// One print through a raw queue: how the device behaves, the error policy handed to AddRawQueue,
// the bytes and copies to send, and the fate expected along with a fragment of its detail.
struct CupsCase {
  const char* name;
  PrintListener::Manner manner;
  std::string error_policy;
  std::string document;
  int copies;
  PrintFate fate;
  const char* said;  // in the outcome's detail
};

// What a raw queue delivers to the label printer behind it, and how the job's end is told.
TEST_F(CupsPrinterTest, FollowsTheJobToWhatTheDeviceDid) {
  const std::string zpl = FilledZpl();
  // The caret in CAM1-^042 must arrive as _5E under ^FH_, so that the printer cannot read it as a
  // command.
  ASSERT_TRUE(zpl.starts_with("^XA^FO20,20^FH_^FDCAM1-_5E042^FS")) << zpl;
  // 8 << 20 is 8 MiB, far more than the 65536 bytes that a kCloseEarly listener takes here, so the
  // device closes in the middle of the job.
  const std::string large(8 << 20, 'x');
  const std::vector<CupsCase> cases = {
      {"a ZPL label", PrintListener::Manner::kTakeAll, "stop-printer", zpl, 1, PrintFate::kPrinted, "printed job"},
      {"two copies", PrintListener::Manner::kTakeAll, "stop-printer", zpl, 2, PrintFate::kPrinted, "printed job"},
      {"a PDF label", PrintListener::Manner::kTakeAll, "stop-printer", "%PDF-1.4\n%%EOF\n", 1, PrintFate::kPrinted,
       "printed job"},
      {"device jams, job aborted", PrintListener::Manner::kCloseEarly, "abort-job", large, 1, PrintFate::kStopped,
       "was aborted"},
      {"device jams, queue stopped", PrintListener::Manner::kCloseEarly, "stop-printer", large, 1, PrintFate::kStopped,
       "stopped with job"},
  };
  int queue_number = 0;
  for (const CupsCase& c : cases) {
    SCOPED_TRACE(c.name);
    PrintListener listener(c.manner, 65536);
    // Each case gets a new queue (zebra1, zebra2, ...), so a queue left stopped by the
    // stop-printer policy in one case holds no job of the next.
    const std::string queue = "zebra" + std::to_string(++queue_number);
    std::string error;
    ASSERT_TRUE(server_->AddRawQueue(queue, listener.Address(), c.error_policy, &error)) << error;
    const PrintOutcome outcome = PrintOnThread(queue, c.document, {"CAM1-000042", c.copies, 20'000, {}});
    // Fates are compared as PrintFateCode strings, so a mismatch prints readable names.
    EXPECT_EQ(PrintFateCode(outcome.fate), std::string(PrintFateCode(c.fate))) << outcome.detail;
    // Every case, stopped ones included, must have become a CUPS job with an id.
    EXPECT_FALSE(outcome.job.empty());
    EXPECT_NE(outcome.detail.find(c.said), std::string::npos) << outcome.detail;
    // Bytes are checked only for printed jobs, because a jammed listener holds just a prefix of
    // the document.
    if (c.fate != PrintFate::kPrinted) continue;
    std::string expected;
    // Copies arrive back to back: two copies expect the document twice, one after the other.
    for (int copy = 0; copy < c.copies; ++copy) expected += c.document;
    EXPECT_EQ(listener.Received(), expected);
  }
}

TEST_F(CupsPrinterTest, SaysWhenTheQueueRefusesOrIsMissing) {
  PrintListener listener;
  std::string error;
  ASSERT_TRUE(server_->AddRawQueue("refusing", listener.Address(), "stop-printer", &error)) << error;
  // cupsreject makes the queue refuse new jobs. The job must then fail as kRefused, and the device
  // is never connected to.
  ASSERT_TRUE(server_->Run({CupsServer::Tool("cupsreject"), "refusing"}, &error)) << error;
  PrintOutcome outcome = PrintOnThread("refusing", "^XA^XZ", {"CAM1-000042", 1, 5000, {}});
  EXPECT_EQ(outcome.fate, PrintFate::kRefused) << outcome.detail;
  EXPECT_TRUE(outcome.detail.starts_with("printer refusing refused the job: ")) << outcome.detail;
  EXPECT_EQ(listener.Connections(), 0);

  // A queue the scheduler does not know is reported as kAway, not as kRefused.
  outcome = PrintOnThread("no-such-queue", "^XA^XZ", {"CAM1-000042", 1, 5000, {}});
  EXPECT_EQ(outcome.fate, PrintFate::kAway) << outcome.detail;
  EXPECT_TRUE(outcome.detail.starts_with("printer no-such-queue cannot be reached: ")) << outcome.detail;
}

TEST_F(CupsPrinterTest, SaysWhenTheServerIsAway) {
  const std::string server = server_->Socket();
  // The variable is set back before any EXPECT, so a failing check cannot leave later tests aimed
  // at the missing socket.
  setenv("CUPS_SERVER", (server + ".gone").c_str(), 1);
  const PrintOutcome outcome = PrintOnThread("zebra", "^XA^XZ", {"CAM1-000042", 1, 2000, {}});
  setenv("CUPS_SERVER", server.c_str(), 1);
  EXPECT_EQ(outcome.fate, PrintFate::kAway) << outcome.detail;
  EXPECT_EQ(outcome.detail, "printer zebra cannot be reached: no CUPS server at " + server + ".gone");
}

TEST_F(CupsPrinterTest, DoesNotHangOnASchedulerThatStopsAnswering) {
  // Freeze makes the scheduler stop answering, and the time limit of 1500 must bound the print.
  // The freeze is lifted before the checks so that the shared server can serve later tests.
  server_->Freeze(true);
  const PrintOutcome outcome = PrintOnThread("zebra1", "^XA^XZ", {"CAM1-000042", 1, 1500, {}});
  server_->Freeze(false);
  EXPECT_EQ(outcome.fate, PrintFate::kAway) << outcome.detail;
  EXPECT_TRUE(outcome.detail.starts_with("printer zebra1 cannot be reached: ")) << outcome.detail;
}

// A device that never answers keeps the job waiting: given up at the timeout or when cancelled,
// and taken off the queue so that it cannot print later.
TEST_F(CupsPrinterTest, GivesUpAWaitingJobAndCancelsIt) {
  std::string error;
  // FreePort gives a port where nothing listens, so the queue's device never accepts the job and
  // the job keeps waiting.
  const std::string nobody = "socket://127.0.0.1:" + std::to_string(PrintListener::FreePort());
  ASSERT_TRUE(server_->AddRawQueue("unplugged", nobody, "stop-printer", &error)) << error;
  PrintOutcome outcome = PrintOnThread("unplugged", "^XA^XZ", {"CAM1-000042", 1, 1500, {}});
  EXPECT_EQ(outcome.fate, PrintFate::kStopped) << outcome.detail;
  EXPECT_EQ(outcome.detail, "printer unplugged did not finish job " + outcome.job + " within the time allowed");

  std::atomic<int> looks{0};
  // The cancel check turns true on its fourth call, long before the limit of 30'000, so the fate
  // must be kCancelled rather than kStopped.
  outcome = PrintOnThread("unplugged", "^XA^XZ", {"CAM1-000042", 1, 30'000, [&looks] { return ++looks > 3; }});
  EXPECT_EQ(outcome.fate, PrintFate::kCancelled) << outcome.detail;
  ASSERT_TRUE(server_->Run({CupsServer::Tool("lpstat"), "-o", "unplugged"}, &error)) << error;
  // Empty lpstat -o output means neither job is left on the queue: neither the one given up at the
  // timeout nor the cancelled one.
  EXPECT_EQ(server_->LastOutput(), "");
}

}  // namespace
}  // namespace pellar
