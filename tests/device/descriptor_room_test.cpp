// Room for descriptors is made at once and leaves no descriptor open.
#include "device/descriptor_room.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace pellar {
namespace {

int TableSize() {  // "FDSize:" of /proc/self/status: the descriptor table's slots
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("FDSize:", 0) == 0) return std::stoi(line.substr(7));
  return -1;
}

int OpenDescriptors() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

TEST(DescriptorRoom, TheTableGrowsAtOnceWithinTheLimitAndNothingStaysOpen) {
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  const int wanted = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 512));
  const int open_before = OpenDescriptors();
  MakeRoomForDescriptors(512);
  EXPECT_GE(TableSize(), wanted);
  EXPECT_EQ(OpenDescriptors(), open_before);

  MakeRoomForDescriptors(1 << 30);  // far past the limit: up to the limit, no failure
  EXPECT_EQ(OpenDescriptors(), open_before);
}

}  // namespace
}  // namespace pellar
