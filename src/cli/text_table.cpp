/*
 * Measures and cuts UTF-8 text in terminal columns and prints aligned tables. CodePointAt decodes
 * one character at a time, so that DisplayWidth and FitToWidth can count two columns for a wide
 * code point and one for any other.
 */
#include "cli/text_table.h"

#include <algorithm>
#include <ostream>

#include "base/terminal_text.h"

namespace pellar::cli {
namespace {

bool IsWide(char32_t code) {
  return (code >= 0x1100 && code <= 0x115F) || (code >= 0x2E80 && code <= 0xA4CF) ||
         (code >= 0xAC00 && code <= 0xD7A3) || (code >= 0xF900 && code <= 0xFAFF) ||
         (code >= 0xFE30 && code <= 0xFE4F) || (code >= 0xFF00 && code <= 0xFF60) ||
         (code >= 0xFFE0 && code <= 0xFFE6) || (code >= 0x20000 && code <= 0x3FFFD);
}

// The code point at `i` of a UTF-8 text and the bytes it takes.
char32_t CodePointAt(const std::string& utf8, std::size_t i, std::size_t* length) {
  // The lead byte gives the length (under 0x80 one, 110xxxxx two, 1110xxxx three, else four), and
  // 0x7F >> length keeps its payload bits, 0x1F for two bytes.
  auto lead = static_cast<unsigned char>(utf8[i]);
  *length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : 4;
  char32_t code = *length == 1 ? lead : lead & (0x7F >> *length);
  // The loop stops at the text's end, so a sequence cut short is decoded from the bytes there are.
  for (std::size_t k = 1; k < *length && i + k < utf8.size(); ++k)
    code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
  return code;
}

}  // namespace

std::size_t DisplayWidth(const std::string& utf8) {
  std::size_t width = 0;
  for (std::size_t i = 0, length = 0; i < utf8.size(); i += length)
    width += IsWide(CodePointAt(utf8, i, &length)) ? 2 : 1;
  return width;
}

std::string FitToWidth(const std::string& utf8, std::size_t columns) {
  if (DisplayWidth(utf8) <= columns) return utf8;
  // Zero columns would leave no room even for the ellipsis.
  if (columns == 0) return {};
  std::size_t width = 0;
  std::size_t end = 0;
  // Six narrow characters in four columns keep three and add the ellipsis: "abcdef" becomes
  // "abc…".
  for (std::size_t length = 0; end < utf8.size(); end += length) {
    const std::size_t next = IsWide(CodePointAt(utf8, end, &length)) ? 2 : 1;
    if (width + next > columns - 1) break;  // room for the ellipsis
    width += next;
  }
  return utf8.substr(0, end) + "\u2026";
}

void PrintAligned(const std::vector<std::vector<std::string>>& given_rows, std::ostream& out) {
  // Cells hold device names, ports and paths: their control characters are shown, not obeyed.
  std::vector<std::vector<std::string>> rows = given_rows;
  for (auto& row : rows)
    for (std::string& cell : row) cell = EscapeForTerminal(cell);
  std::vector<std::size_t> widths;
  for (const auto& row : rows) {
    widths.resize(std::max(widths.size(), row.size()), 0);
    for (std::size_t column = 0; column < row.size(); ++column)
      widths[column] = std::max(widths[column], DisplayWidth(row[column]));
  }
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t column = 0; column < row.size(); ++column) {
      line += row[column];
      // The last cell of a row is not padded, so lines carry no trailing blanks.
      if (column + 1 < row.size()) line.append(widths[column] - DisplayWidth(row[column]) + 2, ' ');
    }
    out << line << '\n';
  }
}

}  // namespace pellar::cli
