#pragma once

#include <map>
#include <string>
#include <vector>

#include "store/sql_database.h"

namespace pellar {

// Adds rows to a pool, all or nothing: a value already in the pool (under the same column) or
// twice in the rows refuses the whole import, naming the line it stands on.
class PoolImporter {
 public:
  explicit PoolImporter(SqlDatabase& database) : database_(database) {}

  // `lines` gives each row's line in its file (1-based).
  SqlStatus Import(const std::string& pool, const std::vector<std::string>& columns,
                   const std::vector<std::vector<std::string>>& rows, const std::vector<std::size_t>& lines,
                   std::string* error);

 private:
  SqlStatus CheckColumns(const std::string& pool, const std::vector<std::string>& columns, bool* known,
                         std::string* error);
  SqlStatus CheckAgainstPool(const std::string& pool, std::size_t begin, std::size_t end, std::string* error);
  SqlStatus InsertRows(const std::string& pool, std::size_t begin, std::size_t end, std::int64_t first_id,
                       std::string* error);

  SqlDatabase& database_;
  // The import under way.
  const std::vector<std::string>* columns_ = nullptr;
  const std::vector<std::vector<std::string>>* rows_ = nullptr;
  const std::vector<std::size_t>* lines_ = nullptr;
};

}  // namespace pellar
