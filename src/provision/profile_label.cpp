/*
 * Reads a profile's [label] table into a LabelSpec and builds the set of names a label template
 * may use. ReadLabelStep first refuses any unknown key. It then reads template and printer as
 * non-empty texts, checks the printer name and reads copies. Last, it resolves the template path
 * against the folder it is given and lets LoadLabelTemplate check the template's placeholders
 * against that set. The first refusal stops the read and leaves *label untouched.
 */
#include "provision/profile_label.h"

#include "info/device_field.h"
#include "label/label_template.h"
#include "label/socket_printer.h"

namespace pellar {
namespace {

constexpr int kCopiesMost = 100;

bool Fail(const toml::node* node, const std::string& what, std::string* error) {
  *error = "line " + std::to_string(node != nullptr ? node->source().begin.line : 1) + ": " + what;
  return false;
}

// A missing key is reported at the table's line; a key that is present but not a non-empty text is
// reported at its own line.
bool ReadText(const toml::table& table, const char* key, std::string* out, std::string* error) {
  const toml::node* node = table.get(key);
  if (node == nullptr) return Fail(&table, std::string("[label] names no \"") + key + "\"", error);
  if (!node->is_string() || (**node->as_string()).empty())
    return Fail(node, std::string("[label] \"") + key + "\" takes a text", error);
  *out = **node->as_string();
  return true;
}

// A CUPS queue's name is printable, without spaces, "/" or "#" (lpadmin's own rule).
bool CheckPrinter(const toml::node* node, const std::string& printer, std::string* error) {
  // Any "://" hands the whole text to ParseSocketPrinter; its host and port are discarded here,
  // and only its verdict and problem text are used.
  if (printer.find("://") != std::string::npos) {
    std::string host;
    std::string port;
    std::string problem;
    return ParseSocketPrinter(printer, &host, &port, &problem) ||
           Fail(node, "[label] \"printer\": " + problem + " (e.g. socket://192.0.2.7:9100)", error);
  }
  // Otherwise each byte is checked: anything up to space (control bytes included), DEL, "/" and
  // "#" refuse the name, so "front desk" fails while "front_desk" passes.
  for (char c : printer)
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7F || c == '/' || c == '#')
      return Fail(node, "[label] \"printer\" \"" + printer + "\" is neither a CUPS queue's name nor socket://HOST:PORT",
                  error);
  return true;
}

// An absent "copies" leaves the spec's own value; a present one must be an integer from 1 to
// kCopiesMost inclusive.
bool ReadCopies(const toml::table& table, int* copies, std::string* error) {
  const toml::node* node = table.get("copies");
  if (node == nullptr) return true;
  if (!node->is_integer() || **node->as_integer() < 1 || **node->as_integer() > kCopiesMost)
    return Fail(node, "[label] \"copies\" takes a whole number from 1 to " + std::to_string(kCopiesMost), error);
  *copies = static_cast<int>(**node->as_integer());
  return true;
}

}  // namespace

std::set<std::string> KnownLabelPlaceholders(const std::set<std::string>& fields) {
  std::set<std::string> known = fields;
  for (const DeviceField& field : kDeviceFields) known.insert(field.name);
  // These unit names are allowed whatever the profile assigns, alongside the assigned and device
  // fields.
  known.insert({"unit_id", "label", "release", "date"});
  return known;
}

bool ReadLabelStep(const toml::node* node, const std::string& folder, const std::set<std::string>& known,
                   std::optional<LabelSpec>* label, std::string* error) {
  if (node == nullptr) return true;
  const toml::table* table = node->as_table();
  if (table == nullptr) return Fail(node, "[label] is a table: template, printer, copies", error);
  for (auto&& [key, value] : *table)
    if (key.str() != "template" && key.str() != "printer" && key.str() != "copies")
      return Fail(&value, "[label] has no key \"" + std::string(key.str()) + "\" (template, printer, copies)", error);
  LabelSpec spec;
  std::string path;
  if (!ReadText(*table, "template", &path, error) || !ReadText(*table, "printer", &spec.printer, error) ||
      !CheckPrinter(table->get("printer"), spec.printer, error) || !ReadCopies(*table, &spec.copies, error))
    return false;
  // ReadText refused an empty path, so front() has a byte to look at. Example: folder "prof/" and
  // "tag.lbl" give "prof/tag.lbl", while "/srv/tag.lbl" stays as it is.
  spec.template_path = path.front() == '/' ? path : folder + path;
  std::string problem;
  // A template problem is reported at the "template" key's line.
  if (!LoadLabelTemplate(known, &spec, &problem)) return Fail(table->get("template"), problem, error);
  *label = std::move(spec);
  return true;
}

}  // namespace pellar
