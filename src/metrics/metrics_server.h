#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "metrics/metrics_board.h"

namespace httplib {
class Server;
}

namespace pellar {

struct MetricsAddress {
  std::string host = "127.0.0.1";
  int port = 0;
};

// "HOST:PORT", ":PORT" or "PORT" (host 127.0.0.1); "[::1]:PORT" for an IPv6 address. Nullopt with
// *error for anything else.
std::optional<MetricsAddress> ParseMetricsAddress(const std::string& text, std::string* error);

// Serves the board's figures at /metrics on a thread of its own, until Stop or destruction. Each
// scrape copies the figures under the board's short lock and writes them outside it.
class MetricsServer {
 public:
  explicit MetricsServer(const MetricsBoard& board);
  ~MetricsServer();
  MetricsServer(const MetricsServer&) = delete;
  MetricsServer& operator=(const MetricsServer&) = delete;

  // Binds the address and starts serving; false with *error when it cannot be bound (a port
  // taken, an address this machine does not have).
  bool Start(const MetricsAddress& address, std::string* error);
  // The port bound: the one asked for, or the one the system chose for port 0.
  int port() const { return port_; }
  void Stop();

 private:
  const MetricsBoard& board_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  std::atomic<bool> listen_ended_{false};
  int port_ = 0;
};

}  // namespace pellar
