/*
 * Counts the units programmed from each release, a name and version pair, against a cap, with
 * release_slots recording which unit holds one. Record adds a release once. Claim records it and
 * then takes a slot only for a unit that has none, raising the count in one guarded update. End
 * gives a slot back by decrementing and deleting it. Every statement runs in the caller's
 * transaction, and each method returns kOk or what Failed makes of the failing result.
 */
#include "store/release_ledger.h"

#include "base/process_identity.h"

namespace pellar {

SqlStatus ReleaseLedger::Record(const UnitRelease& release, std::string* error) {
  // ON CONFLICT keeps the first id and first_seen of a name and version; a later bundle with the
  // same pair shares the row and its programmed count.
  SqlResult recorded = database_.Execute(
      "INSERT INTO releases (name, version, first_id, first_seen) VALUES (?, ?, ?, ?) "
      "ON CONFLICT (name, version) DO NOTHING",
      {release.name, release.version, release.id, IsoTimeUtc(NowMilliseconds())});
  return recorded.ok() ? SqlStatus::kOk : Failed(recorded, error);
}

SqlStatus ReleaseLedger::Versions(const std::string& name, std::vector<std::string>* versions, std::string* error) {
  SqlResult found = database_.Execute("SELECT version FROM releases WHERE name = ?", {name});
  if (!found.ok()) return Failed(found, error);
  // Appends without clearing *versions; with no ORDER BY the order is the database's, and a null
  // version becomes "".
  for (const SqlRow& row : found.rows) versions->push_back(row[0].value_or(""));
  return SqlStatus::kOk;
}

SqlStatus ReleaseLedger::Claim(const std::string& unit_id, const UnitRelease& release, std::int64_t max_units,
                               bool* cap_reached, std::int64_t* programmed, std::string* error) {
  *cap_reached = false;
  // Recording first guarantees the row that the UPDATE below counts on and that the slot's foreign
  // key refers to.
  if (SqlStatus recorded = Record(release, error); recorded != SqlStatus::kOk) return recorded;
  SqlResult held = database_.Execute("SELECT count(*) FROM release_slots WHERE unit_id = ?", {unit_id});
  if (!held.ok()) return Failed(held, error);
  // A unit that already holds a slot skips counting, so a repeated Claim raises programmed only
  // once and leaves *cap_reached false even when the release is full.
  if (FirstInteger(held).value_or(0) == 0) {
    // One statement both checks and counts: the row's lock makes two stations' claims take turns,
    // and the second sees the first's count.
    SqlResult counted = database_.Execute(
        "UPDATE releases SET programmed = programmed + 1 WHERE name = ? AND version = ? AND programmed < ?",
        {release.name, release.version, max_units});
    if (!counted.ok()) return Failed(counted, error);
    *cap_reached = counted.changes == 0;
    if (!*cap_reached) {
      SqlResult slot = database_.Execute("INSERT INTO release_slots (unit_id, name, version) VALUES (?, ?, ?)",
                                         {unit_id, release.name, release.version});
      if (!slot.ok()) return Failed(slot, error);
    }
  }
  // Read back on every path, so *programmed is the release's total after this call, including any
  // slot taken just now.
  SqlResult count = database_.Execute("SELECT programmed FROM releases WHERE name = ? AND version = ?",
                                      {release.name, release.version});
  if (!count.ok()) return Failed(count, error);
  *programmed = FirstInteger(count).value_or(0);
  return SqlStatus::kOk;
}

SqlStatus ReleaseLedger::End(const UnitRow& unit, std::string* error) {
  if (unit.result == UnitResult::kPassed || unit.result == UnitResult::kInterrupted ||
      unit.result == UnitResult::kRunning)
    return SqlStatus::kOk;
  SqlResult slot = database_.Execute("SELECT name, version FROM release_slots WHERE unit_id = ?", {unit.id});
  if (!slot.ok()) return Failed(slot, error);
  // No slot means the unit never claimed one or already gave it back, so a repeated End does not
  // decrement twice.
  if (slot.rows.empty()) return SqlStatus::kOk;
  // Decrements before the slot is deleted; the CHECK programmed >= 0 makes this update fail rather
  // than go below zero.
  SqlResult given = database_.Execute("UPDATE releases SET programmed = programmed - 1 WHERE name = ? AND version = ?",
                                      {slot.rows[0][0].value_or(""), slot.rows[0][1].value_or("")});
  if (!given.ok()) return Failed(given, error);
  SqlResult gone = database_.Execute("DELETE FROM release_slots WHERE unit_id = ?", {unit.id});
  return gone.ok() ? SqlStatus::kOk : Failed(gone, error);
}

}  // namespace pellar
