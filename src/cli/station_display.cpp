#include "cli/station_display.h"

#include <ostream>

#include "base/terminal_text.h"
#include "cli/station_lines.h"
#include "cli/text_table.h"
#include "station/socket_marks.h"

namespace pellar::cli {
namespace {

const char* EventName(StationEvent::Kind kind) {
  switch (kind) {
    case StationEvent::Kind::kArrived: return "arrived";
    case StationEvent::Kind::kStarted: return "started";
    case StationEvent::Kind::kFileStarted: return "sending";
    case StationEvent::Kind::kPausing: return "pausing after";
    case StationEvent::Kind::kMessage: return "message:";
    case StationEvent::Kind::kWarning: return "warning:";
    case StationEvent::Kind::kEnded: return "ended:";
    case StationEvent::Kind::kLeft: return "unplugged";
    case StationEvent::Kind::kRecord: return "record:";
    case StationEvent::Kind::kHeld: return "held, not flashed:";
    case StationEvent::Kind::kLabel: return "label:";
  }
  return "";
}

// " · SN CAM1-000042", " · SN CAM1-000042 (void)": the serial the unit was given, and whether it
// kept it; a void one may be on the reject's device all the same.
std::string GivenSerialText(const UnitSnapshot& unit) {
  for (const GivenValue& value : unit.given) {
    if (value.field != "SN") continue;
    return " \u00b7 SN " + EscapeForTerminal(value.value) + (value.fate == "bound" ? "" : " (" + value.fate + ")");
  }
  return unit.sn.empty() ? std::string() : " \u00b7 SN " + EscapeForTerminal(unit.sn);
}

}  // namespace

StationDisplay::StationDisplay(std::ostream& err, bool terminal, std::function<TerminalSize()> size)
    : err_(err), terminal_(terminal), size_(std::move(size)) {}

void StationDisplay::OnEvent(const StationEvent& event) {
  std::lock_guard lock(mutex_);
  // The station's own news has no line of a unit to show it: loud, on a terminal too.
  const bool of_station = event.unit.port.empty() && event.unit.path.empty();
  if (event.kind == StationEvent::Kind::kRecord || (event.kind == StationEvent::Kind::kWarning && of_station)) {
    SayLocked("pellar-cli: " + event.text);
    return;
  }
  if (terminal_) return;  // the live lines show it
  // One line per event, whatever the device calls itself, written whole at once: a log read
  // while units run never shows half a line, and 256 units make 256 writes, not 1,500.
  std::string line;
  if (!event.unit.label.empty()) line += EscapeForTerminal(event.unit.label) + ' ';
  line += EscapeForTerminal(event.unit.port) + ' ' + EscapeForTerminal(event.unit.path) + ": " + EventName(event.kind);
  if (!event.text.empty()) line += ' ' + EscapeForTerminal(event.text);
  // The record says "failed"; the operator must read why: the device was pulled.
  if (event.kind == StationEvent::Kind::kEnded && event.unit.state == UnitState::kUnplugged) line += ", unplugged";
  if (event.kind == StationEvent::Kind::kEnded && !event.unit.messages.empty())
    line += " (" + EscapeForTerminal(event.unit.messages.front()) + ')';
  if (event.kind == StationEvent::Kind::kEnded) line += GivenSerialText(event.unit);
  line += '\n';
  err_ << line << std::flush;
}

void StationDisplay::Say(const std::string& line) {
  std::lock_guard lock(mutex_);
  SayLocked(line);
}

// It takes the live lines' place, and they are drawn again below it.
void StationDisplay::SayLocked(const std::string& line) {
  if (terminal_) err_ << BackOverDrawing(size_().columns) << "\x1b[J";
  drawn_widths_.clear();
  err_ << EscapeForTerminal(line) + '\n' << std::flush;
}

void StationDisplay::SetFooter(std::vector<std::string> lines) {
  std::lock_guard lock(mutex_);
  footer_ = std::move(lines);
}

void StationDisplay::SetSocketsToCheck(std::vector<FlaggedSlot> flagged) {
  std::lock_guard lock(mutex_);
  sockets_to_check_ = std::move(flagged);
}

void StationDisplay::Draw(const Station& station) {
  if (!terminal_) return;
  std::lock_guard lock(mutex_);
  DrawFrame(station, false);
}

void StationDisplay::Finish(const Station& station) {
  std::lock_guard lock(mutex_);
  if (terminal_) {
    DrawFrame(station, true);  // every slot, for what stays on the screen after the program
    return;
  }
  err_ << SummaryLine(station.Counters()) + '\n' << std::flush;
}

void StationDisplay::SetNotice(const std::string& text) {
  std::lock_guard lock(mutex_);
  notice_ = text;
  if (terminal_ || text.empty()) return;
  // A plain log gets the line once per change of what is waited for, not once a second.
  std::string gist = text.substr(0, text.find(", up to"));
  if (gist == printed_notice_) return;
  printed_notice_ = gist;
  SayLocked("pellar-cli: " + text);
}

// The lines never reach the terminal's last column, so they never wrap, whatever a wide character
// at the edge would do; a terminal made narrower since re-wraps them, and the way back counts the
// rows they take now.
void StationDisplay::DrawFrame(const Station& station, bool whole) {
  TerminalSize size = size_();
  const int columns = std::max(size.columns, 2);
  std::string frame = BackOverDrawing(columns);
  size.columns = columns - 1;
  drawn_widths_.clear();
  // The notice's row and the footer's take rows from the slots', so that a short terminal still
  // never scrolls.
  TerminalSize frame_size = size;
  frame_size.rows = std::max(size.rows - static_cast<int>(footer_.size()) - (notice_.empty() ? 0 : 1), 3);
  std::vector<UnitSnapshot> units = station.Snapshot();
  MarkSocketsToCheck(units, sockets_to_check_);
  std::vector<std::string> lines = FrameLines(units, station.Counters(), frame_size, whole);
  if (!notice_.empty()) lines.insert(lines.end() - 1, FitToWidth(notice_, static_cast<std::size_t>(size.columns)));
  for (const std::string& footer : footer_)
    lines.push_back(FitToWidth(EscapeForTerminal(footer), static_cast<std::size_t>(size.columns)));
  for (const std::string& line : lines) {
    frame += line + "\x1b[K\n";
    drawn_widths_.push_back(DisplayWidth(line));
  }
  err_ << frame << "\x1b[J" << std::flush;
  drawn_columns_ = columns;
}

std::string StationDisplay::BackOverDrawing(int columns) const {
  if (drawn_widths_.empty()) return {};
  std::size_t rows = 0;
  for (std::size_t width : drawn_widths_) {
    const bool rewrapped = columns < drawn_columns_ && width > static_cast<std::size_t>(columns);
    rows += rewrapped ? (width + static_cast<std::size_t>(columns) - 1) / static_cast<std::size_t>(columns) : 1;
  }
  return "\x1b[" + std::to_string(rows) + "F";
}

}  // namespace pellar::cli
