#pragma once

#include <string>

namespace pellar::testing {

// A throw-away PostgreSQL server in a folder of its own, reachable only through a Unix socket in
// that folder (no TCP). Run as the postgres user when the tests run as root, since the server
// refuses root. Its superuser is "postgres", trusted without a password.
class PostgresServer {
 public:
  // Makes the cluster in `folder` when it has none, and starts the server; false with the
  // server's log in *error.
  static bool Start(const std::string& folder, std::string* error);
  // "immediate" is a crash as far as clients can tell; "fast" ends sessions politely.
  static bool Stop(const std::string& folder, bool immediate);
  static bool Running(const std::string& folder);
  // A libpq URI for a database of that server.
  static std::string Uri(const std::string& folder, const std::string& database, const std::string& user = "postgres");
  // Makes a fresh database and returns its URI; empty with *error on failure.
  static std::string CreateDatabase(const std::string& folder, std::string* error);
};

// The folder of the server the store tests share: the one the test fixture started
// (PELLAR_TEST_POSTGRES), or one this program starts on first use and stops when it ends.
std::string SharedPostgresFolder();

}  // namespace pellar::testing
