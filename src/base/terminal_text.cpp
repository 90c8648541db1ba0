/*
 * Walks the text one UTF-8 sequence at a time, copying printable ones and replacing controls and
 * malformed bytes with escapes.
 */
#include "base/terminal_text.h"

namespace pellar {
namespace {

void AppendHexEscape(unsigned code, std::string* out) {
  static constexpr char kDigits[] = "0123456789abcdef";
  *out += "\\x";
  *out += kDigits[(code >> 4) & 0x0F];
  *out += kDigits[code & 0x0F];
}

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0.
std::size_t Utf8SequenceAt(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = lead < 0x80             ? 1
                       : (lead & 0xE0) == 0xC0 ? 2
                       : (lead & 0xF0) == 0xE0 ? 3
                       : (lead & 0xF8) == 0xF0 ? 4
                                               : 0;
  // A truncated sequence, a stray continuation or a lead of 0xF8 and up, and the overlong leads
  // 0xC0 and 0xC1 all give 0.
  if (length == 0 || length > text.size() || (length == 2 && lead < 0xC2)) return 0;
  for (std::size_t i = 1; i < length; ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 0;
  return length;
}

}  // namespace

std::string EscapeForTerminal(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const std::size_t length = Utf8SequenceAt(text.substr(i));
    // A malformed byte is escaped alone and the walk resumes at the next byte, so one bad lead
    // cannot swallow the characters after it.
    if (length == 0) {
      AppendHexEscape(byte, &out);
      ++i;
      continue;
    }
    // C1 controls are U+0080 to U+009F, in UTF-8 0xC2 0x80 to 0xC2 0x9F.
    const bool c1 = length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
    // The single-byte tests can match only length-1 sequences, since the lead of every longer
    // sequence is 0xC2 or above.
    if (byte == '\n') out += "\\n";
    else if (byte == '\r') out += "\\r";
    else if (byte == '\t') out += "\\t";
    else if (byte < 0x20 || byte == 0x7F) AppendHexEscape(byte, &out);
    else if (c1) AppendHexEscape(static_cast<unsigned char>(text[i + 1]), &out);
    else out.append(text.substr(i, length));
    i += length;
  }
  return out;
}

}  // namespace pellar
