/*
 * Checks what UpdateProgress writes to its error stream under a virtual clock. On a terminal it
 * draws one line per file and redraws it in place with a carriage return and an erase-to-end
 * escape; otherwise it writes plain lines. The byte and duration formatters it relies on are
 * checked too.
 */
#include "cli/update_progress.h"

#include <gtest/gtest.h>

#include <sstream>

#include "update/amount_text.h"

namespace pellar::cli {
namespace {

TEST(UpdateProgress, TerminalRedrawsOneLinePerFile) {
  std::ostringstream err;
  VirtualClock clock;
  // true marks the stream as a terminal, and the last argument reports the terminal's size.
  UpdateProgress progress(err, true, clock, [] { return TerminalSize{100, 24}; });
  // On a terminal the status text is not printed, so the first output is the empty bar that
  // FileStarted draws.
  progress.SetStatus("update app.bin ...");  // the bar names the file instead
  progress.FileStarted("app.bin", 2020);
  clock.Advance(1000);
  progress.DataAccepted(1010, 2020);
  clock.Advance(50);
  progress.DataAccepted(1500, 2020);  // too soon after the last draw: not drawn
  clock.Advance(950);
  progress.DataAccepted(2020, 2020);
  progress.FileEnded(true);
  progress.ShowMessage("update ok!");
  // Worked numbers: at 1000 ms, 1010 of 2020 bytes is 50% at 1010 B/s, which leaves 1010 bytes,
  // about 0:01. At 2000 ms, 2020 bytes over 2 s again gives 1010 B/s. FileEnded redraws the full
  // bar with the total time and ends the line, so the message starts on a line of its own.
  EXPECT_EQ(err.str(),
            "\r[                        ] app.bin    0%  0 B of 2.0 KiB  0 B/s  -:-- left\x1b[K"
            "\r[############            ] app.bin   50%  1010 B of 2.0 KiB  1010 B/s  0:01 left\x1b[K"
            "\r[########################] app.bin  100%  2.0 KiB of 2.0 KiB  1010 B/s  0:00 left\x1b[K"
            "\r[########################] app.bin  100%  2.0 KiB of 2.0 KiB  1010 B/s  in 0:02\x1b[K\n"
            "update ok!\n");
}

TEST(UpdateProgress, PlainLinesWhenNotATerminal) {
  std::ostringstream err;
  VirtualClock clock;
  // There is no terminal and no size callback here.
  UpdateProgress progress(err, false, clock);
  progress.SetStatus("update fw.lzma ...");
  progress.FileStarted("fw.lzma", 3000);
  for (std::int64_t sent : {1010, 2020, 3000}) {
    clock.Advance(1000);
    progress.DataAccepted(sent, 3000);
  }
  progress.FileEnded(true);
  progress.Pausing(8000);
  progress.ShowMessage("update ok!");
  progress.SetStatus("");
  // The draws are a second apart, so each one prints. The third line's 1000 B/s is 3000 bytes over
  // 3 s, and 2020 B shows as 2.0 KiB. The empty status set at the end adds nothing.
  EXPECT_EQ(err.str(),
            "update fw.lzma ...\n"
            "fw.lzma:  33%  1010 B of 2.9 KiB  1010 B/s  0:02 left\n"
            "fw.lzma:  67%  2.0 KiB of 2.9 KiB  1010 B/s  0:01 left\n"
            "fw.lzma: 100%  2.9 KiB of 2.9 KiB  1000 B/s  0:00 left\n"
            "fw.lzma: 3000 bytes sent in 3.0 s\n"
            "waiting 8 s for the device to take in fw.lzma ...\n"
            "update ok!\n");
}

// Below 1024 the byte count is exact; above it, one decimal with binary units. Durations are
// minutes:seconds, with hours added when needed, and a negative duration shows as 0:00.
TEST(UpdateProgress, Formats) {
  EXPECT_EQ(FormatBytes(1023), "1023 B");
  EXPECT_EQ(FormatBytes(1536), "1.5 KiB");
  EXPECT_EQ(FormatBytes(10485760), "10.0 MiB");
  EXPECT_EQ(FormatDuration(7.4), "0:07");
  EXPECT_EQ(FormatDuration(754), "12:34");
  EXPECT_EQ(FormatDuration(3723), "1:02:03");
  EXPECT_EQ(FormatDuration(-3), "0:00");
}

}  // namespace
}  // namespace pellar::cli
