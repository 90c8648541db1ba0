#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/text_codec.h"

namespace pellar {

// An INI file read the way the Windows private-profile functions read it, since update lists are
// written for those: section and key names compared without regard to case, the first section and
// the first key of a name win, blanks around names and values trimmed, one pair of enclosing
// double or single quotes removed. Text is UTF-16 with a byte-order mark, UTF-8 with one, or else
// in the encoding given (the wire encoding, standing in for the system's code page). Nothing here
// fails: what cannot be read is simply missing.
class PrivateProfile {
 public:
  // Reads the file afresh; a file that cannot be read, is no regular file or is larger than any
  // list (kTextFileLimit) gives an empty profile.
  static PrivateProfile Load(const std::string& path, const TextCodec& codec = TextCodec::Utf8());
  // From the file's bytes as they stand. Text with bytes that do not decode gives an empty
  // profile that names the first line holding them: a name guessed at would reach the device.
  static PrivateProfile Parse(std::string_view bytes, const TextCodec& codec = TextCodec::Utf8());

  // The line (from 1) whose bytes did not decode, or 0; with the encoding tried and those bytes.
  std::size_t undecodable_line() const { return undecodable_line_; }
  const std::string& undecodable_bytes() const { return undecodable_bytes_; }
  const std::string& encoding() const { return encoding_; }

  // The value, cut to its first 1023 UTF-16 code units as the platform's 1024-unit buffer cuts it.
  std::optional<std::string> Value(std::string_view section, std::string_view key) const;
  // The value or `fallback`, cut as Value cuts it.
  std::string String(std::string_view section, std::string_view key, const std::string& fallback = "") const;
  // The value read as the platform reads integers: an optional sign and the leading digits;
  // no digits gives 0, a missing key `fallback`. Out-of-range values stop at the int limits.
  int Int(std::string_view section, std::string_view key, int fallback = 0) const;
  // The section names in file order, as written.
  std::vector<std::string> SectionNames() const;

 private:
  struct Entry {
    std::string key;
    std::string value;
  };
  struct Section {
    std::string name;
    std::vector<Entry> entries;
  };
  const Section* FindSection(std::string_view name) const;

  std::vector<Section> sections_;
  // The first section of each name, by its name in lower case: lists of many thousand entries are
  // looked up once per entry.
  std::unordered_map<std::string, std::size_t> first_section_;
  std::size_t undecodable_line_ = 0;
  std::string undecodable_bytes_;  // as hex, e.g. "D3 A6"
  std::string encoding_;
};

// The leading integer of a text: optional blanks, an optional sign, digits; 0 when there are none.
int ParseLeadingInt(std::string_view text);

}  // namespace pellar
