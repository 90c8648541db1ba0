#pragma once

#include <nlohmann/json.hpp>

#include "report/report_figures.h"

namespace pellar {

// The flagging rule in words, as the report and the manual state it.
extern const char* const kFlagRule;

// The report as JSON (schema 1): the keys scripts rely on stay as they are.
nlohmann::ordered_json ReportJson(const ReportFigures& report);

}  // namespace pellar
