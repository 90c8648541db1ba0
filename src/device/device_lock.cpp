#include "device/device_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/process_identity.h"
#include "base/sha256_hex.h"

namespace pellar {
namespace {

constexpr std::size_t kHolderMost = 120;

std::uint64_t Fnv1a(const std::string& text) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (unsigned char byte : text) hash = (hash ^ byte) * 0x100000001b3ULL;
  return hash;
}

// The last part of the device's path, as a readable start of the file name ("hidraw3").
std::string ReadablePart(const std::string& key) {
  const std::size_t slash = key.find_last_of("/\n");
  std::string part = key.substr(slash == std::string::npos ? 0 : slash + 1);
  for (char& character : part) {
    const bool plain = (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z') ||
                       (character >= '0' && character <= '9') || character == '.' || character == '-';
    if (!plain) character = '_';
  }
  return part.substr(0, 40);
}

// Another user's lock file may be opened for writing only where the system allows it; a
// read-only descriptor still locks, it only cannot say who holds it.
int OpenLockFile(const std::string& file) {
  int descriptor = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (descriptor >= 0) {
    struct stat status {};
    // Made by us: every user's programs must be able to say who they are in it.
    if (fstat(descriptor, &status) == 0 && status.st_uid == geteuid()) fchmod(descriptor, 0666);
    return descriptor;
  }
  if (errno != EACCES) return -1;
  descriptor = open(file.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  return descriptor >= 0 ? descriptor : open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
}

// The holder's own words, with nothing that could upset a terminal: any user may write the file.
std::string ReadHolder(int descriptor) {
  char buffer[kHolderMost];
  const ssize_t count = pread(descriptor, buffer, sizeof buffer, 0);
  std::string holder;
  for (ssize_t i = 0; i < count && buffer[i] != '\n'; ++i)
    if (buffer[i] >= 0x20 && buffer[i] < 0x7F) holder += buffer[i];
  return holder;
}

constexpr const char* kPassMark = "\npass ";

std::string HashOf(const std::string& pass) { return Sha256Hex(pass); }

// Whether this process carries the pass the lock file's holder gave for it.
bool CarriesPass(int descriptor) {
  const char* pass = std::getenv(kDevicePassVariable);
  if (pass == nullptr || *pass == '\0') return false;
  char buffer[kHolderMost + 80] = {};
  const ssize_t count = pread(descriptor, buffer, sizeof buffer - 1, 0);
  if (count <= 0) return false;
  const char* mark = std::strstr(buffer, kPassMark);
  if (mark == nullptr) return false;
  const std::string kept = std::string(mark + std::strlen(kPassMark)).substr(0, 64);
  return kept == HashOf(pass);
}

// "pellar-station, pid 1234", and the pass's hash on a second line when there is one.
void WriteHolder(int descriptor, const std::string& pass_hash = {}) {
  char text[kHolderMost + 80];
  const int length = std::snprintf(text, sizeof text, "%s, pid %ld\n%s%s%s", program_invocation_short_name,
                                   static_cast<long>(getpid()), pass_hash.empty() ? "" : "pass ", pass_hash.c_str(),
                                   pass_hash.empty() ? "" : "\n");
  if (length <= 0) return;
  // Written over the last holder's words, then cut to them: emptying the file first costs a
  // station of 256 units a tenth of a millisecond per unit on a tmpfs. A reader stops at the line
  // break, so a longer old text left for a moment reads the same.
  if (pwrite(descriptor, text, static_cast<std::size_t>(length), 0) == length) {
    [[maybe_unused]] const int cut = ftruncate(descriptor, length);
  }
}

}  // namespace

DeviceLock::~DeviceLock() {
  if (descriptor_ >= 0) close(descriptor_);  // lets go of the flock
}

std::string DeviceLock::LockDirectory() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  for (const char* candidate : {"/run/lock", runtime}) {
    if (candidate != nullptr && *candidate != '\0' && access(candidate, W_OK | X_OK) == 0) return candidate;
  }
  return "/tmp";
}

std::string DeviceLock::FileOf(const std::string& key) {
  char hash[24];
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(Fnv1a(key)));
  return LockDirectory() + "/pellar-" + ReadablePart(key) + "-" + hash + ".lock";
}

std::unique_ptr<DeviceLock> DeviceLock::Take(const std::string& key, std::string* holder) {
  const int descriptor = OpenLockFile(FileOf(key));
  if (descriptor < 0) return std::unique_ptr<DeviceLock>(new DeviceLock(-1));
  if (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
    const bool taken = errno == EWOULDBLOCK;
    if (taken && CarriesPass(descriptor)) {
      close(descriptor);
      return std::unique_ptr<DeviceLock>(new DeviceLock(-1));
    }
    if (taken && holder != nullptr) *holder = ReadHolder(descriptor);
    close(descriptor);
    if (taken) return nullptr;
    return std::unique_ptr<DeviceLock>(new DeviceLock(-1));
  }
  WriteHolder(descriptor);
  return std::unique_ptr<DeviceLock>(new DeviceLock(descriptor));
}

std::string DeviceLock::Admit() const {
  if (descriptor_ < 0) return {};
  std::string pass = NewUuid();
  WriteHolder(descriptor_, HashOf(pass));
  return pass;
}

void DeviceLock::Revoke() const {
  if (descriptor_ >= 0) WriteHolder(descriptor_);
}

std::string InUseMessage(const std::string& path, const std::string& holder) {
  return "device " + path + " is in use by another Pellar program" + (holder.empty() ? "" : " (" + holder + ")");
}

}  // namespace pellar
