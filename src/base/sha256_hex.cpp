/*
 * Hashes bytes with SHA-256 through OpenSSL's one-call digest and spells the result in lower-case
 * hex.
 */
#include "base/sha256_hex.h"

#include <openssl/evp.h>

namespace pellar {

std::string Sha256Hex(const std::uint8_t* bytes, std::size_t count) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes, count, digest, &length, EVP_sha256(), nullptr);
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  // Two digits per digest byte, high half first: 0xa5 gives "a5", and 32 bytes give 64 characters.
  for (unsigned int i = 0; i < length; ++i) {
    hex += kDigits[digest[i] >> 4];
    hex += kDigits[digest[i] & 0x0F];
  }
  return hex;
}

std::string Sha256Hex(std::string_view bytes) {
  return Sha256Hex(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace pellar
