#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/report_rows.h"
#include "store/unit_store.h"

namespace pellar {

// The flagging rule: a slot with at least this many units whose first-pass yield is below the
// rest of its station's with a one-sided Fisher exact test p below kFlagP.
inline constexpr std::int64_t kFlagMinUnits = 20;
inline constexpr double kFlagP = 0.01;
// A hub port under at least this many flagged slots is the likely cause.
inline constexpr int kHubMinFlagged = 2;

struct Yields {
  std::int64_t units = 0;
  std::int64_t attempts = 0;
  std::int64_t first_passed = 0;
  std::int64_t final_passed = 0;
  std::int64_t reworks = 0;
  double FirstPassYield() const;  // 0..1; 0 without units
  double FinalYield() const;
};

struct StationFigures {
  std::string name;
  Yields yields;
};

struct SlotFigures {
  std::string station;
  std::string port;
  std::string label;
  std::string hub;  // the port the slot's port hangs on ("1-1" for "1-1.3")
  Yields yields;
  bool flagged = false;
  std::optional<double> p;  // the test's p, when the slot had enough units to be tested
  std::string why;          // why it is flagged
};

struct HubFigures {
  std::string station;
  std::string hub;
  std::vector<std::string> slots;  // its flagged slots' labels (ports where unlabelled)
};

struct FailureFigures {
  std::string code;
  std::int64_t count = 0;
  double share = 0;       // of every attempt that did not pass
  double cumulative = 0;  // this code's share and those above it
};

struct SourceFigures {
  std::string kind;
  std::string name;
  std::int64_t bound = 0;
  std::int64_t void_count = 0;
  double void_rate = 0;  // void of bound and void
};

struct ReportFigures {
  std::string since;  // as asked; empty: from the first
  std::string until;
  Yields yields;
  std::vector<StationFigures> stations;
  std::vector<SlotFigures> slots;
  std::vector<HubFigures> hubs;  // flagged hub ports
  std::vector<FailureFigures> failures;
  std::vector<HourCounts> hours;
  std::vector<ProfileCounts> profiles;
  std::vector<SourceFigures> sources;
  std::optional<double> cycle_p50_seconds;
  std::optional<double> cycle_p95_seconds;
};

// The port a port hangs on: "1-1.3" -> "1-1", "1-2" -> "1"; a path without either is its own.
std::string HubOf(const std::string& port);

// P(X >= failed) for X hypergeometric: `drawn` units taken from `total` of which `failures`
// failed. The one-sided Fisher exact test of a slot against the rest of its station.
double FisherUpperTail(std::int64_t total, std::int64_t failures, std::int64_t drawn, std::int64_t failed);

// The report's figures from the store's counts.
ReportFigures MakeReportFigures(const ReportRows& rows, const std::vector<SourceStatus>& sources,
                                const ReportFilter& filter);

}  // namespace pellar
