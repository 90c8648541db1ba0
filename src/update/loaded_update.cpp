/*
 * Builds a LoadedUpdate in memory, either from disk with LoadUpdate or from a bundle's held files
 * with LoadHeldUpdate. From disk, the list is checked, PlanUpdate measures each entry, and
 * LoadEntry reads each file again at its planned size and hashes it. From a bundle, the list is
 * parsed and file_num is checked against its sections. HeldEntry then resolves each filename
 * through HeldFileName inside the list's folder, checks the size and encodes the device name. Both
 * paths stop at the first entry that fails, returning nullopt with the reasons appended to
 * *problems.
 */
#include "update/loaded_update.h"

#include <algorithm>

#include <filesystem>

#include "base/sha256_hex.h"
#include "update/host_file.h"
#include "update/private_profile.h"
#include "update/update_list.h"
#include "update/update_plan.h"

namespace pellar {
namespace {

// The folder part of a name with its trailing "/", or empty.
std::string FolderOf(const std::string& name) {
  // For example, "fw/list.ini" gives "fw/", and "list.ini" gives "".
  const std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

std::optional<LoadedFile> LoadEntry(const PlannedEntry& planned, const TextCodec& codec,
                                    std::vector<std::string>* problems) {
  LoadedFile file;
  file.entry = planned.entry;
  file.host_path = planned.host_path;
  const char* name_problem = nullptr;
  std::optional<std::string> device_name = EncodeDeviceName(planned.entry.device_path, codec, &name_problem);
  file.device_name = device_name.value_or("");
  // The room given equals the planned size. A file that has grown since is refused as too large,
  // and one that has shrunk reads short; both are caught by the size check below.
  file.bytes.resize(static_cast<std::size_t>(planned.size));
  // Read once more whole: the file may have changed since it was measured.
  HostFile read = LoadHostFile({planned.host_path}, file.bytes.data(), file.bytes.size());
  if (read.status != HostFileStatus::kLoaded || read.size != planned.size) {
    problems->push_back("file" + std::to_string(planned.entry.index) + ": " + planned.host_path +
                        " changed or could not be read whole");
    return std::nullopt;
  }
  file.sha256 = Sha256Hex(file.bytes.data(), file.bytes.size());
  return file;
}

std::optional<LoadedFile> HeldEntry(const UpdateEntry& entry, const std::string& list_name, const HeldFiles& files,
                                    const TextCodec& codec, std::vector<std::string>* problems) {
  const std::string label = "file" + std::to_string(entry.index) + ": ";
  const std::string name = HeldFileName(entry.filename);
  // A name that is absolute or leaves the list's folder is reported the same way as a missing
  // file.
  const std::string* bytes = name.empty() ? nullptr : files(name);
  if (bytes == nullptr) {
    problems->push_back(label + kOpenFileFailed + " (\"" + entry.filename + "\" is not in the bundle beside " +
                        list_name + ")");
    return std::nullopt;
  }
  if (bytes->size() > kTransferBufferSize) {
    problems->push_back(label + kFileTooLarge + " (" + std::to_string(bytes->size()) + " bytes, at most " +
                        std::to_string(kTransferBufferSize) + ")");
    return std::nullopt;
  }
  const char* name_problem = nullptr;
  std::optional<std::string> device_name = EncodeDeviceName(entry.device_path, codec, &name_problem);
  if (!device_name) {
    problems->push_back(label + name_problem);
    return std::nullopt;
  }
  // host_path joins the list's folder and the held name. For example, "bundle/list.ini" and
  // "fw\\app.bin" give "bundle/fw/app.bin".
  LoadedFile file{entry, FolderOf(list_name) + name, *device_name, {bytes->begin(), bytes->end()}, ""};
  file.sha256 = Sha256Hex(file.bytes.data(), file.bytes.size());
  return file;
}

}  // namespace

std::string HeldFileName(const std::string& filename) {
  std::string slashed = filename;
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  const std::filesystem::path normal = std::filesystem::path(slashed).lexically_normal();
  // Examples: "fw\\..\\app.bin" gives "app.bin". "../x", "/etc/x" and "fw/.." give "", the last
  // because it normalizes to ".".
  if (slashed.empty() || normal.is_absolute() || normal.empty() || *normal.begin() == ".." || normal == ".") return {};
  return normal.string();
}

std::optional<LoadedUpdate> LoadHeldUpdate(std::string_view list_bytes, const std::string& list_name,
                                           const HeldFiles& files, const TextCodec& codec,
                                           std::vector<std::string>* problems) {
  const PrivateProfile list = PrivateProfile::Parse(list_bytes, codec);
  if (std::string problem = UpdateListEncodingProblem(list_name, list); !problem.empty()) {
    problems->push_back(problem);
    return std::nullopt;
  }
  // A missing file_num reads as 0 and is refused. So is a list with fewer entry sections than
  // file_num says.
  const int count = list.Int("Update_Info", "file_num", 0);
  if (count <= 0 || LastEntrySection(list) < count) {
    problems->push_back(list_name + ": \"file_num\" is " + std::to_string(count) +
                        ", and the list must give a section to each of its files");
    return std::nullopt;
  }
  LoadedUpdate update;
  update.list_path = list_name;
  // Indices are 1-based, matching the entry.index that LoadedSource subtracts 1 from.
  for (long long index = 1; index <= count; ++index) {
    std::optional<LoadedFile> file = HeldEntry(ReadUpdateEntry(list, index), list_name, files, codec, problems);
    if (!file) return std::nullopt;
    update.files.push_back(std::move(*file));
  }
  return update;
}

std::int64_t LoadedUpdate::TotalBytes() const {
  std::int64_t total = 0;
  for (const LoadedFile& file : files) total += static_cast<std::int64_t>(file.bytes.size());
  return total;
}

double LoadedUpdate::PausesFromMs(int first) const {
  double total = 0;
  // A `first` below 1 counts from the first file. For example, with 3 files and first=3, only the
  // third file's pause can count.
  for (std::size_t i = static_cast<std::size_t>(std::max(first, 1)) - 1; i < files.size(); ++i)
    if (files[i].entry.PausesAfter()) total += kLzmaPauseMs;
  return total;
}

std::optional<LoadedUpdate> LoadUpdate(const std::string& list_path, const TextCodec& codec,
                                       const std::string& executable_dir, std::vector<std::string>* problems) {
  // A list that is not there or not a file would read as an update without files; a station must
  // say so before it touches any device.
  if (std::string problem = UpdateListProblem(list_path, codec); !problem.empty()) {
    problems->push_back(problem);
    return std::nullopt;
  }
  UpdatePlan plan = PlanUpdate(list_path, codec, executable_dir);
  if (!plan.WouldSucceed()) {
    // The list's own problems and every entry's problems are all reported, not only the first.
    for (const std::string& problem : plan.problems) problems->push_back(problem);
    for (const PlannedEntry& planned : plan.entries)
      for (const std::string& problem : planned.problems) problems->push_back(problem);
    return std::nullopt;
  }
  LoadedUpdate update;
  std::error_code error;
  // When the absolute path cannot be formed, the path is kept as given.
  std::filesystem::path absolute = std::filesystem::absolute(list_path, error);
  update.list_path = error ? list_path : absolute.lexically_normal().string();
  for (const PlannedEntry& planned : plan.entries) {
    std::optional<LoadedFile> file = LoadEntry(planned, codec, problems);
    // The first file that changed or could not be read ends the whole load.
    if (!file) return std::nullopt;
    update.files.push_back(std::move(*file));
  }
  return update;
}

}  // namespace pellar
