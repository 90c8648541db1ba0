/*
 * Checks and fills ZPL templates. Every placeholder must sit in the data of a ^FD or ^FV field,
 * and templates that change the command characters are refused, because the scanning here assumes
 * ^ and ~. FillZpl copies the text between fields unchanged and hands each field, with its
 * placeholders, to FillField. FillField refuses non-ASCII values unless the template has ^CI28.
 * When a value holds ^, ~, a control byte or the field's hex indicator, it escapes that value as
 * hex, adding ^FH_ when the field lacks ^FH.
 */
#include "label/zpl_label.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

#include "label/placeholder_text.h"

namespace pellar {
namespace {

// Where one field's data lies, and whether the template already reads it as hex-escaped.
struct ZplField {
  // For ^FD, command + 3 is where the field's data begins.
  std::size_t command = 0;  // the "^" of ^FD or ^FV
  // This is the offset of the next ^ or ~ after the data, or the end of the text; it is usually
  // the field's ^FS.
  std::size_t data_end = 0;
  bool hex = false;  // the template gave ^FH
  char indicator = '_';
};

// Both characters start a ZPL command, so both end a field's data.
bool IsPrefix(char c) { return c == '^' || c == '~'; }

// The letters after the prefix at `at` are compared without regard to case, so `name` must be
// given in upper case. For example, "^fd" matches "FD".
bool CommandIs(std::string_view text, std::size_t at, std::string_view name) {
  if (at + 1 + name.size() > text.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(text[at + 1 + i])) != name[i]) return false;
  return true;
}

// The command a placeholder stands after must be ^FD or ^FV; the field's ^FH, if any, stands
// between the previous ^FS and it.
bool LocateField(std::string_view text, std::size_t at, ZplField* field) {
  // This walks back from the placeholder to the nearest ^ or ~. That character must be the ^ of FD
  // or FV, or the placeholder lies outside field data.
  std::size_t command = at;
  while (command > 0 && !IsPrefix(text[command - 1])) --command;
  if (command == 0) return false;
  field->command = command - 1;
  if (text[field->command] != '^' || !(CommandIs(text, field->command, "FD") || CommandIs(text, field->command, "FV")))
    return false;
  field->data_end = field->command + 3;
  while (field->data_end < text.size() && !IsPrefix(text[field->data_end])) ++field->data_end;
  // Searching back stops at the previous ^FS, so a ^FH belonging to an earlier field is not used.
  // The `back-- > 0` form visits every offset down to 0 without wrapping.
  for (std::size_t back = field->command; back-- > 0;) {
    if (text[back] != '^') continue;
    if (CommandIs(text, back, "FS")) break;
    if (!CommandIs(text, back, "FH")) continue;
    field->hex = true;
    // ^FH followed directly by a prefix keeps the default '_'. Otherwise the character after it is
    // this field's indicator; for example, "^FH\^FD" gives '\'.
    if (back + 3 < text.size() && !IsPrefix(text[back + 3])) field->indicator = text[back + 3];
    break;
  }
  return true;
}

// These are the bytes that would be read as a command or a control, plus the indicator, but the
// indicator only when the field is hex-decoded.
bool NeedsHex(unsigned char c, const ZplField& field) {
  return c == '^' || c == '~' || c < 0x20 || c == 0x7F ||
         (field.hex && c == static_cast<unsigned char>(field.indicator));
}

// For example, '^' is 0x5E, which with indicator '_' becomes "_5E".
std::string Hex(unsigned char c, char indicator) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return {indicator, kDigits[c >> 4], kDigits[c & 0x0F]};
}

std::string Escaped(std::string_view text, const ZplField& field) {
  std::string out;
  for (char c : text)
    out += NeedsHex(static_cast<unsigned char>(c), field) ? Hex(c, field.indicator) : std::string(1, c);
  return out;
}

int LineAt(std::string_view text, std::size_t at) {
  return 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
}

// ^CC, ^CD and ^CT (or their ~ forms) change ZPL's command characters. After any of them, this
// code's search for ^ and ~ would find the wrong boundaries.
bool CheckPrefixesKept(std::string_view text, std::string* error) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (!IsPrefix(text[at])) continue;
    for (std::string_view name : {"CC", "CD", "CT"}) {
      if (!CommandIs(text, at, name)) continue;
      *error = "line " + std::to_string(LineAt(text, at)) + ": the template changes a command prefix (" +
               std::string(1, text[at]) + std::string(name) + "); labels are filled with the usual ^ and ~";
      return false;
    }
  }
  return true;
}

// Without ^CI28 a printer reads bytes past ASCII in its own code page, not as the unit's UTF-8.
bool SelectsUtf8(std::string_view text) {
  // The command can sit anywhere in the template and in any case. The whole template is searched,
  // not just the current field.
  for (std::size_t at = text.find('^'); at != std::string_view::npos; at = text.find('^', at + 1))
    if (CommandIs(text, at, "CI28")) return true;
  return false;
}

// One field's data with its placeholders filled, escaped when any value needs it.
bool FillField(std::string_view text, ZplField field, const std::vector<const Placeholder*>& inside,
               const LabelValues& values, std::string* out, std::string* error) {
  std::vector<const std::string*> filled;
  bool needs_hex = false;
  // FillField is given the whole template text, so this answers for the template as a whole.
  const bool utf8 = SelectsUtf8(text);
  for (const Placeholder* placeholder : inside) {
    const std::string* value = nullptr;
    if (!ValueOf(values, placeholder->name, &value, error)) return false;
    // Without UTF-8 selected, any byte of 0x80 or above is refused rather than printed in the
    // printer's code page.
    if (!utf8 && std::ranges::any_of(*value, [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
      *error = "the value of {" + placeholder->name +
               "} is not ASCII, and the template does not select UTF-8 (^CI28): it would print wrong";
      return false;
    }
    filled.push_back(value);
    for (char c : *value) needs_hex = needs_hex || NeedsHex(static_cast<unsigned char>(c), field);
  }
  // A ^FH already in the template is kept, and ^FH_ is added only when a value needs escaping.
  // When ^FH is added, the literal data is escaped as well, because the printer then decodes the
  // whole field. For example, a literal '_' becomes "_5F".
  const bool add_hex = needs_hex && !field.hex;
  if (add_hex) {
    // Setting hex here makes NeedsHex treat '_' as the indicator, which matches the ^FH_ just
    // written and the default indicator.
    field.hex = true;
    *out += "^FH_";
  }
  const std::size_t data = field.command + 3;
  *out += text.substr(field.command, 3);
  std::size_t from = data;
  for (std::size_t i = 0; i < inside.size(); ++i) {
    std::string_view literal = text.substr(from, inside[i]->at - from);
    *out += add_hex ? Escaped(literal, field) : std::string(literal);
    *out += field.hex ? Escaped(*filled[i], field) : *filled[i];
    from = inside[i]->at + inside[i]->length;
  }
  // The rest of the data runs up to data_end. The following ^FS is copied by FillZpl as ordinary
  // text.
  std::string_view rest = text.substr(from, field.data_end - from);
  *out += add_hex ? Escaped(rest, field) : std::string(rest);
  return true;
}

}  // namespace

bool CheckZplTemplate(const std::string& text, std::string* error) {
  std::vector<Placeholder> found;
  if (!FindPlaceholders(text, &found, error) || !CheckPrefixesKept(text, error)) return false;
  for (const Placeholder& placeholder : found) {
    ZplField field;
    if (LocateField(text, placeholder.at, &field)) continue;
    *error = "line " + std::to_string(placeholder.line) + ": the placeholder {" + placeholder.name +
             "} stands outside a field's data (^FD...^FS), where a value would be read as a command";
    return false;
  }
  return true;
}

// Placeholders are in order, so every placeholder in one field's data is gathered and filled
// together, and the text before each field is copied as it stands.
bool FillZpl(const std::string& text, const LabelValues& values, std::string* document, std::string* error) {
  std::vector<Placeholder> found;
  if (!FindPlaceholders(text, &found, error)) return false;
  std::string out;
  std::size_t copied = 0;
  for (std::size_t i = 0; i < found.size();) {
    ZplField field;
    // CheckZplTemplate is called here for its message. It fails on this same placeholder, or
    // earlier on a prefix change, so it returns false with the reason.
    if (!LocateField(text, found[i].at, &field)) return CheckZplTemplate(text, error);
    std::vector<const Placeholder*> inside;
    for (; i < found.size() && found[i].at < field.data_end; ++i) inside.push_back(&found[i]);
    // This copies everything from the end of the last field up to this field's ^, which is where
    // any ^FH_ will be inserted.
    out.append(text, copied, field.command - copied);
    if (!FillField(text, field, inside, values, &out, error)) return false;
    copied = field.data_end;
  }
  out.append(text, copied);
  *document = std::move(out);
  return true;
}

}  // namespace pellar
