#include "base/descriptor_room.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

namespace pellar {

void MakeRoomForDescriptors(int count) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  const rlim_t room = std::min<rlim_t>(static_cast<rlim_t>(std::max(count, 0)), limit.rlim_cur);
  if (room < 64) return;  // the table's first size
  const int any = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (any < 0) return;
  // A duplicate at the highest place wanted makes the kernel grow the table to it once.
  const int highest = fcntl(any, F_DUPFD_CLOEXEC, static_cast<int>(room - 1));
  if (highest >= 0) close(highest);
  close(any);
}

void RaiseDescriptorLimit(int wanted) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  const rlim_t raised = std::min<rlim_t>(static_cast<rlim_t>(std::max(wanted, 0)), limit.rlim_max);
  if (raised <= limit.rlim_cur) return;
  limit.rlim_cur = raised;
  setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace pellar
