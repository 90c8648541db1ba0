#pragma once

#include <string>
#include <vector>

namespace pellar {

// The exit statuses of the three programs. The constants are what the programs return; the table
// below says what each means, and the manual pages and --help texts are written from it, so that
// what the programs do and what they say they do cannot drift apart.
namespace exit_status {
inline constexpr int kOk = 0;
inline constexpr int kFailed = 1;
inline constexpr int kUsage = 2;
inline constexpr int kRecordIncomplete = 3;
// 128 + the signal's number, as a shell reports a program that a signal ended.
inline constexpr int kHangUp = 129;
inline constexpr int kInterrupt = 130;
inline constexpr int kTerminate = 143;
}  // namespace exit_status

enum class ProgramKind { kWindow, kCli, kStation };

struct ExitStatusMeaning {
  int status;
  std::string meaning;  // one or more sentences, plain text
};

// The statuses `program` may end with, in ascending order.
std::vector<ExitStatusMeaning> ExitStatusesOf(ProgramKind program);
// The same as the end of a --help text: "Exit status:" and one indented line per status.
std::string ExitStatusHelp(ProgramKind program);

}  // namespace pellar
