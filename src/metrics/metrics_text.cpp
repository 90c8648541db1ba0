/*
 * Renders a copy of MetricsFigures as one exposition text, in OpenMetrics or the Prometheus text
 * format as the scraper's Accept header chooses. A Writer gathers family headers and samples. The
 * two formats differ in it only by the counter family name, the UNIT line and the closing "# EOF".
 * WriteUnits, WriteDurations and WriteGauges add their families in a fixed order. Every label
 * value goes through EscapeLabelValue, and the histogram turns the board's per-bucket counts into
 * the cumulative counts both formats expect.
 */
#include "metrics/metrics_text.h"

#include <cmath>
#include <cstdio>

namespace pellar {
namespace {

using Labels = std::vector<std::pair<const char*, std::string>>;

std::string LabelText(const Labels& labels) {
  std::string text = "{";
  for (const auto& [name, value] : labels) {
    // Labels are joined in the order given, as {station="a",slot="b"}; an empty list gives "{}".
    if (text.size() > 1) text += ',';
    text += name;
    text += "=\"";
    text += EscapeLabelValue(value);
    text += '"';
  }
  return text + "}";
}

// A float as OpenMetrics writes it ("5.0", "0.25"); Prometheus reads the same.
std::string FloatText(double value) {
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  char text[32];
  std::snprintf(text, sizeof text, "%.15g", value);
  std::string result = text;
  // %.15g writes 5 as "5", so ".0" is added unless the text already holds a point, an exponent or
  // "nan": 5 becomes "5.0", while 0.25 and 1e+20 stay as they are.
  if (result.find_first_of(".en") == std::string::npos) result += ".0";
  return result;
}

class Writer {
 public:
  explicit Writer(MetricsFormat format) : open_(format == MetricsFormat::kOpenMetrics) {}

  // A counter's family is named without "_total" in OpenMetrics, with it in the Prometheus format.
  void Family(const std::string& name, const char* type, const char* help, const char* unit = nullptr) {
    const bool counter = std::string_view(type) == "counter";
    // Cuts the six characters of "_total", so pellar_units_total names the family pellar_units; a
    // counter name must end in "_total". Samples keep the full name in both formats.
    const std::string family = counter && open_ ? name.substr(0, name.size() - 6) : name;
    text_ += "# HELP " + family + ' ' + help + '\n';
    text_ += "# TYPE " + family + ' ' + type + '\n';
    if (unit != nullptr && open_) text_ += "# UNIT " + family + ' ' + unit + '\n';
  }
  void Sample(const std::string& name, const Labels& labels, const std::string& value) {
    text_ += name + LabelText(labels) + ' ' + value + '\n';
  }
  void Sample(const std::string& name, const Labels& labels, std::int64_t value) {
    Sample(name, labels, std::to_string(value));
  }
  std::string Finish() {
    if (open_) text_ += "# EOF\n";
    // Moves the text out; the writer holds nothing useful afterwards.
    return std::move(text_);
  }

 private:
  bool open_;
  std::string text_;
};

void WriteUnits(Writer& out, const MetricsFigures& figures) {
  out.Family("pellar_units_total", "counter", "Units ended, each attempt once, by slot, result and failure code.");
  // The map's ordering on UnitSeries keeps the series in the same order from one scrape to the
  // next.
  for (const auto& [series, count] : figures.units)
    out.Sample("pellar_units_total",
               {{"station", figures.station},
                {"slot", series.slot},
                {"port", series.port},
                {"result", series.result},
                {"code", series.code}},
               count);
}

void WriteDurations(Writer& out, const MetricsFigures& figures) {
  const std::string name = "pellar_unit_duration_seconds";
  out.Family(name, "histogram", "How long ended units took, from their start to their end.", "seconds");
  // Stored counts are per bucket and are summed here: counts 2, 3 and 1 give le="5.0" 2, le="10.0"
  // 5 and le="20.0" 6.
  std::int64_t below = 0;
  for (std::size_t bucket = 0; bucket < kDurationBucketCount; ++bucket) {
    below += figures.duration_buckets[bucket];
    out.Sample(name + "_bucket", {{"station", figures.station}, {"le", FloatText(kDurationBounds[bucket])}}, below);
  }
  // The +Inf bucket takes the whole count, which also covers durations past 600 s that no bucket
  // holds.
  out.Sample(name + "_bucket", {{"station", figures.station}, {"le", "+Inf"}}, figures.duration_count);
  out.Sample(name + "_sum", {{"station", figures.station}}, FloatText(figures.duration_sum));
  out.Sample(name + "_count", {{"station", figures.station}}, figures.duration_count);
}

void WriteGauges(Writer& out, const MetricsFigures& figures) {
  out.Family("pellar_slots", "gauge", "Slots by the state of their unit.");
  for (const auto& [state, count] : figures.slot_states)
    out.Sample("pellar_slots", {{"station", figures.station}, {"state", state}}, count);
  out.Family("pellar_source_values", "gauge", "Values of each counter and pool: left to give and used.");
  for (const SourceLeft& source : figures.sources) {
    // When left is not below total, used is zero rather than negative.
    const std::int64_t used = source.total > source.left ? source.total - source.left : 0;
    out.Sample("pellar_source_values",
               {{"station", figures.station}, {"source", source.source.name}, {"state", "left"}}, source.left);
    out.Sample("pellar_source_values",
               {{"station", figures.station}, {"source", source.source.name}, {"state", "used"}}, used);
  }
  out.Family("pellar_store_up", "gauge", "1 while the unit store answers, 0 while it is away.");
  out.Sample("pellar_store_up", {{"station", figures.station}}, figures.store_up ? 1 : 0);
  out.Family("pellar_record_writable", "gauge", "1 while the record file takes lines, 0 while it cannot.");
  out.Sample("pellar_record_writable", {{"station", figures.station}}, figures.record_writable ? 1 : 0);
}

}  // namespace

MetricsFormat FormatFor(std::string_view accept) {
  // Any Accept value that names the OpenMetrics type picks it, whatever its version or weight; a
  // missing header gives Prometheus.
  return accept.find("application/openmetrics-text") != std::string_view::npos ? MetricsFormat::kOpenMetrics
                                                                               : MetricsFormat::kPrometheus;
}

const char* ContentTypeOf(MetricsFormat format) {
  return format == MetricsFormat::kOpenMetrics ? "application/openmetrics-text; version=1.0.0; charset=utf-8"
                                               : "text/plain; version=0.0.4; charset=utf-8";
}

std::string EscapeLabelValue(std::string_view value) {
  std::string escaped;
  escaped.reserve(value.size());
  // Bytes other than these three, non-ASCII ones included, pass through unchanged.
  for (char c : value) {
    if (c == '\\') escaped += "\\\\";
    else if (c == '"') escaped += "\\\"";
    else if (c == '\n') escaped += "\\n";
    else escaped += c;
  }
  return escaped;
}

std::string MetricsText(const MetricsFigures& figures, MetricsFormat format) {
  // Sections are written one after another, so their families never interleave.
  Writer out(format);
  WriteUnits(out, figures);
  WriteDurations(out, figures);
  WriteGauges(out, figures);
  return out.Finish();
}

}  // namespace pellar
