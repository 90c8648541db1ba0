#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>

namespace pellar::testing {

// A raw label printer on 127.0.0.1: accepts connections one after another and keeps every byte
// it reads. It can stop reading part of the way and close (a printer that jams), or keep the
// connection open after the sender has finished (one that never lets go).
class PrintListener {
 public:
  enum class Manner { kTakeAll, kCloseEarly, kHoldOpen };

  explicit PrintListener(Manner manner = Manner::kTakeAll, std::size_t read_before_close = 0);
  ~PrintListener();
  PrintListener(const PrintListener&) = delete;
  PrintListener& operator=(const PrintListener&) = delete;

  int port() const { return port_; }
  std::string Address() const { return "socket://127.0.0.1:" + std::to_string(port_); }
  std::string Received() const;
  int Connections() const { return connections_; }

  // A port on 127.0.0.1 nobody listens on.
  static int FreePort();

 private:
  void Serve();
  void Take(int connection);

  Manner manner_;
  std::size_t read_before_close_;
  int listening_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  mutable std::mutex mutex_;
  std::string received_;
  std::thread thread_;
};

}  // namespace pellar::testing
