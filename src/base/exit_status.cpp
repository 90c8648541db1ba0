/*
 * Keeps one table of exit statuses and their meanings for the three programs. ExitStatusesOf picks
 * a program's rows in table order, and ExitStatusHelp formats them as aligned lines. The status
 * values themselves come from the header's constants.
 */
#include "base/exit_status.h"

#include <csignal>

namespace pellar {
namespace {

// Checked at build: the three signal statuses must equal 128 plus this platform's signal numbers,
// or the build fails.
static_assert(exit_status::kHangUp == 128 + SIGHUP && exit_status::kInterrupt == 128 + SIGINT &&
              exit_status::kTerminate == 128 + SIGTERM);

struct Row {
  int status;
  ProgramKind program;
  const char* meaning;
};

// Shared by the window's and the station's success rows.
constexpr const char* kWindowClosed = "The window was closed, or --help or --version was given.";
constexpr const char* kStationRecord =
    "A line of the record could not be written; the lines it did not take were printed whole on stderr.";

// Each program's rows stand in ascending status order, since ExitStatusesOf keeps table order and
// promises ascending statuses; a new row goes in its place among them.
constexpr Row kRows[] = {
    {exit_status::kOk, ProgramKind::kWindow, kWindowClosed},
    {exit_status::kUsage, ProgramKind::kWindow, "A bad option, file or encoding."},

    {exit_status::kOk, ProgramKind::kCli, "Success."},
    {exit_status::kFailed, ProgramKind::kCli,
     "The operation failed: the device refused, did not answer or could not be opened, a file could not "
     "be read or written, or the update list names no files."},
    {exit_status::kUsage, ProgramKind::kCli,
     "Bad usage, or a bad input file (update list, simulated devices, unknown encoding, a pool file), an "
     "unknown pool or counter, or a unit store that cannot be opened."},
    {exit_status::kRecordIncomplete, ProgramKind::kCli,
     "A line of the record (update --record, station) could not be written; the lines it did not take "
     "were printed whole on stderr."},
    {exit_status::kHangUp, ProgramKind::kCli, "An update or a station was stopped by SIGHUP (its terminal closed)."},
    {exit_status::kInterrupt, ProgramKind::kCli, "An update or a station was stopped by Ctrl+C (SIGINT)."},
    {exit_status::kTerminate, ProgramKind::kCli, "An update or a station was stopped by SIGTERM."},

    {exit_status::kOk, ProgramKind::kStation, kWindowClosed},
    {exit_status::kFailed, ProgramKind::kStation, "The window system ended the program with an error."},
    {exit_status::kUsage, ProgramKind::kStation, "A bad option, file or encoding, or a record that cannot be made."},
    {exit_status::kRecordIncomplete, ProgramKind::kStation, kStationRecord},
    {exit_status::kHangUp, ProgramKind::kStation,
     "Stopped by SIGHUP (its terminal closed); running units were cut short and recorded as cancelled."},
    {exit_status::kInterrupt, ProgramKind::kStation,
     "Stopped by Ctrl+C (SIGINT); running units were cut short and recorded as cancelled."},
    {exit_status::kTerminate, ProgramKind::kStation,
     "Stopped by SIGTERM; running units were cut short and recorded as cancelled."},
};

}  // namespace

// A linear scan of the table; a program with no rows gets an empty list.
std::vector<ExitStatusMeaning> ExitStatusesOf(ProgramKind program) {
  std::vector<ExitStatusMeaning> statuses;
  for (const Row& row : kRows)
    if (row.program == program) statuses.push_back({row.status, row.meaning});
  return statuses;
}

// Every line ends with a newline, so the text can be appended to a help text as it stands.
std::string ExitStatusHelp(ProgramKind program) {
  std::string text = "Exit status:\n";
  for (const ExitStatusMeaning& status : ExitStatusesOf(program)) {
    std::string number = std::to_string(status.status);
    // Numbers are padded to five columns after a two-space indent: status 2 becomes "  2" followed
    // by four spaces, so every meaning starts at the same column.
    text += "  " + number + std::string(5 - number.size(), ' ') + status.meaning + "\n";
  }
  return text;
}

}  // namespace pellar
