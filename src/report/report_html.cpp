/*
 * Builds the report as one HTML string. ReportHtml puts together, in order, the inline style, the
 * period, the yield table for all units and each station, the hub and slot notes, an SVG grid of
 * slots per station, the failure chart, the hourly chart and the table of values spent. Each
 * number is wrapped by Figure with the JSON pointer where ReportJson writes the same value. Slot
 * pointers use the slot's index in report.slots, not its place in a station's filtered list. Text
 * from the store goes through Escaped; numbers formatted here are inserted as they are.
 */
#include "report/report_html.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>

#include "report/report_json.h"

namespace pellar {
namespace {

// Each cell is drawn inset by 2 on every side, so the square is 60 units with a 4-unit gap between
// neighbours.
constexpr int kCell = 64;  // a slot's square in the grid, in SVG units
// Used only when slots are placed in port order: with 8 per row, slot index 10 goes to row 1,
// column 2.
constexpr int kPortColumns = 8;

// Replaces the four characters that could open a tag, start an entity or end a double-quoted
// attribute, which is the only attribute quoting this page uses.
std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Takes a share from 0 to 1 and gives one decimal: 0.9734 gives "97.3%".
std::string Percent(double share) {
  char text[16];
  std::snprintf(text, sizeof text, "%.1f%%", share * 100);
  return text;
}

// A figure as shown, marked with where --json has it (a JSON pointer), so that a reader or a test
// can hold the page against the JSON. `tag` is "span" in HTML and "tspan" in SVG.
std::string Figure(const std::string& pointer, const std::string& shown, const char* tag = "span") {
  return std::string("<") + tag + " data-json=\"" + pointer + "\">" + shown + "</" + tag + ">";
}

// Green from 98 %, amber from 90 %, red below; grey without units.
const char* YieldColour(const Yields& yields) {
  // Units are checked first because FirstPassYield is 0 without units, which would otherwise
  // colour the slot red. A yield of 0.975 is amber and 0.98 is green.
  if (yields.units == 0) return "#d0d0d0";
  const double fpy = yields.FirstPassYield();
  return fpy >= 0.98 ? "#7fc97f" : fpy >= 0.90 ? "#fdc086" : "#f0027f";
}

// "A1" -> row 0, column 0; nullopt for a label that is not a letter and a number.
std::optional<std::pair<int, int>> GridPlace(const std::string& label) {
  // Needs one letter followed only by digits: "A" and "1A" give nullopt.
  if (label.size() < 2 || !std::isalpha(static_cast<unsigned char>(label[0]))) return std::nullopt;
  if (!std::all_of(label.begin() + 1, label.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
    return std::nullopt;
  // The letter is taken in either case: "c12" gives row 2, column 11. Columns outside 1..64 are
  // rejected, so "A0" gives nullopt.
  const int row = std::toupper(static_cast<unsigned char>(label[0])) - 'A';
  const int column = std::stoi(label.substr(1)) - 1;
  if (column < 0 || column > 63) return std::nullopt;
  return std::pair{row, column};
}

// Draws one slot's square with its name, its first-pass yield, and either its unit count or CHECK,
// plus a title that shows as a tooltip. For example, row 1, column 2 gives x = 130, y = 66 and
// size 60.
std::string SlotCell(const SlotFigures& slot, const std::string& pointer, int row, int column) {
  const int x = column * kCell + 2, y = row * kCell + 2, size = kCell - 4;
  char head[256];
  std::snprintf(head, sizeof head,
                R"(<g><rect x="%d" y="%d" width="%d" height="%d" fill="%s" stroke="%s" stroke-width="%d"/>)", x, y,
                size, size, YieldColour(slot.yields), slot.flagged ? "#000" : "#888", slot.flagged ? 4 : 1);
  std::string cell = head;
  // The second rect uses the "hatch" pattern that SlotGrid defines, so a cell only renders
  // correctly inside SlotGrid's svg.
  if (slot.flagged) {
    std::snprintf(head, sizeof head, R"~(<rect x="%d" y="%d" width="%d" height="%d" fill="url(#hatch)"/>)~", x, y, size,
                  size);
    cell += head;
  }
  // Unlabelled slots are shown by their port path.
  const std::string name = slot.label.empty() ? slot.port : slot.label;
  std::snprintf(head, sizeof head, R"(<text x="%d" y="%d" class="name">)", x + 4, y + 15);
  cell += head + Escaped(name) + "</text>";
  std::snprintf(head, sizeof head, R"(<text x="%d" y="%d">)", x + 4, y + 33);
  // Without units the cell shows "-" rather than a misleading 0.0%.
  cell += head +
          (slot.yields.units > 0 ? Figure(pointer + "/first_pass_yield", Percent(slot.yields.FirstPassYield()), "tspan")
                                 : std::string("-")) +
          "</text>";
  std::snprintf(head, sizeof head, R"(<text x="%d" y="%d">)", x + 4, y + 50);
  // A flagged slot shows CHECK in place of its unit count, so that figure is not marked; the count
  // still appears in the title.
  cell += head +
          (slot.flagged ? std::string("CHECK")
                        : Figure(pointer + "/units", std::to_string(slot.yields.units), "tspan") + " u") +
          "</text>";
  // The title mixes name, port and reason, so it is escaped here as a whole; Escaped is not
  // applied to the parts.
  return cell + "<title>" +
         Escaped(name + " (" + slot.port + "): " + std::to_string(slot.yields.units) + " units" +
                 (slot.flagged ? "; " + slot.why : "")) +
         "</title></g>";
}

// `first` is report.slots.data(), so slots[i] - first is the slot's index in the JSON "slots"
// array. The label grid is used only when every slot's label parses; a single unparsable label
// puts the whole station in port order.
std::string SlotGrid(const std::vector<const SlotFigures*>& slots, const SlotFigures* first) {
  const bool labelled = std::all_of(slots.begin(), slots.end(),
                                    [](const SlotFigures* slot) { return GridPlace(slot->label); });
  std::string cells;
  int rows = 0, columns = 0;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    // The dereference holds because `labelled` has already checked every label.
    auto place = labelled ? *GridPlace(slots[i]->label)
                          : std::pair{static_cast<int>(i) / kPortColumns, static_cast<int>(i) % kPortColumns};
    // The grid grows to cover the farthest cell: labels A1 to H8 give 8 rows and 8 columns, so the
    // viewBox is 512 by 512.
    rows = std::max(rows, place.first + 1);
    columns = std::max(columns, place.second + 1);
    cells += SlotCell(*slots[i], "/slots/" + std::to_string(slots[i] - first), place.first, place.second);
  }
  char head[256];
  // The viewBox keeps the full size while the width is capped at 680, so 12 columns (768 units)
  // are scaled down instead of running off the page. With no slots, both sizes are 0.
  std::snprintf(head, sizeof head, R"(<svg class="grid" viewBox="0 0 %d %d" width="%d">)", columns * kCell,
                rows * kCell, std::min(columns * kCell, 680));
  // Defines the diagonal hatch pattern that flagged cells fill over their yield colour.
  return std::string(head) +
         R"~(<defs><pattern id="hatch" width="8" height="8" patternUnits="userSpaceOnUse" patternTransform="rotate(45)">)~"
         R"(<line x1="0" y1="0" x2="0" y2="8" stroke="#000" stroke-width="2" opacity="0.35"/></pattern></defs>)" +
         cells + "</svg>";
}

// Bar lengths are relative to failures.front().share, so the first code gets the full bar: the
// room is 660 − 200 − 230 − 8 = 222, and a share of 0.4 against a top share of 0.5 draws 177.
std::string ParetoChart(const std::vector<FailureFigures>& failures) {
  if (failures.empty()) return "<p>No failures.</p>";
  // The figures stand in a column of their own at the right, so no bar can push them off the page.
  const int bar = 22, width = 660, label_width = 200, figures_width = 230;
  std::string svg;
  char text[512];
  // Each code gets a 22-unit row, plus 4 units below the last one.
  std::snprintf(text, sizeof text, R"(<svg class="chart" viewBox="0 0 %d %zu" width="%d">)", width,
                failures.size() * bar + 4, width);
  svg = text;
  const double top = failures.front().share;
  for (std::size_t i = 0; i < failures.size(); ++i) {
    const FailureFigures& failure = failures[i];
    const int length = static_cast<int>((width - label_width - figures_width - 8) * (failure.share / top));
    const auto y = static_cast<int>(i) * bar;
    // The code sits at x 0, the bar starts at x 200, and the figures are right-aligned at x 658. A
    // length of at least 1 keeps a tiny share visible.
    std::snprintf(text, sizeof text,
                  R"(<text x="0" y="%d">%s</text><rect x="%d" y="%d" width="%d" height="%d" fill="#386cb0"/>)"
                  R"(<text x="%d" y="%d" text-anchor="end">)",
                  y + 15, Escaped(failure.code).c_str(), label_width, y + 3, std::max(length, 1), bar - 6, width - 2,
                  y + 15);
    // The index i matches the order of ReportJson's "failures" array.
    const std::string at = "/failures/" + std::to_string(i);
    svg += text + Figure(at + "/count", std::to_string(failure.count), "tspan") + " · " +
           Figure(at + "/share", Percent(failure.share), "tspan") + " · cum. " +
           Figure(at + "/cumulative", Percent(failure.cumulative), "tspan") + "</text>";
  }
  return svg + "</svg>";
}

// Stacked bars, with passed at the bottom and failed above, scaled to the busiest hour.
std::string HourChart(const std::vector<HourCounts>& hours) {
  if (hours.empty()) return "<p>No units ended.</p>";
  // Starts at 1 so the division below cannot be by zero when every hour has no units.
  std::int64_t most = 1;
  for (const HourCounts& hour : hours) most = std::max(most, hour.passed + hour.failed);
  const int height = 140, width = 660;
  // The width is split evenly: 24 hours give 27.5 units each, drawn as bars 26.5 wide.
  const double step = static_cast<double>(width) / static_cast<double>(hours.size());
  std::string svg = R"(<svg class="chart" viewBox="0 0 660 160" width="660">)";
  char text[512];
  for (std::size_t i = 0; i < hours.size(); ++i) {
    // With passed 30, failed 10 and a busiest hour of 40, the bars are 105 and 35 units tall.
    const double passed = static_cast<double>(hours[i].passed) / static_cast<double>(most) * height;
    const double failed = static_cast<double>(hours[i].failed) / static_cast<double>(most) * height;
    const double x = static_cast<double>(i) * step;
    std::snprintf(text, sizeof text,
                  R"(<rect x="%.1f" y="%.1f" width="%.1f" height="%.1f" fill="#7fc97f"/>)"
                  R"(<rect x="%.1f" y="%.1f" width="%.1f" height="%.1f" fill="#f0027f"/>)"
                  R"(<title>%s: %lld passed, %lld failed</title>)",
                  x, height - passed, std::max(step - 1, 1.0), passed, x, height - passed - failed,
                  std::max(step - 1, 1.0), failed, hours[i].start.c_str(), static_cast<long long>(hours[i].passed),
                  static_cast<long long>(hours[i].failed));
    svg += text;
  }
  // Only the first and last hour starts are written under the axis.
  std::snprintf(text, sizeof text, R"(<text x="0" y="156">%s</text><text x="660" y="156" text-anchor="end">%s</text>)",
                hours.front().start.c_str(), hours.back().start.c_str());
  return svg + text + "</svg>";
}

// An empty pointer, as for the totals, gives "/units" and similar paths, matching the top-level
// keys where AddYields writes them in the JSON.
std::string YieldRow(const std::string& name, const Yields& yields, const std::string& pointer) {
  return "<tr><td>" + Escaped(name) + "</td><td>" + Figure(pointer + "/units", std::to_string(yields.units)) +
         "</td><td>" + Figure(pointer + "/attempts", std::to_string(yields.attempts)) + "</td><td>" +
         Figure(pointer + "/first_pass_yield", Percent(yields.FirstPassYield())) + "</td><td>" +
         Figure(pointer + "/final_yield", Percent(yields.FinalYield())) + "</td><td>" +
         Figure(pointer + "/reworks", std::to_string(yields.reworks)) + "</td></tr>";
}

std::string CycleTimes(const ReportFigures& report) {
  // Prints nothing unless both percentiles are present.
  if (!report.cycle_p50_seconds || !report.cycle_p95_seconds) return "";
  char p50[32], p95[32];
  std::snprintf(p50, sizeof p50, "%.1f", *report.cycle_p50_seconds);
  std::snprintf(p95, sizeof p95, "%.1f", *report.cycle_p95_seconds);
  return "<p>Cycle time: p50 " + Figure("/cycle_seconds/p50", p50) + " s, p95 " + Figure("/cycle_seconds/p95", p95) +
         " s.</p>";
}

std::string SourceRows(const std::vector<SourceFigures>& sources) {
  std::string rows;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const SourceFigures& source = sources[i];
    const std::string at = "/sources/" + std::to_string(i);
    // void_count appears under the JSON key "void", not "void_count".
    rows += "<tr><td>" + Escaped(source.kind + " " + source.name) + "</td><td>" +
            Figure(at + "/bound", std::to_string(source.bound)) + "</td><td>" +
            Figure(at + "/void", std::to_string(source.void_count)) + "</td><td>" +
            Figure(at + "/void_rate", Percent(source.void_rate)) + "</td></tr>";
  }
  return rows;
}

// Sets the page to A4. break-inside: avoid keeps each grid, chart and table on one printed page.
constexpr const char* kStyle = R"(<style>
@page { size: A4; margin: 14mm; }
body { font: 11pt sans-serif; color: #111; max-width: 180mm; margin: 0 auto; }
h1 { font-size: 16pt; } h2 { font-size: 13pt; margin-top: 1.4em; break-after: avoid; }
table { border-collapse: collapse; } td, th { border-bottom: 1px solid #ccc; padding: 2px 8px; text-align: right; }
td:first-child, th:first-child { text-align: left; }
svg { max-width: 100%; height: auto; font: 12px sans-serif; } svg .name { font-weight: bold; }
.grid, .chart, table { break-inside: avoid; } .flag { font-weight: bold; }
.key span { display: inline-block; width: 1em; height: 1em; vertical-align: middle; border: 1px solid #888; }
</style>)";

}  // namespace

std::string ReportHtml(const ReportFigures& report) {
  std::string html = "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Pellar report</title>";
  html += kStyle;
  // An empty since or until is written in words rather than left blank.
  html += "</head><body><h1>Pellar report</h1><p>From " +
          Escaped(report.since.empty() ? "the first unit" : report.since) + " to " +
          Escaped(report.until.empty() ? "now" : report.until) + ".</p>";
  html += "<table><tr><th></th><th>units</th><th>attempts</th><th>first pass</th><th>final</th><th>reworked</th></tr>";
  html += YieldRow("all", report.yields, "");
  for (std::size_t i = 0; i < report.stations.size(); ++i)
    html += YieldRow(report.stations[i].name, report.stations[i].yields, "/stations/" + std::to_string(i));
  html += "</table>" + CycleTimes(report);
  // Hub notes come before the grids, because one hub can account for several flagged slots below.
  for (const HubFigures& hub : report.hubs) {
    html += "<p class=\"flag\">Check hub port " + Escaped(hub.hub) + " of " + Escaped(hub.station) +
            ": the likely cause of its flagged slots";
    for (const std::string& slot : hub.slots) html += " " + Escaped(slot);
    html += ".</p>";
  }
  for (const StationFigures& station : report.stations) {
    std::vector<const SlotFigures*> slots;
    // Slots are matched to stations by name, so a slot whose station is not in report.stations is
    // drawn in no grid.
    for (const SlotFigures& slot : report.slots)
      if (slot.station == station.name) slots.push_back(&slot);
    // The whole array's start is passed so that pointers index report.slots, not this station's
    // filtered list.
    html += "<h2>Slots of " + Escaped(station.name) + "</h2>" + SlotGrid(slots, report.slots.data());
    for (const SlotFigures* slot : slots)
      if (slot->flagged)
        html += "<p class=\"flag\">CHECK " + Escaped(slot->label.empty() ? slot->port : slot->label) + " (" +
                Escaped(slot->port) + "): " + Escaped(slot->why) + ".</p>";
  }
  // kFlagRule is the same text ReportJson writes under "rule".
  html += R"(<p class="key"><span style="background:#7fc97f"></span> first pass from 98% )"
          R"(<span style="background:#fdc086"></span> from 90% <span style="background:#f0027f"></span> below; )"
          "flagged slots are outlined, hatched and marked CHECK. Rule: " +
          std::string(kFlagRule) + ".</p>";
  html += "<h2>Failures by code</h2>" + ParetoChart(report.failures);
  html += "<h2>Units per hour (passed, failed)</h2>" + HourChart(report.hours);
  html += "<h2>Values spent</h2>";
  // The table is written only when there are sources.
  html += report.sources.empty() ? "<p>No values spent.</p>"
                                 : "<table><tr><th>source</th><th>bound</th><th>void</th><th>void rate</th></tr>" +
                                       SourceRows(report.sources) + "</table>";
  html += "</body></html>\n";
  return html;
}

}  // namespace pellar
