/*
 * Writes chosen bundle members into a new private temporary folder and hands back its path through
 * a shared pointer. The pointer's deleter removes the folder, so the files vanish with the last
 * holder. WriteCarriedFiles makes the folder with mkdtemp under $TMPDIR (or /tmp). It then writes
 * each named member through WriteCarried, which creates every file exclusively, does not follow
 * links and loops over partial writes.
 */
#include "release/carried_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace pellar {
namespace {

namespace fs = std::filesystem;

bool WriteWhole(int descriptor, const std::string& bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t count = write(descriptor, bytes.data() + written, bytes.size() - written);
    // An interrupted write is retried. A zero-byte write is treated as failure, so the loop cannot
    // spin forever.
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    written += static_cast<std::size_t>(count);
  }
  return true;
}

// Owner-only and executable: any carried file may be the test program.
bool WriteCarried(const std::string& folder, const std::string& name, const std::string& bytes, std::string* error) {
  const fs::path path = fs::path(folder) / name;
  std::error_code made;
  // Errors here are ignored; a missing parent folder shows up as open's failure instead.
  fs::create_directories(path.parent_path(), made);
  // O_EXCL with O_NOFOLLOW: an existing file or link at that name fails the open instead of being
  // overwritten or followed.
  const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
  const bool whole = descriptor >= 0 && WriteWhole(descriptor, bytes);
  // The write's errno is saved before close can overwrite it.
  const int problem = errno;
  // A close failure is reported only after a successful write; otherwise the write's own error is
  // reported.
  if (descriptor >= 0 && close(descriptor) != 0 && whole) {
    *error = "cannot write the release's copy of \"" + name + "\": " + std::strerror(errno);
    return false;
  }
  if (whole) return true;
  *error = "cannot write the release's copy of \"" + name + "\": " + std::strerror(problem);
  return false;
}

}  // namespace

std::shared_ptr<const std::string> WriteCarriedFiles(const std::map<std::string, std::string>& members,
                                                     const std::vector<std::string>& names, std::string* error) {
  const char* temp = std::getenv("TMPDIR");
  std::string pattern = std::string(temp != nullptr && *temp != '\0' ? temp : "/tmp") + "/pellar-release-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    *error = "cannot make a folder for the release's own files in " + fs::path(pattern).parent_path().string() + ": " +
             std::strerror(errno);
    return nullptr;
  }
  auto folder = std::shared_ptr<const std::string>(new std::string(pattern + "/"), [](const std::string* path) {
    std::error_code ignored;
    fs::remove_all(*path, ignored);
    delete path;
  });
  for (const std::string& name : names)
    if (!WriteCarried(*folder, name, members.at(name), error)) return nullptr;
  return folder;
}

}  // namespace pellar
