#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "store/sqlite_database.h"
#include "store/unit_store.h"

namespace pellar {

// A station's local SQLite file in front of a factory's PostgreSQL: the records waiting to be
// delivered, in order, and the values the station holds in reserve. Every change commits to disk
// before it returns, so nothing a unit was given or did is lost when the station stops.
// Not safe from several threads: its owner holds a lock around it.
class Outbox {
 public:
  struct Entry {
    std::int64_t seq = 0;
    std::string kind;     // begin_run, start_unit, claim, settle, end_unit, label_print, end_run, ...
    std::string payload;  // JSON
  };

  // Null with *error when the file cannot be opened.
  static std::unique_ptr<Outbox> Open(const std::string& path, std::string* error);

  bool Enqueue(const std::string& kind, const std::string& payload, std::string* error);
  std::optional<Entry> Oldest();
  void Remove(std::int64_t seq);
  std::int64_t Waiting();

  void AddToReserve(const std::string& run_id, const std::vector<Claim>& claims);
  // Takes one reserved value of each request for the unit and queues the claim's delivery, all or
  // nothing; nullopt with the source that has none left in *empty.
  std::optional<std::vector<Claim>> TakeFromReserve(const std::string& unit_id, const std::string& run_id,
                                                    const std::vector<ClaimRequest>& requests, std::string* empty);
  // Values not yet given to a unit, by source ("counter sn", "pool cmei").
  std::map<std::string, std::int64_t> ReserveLeft();
  // Forgets the reserve of earlier runs (the store has voided it) or of this one (returned).
  void ForgetReserve(const std::optional<std::string>& except_run_id);
  void ForgetTaken(const std::string& unit_id);

  // What the factory's store last said of a counter or pool, for starting while it is away.
  void RememberSource(const std::string& kind, const std::string& name, const std::string& definition);
  std::optional<std::string> KnownSource(const std::string& kind, const std::string& name);

  const std::string& path() const { return path_; }

 private:
  Outbox(std::unique_ptr<SqliteDatabase> database, std::string path)
      : database_(std::move(database)), path_(std::move(path)) {}
  std::unique_ptr<SqliteDatabase> database_;
  std::string path_;
};

}  // namespace pellar
