/*
 * Takes a bundle's bytes apart and judges them against the numbered rules in two passes. TakeApart
 * reads the archive, vets each entry's kind and name, collects the manifest text, members and
 * signatures, and hashes the manifest. ReadManifest then parses that text and checks every member
 * against it. CheckBundle runs the two back to back. VerifyBundle places the signature check
 * between them, so the manifest is parsed only after a trusted key has vouched for its bytes, and
 * then applies the signer count, expiry and tool version. Each step stops at its first refusal and
 * leaves the reason in *refusal.
 */
#include "release/bundle_check.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>

#include "base/sha256_hex.h"
#include "release/bundle_archive.h"

namespace pellar {
namespace {

const std::uint8_t* Bytes(const std::string& text) { return reinterpret_cast<const std::uint8_t*>(text.data()); }

bool Refuse(std::string* refusal, const std::string& why) {
  *refusal = why;
  return false;
}

// Drops trailing slashes so that a folder entry "files/" and a name "files" count as the same
// name. A lone "/" is kept so it can still be refused as absolute.
std::string StripSlash(std::string name) {
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  return name;
}

// Rule 2: the entry's kind and name.
bool EntryAllowed(const ArchiveEntry& entry, std::string* refusal) {
  const std::string name = StripSlash(entry.name);
  if (entry.kind == ArchiveEntry::Kind::kLink) return Refuse(refusal, "\"" + name + "\" is a link");
  if (entry.kind == ArchiveEntry::Kind::kOther) return Refuse(refusal, "\"" + name + "\" is a device, pipe or socket");
  if (!name.empty() && name.front() == '/') return Refuse(refusal, "\"" + name + "\" is an absolute name");
  if (!SafeMemberName(name)) return Refuse(refusal, "\"" + name + "\" is a name with \"..\" or an empty part");
  const bool folder = entry.kind == ArchiveEntry::Kind::kDirectory;
  // Files are accepted only as manifest.json or below files/ or signatures/. A folder may also be
  // one of those two folders itself; after StripSlash its name is "files" or "signatures", which
  // is why a slash is added back for the comparison.
  const bool known = name == kManifestEntry || name.starts_with(kMemberFolder) || name.starts_with(kSignatureFolder) ||
                     (folder && (name + "/" == kMemberFolder || name + "/" == kSignatureFolder));
  if (!known) return Refuse(refusal, "\"" + name + "\" is no part of a bundle");
  return true;
}

bool ReadSignatures(const std::vector<ArchiveEntry>& entries, BundleContents* contents, std::string* refusal) {
  for (const ArchiveEntry& entry : entries) {
    // Runs only after every entry has passed EntryAllowed and the duplicate check. A signature
    // counts only if its entry name is exactly its own fingerprint plus ".sig", so an entry cannot
    // sit under one key's name while carrying another key's signature.
    if (entry.kind != ArchiveEntry::Kind::kFile || !entry.name.starts_with(kSignatureFolder)) continue;
    std::optional<BundleSignature> signature = ParseSignature(entry.bytes);
    if (!signature || entry.name != std::string(kSignatureFolder) + signature->fingerprint + ".sig")
      return Refuse(refusal, "\"" + entry.name + "\" is no signature");
    contents->signatures.push_back(std::move(*signature));
  }
  return true;
}

// Rule 6.
bool MembersWhole(const std::map<std::string, std::string>& files, const BundleManifest& manifest,
                  std::string* refusal) {
  std::set<std::string> named;
  for (const BundleMember& member : manifest.members) {
    if (!SafeMemberName(member.name))
      return Refuse(refusal, "member \"" + member.name + "\" has a name outside the bundle");
    // The set catches a name the manifest lists twice. The map of files cannot hold duplicates,
    // because TakeApart refused repeated entry names.
    if (!named.insert(member.name).second) return Refuse(refusal, "member \"" + member.name + "\" is named twice");
    auto found = files.find(member.name);
    if (found == files.end()) return Refuse(refusal, "member \"" + member.name + "\" is missing");
    if (static_cast<std::int64_t>(found->second.size()) != member.size)
      return Refuse(refusal, "member \"" + member.name + "\" is " + std::to_string(found->second.size()) +
                                 " bytes, the manifest says " + std::to_string(member.size));
    if (Sha256Hex(Bytes(found->second), found->second.size()) != member.sha256)
      return Refuse(refusal, "member \"" + member.name + "\" does not match its SHA-256 in the manifest");
  }
  // The reverse pass refuses any file below files/ that the manifest does not list, so no unsigned
  // bytes ride along.
  for (const auto& [name, bytes] : files)
    if (!named.contains(name)) return Refuse(refusal, "member \"" + name + "\" is not in the manifest");
  // The list and the profile must themselves be members, which puts them under the manifest's
  // hashes. An empty profile means the bundle has none.
  if (!named.contains(manifest.list)) return Refuse(refusal, "the list \"" + manifest.list + "\" is no member");
  if (!manifest.profile.empty() && !named.contains(manifest.profile))
    return Refuse(refusal, "the profile \"" + manifest.profile + "\" is no member");
  return true;
}

std::string KeyName(const std::string& fingerprint, const std::string& owner) {
  // Shows only the first 16 characters of the fingerprint; substr keeps the whole string when it
  // is shorter.
  return "key " + fingerprint.substr(0, 16) + (owner.empty() ? "" : " (" + owner + ")");
}

std::string UntrustedNote(const std::string& untrusted) {
  return untrusted.empty() ? "" : "; not trusted here: " + untrusted;
}

// Rule 4: the trusted keys whose signatures hold, at least one, or nullopt with the refusal.
std::optional<std::vector<PublicKey>> TrustedSigners(const BundleContents& contents,
                                                     const std::vector<PublicKey>& trusted, std::string* untrusted,
                                                     std::string* refusal) {
  if (contents.signatures.empty()) {
    *refusal = "the bundle carries no signature";
    return std::nullopt;
  }
  std::vector<PublicKey> signers;
  for (const BundleSignature& signature : contents.signatures) {
    auto key = std::find_if(trusted.begin(), trusted.end(),
                            [&](const PublicKey& k) { return k.Fingerprint() == signature.fingerprint; });
    // A signature by a key not trusted here is never verified, only named in *untrusted for the
    // message. A bad signature by a trusted key, however, refuses the whole bundle, even when
    // other trusted signatures hold.
    if (key == trusted.end()) {
      *untrusted += (untrusted->empty() ? "" : ", ") + KeyName(signature.fingerprint, signature.owner);
      continue;
    }
    if (!SignatureValid(*key, contents.manifest_text, signature.signature)) {
      *refusal = "the signature of " + KeyName(signature.fingerprint, key->owner) + " does not match the manifest";
      return std::nullopt;
    }
    signers.push_back(*key);
  }
  if (!signers.empty()) return signers;
  *refusal = "no signature by a key trusted here" + UntrustedNote(*untrusted);
  return std::nullopt;
}

// Rules 1 to 3: the container taken apart, the manifest's bytes not yet read.
std::optional<BundleContents> TakeApart(std::string_view bytes, std::string* refusal) {
  std::optional<std::vector<ArchiveEntry>> entries = ReadArchive(bytes, refusal);
  if (!entries) return std::nullopt;
  BundleContents contents;
  std::set<std::string> seen;
  bool has_manifest = false;
  for (ArchiveEntry& entry : *entries) {
    if (!EntryAllowed(entry, refusal)) return std::nullopt;
    // The duplicate check covers every kind, folders included, so a name used both as a file and
    // as a folder is refused too.
    if (!seen.insert(StripSlash(entry.name)).second) {
      *refusal = "\"" + entry.name + "\" is there twice";
      return std::nullopt;
    }
    // Folders pass the rules above but carry nothing further.
    if (entry.kind != ArchiveEntry::Kind::kFile) continue;
    if (entry.name == kManifestEntry) {
      contents.manifest_text = entry.bytes;
      has_manifest = true;
    } else if (entry.name.starts_with(kMemberFolder)) {
      // Members are keyed without the "files/" prefix, which are the names the manifest uses:
      // "files/fw/a.bin" becomes "fw/a.bin".
      contents.members.emplace(entry.name.substr(std::string_view(kMemberFolder).size()), std::move(entry.bytes));
    }
  }
  if (!has_manifest) {
    *refusal = "the bundle has no manifest.json";
    return std::nullopt;
  }
  // Signatures are read in a second pass, once every entry's name and kind has passed.
  if (!ReadSignatures(*entries, &contents, refusal)) return std::nullopt;
  // Hashes the raw manifest text, the same bytes that the signatures cover.
  contents.manifest_sha256 = Sha256Hex(Bytes(contents.manifest_text), contents.manifest_text.size());
  return contents;
}

// Rules 5 and 6: the manifest read, and every member as it says.
bool ReadManifest(BundleContents* contents, std::string* refusal) {
  std::optional<BundleManifest> manifest = ParseManifest(contents->manifest_text, refusal);
  if (!manifest || !MembersWhole(contents->members, *manifest, refusal)) return false;
  contents->manifest = std::move(*manifest);
  return true;
}

}  // namespace

// ordered_json keeps the keys in the order written, and the raw signature bytes go in as Base64.
std::string SignatureText(const BundleSignature& signature) {
  nlohmann::ordered_json json = {
      {"key", signature.fingerprint}, {"owner", signature.owner}, {"signature", Base64Encode(signature.signature)}};
  return json.dump(2) + "\n";
}

std::optional<BundleSignature> ParseSignature(const std::string& text) {
  // Parses without exceptions: malformed text gives a discarded value, which refuses. Extra keys
  // are ignored, and a signature value that Base64Decode rejects also refuses.
  nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::nullopt;
  for (const char* key : {"key", "owner", "signature"})
    if (!json.contains(key) || !json[key].is_string()) return std::nullopt;
  std::optional<std::string> bytes = Base64Decode(json["signature"].get<std::string>());
  if (!bytes) return std::nullopt;
  return BundleSignature{json["key"].get<std::string>(), json["owner"].get<std::string>(), *bytes};
}

bool SafeMemberName(const std::string& name) {
  if (name.empty() || name.front() == '/') return false;
  std::size_t start = 0;
  // The loop runs until start passes the size, so a trailing slash yields an empty last part and
  // is refused. "a/b/" fails, as do "a//b", "./a" and "a/..".
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    const std::string_view part(name.data() + start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

std::optional<BundleContents> CheckBundle(std::string_view bytes, std::string* refusal) {
  std::optional<BundleContents> contents = TakeApart(bytes, refusal);
  if (!contents || !ReadManifest(&*contents, refusal)) return std::nullopt;
  return contents;
}

std::optional<VerifiedBundle> VerifyBundle(std::string_view bytes, const TrustPolicy& policy, std::string* refusal) {
  std::optional<BundleContents> contents = TakeApart(bytes, refusal);
  if (!contents) return std::nullopt;
  // Nothing the manifest says is read before a trusted key vouches for its bytes.
  std::string untrusted;
  std::optional<std::vector<PublicKey>> signers = TrustedSigners(*contents, policy.trusted, &untrusted, refusal);
  if (!signers || !ReadManifest(&*contents, refusal)) return std::nullopt;
  const BundleManifest& manifest = contents->manifest;
  // A min_signers of zero still asks for one trusted signature. By this point TrustedSigners has
  // already refused a bundle with none.
  const auto needed = static_cast<std::size_t>(std::max(1, manifest.min_signers));
  if (signers->size() < needed) {
    *refusal = std::to_string(signers->size()) + " signature(s) by keys trusted here, " + std::to_string(needed) +
               " needed" + UntrustedNote(untrusted);
    return std::nullopt;
  }
  // Dereferencing the result is sound because ParseManifest refused any "expires" that
  // ExpiryMilliseconds could not read. A bundle is refused from the expiry instant on, not only
  // after it.
  if (manifest.expires && *ExpiryMilliseconds(*manifest.expires) <= policy.now_ms) {
    *refusal = "release " + manifest.Label() + " expired on " + *manifest.expires;
    return std::nullopt;
  }
  // VersionOlder compares runs of digits as numbers: tool "1.2" against minimum "1.10" is older
  // because 2 < 10.
  if (VersionOlder(policy.tool_version, manifest.min_tool_version)) {
    *refusal = "release " + manifest.Label() + " needs pellar " + manifest.min_tool_version + " or later; this is " +
               policy.tool_version;
    return std::nullopt;
  }
  return VerifiedBundle{std::move(*contents), std::move(*signers)};
}

}  // namespace pellar
