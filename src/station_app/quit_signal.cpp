#include "station_app/quit_signal.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>
#include <csignal>

namespace pellar {
namespace {

int signal_pipe[2] = {-1, -1};
volatile sig_atomic_t first_signal = 0;

// Only a write is safe in a signal handler; the window's thread reads it. The byte is the signal.
void OnSignal(int number) {
  if (first_signal == 0) first_signal = number;
  const auto byte = static_cast<char>(number);
  [[maybe_unused]] ssize_t written = ::write(signal_pipe[1], &byte, 1);
}

}  // namespace

void CatchQuitSignals() {
  // Without the pipe the signals keep their default: better to die of one than to swallow it.
  if (signal_pipe[0] >= 0 || ::pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  // A hang-up (the terminal or the session that started the window went away) ends it as TERM does.
  for (int number : {SIGTERM, SIGINT, SIGHUP}) sigaction(number, &action, nullptr);
}

int FirstQuitSignal() { return first_signal; }

// Signals taken before it was made are still in the pipe: the first look at it finds them.
QuitSignal::QuitSignal(QObject* parent) : QObject(parent) {
  CatchQuitSignals();
  if (signal_pipe[0] < 0) return;
  notifier_ = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] {
    char bytes[16];
    for (ssize_t count; (count = ::read(signal_pipe[0], bytes, sizeof bytes)) > 0;) {
      for (ssize_t i = 0; i < count; ++i)
        if (number_ == 0) number_ = static_cast<unsigned char>(bytes[i]);
      emit Received();
    }
  });
}

}  // namespace pellar
