/*
 * Turns a unit's record into one JSON line and appends it to the record file, keeping a set of
 * serial numbers that passed. Open reads the file's earlier lines into that set. Append adds to it
 * and writes the line, and PassedBefore answers from it under the same mutex, so unit threads may
 * call both.
 */
#include "station/unit_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>

namespace pellar {

static nlohmann::ordered_json RecordedFileJson(const RecordedFile& file) {
  return {{"filename", file.filename}, {"device_name", file.device_name}, {"size", file.size},
          {"sha256", file.sha256},     {"result", file.result}};
}

static const char* FateName(ValueFate fate) {
  switch (fate) {
    case ValueFate::kBound: return "bound";
    case ValueFate::kVoid: return "void";
    case ValueFate::kFree: return "free";
  }
  // A value outside the enum reads as "void".
  return "void";
}

// What a profile gave the unit; keys only when there is something to say.
static void AddProvisioning(const UnitRecord& record, nlohmann::ordered_json& line) {
  if (!record.label.empty()) line["label"] = record.label;
  if (!record.profile_sha256.empty())
    line["profile"] = {{"name", record.profile_name}, {"sha256", record.profile_sha256}};
  if (!record.version.empty()) line["version"] = record.version;
  if (!record.identity.empty()) line["identity"] = record.identity;
  if (!record.rework_of.empty()) line["rework_of"] = record.rework_of;
  if (record.settlements.empty()) return;
  nlohmann::ordered_json values = nlohmann::ordered_json::array();
  for (const Settlement& settlement : record.settlements) {
    // A pool settlement is keyed "pool" and "row"; a counter's is keyed "counter" and "n".
    const bool pool = settlement.claim.kind == ClaimRequest::Kind::kPool;
    values.push_back({{pool ? "pool" : "counter", settlement.claim.name},
                      {pool ? "row" : "n", settlement.claim.key},
                      {"fate", FateName(settlement.fate)}});
  }
  line["values"] = values;
}

nlohmann::ordered_json UnitRecord::ToJson() const {
  // A 16-bit id fits: 0x1a2b gives "0x1a2b", six characters and the terminator; snprintf cuts
  // anything wider.
  char vid[8], pid[8];
  std::snprintf(vid, sizeof vid, "0x%04x", vendor_id);
  std::snprintf(pid, sizeof pid, "0x%04x", product_id);
  nlohmann::ordered_json read = nlohmann::ordered_json::object();
  for (const auto& [name, value] : fields) read[name] = value;
  // Each field that did not read is kept as null beside those that did.
  for (const std::string& name : unread_fields) read[name] = nullptr;
  nlohmann::ordered_json sent = nlohmann::ordered_json::array();
  for (const RecordedFile& file : files) sent.push_back(RecordedFileJson(file));
  nlohmann::ordered_json line = {{"path", path}, {"port", port}, {"vid", vid}, {"pid", pid},
                                 {"manufacturer", manufacturer}, {"product", product},
                                 {"fields", read}, {"list", list}, {"files", sent},
                                 {"started", IsoTimeUtc(started_ms)}, {"ended", IsoTimeUtc(ended_ms)},
                                 {"result", result}, {"message", messages}};
  // "repeat" and "id" appear only when set.
  if (repeat) line["repeat"] = true;
  if (!id.empty()) line["id"] = id;
  AddProvisioning(*this, line);
  return line;
}

std::string IsoTimeUtc(double epoch_ms) {
  // Whole milliseconds: 1500.7 gives 1 second and ".500".
  const auto whole = static_cast<long long>(epoch_ms);
  const std::time_t seconds = static_cast<std::time_t>(whole / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03lldZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, whole % 1000);
  return text;
}

double WallClockMs() {
  using namespace std::chrono;
  return static_cast<double>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

RecordFile::~RecordFile() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

bool RecordFile::Open(const std::string& path, std::string* error) {
  path_ = path;
  struct stat info {};
  // A path that does not exist yet passes, so open can create it; an existing path that is not a
  // regular file is refused.
  if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    *error = "the record file \"" + path + "\" is not a regular file";
    return false;
  }
  // O_APPEND puts every write at the file's end.
  descriptor_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (descriptor_ < 0) {
    *error = "the record file \"" + path + "\" cannot be written: " + std::strerror(errno);
    return false;
  }
  // Earlier passes are noted, so a serial that passed before this program started is still seen as
  // a repeat.
  std::ifstream earlier(path);
  for (std::string line; std::getline(earlier, line);) NotePassed(line);
  return true;
}

void RecordFile::NotePassed(const std::string& line) {
  // Parsed without exceptions: a malformed line is not an object and is skipped.
  nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
  if (!object.is_object() || object.value("result", "") != "passed") return;
  auto fields = object.find("fields");
  if (fields == object.end() || !fields->is_object()) return;
  auto serial = fields->find("SN");
  if (serial != fields->end() && serial->is_string()) passed_serials_.insert(serial->get<std::string>());
}

bool RecordFile::Append(const UnitRecord& record) {
  const std::string line =
      record.ToJson().dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
  std::lock_guard lock(mutex_);
  if (record.result == "passed" && record.fields.contains("SN"))
    passed_serials_.insert(record.fields.at("SN"));
  std::size_t done = 0;
  // Partial writes go on from where they stopped; EINTR is retried, and any other error or a zero
  // write returns false.
  while (done < line.size()) {
    ssize_t written = ::write(descriptor_, line.data() + done, line.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    done += static_cast<std::size_t>(written);
  }
  // True only once the line is flushed to disk.
  return ::fsync(descriptor_) == 0;
}

bool RecordFile::PassedBefore(const std::string& serial) const {
  std::lock_guard lock(mutex_);
  return passed_serials_.contains(serial);
}

}  // namespace pellar
