#pragma once

namespace pellar {

// Grows this process's table of file descriptors at once to hold `count` of them (at most the
// soft limit allows). The kernel grows it by doubling as descriptors are opened, and in a process
// with several threads every growth waits for an RCU grace period (milliseconds on a virtual
// machine): a station opening a lock file and a device for each of 256 units while the first
// already run waited for three of them. Best effort: nothing is reported.
void MakeRoomForDescriptors(int count);

}  // namespace pellar
