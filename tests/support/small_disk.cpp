#include "support/small_disk.h"

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace pellar::testing {
namespace {

// A tmpfs of 64 KiB mounted on a folder of its own, unmounted before the folder goes.
class Tmpfs final : public SmallDisk {
 public:
  Tmpfs() : mount_point_(folder_.Path("disk")) {}
  ~Tmpfs() override { ::umount2(mount_point_.c_str(), MNT_DETACH); }

  bool Mount(std::string* why) {
    std::filesystem::create_directories(mount_point_);
    if (::mount("tmpfs", mount_point_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") == 0) return true;
    *why = std::string("a tmpfs cannot be mounted here: ") + std::strerror(errno);
    return false;
  }
  std::string Path(const std::string& name) const override { return mount_point_ + "/" + name; }
  void Fill() override {
    std::ofstream filler(Path("filler"), std::ios::binary | std::ios::app);
    const std::string block(512, 'f');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
    }
  }
  void Free() override { std::filesystem::remove(Path("filler")); }

 private:
  TempDir folder_;
  std::string mount_point_;
};

// Fails as a full disk does: part of a line gets through, then ENOSPC; so every line tried while
// "full" is torn and must be undone.
class FullMedium final : public RecordMedium {
 public:
  ssize_t Write(int descriptor, const char* bytes, std::size_t count) override {
    if (!full) return RecordMedium::Write(descriptor, bytes, count);
    if (!cut_short_ && count > 1) {
      cut_short_ = true;
      return RecordMedium::Write(descriptor, bytes, count / 2);
    }
    cut_short_ = false;
    errno = ENOSPC;
    return -1;
  }
  std::atomic<bool> full{false};

 private:
  bool cut_short_ = false;  // the record writes one line at a time, under its lock
};

class SeamDisk final : public SmallDisk {
 public:
  std::string Path(const std::string& name) const override { return folder_.Path(name); }
  void Fill() override { medium_->full = true; }
  void Free() override { medium_->full = false; }
  std::shared_ptr<RecordMedium> medium() override { return medium_; }

 private:
  TempDir folder_;
  std::shared_ptr<FullMedium> medium_ = std::make_shared<FullMedium>();
};

}  // namespace

std::unique_ptr<SmallDisk> MountSmallTmpfs(std::string* why) {
  // A namespace of our own keeps the mount out of every other process's sight (the programs this
  // test starts inherit it). Where it cannot be had, the mount is made in the shared one.
  static const bool own_namespace = ::unshare(CLONE_NEWNS) == 0 &&
                                    ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  (void)own_namespace;
  auto disk = std::make_unique<Tmpfs>();
  if (!disk->Mount(why)) return nullptr;
  return disk;
}

std::unique_ptr<SmallDisk> SeamFullDisk() { return std::make_unique<SeamDisk>(); }

}  // namespace pellar::testing
