#pragma once

#include <string>
#include <string_view>

#include "metrics/metrics_board.h"

namespace pellar {

enum class MetricsFormat { kOpenMetrics, kPrometheus };

// OpenMetrics when the scraper's Accept header asks for it, the Prometheus text format otherwise.
MetricsFormat FormatFor(std::string_view accept);
// The Content-Type of a scrape in that format.
const char* ContentTypeOf(MetricsFormat format);
// A label value as both formats want it: backslash, double quote and line feed escaped.
std::string EscapeLabelValue(std::string_view value);
// The whole exposition; OpenMetrics ends in "# EOF".
std::string MetricsText(const MetricsFigures& figures, MetricsFormat format);

}  // namespace pellar
