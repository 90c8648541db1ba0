/*
 * Adds the --store and --profile options and turns them into an opened unit store, saying each
 * failure on the environment's error stream and returning empty. ChooseStoreOrSay picks the
 * location and the name messages call it by, and OpenStoreOrSay builds on it to open the store.
 * HidePasswordsInArguments rewrites argv in place so that the process list does not show
 * connection passwords.
 */
#include "cli/store_access.h"

#include <CLI/CLI.hpp>

#include <cstring>
#include <ostream>

#include "base/terminal_text.h"
#include "cli/cli_app.h"
#include "link/link_options_cli.h"
#include "provision/station_profile.h"

namespace pellar::cli {
namespace {

// The characters of a password in one argument: after "user:" in a URI's authority, or the value
// of password= in the key=value form; npos when there is none.
std::pair<std::size_t, std::size_t> PasswordSpan(const std::string& argument) {
  // The URI form needs both "://" and "postgres" somewhere in the argument; otherwise only
  // password= is looked for.
  std::size_t scheme = argument.find("://");
  if (scheme != std::string::npos && argument.find("postgres") != std::string::npos) {
    std::size_t authority = scheme + 3;
    std::size_t at = argument.find('@', authority);
    std::size_t colon = argument.find(':', authority);
    if (at != std::string::npos && colon != std::string::npos && colon < at) return {colon + 1, at};
  }
  std::size_t keyword = argument.find("password=");
  if (keyword != std::string::npos) {
    // Nine is the length of "password="; the value runs to the next blank or to the argument's
    // end.
    std::size_t begin = keyword + 9;
    std::size_t end = argument.find(' ', begin);
    return {begin, end == std::string::npos ? argument.size() : end};
  }
  return {std::string::npos, std::string::npos};
}

}  // namespace

void AddStoreOption(CLI::App* command, std::string& location) {
  RefuseEmptyValue(
      command
          ->add_option("--store", location,
                       "The unit store: a SQLite file, or a PostgreSQL connection string (postgresql://… or "
                       "key=value; the PG* variables and ~/.pgpass apply). Default: " +
                           DefaultStoreLocationText())
          ->type_name("LOCATION"),
      "a store's location");
}

std::string DefaultStoreLocationText() { return "$XDG_DATA_HOME/pellar/pellar.db"; }

void AddProfileStoreOption(CLI::App* command, std::string& profile) {
  RefuseEmptyValue(command->add_option("--profile", profile, "Read the store this station profile names (its store =)")
                       ->type_name("FILE"),
                   "a profile's file name");
}

std::optional<StoreChoice> ChooseStoreOrSay(CliEnvironment& environment, const std::string& store,
                                            const std::string& profile, std::string* named_by) {
  // The same location given before and after the command is accepted; only two different ones are
  // refused.
  if (!store.empty() && !environment.store.empty() && store != environment.store) {
    environment.err << "pellar-cli: --store is given twice, before and after the command; give it once\n";
    return std::nullopt;
  }
  std::string location = !store.empty() ? store : environment.store;
  *named_by = "--store";
  // The profile is only loaded when no --store names a location.
  if (location.empty() && !profile.empty()) {
    std::string error;
    std::optional<StationProfile> loaded = LoadStationProfile(profile, environment.link.codec(), &error);
    if (!loaded) {
      environment.err << "pellar-cli: " << EscapeForTerminal(error) << '\n';
      return std::nullopt;
    }
    location = loaded->store;
    *named_by = "the store of the profile " + profile;
  }
  // An empty location still goes to ChooseStore, and messages call it the default store.
  if (location.empty()) *named_by = "the default store";
  return ChooseStore(location);
}

std::unique_ptr<UnitStore> OpenStoreOrSay(CliEnvironment& environment, const std::string& store, StoreUse use,
                                          const std::string& profile) {
  std::string named_by;
  std::optional<StoreChoice> choice = ChooseStoreOrSay(environment, store, profile, &named_by);
  if (!choice) return nullptr;
  std::string error;
  std::unique_ptr<UnitStore> opened = OpenChosenStore(*choice, use, &error);
  if (opened == nullptr) {
    environment.err << "pellar-cli: " << EscapeForTerminal(error) << '\n';
    return nullptr;
  }
  // A reader is told which store answered, so that an empty answer from the wrong one is seen.
  if (use == StoreUse::kRead)
    environment.err << "pellar-cli: reading the unit store " << EscapeForTerminal(opened->Describe()) << " ("
                    << EscapeForTerminal(named_by) << ")\n";
  return opened;
}

void HidePasswordsInArguments(int argc, char** argv) {
  for (int index = 1; index < argc; ++index) {
    auto [begin, end] = PasswordSpan(argv[index]);
    if (begin == std::string::npos) continue;
    // The asterisks keep the argument's length, so the bytes after the password stay where they
    // were.
    std::memset(argv[index] + begin, '*', end - begin);
  }
}

}  // namespace pellar::cli
