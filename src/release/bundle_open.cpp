/*
 * Turns a bundle file into a run ready to start, using only the verified bytes in memory.
 * OpenBundle loads the trusted keys, reads the file once and verifies it. It then loads the update
 * list through a callback that records in `sent` each member the list asks for. Last, it reads
 * either the station profile or the manifest's device list. ReadProfile relies on `sent` being
 * filled: every member that is not the profile, not the list and not sent is treated as a step
 * file and written to a private folder. Each failure returns nullopt with a refusal sentence.
 */
#include "release/bundle_open.h"

#include <filesystem>
#include <set>

#include "base/process_identity.h"
#include "base/program_version.h"
#include "base/regular_file.h"
#include "release/carried_files.h"
#include "release/trusted_keys.h"

namespace pellar {
namespace {

// The folder part of a "/"-separated member name, with its slash kept. "fw/list.txt" gives "fw/"
// and "list.txt" gives an empty string, so callers can join the result straight onto another name.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Only a lexical comparison after normalization ("a/./b" equals "a/b"); nothing on disk is
// consulted and links are not resolved.
bool SamePath(const std::string& a, const std::string& b) {
  return std::filesystem::path(a).lexically_normal() == std::filesystem::path(b).lexically_normal();
}

// Members that are neither the profile, nor the list, nor a file the list sends: what the
// profile's steps need (its test program, its label template).
std::vector<std::string> StepMembers(const BundleManifest& manifest, const std::set<std::string>& sent) {
  std::vector<std::string> names;
  for (const BundleMember& member : manifest.members)
    if (member.name != manifest.profile && member.name != manifest.list && !sent.contains(member.name))
      names.push_back(member.name);
  return names;
}

// The profile from its verified bytes. Its store and record lie beside the bundle file; its test
// program and label template are the release's own copies.
bool ReadProfile(BundleRun* run, const std::set<std::string>& sent, const TextCodec& codec, std::string* refusal) {
  const BundleManifest& manifest = run->manifest();
  const std::string folder = FolderOf(run->path);
  std::shared_ptr<const std::string> carried;
  // Step files are written only when such members exist; with none, `carried` stays null and the
  // profile is parsed with an empty carried folder.
  const std::vector<std::string> step_members = StepMembers(manifest, sent);
  if (!step_members.empty()) {
    // The returned pointer owns the temporary folder. It is kept on the profile's test below, so
    // the folder lives as long as the test program may need it.
    carried = WriteCarriedFiles(run->bundle.contents.members, step_members, refusal);
    if (!carried) return false;
  }
  std::string problem;
  // The profile is parsed as if it lay in the bundle file's own folder, so its store and record
  // paths resolve beside the bundle, while its bytes come from the verified member.
  run->profile = ParseStationProfile(run->bundle.contents.members.at(manifest.profile), folder + manifest.profile,
                                     codec, &problem, ListCheck::kElsewhere, carried ? *carried : std::string());
  if (!run->profile) {
    *refusal = "the bundle's profile \"" + manifest.profile + "\", " + problem;
    return false;
  }
  // The profile's own list must be the list the bundle carries. The comparison uses the
  // folder-relative form, so it must happen before the paths are rewritten below.
  if (!SamePath(run->profile->list_path, folder + manifest.list)) {
    *refusal = "the bundle's profile names another list than the bundle's \"" + manifest.list + "\"";
    return false;
  }
  if (run->profile->test) run->profile->test->carried = carried;
  // From here on, messages name the profile and the list as "BUNDLE/member", which points inside
  // the bundle file.
  run->profile->path = run->path + "/" + manifest.profile;
  run->profile->list_path = run->path + "/" + manifest.list;
  // On this path the devices come from the profile; the manifest's "match" entries are not read.
  run->match = run->profile->match;
  return true;
}

// Used only when the manifest names no profile. One entry that is not a VID:PID refuses the whole
// bundle rather than being skipped. An empty result is refused too, so a run always has at least
// one device pair.
bool ReadMatch(BundleRun* run, std::string* refusal) {
  for (const std::string& text : run->manifest().match) {
    std::optional<DevicePair> pair = ParseDevicePair(text);
    if (!pair) {
      *refusal = "the bundle's manifest names \"" + text + "\" as a device, which is no VID:PID";
      return false;
    }
    run->match.push_back(*pair);
  }
  if (!run->match.empty()) return true;
  *refusal = "the bundle names no devices (neither a profile nor \"match\")";
  return false;
}

}  // namespace

RecordedRelease BundleRun::Recorded() const {
  // The hash is of the manifest's exact bytes. The signers are fingerprints, in the order the
  // verified bundle lists them.
  RecordedRelease release{manifest().name, manifest().version, manifest().id, bundle.contents.manifest_sha256, {}};
  for (const PublicKey& signer : bundle.signers) release.signers.push_back(signer.Fingerprint());
  return release;
}

std::string BundleRun::Shown() const {
  std::string signers;
  // Each signer is shown as its owner plus the first 16 hex characters of its fingerprint, joined
  // with ", ".
  for (const PublicKey& signer : bundle.signers)
    signers += (signers.empty() ? "" : ", ") + signer.owner + " (" + signer.Fingerprint().substr(0, 16) + ")";
  return manifest().name + " " + manifest().version + " \u00b7 signed by " + signers + " \u00b7 verified";
}

std::optional<std::string> ReadBundleFile(const std::string& path, std::string* error) {
  // A file over kBundleFileLimit (1 GiB) is refused with FileReadProblem's wording instead of
  // being read.
  FileRead read = ReadRegularFile(path, kBundleFileLimit);
  if (read.ok()) return std::move(read.bytes);
  *error = "the bundle \"" + path + "\" " + FileReadProblem(read, kBundleFileLimit);
  return std::nullopt;
}

std::optional<BundleRun> OpenBundle(const BundleSource& source, const TextCodec& codec, std::string* refusal) {
  // An empty keys folder in the source means the system's folder.
  const std::string keys_folder = source.keys_folder.empty() ? kSystemKeysFolder : source.keys_folder;
  std::optional<std::vector<PublicKey>> keys = LoadTrustedKeys(keys_folder, refusal);
  // A bad key file stops the run before the bundle is even read.
  if (!keys) return std::nullopt;
  std::optional<std::string> bytes = ReadBundleFile(source.path, refusal);
  if (!bytes) return std::nullopt;
  // now_ms of 0 means the current clock; the running tool's version goes into the policy alongside
  // it.
  TrustPolicy policy{std::move(*keys), source.now_ms != 0 ? source.now_ms : NowMilliseconds(), kPellarVersion};
  std::string problem;
  std::optional<VerifiedBundle> verified = VerifyBundle(*bytes, policy, &problem);
  if (!verified) {
    *refusal = "the bundle \"" + source.path + "\" is refused: " + problem;
    // When no key is trusted at all, the refusal also names the keys folder, so the operator sees
    // there was nothing to check signatures against.
    if (policy.trusted.empty()) *refusal += " (no key is trusted in " + keys_folder + ")";
    return std::nullopt;
  }
  BundleRun run{source.path, std::move(*verified), {}, std::nullopt, {}};
  const BundleManifest& manifest = run.manifest();
  // These references point into `run`. They are used only before `run` is returned, and the lambda
  // below captures them by reference for the LoadHeldUpdate call alone.
  const std::map<std::string, std::string>& members = run.bundle.contents.members;
  const std::string list_folder = FolderOf(manifest.list);
  std::set<std::string> sent;
  // The list names its files relative to its own folder. A list at "fw/list.txt" asking for
  // "a.bin" gets member "fw/a.bin". A name that is not a member yields null, and each one found is
  // added to `sent`.
  HeldFiles held = [&](const std::string& name) -> const std::string* {
    auto found = members.find(list_folder + name);
    if (found == members.end()) return nullptr;
    sent.insert(found->first);
    return &found->second;
  };
  std::vector<std::string> problems;
  std::optional<LoadedUpdate> update = LoadHeldUpdate(members.at(manifest.list), source.path + "/" + manifest.list,
                                                      held, codec, &problems);
  if (!update) {
    *refusal = "the bundle's list cannot be sent:";
    for (const std::string& line : problems) *refusal += "\n  " + line;
    return std::nullopt;
  }
  // A profile, when the manifest names one, takes precedence over "match". This step must follow
  // LoadHeldUpdate because ReadProfile reads `sent`.
  if (!manifest.profile.empty() ? !ReadProfile(&run, sent, codec, refusal) : !ReadMatch(&run, refusal))
    return std::nullopt;
  // The update is moved in only after the profile or the device list succeeded, so a refused
  // bundle yields no half-built run.
  run.update = std::move(*update);
  return run;
}

}  // namespace pellar
