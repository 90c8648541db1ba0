#pragma once

#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

#include "store/store_choice.h"
#include "store/unit_store.h"

namespace CLI {
class App;
}

namespace pellar::cli {

struct CliEnvironment;

// The --store option of every store command: a SQLite file or a PostgreSQL connection string.
void AddStoreOption(CLI::App* command, std::string& location);
// --profile FILE for a command that reads a store: the profile's store.
void AddProfileStoreOption(CLI::App* command, std::string& profile);

// Which store a command's options name: --store after the command, else before it, else the
// profile's store, else the default store. What to call it in messages goes in *named_by.
// Nullopt after saying on `err` what is wrong (bad usage).
std::optional<StoreChoice> ChooseStoreOrSay(CliEnvironment& environment, const std::string& store,
                                            const std::string& profile, std::string* named_by);

// Opens the chosen store for this use; null after saying on `err` why it cannot be opened,
// without any password. A command that reads says which store it read, on `err`.
std::unique_ptr<UnitStore> OpenStoreOrSay(CliEnvironment& environment, const std::string& store, StoreUse use,
                                          const std::string& profile = {});

// How the help names the default store.
std::string DefaultStoreLocationText();

// Overwrites the password of any connection string among the arguments with asterisks, so that
// the process's command line (ps, /proc) does not show it. The arguments were copied before.
void HidePasswordsInArguments(int argc, char** argv);

}  // namespace pellar::cli
