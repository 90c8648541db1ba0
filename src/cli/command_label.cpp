/*
 * "label preview" reads a station profile the way a station would, apart from checking its list.
 * It fills the [label] template with made-up values for the placeholders the profile can supply,
 * then writes the rendered ZPL or PDF to a file or standard output. A profile that cannot be read,
 * or has no [label] table, is a usage error; a template that cannot be rendered is a failure.
 */
#include <CLI/CLI.hpp>

#include <fstream>
#include <memory>
#include <ostream>

#include "base/regular_file.h"
#include "base/terminal_text.h"
#include "cli/cli_app.h"
#include "label/label_template.h"
#include "provision/profile_label.h"
#include "provision/station_profile.h"

namespace pellar::cli {
namespace {

struct LabelOptions {
  std::string profile;
  std::string output;
};

// The profile as a station reads it, save its list: a label can be checked before the release
// it goes with is in place.
std::optional<StationProfile> ReadProfile(CliEnvironment& environment, const std::string& path) {
  std::string error;
  const FileRead read = ReadRegularFile(path, kTextFileLimit);
  std::optional<StationProfile> profile;
  // A read failure and a parse failure both end in error, so the message below covers either.
  if (!read.ok()) error = FileReadProblem(read, kTextFileLimit);
  else profile = ParseStationProfile(read.bytes, path, environment.link.codec(), &error, ListCheck::kElsewhere);
  if (!profile) environment.err << "pellar-cli: the profile \"" << EscapeForTerminal(path) << "\", " << error << '\n';
  return profile;
}

// The names of the fields the profile assigns; the set drops a field assigned twice.
std::set<std::string> AssignedFields(const StationProfile& profile) {
  std::set<std::string> fields;
  for (const FieldAssignment& assignment : profile.assign) fields.insert(assignment.field->name);
  return fields;
}

bool WriteDocument(const std::string& path, const std::string& document, CliEnvironment& environment) {
  // "-" means standard output, and success is the stream's state after the write.
  if (path == "-") {
    environment.out << document;
    return static_cast<bool>(environment.out);
  }
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << document;
  // The file is closed before its state is tested, so a failure while flushing also counts as a
  // failed write.
  file.close();
  if (file) return true;
  environment.err << "pellar-cli: cannot write \"" << EscapeForTerminal(path) << "\"\n";
  return false;
}

int Preview(CliEnvironment& environment, const LabelOptions& options) {
  std::optional<StationProfile> profile = ReadProfile(environment, options.profile);
  if (!profile) return kExitUsage;
  if (!profile->label_step) {
    environment.err << "pellar-cli: the profile \"" << EscapeForTerminal(options.profile)
                    << "\" has no [label] table\n";
    return kExitUsage;
  }
  const LabelSpec& label = *profile->label_step;
  // Made-up values are made for the placeholders that match what the profile assigns, so the
  // preview shows every value a real unit's label could carry.
  const LabelValues values = MadeUpLabelValues(KnownLabelPlaceholders(AssignedFields(*profile)));
  std::string document;
  std::string error;
  if (!RenderLabel(label, values, &document, &error)) {
    environment.err << "pellar-cli: the label template \"" << EscapeForTerminal(label.template_path) << "\", "
                    << EscapeForTerminal(error) << '\n';
    return kExitFailed;
  }
  std::string output = options.output;
  // Without --output, the file name follows the label's kind: ZPL gets .zpl, and anything else
  // gets .pdf.
  if (output.empty()) output = label.kind == LabelKind::kZpl ? "label-preview.zpl" : "label-preview.pdf";
  if (!WriteDocument(output, document, environment)) return kExitFailed;
  // When the label went to standard output, the message is skipped, so out carries only the
  // document.
  if (output != "-")
    environment.err << "pellar-cli: wrote the label of a made-up unit (SN " << values.at("SN") << ") to "
                    << EscapeForTerminal(output) << '\n';
  return kExitOk;
}

}  // namespace

void AddLabelCommands(CLI::App& app, CommandRegistry& commands) {
  CLI::App* label = app.add_subcommand("label", "Check a station's label before a line prints it");
  label->require_subcommand(1);
  auto options = std::make_shared<LabelOptions>();
  CLI::App* preview = label->add_subcommand(
      "preview",
      "Fill the profile's label template ([label] table) with the values of a made-up unit and write the result: "
      "ZPL as it would be sent, or the PDF label. Nothing is printed and no device or store is touched. A template "
      "that cannot be filled is refused with its line");
  preview->add_option("--profile", options->profile, "The station profile naming the label")
      ->required()
      ->type_name("FILE");
  preview
      ->add_option("--output", options->output,
                   "Where the label goes; - for standard output (default: label-preview.zpl or label-preview.pdf "
                   "in the current folder)")
      ->type_name("FILE");
  commands.Add(preview, [options](CliEnvironment& environment) { return Preview(environment, *options); });
}

}  // namespace pellar::cli
