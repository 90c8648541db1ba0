// The lock file says who holds the device, whatever an earlier holder left in it.
#include "device/device_lock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace pellar {
namespace {

TEST(DeviceLockFile, TheHolderIsNamedWhateverAnEarlierHolderLeftInTheFile) {
  struct Case {
    const char* name;
    std::string left;  // the file's text before the lock is taken
  };
  const Case cases[] = {
      {"NoFile", ""},
      {"ALongerName", "a-program-with-a-much-longer-name-than-this-one, pid 2147483647\nand more\n"},
      {"AShorterName", "x, pid 1\n"},
  };
  const std::string expected = std::string(program_invocation_short_name) + ", pid " + std::to_string(getpid());
  for (const Case& c : cases) {
    const std::string key = "lock-file-test-" + std::to_string(getpid()) + "-" + c.name;
    const std::string file = DeviceLock::FileOf(key);
    std::remove(file.c_str());
    if (!c.left.empty()) std::ofstream(file) << c.left;
    {
      std::unique_ptr<DeviceLock> held = DeviceLock::Take(key, nullptr);
      ASSERT_NE(held, nullptr) << c.name;
      std::string holder;
      EXPECT_EQ(DeviceLock::Take(key, &holder), nullptr) << c.name;  // a second open file: refused
      EXPECT_EQ(holder, expected) << c.name;
      std::ifstream text(file);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(text), {}), expected + "\n") << c.name;
    }
    std::remove(file.c_str());
  }
}

}  // namespace
}  // namespace pellar
