#pragma once

#include <nlohmann/json.hpp>

#include <ostream>
#include <string>

#include "release/bundle_check.h"
#include "release/signing_key.h"

namespace pellar::cli {

// A private key read from its file, or nullopt with the reason on `err`.
std::optional<PrivateKey> ReadPrivateKeyFile(const std::string& path, std::ostream& err);

// Writes `bytes` to `path` through a file beside it, so that a bundle is either whole or absent.
bool WriteBundleFile(const std::string& path, const std::string& bytes, std::string* error);

// The manifest and the signatures as `bundle info --json` and `bundle verify --json` print them.
nlohmann::ordered_json BundleJson(const BundleContents& contents);
// The same as lines of text.
void PrintBundle(const BundleContents& contents, std::ostream& out);

// "key 1a2b3c4d5e6f7a8b (Ann Lee)".
std::string SignerText(const PublicKey& key);

}  // namespace pellar::cli
