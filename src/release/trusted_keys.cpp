/*
 * Loads every ".pub" file in a folder as a trusted public key, in sorted path order. The whole set
 * is refused if any one file cannot be read or parsed.
 */
#include "release/trusted_keys.h"

#include <algorithm>
#include <filesystem>

#include "base/regular_file.h"

namespace pellar {

std::optional<std::vector<PublicKey>> LoadTrustedKeys(const std::string& folder, std::string* error) {
  std::vector<std::string> paths;
  std::error_code code;
  // An error opening or stepping through the folder ends the loop, so a missing folder yields an
  // empty key list.
  for (std::filesystem::directory_iterator it(folder, code), end; !code && it != end; it.increment(code))
    if (it->path().extension() == ".pub") paths.push_back(it->path().string());
  // Sorting makes the key order independent of the order the directory lists its entries.
  std::sort(paths.begin(), paths.end());
  std::vector<PublicKey> keys;
  for (const std::string& path : paths) {
    // A key file is one short line, so anything over 4096 bytes is refused.
    constexpr std::size_t kKeyFileLimit = 4096;
    FileRead read = ReadRegularFile(path, kKeyFileLimit);
    if (!read.ok()) {
      *error = "the trusted key \"" + path + "\" " + FileReadProblem(read, kKeyFileLimit);
      return std::nullopt;
    }
    std::string problem;
    std::optional<PublicKey> key = ParsePublicKey(read.bytes, &problem);
    if (!key) {
      *error = "the trusted key \"" + path + "\": ";
      *error += problem;
      return std::nullopt;
    }
    keys.push_back(std::move(*key));
  }
  return keys;
}

}  // namespace pellar
