#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text_codec.h"
#include "release/bundle_check.h"
#include "release/signing_key.h"

namespace pellar {

// What a release manager asks for: a profile (its list and firmware come with it), or a list with
// the devices it is for.
struct BundleRequest {
  std::string profile_path;
  std::string list_path;           // without a profile
  std::vector<std::string> match;  // "VID:PID", without a profile
  std::string name;                // empty: the profile's name, else the list's file name
  std::string version = "1";
  std::optional<std::int64_t> max_units;
  std::optional<std::string> expires;
  int min_signers = 1;
};

// A signed bundle's bytes: the profile (at the bundle's root), the list (where it lies below the
// profile's folder) and every file the list names (where it lies beside the list), each read once.
// Nullopt with *error naming the file or option at fault.
std::optional<std::string> CreateBundle(const BundleRequest& request, const PrivateKey& key, const TextCodec& codec,
                                        std::string* error);

// The bundle with one more signature over its unchanged manifest. Its members are checked first:
// nobody signs what the manifest does not describe. Refused when the key has signed already.
std::optional<std::string> AddSignature(std::string_view bundle, const PrivateKey& key, std::string* error);

// The container holding these contents, members under files/, signatures under signatures/.
std::optional<std::string> BundleBytes(const BundleContents& contents, std::string* error);

}  // namespace pellar
