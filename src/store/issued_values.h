#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/sql_database.h"
#include "store/unit_store.h"

namespace pellar {

// Every value a store knows, a row per field and value: a counter's value when it is first drawn,
// a pool's when it is imported. Its key (field, normalised value) is what makes a value unique per
// field across the whole store, whichever counter or pool it comes from.

// The value as the store compares it: for SN, CMEI and AppKey, letter case and surrounding blanks
// make no difference.
std::string NormalisedValue(const std::string& field, const std::string& value);
// The same in SQL, for the migration that fills the table from existing rows.
std::string NormalisedValueSql(SqlDialect dialect, const std::string& field, const std::string& value);

// Where a known value comes from.
struct KnownValue {
  std::string kind;      // "counter" or "pool"
  std::string source;    // the counter's or pool's name
  std::int64_t key = 0;  // the counter's n or the pool row's id
};

// "pool "cmei"" or "counter "sn" (n 12)", for messages.
std::string DescribeKnown(const KnownValue& known);

// The n of the counter (format, first..last) whose value, for this field, is `value` (normalised),
// or nullopt when the counter never makes it.
std::optional<std::int64_t> CounterMakes(const CounterSpec& counter, const std::string& value);

class IssuedValues {
 public:
  explicit IssuedValues(SqlDatabase& database) : database_(database) {}

  // Records the value as the source's; false in *recorded when the field already holds it.
  SqlStatus Record(const std::string& field, const std::string& value, const KnownValue& source, bool* recorded,
                   std::string* error);
  // Where the field's value is known, if anywhere.
  SqlStatus Find(const std::string& field, const std::string& value, std::optional<KnownValue>* known,
                 std::string* error);
  // Refuses a counter that can make a value another counter of its field makes or a pool of its
  // field holds, naming both (kConflict).
  SqlStatus CheckCounter(const CounterSpec& counter, std::string* error);

 private:
  SqlStatus CheckAgainstCounters(const CounterSpec& counter, std::string* error);
  SqlStatus CheckAgainstPools(const CounterSpec& counter, std::string* error);

  SqlDatabase& database_;
};

// The counters of a field, as the store defines them.
SqlStatus CountersOfField(SqlDatabase& database, const std::string& field, std::vector<CounterSpec>* counters,
                          std::string* error);

}  // namespace pellar
