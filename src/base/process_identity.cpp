#include "base/process_identity.h"

#include <sys/random.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>

namespace pellar {

std::string ThisHost() {
  std::array<char, 256> name{};
  if (gethostname(name.data(), name.size() - 1) != 0) return "localhost";
  return name.data();
}

namespace {

// /proc/PID/stat from its third field on (the state): the command name before it is in
// parentheses and may hold blanks. Empty when there is no such process.
std::string StatAfterName(int pid) {
  if (pid <= 0) return "";
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string stat{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  const std::size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos || name_end + 2 >= stat.size()) return "";
  return stat.substr(name_end + 2);
}

// The start time (field 22) in what StatAfterName gave.
std::string StartTimeIn(const std::string& stat) {
  if (stat.empty()) return "";
  std::size_t position = 0;
  for (int field = 3; field < 22 && position != std::string::npos; ++field) {
    position = stat.find(' ', position);
    if (position != std::string::npos) ++position;
  }
  if (position == std::string::npos) return "";
  return stat.substr(position, stat.find(' ', position) - position);
}

}  // namespace

std::string ProcessStartTime(int pid) { return StartTimeIn(StatAfterName(pid)); }

bool ProcessRuns(int pid, const std::string& start_time) {
  // A killed process whose parent has not collected it yet (a zombie) has ended all the same: a
  // PID 1 that is slow to reap, or never reaps, must not keep its run open.
  const std::string stat = StatAfterName(pid);
  if (stat.empty() || stat[0] == 'Z' || stat[0] == 'X') return false;
  return StartTimeIn(stat) == start_time;
}

std::string NewUuid() {
  std::array<unsigned char, 16> bytes{};
  // The kernel's generator: a library's would first set itself up in every unit's thread, which
  // costs 256 units starting together more than their first packets.
  if (getrandom(bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
    // Without the generator, time and pid still tell runs apart.
    auto seed = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    for (std::size_t i = 0; i < bytes.size(); ++i)
      bytes[i] = static_cast<unsigned char>((seed >> (i % 8 * 8)) ^ getpid());
  }
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  std::array<char, 37> text{};
  std::snprintf(text.data(), text.size(), "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9],
                bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
  return text.data();
}

std::string IsoTimeUtc(std::int64_t milliseconds) {
  std::time_t seconds = static_cast<std::time_t>(milliseconds / 1000);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  std::array<char, 64> text{};
  std::snprintf(text.data(), text.size(), "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, static_cast<int>(milliseconds % 1000));
  return text.data();
}

std::int64_t NowMilliseconds() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace pellar
