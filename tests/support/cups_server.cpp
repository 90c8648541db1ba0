/*
 * Runs a private cupsd for tests, with its own configuration, spool, logs and socket under the
 * object's folder. Start writes both configuration files, spawns cupsd in the foreground, points
 * CUPS_SERVER at its socket and polls with lpstat until the scheduler answers. Run and AddRawQueue
 * then spawn CUPS tools that inherit this environment, with their output captured in one file.
 * Freeze stops and resumes the server process, and the destructor ends it and reaps it.
 */
#include "support/cups_server.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

// Passed to posix_spawn so that children get the current environment, including the CUPS_SERVER
// set by Start.
extern char** environ;

namespace pellar::testing {
namespace {

// Returns the full path of the first executable with this name in a fixed list of folders, or an
// empty string if none has it. posix_spawn does not search PATH.
std::string FoundTool(const std::string& name) {
  for (const char* folder : {"/usr/sbin/", "/usr/bin/", "/sbin/", "/bin/", "/usr/local/sbin/"})
    if (access((folder + name).c_str(), X_OK) == 0) return folder + name;
  return {};
}

// Spawns the command with stdout sent to output, truncating the file, and stderr copied to the
// same file. Returns -1 if posix_spawn fails, for example for an empty program path. The argument
// pointers borrow from command, which must stay alive for the call.
pid_t Spawn(const std::vector<std::string>& command, const std::string& output) {
  std::vector<char*> arguments;
  for (const std::string& argument : command) arguments.push_back(const_cast<char*>(argument.c_str()));
  arguments.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  if (posix_spawn(&pid, arguments[0], &actions, nullptr, arguments.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

}  // namespace

// Does nothing if no process was started. Otherwise sends SIGTERM and waits for cupsd, so it is
// not left as a zombie.
CupsServer::~CupsServer() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

// SIGSTOP leaves cupsd running but unresponsive until SIGCONT, without killing it.
void CupsServer::Freeze(bool frozen) const {
  if (pid_ > 0) kill(pid_, frozen ? SIGSTOP : SIGCONT);
}

std::string CupsServer::Program() { return FoundTool("cupsd"); }

std::string CupsServer::Tool(const std::string& name) { return FoundTool(name); }

bool CupsServer::Start(std::string* error) {
  const std::string root = folder_.path().string();
  for (const char* folder : {"spool", "cache", "state", "log", "tmp"})
    std::filesystem::create_directories(root + "/" + folder);
  // Backends run as lp when cupsd runs as root: they must reach the spool.
  std::filesystem::permissions(folder_.path(), std::filesystem::perms::all & ~std::filesystem::perms::others_write);
  folder_.Write("cupsd.conf", "Listen " + Socket() +
                                  "\nLogLevel debug\nDefaultAuthType None\nBrowsing Off\nWebInterface No\n"
                                  "<Policy default>\n<Limit All>\nOrder deny,allow\nAllow all\n</Limit>\n</Policy>\n"
                                  "<Location />\nOrder allow,deny\nAllow all\n</Location>\n");
  folder_.Write("cups-files.conf", "ServerRoot " + root + "\nRequestRoot " + root + "/spool\nCacheDir " + root +
                                       "/cache\nStateDir " + root + "/state\nTempDir " + root + "/tmp\nErrorLog " +
                                       root + "/log/error_log\nAccessLog " + root + "/log/access_log\nPageLog " + root +
                                       "/log/page_log\nSandboxing Relaxed\n");
  // With -f, cupsd stays in the foreground, so pid_ is the server itself and waitpid can see it
  // exit.
  pid_ = Spawn({Program(), "-f", "-c", folder_.Path("cupsd.conf"), "-s", folder_.Path("cups-files.conf")},
               folder_.Path("cupsd.out"));
  setenv("CUPS_SERVER", Socket().c_str(), 1);
  // Polls up to 200 times at 50 ms, about 10 seconds. Ready means the socket exists and lpstat -r
  // succeeds. The loop stops early if spawning failed or cupsd has exited.
  for (int wait = 0; wait < 200; ++wait) {
    if (folder_.Exists("cups.sock") && Run({FoundTool("lpstat"), "-r"}, error)) return true;
    if (pid_ < 0 || waitpid(pid_, nullptr, WNOHANG) == pid_) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  *error = "cupsd did not start: " + folder_.Read("cupsd.out") +
           (folder_.Exists("log/error_log") ? folder_.Read("log/error_log") : std::string());
  return false;
}

// Every call overwrites the same command.out. Success requires a normal exit with status 0, and on
// failure the error carries the program path and its output.
bool CupsServer::Run(const std::vector<std::string>& command, std::string* error) const {
  const std::string output = folder_.Path("command.out");
  const pid_t pid = Spawn(command, output);
  int status = -1;
  if (pid > 0) waitpid(pid, &status, 0);
  if (pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  *error = command.front() + " failed: " + folder_.Read("command.out");
  return false;
}

// Adds an enabled queue with the raw model, so jobs go to the device unchanged, and sets what the
// queue does when its backend fails.
bool CupsServer::AddRawQueue(const std::string& name, const std::string& device, const std::string& error_policy,
                             std::string* error) const {
  return Run(
      {FoundTool("lpadmin"), "-p", name, "-v", device, "-E", "-m", "raw", "-o", "printer-error-policy=" + error_policy},
      error);
}

}  // namespace pellar::testing
