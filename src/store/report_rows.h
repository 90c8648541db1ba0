#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pellar {

// Which attempts a report covers: started in [since, until), of one station or all.
struct ReportFilter {
  std::optional<std::string> since;  // ISO 8601 UTC
  std::optional<std::string> until;
  std::optional<std::string> station;
};

// One slot's devices, each counted once at the slot of its first attempt in the window.
struct SlotCounts {
  std::string station;
  std::string port;
  std::string label;
  std::int64_t units = 0;
  std::int64_t attempts = 0;
  std::int64_t first_passed = 0;  // units whose first attempt passed
  std::int64_t final_passed = 0;  // units whose last attempt passed
  std::int64_t reworks = 0;       // units with more than one attempt
};

struct CodeCount {
  std::string code;
  std::int64_t count = 0;
};

struct HourCounts {
  std::string start;  // "2026-12-12T10:00:00Z"
  std::int64_t passed = 0;
  std::int64_t failed = 0;
};

struct ProfileCounts {
  std::string sha256;
  std::int64_t units = 0;
  std::int64_t attempts = 0;
  std::int64_t passed = 0;  // attempts
};

// What a report reads of the store, counted by the database rather than row by row: the unit
// store's rows may be millions.
struct ReportRows {
  std::vector<SlotCounts> slot_counts;  // not "slots": a Qt keyword where windows include this
  std::vector<CodeCount> codes;         // attempts that did not pass, by code
  std::vector<HourCounts> hours;
  std::vector<ProfileCounts> profiles;
  std::optional<double> cycle_p50_seconds;  // ended attempts, start to end
  std::optional<double> cycle_p95_seconds;
};

}  // namespace pellar
