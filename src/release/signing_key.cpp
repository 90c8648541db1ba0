/*
 * Ed25519 keys through OpenSSL's EVP interface. A private key is held as its 32-byte seed and a
 * public key as its 32 raw bytes, each with an owner text. Both are stored as one line, "TAG
 * BASE64 OWNER", which SplitKeyLine reads for either kind. Signing and verifying build a fresh
 * OpenSSL key and context on each call, freed by unique_ptr deleters. WriteKeyPair writes the
 * private file before the public one and deletes the private file when the public one fails.
 */
#include "release/signing_key.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "base/sha256_hex.h"

namespace pellar {
namespace {

constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kSignatureBytes = 64;
constexpr std::string_view kPublicTag = "pellar-ed25519";
// The public tag is a prefix of this one, but SplitKeyLine compares the whole first word, so a
// private line is never read as a public key.
constexpr std::string_view kPrivateTag = "pellar-ed25519-private";

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using MdContext = std::unique_ptr<EVP_MD_CTX, MdFree>;

const unsigned char* Bytes(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

// "TAG BASE64 OWNER...": the key's bytes and the owner, or nullopt with *error.
std::optional<std::pair<std::string, std::string>> SplitKeyLine(std::string_view text, std::string_view tag,
                                                                std::string* error) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  // The tag is everything before the first space; a line without any space is refused. Trailing CR
  // and LF are stripped first, so either line ending parses.
  const std::size_t first = text.find(' ');
  if (first == std::string_view::npos || text.substr(0, first) != tag) {
    *error = "not a key file of this kind (it should start with \"" + std::string(tag) + " \")";
    return std::nullopt;
  }
  std::string_view rest = text.substr(first + 1);
  // With no second space, the base64 runs to the end of the line and the owner is empty. Otherwise
  // the owner is the rest of the line, spaces included.
  const std::size_t second = rest.find(' ');
  std::optional<std::string> bytes = Base64Decode(rest.substr(0, second));
  // The decoded length must be exactly 32; a valid base64 of another length is refused.
  if (!bytes || bytes->size() != kKeyBytes) {
    *error = "the key is not 32 bytes of base64";
    return std::nullopt;
  }
  std::string owner = second == std::string_view::npos ? std::string() : std::string(rest.substr(second + 1));
  return std::make_pair(std::move(*bytes), std::move(owner));
}

bool WriteWhole(const std::string& path, const std::string& text, mode_t mode, std::string* error) {
  // O_EXCL means an existing file is never overwritten.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  // A single write call; any short write counts as failure.
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  // errno is saved before close, so the reported error is the write's own.
  const int saved = errno;
  const bool closed = ::close(fd) == 0;
  if (written && closed) return true;
  *error = path + ": " + std::strerror(written ? errno : saved);
  ::unlink(path.c_str());
  return false;
}

}  // namespace

// The hash covers only the raw key bytes, so changing the owner text leaves the fingerprint
// unchanged.
std::string PublicKey::Fingerprint() const { return Sha256Hex(Bytes(bytes), bytes.size()); }

// With an empty owner the line ends in a space, which SplitKeyLine reads back as an empty owner.
std::string PublicKey::Text() const { return std::string(kPublicTag) + " " + Base64Encode(bytes) + " " + owner + "\n"; }

std::string PrivateKey::Text() const {
  return std::string(kPrivateTag) + " " + Base64Encode(seed) + " " + owner + "\n";
}

std::optional<PublicKey> PrivateKey::Public() const {
  // The public half is derived from the seed anew on every call; nothing is cached.
  Pkey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, Bytes(seed), seed.size()));
  if (!key) return std::nullopt;
  std::string bytes(kKeyBytes, '\0');
  std::size_t length = bytes.size();
  if (EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(bytes.data()), &length) != 1)
    return std::nullopt;
  return PublicKey{bytes, owner};
}

std::string PrivateKey::Sign(std::string_view message) const {
  Pkey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, Bytes(seed), seed.size()));
  MdContext context(EVP_MD_CTX_new());
  // Ed25519 signs the message in one shot, so no digest is named and there are no update calls.
  if (!key || !context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) return {};
  std::string signature(kSignatureBytes, '\0');
  std::size_t length = signature.size();
  if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length, Bytes(message),
                     message.size()) != 1)
    return {};
  signature.resize(length);
  return signature;
}

std::optional<PrivateKey> NewPrivateKey(const std::string& owner) {
  std::string seed(kKeyBytes, '\0');
  if (RAND_priv_bytes(reinterpret_cast<unsigned char*>(seed.data()), static_cast<int>(seed.size())) != 1)
    return std::nullopt;
  PrivateKey key{seed, owner};
  // The seed is returned only after OpenSSL accepted it by deriving its public half.
  if (!key.Public()) return std::nullopt;
  return key;
}

std::optional<PublicKey> ParsePublicKey(std::string_view text, std::string* error) {
  auto parts = SplitKeyLine(text, kPublicTag, error);
  if (!parts) return std::nullopt;
  return PublicKey{std::move(parts->first), std::move(parts->second)};
}

std::optional<PrivateKey> ParsePrivateKey(std::string_view text, std::string* error) {
  auto parts = SplitKeyLine(text, kPrivateTag, error);
  if (!parts) return std::nullopt;
  return PrivateKey{std::move(parts->first), std::move(parts->second)};
}

bool SignatureValid(const PublicKey& key, std::string_view message, std::string_view signature) {
  // Lengths are checked before OpenSSL is called; a wrong-sized key or signature is simply
  // invalid.
  if (key.bytes.size() != kKeyBytes || signature.size() != kSignatureBytes) return false;
  Pkey pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, Bytes(key.bytes), key.bytes.size()));
  MdContext context(EVP_MD_CTX_new());
  if (!pkey || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
    return false;
  // Only a return of exactly 1 counts; OpenSSL reports failure as 0 or a negative value.
  return EVP_DigestVerify(context.get(), Bytes(signature), signature.size(), Bytes(message), message.size()) == 1;
}

bool WriteKeyPair(const PrivateKey& key, const std::string& name, std::string* error) {
  std::optional<PublicKey> public_key = key.Public();
  if (!public_key) {
    *error = "the key's public half could not be made";
    return false;
  }
  if (!WriteWhole(name + ".key", key.Text(), 0600, error)) return false;
  if (WriteWhole(name + ".pub", public_key->Text(), 0644, error)) return true;
  ::unlink((name + ".key").c_str());
  return false;
}

}  // namespace pellar
