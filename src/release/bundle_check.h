#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "release/bundle_manifest.h"
#include "release/signing_key.h"

namespace pellar {

// One signature as a bundle carries it ("signatures/FINGERPRINT.sig", a JSON object).
struct BundleSignature {
  std::string fingerprint;  // of the key that signed
  std::string owner;        // as the signer's key names it; a trusted key's own comment wins
  std::string signature;    // 64 raw bytes
};

std::string SignatureText(const BundleSignature& signature);
std::optional<BundleSignature> ParseSignature(const std::string& text);

// A bundle taken apart, its container's rules checked (see CheckBundle), its signatures not yet.
struct BundleContents {
  std::string manifest_text;  // the exact bytes the signatures cover
  std::string manifest_sha256;
  BundleManifest manifest;
  std::vector<BundleSignature> signatures;
  std::map<std::string, std::string> members;  // by name relative to the bundle's root
};

// A bundle whose every check passed: what a run may use, and nothing else.
struct VerifiedBundle {
  BundleContents contents;
  std::vector<PublicKey> signers;  // the trusted keys whose signatures hold, as trusted here
};

struct TrustPolicy {
  std::vector<PublicKey> trusted;
  std::int64_t now_ms = 0;
  std::string tool_version;
};

// Takes the container apart and checks, in this order, stopping at the first refusal:
//  1. the container reads whole (a cut-short file is refused);
//  2. every entry is a plain file or folder (no links, devices, pipes) whose name is relative,
//     without "..", met once, and where a bundle keeps things (manifest.json, signatures/, files/);
//  3. manifest.json is there, and every signature entry reads as one;
//  5. the manifest reads (schema, names, values);
//  6. every member the manifest names is there with its size and SHA-256, and no file is there
//     that it does not name (the list and the profile among them).
// Rule 4 (the signatures) is VerifyBundle's: this is for showing and signing a bundle.
// Nullopt with *refusal naming the entry or member.
std::optional<BundleContents> CheckBundle(std::string_view bytes, std::string* refusal);

// Rules 1 to 3, then
//  4. the signatures over the manifest's exact bytes, before anything it says is read: each by a
//     key trusted here must hold, and at least one must be there (none is always a refusal);
// then rules 5 and 6, and
//  7. as many trusted signatures as the manifest's min_signers;
//  8. not past "expires";
//  9. this tool at least "min_tool_version".
// Each refusal names the entry, member or key.
std::optional<VerifiedBundle> VerifyBundle(std::string_view bytes, const TrustPolicy& policy, std::string* refusal);

// Whether a name stays inside the bundle: relative, no "..", no empty or "." parts.
bool SafeMemberName(const std::string& name);

}  // namespace pellar
