#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/text_codec.h"

namespace pellar {

// A pool file: a header line naming the columns, then one unit's values a row.
struct PoolFile {
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
  std::vector<std::size_t> lines;  // each row's line in the file
};

// A pool holds a few million rows at most; its file is read whole.
inline constexpr std::size_t kPoolFileLimit = std::size_t{512} * 1024 * 1024;

// Reads a CSV pool file (RFC 4180: commas, double quotes; blanks around unquoted values dropped;
// a UTF-8 byte-order mark ignored). Refuses, naming the line, a malformed file and any value that
// the wire encoding cannot represent, that takes more than 1010 bytes in it, or that holds a
// control character.
std::optional<PoolFile> ReadPoolCsv(const std::string& path, const TextCodec& codec, std::string* error);

}  // namespace pellar
