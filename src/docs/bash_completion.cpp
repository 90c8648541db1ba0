/*
 * Generates a bash completion script from a DocumentedProgram's option definitions. The script's
 * value helper completes by kind: a file, a hidraw node, or a word list. The main function handles
 * the word typed after an option that takes a value through a case on $prev. Otherwise it walks
 * the earlier words, skipping options and their values, to find the command (possibly nested, like
 * "a b") and count its arguments. It then offers options, command names or the next positional
 * value. WriteValueCases and WriteCommandCases emit the case arms those steps switch on.
 */
#include "docs/bash_completion.h"

#include <sstream>

namespace pellar::docs {
namespace {

std::string Joined(const std::vector<std::string>& words) {
  std::string joined;
  for (const std::string& word : words) joined += (joined.empty() ? "" : " ") + word;
  return joined;
}

std::string FunctionName(const std::string& program) {
  // A hyphen is not valid in the function name: "pellar-docs" gives "_pellar_docs".
  std::string name = "_" + program;
  for (char& c : name)
    if (c == '-') c = '_';
  return name;
}

// What to offer for a value: "file", "hidpath", "words:a b c", or "" (free text).
std::string ValueKind(const DocumentedOption& option) {
  // Choices win over the file and HIDPATH kinds.
  if (!option.choices.empty()) return "words:" + Joined(option.choices);
  if (option.WantsFile()) return "file";
  if (option.value_name == "HIDPATH") return "hidpath";
  return "";
}

// With taking_value, only options that take a value are listed; the script skips the word after
// these.
std::vector<std::string> Names(const std::vector<DocumentedOption>& options, bool taking_value) {
  std::vector<std::string> names;
  for (const DocumentedOption& option : options)
    if (!option.positional && (!taking_value || option.TakesValue()))
      names.insert(names.end(), option.names.begin(), option.names.end());
  return names;
}

// One case per option that takes a value, for the word after it.
void WriteValueCases(const DocumentedProgram& program, std::ostream& out) {
  std::vector<const DocumentedOption*> options;
  // Program options and every command's options share one case on $prev, since the previous word
  // is matched whatever the command.
  for (const DocumentedOption& option : program.options) options.push_back(&option);
  for (const DocumentedCommand& command : program.commands)
    for (const DocumentedOption& option : command.options) options.push_back(&option);
  std::vector<std::string> done;
  for (const DocumentedOption* option : options) {
    if (option->positional || !option->TakesValue()) continue;
    std::string names;
    for (const std::string& name : option->names) names += (names.empty() ? "" : "|") + name;
    bool seen = false;
    // Duplicates are detected by the joined names. An option repeated across commands gets one
    // arm, with the kind of its first occurrence.
    for (const std::string& name : done) seen = seen || name == names;
    if (seen) continue;
    done.push_back(names);
    out << "    " << names << ") _pellar_complete_value '" << ValueKind(*option) << "'; return ;;\n";
  }
}

void WriteCommandCases(const DocumentedProgram& program, std::ostream& out) {
  for (const DocumentedCommand& command : program.commands) {
    std::vector<std::string> kinds;
    for (const DocumentedOption& option : command.options)
      if (option.positional) kinds.push_back("'" + ValueKind(option) + "'");
    // A command of commands takes its command's name first.
    if (!command.subcommands.empty()) kinds = {"'words:" + Joined(command.subcommands) + "'"};
    const bool nested = command.name.find(' ') != std::string::npos;
    // A nested command's name contains a space and is quoted so the case pattern matches it as one
    // string. Its arm sets the per-command variables the loop and the final completion read.
    out << "        " << (nested ? "\"" + command.name + "\"" : command.name) << ")\n"
        << "          subcommands=\"" << Joined(command.subcommands) << "\"\n"
        << "          options=\"" << Joined(Names(command.options, false)) << "\"\n"
        << "          value_options=\"" << Joined(Names(command.options, true)) << "\"\n"
        << "          positionals=(" << Joined(kinds) << ") ;;\n";
  }
}

}  // namespace

std::string BashCompletion(const DocumentedProgram& program) {
  std::vector<std::string> command_names;
  for (const DocumentedCommand& command : program.commands)
    if (command.name.find(' ') == std::string::npos) command_names.push_back(command.name);
  const std::string function = FunctionName(program.name);
  std::ostringstream out;
  // Word choices are matched against the current word lowercased. A HID path with nothing typed
  // globs "/dev/hidraw*".
  out << "# bash completion for " << program.name << "                    -*- shell-script -*-\n"
      << "# Written by pellar-docs from the program's own option definitions.\n\n"
      << "_pellar_complete_value() {\n"
      << "  case \"$1\" in\n"
      << "    file) _filedir ;;\n"
      << "    hidpath) COMPREPLY=($(compgen -G \"${cur:-/dev/hidraw}*\")) ;;\n"
      << "    words:*) COMPREPLY=($(compgen -W \"${1#words:}\" -- \"${cur,,}\")) ;;\n"
      << "  esac\n"
      << "}\n\n"
      << function << "() {\n"
      << "  local cur prev words cword\n"
      << "  _init_completion || return\n\n"
      << "  local common=\"" << Joined(Names(program.options, false)) << "\"\n"
      << "  local common_values=\"" << Joined(Names(program.options, true)) << "\"\n"
      << "  local commands=\"" << Joined(command_names) << "\"\n\n"
      << "  case \"$prev\" in\n";
  WriteValueCases(program, out);
  out << "  esac\n\n"
      << "  # The command, and how many arguments stand after it, skipping options and their values.\n"
      << "  local command=\"\" count=0 i word\n"
      << "  local options=\"\" value_options=\"\" subcommands=\"\" positionals=()\n"
      << "  for ((i = 1; i < cword; i++)); do\n"
      << "    word=${words[i]}\n"
      << "    if [[ \" $common_values $value_options \" == *\" $word \"* ]]; then ((i++)); continue; fi\n"
      << "    [[ $word == -* ]] && continue\n"
      << "    if [[ -z $command || ( -n $subcommands && $count -eq 0 ) ]]; then\n"
      << "      command=${command:+$command }$word\n"
      << "      case \"$command\" in\n";
  WriteCommandCases(program, out);
  out << "      esac\n"
      << "    else\n"
      << "      ((count++))\n"
      << "    fi\n"
      << "  done\n\n"
      << "  if [[ $cur == -* ]]; then\n"
      << "    COMPREPLY=($(compgen -W \"$options $common\" -- \"$cur\"))\n"
      << "  elif [[ -z $command ]]; then\n"
      << "    COMPREPLY=($(compgen -W \"$commands\" -- \"$cur\"))\n"
      << "  elif ((count < ${#positionals[@]})); then\n"
      << "    _pellar_complete_value \"${positionals[count]}\"\n"
      << "  fi\n"
      << "} &&\n"
      << "  complete -F " << function << ' ' << program.name << '\n';
  return out.str();
}

}  // namespace pellar::docs
