/*
 * Sends a document to a raw TCP printer over a non-blocking socket. It connects, writes the
 * document once per copy, half-closes, then reads until the printer closes. One deadline, computed
 * at the start of Print, covers every step. WaitFor is the only place that blocks: it polls in
 * short slices so a cancellation is noticed within about 100 ms. Connect, WriteAll and AwaitClose
 * report a cancelled or timed-out wait as ECANCELED or ETIMEDOUT, and Print maps those errno
 * values to a PrintFate.
 */
#include "label/socket_printer.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "base/file_descriptor.h"

namespace pellar {
namespace {

using Clock = std::chrono::steady_clock;
// How often a wait looks at whether the job was cancelled.
constexpr int kSliceMs = 100;

enum class Wait { kReady, kTimedOut, kCancelled };

// Each pass checks for cancellation, then polls for the shorter of the time left and one slice.
// For example, with 250 ms left it polls for 100, 100 and then 50 ms. A poll error other than
// EINTR counts as ready, so the send, recv or getsockopt that follows reports the actual errno.
Wait WaitFor(int fd, short events, Clock::time_point deadline, const PrintOptions& options) {
  for (;;) {
    if (options.cancelled && options.cancelled()) return Wait::kCancelled;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return Wait::kTimedOut;
    pollfd watched{fd, events, 0};
    const int ready = poll(&watched, 1, static_cast<int>(std::min<long long>(left, kSliceMs)));
    if (ready > 0) return Wait::kReady;
    if (ready < 0 && errno != EINTR) return Wait::kReady;  // the call that follows says what went wrong
  }
}

PrintOutcome Outcome(PrintFate fate, const std::string& detail, std::size_t sent) { return {fate, detail, "", sent}; }

// Tries each address getaddrinfo returns, in order, until one connects. The hints leave the family
// open, so both IPv4 and IPv6 are tried. Returns the connected descriptor, which the caller must
// close, or −1. *problem then holds the last failure's text, and stays "no address" when no
// address got a socket at all.
int Connect(const std::string& host, const std::string& port, Clock::time_point deadline, const PrintOptions& options,
            std::string* problem) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (const int status = getaddrinfo(host.c_str(), port.c_str(), &hints, &found); status != 0) {
    *problem = gai_strerror(status);
    return -1;
  }
  int connected = -1;
  *problem = "no address";
  for (addrinfo* address = found; address != nullptr && connected < 0; address = address->ai_next) {
    const int fd = socket(address->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) continue;
    int failure = connect(fd, address->ai_addr, address->ai_addrlen) == 0 ? 0 : errno;
    // On a non-blocking socket, connect usually returns EINPROGRESS. The result is read from
    // SO_ERROR once the socket becomes writable.
    if (failure == EINPROGRESS) {
      const Wait wait = WaitFor(fd, POLLOUT, deadline, options);
      socklen_t length = sizeof failure;
      if (wait == Wait::kReady) getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &length);
      else failure = wait == Wait::kTimedOut ? ETIMEDOUT : ECANCELED;
    }
    if (failure == 0) connected = fd;
    else close(fd);
    *problem = std::strerror(failure);
  }
  freeaddrinfo(found);
  return connected;
}

// Writes the document; 0, or the errno (ETIMEDOUT, ECANCELED) of what stopped it.
int WriteAll(int fd, const std::string& document, Clock::time_point deadline, const PrintOptions& options,
             std::size_t* sent) {
  // A partial send advances the offset and loops. *sent adds up across calls, so it counts the
  // bytes of every copy.
  for (std::size_t done = 0; done < document.size();) {
    // MSG_NOSIGNAL turns a send to a closed peer into an EPIPE error instead of a SIGPIPE that
    // would end the process.
    const ssize_t wrote = send(fd, document.data() + done, document.size() - done, MSG_NOSIGNAL);
    if (wrote > 0) {
      done += static_cast<std::size_t>(wrote);
      *sent += static_cast<std::size_t>(wrote);
      continue;
    }
    if (wrote < 0 && errno != EAGAIN && errno != EINTR) return errno;
    const Wait wait = WaitFor(fd, POLLOUT, deadline, options);
    if (wait != Wait::kReady) return wait == Wait::kTimedOut ? ETIMEDOUT : ECANCELED;
  }
  return 0;
}

// After this side's end of sending: 0 once the printer closes in order, else what happened.
// Whatever the printer says back meanwhile (a status line) is read and let go.
int AwaitClose(int fd, Clock::time_point deadline, const PrintOptions& options) {
  char scratch[4096];
  for (;;) {
    const ssize_t got = recv(fd, scratch, sizeof scratch, 0);
    // A return of 0 is the printer's orderly close. Any data it sends before that is discarded.
    if (got == 0) return 0;
    if (got > 0) continue;
    if (errno != EAGAIN && errno != EINTR) return errno;
    const Wait wait = WaitFor(fd, POLLIN, deadline, options);
    if (wait != Wait::kReady) return wait == Wait::kTimedOut ? ETIMEDOUT : ECANCELED;
  }
}

}  // namespace

bool ParseSocketPrinter(const std::string& printer, std::string* host, std::string* port, std::string* error) {
  const std::string scheme = "socket://";
  const std::size_t colon = printer.rfind(':');
  *error = "the printer \"" + printer + "\" is no socket://HOST:PORT";
  if (!printer.starts_with(scheme) || colon == std::string::npos || colon < scheme.size()) return false;
  *host = printer.substr(scheme.size(), colon - scheme.size());
  *port = printer.substr(colon + 1);
  // Brackets are stripped only when something lies between them. "[]" stays as it is and is
  // refused below because it contains brackets.
  if (host->size() > 2 && host->front() == '[' && host->back() == ']') *host = host->substr(1, host->size() - 2);
  // At most five digits keeps stoi far from overflow. The range check below then limits the port
  // to 1 through 65535.
  const bool digits = !port->empty() && port->size() <= 5 &&
                      std::all_of(port->begin(), port->end(), [](char c) { return c >= '0' && c <= '9'; });
  if (host->empty() || host->find_first_of("/[]") != std::string::npos || !digits || std::stoi(*port) < 1 ||
      std::stoi(*port) > 65535)
    return false;
  error->clear();
  return true;
}

PrintOutcome SocketPrinter::Print(const std::string& document, const PrintOptions& options) {
  const std::string name = "printer socket://" + host_ + ":" + port_;
  // This single deadline covers the connection, every copy and the wait for the close, not each
  // step separately.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(options.timeout_ms);
  std::string problem;
  const FileDescriptor socket(Connect(host_, port_, deadline, options, &problem));
  // A cancelled connect can only be recognised by its message, because Connect reports a cancelled
  // wait as strerror(ECANCELED).
  if (socket.get() < 0 && problem == std::strerror(ECANCELED))
    return Outcome(PrintFate::kCancelled, "the label for " + options.title + " was cancelled", 0);
  if (socket.get() < 0) return Outcome(PrintFate::kAway, name + " cannot be reached: " + problem, 0);
  std::size_t sent = 0;
  int failure = 0;
  // A copies value below 1 is treated as 1. The loop stops at the first copy that fails.
  for (int copy = 0; copy < std::max(options.copies, 1) && failure == 0; ++copy)
    failure = WriteAll(socket.get(), document, deadline, options, &sent);
  if (failure == 0) {
    // Half-closing tells the printer the job is complete, which lets it close its side. AwaitClose
    // then sees that close as 0.
    shutdown(socket.get(), SHUT_WR);
    failure = AwaitClose(socket.get(), deadline, options);
  }
  if (failure == 0) return Outcome(PrintFate::kPrinted, name + " took " + std::to_string(sent) + " bytes", sent);
  if (failure == ECANCELED)
    return Outcome(PrintFate::kCancelled, "the label for " + options.title + " was cancelled", sent);
  if (failure == ETIMEDOUT)
    return Outcome(PrintFate::kStopped, name + " did not take the label and close within the time allowed", sent);
  return Outcome(PrintFate::kStopped,
                 name + " stopped after " + std::to_string(sent) + " bytes: " + std::strerror(failure), sent);
}

}  // namespace pellar
