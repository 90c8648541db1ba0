#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "record/record_medium.h"
#include "support/temp_dir.h"

namespace pellar::testing {

// A disk that a test can fill and free again, to see what a program does when its record stops
// being writable. Either a real one (a 64 KiB tmpfs, which needs root) or the record's seam
// failing as a full disk does (short writes, then ENOSPC) where no file system can be mounted.
class SmallDisk {
 public:
  virtual ~SmallDisk() = default;
  // A path on the disk.
  virtual std::string Path(const std::string& name) const = 0;
  // Takes the rest of the free space / makes every later write fail.
  virtual void Fill() = 0;
  // Gives the space back.
  virtual void Free() = 0;
  // What the station must write through: null for a real disk.
  virtual std::shared_ptr<RecordMedium> medium() { return nullptr; }
};

// A 64 KiB tmpfs in a mount namespace of this process's own; null with *why when it cannot be
// mounted (not root, no CAP_SYS_ADMIN), so that the test can skip.
std::unique_ptr<SmallDisk> MountSmallTmpfs(std::string* why);
// A folder whose record writes go through a medium that fails while the disk is "full".
std::unique_ptr<SmallDisk> SeamFullDisk();

}  // namespace pellar::testing
