#pragma once

#include <memory>
#include <optional>
#include <string>

#include "store/unit_store.h"

namespace pellar {

// Which store a front opens, and whether it may make it. A store that was lost must never be
// replaced in silence by an empty one, which would issue the same values again: a store named by
// the user (--store, a profile's `store =`) is made only by `pellar-cli store init`; the default
// store is made on its first use, only on a machine that never had one (a marker beside it
// remembers that it had); reading never makes a store.

enum class StoreUse { kRead, kWrite };

struct StoreChoice {
  std::string location;  // a SQLite file or a PostgreSQL connection string
  bool named = false;    // given by the user; otherwise the default store
};

// The store named, or the default store when `named` is empty.
StoreChoice ChooseStore(const std::string& named);

// Whether the chosen store may be opened for this use, and made if missing; nullopt with *error
// naming the store and what to do when it is missing and may not be made.
std::optional<StoreCreation> CreationFor(const StoreChoice& choice, StoreUse use, std::string* error);
// Whether a SQLite store that exists can be written (its file and, for its journal, its folder);
// false with *error naming it and why. A store that does not exist yet, or on PostgreSQL, passes.
bool StoreWritable(const StoreChoice& choice, std::string* error);
// Once the chosen store is open: remembers that this machine has its default store.
void StoreOpened(const StoreChoice& choice);

// Opens the chosen store for this use, making it only where the rules above allow. Null with
// *error naming the store and what to do when it is missing.
std::unique_ptr<UnitStore> OpenChosenStore(const StoreChoice& choice, StoreUse use, std::string* error);

// `pellar-cli store init FILE` for a SQLite store: makes the file (or brings its schema up to
// date). *report says which.
bool InitSqliteStore(const std::string& path, std::string* report, std::string* error);

// The marker beside the default store that says this machine had one.
std::string DefaultStoreMarker();

}  // namespace pellar
