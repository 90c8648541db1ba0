/*
 * Base64 through OpenSSL's block functions, with decoding held to the one text that encoding the
 * result gives back.
 */
#include "base/base64_text.h"

#include <openssl/evp.h>

namespace pellar {
namespace {

const unsigned char* Bytes(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

}  // namespace

std::string Base64Encode(std::string_view bytes) {
  // Four characters per started group of three bytes, plus the terminating NUL that
  // EVP_EncodeBlock writes: 5 bytes need 9 characters, of which 8 are kept.
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), Bytes(bytes),
                                     static_cast<int>(bytes.size()));
  text.resize(static_cast<std::size_t>(length));
  return text;
}

std::optional<std::string> Base64Decode(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  std::string bytes(text.size() / 4 * 3, '\0');
  const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()), Bytes(text),
                                     static_cast<int>(text.size()));
  if (length < 0) return std::nullopt;
  std::size_t padding = 0;
  if (text.back() == '=') ++padding;
  if (text.size() >= 2 && text[text.size() - 2] == '=') ++padding;
  // EVP_DecodeBlock counts the padding as decoded zero bytes: "QQ==" decodes to 3 bytes, less 2
  // for the padding, so 1 byte is kept.
  bytes.resize(static_cast<std::size_t>(length) - padding);
  // Only the canonical spelling: one signature, one text.
  if (Base64Encode(bytes) != text) return std::nullopt;
  return bytes;
}

}  // namespace pellar
