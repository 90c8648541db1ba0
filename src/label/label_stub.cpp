// A stand-in until the label subsystem is built: loads a template as text and fills it
// naively; every printer is away.
#include <fstream>
#include <sstream>

#include "base/sha256_hex.h"
#include "label/label_printer.h"
#include "label/label_template.h"

namespace pellar {

// The field set is ignored. The whole file is read in binary so that the hash covers its exact
// bytes.
bool LoadLabelTemplate(const std::set<std::string>&, LabelSpec* spec, std::string* error) {
  std::ifstream in(spec->template_path, std::ios::binary);
  // On failure template_text and template_sha256 are left as they were.
  if (!in) {
    *error = "cannot read the label template " + spec->template_path;
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  spec->template_text = text.str();
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(spec->template_text.data());
  spec->template_sha256 = Sha256Hex(bytes, spec->template_text.size());
  return true;
}

bool RenderLabel(const LabelSpec& spec, const LabelValues& values, std::string* document, std::string*) {
  std::string text = spec.template_text;
  for (const auto& [name, value] : values) {
    const std::string mark = "{" + name + "}";
    // The search resumes after the inserted value, so a value containing its own mark is not
    // replaced again. Example: SN = "X1" turns "{SN}-{SN}" into "X1-X1"; a mark with no value
    // stays as written, and the result is always true.
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size()))
      text.replace(at, mark.size(), value);
  }
  *document = text;
  return true;
}

LabelValues MadeUpLabelValues(const std::set<std::string>& fields) {
  LabelValues values;
  // Each field gets its name plus "-0001", e.g. "SN" gives "SN-0001".
  for (const std::string& field : fields) values[field] = field + "-0001";
  return values;
}

const char* PrintFateCode(PrintFate fate) {
  switch (fate) {
    case PrintFate::kPrinted: return "printed";
    case PrintFate::kAway: return "printer-away";
    case PrintFate::kRefused: return "printer-refused";
    case PrintFate::kStopped: return "print-stopped";
    case PrintFate::kCancelled: return "print-cancelled";
  }
  return "printer-away";
}

namespace {
class AwayPrinter : public LabelPrinter {
 public:
  PrintOutcome Print(const std::string&, const PrintOptions&) override {
    // Every print is away and sends nothing.
    return {PrintFate::kAway, "printing is not built yet", "", 0};
  }
};
}  // namespace

std::unique_ptr<LabelPrinter> MakeLabelPrinter(const std::string&) { return std::make_unique<AwayPrinter>(); }

}  // namespace pellar
