#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace pellar::cli {

// The columns every help text fits in: the terminal a help is read on has at least these.
inline constexpr std::size_t kHelpColumns = 80;

// Folds each line of a help text that is wider than `columns` at its blanks; each continuation
// starts under the column its line's text began in (an option's description, an exit status's
// meaning). A word wider than the room stays whole.
std::string FoldHelpLines(const std::string& text, std::size_t columns);

// CLI11's help with every line folded to kHelpColumns; subcommands added later inherit it.
class FoldedHelpFormatter : public CLI::Formatter {
 public:
  std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override;
};

}  // namespace pellar::cli
