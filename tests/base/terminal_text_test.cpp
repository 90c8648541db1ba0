/*
 * Checks that EscapeForTerminal shows control characters as escapes instead of passing them to the
 * terminal. Printable UTF-8 and backslashes stay as they are.
 */
#include "base/terminal_text.h"

#include <gtest/gtest.h>

namespace pellar {
namespace {

TEST(EscapeForTerminal, ControlCharactersAreShownNotObeyed) {
  struct Case {
    const char* name;
    std::string text;
    std::string shown;
  };
  // The C1 control is shown by its code point as one \x9b, not as its two UTF-8 bytes; undecodable
  // or overlong bytes are escaped one by one.
  const Case cases[] = {
      {"Plain", "Acme Cam 2", "Acme Cam 2"},
      {"WideAndAccented", "相机 Caméra", "相机 Caméra"},
      {"ClearScreen", "\x1b[2J", "\\x1b[2J"},
      {"TitleSequence", "\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},
      {"LineBreaks", "a\nb\rc\td", "a\\nb\\rc\\td"},
      {"NulAndDel", std::string("a\0b\x7f", 4), "a\\x00b\\x7f"},
      {"C1Csi",
       "\xC2\x9B"
       "2J",
       "\\x9b2J"},
      {"NoBreakSpaceStays",
       "a\xC2\xA0"
       "b",
       "a\xC2\xA0"
       "b"},
      {"NotUtf8", "a\xFF\xC3", "a\\xff\\xc3"},
      {"OverlongSlash", "\xC0\xAF", "\\xc0\\xaf"},
      {"BackslashStays", "fw\\b.bin", "fw\\b.bin"},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeForTerminal(c.text), c.shown) << c.name;
}

}  // namespace
}  // namespace pellar
