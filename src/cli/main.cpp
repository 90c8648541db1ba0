#include <clocale>
#include <csignal>
#include <exception>
#include <iostream>

#include "cli/cli_app.h"

int main(int argc, char** argv) {
  // The locale's character set is the default encoding of text on the wire.
  std::setlocale(LC_CTYPE, "");
  // Output whose reader has gone (`| head -1`) is lost, not the end of the program: an update or a
  // station killed by it would leave its devices mid-file and its units unrecorded.
  std::signal(SIGPIPE, SIG_IGN);
  // The core reports by return values; should anything still throw, say so instead of aborting.
  try {
    return pellar::cli::RunCli(argc, argv);
  } catch (const std::exception& problem) {
    std::cerr << "pellar-cli: " << problem.what() << '\n';
  }
  return pellar::cli::kExitFailed;
}
