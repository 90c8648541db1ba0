#pragma once

#include <map>
#include <string>
#include <vector>

#include "store/pool_import_turn.h"
#include "store/sql_database.h"

namespace pellar {

// Adds rows to a pool, all or nothing: a value the store knows for the field (a column names its
// field) from any pool or counter, one a counter of that field may give, or one twice in the rows
// refuses the whole import, naming the line it stands on.
class PoolImporter {
 public:
  explicit PoolImporter(SqlDatabase& database) : database_(database) {}

  // `lines` gives each row's line in its file (1-based).
  SqlStatus Import(const std::string& pool, const std::vector<std::string>& columns,
                   const std::vector<std::vector<std::string>>& rows, const std::vector<std::size_t>& lines,
                   std::string* error);

 private:
  SqlStatus CheckColumns(const std::string& pool, const std::vector<std::string>& columns, std::string* error);
  SqlStatus WriteBatch(PoolImportTurn& turn, const std::string& pool, std::size_t begin, std::size_t end,
                       std::string* error);
  SqlStatus CheckCounterRanges(std::string* error);
  SqlStatus CheckKnown(std::size_t begin, std::size_t end, std::string* error);
  SqlStatus InsertRows(const std::string& pool, std::size_t begin, std::size_t end, std::int64_t first_id,
                       std::string* error);

  SqlDatabase& database_;
  // The import under way.
  const std::vector<std::string>* columns_ = nullptr;
  const std::vector<std::vector<std::string>>* rows_ = nullptr;
  const std::vector<std::size_t>* lines_ = nullptr;
};

}  // namespace pellar
