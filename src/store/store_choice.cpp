/*
 * Decides which unit store a front opens and whether a missing SQLite file may be made, so that a
 * lost store is never replaced in silence by an empty one. ChooseStore picks the named location or
 * the default one. CreationFor turns that choice and its use into a creation mode or a message,
 * and StoreWritable checks write access for writers. OpenChosenStore runs these in that order and,
 * once the store opens, StoreOpened writes a marker beside the default store. From then on, that
 * marker turns a missing default store into an error instead of a new file.
 */
#include "store/store_choice.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/process_identity.h"
#include "store/postgres_database.h"

namespace pellar {
namespace {

namespace fs = std::filesystem;

// Any filesystem error counts as not existing, so a path that cannot be looked at is handled like
// a missing one instead of throwing.
bool Exists(const std::string& path) {
  std::error_code ignored;
  return fs::exists(path, ignored);
}

// Both paths are compared after weakly_canonical resolution, so a relative or dotted spelling of
// the default location still counts as the default store.
bool IsDefaultStore(const std::string& path) {
  std::error_code ignored;
  return fs::weakly_canonical(path, ignored) == fs::weakly_canonical(DefaultStoreLocation(), ignored);
}

// Written once the default store exists, so that its loss is noticed later.
void RememberDefaultStore() {
  const std::string marker = DefaultStoreMarker();
  // An existing marker is left as it is, so the time it records stays that of the first open.
  if (Exists(marker)) return;
  std::ofstream out(marker);
  out << "This machine has had the Pellar unit store " << DefaultStoreLocation() << " since "
      << IsoTimeUtc(NowMilliseconds()) << ".\n"
      << "While this file exists, a missing store is not made anew: restore it from a backup, or begin a new "
         "one with: pellar-cli store init "
      << DefaultStoreLocation() << '\n';
}

std::string InitCommand(const std::string& path) { return "\"pellar-cli store init " + path + "\""; }

// Why a missing SQLite store is not made for this use.
std::string MissingStoreText(const StoreChoice& choice) {
  const std::string& path = choice.location;
  // A named store is never made here, whatever the marker says.
  if (choice.named)
    return "there is no unit store " + path + "; a store named with --store or a profile's store = is made only by " +
           InitCommand(path);
  // The marker's presence is what tells a store that was lost from one that was never made.
  if (Exists(DefaultStoreMarker()))
    return "the default unit store " + path + " is missing, though this machine had one (" + DefaultStoreMarker() +
           " says so): restore it from a backup; only if it is lost for good, begin a new one with " +
           InitCommand(path) + " (its counters then start again and may issue values already given)";
  return "the default unit store " + path +
         " does not exist yet: no station or pool import has used it on this "
         "machine";
}

}  // namespace

StoreChoice ChooseStore(const std::string& named) {
  if (!named.empty()) return {named, true};
  return {DefaultStoreLocation(), false};
}

std::optional<StoreCreation> CreationFor(const StoreChoice& choice, StoreUse use, std::string* error) {
  // A server location or an existing file is opened as it is, and kExistingOnly asks the open not
  // to create one.
  if (IsPostgresLocation(choice.location) || Exists(choice.location)) return StoreCreation::kExistingOnly;
  // Only a writer of the unnamed default store, on a machine without the marker, may create it;
  // reading, a named store or a marked machine all end with the message below.
  if (!choice.named && use == StoreUse::kWrite && !Exists(DefaultStoreMarker())) return StoreCreation::kMake;
  if (error != nullptr) *error = MissingStoreText(choice);
  return std::nullopt;
}

bool StoreWritable(const StoreChoice& choice, std::string* error) {
  // A missing file passes here because CreationFor, called first by OpenChosenStore, already
  // decides whether it may be made.
  if (IsPostgresLocation(choice.location) || !Exists(choice.location)) return true;
  const std::string folder = fs::path(choice.location).parent_path().string();
  // The folder is checked too because SQLite writes its journal and WAL files beside the store; a
  // bare file name has an empty parent, so "." is used.
  const std::string paths[] = {choice.location, folder.empty() ? std::string(".") : folder};
  const std::string* unwritable = std::ranges::find_if(
      paths, [](const std::string& path) { return access(path.c_str(), W_OK) != 0; });
  if (unwritable == std::end(paths)) return true;
  if (error != nullptr)
    *error = "the unit store " + choice.location + " is read-only (" + std::strerror(errno) + " on " + *unwritable +
             "): a station and a pool import write to it";
  return false;
}

void StoreOpened(const StoreChoice& choice) {
  if (!IsPostgresLocation(choice.location) && IsDefaultStore(choice.location)) RememberDefaultStore();
}

std::unique_ptr<UnitStore> OpenChosenStore(const StoreChoice& choice, StoreUse use, std::string* error) {
  std::optional<StoreCreation> creation = CreationFor(choice, use, error);
  // A read skips the writability check, so a read-only store can still be opened for reading.
  if (!creation || (use == StoreUse::kWrite && !StoreWritable(choice, error))) return nullptr;
  std::unique_ptr<UnitStore> store = OpenUnitStore(choice.location, error, *creation);
  // The marker is written only after a successful open, so a failed first open leaves the default
  // store free to be made later.
  if (store != nullptr) StoreOpened(choice);
  return store;
}

bool InitSqliteStore(const std::string& path, std::string* report, std::string* error) {
  // Checked before the open, because opening with kMake creates the file and would hide which of
  // the two reports applies.
  const bool existed = Exists(path);
  if (!OpenUnitStore(path, error, StoreCreation::kMake)) return false;
  if (IsDefaultStore(path)) RememberDefaultStore();
  *report = existed ? "the unit store " + path + " is up to date\n" : "made the unit store " + path + "\n";
  return true;
}

// Named apart from the store, so that removing the store's files (pellar.db*) leaves it.
std::string DefaultStoreMarker() {
  return (fs::path(DefaultStoreLocation()).parent_path() / "default-store.made").string();
}

}  // namespace pellar
