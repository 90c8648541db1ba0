#include "record/record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace pellar {
namespace {

std::string UnitName(const UnitRecord& record) {
  return record.port == record.path ? record.path : record.port + " (" + record.path + ")";
}

int OpenForAppending(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
}

// Whether the descriptor still is the file at `path`: not deleted, renamed away or replaced.
bool StillAtPath(int descriptor, const std::string& path) {
  struct stat open_file = {};
  struct stat at_path = {};
  if (::fstat(descriptor, &open_file) != 0) return false;
  if (::stat(path.c_str(), &at_path) != 0) return false;
  return open_file.st_dev == at_path.st_dev && open_file.st_ino == at_path.st_ino;
}

// Whether the open file's last byte is no line break: a crash or another program left it torn.
bool EndsTorn(int descriptor, const std::string& path) {
  struct stat info {};
  if (::fstat(descriptor, &info) != 0 || info.st_size == 0) return false;
  std::ifstream file(path, std::ios::binary);
  file.seekg(-1, std::ios::end);
  return file.get() != '\n';
}

}  // namespace

RecordFile::RecordFile(std::shared_ptr<RecordMedium> medium)
    : medium_(medium ? std::move(medium) : std::make_shared<RecordMedium>()) {}

RecordFile::~RecordFile() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

bool RecordFile::Open(const std::string& path, std::string* error) {
  path_ = path;
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    *error = "the record file \"" + path + "\" is not a regular file";
    return false;
  }
  descriptor_ = OpenForAppending(path);
  if (descriptor_ < 0) {
    *error = "the record file \"" + path + "\" cannot be written: " + std::strerror(errno);
    return false;
  }
  std::ifstream earlier(path, std::ios::binary);
  for (std::string line; std::getline(earlier, line);) NotePassed(line);
  torn_end_ = EndsTorn(descriptor_, path);
  return true;
}

void RecordFile::NotePassed(const std::string& line) {
  nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
  if (!object.is_object() || object.value("result", "") != "passed") return;
  auto fields = object.find("fields");
  if (fields == object.end() || !fields->is_object()) return;
  auto serial = fields->find("SN");
  if (serial != fields->end() && serial->is_string()) passed_serials_.insert(serial->get<std::string>());
}

RecordState RecordFile::Append(const UnitRecord& record, std::vector<std::string>* news) {
  if (record.result == UnitResult::kPassed && record.fields.contains("SN")) {
    std::lock_guard lock(mutex_);
    passed_serials_.insert(record.fields.at("SN"));
  }
  return AppendLine(record.ToJson(), UnitName(record), news);
}

RecordState RecordFile::AppendLine(const nlohmann::ordered_json& line, const std::string& unit,
                                   std::vector<std::string>* news) {
  std::string text = line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
  std::uint64_t number = 0;
  {
    std::lock_guard waiting(waiting_mutex_);
    number = ++given_;
    waiting_.push_back({std::move(text), unit, number});
  }
  std::lock_guard lock(mutex_);
  // Whoever holds the file writes every line waiting: this one's may have gone already, with
  // others, by the thread that held it before.
  TakeWaiting();
  if (kept_.empty()) return State();
  RecordState state = Flush(news);
  const auto mine = [number](const KeptLine& line) { return line.number == number; };
  // Lines are written in order: while any is kept, this one is too. Every such unit is named, so
  // the operator knows what the file lacks.
  if (std::any_of(kept_.begin(), kept_.end(), mine))
    news->push_back("the record \"" + path_ + "\" cannot be written (" + problem_ + "): the line of unit " + unit +
                    " is kept in memory and written as soon as the file takes it");
  return state;
}

void RecordFile::TakeWaiting() {
  std::lock_guard waiting(waiting_mutex_);
  for (KeptLine& line : waiting_) kept_.push_back(std::move(line));
  waiting_.clear();
}

RecordState RecordFile::Retry(std::vector<std::string>* news) {
  std::lock_guard lock(mutex_);
  if (kept_.empty()) return State();
  return Flush(news);
}

RecordState RecordFile::Flush(std::vector<std::string>* news) {
  const std::size_t before = kept_.size();
  const bool was_failing = !problem_.empty();
  if (descriptor_ < 0 || !StillAtPath(descriptor_, path_)) {
    if (!Reopen(news)) return State();
  }
  std::string problem;
  const bool closes_torn_end = torn_end_;
  const std::size_t written = WriteKept(&problem);
  kept_.erase(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(written));
  if (closes_torn_end && written > 0)
    news->push_back("the record \"" + path_ +
                    "\" did not end in a whole line (left by a crash or "
                    "another program): a line break was added before the next line");
  problem_ = kept_.empty() ? std::string() : problem;
  if (was_failing && problem_.empty())
    news->push_back("the record \"" + path_ + "\" can be written again: " + std::to_string(before) +
                    (before == 1 ? " kept line was" : " kept lines were") + " written");
  return State();
}

bool RecordFile::Reopen(std::vector<std::string>* news) {
  const bool replaced = descriptor_ >= 0;
  if (descriptor_ >= 0) ::close(descriptor_);
  descriptor_ = OpenForAppending(path_);
  if (descriptor_ < 0) {
    problem_ = std::strerror(errno);
    return false;
  }
  if (replaced)
    news->push_back("the record \"" + path_ +
                    "\" was deleted or replaced while the station ran: "
                    "later lines go to the file now at that path");
  torn_end_ = EndsTorn(descriptor_, path_);
  return true;
}

// The kept lines in order until one does not go whole (that one undone), then one sync for them
// all; a sync that fails undoes them all, since none of them is known to be on the disk. How many
// lines the file holds now.
std::size_t RecordFile::WriteKept(std::string* problem) {
  const off_t start = ::lseek(descriptor_, 0, SEEK_END);
  const bool was_torn = torn_end_;
  std::size_t written = 0;
  while (written < kept_.size() && WriteLine(kept_[written].text, problem)) ++written;
  if (written == 0 || medium_->Sync(descriptor_) == 0) return written;
  *problem = std::strerror(errno);
  if (start >= 0 && ::ftruncate(descriptor_, start) == 0) torn_end_ = was_torn;
  else torn_end_ = EndsTorn(descriptor_, path_);  // what could not be cut back stays as it is
  return 0;
}

// One line, not yet synced; a line that does not go whole is undone.
bool RecordFile::WriteLine(const std::string& text, std::string* problem) {
  const off_t start = ::lseek(descriptor_, 0, SEEK_END);
  const std::string bytes = torn_end_ ? "\n" + text : text;
  std::size_t done = 0;
  int error = 0;
  while (done < bytes.size() && error == 0) {
    const ssize_t written = medium_->Write(descriptor_, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) error = written < 0 ? errno : ENOSPC;
    else done += static_cast<std::size_t>(written);
  }
  if (error == 0) {
    torn_end_ = false;
    return true;
  }
  // Undo what part of the line reached the file; a file that cannot be cut back keeps a torn end,
  // which the next line starts by closing.
  if (done > 0 && (start < 0 || ::ftruncate(descriptor_, start) != 0)) torn_end_ = true;
  *problem = std::strerror(error);
  return false;
}

RecordState RecordFile::State() const { return {kept_.size(), problem_}; }

std::string RecordFile::Problem() const {
  std::lock_guard lock(mutex_);
  if (problem_.empty()) return {};
  return "the record \"" + path_ + "\" cannot be written (" + problem_ + "); " + std::to_string(kept_.size()) +
         (kept_.size() == 1 ? " line is" : " lines are") + " kept in memory";
}

std::vector<std::string> RecordFile::TakeKept() {
  std::lock_guard lock(mutex_);
  TakeWaiting();
  std::vector<std::string> lines;
  for (KeptLine& line : kept_) {
    if (!line.text.empty() && line.text.back() == '\n') line.text.pop_back();
    lines.push_back(std::move(line.text));
  }
  kept_.clear();
  return lines;
}

bool RecordFile::PassedBefore(const std::string& serial) const {
  std::lock_guard lock(mutex_);
  return passed_serials_.contains(serial);
}

}  // namespace pellar
