/*
 * Builds what a passed unit's label is printed from, and shows a print's outcome on its slot.
 * UnitLabelJob takes its values and SN from UnitLabelValues and withholds the job when the pass is
 * not durable.
 */
#include "station/unit_label.h"

namespace pellar {

LabelValues UnitLabelValues(const UnitRecord& record) {
  LabelValues values(record.fields.begin(), record.fields.end());
  // A given identity value replaces a read field of the same name.
  for (const auto& [field, value] : record.identity) values[field] = value;
  values["unit_id"] = record.unit_id;
  values["label"] = record.label;
  values["release"] = record.release ? record.release->version : std::string();
  // IsoTimeUtc starts "YYYY-MM-DD", so its first ten characters are the day.
  values["date"] = IsoTimeUtc(record.ended_ms).substr(0, 10);
  return values;
}

LabelJob UnitLabelJob(const UnitRecord& record, bool durable) {
  LabelJob job;
  job.unit_id = record.unit_id;
  // A port that is its own path shows once; otherwise "port (path)".
  job.unit_name = record.port == record.path ? record.path : record.port + " (" + record.path + ")";
  job.values = UnitLabelValues(record);
  if (auto serial = job.values.find("SN"); serial != job.values.end()) job.sn = serial->second;
  if (!durable) job.withheld = "not printed: the unit's pass was not yet kept by the record and the unit store";
  return job;
}

void ShowLabelPrint(const LabelPrintRow& print, UnitSnapshot& unit) {
  unit.label_print = print.Printed() ? LabelPrintState::kPrinted : LabelPrintState::kUnprinted;
  // Why it did not print: the row's detail, or its fate when the detail is empty.
  unit.label_problem = print.Printed() ? std::string() : print.detail.empty() ? print.fate : print.detail;
}

}  // namespace pellar
