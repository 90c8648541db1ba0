/*
 * Keeps a single update's outcome in a UnitRecord while passing every operator and watcher call on
 * to what shows the run. Messages are collected as they are shown, and each started file advances
 * a counter so that FileEnded marks the entry at the same position in record_.files. That list
 * must therefore follow the order in which files are started, as PlannedRecordFiles builds it from
 * the plan's entries. SetRecordOutcome then maps the run's outcome onto the record's result.
 */
#include "record/single_record.h"

#include "base/sha256_hex.h"
#include "update/host_file.h"

namespace pellar {

void SingleUpdateRecorder::ShowMessage(const std::string& text) {
  // kUpdateOk is still shown but is not kept among the record's messages.
  if (text != kUpdateOk) record_.messages.push_back(text);
  shown_.ShowMessage(text);
}

void SingleUpdateRecorder::FileStarted(const std::string& display_name, std::int64_t size) {
  // The counter is 1-based: the third FileStarted sets it to 3, so the matching FileEnded marks
  // files[2].
  ++file_number_;
  if (watched_ != nullptr) watched_->FileStarted(display_name, size);
}

void SingleUpdateRecorder::DataAccepted(std::int64_t sent, std::int64_t size) {
  if (watched_ != nullptr) watched_->DataAccepted(sent, size);
}

void SingleUpdateRecorder::FileEnded(bool accepted) {
  // A FileEnded with no earlier FileStarted (counter 0), or past the end of the list, marks
  // nothing but is still passed on.
  if (file_number_ >= 1 && file_number_ <= record_.files.size())
    record_.files[file_number_ - 1].result = accepted ? kFileSent : kFileFailed;
  if (watched_ != nullptr) watched_->FileEnded(accepted);
}

void SingleUpdateRecorder::Pausing(int milliseconds) {
  if (watched_ != nullptr) watched_->Pausing(milliseconds);
}

std::vector<RecordedFile> PlannedRecordFiles(const UpdatePlan& plan) {
  std::vector<RecordedFile> files;
  for (const PlannedEntry& planned : plan.entries) {
    RecordedFile file{planned.entry.filename, planned.entry.device_path, planned.size, "", kFileNotSent};
    // With a negative size nothing is read and sha256 stays empty.
    if (planned.size >= 0) {
      std::vector<std::uint8_t> bytes(static_cast<std::size_t>(planned.size));
      HostFile read = LoadHostFile({planned.host_path}, bytes.data(), bytes.size());
      // The hash covers only the read.size bytes actually loaded; any other status leaves sha256
      // empty.
      if (read.status == HostFileStatus::kLoaded)
        file.sha256 = Sha256Hex(bytes.data(), static_cast<std::size_t>(read.size));
    }
    files.push_back(std::move(file));
  }
  return files;
}

void SetRecordOutcome(UnitRecord& record, UpdateOutcome outcome, bool departed) {
  switch (outcome) {
    case UpdateOutcome::kSucceeded: record.result = UnitResult::kPassed; break;
    case UpdateOutcome::kCancelled: record.result = UnitResult::kCancelled; break;
    case UpdateOutcome::kFailed:
    case UpdateOutcome::kNoFiles: record.result = UnitResult::kFailed; break;
    // Returning here keeps the block below from adding kUnpluggedMessage a second time, and leaves
    // file results as they are.
    case UpdateOutcome::kUnplugged:  // its message says so already
      record.result = UnitResult::kFailed;
      record.unplugged = true;
      return;
  }
  // Departure overrides any result except success: a kCancelled run whose device left ends kFailed
  // and unplugged, and its failed files still become cut short below.
  if (departed && outcome != UpdateOutcome::kSucceeded) {
    record.result = UnitResult::kFailed;
    record.unplugged = true;
    record.messages.emplace_back(kUnpluggedMessage);
  }
  if (outcome == UpdateOutcome::kCancelled)
    for (RecordedFile& file : record.files)
      if (file.result == kFileFailed) file.result = kFileCutShort;
}

}  // namespace pellar
