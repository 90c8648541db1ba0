#pragma once

#include <string>

#include "report/report_figures.h"

namespace pellar {

// The report as one self-contained HTML page: inline CSS and SVG, no script, nothing fetched,
// laid out for A4. Each station's slots are drawn as on the fixture (a label grid such as A1-H8,
// or port order where slots have no labels), coloured by first-pass yield; a flagged slot is also
// outlined, hatched and marked "check", so that it does not rest on colour alone.
std::string ReportHtml(const ReportFigures& report);

}  // namespace pellar
