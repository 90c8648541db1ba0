/*
 * Records the device and inode of a SQLite store file when it is opened, then compares them with
 * whatever now sits at that path. At returns null for a server location or an unreadable path.
 * Problem runs stat again and is empty only while the same file is there.
 */
#include "store/store_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "store/postgres_database.h"

namespace pellar {

std::shared_ptr<const StoreFile> StoreFile::At(const std::string& location) {
  struct stat info {};
  if (IsPostgresLocation(location) || ::stat(location.c_str(), &info) != 0) return nullptr;
  return std::shared_ptr<const StoreFile>(new StoreFile(location, info.st_dev, info.st_ino));
}

std::string StoreFile::Problem() const {
  struct stat info {};
  if (::stat(path_.c_str(), &info) != 0) {
    if (errno == ENOENT)
      return "the store file " + path_ + " is gone (removed or moved away): no unit is given values while it is";
    return "the store file " + path_ + " cannot be looked at (" + std::strerror(errno) +
           "): no unit is given values until it can";
  }
  // A new file moved or copied onto the path gets a different device and inode pair, even though
  // its name is the same.
  if (info.st_dev != device_ || info.st_ino != inode_)
    return "the store file " + path_ +
           " is no longer the file this station opened (replaced): no unit is "
           "given values while it is not";
  return {};
}

}  // namespace pellar
