// Room for descriptors is made at once and leaves no descriptor open.
#include "base/descriptor_room.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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

// The soft limit rises as far as the hard one lets it and never falls; the test's own limits are
// put back.
TEST(DescriptorRoom, TheSoftLimitRisesWithinTheHardLimitAndNeverFalls) {
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
  if (before.rlim_max < 64) GTEST_SKIP() << "a hard limit of " << before.rlim_max;
  rlimit low = before;
  low.rlim_cur = 32;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);

  struct Case {
    int wanted;
    rlim_t soft_after;
  };
  const rlim_t hard = before.rlim_max;
  const std::vector<Case> cases = {
      {16, 32},                                            // below the soft limit: kept
      {48, std::min<rlim_t>(48, hard)},                    // raised
      {40, std::min<rlim_t>(48, hard)},                    // never lowered
      {1 << 30, std::min<rlim_t>(hard, rlim_t{1} << 30)},  // past the hard limit: up to it
  };
  for (const Case& each : cases) {
    RaiseDescriptorLimit(each.wanted);
    rlimit now{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &now), 0);
    EXPECT_EQ(now.rlim_cur, each.soft_after) << "wanted " << each.wanted;
    EXPECT_EQ(now.rlim_max, hard);
  }
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &before), 0);
}

}  // namespace
}  // namespace pellar
