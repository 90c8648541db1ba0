#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/base64_text.h"

namespace pellar {

// An Ed25519 key pair as a release manager holds it. Both files are one line of text:
//   NAME.key  "pellar-ed25519-private BASE64(32-byte seed) OWNER"   (mode 0600)
//   NAME.pub  "pellar-ed25519 BASE64(32-byte public key) OWNER"
// The owner is a comment naming who holds the key; the fingerprint (lower-case hex SHA-256 of the
// 32 public key bytes) is what signatures and records name.
struct PublicKey {
  std::string bytes;  // 32 raw bytes
  std::string owner;
  std::string Fingerprint() const;
  std::string Text() const;  // the .pub file's line, with its newline
};

struct PrivateKey {
  std::string seed;  // 32 raw bytes
  std::string owner;
  std::string Text() const;  // the .key file's line, with its newline
  std::optional<PublicKey> Public() const;
  // The 64-byte signature of `message`, or empty when OpenSSL refused.
  std::string Sign(std::string_view message) const;
};

// A fresh key from the system's random source; nullopt when OpenSSL could not make one.
std::optional<PrivateKey> NewPrivateKey(const std::string& owner);

// The key files' lines read back; nullopt with *error saying what is wrong.
std::optional<PublicKey> ParsePublicKey(std::string_view text, std::string* error);
std::optional<PrivateKey> ParsePrivateKey(std::string_view text, std::string* error);

// Whether `signature` is `key`'s signature of `message`.
bool SignatureValid(const PublicKey& key, std::string_view message, std::string_view signature);

// Writes NAME.key (0600, never over an existing file) and NAME.pub; false with *error otherwise.
bool WriteKeyPair(const PrivateKey& key, const std::string& name, std::string* error);

}  // namespace pellar
