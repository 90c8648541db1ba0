#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstddef>

namespace pellar {

// The record's only way to its file, so that a test can make writes fail as a full disk does
// where it cannot fill a real one, and see how often the file is synced.
class RecordMedium {
 public:
  virtual ~RecordMedium() = default;
  // As write(2): the bytes written, or -1 with errno set.
  virtual ssize_t Write(int descriptor, const char* bytes, std::size_t count) {
    return ::write(descriptor, bytes, count);
  }
  // As fsync(2): 0, or -1 with errno set.
  virtual int Sync(int descriptor) { return ::fsync(descriptor); }
};

}  // namespace pellar
