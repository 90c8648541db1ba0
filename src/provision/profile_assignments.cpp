/*
 * Reads the [assign] table of a profile into one FieldAssignment per writable field, each taking
 * its value from a counter, a pool or a fixed text. ReadAssignments checks that each key names a
 * writable field and hands its table to a single AssignmentReader, which checks keys and source
 * and remembers the counter names seen across all entries. Any failure writes one message, led by
 * the TOML line, into the caller's error string and stops the reading. The assignments are sorted
 * by field at the end.
 */
#include "provision/profile_assignments.h"

#include <algorithm>
#include <set>

#include "device/command_frame.h"
#include "store/counter_format.h"

namespace pellar {
namespace {

const DeviceField* WritableField(std::string_view name) {
  for (const DeviceField& field : kDeviceFields)
    if (field.write && name == field.name) return &field;
  return nullptr;
}

std::string Line(const toml::node& node) { return "line " + std::to_string(node.source().begin.line) + ": "; }

// A value as the device will get it: encodable, and within one request's payload.
bool FitsOneRequest(const std::string& value, const TextCodec& codec, const std::string& where, std::string* error) {
  // Nothing comes back for a value the codec cannot represent.
  std::optional<std::string> bytes = codec.Encode(value);
  if (!bytes) {
    *error = where + "\"" + value + "\" cannot be encoded in " + codec.name();
    return false;
  }
  if (bytes->size() > kPayloadCapacity) {
    *error = where + "\"" + value.substr(0, 40) + "…\" is longer than " + std::to_string(kPayloadCapacity) +
             " bytes in " + codec.name();
    return false;
  }
  return true;
}

class AssignmentReader {
 public:
  // error_ refers to the caller's string, so Fail and FitsOneRequest write straight into it.
  AssignmentReader(const TextCodec& codec, std::string* error) : codec_(codec), error_(*error) {}

  bool Read(const DeviceField& field, const toml::table& entry, FieldAssignment* out) {
    static const std::set<std::string, std::less<>> kKeys = {"counter", "format", "first", "last",
                                                             "pool",    "column", "text"};
    for (auto&& [key, value] : entry)
      if (!kKeys.contains(key.str()))
        return Fail(value, "unknown key \"" + std::string(key.str()) + "\" for " + field.name);
    // Each contains counts as 0 or 1: an entry with both counter and text, or with none of the
    // three, is refused.
    const int sources = entry.contains("counter") + entry.contains("pool") + entry.contains("text");
    if (sources != 1) return Fail(entry, std::string(field.name) + " takes exactly one of counter, pool or text");
    out->field = &field;
    out->line = static_cast<int>(entry.source().begin.line);
    if (entry.contains("counter")) return ReadCounter(entry, out);
    if (entry.contains("pool")) return ReadPool(entry, out);
    return ReadText(entry, out);
  }

 private:
  bool Fail(const toml::node& node, const std::string& what) {
    error_ = Line(node) + what;
    return false;
  }

  bool TextOf(const toml::table& entry, const char* key, std::string* out) {
    const toml::node* node = entry.get(key);
    if (node == nullptr) return true;
    // A text that is empty is refused as well as a value that is no text.
    if (!node->is_string() || (*node->as_string())->empty())
      return Fail(*node, std::string("\"") + key + "\" takes a text that is not empty");
    *out = **node->as_string();
    return true;
  }

  bool NumberOf(const toml::table& entry, const char* key, std::int64_t* out) {
    const toml::node* node = entry.get(key);
    if (node == nullptr) return true;
    // Negative numbers are refused; a missing key leaves *out as it was.
    if (!node->is_integer() || **node->as_integer() < 0)
      return Fail(*node, std::string("\"") + key + "\" takes a whole number of 0 or more");
    *out = **node->as_integer();
    return true;
  }

  bool ReadCounter(const toml::table& entry, FieldAssignment* out) {
    out->source = FieldAssignment::Source::kCounter;
    CounterSpec& counter = out->counter;
    counter.field = out->field->name;
    if (!TextOf(entry, "counter", &counter.name) || !TextOf(entry, "format", &counter.format) ||
        !NumberOf(entry, "first", &counter.first) || !NumberOf(entry, "last", &counter.last))
      return false;
    if (counter.format.empty())
      return Fail(entry, "counter \"" + counter.name + "\" needs a format, e.g. \"SN-{n:06}\"");
    // "first" may be absent and keep the CounterSpec's own value, but "last" must be given.
    if (!entry.contains("last")) return Fail(entry, "counter \"" + counter.name + "\" needs its last value");
    std::string problem;
    std::optional<CounterFormat> format = CounterFormat::Parse(counter.format, &problem);
    if (!format) return Fail(*entry.get("format"), problem);
    // Checked only once both are read: first 10 with last 5 is refused.
    if (counter.first > counter.last)
      return Fail(*entry.get("last"), "counter \"" + counter.name + "\" ends before it begins");
    // counters_ lives as long as the reader, so one counter name on two fields is refused.
    if (!counters_.insert(counter.name).second)
      return Fail(entry, "counter \"" + counter.name + "\" is assigned to two fields");
    // The last value is the longest the counter gives.
    return FitsOneRequest(format->Format(counter.last), codec_, Line(entry), &error_);
  }

  bool ReadPool(const toml::table& entry, FieldAssignment* out) {
    out->source = FieldAssignment::Source::kPool;
    // The column is the field's own name unless a "column" key replaces it.
    out->column = out->field->name;
    return TextOf(entry, "pool", &out->pool) && TextOf(entry, "column", &out->column);
  }

  bool ReadText(const toml::table& entry, FieldAssignment* out) {
    out->source = FieldAssignment::Source::kText;
    // A text is fixed, so it is checked for encoding and size here, once, when read.
    return TextOf(entry, "text", &out->text) && FitsOneRequest(out->text, codec_, Line(entry), &error_);
  }

  const TextCodec& codec_;
  std::string& error_;
  std::set<std::string> counters_;
};

}  // namespace

bool ReadAssignments(const toml::node* node, const TextCodec& codec, std::vector<FieldAssignment>* assign,
                     std::string* error) {
  // A profile without [assign] yields no assignments and succeeds.
  if (node == nullptr) return true;
  const toml::table* table = node->as_table();
  if (table == nullptr) {
    *error = Line(*node) + "[assign] maps fields to their sources, e.g. SN = { counter = \"sn\", ... }";
    return false;
  }
  AssignmentReader reader(codec, error);
  for (auto&& [key, value] : *table) {
    const DeviceField* field = WritableField(key.str());
    if (field == nullptr) {
      *error = Line(value) + "\"" + std::string(key.str()) + "\" is not a field that can be written";
      return false;
    }
    const toml::table* entry = value.as_table();
    if (entry == nullptr) {
      *error = Line(value) + std::string(field->name) + " takes { counter = … }, { pool = … } or { text = … }";
      return false;
    }
    FieldAssignment assignment;
    if (!reader.Read(*field, *entry, &assignment)) return false;
    assign->push_back(assignment);
  }
  // Written in the order of the field table, whatever the file's order.
  std::sort(assign->begin(), assign->end(),
            [](const FieldAssignment& a, const FieldAssignment& b) { return a.field < b.field; });
  return true;
}

}  // namespace pellar
