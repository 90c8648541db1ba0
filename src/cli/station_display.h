#pragma once

#include <functional>
#include <iosfwd>
#include <mutex>
#include <string>
#include <vector>

#include "cli/terminal_size.h"
#include "provision/socket_check.h"
#include "station/station.h"

namespace pellar::cli {

// The station on the command line. On a terminal: one live line per slot and a summary line,
// redrawn in place, each cut to the terminal's width as it is at each drawing (so a resize is
// followed), never wrapping (see station_lines.h). Elsewhere (a log, a pipe): one plain line per
// event.
class StationDisplay final : public StationObserver {
 public:
  // `size`: the terminal's size now, asked at each drawing.
  StationDisplay(std::ostream& err, bool terminal, std::function<TerminalSize()> size);
  void OnEvent(const StationEvent& event) override;
  // Redraws the live lines (on a terminal only).
  void Draw(const Station& station);
  // Draws every slot once more and leaves the lines where they are, for what is printed after.
  void Finish(const Station& station);
  // A line of news for the operator ("pellar-cli: …"): on a terminal it goes above the live lines,
  // which are drawn again below it.
  void Say(const std::string& line);
  // Lines drawn under the summary on a terminal at each drawing (the store's state); elsewhere
  // nothing: news of the store comes by Say.
  void SetFooter(std::vector<std::string> lines);
  // The slots whose socket the last day's report flags: their lines say "check socket".
  void SetSocketsToCheck(std::vector<FlaggedSlot> flagged);
  // What the station waits for while it stops (empty: nothing): a live line above the summary on
  // a terminal; elsewhere a line of its own when it begins and when the number of units changes.
  void SetNotice(const std::string& text);

 private:
  void DrawFrame(const Station& station, bool whole);
  void SayLocked(const std::string& line);
  // Moves the cursor back to the first line of the last drawing.
  std::string BackOverDrawing(int columns) const;

  std::ostream& err_;
  bool terminal_;
  std::function<TerminalSize()> size_;
  std::vector<std::string> footer_;
  std::vector<FlaggedSlot> sockets_to_check_;
  std::vector<std::size_t> drawn_widths_;  // of each line of the last drawing
  int drawn_columns_ = 0;                  // the terminal's width at the last drawing
  std::string notice_;
  std::string printed_notice_;  // off a terminal: the last printed, its figures of seconds aside
  std::mutex mutex_;
};

}  // namespace pellar::cli
