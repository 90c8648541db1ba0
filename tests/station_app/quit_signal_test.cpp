// Stop signals that come while the station starts, before its window listens: kept for the window,
// never the end of the process (which would leave the station's run open in the store).
#include <QSignalSpy>
#include <QtTest>

#include <csignal>

#include "station_app/quit_signal.h"

class QuitSignalTest : public QObject {
  Q_OBJECT

 private slots:
  void aSignalBeforeTheWindowListensIsKeptForIt() {
    pellar::CatchQuitSignals();
    QCOMPARE(pellar::FirstQuitSignal(), 0);
    std::raise(SIGTERM);  // by default, the end of this test
    std::raise(SIGINT);
    QCOMPARE(pellar::FirstQuitSignal(), SIGTERM);  // the first one is the one answered

    pellar::QuitSignal quit;
    QSignalSpy received(&quit, &pellar::QuitSignal::Received);
    QTRY_VERIFY(received.count() >= 1);
    QCOMPARE(quit.Number(), SIGTERM);
  }
};

QTEST_MAIN(QuitSignalTest)
#include "quit_signal_test.moc"
