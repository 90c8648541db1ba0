/*
 * Keeps a store from going back to an older release: the bundle's version is compared with every
 * version the store knows under that name, and the release is refused if any is newer, unless
 * older releases are allowed. Only an admitted release is recorded in the store.
 */
#include "release/release_history.h"

#include "release/bundle_manifest.h"

namespace pellar {

bool AdmitRelease(UnitStore& store, const UnitRelease& release, bool allow_older, std::string* refusal) {
  std::string error;
  std::optional<std::vector<std::string>> versions = store.ReleaseVersions(release.name, &error);
  if (!versions) {
    *refusal = "the store " + store.Describe() + " cannot say which versions of release " + release.name +
               " it knows: " + error;
    return false;
  }
  // `newest` ends as the highest of the bundle's version and the known ones. With a bundle at
  // 2.1.0 and known versions 2.0.5 and 2.10.0, newest is 2.10.0 and the bundle is refused.
  std::string newest = release.version;
  for (const std::string& known : *versions)
    if (VersionOlder(newest, known)) newest = known;
  if (newest != release.version && !allow_older) {
    *refusal = "the store knows release " + release.name + " at version " + newest + ", newer than this bundle's " +
               release.version + ": it is refused (give --allow-older to flash the older release all the same)";
    return false;
  }
  if (!store.RecordRelease(release, &error)) {
    *refusal = "the store " + store.Describe() + " cannot record release " + release.name + "-" + release.version +
               ": " + error;
    return false;
  }
  return true;
}

}  // namespace pellar
