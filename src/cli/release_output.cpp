/*
 * Reads a signing key from disk, writes a bundle file so that it appears only when complete, and
 * shows a checked bundle to the operator either as JSON or as text. WriteBundleFile writes to a
 * ".partial" file beside the target and renames it into place. BundleJson and PrintBundle present
 * the same manifest, digest and signatures in their two forms. SignerText gives a short name for a
 * key, for use in messages.
 */
#include "cli/release_output.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "base/regular_file.h"
#include "base/terminal_text.h"

namespace pellar::cli {

std::optional<PrivateKey> ReadPrivateKeyFile(const std::string& path, std::ostream& err) {
  // The same limit goes to the read and to the wording of its failure, so the message names the
  // size that was enforced.
  constexpr std::size_t kKeyFileLimit = 4096;
  FileRead read = ReadRegularFile(path, kKeyFileLimit);
  std::string problem;
  // The key is parsed only from a successful read; after a failed read, the next line takes the
  // problem from the read itself.
  std::optional<PrivateKey> key = read.ok() ? ParsePrivateKey(read.bytes, &problem) : std::nullopt;
  if (!read.ok()) problem = FileReadProblem(read, kKeyFileLimit);
  if (!key) err << "pellar-cli: the key \"" << EscapeForTerminal(path) << "\": " << EscapeForTerminal(problem) << '\n';
  return key;
}

bool WriteBundleFile(const std::string& path, const std::string& bytes, std::string* error) {
  const std::string partial = path + ".partial";
  {
    std::ofstream file(partial, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing before the check means a failed final flush also shows in the stream's state, not
    // only a failed write.
    file.close();
    if (!file) {
      *error = "\"" + partial + "\" cannot be written";
      std::remove(partial.c_str());
      return false;
    }
  }
  std::error_code code;
  // The error_code overload reports failure through `code` instead of throwing, so the partial
  // file can still be removed below.
  std::filesystem::rename(partial, path, code);
  if (!code) return true;
  *error = "\"" + path + "\": " + code.message();
  std::remove(partial.c_str());
  return false;
}

nlohmann::ordered_json BundleJson(const BundleContents& contents) {
  const BundleManifest& manifest = contents.manifest;
  // The manifest is parsed from its own text, so its keys keep their written order; the keys set
  // below replace any of the same name.
  nlohmann::ordered_json json = nlohmann::ordered_json::parse(contents.manifest_text);
  json["manifest_sha256"] = contents.manifest_sha256;
  json["signatures"] = nlohmann::ordered_json::array();
  for (const BundleSignature& signature : contents.signatures)
    json["signatures"].push_back({{"key", signature.fingerprint}, {"owner", signature.owner}});
  json["label"] = manifest.Label();
  return json;
}

void PrintBundle(const BundleContents& contents, std::ostream& out) {
  const BundleManifest& manifest = contents.manifest;
  out << "release " << EscapeForTerminal(manifest.Label()) << " (id " << manifest.id << ", created " << manifest.created
      << ", needs pellar " << manifest.min_tool_version << " or later)\n";
  if (!manifest.profile.empty()) out << "profile: " << EscapeForTerminal(manifest.profile) << '\n';
  out << "list: " << EscapeForTerminal(manifest.list) << '\n';
  if (manifest.expect_version) out << "expect_version: " << EscapeForTerminal(*manifest.expect_version) << '\n';
  if (manifest.max_units) out << "max_units: " << *manifest.max_units << '\n';
  if (manifest.expires) out << "expires: " << *manifest.expires << '\n';
  out << "min_signers: " << manifest.min_signers << "\nmanifest sha256: " << contents.manifest_sha256 << '\n';
  for (const BundleMember& member : manifest.members)
    out << "  " << member.sha256 << "  " << member.size << "  " << EscapeForTerminal(member.name) << '\n';
  for (const BundleSignature& signature : contents.signatures)
    out << "signed by key " << signature.fingerprint << " (" << EscapeForTerminal(signature.owner) << ")\n";
}

std::string SignerText(const PublicKey& key) {
  // Only the first 16 characters of the fingerprint are shown, and the owner in parentheses only
  // when one is set.
  return "key " + key.Fingerprint().substr(0, 16) + (key.owner.empty() ? "" : " (" + key.owner + ")");
}

}  // namespace pellar::cli
