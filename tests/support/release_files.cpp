/*
 * Builds a release manager's folder for bundle tests, plus helpers that unpack, alter, re-sign and
 * repack bundle archives. The constructor writes two firmware files, a list naming them, a profile
 * pointing at that list, and the public key of `key` into keys/. Only that key is trusted: the
 * public key of `stranger` is written nowhere. Helpers throw runtime_error instead of returning
 * errors, so a test stops at its first bad step.
 */
#include "support/release_files.h"

#include <algorithm>
#include <stdexcept>

#include "release/bundle_check.h"

namespace pellar::testing {
namespace {

std::string Pattern(std::size_t size, char seed) {
  std::string bytes(size, '\0');
  // The bytes are deterministic: each is seed plus seven times its index, wrapping within char, so
  // seeds 'a' and 'b' give different files of the same size.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + i * 7);
  return bytes;
}

}  // namespace

ReleaseFiles::ReleaseFiles() : key(*NewPrivateKey("Ann Lee")), stranger(*NewPrivateKey("Stranger")) {
  folder.Write("line/fw/a.bin", Pattern(300, 'a'));
  folder.Write("line/fw/b.bin", Pattern(300, 'b'));
  folder.Write("line/list.txt",
               "[Update_Info]\nfile_num=2\n[file1]\nfilename=fw/a.bin\nDevicefilePath=a.bin\n"
               "[file2]\nfilename=fw\\b.bin\nDevicefilePath=b.bin\n");
  profile = folder.Write("line/line.toml", "name = \"CAM1\"\nlist = \"list.txt\"\nmatch = [\"1234:5678\"]\n");
  keys = folder.Path("keys");
  folder.Write("keys/ann.pub", key.Public()->Text());
}

std::string ReleaseFiles::BundleBytes(BundleRequest request) const {
  // Only a request without a list_path gets the folder's profile filled in.
  if (request.list_path.empty()) request.profile_path = profile;
  std::string error;
  std::optional<std::string> bytes = CreateBundle(request, key, TextCodec::Utf8(), &error);
  if (!bytes) throw std::runtime_error(error);
  return *bytes;
}

std::string ReleaseFiles::WriteBundle(const std::string& name, BundleRequest request) const {
  return folder.Write(name, BundleBytes(std::move(request)));
}

std::vector<ArchiveEntry> EntriesOf(const std::string& bundle) {
  std::string error;
  std::optional<std::vector<ArchiveEntry>> entries = ReadArchive(bundle, &error);
  if (!entries) throw std::runtime_error(error);
  return *entries;
}

std::string ArchiveOf(const std::vector<ArchiveEntry>& entries) {
  std::string error;
  std::optional<std::string> bytes = WriteArchive(entries, &error);
  if (!bytes) throw std::runtime_error(error);
  return *bytes;
}

ArchiveEntry& EntryNamed(std::vector<ArchiveEntry>& entries, const std::string& name) {
  auto found = std::find_if(entries.begin(), entries.end(), [&](const ArchiveEntry& e) { return e.name == name; });
  if (found == entries.end()) throw std::runtime_error("no entry " + name);
  return *found;
}

void Resign(std::vector<ArchiveEntry>& entries, const PrivateKey& key) {
  // Removes every entry under the signature folder, including those of other keys, so the new
  // signature is the only one.
  std::erase_if(entries, [](const ArchiveEntry& e) { return e.name.starts_with(kSignatureFolder); });
  const std::string fingerprint = key.Public()->Fingerprint();
  // Signs the manifest's current bytes, so edits made before Resign are covered; the signature is
  // stored as the fingerprint plus ".sig".
  const std::string signature = key.Sign(EntryNamed(entries, kManifestEntry).bytes);
  entries.push_back({std::string(kSignatureFolder) + fingerprint + ".sig", ArchiveEntry::Kind::kFile,
                     SignatureText({fingerprint, key.owner, signature})});
}

}  // namespace pellar::testing
