#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace pellar::testing {

// What a signal to a running pellar-cli gave: its exit status (-1 when the signal itself ended
// it, or it did not start) and what it wrote to stderr.
struct SignalledRun {
  int status;
  std::string err;
};

// Starts pellar-cli as a process of its own, with stderr to `err_path`; -1 when it did not start.
inline pid_t SpawnPellarCli(std::vector<std::string> arguments, const std::string& err_path) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  arguments.insert(arguments.begin(), PELLAR_CLI_PATH);
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, PELLAR_CLI_PATH, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? child : -1;
}

// Waits for a pellar-cli started by SpawnPellarCli to end: its exit status (-1 when a signal ended
// it) and its stderr.
inline SignalledRun WaitForPellarCli(pid_t child, const std::string& err_path) {
  int status = 0;
  waitpid(child, &status, 0);
  std::ifstream err_file(err_path);
  std::string err{std::istreambuf_iterator<char>(err_file), std::istreambuf_iterator<char>()};
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, err};
}

// Starts pellar-cli as a process of its own (only a process shows how signals are taken), with
// stderr to `err_path`, sends it `signal` after `after_ms` and waits for it to end. With
// `started_text` the wait begins once stderr says it: a slow start (sanitizers, a loaded machine)
// must not be signalled before the program is where the test means to stop it.
inline SignalledRun RunPellarCliUntilSignal(std::vector<std::string> arguments, int after_ms, int signal,
                                            const std::string& err_path, const std::string& started_text = {}) {
  const pid_t child = SpawnPellarCli(std::move(arguments), err_path);
  if (child < 0) return {-1, ""};
  for (int waited = 0; !started_text.empty() && waited < 30000; waited += 20) {
    std::ifstream err_file(err_path);
    const std::string err{std::istreambuf_iterator<char>(err_file), std::istreambuf_iterator<char>()};
    if (err.find(started_text) != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(after_ms));
  kill(child, signal);
  return WaitForPellarCli(child, err_path);
}

// pellar-cli as a process of its own, stderr to a file, driven step by step: for a test that
// signals it more than once.
class PellarCliProcess {
 public:
  PellarCliProcess(std::vector<std::string> arguments, std::string err_path) : err_path_(std::move(err_path)) {
    child_ = std::max<pid_t>(SpawnPellarCli(std::move(arguments), err_path_), 0);
  }
  // Never left behind by a failed test.
  ~PellarCliProcess() {
    if (child_ == 0) return;
    kill(child_, SIGKILL);
    waitpid(child_, nullptr, 0);
  }
  PellarCliProcess(const PellarCliProcess&) = delete;
  PellarCliProcess& operator=(const PellarCliProcess&) = delete;

  void Signal(int signal) const {
    if (child_ != 0) kill(child_, signal);
  }
  std::string Err() const {
    std::ifstream err_file(err_path_);
    return {std::istreambuf_iterator<char>(err_file), std::istreambuf_iterator<char>()};
  }
  // Whether stderr says `text` within `timeout_ms`.
  bool WaitForErr(const std::string& text, int timeout_ms) const {
    for (int waited = 0; waited < timeout_ms; waited += 20) {
      if (Err().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  // The exit status once it ended within `timeout_ms`; -1 when a signal ended it or it did not end
  // (it is killed then).
  int WaitForExit(int timeout_ms) {
    for (int waited = 0; child_ != 0; waited += 20) {
      int status = 0;
      if (waitpid(child_, &status, WNOHANG) == child_) {
        child_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      if (waited >= timeout_ms) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }

 private:
  std::string err_path_;
  pid_t child_ = 0;
};

}  // namespace pellar::testing
