#pragma once

#include <iosfwd>
#include <string>

#include "report/report_figures.h"

namespace pellar {

// A short summary for a terminal: the totals, each station, the flagged slots and hubs, the top
// failure codes.
void PrintReportText(const ReportFigures& report, std::ostream& out);

// One CSV file a table (summary, stations, slots, failures, hours, profiles, sources) in the
// folder, made when missing; false with *error when one cannot be written.
bool WriteReportCsv(const ReportFigures& report, const std::string& folder, std::string* error);

}  // namespace pellar
