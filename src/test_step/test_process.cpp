/*
 * Runs one test program as a child process and turns how it ended into a TestOutcome.
 * RunTestProcess opens two pipes, and Spawn starts the program in a process group of its own with
 * the merged environment. ChildWatch then polls both pipes while watching for exit, time running
 * out or a stop request. After that, EndRest ends whatever is left of the group, Reap collects the
 * leader, and Judge reads the exit status and the JSON on standard output. The order matters: the
 * status Judge reads is set only once the leader has been reaped.
 */
#include "test_step/test_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace pellar {
namespace {

// The longest one poll waits before the loop looks again at exit, stop and time. Four such waits
// with silent pipes after the child has exited end the watch.
constexpr int kLookEveryMs = 50;

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Bytes a JSON text can carry: anything not valid UTF-8 becomes '?'.
std::string ValidUtf8(const std::string& bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    // The lead byte gives the sequence length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3,
    // 11110xxx is 4. A continuation byte (10xxxxxx) or 11111xxx in lead position gives 0, which is
    // invalid. For example, C3 A9 has C3>>5 == 6, so its length is 2, and A9>>6 == 2, so it is
    // kept.
    const std::size_t length = lead < 0x80           ? 1
                               : (lead >> 5) == 0x6  ? 2
                               : (lead >> 4) == 0xE  ? 3
                               : (lead >> 3) == 0x1E ? 4
                                                     : 0;
    // A sequence cut off by the end of the bytes is invalid as well.
    bool valid = length > 0 && i + length <= bytes.size();
    for (std::size_t k = 1; valid && k < length; ++k) valid = (static_cast<unsigned char>(bytes[i + k]) >> 6) == 0x2;
    if (valid) text.append(bytes, i, length);
    else text += '?';
    // On an invalid lead, only that one byte becomes '?', and scanning goes on at the next byte.
    // So E2 41 becomes "?A": E2 claims 3 bytes, but only 2 are there.
    i += valid ? length : 1;
  }
  return text;
}

// The pipes a child writes its output to; the parent's ends are closed on exec.
struct OutputPipes {
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  // If the second pipe fails, the destructor still closes the first pipe's two ends. dup2 in the
  // child clears close-on-exec only on descriptors 1 and 2.
  bool Open() { return pipe2(out, O_CLOEXEC) == 0 && pipe2(err, O_CLOEXEC) == 0; }
  ~OutputPipes() {
    for (int descriptor : {out[0], out[1], err[0], err[1]})
      if (descriptor >= 0) close(descriptor);
  }
};

pid_t Spawn(const TestStepSpec& spec, const TestRunOptions& options, OutputPipes& pipes, std::string* problem) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    // The name is the text before the first '='. Every inherited entry that the options name is
    // dropped, so inherited PATH=/bin with {"PATH": "/opt"} leaves only PATH=/opt.
    if (!options.environment.contains(text.substr(0, text.find('=')))) entries.push_back(text);
  }
  for (const auto& [name, value] : options.environment) {
    std::string entry = name;
    entry += '=';
    entry += value;
    entries.push_back(std::move(entry));
  }
  std::vector<char*> environment;
  environment.reserve(entries.size() + 1);
  // These pointers point into `entries`, which must stay alive until posix_spawn has returned.
  for (std::string& entry : entries) environment.push_back(entry.data());
  environment.push_back(nullptr);
  // This is a copy because argv needs non-const char*.
  std::vector<std::string> arguments = spec.command;
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  // With /dev/null on standard input, a test that reads input gets end-of-file instead of waiting.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipes.out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipes.err[1], STDERR_FILENO);
  // With an empty folder, the child runs in the station's own working directory.
  if (!spec.folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, spec.folder.c_str());
  // A group of its own, so that it and everything it starts can be ended together; the
  // station's own signal settings are not passed on.
  sigset_t none;
  sigset_t every;
  sigemptyset(&none);
  sigfillset(&every);
  // Process group 0 makes the child's group id equal to its pid, which is why EndRest passes pid_
  // as the group.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &every);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  // argv[0] is used as the path as it stands, with no PATH search. posix_spawn returns an error
  // number rather than setting errno.
  const int failed = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environment.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The parent's write ends are closed whether or not the spawn worked. Once they are closed, the
  // read ends see end-of-file when the child and everything it started have closed theirs.
  close(pipes.out[1]);
  close(pipes.err[1]);
  pipes.out[1] = pipes.err[1] = -1;
  if (failed != 0) {
    *problem = "\"" + spec.command.front() + "\" could not be started: " + std::strerror(failed);
    return -1;
  }
  return pid;
}

// Reads what the child wrote so far, keeping at most `most` bytes (the last ones when `tail`).
// False once the pipe is closed.
bool Drain(int descriptor, std::string* kept, std::size_t most, bool tail, bool* cut) {
  char buffer[8192];
  const ssize_t count = read(descriptor, buffer, sizeof buffer);
  if (count == 0) return false;
  // An interrupted or empty read keeps the pipe open. Any other read error counts as closed.
  if (count < 0) return errno == EINTR || errno == EAGAIN;
  kept->append(buffer, static_cast<std::size_t>(count));
  // Standard output keeps its first `most` bytes, and standard error keeps its last. For example,
  // with tail, most=5 and "abcdefg", the result is "cdefg". Once set, *cut is never cleared.
  if (kept->size() > most) {
    *cut = true;
    if (tail) kept->erase(0, kept->size() - most);
    else kept->resize(most);
  }
  return true;
}

// Ends every process of the group: TERM, then KILL for what is left after the grace.
void EndGroup(pid_t group, int grace_ms, pid_t leader, int* leader_status, bool* leader_reaped) {
  if (kill(-group, SIGTERM) != 0) return;  // nothing left in it
  const auto start = std::chrono::steady_clock::now();
  // kill(-group, 0) still succeeds while the leader is an unreaped zombie. The leader is therefore
  // reaped here first, so that the emptiness check can succeed before the grace runs out.
  while (SecondsSince(start) * 1000 < grace_ms) {
    if (!*leader_reaped && waitpid(leader, leader_status, WNOHANG) == leader) *leader_reaped = true;
    if (*leader_reaped && kill(-group, 0) != 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(-group, SIGKILL);
  // Until the kill has landed: a process that is gone, or a zombie its new parent has yet to reap.
  for (int look = 0; look < 50 && !*leader_reaped; ++look) {
    if (waitpid(leader, leader_status, WNOHANG) == leader) *leader_reaped = true;
    else std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Holds references to the options and pipes, which RunTestProcess keeps on its stack for the
// watcher's whole life. The status, output and cut flags it gathers in Watch, EndRest and Reap are
// what Judge reads.
class ChildWatch {
 public:
  ChildWatch(const TestRunOptions& options, OutputPipes& pipes, pid_t pid)
      : options_(options), pipes_(pipes), pid_(pid) {}

  // Until the child has exited and closed its output, the time runs out or a stop comes.
  TestVerdict Watch(int timeout_ms) {
    const auto start = std::chrono::steady_clock::now();
    bool out_open = true;
    bool err_open = true;
    for (;;) {
      if (!reaped_ && waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
      // kPassed here only means the child ended by itself; Judge decides the real verdict.
      if (reaped_ && !out_open && !err_open) return TestVerdict::kPassed;
      // A stop is checked each round, so about every 50 ms, and before the timeout.
      if (options_.stopped && options_.stopped()) return TestVerdict::kStopped;
      const double left_ms = timeout_ms - SecondsSince(start) * 1000;
      if (left_ms <= 0) return TestVerdict::kTimeout;
      // A child gone whose grandchildren keep its output open is done: they are ended after it.
      if (reaped_ && left_ms > 0 && lingered_ms_ >= kLookEveryMs * 4) return TestVerdict::kPassed;
      // poll ignores a negative descriptor, so a pipe that has closed drops out without the set
      // being rebuilt.
      pollfd fds[2] = {{out_open ? pipes_.out[0] : -1, POLLIN, 0}, {err_open ? pipes_.err[0] : -1, POLLIN, 0}};
      // The +1 keeps the wait from being 0 when less than a millisecond is left. For example, 0.4
      // ms left gives 0 + 1 = 1.
      const int wait_ms = static_cast<int>(std::min<double>(left_ms, kLookEveryMs)) + 1;
      if (poll(fds, 2, wait_ms) > 0) {
        // A hang-up also sets revents, so Drain's end-of-file read is what marks the pipe closed.
        if (fds[0].revents != 0) out_open = Drain(pipes_.out[0], &output_, options_.stdout_most, false, &output_cut_);
        if (fds[1].revents != 0) err_open = Drain(pipes_.err[0], &errors_, options_.stderr_kept, true, &errors_cut_);
      } else if (reaped_) {
        // Only polls that return without data after the exit are counted, so about 4 × 51 ms of
        // silence ends the watch.
        lingered_ms_ += wait_ms;
      }
    }
  }

  // This runs after a normal exit too, so that grandchildren still holding the device or the pipes
  // are ended.
  void EndRest(int grace_ms) { EndGroup(pid_, grace_ms, pid_, &status_, &reaped_); }
  void Reap() {
    // This wait blocks, for a leader that EndGroup's half-second of looks did not see go.
    if (!reaped_ && waitpid(pid_, &status_, 0) == pid_) reaped_ = true;
  }

  int status() const { return status_; }
  bool reaped() const { return reaped_; }
  const std::string& output() const { return output_; }
  bool output_cut() const { return output_cut_; }
  const std::string& errors() const { return errors_; }
  bool errors_cut() const { return errors_cut_; }

 private:
  const TestRunOptions& options_;
  OutputPipes& pipes_;
  pid_t pid_;
  int status_ = 0;
  bool reaped_ = false;
  int lingered_ms_ = 0;
  std::string output_;
  std::string errors_;
  bool output_cut_ = false;
  bool errors_cut_ = false;
};

// The checks go in order: a signal means a crash; then cut-off output, or output that is not JSON,
// is an error. Only after that does the exit status count: above 1 is an error, 1 is a failure,
// and 0 fails on the first measurement outside its limits. Because the output is parsed first,
// exit 1 with bad JSON is an error rather than a failure.
void Judge(const ChildWatch& child, TestOutcome* outcome) {
  const int status = child.status();
  if (WIFSIGNALED(status)) {
    outcome->signal = WTERMSIG(status);
    outcome->verdict = TestVerdict::kError;
    outcome->problem = std::string("the test crashed: ") + strsignal(outcome->signal);
    return;
  }
  outcome->exit_status = WEXITSTATUS(status);
  if (child.output_cut()) {
    outcome->verdict = TestVerdict::kError;
    outcome->problem = "its standard output is too long";
    return;
  }
  std::string problem;
  if (!ParseTestOutput(child.output(), &outcome->measurements, &outcome->message, &problem)) {
    outcome->verdict = TestVerdict::kError;
    outcome->problem = problem;
    return;
  }
  if (outcome->exit_status > 1) {
    outcome->verdict = TestVerdict::kError;
    outcome->problem = "the test ended with exit status " + std::to_string(outcome->exit_status);
  } else if (outcome->exit_status == 1) {
    outcome->verdict = TestVerdict::kFailed;
    outcome->problem = outcome->message.empty() ? "the test failed" : outcome->message;
  } else if (const Measurement* failing = outcome->Failing()) {
    outcome->verdict = TestVerdict::kFailed;
    outcome->problem = MeasurementText(*failing);
  } else {
    outcome->verdict = TestVerdict::kPassed;
  }
}

}  // namespace

TestOutcome RunTestProcess(const TestStepSpec& spec, const TestRunOptions& options) {
  TestOutcome outcome;
  // The hash is copied even when the program never starts.
  outcome.sha256 = spec.sha256;
  // The verdict stays at its default, kError.
  if (spec.command.empty()) {
    outcome.problem = "no test command";
    return outcome;
  }
  const auto start = std::chrono::steady_clock::now();
  OutputPipes pipes;
  if (!pipes.Open()) {
    outcome.problem = std::string("no pipe for the test's output: ") + std::strerror(errno);
    return outcome;
  }
  const pid_t pid = Spawn(spec, options, pipes, &outcome.problem);
  if (pid < 0) return outcome;
  ChildWatch child(options, pipes, pid);
  const TestVerdict watched = child.Watch(spec.timeout_s * 1000);
  // Runs on every path after the spawn, so no member of the group outlives the test.
  child.EndRest(options.term_grace_ms);
  child.Reap();
  // The time includes any grace spent ending the group.
  outcome.seconds = SecondsSince(start);
  // The standard error tail is made valid UTF-8 so the JSON record can carry it. It is kept for
  // timeouts and stops as well.
  outcome.stderr_tail = ValidUtf8(child.errors());
  outcome.stderr_cut = child.errors_cut();
  // A timeout or stop skips Judge, so exit_status stays -1 and no measurements are read.
  if (watched == TestVerdict::kTimeout || watched == TestVerdict::kStopped) {
    outcome.verdict = watched;
    outcome.problem = watched == TestVerdict::kTimeout
                          ? "the test did not end within " + std::to_string(spec.timeout_s) + " s"
                          : "the test was stopped";
    return outcome;
  }
  Judge(child, &outcome);
  return outcome;
}

}  // namespace pellar
