#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text_codec.h"
#include "update/update_list.h"

namespace pellar {

// One entry of an update list with its file read once, to be sent to many devices.
struct LoadedFile {
  UpdateEntry entry;
  std::string host_path;    // the file that was read
  std::string device_name;  // "DevicefilePath" in the wire encoding
  std::vector<std::uint8_t> bytes;
  std::string sha256;  // lower-case hex
};

// An update list and every file it names, held once in memory and shared read-only by every unit.
struct LoadedUpdate {
  std::string list_path;  // absolute
  std::vector<LoadedFile> files;

  std::int64_t TotalBytes() const;
  // The pauses after ".lzma" files from file `first` (1-based) on, in ms.
  double PausesFromMs(int first = 1) const;
};

// Reads the list and each file as a run would find them, checking everything a run would refuse
// (no files, a file missing or too large, a device name too long or not encodable). Nullopt with
// *problems naming each file and its problem.
std::optional<LoadedUpdate> LoadUpdate(const std::string& list_path, const TextCodec& codec,
                                       const std::string& executable_dir, std::vector<std::string>* problems);

// A file held in memory, by its name relative to the list's folder ("fw/app.bin"); null when none is.
using HeldFiles = std::function<const std::string*(const std::string& relative_name)>;

// The same checks over a list and files already in memory (a verified bundle's), nothing read
// from disk: each entry's "filename" (backslashes as "/") names a held file, and one that leaves
// the list's folder or is not held is refused. `list_name` names the list in messages and records.
std::optional<LoadedUpdate> LoadHeldUpdate(std::string_view list_bytes, const std::string& list_name,
                                           const HeldFiles& files, const TextCodec& codec,
                                           std::vector<std::string>* problems);

// An entry's "filename" as a held file's name: backslashes as "/", "." and ".." worked out; empty
// when it is absolute or leaves the list's folder.
std::string HeldFileName(const std::string& filename);

}  // namespace pellar
