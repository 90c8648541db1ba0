/*
 * Parses INI-style text into ordered sections, each holding its key/value entries in file order,
 * and answers lookups on them. Parse picks the encoding from a byte-order mark or the given codec
 * and decodes the whole text at once. Any byte that does not decode makes it record the line and
 * the bytes and stop with no sections. Otherwise it splits the text into lines, opens a section at
 * each '[' and adds each "key=value" line to the latest section. Lookups go through first_section_
 * to the earliest section of a name, then scan its entries in order.
 */
#include "update/private_profile.h"

#include <algorithm>
#include <climits>
#include "base/regular_file.h"
#include "base/text_codec.h"

namespace pellar {
namespace {

// The platform reads each value into a buffer of 1024 UTF-16 code units, terminator included.
constexpr std::size_t kValueUnits = 1023;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

char FoldCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  return true;
}

// What a text is read in: a byte-order mark names UTF-16 or UTF-8 (and is dropped); without one
// the text is in `codec`, as a list written for the system's code page is.
struct TextEncoding {
  std::string name;
  std::size_t mark = 0;
};

TextEncoding EncodingOf(std::string_view bytes, const TextCodec& codec) {
  auto starts = [&bytes](std::string_view mark) { return bytes.substr(0, mark.size()) == mark; };
  if (starts("\xFF\xFE")) return {"UTF-16LE", 2};
  if (starts("\xFE\xFF")) return {"UTF-16BE", 2};
  if (starts("\xEF\xBB\xBF")) return {"UTF-8", 3};
  return {codec.name(), 0};
}

// The first few bytes from where decoding stopped, up to the end of their line.
std::string HexBytes(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  // At most four bytes, fewer if a line break comes first: find_first_of gives npos when there is
  // none, and the min caps it; e.g. D3 A6 0D 0A gives "D3 A6".
  for (char c : bytes.substr(0, std::min(bytes.find_first_of("\r\n"), std::size_t{4}))) {
    if (!hex.empty()) hex += ' ';
    hex += kDigits[static_cast<unsigned char>(c) >> 4];
    hex += kDigits[static_cast<unsigned char>(c) & 0x0F];
  }
  return hex;
}

std::string FoldedName(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) c = FoldCase(c);
  return folded;
}

// The platform takes one pair of either kind of quotes off, when the same kind stands at both ends.
std::string Unquote(std::string_view value) {
  // A lone quote character (size 1) and mismatched ends such as "abc' are kept as they are.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  return std::string(value);
}

}  // namespace

PrivateProfile PrivateProfile::Load(const std::string& path, const TextCodec& codec) {
  FileRead read = ReadRegularFile(path, kTextFileLimit);
  // A failed read gives a default profile whose undecodable_line is 0, so callers see an empty
  // list rather than an encoding problem.
  return read.ok() ? Parse(read.bytes, codec) : PrivateProfile();
}

PrivateProfile PrivateProfile::Parse(std::string_view bytes, const TextCodec& codec) {
  PrivateProfile profile;
  const TextEncoding encoding = EncodingOf(bytes, codec);
  profile.encoding_ = encoding.name;
  bytes.remove_prefix(encoding.mark);
  std::optional<TextCodec> decoder = TextCodec::Make(encoding.name);
  std::size_t bad_offset = 0;
  std::optional<std::string> decoded = decoder ? decoder->DecodeExactly(bytes, &bad_offset) : std::nullopt;
  if (!decoded) {
    // The line is counted in what did decode, so that it is right in any encoding.
    std::optional<std::string> before = decoder ? decoder->DecodeExactly(bytes.substr(0, bad_offset)) : std::nullopt;
    // E.g. "[a]\nx=1\n" followed by a bad byte has two newlines before it, so the line is 3.
    profile.undecodable_line_ = 1 + (before ? std::count(before->begin(), before->end(), '\n') : 0);
    profile.undecodable_bytes_ = HexBytes(bytes.substr(bad_offset));
    return profile;
  }
  const std::string& text = *decoded;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    std::string_view line = Trim(std::string_view(text).substr(start, end - start));
    // A "\r\n" pair yields an empty line between its two characters, which the checks below skip.
    start = end + 1;
    if (!line.empty() && line.front() == '[') {
      std::size_t close = line.find(']');
      // Without a closing bracket the rest of the line after '[' is the name; text after ']' is
      // ignored.
      std::string_view name = line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
      profile.sections_.push_back({std::string(Trim(name)), {}});
      // try_emplace leaves an existing mapping untouched, so a repeated name keeps pointing at its
      // first section; the later section stays in sections_ and still appears in SectionNames.
      profile.first_section_.try_emplace(FoldedName(profile.sections_.back().name), profile.sections_.size() - 1);
      continue;
    }
    std::size_t equals = line.find('=');
    // Lines before the first section and lines without '=' (blank ones included) are dropped; only
    // the first '=' splits, so the value may contain more of them.
    if (profile.sections_.empty() || equals == std::string_view::npos) continue;
    profile.sections_.back().entries.push_back(
        {std::string(Trim(line.substr(0, equals))), Unquote(Trim(line.substr(equals + 1)))});
  }
  return profile;
}

const PrivateProfile::Section* PrivateProfile::FindSection(std::string_view name) const {
  auto found = first_section_.find(FoldedName(name));
  return found == first_section_.end() ? nullptr : &sections_[found->second];
}

std::optional<std::string> PrivateProfile::Value(std::string_view section, std::string_view key) const {
  // Only the first section of a name is searched.
  const Section* found = FindSection(section);
  if (found == nullptr) return std::nullopt;
  for (const Entry& entry : found->entries)
    if (SameName(entry.key, key)) return Utf16Prefix(entry.value, kValueUnits);
  return std::nullopt;
}

std::string PrivateProfile::String(std::string_view section, std::string_view key, const std::string& fallback) const {
  std::optional<std::string> value = Value(section, key);
  return value ? *value : Utf16Prefix(fallback, kValueUnits);
}

int PrivateProfile::Int(std::string_view section, std::string_view key, int fallback) const {
  std::optional<std::string> value = Value(section, key);
  return value ? ParseLeadingInt(*value) : fallback;
}

std::vector<std::string> PrivateProfile::SectionNames() const {
  std::vector<std::string> names;
  for (const Section& section : sections_) names.push_back(section.name);
  return names;
}

int ParseLeadingInt(std::string_view text) {
  text = Trim(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  long long magnitude = 0;
  for (char c : text) {
    // Parsing stops at the first non-digit: "12abc" gives 12; "abc" and "-" give 0.
    if (c < '0' || c > '9') break;
    // Capping at INT_MAX + 1 keeps the long long from overflowing on long digit runs and still
    // lets "-2147483648" reach INT_MIN exactly; "99999999999" stops at 2147483648 and returns
    // INT_MAX below.
    magnitude = std::min<long long>(magnitude * 10 + (c - '0'), 1LL + INT_MAX);
  }
  long long value = negative ? -magnitude : magnitude;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

}  // namespace pellar
