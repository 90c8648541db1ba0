/*
 * Finds {NAME} placeholders in a template's text, records each one's offset, length, name and
 * line, checks the names against a known set, and looks up a unit's value for a name. The PDF and
 * ZPL template code both use these functions, at load time and at render time.
 */
#include "label/placeholder_text.h"

#include <algorithm>

namespace pellar {
namespace {

// A name starts with a letter or an underscore. After that it may also hold digits and hyphens.
bool IsNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-'; }

// Lines are counted from 1, by the newlines before `at`.
int LineAt(std::string_view text, std::size_t at) {
  return 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
}

// The names are listed in the set's sorted order and separated by ", ".
std::string KnownList(const std::set<std::string>& known) {
  std::string list;
  for (const std::string& name : known) list += (list.empty() ? "" : ", ") + name;
  return list;
}

}  // namespace

bool FindPlaceholders(std::string_view text, std::vector<Placeholder>* found, std::string* error) {
  for (std::size_t at = text.find('{'); at != std::string_view::npos; at = text.find('{', at + 1)) {
    // A '{' that is not followed by a name start is left as literal text, for example "{ ", "{1}"
    // or the first brace of "{{".
    if (at + 1 >= text.size() || !IsNameStart(text[at + 1])) continue;
    std::size_t end = at + 1;
    while (end < text.size() && IsNameChar(text[end])) ++end;
    // A name that runs to the end of the text, or that stops at anything other than '}', is
    // refused; for example "{serial" or "{serial x}".
    if (end >= text.size() || text[end] != '}') {
      *error = "line " + std::to_string(LineAt(text, at)) + ": the placeholder \"" +
               std::string(text.substr(at, end - at)) + "\" is not closed by \"}\"";
      return false;
    }
    // For example, "{unit_id}" with its '{' at offset 5 is recorded with length 9 and name
    // "unit_id". The search then resumes after the '}'.
    found->push_back({at, end + 1 - at, std::string(text.substr(at + 1, end - at - 1)), LineAt(text, at)});
    at = end;
  }
  return true;
}

bool CheckPlaceholdersKnown(const std::vector<Placeholder>& found, const std::set<std::string>& known,
                            std::string* error) {
  // Only the first unknown name is reported.
  auto unknown = std::ranges::find_if(found, [&known](const Placeholder& p) { return !known.contains(p.name); });
  if (unknown == found.end()) return true;
  *error = "line " + std::to_string(unknown->line) + ": unknown placeholder {" + unknown->name +
           "} (known: " + KnownList(known) + ")";
  return false;
}

bool ValueOf(const LabelValues& values, const std::string& name, const std::string** value, std::string* error) {
  auto found = values.find(name);
  if (found == values.end()) {
    *error = "the unit has no value for the label's {" + name + "}";
    return false;
  }
  *value = &found->second;
  return true;
}

}  // namespace pellar
