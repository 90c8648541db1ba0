/*
 * Writes unit rows as indented JSON, as CSV or as an aligned table, in the order given. UnitJson
 * gives each row the object the JSON array holds. ReleaseLabel gives the "name-version" label that
 * both the CSV and the table show.
 */
#include "cli/unit_listing.h"

#include <algorithm>

#include <csv.h>

#include <ostream>

#include "cli/text_table.h"

namespace pellar::cli {
namespace {

std::string CsvQuoted(const std::string& text) {
  // libcsv's csv_write quotes the field and doubles each inner quote, so twice the text plus two
  // quotes is always enough room; the returned size trims the spare bytes.
  std::string quoted(text.size() * 2 + 2, '\0');
  quoted.resize(csv_write(quoted.data(), quoted.size(), text.data(), text.size()));
  return quoted;
}

// "2026-12-12T10:00:00.000Z" as "2026-12-12 10:00:00": UTC, to the second.
std::string ShortTime(const std::string& iso) {
  // A text shorter than the 19 characters of date and time to the second is returned unchanged;
  // otherwise the 'T' at index 10 becomes a blank and the fraction and zone are dropped.
  if (iso.size() < 19) return iso;
  std::string text = iso.substr(0, 19);
  text[10] = ' ';
  return text;
}

}  // namespace

std::string ReleaseLabel(const std::optional<UnitRelease>& release) {
  return release ? release->name + "-" + release->version : std::string();
}

nlohmann::ordered_json UnitJson(const UnitRow& unit) {
  nlohmann::ordered_json object;
  object["id"] = unit.id;
  object["station"] = unit.station;
  object["port"] = unit.port;
  object["label"] = unit.label;
  object["path"] = unit.path;
  object["sn"] = unit.sn;
  object["result"] = UnitResultName(unit.result);
  // An empty code, end or rework_of becomes JSON null, while an empty label, sn or path stays an
  // empty string.
  object["code"] = unit.code == FailureCode::kNone ? nlohmann::ordered_json(nullptr)
                                                   : nlohmann::ordered_json(FailureCodeName(unit.code));
  object["started"] = unit.started;
  object["ended"] = unit.ended.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(unit.ended);
  object["rework_of"] = unit.rework_of.empty() ? nlohmann::ordered_json(nullptr)
                                               : nlohmann::ordered_json(unit.rework_of);
  object["profile_sha256"] = unit.profile_sha256;
  object["fields"] = unit.fields;
  object["device_unit"] = unit.device_unit;
  object["attempt"] = unit.attempt;
  object["release"] = ReleaseJson(unit.release);
  return object;
}

void PrintUnitsJson(const std::vector<UnitRow>& units, std::ostream& out) {
  nlohmann::ordered_json all = nlohmann::ordered_json::array();
  for (const UnitRow& unit : units) all.push_back(UnitJson(unit));
  // Indented by two, with non-ASCII characters written as they are and invalid UTF-8 replaced
  // instead of raising an exception.
  out << all.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
}

void PrintUnitsCsv(const std::vector<UnitRow>& units, std::ostream& out) {
  // CRLF line ends and every cell quoted; the cells array below must keep this header's order,
  // with code after fields.
  out << "id,station,port,label,path,sn,result,started,ended,rework_of,profile_sha256,fields,code,device_unit,"
         "attempt,release,release_id,release_manifest_sha256,release_signers\r\n";
  for (const UnitRow& unit : units) {
    const std::string fields =
        nlohmann::json(unit.fields).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    const std::string result = UnitResultName(unit.result);
    const std::string code = FailureCodeName(unit.code);
    const std::string attempt = std::to_string(unit.attempt);
    const std::string release = ReleaseLabel(unit.release);
    const std::string release_id = unit.release ? unit.release->id : std::string();
    const std::string release_sha256 = unit.release ? unit.release->manifest_sha256 : std::string();
    std::string signers;
    // Signers are joined by one blank within the single release_signers cell.
    for (const std::string& signer : unit.release ? unit.release->signers : std::vector<std::string>{})
      signers += (signers.empty() ? "" : " ") + signer;
    const std::string* cells[] = {
        &unit.id,      &unit.station, &unit.port,      &unit.label,          &unit.path, &unit.sn, &result,
        &unit.started, &unit.ended,   &unit.rework_of, &unit.profile_sha256, &fields,    &code,    &unit.device_unit,
        &attempt,      &release,      &release_id,     &release_sha256,      &signers};
    std::string line;
    for (const std::string* cell : cells) line += (line.empty() ? "" : ",") + CsvQuoted(*cell);
    out << line << "\r\n";
  }
}

// The Release column only where some unit was flashed from a signed release: a line that runs
// from loose files sees the table it always saw.
void PrintUnitsTable(const std::vector<UnitRow>& units, std::ostream& out) {
  // A release in any row adds the column to every row, with "-" where a unit has none.
  const bool releases = std::any_of(units.begin(), units.end(), [](const UnitRow& unit) { return unit.release; });
  std::vector<std::vector<std::string>> rows{{"Started (UTC)", "Port", "Label", "SN", "Result"}};
  if (releases) rows[0].emplace_back("Release");
  for (const UnitRow& unit : units) {
    rows.push_back(
        {ShortTime(unit.started), unit.port, unit.label, unit.sn.empty() ? "-" : unit.sn, UnitResultName(unit.result)});
    const std::string release = ReleaseLabel(unit.release);
    if (releases) rows.back().push_back(release.empty() ? "-" : release);
  }
  PrintAligned(rows, out);
}

}  // namespace pellar::cli
