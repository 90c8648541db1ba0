#pragma once

#include <memory>
#include <string>

#include <sys/types.h>

namespace pellar {

// The file a SQLite store was opened on. An open store keeps writing to its file even after the
// file was removed or replaced; values it then issues would be lost with it and issued again by
// whatever store takes its place. So a station asks, before it claims, whether the file at the
// store's path still is the one it opened. A server's database has no such file.
class StoreFile {
 public:
  // The file now at `location`; null for a server's location or a file that cannot be looked at.
  static std::shared_ptr<const StoreFile> At(const std::string& location);

  // Why the store is no longer the file it opened ("the store file line.db was removed"); empty
  // while it is.
  std::string Problem() const;

 private:
  StoreFile(std::string path, dev_t device, ino_t inode) : path_(std::move(path)), device_(device), inode_(inode) {}

  std::string path_;
  dev_t device_;
  ino_t inode_;
};

}  // namespace pellar
