#include "cli/store_access.h"

#include <CLI/CLI.hpp>

#include <cstring>
#include <ostream>

namespace pellar::cli {
namespace {

// The characters of a password in one argument: after "user:" in a URI's authority, or the value
// of password= in the key=value form; npos when there is none.
std::pair<std::size_t, std::size_t> PasswordSpan(const std::string& argument) {
  std::size_t scheme = argument.find("://");
  if (scheme != std::string::npos && argument.find("postgres") != std::string::npos) {
    std::size_t authority = scheme + 3;
    std::size_t at = argument.find('@', authority);
    std::size_t colon = argument.find(':', authority);
    if (at != std::string::npos && colon != std::string::npos && colon < at) return {colon + 1, at};
  }
  std::size_t keyword = argument.find("password=");
  if (keyword != std::string::npos) {
    std::size_t begin = keyword + 9;
    std::size_t end = argument.find(' ', begin);
    return {begin, end == std::string::npos ? argument.size() : end};
  }
  return {std::string::npos, std::string::npos};
}

}  // namespace

void AddStoreOption(CLI::App* command, std::string& location) {
  command->add_option("--store", location,
                      "The unit store: a SQLite file, or a PostgreSQL connection string (postgresql://… or "
                      "key=value; the PG* variables and ~/.pgpass apply). Default: " + DefaultStoreLocationText())
      ->type_name("LOCATION");
}

std::string DefaultStoreLocationText() { return "$XDG_DATA_HOME/pellar/pellar.db"; }

std::unique_ptr<UnitStore> OpenStoreOrSay(const std::string& location, std::ostream& err) {
  std::string error;
  std::unique_ptr<UnitStore> store = OpenUnitStore(location.empty() ? DefaultStoreLocation() : location, &error);
  if (store == nullptr) err << "pellar-cli: " << error << '\n';
  return store;
}

void HidePasswordsInArguments(int argc, char** argv) {
  for (int index = 1; index < argc; ++index) {
    auto [begin, end] = PasswordSpan(argv[index]);
    if (begin == std::string::npos) continue;
    std::memset(argv[index] + begin, '*', end - begin);
  }
}

}  // namespace pellar::cli
