/*
 * Acts as a raw printer on a kernel-chosen loopback port. One background thread accepts
 * connections and reads them one at a time until the destructor sets stopping_. Every wait is a
 * poll of at most kSliceMs, so the thread notices stopping_ within about one slice. Bytes are
 * appended under mutex_, so Received can be called while serving goes on.
 */
#include "support/print_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace pellar::testing {
namespace {

constexpr int kSliceMs = 50;

// Binding port 0 lets the kernel pick a free port, and getsockname reads it back.
int Bound(int* port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  *port = ntohs(address.sin_port);
  return fd;
}

bool Readable(int fd) {
  pollfd watched{fd, POLLIN, 0};
  return poll(&watched, 1, kSliceMs) > 0;
}

}  // namespace

PrintListener::PrintListener(Manner manner, std::size_t read_before_close)
    : manner_(manner), read_before_close_(read_before_close) {
  listening_ = Bound(&port_);
  listen(listening_, 8);
  // The thread starts last because Serve needs the listening socket to exist.
  thread_ = std::thread([this] { Serve(); });
}

PrintListener::~PrintListener() {
  stopping_ = true;
  // The destructor joins before it closes the listening socket, so Serve never polls a closed
  // descriptor.
  thread_.join();
  close(listening_);
}

std::string PrintListener::Received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

int PrintListener::FreePort() {
  int port = 0;
  // Closing the socket leaves a port nothing answers on, though nothing reserves it.
  close(Bound(&port));
  return port;
}

void PrintListener::Serve() {
  while (!stopping_) {
    if (!Readable(listening_)) continue;
    const int connection = accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    ++connections_;
    // Take returns before the next accept, so later connections wait in the backlog of 8.
    Take(connection);
    close(connection);
  }
}

void PrintListener::Take(int connection) {
  std::size_t taken = 0;
  char buffer[65536];
  while (!stopping_) {
    if (manner_ == Manner::kCloseEarly && taken >= read_before_close_) return;
    if (!Readable(connection)) continue;
    std::size_t want = sizeof buffer;
    // With read_before_close 100, the reads never ask for more than the 100-byte limit minus what
    // was already taken, so they stop exactly at 100.
    if (manner_ == Manner::kCloseEarly) want = std::min(want, read_before_close_ - taken);
    const ssize_t got = read(connection, buffer, want);
    // Zero means the sender closed, and a negative value means a read error.
    if (got <= 0) break;
    taken += static_cast<std::size_t>(got);
    std::lock_guard lock(mutex_);
    received_.append(buffer, static_cast<std::size_t>(got));
  }
  while (manner_ == Manner::kHoldOpen && !stopping_) std::this_thread::sleep_for(std::chrono::milliseconds(kSliceMs));
}

}  // namespace pellar::testing
