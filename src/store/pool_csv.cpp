/*
 * Turns the bytes of a pool file into a PoolFile, or refuses it with a message naming the path and
 * a line. ReadRegularFile loads the file whole. Parse feeds it to libcsv one line at a time, so
 * the Collector can count lines while the callbacks gather fields into records, and it keeps each
 * record's closing line beside it. The first record becomes the header, which CheckHeader refuses
 * if it looks separated by semicolons or tabs. Every later value passes CheckValue before its row
 * is kept.
 */
#include "store/pool_csv.h"

#include <csv.h>

#include <algorithm>

#include "base/regular_file.h"

namespace pellar {
namespace {

// What a field of the device holds, in wire bytes.
constexpr std::size_t kFieldLimit = 1010;

// The records libcsv hands over, with the line each ended on.
struct Collector {
  // The line being read, counting from 1; Parse raises it after each chunk that ends in a newline.
  std::size_t line = 1;
  // OnRecordEnd moves it to the line after the one a record closed on, so a parse error names the
  // line where its broken record began.
  std::size_t record_line = 1;  // where the record being read began
  std::vector<std::string> record;
  std::vector<std::vector<std::string>> records;
  // Parallel to records: lines[i] is the line records[i] ended on, so a quoted value that spans
  // lines gives its last line.
  std::vector<std::size_t> lines;
};

void OnField(void* text, std::size_t size, void* data) {
  auto* collector = static_cast<Collector*>(data);
  collector->record.emplace_back(static_cast<const char*>(text), size);
}

void OnRecordEnd(int /*terminator*/, void* data) {
  auto* collector = static_cast<Collector*>(data);
  // Moving the record out and then clearing it leaves an empty vector ready for the next record's
  // fields.
  collector->records.push_back(std::move(collector->record));
  collector->lines.push_back(collector->line);
  collector->record.clear();
  collector->record_line = collector->line + 1;
}

bool Parse(const std::string& bytes, Collector* collector, std::string* error) {
  csv_parser parser{};
  csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI);
  // A UTF-8 byte-order mark at the start is skipped, so it does not become part of the first
  // column's name.
  std::size_t start = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  bool ok = true;
  // Line by line, so a record knows the line it stands on.
  while (ok && start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    end = end == std::string::npos ? bytes.size() : end + 1;
    // csv_parse returns how many bytes it consumed; fewer than it was given means a parse error,
    // and that ends the loop.
    ok = csv_parse(&parser, bytes.data() + start, end - start, OnField, OnRecordEnd, collector) == end - start;
    if (ok && bytes[end - 1] == '\n') ++collector->line;
    start = end;
  }
  // With CSV_STRICT_FINI, csv_fini flushes a last record that has no newline and fails on a quote
  // still open at the end.
  if (ok) ok = csv_fini(&parser, OnField, OnRecordEnd, collector) == 0;
  if (!ok) {
    *error = "line " + std::to_string(collector->record_line) + ": " +
             (csv_error(&parser) == CSV_EPARSE ? "a quoted value is not closed, or a quote stands inside a value "
                                                 "(quote the whole value and double the quotes in it)"
                                               : csv_strerror(csv_error(&parser)));
  }
  csv_free(&parser);
  return ok;
}

// Tries three refusals in order: a byte below 0x20 or DEL, then a value the codec cannot encode,
// then the encoded size, which is measured in wire bytes rather than the file's bytes.
bool CheckValue(const std::string& value, const std::string& column, const TextCodec& codec, std::string* error) {
  if (std::any_of(value.begin(), value.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
    *error = "the value of " + column + " holds a control character";
    return false;
  }
  std::optional<std::string> wire = codec.Encode(value);
  if (!wire) {
    *error = "\"" + value + "\" (" + column + ") cannot be written in " + codec.name();
    return false;
  }
  if (wire->size() > kFieldLimit) {
    *error = "the value of " + column + " takes " + std::to_string(wire->size()) + " bytes in " + codec.name() +
             "; a field holds at most " + std::to_string(kFieldLimit);
    return false;
  }
  return true;
}

// A file saved with semicolons (or tabs) between its columns reads as one column named after all
// of them; importing it would make a pool that the right file can no longer join.
bool CheckHeader(const std::vector<std::string>& columns, std::string* problem) {
  for (const std::string& column : columns) {
    const std::size_t separator = column.find_first_of(";\t");
    if (separator == std::string::npos) continue;
    // The suggestion shows the name with each semicolon or tab replaced by a comma, so "a;b" is
    // shown as "a,b"; only the first such column is reported.
    std::string commas = column;
    for (char& c : commas)
      if (c == ';' || c == '\t') c = ',';
    std::string text = "the header \"" + column;
    text += "\" reads as one column: a pool file separates its columns with commas (" + commas;
    // The word is chosen from the first separator found, so a name holding both is described by
    // whichever comes first.
    text += std::string("), not ") + (column[separator] == ';' ? "semicolons" : "tabs");
    *problem = std::move(text);
    return false;
  }
  return true;
}

}  // namespace

std::optional<PoolFile> ReadPoolCsv(const std::string& path, const TextCodec& codec, std::string* error) {
  FileRead read = ReadRegularFile(path, kPoolFileLimit);
  if (!read.ok()) {
    *error = path + " " + FileReadProblem(read, kPoolFileLimit);
    return std::nullopt;
  }
  Collector collector;
  std::string problem;
  if (!Parse(read.bytes, &collector, &problem)) {
    *error = path + ", " + problem;
    return std::nullopt;
  }
  // A file of no bytes, or of only a byte-order mark, gives no records.
  if (collector.records.empty()) {
    *error = path + " is empty: it needs a header line naming the columns";
    return std::nullopt;
  }
  PoolFile pool;
  pool.columns = std::move(collector.records.front());
  if (!CheckHeader(pool.columns, &problem)) {
    *error = path + ", line " + std::to_string(collector.lines.front()) + ": " + problem;
    return std::nullopt;
  }
  // Record 0 is the header, so record i becomes row i-1, with its line carried alongside in
  // pool.lines.
  for (std::size_t record = 1; record < collector.records.size(); ++record) {
    const auto& values = collector.records[record];
    // Only as many values as the header has columns are checked, each named by its column; a row
    // of another length is still kept.
    for (std::size_t column = 0; column < values.size() && column < pool.columns.size(); ++column) {
      if (!CheckValue(values[column], pool.columns[column], codec, &problem)) {
        *error = path + ", line " + std::to_string(collector.lines[record]) + ": ";
        *error += problem;
        return std::nullopt;
      }
    }
    pool.rows.push_back(values);
    pool.lines.push_back(collector.lines[record]);
  }
  return pool;
}

}  // namespace pellar
