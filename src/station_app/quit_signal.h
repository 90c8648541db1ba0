#pragma once

#include <QObject>

class QSocketNotifier;

namespace pellar {

// Takes SIGTERM, SIGINT and SIGHUP from now on instead of dying of them, keeping them for the
// QuitSignal made later: a stop while the station starts (its store busy a moment) must not kill
// it with its run open in the store. Once is enough; QuitSignal calls it too.
void CatchQuitSignals();
// The first of those signals taken so far; 0 before any.
int FirstQuitSignal();

// Turns SIGTERM, SIGINT and SIGHUP (a shutdown of the line's PC, Ctrl+C in the terminal that
// started the window, that terminal closing) into a signal on the window's thread, so that running
// units are cut short and recorded instead of the process dying under them. Received once per
// signal: a second one cuts the units' waits short.
class QuitSignal final : public QObject {
  Q_OBJECT

 public:
  explicit QuitSignal(QObject* parent = nullptr);
  // The first signal's number; 0 before any.
  int Number() const { return number_; }

 signals:
  void Received();

 private:
  QSocketNotifier* notifier_ = nullptr;
  int number_ = 0;
};

}  // namespace pellar
