/*
 * Prints a document on a CUPS queue over one HTTP connection and waits for the job to end. Print
 * connects and limits each wait to the job's timeout, then CupsJob runs Create, Send and Follow in
 * that order on the same connection. Create-Job returns a job id, the document is sent as that
 * job's only document, and Follow polls the job and its queue until the job ends, the queue stops,
 * the job is cancelled or the deadline passes. The result builds up in outcome_. Every path that
 * abandons a job that exists goes through GiveUp, which cancels it first.
 */
#include "label/cups_printer.h"

#include <cups/cups.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

namespace pellar {
namespace {

using Clock = std::chrono::steady_clock;
// Each polling round makes at most two requests, one for the job and one for the queue.
constexpr auto kPollEvery = std::chrono::milliseconds(100);

using Http = std::unique_ptr<http_t, decltype(&httpClose)>;
using Ipp = std::unique_ptr<ipp_t, decltype(&ippDelete)>;

// Defaults to a pending job on a running queue, with no message unless the printer reports one.
struct QueueState {
  ipp_jstate_t job = IPP_JSTATE_PENDING;
  bool queue_stopped = false;
  std::string message;
};

// Falls back to a fixed text when libcups has no error string.
std::string LastError() { return cupsLastErrorString() != nullptr ? cupsLastErrorString() : "unknown error"; }

// Statuses that mean the server or queue could not be used at all; Create reports these as away
// rather than refused.
bool ServerAway(ipp_status_t status) {
  return status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE || status == IPP_STATUS_ERROR_NOT_FOUND ||
         status == IPP_STATUS_ERROR_INTERNAL || status == IPP_STATUS_ERROR_DEVICE;
}

// The path is percent-encoded, and the printer-uri always names localhost; the request itself goes
// over whatever connection it is sent on.
std::string QueueUri(const std::string& queue) {
  char uri[1024];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/printers/%s", queue.c_str());
  return uri;
}

// A job above 0 adds job-id; 0 asks about the printer. cupsDoRequest consumes the request, and the
// answer is null when nothing came back.
Ipp Ask(http_t* http, ipp_op_t operation, const std::string& queue, int job) {
  ipp_t* request = ippNewRequest(operation);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, QueueUri(queue).c_str());
  if (job > 0) ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  return {cupsDoRequest(http, request, "/"), &ippDelete};
}

// The job's state and, while it waits, whether its queue has stopped (a device that failed
// stops the queue under CUPS's usual error policy, and the job waits there for ever).
bool ReadState(http_t* http, const std::string& queue, int job, QueueState* state) {
  Ipp answer = Ask(http, IPP_OP_GET_JOB_ATTRIBUTES, queue, job);
  ipp_attribute_t* job_state = answer ? ippFindAttribute(answer.get(), "job-state", IPP_TAG_ENUM) : nullptr;
  if (job_state == nullptr) return false;
  state->job = static_cast<ipp_jstate_t>(ippGetInteger(job_state, 0));
  // Stopped, canceled, aborted and completed all rank at or above STOPPED, so the queue is asked
  // about only while the job is still pending, held or processing.
  if (state->job >= IPP_JSTATE_STOPPED) return true;
  Ipp printer = Ask(http, IPP_OP_GET_PRINTER_ATTRIBUTES, queue, 0);
  ipp_attribute_t* printer_state = printer ? ippFindAttribute(printer.get(), "printer-state", IPP_TAG_ENUM) : nullptr;
  ipp_attribute_t* message = printer ? ippFindAttribute(printer.get(), "printer-state-message", IPP_TAG_TEXT) : nullptr;
  // A missing printer answer leaves queue_stopped false and does not fail the read.
  state->queue_stopped = printer_state != nullptr && ippGetInteger(printer_state, 0) == IPP_PSTATE_STOPPED;
  if (message != nullptr && ippGetString(message, 0, nullptr) != nullptr)
    state->message = ippGetString(message, 0, nullptr);
  return true;
}

class CupsJob {
 public:
  // options_ holds a reference, so the caller's PrintOptions must outlive the job; Print keeps it
  // alive through Run.
  CupsJob(http_t* http, std::string queue, const PrintOptions& options)
      : http_(http), queue_(std::move(queue)), name_("printer " + queue_), options_(options) {}

  PrintOutcome Run(const std::string& document) {
    // The deadline starts before Create, so creating and sending also count against timeout_ms.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(options_.timeout_ms);
    if (!Create()) return outcome_;
    // The job exists once Create succeeds, so a failed send goes through GiveUp and the job is
    // cancelled.
    if (!Send(document)) return GiveUp(outcome_.fate, outcome_.detail);
    return Follow(deadline);
  }

 private:
  // Create-Job on this connection: cupsCreateJob would look the queue up on a connection of
  // its own, whose waits ignore the job's time.
  bool Create() {
    ipp_t* request = ippNewRequest(IPP_OP_CREATE_JOB);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, QueueUri(queue_).c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, options_.title.c_str());
    // Copies of 0 or below are sent as 1.
    ippAddInteger(request, IPP_TAG_JOB, IPP_TAG_INTEGER, "copies", std::max(options_.copies, 1));
    Ipp answer(cupsDoRequest(http_, request, "/"), &ippDelete);
    ipp_attribute_t* job = answer ? ippFindAttribute(answer.get(), "job-id", IPP_TAG_INTEGER) : nullptr;
    // Any successful status up to ok-conflicting is accepted, provided a job id came back.
    if (job != nullptr && cupsLastError() <= IPP_STATUS_OK_CONFLICTING) {
      job_ = ippGetInteger(job, 0);
      return true;
    }
    // No answer at all counts as away.
    const bool away = answer == nullptr || ServerAway(cupsLastError());
    outcome_ = {away ? PrintFate::kAway : PrintFate::kRefused,
                name_ + (away ? " cannot be reached: " : " refused the job: ") + LastError(), "", 0};
    return false;
  }

  bool Send(const std::string& document) {
    // The id is recorded before sending so that every later detail can name the job.
    outcome_.job = std::to_string(job_);
    // Only a "%PDF-" prefix makes the document PDF; the trailing 1 marks it as the job's last
    // document.
    const char* format = document.starts_with("%PDF-") ? "application/pdf" : CUPS_FORMAT_RAW;
    if (cupsStartDocument(http_, queue_.c_str(), job_, options_.title.c_str(), format, 1) != HTTP_STATUS_CONTINUE ||
        cupsWriteRequestData(http_, document.data(), document.size()) != HTTP_STATUS_CONTINUE ||
        cupsFinishDocument(http_, queue_.c_str()) != IPP_STATUS_OK) {
      // Only not-accepting-jobs counts as a refusal; any other failure in the three steps is
      // treated as away.
      outcome_.fate = cupsLastError() == IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS ? PrintFate::kRefused : PrintFate::kAway;
      outcome_.detail = name_ + " did not take the document: " + LastError();
      return false;
    }
    outcome_.sent = document.size();
    return true;
  }

  PrintOutcome Follow(Clock::time_point deadline) {
    for (;;) {
      QueueState state;
      if (!ReadState(http_, queue_, job_, &state))
        return GiveUp(PrintFate::kAway, name_ + " stopped answering about job " + outcome_.job + ": " + LastError());
      // End states are checked before stop, cancel and deadline, so a job that completes by the
      // last poll counts as printed even if the time has run out.
      if (state.job == IPP_JSTATE_COMPLETED) return Done(PrintFate::kPrinted, name_ + " printed job " + outcome_.job);
      if (state.job == IPP_JSTATE_CANCELED)
        return Done(PrintFate::kCancelled, name_ + ": job " + outcome_.job + " was cancelled");
      if (state.job == IPP_JSTATE_ABORTED)
        return Done(PrintFate::kStopped, name_ + ": job " + outcome_.job + " was aborted");
      // The message can be empty when the printer reported none.
      if (state.job == IPP_JSTATE_STOPPED || state.queue_stopped)
        return GiveUp(PrintFate::kStopped, name_ + " stopped with job " + outcome_.job + ": " + state.message);
      // The cancel callback is optional and is checked only between polls, so cancelling takes
      // effect within one round.
      if (options_.cancelled && options_.cancelled())
        return GiveUp(PrintFate::kCancelled, "the label for " + options_.title + " was cancelled");
      if (Clock::now() >= deadline)
        return GiveUp(PrintFate::kStopped, name_ + " did not finish job " + outcome_.job + " within the time allowed");
      std::this_thread::sleep_for(kPollEvery);
    }
  }

  // Bytes sent are kept only for a printed job, so a failed job never reports bytes taken.
  PrintOutcome Done(PrintFate fate, const std::string& detail) {
    outcome_.fate = fate;
    outcome_.detail = detail;
    if (fate != PrintFate::kPrinted) outcome_.sent = 0;
    return outcome_;
  }

  PrintOutcome GiveUp(PrintFate fate, const std::string& detail) {
    // The cancel's own result is ignored; the outcome already being returned stands.
    cupsCancelJob2(http_, queue_.c_str(), job_, 0);
    return Done(fate, detail);
  }

  http_t* http_;
  std::string queue_;
  std::string name_;
  const PrintOptions& options_;
  int job_ = 0;
  PrintOutcome outcome_;
};

}  // namespace

PrintOutcome CupsPrinter::Print(const std::string& document, const PrintOptions& options) {
  // A blocking connection that is given up after timeout_ms.
  Http http(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, options.timeout_ms, nullptr),
            &httpClose);
  if (http == nullptr)
    return {PrintFate::kAway, "printer " + queue_ + " cannot be reached: no CUPS server at " + cupsServer(), "", 0};
  // A scheduler that stops answering must not hold the unit past the job's time.
  httpSetTimeout(http.get(), std::max(options.timeout_ms, 1000) / 1000.0, nullptr, nullptr);
  return CupsJob(http.get(), queue_, options).Run(document);
}

}  // namespace pellar
