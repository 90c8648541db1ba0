/*
 * Checks that the generated manual pages and the bash completion script match the program
 * definitions they are built from. ManPage fills each program's man page from its packaging
 * template. The page must name every command and option, list exactly the exit statuses of the
 * program's table, and leave no placeholder. The completion script for the command-line program
 * must offer every command and option as a standalone word. Small checks cover roff escaping and
 * the rejection of unknown program names.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "docs/bash_completion.h"
#include "docs/man_page.h"
#include "docs/program_definitions.h"

namespace pellar::docs {
namespace {

// Reads the whole man template packaging/man/<program>.1.in under the source directory into one
// string.
std::string ReadTemplate(const std::string& program) {
  std::ifstream file(std::string(PELLAR_SOURCE_DIR) + "/packaging/man/" + program + ".1.in");
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// `word` standing alone in a list of words, as in "--a --b" or a case label.
bool HasWord(const std::string& text, const std::string& word) {
  // An occurrence counts only when it is bounded on both sides. Before it must come a space,
  // quote, pipe or opening parenthesis, and after it a space, quote, pipe or closing parenthesis;
  // the ends of the text count as spaces. In "--path|--p)" the word "--p" first matches at 0 but
  // is followed by 'a'. The match at 7 sits between '|' and ')' and counts. Searching again from
  // at + 1 lets overlapping occurrences be checked.
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    char before = at == 0 ? ' ' : text[at - 1];
    char after = at + word.size() < text.size() ? text[at + word.size()] : ' ';
    if (std::string(" \"|(").find(before) != std::string::npos && std::string(" \"|)").find(after) != std::string::npos)
      return true;
  }
  return false;
}

class ProgramDocs : public ::testing::TestWithParam<std::string> {};

// What the program takes is what its manual and completion tell: every command, every option.
TEST_P(ProgramDocs, ManualNamesEveryCommandAndOption) {
  std::optional<DocumentedProgram> program = ProgramNamed(GetParam());
  ASSERT_TRUE(program);
  std::string page = ManPage(*program, ReadTemplate(GetParam()), "1.0.0.1");
  EXPECT_FALSE(Has(page, "@")) << "a placeholder is left";
  for (const DocumentedOption& option : program->options)
    for (const std::string& name : option.names) EXPECT_TRUE(Has(page, RoffEscape(name))) << name;
  for (const DocumentedCommand& command : program->commands) {
    // Each command gets its own subsection header, with its name in bold and escaped as roff text.
    EXPECT_TRUE(Has(page, ".SS \\fB" + RoffEscape(command.name) + "\\fR")) << command.name;
    for (const DocumentedOption& option : command.options) {
      // Help options are not expected in a command's part of the page.
      if (option.help) continue;
      for (const std::string& name : option.names)
        EXPECT_TRUE(Has(page, RoffEscape(name))) << command.name << ' ' << name;
      // Choices are searched for unescaped.
      for (const std::string& choice : option.choices) EXPECT_TRUE(Has(page, choice)) << choice;
    }
  }
}

// The manual and --help list every status the program ends with, from the one table, and no other.
TEST_P(ProgramDocs, ManualAndHelpListTheExitStatusesOfTheTable) {
  std::optional<DocumentedProgram> program = ProgramNamed(GetParam());
  ASSERT_TRUE(program);
  ASSERT_FALSE(program->exit_statuses.empty());
  const std::string page = ManPage(*program, ReadTemplate(GetParam()), "1.0.0.1");
  const std::size_t section = page.find(".SH \"EXIT STATUS\"\n");
  ASSERT_NE(section, std::string::npos);
  // The section runs to the next .SH heading. When none follows, find gives npos, and substr takes
  // the rest of the page.
  const std::string statuses = page.substr(section, page.find(".SH ", section + 1) - section);
  std::size_t listed = 0;
  // Each status is one .TP paragraph opened with .B. Counting those openers must give the table's
  // size, which rules out extra entries.
  for (std::size_t at = statuses.find(".TP\n.B "); at != std::string::npos; at = statuses.find(".TP\n.B ", at + 1))
    ++listed;
  EXPECT_EQ(listed, program->exit_statuses.size()) << statuses;
  for (const ExitStatusMeaning& status : program->exit_statuses) {
    const std::string number = std::to_string(status.status);
    EXPECT_TRUE(Has(statuses, ".TP\n.B " + number + "\n" + RoffEscape(status.meaning))) << number;
    // The --help footer lists each status on a line indented by two spaces, with the number
    // followed by a space.
    EXPECT_TRUE(Has(program->help_footer, "\n  " + number + " ")) << number;
    EXPECT_TRUE(Has(program->help_footer, status.meaning)) << number;
  }
}

#ifdef PELLAR_DOCS_STATION
// The station program's manual is checked only in builds that define PELLAR_DOCS_STATION.
INSTANTIATE_TEST_SUITE_P(Programs, ProgramDocs, ::testing::Values("pellar", "pellar-cli", "pellar-station"));
#else
INSTANTIATE_TEST_SUITE_P(Programs, ProgramDocs, ::testing::Values("pellar", "pellar-cli"));
#endif

TEST(CompletionDocs, OffersEveryCommandAndOptionOfTheCommandLine) {
  std::optional<DocumentedProgram> program = ProgramNamed("pellar-cli");
  ASSERT_TRUE(program);
  std::string script = BashCompletion(*program);
  // The script must register the function _pellar_cli for pellar-cli.
  EXPECT_TRUE(Has(script, "complete -F _pellar_cli pellar-cli"));
  for (const DocumentedOption& option : program->options)
    for (const std::string& name : option.names) EXPECT_TRUE(HasWord(script, name)) << name;
  for (const DocumentedCommand& command : program->commands) {
    // A command must appear as a case label, bare or quoted, ending a line with ')'.
    EXPECT_TRUE(Has(script, " " + command.name + ")\n") || Has(script, " \"" + command.name + "\")\n")) << command.name;
    for (const DocumentedOption& option : command.options) {
      // Positional operands have no word to complete, so they are skipped.
      if (option.positional) continue;
      for (const std::string& name : option.names) EXPECT_TRUE(HasWord(script, name)) << command.name << ' ' << name;
    }
  }
}

TEST(CompletionDocs, KnowsTheFieldNamesAndWhereFilesGo) {
  std::string script = BashCompletion(*ProgramNamed("pellar-cli"));
  EXPECT_TRUE(Has(script, " read)\n")) << script;
  // The read command's positional completes from this fixed list of field names.
  EXPECT_TRUE(Has(script, "positionals=('words:sn pid vid manufacture bcd cmei model appkey version')")) << script;
  EXPECT_TRUE(Has(script, "positionals=('file')")) << script;  // update LISTFILE, inspect file
  EXPECT_TRUE(Has(script, "--simulate) _pellar_complete_value 'file'")) << script;
  EXPECT_TRUE(Has(script, "--path) _pellar_complete_value 'hidpath'")) << script;
}

TEST(RoffText, EscapesWhatRoffWouldTakeAsMarkup) {
  // Dashes are escaped and a backslash becomes \e. A leading dot or apostrophe, which roff would
  // read as a request, is guarded with \&.
  EXPECT_EQ(RoffEscape("--path"), "\\-\\-path");
  EXPECT_EQ(RoffEscape("a\\b"), "a\\eb");
  EXPECT_EQ(RoffEscape(".lzma"), "\\&.lzma");
  EXPECT_EQ(RoffEscape("'x"), "\\&'x");
}

TEST(ProgramDefinitions, KnowsOnlyOurPrograms) { EXPECT_FALSE(ProgramNamed("cat")); }

}  // namespace
}  // namespace pellar::docs
