/*
 * Writes and reads the label_prints rows of a unit. An insert first checks that the unit exists,
 * then stores the print with its document encoded as base64 and ignores an id it already has. A
 * read decodes the document back and returns the unit's prints ordered by end time, then by id.
 */
#include "store/label_prints_table.h"

#include <cstdlib>

#include "base/base64_text.h"

namespace pellar {

SqlStatus InsertLabelPrint(SqlDatabase& database, const LabelPrintRow& print, std::string* error) {
  SqlResult known = database.Execute("SELECT count(*) FROM units WHERE id = ?", {print.unit_id});
  if (!known.ok()) return Failed(known, error);
  // A unit missing from units gives kError and a message with its id, before anything is written.
  if (FirstInteger(known).value_or(0) == 0) {
    *error = "there is no unit " + print.unit_id + " in the store";
    return SqlStatus::kError;
  }
  // The document goes as base64: a PDF's bytes are no text a PostgreSQL column would take.
  SqlResult inserted = database.Execute(
      "INSERT INTO label_prints (id, unit_id, kind, printed_at, fate, detail, job, printer, copies, template_sha256, "
      "document_base64, os_user, reason) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (id) DO NOTHING",
      {print.id, print.unit_id, print.kind, print.at, print.fate, print.detail, print.job, print.printer,
       std::int64_t{print.copies}, print.template_sha256, Base64Encode(print.document), print.user, print.reason});
  // A repeated id inserts nothing, and the call still returns kOk without changing the stored
  // print.
  return inserted.ok() ? SqlStatus::kOk : Failed(inserted, error);
}

SqlStatus FindLabelPrints(SqlDatabase& database, const std::string& unit_id, std::vector<LabelPrintRow>* prints,
                          std::string* error) {
  SqlResult found = database.Execute(
      "SELECT id, unit_id, kind, printed_at, fate, detail, job, printer, copies, template_sha256, document_base64, "
      "os_user, reason FROM label_prints WHERE unit_id = ? ORDER BY printed_at, id",
      {unit_id});
  if (!found.ok()) return Failed(found, error);
  for (const SqlRow& row : found.rows) {
    const auto text = [&row](std::size_t column) { return row[column].value_or(std::string()); };
    // Columns 8 and 10 need converting, so copies and document are set after the struct is built.
    LabelPrintRow print{text(0), text(1), text(2), text(3), text(4),  text(5), text(6),
                        text(7), 1,       text(9), {},      text(11), text(12)};
    // strtol gives 0 for text that is not a number, so an empty copies column reads as 0 copies.
    print.copies = static_cast<int>(std::strtol(text(8).c_str(), nullptr, 10));
    // A document that does not decode comes back empty instead of failing the whole read.
    print.document = Base64Decode(text(10)).value_or(std::string());
    prints->push_back(std::move(print));
  }
  return SqlStatus::kOk;
}

}  // namespace pellar
