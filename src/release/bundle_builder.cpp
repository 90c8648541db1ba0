/*
 * Builds a signed bundle from a request. AddSources reads either a station profile (with its list,
 * test program and label template) or a bare list (with its match pairs) into a map of member
 * bytes keyed by name, reading each file from disk once. CreateBundle then fills the manifest and
 * records each member's size and SHA-256 in the map's sorted name order. It renders the manifest
 * text, writes an unsigned archive through BundleBytes, and hands that archive to AddSignature.
 * AddSignature checks the archive again with CheckBundle before it signs, so the first signature
 * and any later one take the same path. Failures come back as false or nullopt, with *error set.
 */
#include "release/bundle_builder.h"

#include <filesystem>
#include <map>

#include "base/process_identity.h"
#include "base/program_version.h"
#include "base/regular_file.h"
#include "base/sha256_hex.h"
#include "device/device_pair.h"
#include "provision/station_profile.h"
#include "release/bundle_archive.h"
#include "update/loaded_update.h"
#include "update/update_list.h"

namespace pellar {
namespace {

namespace fs = std::filesystem;

// The files a bundle will hold, by member name, each read once.
using MemberFiles = std::map<std::string, std::string>;

// Reads the file with the shared transfer buffer size and stores its bytes under `member`,
// replacing any bytes already held there. A failed read leaves the map untouched and puts the path
// into *error.
bool ReadInto(const std::string& path, const std::string& member, MemberFiles* files, std::string* error) {
  FileRead read = ReadRegularFile(path, kTransferBufferSize);
  if (!read.ok()) {
    *error = "\"" + path + "\" " + FileReadProblem(read, kTransferBufferSize);
    return false;
  }
  (*files)[member] = std::move(read.bytes);
  return true;
}

// `path` as a member name relative to `root`, or empty when it lies outside.
std::string MemberName(const std::string& path, const std::string& root) {
  // Both paths are made absolute and normalized before the relative path is taken, so "b/./x"
  // under root "b" gives "x". A path outside the root gives a name such as "../c/x", which
  // SafeMemberName rejects, so the result is empty. An empty root stands for the current folder.
  const fs::path relative = fs::absolute(path).lexically_normal().lexically_relative(
      fs::absolute(root.empty() ? "." : root).lexically_normal());
  const std::string name = relative.string();
  return SafeMemberName(name) ? name : std::string();
}

// Keeps the trailing slash so that the result can be used directly as a prefix: "lists/a.csv"
// gives "lists/", and a name with no slash gives empty.
std::string FolderOf(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

// The list and every file it names, read from beside the list.
bool AddListAndFiles(const std::string& list_path, const std::string& root, const TextCodec& codec,
                     BundleManifest* manifest, MemberFiles* files, std::string* error) {
  manifest->list = MemberName(list_path, root);
  if (manifest->list.empty()) {
    *error = "the list \"" + list_path + "\" lies outside the profile's folder; a bundle holds only what lies below it";
    return false;
  }
  if (!ReadInto(list_path, manifest->list, files, error)) return false;
  // Two folders are kept apart. list_folder is where the list lies on disk; member_folder is where
  // it sits inside the bundle. So a file that the list names as "fw.bin" is read from disk beside
  // the list and stored under the list's member folder.
  const std::string list_folder = FolderOf(list_path);
  const std::string member_folder = FolderOf(manifest->list);
  std::string read_problem;
  // The callback LoadHeldUpdate uses to fetch each named file. A member already in the map is not
  // read again. A failed read returns null and keeps its message in read_problem, which is
  // appended after the list's own problems. Pointers into the std::map stay valid as later files
  // are inserted.
  HeldFiles from_disk = [&](const std::string& name) -> const std::string* {
    const std::string member = member_folder + name;
    if (!files->contains(member) && !ReadInto(list_folder + name, member, files, &read_problem)) return nullptr;
    return &files->at(member);
  };
  std::vector<std::string> problems;
  // The list is loaded from the bytes just stored, so what is checked is exactly what goes into
  // the bundle. Each file the list names enters `files` through from_disk.
  if (LoadHeldUpdate(files->at(manifest->list), list_path, from_disk, codec, &problems)) return true;
  *error = "the list \"" + list_path + "\" cannot go into a bundle:";
  for (const std::string& problem : problems) *error += "\n  " + problem;
  if (!read_problem.empty()) *error += "\n  " + read_problem;
  return false;
}

// The profile's test program and label template go with the release, so that a station runs and
// prints what was signed. A program outside the profile's folder is the station's own (a system
// tool found on PATH) and is not carried; a template must lie below the folder.
bool AddStepFiles(const StationProfile& profile, const std::string& root, MemberFiles* files, std::string* error) {
  if (profile.test) {
    // The first word of the command is the program. When MemberName gives empty, the program lies
    // outside the root, is left to the station, and nothing is read.
    const std::string& program = profile.test->command.front();
    const std::string member = MemberName(program, root);
    if (!member.empty() && !ReadInto(program, member, files, error)) return false;
  }
  if (!profile.label_step) return true;
  const std::string& template_path = profile.label_step->template_path;
  const std::string member = MemberName(template_path, root);
  if (member.empty()) {
    *error = "the label template \"" + template_path +
             "\" lies outside the profile's folder; a bundle holds only what lies below it";
    return false;
  }
  return ReadInto(template_path, member, files, error);
}

bool AddSources(const BundleRequest& request, const TextCodec& codec, BundleManifest* manifest, MemberFiles* files,
                std::string* error) {
  // Without a profile the request is a bare list. Every --match pair must parse before any file is
  // read. The root is the list's own folder, so the list always lies below it.
  if (request.profile_path.empty()) {
    for (const std::string& pair : request.match)
      if (!ParseDevicePair(pair)) {
        *error = "--match takes VID:PID in hexadecimal, e.g. 1234:5678, not \"" + pair + "\"";
        return false;
      }
    manifest->match = request.match;
    if (manifest->name.empty()) manifest->name = fs::path(request.list_path).stem().string();
    return AddListAndFiles(request.list_path, FolderOf(request.list_path), codec, manifest, files, error);
  }
  // With a profile, the profile file is stored at the bundle's root under its file name. Its
  // folder becomes the root that the list, the test program and the template must lie below.
  std::optional<StationProfile> profile = LoadStationProfile(request.profile_path, codec, error);
  if (!profile) return false;
  manifest->profile = fs::path(request.profile_path).filename().string();
  if (!ReadInto(request.profile_path, manifest->profile, files, error)) return false;
  if (manifest->name.empty()) manifest->name = profile->name;
  manifest->expect_version = profile->expect_version;
  const std::string root = FolderOf(request.profile_path);
  // The && stops at the first failure, so the step files are read only after the list and its
  // files have passed.
  return AddListAndFiles(profile->list_path, root, codec, manifest, files, error) &&
         AddStepFiles(*profile, root, files, error);
}

}  // namespace

std::optional<std::string> BundleBytes(const BundleContents& contents, std::string* error) {
  std::vector<ArchiveEntry> entries;
  entries.push_back({kManifestEntry, ArchiveEntry::Kind::kFile, contents.manifest_text});
  for (const BundleSignature& signature : contents.signatures)
    entries.push_back({std::string(kSignatureFolder) + signature.fingerprint + ".sig", ArchiveEntry::Kind::kFile,
                       SignatureText(signature)});
  for (const BundleMember& member : contents.manifest.members)
    entries.push_back({kMemberFolder + member.name, ArchiveEntry::Kind::kFile, contents.members.at(member.name)});
  return WriteArchive(entries, error);
}

std::optional<std::string> CreateBundle(const BundleRequest& request, const PrivateKey& key, const TextCodec& codec,
                                        std::string* error) {
  BundleContents contents;
  BundleManifest& manifest = contents.manifest;
  manifest.name = request.name;
  manifest.version = request.version;
  manifest.id = NewUuid();
  manifest.created = IsoTimeUtc(NowMilliseconds());
  manifest.min_tool_version = kPellarVersion;
  manifest.max_units = request.max_units;
  manifest.min_signers = request.min_signers;
  // The expiry text is validated before any file is read, so a bad --expires fails at once.
  if (request.expires && !ExpiryMilliseconds(*request.expires)) {
    *error = "--expires takes a date (2027-06-30) or a UTC time (2027-06-30T12:00:00Z), not \"" + *request.expires +
             "\"";
    return std::nullopt;
  }
  manifest.expires = request.expires;
  if (!AddSources(request, codec, &manifest, &contents.members, error)) return std::nullopt;
  // Members are listed in the std::map's sorted name order, each with its byte count and SHA-256
  // hex.
  for (const auto& [name, bytes] : contents.members)
    manifest.members.push_back({name, static_cast<std::int64_t>(bytes.size()), Sha256Hex(bytes)});
  contents.manifest_text = ManifestText(manifest);
  // The archive carries no signature yet. AddSignature reads it back through CheckBundle, so a
  // freshly built bundle passes the same checks as one signed later.
  std::optional<std::string> empty = BundleBytes(contents, error);
  if (!empty) return std::nullopt;
  return AddSignature(*empty, key, error);
}

std::optional<std::string> AddSignature(std::string_view bundle, const PrivateKey& key, std::string* error) {
  // CheckBundle checks the members against the manifest but not the signatures. When the key
  // yields no public key, its message replaces any refusal from CheckBundle.
  std::optional<BundleContents> contents = CheckBundle(bundle, error);
  std::optional<PublicKey> public_key = key.Public();
  if (!contents || !public_key) {
    if (!public_key) *error = "the key cannot sign";
    return std::nullopt;
  }
  const std::string fingerprint = public_key->Fingerprint();
  // The fingerprint also names the signature's entry, so a second signature by the same key would
  // repeat an entry name that TakeApart refuses. Refusing it here keeps one entry per key.
  for (const BundleSignature& signature : contents->signatures)
    if (signature.fingerprint == fingerprint) {
      *error = "the bundle is signed by this key already (" + fingerprint + ")";
      return std::nullopt;
    }
  // The signature covers the stored manifest_text byte for byte rather than a re-rendered
  // manifest, so the signatures already in the bundle stay valid.
  std::string signature = key.Sign(contents->manifest_text);
  if (signature.empty()) {
    *error = "OpenSSL could not sign";
    return std::nullopt;
  }
  contents->signatures.push_back({fingerprint, key.owner, std::move(signature)});
  return BundleBytes(*contents, error);
}

}  // namespace pellar
