#pragma once

namespace pellar {

// Grows this process's table of file descriptors at once to hold `count` of them (at most the
// soft limit allows). The kernel grows it by doubling as descriptors are opened, and in a process
// with several threads every growth waits for an RCU grace period (milliseconds on a virtual
// machine): a station opening a lock file and a device for each of 256 units while the first
// already run waited for three of them. Best effort: nothing is reported.
void MakeRoomForDescriptors(int count);

// Lifts the soft limit on open descriptors to `wanted`, as far as the hard limit allows, never
// lowering it. A station holds two per unit (its lock file and the device), so the common soft
// limit of 1,024 would refuse units past about 500. Only for programs that never use select(),
// which cannot watch a descriptor above 1,023. Best effort: nothing is reported.
void RaiseDescriptorLimit(int wanted);

}  // namespace pellar
