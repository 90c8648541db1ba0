#include "cli/help_formatter.h"

#include <sstream>

#include "cli/text_table.h"

namespace pellar::cli {
namespace {

// Where a line's last column begins: after the first gap of two blanks that follows text (an
// option's name, an exit status), else after its leading blanks.
std::size_t ContinuationIndent(const std::string& line) {
  const std::size_t text = line.find_first_not_of(' ');
  if (text == std::string::npos) return 0;
  const std::size_t gap = line.find("  ", text);
  if (gap == std::string::npos) return text;
  const std::size_t column = line.find_first_not_of(' ', gap);
  return column == std::string::npos ? text : column;
}

// The byte at which to break `line` so that its head fits `columns`: the last blank within them
// after `indent`, or npos when there is none.
std::size_t BreakPoint(const std::string& line, std::size_t indent, std::size_t columns) {
  std::size_t best = std::string::npos;
  for (std::size_t blank = line.find(' ', indent); blank != std::string::npos; blank = line.find(' ', blank + 1)) {
    if (DisplayWidth(line.substr(0, blank)) > columns) break;
    best = blank;
  }
  return best;
}

void FoldLine(std::string line, std::size_t columns, std::ostream& out) {
  const std::size_t indent = ContinuationIndent(line);
  while (DisplayWidth(line) > columns) {
    const std::size_t at = BreakPoint(line, indent + 1, columns);
    if (at == std::string::npos) break;
    out << line.substr(0, line.find_last_not_of(' ', at) + 1) << '\n';
    const std::size_t rest = line.find_first_not_of(' ', at);
    if (rest == std::string::npos) return;
    line = std::string(indent, ' ') + line.substr(rest);
  }
  out << line << '\n';
}

}  // namespace

std::string FoldHelpLines(const std::string& text, std::size_t columns) {
  std::ostringstream folded;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) FoldLine(line, columns, folded);
  std::string result = folded.str();
  if (!text.empty() && text.back() != '\n' && !result.empty()) result.pop_back();
  return result;
}

std::string FoldedHelpFormatter::make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const {
  return FoldHelpLines(CLI::Formatter::make_help(app, std::move(name), mode), kHelpColumns);
}

}  // namespace pellar::cli
