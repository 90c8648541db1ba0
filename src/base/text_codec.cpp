/*
 * Converts between UTF-8 and a named or locale encoding with iconv. Make checks that the name
 * opens both ways, and every conversion opens its own Converter, drains it through a fixed buffer
 * and closes it. Decode replaces what it cannot convert, while Encode and DecodeExactly refuse it.
 */
#include "base/text_codec.h"

#include <iconv.h>
#include <langinfo.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace pellar {
namespace {

constexpr const char* kReplacement = "\xEF\xBF\xBD";

// One conversion descriptor for the length of one call.
class Converter {
 public:
  Converter(const std::string& to, const std::string& from) : descriptor_(iconv_open(to.c_str(), from.c_str())) {}
  ~Converter() {
    if (ok()) iconv_close(descriptor_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  // iconv_open reports failure as (iconv_t)-1.
  bool ok() const { return descriptor_ != reinterpret_cast<iconv_t>(-1); }  // NOLINT(performance-no-int-to-ptr)

  // Converts as much as it can; returns false at the first byte sequence it cannot convert,
  // leaving *input pointing at it.
  bool Convert(const char** input, std::size_t* left, std::string* out) {
    char buffer[256];
    while (*left > 0) {
      char* cursor = buffer;
      std::size_t room = sizeof buffer;
      std::size_t result = iconv(descriptor_, const_cast<char**>(input), left, &cursor, &room);
      out->append(buffer, static_cast<std::size_t>(cursor - buffer));
      // E2BIG only means the buffer filled and was drained above. Any other failure, an invalid or
      // an incomplete sequence, stops here with *input at it.
      if (result == static_cast<std::size_t>(-1) && errno != E2BIG) return false;
    }
    char* cursor = buffer;
    std::size_t room = sizeof buffer;
    iconv(descriptor_, nullptr, nullptr, &cursor, &room);  // flush any shift state
    out->append(buffer, static_cast<std::size_t>(cursor - buffer));
    return true;
  }

 private:
  iconv_t descriptor_;
};

// A byte that is no valid lead counts as one byte, so callers always move forward.
std::size_t Utf8SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

// iconv keeps only the letters and digits of a name (up to "//") and takes what is left empty as
// the locale's encoding: a name without any is a mistake, not a choice of the locale's.
bool NamesSomeEncoding(const std::string& name) {
  // Everything from "//" on is a suffix such as "//TRANSLIT", so "//IGNORE" alone names no
  // encoding.
  const std::string charset = name.substr(0, name.find("//"));
  return std::any_of(charset.begin(), charset.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

}  // namespace

std::string TextCodec::LocaleEncoding() {
  std::string codeset = nl_langinfo(CODESET);
  // Both names are ASCII as the C locale reports it; UTF-8, which contains ASCII, is taken
  // instead.
  if (codeset.empty() || codeset == "ANSI_X3.4-1968" || codeset == "ASCII") return "UTF-8";
  return codeset;
}

std::optional<TextCodec> TextCodec::Make(const std::string& encoding, std::string* error) {
  std::string name = encoding.empty() ? LocaleEncoding() : encoding;
  if (!NamesSomeEncoding(name) || !Converter(name, "UTF-8").ok() || !Converter("UTF-8", name).ok()) {
    if (error != nullptr) *error = "unknown encoding \"" + name + "\"";
    return std::nullopt;
  }
  return TextCodec(name);
}

std::optional<std::string> TextCodec::Encode(std::string_view utf8) const {
  Converter converter(encoding_, "UTF-8");
  const char* input = utf8.data();
  std::size_t left = utf8.size();
  std::string out;
  if (!converter.ok() || !converter.Convert(&input, &left, &out)) return std::nullopt;
  return out;
}

std::string TextCodec::Decode(std::string_view bytes) const {
  Converter converter("UTF-8", encoding_);
  const char* input = bytes.data();
  std::size_t left = bytes.size();
  std::string out;
  if (!converter.ok()) return out;
  // Each byte that cannot be converted becomes one U+FFFD and is skipped: "A", a bad byte and "B"
  // decode to A, U+FFFD, B.
  while (!converter.Convert(&input, &left, &out)) {
    out += kReplacement;
    ++input;
    --left;
  }
  return out;
}

std::optional<std::string> TextCodec::DecodeExactly(std::string_view bytes, std::size_t* bad_offset) const {
  Converter converter("UTF-8", encoding_);
  const char* input = bytes.data();
  std::size_t left = bytes.size();
  std::string out;
  if (converter.ok() && converter.Convert(&input, &left, &out)) return out;
  // The offset of the first byte not converted; 0 when the converter did not open.
  if (bad_offset != nullptr) *bad_offset = static_cast<std::size_t>(input - bytes.data());
  return std::nullopt;
}

std::size_t Utf16Length(std::string_view utf8) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    std::size_t length = Utf8SequenceLength(static_cast<unsigned char>(utf8[i]));
    // A four-byte sequence is beyond U+FFFF and takes a surrogate pair: "a" plus U+1F600 is 5
    // bytes and 3 units.
    units += length == 4 ? 2 : 1;
    i += length;
  }
  return units;
}

std::string Utf16Prefix(std::string_view utf8, std::size_t units) {
  std::size_t i = 0;
  std::size_t taken = 0;
  while (i < utf8.size()) {
    std::size_t length = Utf8SequenceLength(static_cast<unsigned char>(utf8[i]));
    std::size_t cost = length == 4 ? 2 : 1;
    // Stops before a character that would pass the limit, so a pair is never split: that text cut
    // to 2 units keeps only "a".
    if (taken + cost > units) break;
    taken += cost;
    i += length;
  }
  // The last lead may claim more bytes than remain, leaving i past the end.
  return std::string(utf8.substr(0, std::min(i, utf8.size())));
}

}  // namespace pellar
