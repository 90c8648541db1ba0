#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace pellar::testing {

// A private CUPS scheduler for one test program: cupsd in the foreground on a Unix socket in a
// folder of its own, with its own spool, cache, state and logs, reached by setting CUPS_SERVER.
// Raw queues deliver to a test's listener over socket://, as a label printer would be reached.
class CupsServer {
 public:
  CupsServer() = default;
  ~CupsServer();
  CupsServer(const CupsServer&) = delete;
  CupsServer& operator=(const CupsServer&) = delete;

  // The cupsd program, or empty when CUPS is not installed.
  static std::string Program();
  // A CUPS tool's full path (cupsd, lpadmin, cupsreject, lpstat); empty when missing.
  static std::string Tool(const std::string& name);
  // Starts the scheduler and points CUPS_SERVER at it; false with the reason and its log.
  bool Start(std::string* error);
  std::string Socket() const { return folder_.Path("cups.sock"); }
  // Freezes the scheduler (SIGSTOP) or lets it go on: one that stops answering.
  void Freeze(bool frozen) const;

  // lpadmin, cupsreject and the like against this server; false with their output.
  bool Run(const std::vector<std::string>& command, std::string* error) const;
  // What the last command run printed.
  std::string LastOutput() const { return folder_.Read("command.out"); }
  // A raw queue to `device` (socket://127.0.0.1:PORT), accepting jobs, with an error policy
  // (stop-printer, CUPS's usual, or abort-job).
  bool AddRawQueue(const std::string& name, const std::string& device, const std::string& error_policy,
                   std::string* error) const;

 private:
  TempDir folder_;
  pid_t pid_ = -1;
};

}  // namespace pellar::testing
