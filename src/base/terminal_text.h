#pragma once

#include <string>
#include <string_view>

namespace pellar {

// The text with every control character shown as an escape: C0 and DEL as "\n", "\r", "\t" or
// "\x1b", C1 as "\x9b", and bytes that are not UTF-8 as "\xff". For every line meant for a
// terminal or read one line per event: device names, serial numbers, ports and paths come from
// outside, and an ESC in a product name must not clear the operator's screen or split a line.
// JSON output keeps the exact text instead.
std::string EscapeForTerminal(std::string_view text);

}  // namespace pellar
