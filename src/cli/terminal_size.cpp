/*
 * Asks the terminal driver for the window size; a failed query or a zero dimension keeps the 80×24
 * default.
 */
#include "cli/terminal_size.h"

#include <sys/ioctl.h>

namespace pellar::cli {

TerminalSize TerminalSizeOf(int fd) {
  winsize size{};
  TerminalSize known;
  if (ioctl(fd, TIOCGWINSZ, &size) != 0) return known;
  if (size.ws_col > 0) known.columns = size.ws_col;
  if (size.ws_row > 0) known.rows = size.ws_row;
  return known;
}

}  // namespace pellar::cli
