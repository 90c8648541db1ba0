/*
 * Keeps the issued_values table, where each value a counter or pool hands out is stored once per
 * field, and checks a new counter against what its field already holds. For SN, CMEI and AppKey,
 * values are compared after trimming spaces and tabs and upper-casing. NormalisedValue does this
 * in C++ and NormalisedValueSql does the same in SQL. Record and Find normalise before they touch
 * the table, so a lookup matches whatever case or blanks the value came with. CheckCounter first
 * compares the counter with each other counter of the field by format and range, then tests each
 * pool value of the field against the counter's format.
 */
#include "store/issued_values.h"

#include <algorithm>

#include "store/counter_format.h"

namespace pellar {
namespace {

// The fields whose values ignore case and surrounding blanks. NormalisedValueSql spells out the
// same list, so the two must change together.
bool IsCaseless(const std::string& field) { return field == "SN" || field == "CMEI" || field == "AppKey"; }

std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// Only space and tab count as blanks, the same two characters the SQL trim removes.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string TrimFront(const std::string& text) {
  std::size_t start = 0;
  while (start < text.size() && IsBlank(text[start])) ++start;
  return text.substr(start);
}

std::string TrimBack(const std::string& text) {
  std::size_t end = text.size();
  while (end > 0 && IsBlank(text[end - 1])) --end;
  return text.substr(0, end);
}

// The counter's format as it makes normalised values of its field.
std::optional<CounterFormat> NormalisedFormat(const CounterSpec& counter) {
  // Parses with no error output. A format that does not parse gives nullopt, and every caller
  // treats that counter as making nothing it can compare.
  std::optional<CounterFormat> format = CounterFormat::Parse(counter.format, nullptr);
  // For a caseless field, the format is rebuilt to look like a normalised value: the text before
  // the number is upper-cased with leading blanks dropped, and the text after it is upper-cased
  // with trailing blanks dropped. For example, " sn-{n:04}" becomes "SN-{n:04}".
  if (!format || !IsCaseless(counter.field)) return format;
  // Writes the number back with its zero-pad width, or bare when the width is 0.
  const std::string number = format->width() == 0 ? "{n}" : "{n:0" + std::to_string(format->width()) + "}";
  return CounterFormat::Parse(Upper(TrimFront(format->before())) + number + Upper(TrimBack(format->after())), nullptr);
}

// Computes 10 to the power by repeated multiplication. Callers pass a width minus one, so a width
// of 4 gives 1000.
std::int64_t PowerOfTen(int exponent) {
  std::int64_t power = 1;
  for (int i = 0; i < exponent; ++i) power *= 10;
  return power;
}

// The numbers for which both counters make the same text, as a range, or nullopt. Only counters
// that differ in nothing but the width are compared here; a value that meets another made some
// other way is caught when it is drawn.
std::optional<std::pair<std::int64_t, std::int64_t>> SharedNumbers(const CounterSpec& a, const CounterSpec& b) {
  // Both formats are compared in their normalised form, so counters that differ only in the case
  // or blanks around the number still count as the same.
  std::optional<CounterFormat> one = NormalisedFormat(a);
  std::optional<CounterFormat> other = NormalisedFormat(b);
  // Counters with different text around the number are not compared here and share nothing.
  if (!one || !other || one->before() != other->before() || one->after() != other->after()) return std::nullopt;
  // These two lines take the overlap of the two ranges of n.
  std::int64_t low = std::max(a.first, b.first);
  const std::int64_t high = std::min(a.last, b.last);
  // Of two widths, the texts agree only where the number fills the wider one by itself.
  if (one->width() != other->width()) low = std::max(low, PowerOfTen(std::max(one->width(), other->width()) - 1));
  // Ranges that do not overlap, or that lie wholly below the point where the widths agree, share
  // no numbers.
  if (low > high) return std::nullopt;
  return std::make_pair(low, high);
}

std::string Describe(const CounterSpec& counter) {
  return "counter \"" + counter.name + "\" (" + counter.format + ", " + std::to_string(counter.first) + " to " +
         std::to_string(counter.last) + ")";
}

}  // namespace

// Trims and then upper-cases only for the caseless fields; a value of any other field is compared
// exactly as given.
std::string NormalisedValue(const std::string& field, const std::string& value) {
  return IsCaseless(field) ? Upper(TrimBack(TrimFront(value))) : value;
}

// Both arguments are spliced in as SQL text, such as column names; they are not bound as
// parameters. SQLite trims space and char(9), the tab; PostgreSQL's btrim uses E' \t'. The IN list
// must match IsCaseless.
std::string NormalisedValueSql(SqlDialect dialect, const std::string& field, const std::string& value) {
  const std::string trimmed = dialect == SqlDialect::kSqlite ? "trim(" + value + ", ' ' || char(9))"
                                                             : "btrim(" + value + ", E' \\t')";
  return "CASE WHEN " + field + " IN ('SN', 'CMEI', 'AppKey') THEN upper(" + trimmed + ") ELSE " + value + " END";
}

// A counter's message names its n; a pool's names only the pool, and the row id stays out of it.
std::string DescribeKnown(const KnownValue& known) {
  if (known.kind == "pool") return "pool \"" + known.source + "\"";
  return "counter \"" + known.source + "\" (n " + std::to_string(known.key) + ")";
}

// Returns n only when the normalised format reads a number out of the value and that number lies
// within first..last. For example, with first 1 and last 100, a value carrying 150 gives nullopt.
std::optional<std::int64_t> CounterMakes(const CounterSpec& counter, const std::string& value) {
  std::optional<CounterFormat> format = NormalisedFormat(counter);
  if (!format) return std::nullopt;
  std::optional<std::int64_t> n = format->NumberOf(value);
  if (!n || *n < counter.first || *n > counter.last) return std::nullopt;
  return n;
}

// ON CONFLICT DO NOTHING turns a duplicate into a quiet no-op with 0 changes. That is how
// *recorded tells a new value from one the field already held, whichever source recorded it first.
SqlStatus IssuedValues::Record(const std::string& field, const std::string& value, const KnownValue& source,
                               bool* recorded, std::string* error) {
  SqlResult inserted = database_.Execute(
      "INSERT INTO issued_values (field, value, kind, source, key) VALUES (?, ?, ?, ?, ?) ON CONFLICT DO NOTHING",
      {field, NormalisedValue(field, value), source.kind, source.source, source.key});
  if (!inserted.ok()) return Failed(inserted, error);
  *recorded = inserted.changes > 0;
  return SqlStatus::kOk;
}

// *known is left untouched when nothing matches. Only the first row returned is read.
SqlStatus IssuedValues::Find(const std::string& field, const std::string& value, std::optional<KnownValue>* known,
                             std::string* error) {
  SqlResult found = database_.Execute("SELECT kind, source, key FROM issued_values WHERE field = ? AND value = ?",
                                      {field, NormalisedValue(field, value)});
  if (!found.ok()) return Failed(found, error);
  if (!found.rows.empty())
    *known = KnownValue{found.rows[0][0].value_or(""), found.rows[0][1].value_or(""), ToInteger(found.rows[0][2])};
  return SqlStatus::kOk;
}

// Pools are checked only when no counter conflicts, so only the first conflict found is reported.
SqlStatus IssuedValues::CheckCounter(const CounterSpec& counter, std::string* error) {
  SqlStatus status = CheckAgainstCounters(counter, error);
  return status == SqlStatus::kOk ? CheckAgainstPools(counter, error) : status;
}

SqlStatus IssuedValues::CheckAgainstCounters(const CounterSpec& counter, std::string* error) {
  std::vector<CounterSpec> others;
  SqlStatus status = CountersOfField(database_, counter.field, &others, error);
  if (status != SqlStatus::kOk) return status;
  for (const CounterSpec& other : others) {
    // The counter is skipped by its own name, so checking a counter that is already stored does
    // not find a conflict with itself.
    if (other.name == counter.name) continue;
    auto shared = SharedNumbers(counter, other);
    if (!shared) continue;
    *error = Describe(counter) + " would give " + counter.field + " values that " + Describe(other) + " gives too (n " +
             std::to_string(shared->first) + " to " + std::to_string(shared->second) +
             "): give the counters ranges that do not meet, or another format";
    return SqlStatus::kConflict;
  }
  return SqlStatus::kOk;
}

// Every pool value of the field is fetched and tested one by one, so the check costs as much as
// the field's pools are large.
SqlStatus IssuedValues::CheckAgainstPools(const CounterSpec& counter, std::string* error) {
  SqlResult values = database_.Execute("SELECT value, source FROM issued_values WHERE field = ? AND kind = 'pool'",
                                       {counter.field});
  if (!values.ok()) return Failed(values, error);
  for (const SqlRow& row : values.rows) {
    std::optional<std::int64_t> n = CounterMakes(counter, row[0].value_or(""));
    if (!n) continue;
    *error = Describe(counter) + " would give " + counter.field + " \"" + row[0].value_or("") + "\" (n " +
             std::to_string(*n) + "), which pool \"" + row[1].value_or("") + "\" holds";
    return SqlStatus::kConflict;
  }
  return SqlStatus::kOk;
}

// Counters are appended in name order and anything already in *counters is kept. Each spec takes
// the field passed in, since the query selects no field column.
SqlStatus CountersOfField(SqlDatabase& database, const std::string& field, std::vector<CounterSpec>* counters,
                          std::string* error) {
  SqlResult found = database.Execute("SELECT name, format, first, last FROM counters WHERE field = ? ORDER BY name",
                                     {field});
  if (!found.ok()) return Failed(found, error);
  for (const SqlRow& row : found.rows)
    counters->push_back({row[0].value_or(""), row[1].value_or(""), ToInteger(row[2]), ToInteger(row[3]), field});
  return SqlStatus::kOk;
}

}  // namespace pellar
