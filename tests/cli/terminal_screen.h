#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "cli/text_table.h"

namespace pellar::testing {

// What ends on a terminal's screen (and in its scrollback) from a program's output: a small
// emulation of a VT100-like terminal of fixed size that wraps at its right edge as xterm does
// (the wrap pending after the last column), with the cursor moves and erasures the programs use
// (CR, LF, ESC [ n F/A/B, ESC [ K, ESC [ J). Other escape sequences are skipped.
class TerminalScreen {
 public:
  TerminalScreen(int columns, int rows) : columns_(columns), rows_(rows), screen_(rows) {}

  void Feed(const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
      const char c = bytes[i];
      if (c == '\x1b') {
        i = Escape(bytes, i);
      } else if (c == '\r') {
        column_ = 0;
        pending_wrap_ = false;
        ++i;
      } else if (c == '\n') {
        LineFeed();
        ++i;
      } else if (static_cast<unsigned char>(c) < 0x20) {
        ++i;
      } else {
        i = Print(bytes, i);
      }
    }
  }

  // Every line of the scrollback and the screen, without trailing blanks; blank lines left out.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    auto add = [&lines](const std::vector<std::string>& cells) {
      std::string line;
      for (const std::string& cell : cells) line += cell.empty() ? " " : cell;
      line.erase(line.find_last_not_of(' ') + 1);
      if (!line.empty()) lines.push_back(line);
    };
    for (const auto& row : scrollback_) add(row);
    for (const auto& row : screen_) add(row);
    return lines;
  }
  // Whether the terminal ever wrapped a line at its right edge.
  bool Wrapped() const { return wrapped_; }

 private:
  using Row = std::vector<std::string>;  // one cell a column; a wide character's second cell "\0"

  Row& Current() {
    Row& row = screen_[static_cast<std::size_t>(row_)];
    row.resize(static_cast<std::size_t>(columns_));
    return row;
  }

  void LineFeed() {
    pending_wrap_ = false;
    if (row_ + 1 < rows_) {
      ++row_;
      return;
    }
    scrollback_.push_back(screen_.front());
    screen_.erase(screen_.begin());
    screen_.emplace_back();
  }

  std::size_t Print(const std::string& bytes, std::size_t i) {
    std::size_t length = 1;
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead >= 0x80) length = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : 4;
    const std::string character = bytes.substr(i, length);
    const int width = static_cast<int>(pellar::cli::DisplayWidth(character));
    if (pending_wrap_ || column_ + width > columns_) {
      wrapped_ = true;
      column_ = 0;
      LineFeed();
    }
    Row& row = Current();
    row[static_cast<std::size_t>(column_)] = character;
    if (width == 2) row[static_cast<std::size_t>(column_ + 1)] = std::string(1, '\0');
    column_ += width;
    if (column_ >= columns_) {
      column_ = columns_ - 1;
      pending_wrap_ = true;
    }
    return i + length;
  }

  std::size_t Escape(const std::string& bytes, std::size_t i) {
    if (i + 1 >= bytes.size() || bytes[i + 1] != '[') return i + 2;
    std::size_t end = i + 2;
    while (end < bytes.size() && (bytes[end] < 0x40 || bytes[end] > 0x7e)) ++end;
    if (end >= bytes.size()) return end;
    const std::string parameter = bytes.substr(i + 2, end - i - 2);
    const int n = parameter.empty() ? 1 : std::max(1, std::atoi(parameter.c_str()));
    pending_wrap_ = false;
    switch (bytes[end]) {
      case 'F':
        row_ = std::max(0, row_ - n);
        column_ = 0;
        break;
      case 'A': row_ = std::max(0, row_ - n); break;
      case 'B': row_ = std::min(rows_ - 1, row_ + n); break;
      case 'K': EraseLine(); break;
      case 'J':
        EraseLine();
        EraseBelow();
        break;
      default: break;
    }
    return end + 1;
  }

  void EraseLine() {
    Row& row = Current();
    std::fill(row.begin() + column_, row.end(), std::string());
  }
  void EraseBelow() {
    for (int r = row_ + 1; r < rows_; ++r) screen_[static_cast<std::size_t>(r)].clear();
  }

  int columns_;
  int rows_;
  std::vector<Row> screen_;
  std::vector<Row> scrollback_;
  int row_ = 0;
  int column_ = 0;
  bool pending_wrap_ = false;
  bool wrapped_ = false;
};

}  // namespace pellar::testing
