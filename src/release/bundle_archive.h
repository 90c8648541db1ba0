#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pellar {

// One entry of a bundle's container as it was stored, before anything about it is trusted.
struct ArchiveEntry {
  enum class Kind { kFile, kDirectory, kLink, kOther };  // kOther: devices, pipes, sockets
  std::string name;
  Kind kind = Kind::kFile;
  std::string bytes;  // a file's content
};

// A bundle's container is a POSIX tar (pax) archive, uncompressed: firmware is already packed, and
// a plain archive is read at the speed of memory.
inline constexpr const char* kManifestEntry = "manifest.json";
inline constexpr const char* kSignatureFolder = "signatures/";
inline constexpr const char* kMemberFolder = "files/";

// Every entry of the archive held in `bytes`; nullopt with *error when it is not one or is cut
// short.
std::optional<std::vector<ArchiveEntry>> ReadArchive(std::string_view bytes, std::string* error);

// An archive of these entries (a link's bytes name its target); nullopt with *error when libarchive failed.
std::optional<std::string> WriteArchive(const std::vector<ArchiveEntry>& entries, std::string* error);

}  // namespace pellar
