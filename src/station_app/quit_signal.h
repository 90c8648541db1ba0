#pragma once

#include <QObject>

class QSocketNotifier;

namespace pellar {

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
