/*
 * Sets up, starts, stops and checks throw-away PostgreSQL clusters by shelling out to initdb and
 * pg_ctl, and hands each test a database of its own. Every command goes through the shell with its
 * output discarded, and under root it runs as the postgres user. SharedPostgresFolder chooses
 * between a fixture's server and one it starts itself in a fresh temporary folder. A
 * function-local static OwnServer stops and deletes that folder when the program exits.
 */
#include "support/postgres_server.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include "store/postgres_database.h"

namespace pellar::testing {
namespace {

constexpr const char* kBin = "/usr/lib/postgresql/15/bin/";

// Prefixes commands with runuser only when the process is root, because the server refuses to run
// as root.
std::string AsServerUser() { return geteuid() == 0 ? "runuser -u postgres -- " : ""; }

// Only std::system's status reaches the caller, and 0 means success; anything the tool printed is
// lost.
int Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

std::string ReadFile(const std::string& path) {
  std::ifstream file(path);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Started by this program when no fixture did; stopped at exit.
struct OwnServer {
  std::string folder;
  ~OwnServer() {
    if (folder.empty()) return;
    // Uses a fast stop so sessions end cleanly before the folder is removed.
    PostgresServer::Stop(folder, false);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
};

}  // namespace

bool PostgresServer::Start(const std::string& folder, std::string* error) {
  std::filesystem::create_directories(folder);
  if (geteuid() == 0) {
    // The server's user must reach the folder through its parent (a private temporary folder).
    Run("chown postgres '" + folder + "' && chmod o+x \"$(dirname '" + folder + "')\"");
  }
  // Skips initdb when PG_VERSION already exists, so a Start after Stop reuses the cluster and its
  // databases.
  if (!std::filesystem::exists(folder + "/data/PG_VERSION") &&
      Run(AsServerUser() + kBin + "initdb -D '" + folder + "/data' -A trust -U postgres --no-sync") != 0) {
    *error = "initdb failed in " + folder;
    return false;
  }
  // An empty listen_addresses turns TCP off, and -k puts the Unix socket in the folder itself.
  const std::string options = "-k " + folder + " -c listen_addresses='' -c fsync=off -c max_connections=100";
  // -w makes pg_ctl wait until the server accepts connections; on failure the server log is copied
  // into *error.
  if (Run(AsServerUser() + kBin + "pg_ctl -D '" + folder + "/data' -l '" + folder + "/log' -w -o \"" + options +
          "\" start") != 0) {
    *error = "the server did not start: " + ReadFile(folder + "/log");
    return false;
  }
  return true;
}

bool PostgresServer::Stop(const std::string& folder, bool immediate) {
  return Run(AsServerUser() + kBin + "pg_ctl -D '" + folder + "/data' -w -m " + (immediate ? "immediate" : "fast") +
             " stop") == 0;
}

bool PostgresServer::Running(const std::string& folder) {
  return Run(AsServerUser() + kBin + "pg_ctl -D '" + folder + "/data' status") == 0;
}

std::string PostgresServer::Uri(const std::string& folder, const std::string& database, const std::string& user) {
  return "postgresql://" + user + "@/" + database + "?host=" + folder;
}

std::string PostgresServer::CreateDatabase(const std::string& folder, std::string* error) {
  static std::atomic<int> count{0};
  // The pid keeps test programs sharing one server apart, and the atomic counter keeps threads
  // apart; for example, pid 4321 on its third call gives "t4321_2".
  const std::string name = "t" + std::to_string(getpid()) + "_" + std::to_string(count++);
  // Connects to the "postgres" maintenance database to issue CREATE DATABASE.
  std::unique_ptr<PostgresDatabase> admin = PostgresDatabase::Open(Uri(folder, "postgres"), error);
  if (admin == nullptr) return "";
  SqlResult made = admin->ExecuteScript("CREATE DATABASE " + name);
  if (!made.ok()) {
    *error = made.error;
    return "";
  }
  return Uri(folder, name);
}

std::string SharedPostgresFolder() {
  static std::mutex mutex;
  static OwnServer own;
  std::lock_guard lock(mutex);
  const char* fixture = std::getenv("PELLAR_TEST_POSTGRES");
  // A non-empty fixture setting wins, and such a server is never started or stopped here.
  if (fixture != nullptr && *fixture != '\0') return fixture;
  if (!own.folder.empty()) return own.folder;
  std::string pattern = (std::filesystem::temp_directory_path() / "pellar-pg-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return "";
  std::string error;
  // The folder is recorded before Start, so OwnServer removes it at exit even when Start fails;
  // the start error is dropped and callers see only "".
  own.folder = pattern;
  if (!PostgresServer::Start(own.folder, &error)) return "";
  return own.folder;
}

}  // namespace pellar::testing
