#pragma once

namespace pellar::cli {

struct TerminalSize {
  int columns = 80;
  int rows = 24;
};

// The size of the terminal on `fd` now (it changes when the window is resized); 80×24 when it is
// not known.
TerminalSize TerminalSizeOf(int fd);

}  // namespace pellar::cli
