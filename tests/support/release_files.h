#pragma once

#include <string>
#include <vector>

#include "release/bundle_archive.h"
#include "release/bundle_builder.h"
#include "release/signing_key.h"
#include "support/temp_dir.h"

namespace pellar::testing {

// A release manager's folder: a profile for 1234:5678, its list of two small firmware files, a
// signing key trusted in keys/ and a second key trusted nowhere.
class ReleaseFiles {
 public:
  ReleaseFiles();
  // A bundle of the profile signed with the trusted key, written as `name`; its path.
  std::string WriteBundle(const std::string& name, BundleRequest request = {}) const;
  std::string BundleBytes(BundleRequest request = {}) const;

  TempDir folder;
  PrivateKey key;
  PrivateKey stranger;
  std::string keys;     // the folder of trusted public keys
  std::string profile;  // line.toml
};

// The container's entries and back, for tampering.
std::vector<ArchiveEntry> EntriesOf(const std::string& bundle);
std::string ArchiveOf(const std::vector<ArchiveEntry>& entries);
ArchiveEntry& EntryNamed(std::vector<ArchiveEntry>& entries, const std::string& name);
// Drops every signature and signs the manifest as it now stands with `key`.
void Resign(std::vector<ArchiveEntry>& entries, const PrivateKey& key);

}  // namespace pellar::testing
