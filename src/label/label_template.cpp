/*
 * Loads a label template from disk, picks its kind (ZPL or PDF) from the file's extension, keeps
 * its text and SHA-256 in the spec, and then checks it. Placeholders are checked first, for their
 * syntax and for names among the known ones, and then the kind's own checker runs. RenderLabel
 * dispatches on the same kind, so it relies on a spec that LoadLabelTemplate filled.
 * MadeUpLabelValues gives sample values so a template can be previewed without a real unit.
 */
#include "label/label_template.h"

#include <ctime>
#include <vector>

#include "base/regular_file.h"
#include "base/sha256_hex.h"
#include "label/pdf_label.h"
#include "label/placeholder_text.h"
#include "label/zpl_label.h"

namespace pellar {
namespace {

// A label's template is a page of text; a larger file is no template.
constexpr std::size_t kTemplateLimit = std::size_t{1024} * 1024;

// The size test comes first so the subtraction cannot wrap. For example, "a.zpl" against ".zpl"
// compares from index 1.
bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Placeholder syntax and names are checked before the kind's checker, so an unclosed or unknown
// placeholder is reported ahead of any layout or field problem.
bool CheckTemplate(const std::set<std::string>& known, const LabelSpec& spec, std::string* error) {
  std::vector<Placeholder> found;
  if (!FindPlaceholders(spec.template_text, &found, error) || !CheckPlaceholdersKnown(found, known, error))
    return false;
  return spec.kind == LabelKind::kZpl ? CheckZplTemplate(spec.template_text, error)
                                      : CheckPdfTemplate(spec.template_text, error);
}

}  // namespace

bool LoadLabelTemplate(const std::set<std::string>& known, LabelSpec* spec, std::string* error) {
  const std::string& path = spec->template_path;
  // The match is case-sensitive, so "x.ZPL" is refused like any other extension.
  if (EndsWith(path, ".zpl")) spec->kind = LabelKind::kZpl;
  else if (EndsWith(path, ".label")) spec->kind = LabelKind::kPdf;
  else {
    *error = "the label template \"" + path + "\" is neither a .zpl file nor a .label file";
    return false;
  }
  const FileRead read = ReadRegularFile(path, kTemplateLimit);
  if (!read.ok()) {
    *error = "the label template \"" + path + "\" " + FileReadProblem(read, kTemplateLimit);
    return false;
  }
  // The text and the hash are stored before the checks run, so a spec that fails the checks still
  // holds both when false is returned.
  spec->template_text = read.bytes;
  spec->template_sha256 = Sha256Hex(read.bytes);
  std::string problem;
  // The checker writes into a local string so its reason can be prefixed with the template's path.
  if (CheckTemplate(known, *spec, &problem)) return true;
  *error = "the label template \"" + path + "\", " + problem;
  return false;
}

bool RenderLabel(const LabelSpec& spec, const LabelValues& values, std::string* document, std::string* error) {
  return spec.kind == LabelKind::kZpl ? FillZpl(spec.template_text, values, document, error)
                                      : RenderPdfLabel(spec.template_text, values, document, error);
}

LabelValues MadeUpLabelValues(const std::set<std::string>& fields) {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  // gmtime_r takes the date in UTC. The 16-byte buffer easily holds "YYYY-MM-DD" and its
  // terminating NUL.
  gmtime_r(&now, &utc);
  char date[16] = {};
  std::strftime(date, sizeof date, "%Y-%m-%d", &utc);
  // The fixed sample values go in first. emplace never overwrites a key, so a field also named
  // "date" keeps today's date.
  LabelValues values{{"unit_id", "1"}, {"label", "A1"}, {"release", "1.0.0"}, {"date", date}};
  // Each other field gets a visible dummy value; for example, "serial" gets "serial-PREVIEW-0001".
  for (const std::string& field : fields) values.emplace(field, field + "-PREVIEW-0001");
  return values;
}

}  // namespace pellar
