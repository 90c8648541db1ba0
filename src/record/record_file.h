#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "record/record_medium.h"
#include "record/unit_record.h"

namespace pellar {

// How the record stands after a line was given to it.
struct RecordState {
  std::size_t kept = 0;  // lines the file could not take yet, held in memory in their order
  std::string problem;   // why the file cannot be written now; empty while it can
};

// The record file: one JSON object a line, appended and flushed to the disk as each unit ends, so
// that what was recorded survives the machine stopping a moment later. Units that end while a line
// is being synced have theirs written together after it, with one sync: 256 units ending at once
// wait for a few syncs, not for 256 in a row. No line is lost or torn:
// a write that fails is undone and its line kept in memory, to be written (after every line kept
// before it) as soon as the file takes lines again; a file that no longer ends in a whole line
// gets a line break first; a file deleted or replaced under the station is opened again by its
// path. What the station must tell the operator comes back as news. Safe from several threads.
class RecordFile {
 public:
  explicit RecordFile(std::shared_ptr<RecordMedium> medium = nullptr);
  ~RecordFile();
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  // Opens for appending (creating it), and reads the serial numbers that passed before. False with
  // *error when it cannot be written: that must be known before the first unit, not after an hour.
  bool Open(const std::string& path, std::string* error);
  // Writes the kept lines and then this one, each synced; keeps what the file does not take.
  RecordState Append(const UnitRecord& record, std::vector<std::string>* news);
  // The same for a later fact of a unit already recorded (its label's print): a line of its own
  // that names the unit by its "unit_id", written in order with the others. `unit` names it in news.
  RecordState AppendLine(const nlohmann::ordered_json& line, const std::string& unit, std::vector<std::string>* news);
  // Writes the kept lines, if the file takes them now.
  RecordState Retry(std::vector<std::string>* news);
  // Why the file cannot be written now and how many lines it lacks; empty while it can.
  std::string Problem() const;
  // The lines still kept, whole, and no longer kept: for a program that ends with them.
  std::vector<std::string> TakeKept();
  // Whether this serial number passed in an earlier line (or earlier in this run).
  bool PassedBefore(const std::string& serial) const;
  const std::string& path() const { return path_; }

 private:
  struct KeptLine {
    std::string text;          // the JSON and its line break
    std::string unit;          // "1-1.3 (sim:3)", for the operator
    std::uint64_t number = 0;  // in the order the lines were given
  };
  void TakeWaiting();                                             // under the lock
  RecordState Flush(std::vector<std::string>* news);              // under the lock
  bool Reopen(std::vector<std::string>* news);                    // under the lock
  std::size_t WriteKept(std::string* problem);                    // under the lock
  bool WriteLine(const std::string& text, std::string* problem);  // under the lock
  RecordState State() const;                                      // under the lock
  void NotePassed(const std::string& line);

  std::shared_ptr<RecordMedium> medium_;
  std::string path_;
  int descriptor_ = -1;
  bool torn_end_ = false;  // the file's last byte is no line break
  std::deque<KeptLine> kept_;
  std::string problem_;
  std::set<std::string> passed_serials_;
  mutable std::mutex mutex_;  // the file and everything above

  // Lines given while another thread holds the file, in their order: the next to hold it writes
  // them all. Taken alone or while mutex_ is held, never the other way round.
  std::mutex waiting_mutex_;
  std::deque<KeptLine> waiting_;
  std::uint64_t given_ = 0;
};

}  // namespace pellar
