#pragma once

#include <string>
#include <vector>

#include "store/label_print_row.h"
#include "store/sql_database.h"

namespace pellar {

// The label_prints table: every print of a unit's label, in the order they ended. Adding is
// idempotent by the print's id; a unit the store does not know is refused.
SqlStatus InsertLabelPrint(SqlDatabase& database, const LabelPrintRow& print, std::string* error);
SqlStatus FindLabelPrints(SqlDatabase& database, const std::string& unit_id, std::vector<LabelPrintRow>* prints,
                          std::string* error);

}  // namespace pellar
