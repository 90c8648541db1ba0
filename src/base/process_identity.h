#pragma once

#include <cstdint>
#include <string>

namespace pellar {

// This machine's name, as a station run records it.
std::string ThisHost();
// The start time of a process as the kernel counts it (clock ticks since boot, from
// /proc/PID/stat), or empty when there is no such process. With the pid it names one process:
// a pid taken again by a later process has another start time.
std::string ProcessStartTime(int pid);
// Whether the process with this pid and start time still runs on this machine (a zombie, ended but
// not yet collected by its parent, does not).
bool ProcessRuns(int pid, const std::string& start_time);

// A new random UUID (version 4), for runs and units.
std::string NewUuid();
// "2026-12-12T10:00:00.000Z" for milliseconds since 1970.
std::string IsoTimeUtc(std::int64_t milliseconds);
std::int64_t NowMilliseconds();

}  // namespace pellar
