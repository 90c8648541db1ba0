#pragma once

#include <iosfwd>
#include <memory>
#include <string>

#include "store/unit_store.h"

namespace CLI {
class App;
}

namespace pellar::cli {

// The --store option of every store command: a SQLite file or a PostgreSQL connection string.
void AddStoreOption(CLI::App* command, std::string& location);

// How the help names the default store.
std::string DefaultStoreLocationText();

// Opens the store the option names (the default store when empty); null after saying on `err`
// why it cannot be opened, without any password.
std::unique_ptr<UnitStore> OpenStoreOrSay(const std::string& location, std::ostream& err);

// Overwrites the password of any connection string among the arguments with asterisks, so that
// the process's command line (ps, /proc) does not show it. The arguments were copied before.
void HidePasswordsInArguments(int argc, char** argv);

}  // namespace pellar::cli
