#pragma once

#include <optional>
#include <string>
#include <vector>

#include "release/signing_key.h"

namespace pellar {

// Where a station PC keeps the public keys of the release managers it trusts; the package creates
// it empty, so that nothing is trusted until someone puts a key there.
inline constexpr const char* kSystemKeysFolder = "/etc/pellar/keys.d";

// Every "*.pub" file of `folder`, in name order. A folder that is missing holds no keys; a file
// that is no key is refused (nullopt, *error naming it), since a mistyped key must not pass as none.
std::optional<std::vector<PublicKey>> LoadTrustedKeys(const std::string& folder, std::string* error);

}  // namespace pellar
