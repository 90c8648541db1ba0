/*
 * Fills a roff manual page template by replacing @…@ placeholders with sections built from the
 * DocumentedProgram and from the failure-code table. Text from the definitions passes through
 * RoffEscape, in Bold, Italic or Sentence. The global option list includes help options; command
 * sections and the synopsis leave them out. A program without commands gets a one-line synopsis
 * with its own options. Otherwise there is one line per command. The version is inserted as given.
 */
#include "docs/man_page.h"

#include <sstream>

#include "store/failure_code.h"

namespace pellar::docs {
namespace {

std::string Bold(const std::string& text) { return "\\fB" + RoffEscape(text) + "\\fR"; }
std::string Italic(const std::string& text) { return "\\fI" + RoffEscape(text) + "\\fR"; }

std::string Sentence(std::string text) {
  // A full stop is added unless one ends the text; empty text stays empty.
  if (!text.empty() && text.back() != '.') text += '.';
  return RoffEscape(text);
}

// "-o FILE", "--device VID:PID", "LISTFILE".
std::string Usage(const DocumentedOption& option) {
  if (option.positional) return Italic(option.names.front());
  std::string usage;
  for (const std::string& name : option.names) usage += (usage.empty() ? "" : ", ") + Bold(name);
  if (option.TakesValue()) usage += " " + Italic(option.value_name);
  return usage;
}

// The short form in a synopsis: required ones bare, the others in brackets.
std::string SynopsisItem(const DocumentedOption& option) {
  // The synopsis uses an option's last name and Usage lists all of them. A positional shows its
  // first name in italics.
  std::string item = option.positional ? Italic(option.names.front()) : Bold(option.names.back());
  if (!option.positional && option.TakesValue()) item += " " + Italic(option.value_name);
  return option.required ? item : "[" + item + "]";
}

void WriteOptionList(const std::vector<DocumentedOption>& options, bool with_help, std::ostream& out) {
  for (const DocumentedOption& option : options) {
    // The list omits help options only when with_help is false, as it is for command sections.
    if (option.help && !with_help) continue;
    out << ".TP\n" << Usage(option) << '\n' << Sentence(option.description) << '\n';
    if (!option.choices.empty()) {
      std::string list;
      for (const std::string& choice : option.choices) list += (list.empty() ? "" : ", ") + Bold(choice);
      out << "One of " << list << ".\n";
    }
    if (option.required && !option.positional) out << "Required.\n";
  }
}

std::string Synopsis(const DocumentedProgram& program) {
  std::ostringstream out;
  if (program.commands.empty()) {
    out << ".B " << RoffEscape(program.name) << '\n';
    for (const DocumentedOption& option : program.options) out << SynopsisItem(option) << '\n';
    return out.str();
  }
  bool first = true;
  for (const DocumentedCommand& command : program.commands) {
    // .br puts each command's synopsis on its own line.
    if (!first) out << ".br\n";
    first = false;
    out << ".B " << RoffEscape(program.name) << "\n[\\fIoptions\\fR] " << Bold(command.name);
    for (const DocumentedOption& option : command.options)
      if (!option.help) out << ' ' << SynopsisItem(option);
    out << '\n';
  }
  return out.str();
}

std::string Commands(const DocumentedProgram& program) {
  std::ostringstream out;
  for (const DocumentedCommand& command : program.commands) {
    out << ".SS " << Bold(command.name) << '\n' << Sentence(command.description) << '\n';
    WriteOptionList(command.options, false, out);
  }
  return out.str();
}

std::string ExitStatuses(const DocumentedProgram& program) {
  std::ostringstream out;
  for (const ExitStatusMeaning& status : program.exit_statuses)
    out << ".TP\n.B " << status.status << '\n' << Sentence(status.meaning) << '\n';
  return out.str();
}

// Every failure code a unit may end with, from the one table the station decides them by.
std::string FailureCodes() {
  std::ostringstream out;
  for (const FailureCodeMeaning& code : FailureCodeMeanings())
    out << ".TP\n.B " << RoffEscape(FailureCodeName(code.code)) << '\n' << Sentence(code.meaning) << '\n';
  return out.str();
}

void ReplaceAll(std::string& text, const std::string& placeholder, const std::string& value) {
  // The search resumes after the inserted value, so a value that contains the placeholder is not
  // expanded again.
  for (std::size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size()))
    text.replace(at, placeholder.size(), value);
}

// A generated part ends with a newline, and the placeholder stands on a line of its own.
std::string WithoutLastNewline(std::string text) {
  // The template supplies the newline after the placeholder's line; keeping the generated one as
  // well would leave an empty line.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

}  // namespace

std::string RoffEscape(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    // A backslash becomes \e so it prints literally. A hyphen becomes \- so roff prints a minus
    // sign, as an option name is typed.
    if (c == '\\') escaped += "\\e";
    else if (c == '-') escaped += "\\-";
    else escaped += c;
  }
  // A leading dot or apostrophe would make the line a roff request; the zero-width \& before it
  // prevents that.
  if (!escaped.empty() && (escaped.front() == '.' || escaped.front() == '\'')) escaped.insert(0, "\\&");
  return escaped;
}

std::string ManPage(const DocumentedProgram& program, const std::string& page_template, const std::string& version) {
  std::ostringstream options;
  WriteOptionList(program.options, true, options);
  std::string page = page_template;
  ReplaceAll(page, "@SYNOPSIS@", WithoutLastNewline(Synopsis(program)));
  ReplaceAll(page, "@OPTIONS@", WithoutLastNewline(options.str()));
  ReplaceAll(page, "@COMMANDS@", WithoutLastNewline(Commands(program)));
  ReplaceAll(page, "@EXIT_STATUS@", WithoutLastNewline(ExitStatuses(program)));
  ReplaceAll(page, "@FAILURE_CODES@", WithoutLastNewline(FailureCodes()));
  ReplaceAll(page, "@VERSION@", version);
  return page;
}

}  // namespace pellar::docs
