// The station window as an operator on a line uses it, on simulated devices and virtual time:
// slots that keep their place per port, a unit unplugged mid-flash that stays until cleared,
// states that tell the truth at each moment, counters, another list, the pairs offered, and every
// slot of a large station in view at 1366×768.
#include <QFileDialog>
#include <QScrollBar>
#include <QToolButton>

#include "station_app/state_colours.h"
#include "station_app/station_bench.h"
#include "station_app/station_header.h"

using pellar::StationPort;
using pellar::UnitState;
using pellar::testing::Press;
using pellar::testing::StationBench;
using pellar::testing::StationDevice;
using pellar::testing::StationDevices;
using pellar::testing::WhenModal;

namespace {

// Ports 1-1.1 … 1-1.N labelled A1 … AN.
std::vector<StationPort> LabelledPorts(int count) {
  std::vector<StationPort> ports;
  for (int n = 1; n <= count; ++n) ports.push_back({"1-1." + std::to_string(n), "A" + std::to_string(n)});
  return ports;
}

QString Status(StationBench& bench) { return bench.Find<QLabel>("status")->text(); }

}  // namespace

class StationOperatorTest : public QObject {
  Q_OBJECT

 private slots:
  // A tile stays where it is through its unit's removal and the next unit's arrival; a port given
  // with a label has its tile, empty, from the start.
  void tilesStayWithTheirPortThroughUnplugAndReplug() {
    StationBench bench(
        StationDevices(
            {StationDevice(1, R"(,"depart":1000)"), StationDevice(2),
             R"({"product":"Cam","vid":"0x1234","pid":"0x5678","path":"sim:1b","port":"1-1.1","arrive":3000})"}),
        true, "", LabelledPorts(3));
    bench.window().resize(1000, 600);
    bench.window().show();
    QVERIFY(QTest::qWaitForWindowExposed(&bench.window()));
    bench.window().Refresh();
    QCOMPARE(bench.window().tiles().TileCount(), 3);
    QCOMPARE(bench.TileText("1-1.1", "port"), QStringLiteral("A1"));
    QCOMPARE(bench.TileText("1-1.3", "state"), QStringLiteral("NO DEVICE"));
    const QRect first = bench.Tile("1-1.1")->geometry();
    const QRect second = bench.Tile("1-1.2")->geometry();
    bench.Advance(1500);  // sim:1 left before it was flashed
    QCOMPARE(bench.TileText("1-1.1", "state"), QStringLiteral("NO DEVICE"));
    bench.Advance(2000);  // sim:1b came into the same port
    QCOMPARE(bench.TileText("1-1.1", "state"), QStringLiteral("IDLE"));
    QVERIFY(bench.TileText("1-1.1", "device").endsWith(QStringLiteral("sim:1b")));
    QCOMPARE(bench.Tile("1-1.1")->geometry(), first);
    QCOMPARE(bench.Tile("1-1.2")->geometry(), second);
  }

  // Unplugged mid-flash: the tile stays in a failure colour, says "not flashed", survives Start,
  // and goes only when cleared (its button, or Delete on the current tile).
  void aUnitUnpluggedMidFlashStaysUntilCleared() {
    StationBench bench(StationDevices({StationDevice(1, R"(,"depart":300)"), StationDevice(2, R"(,"depart":300)")}));
    QVERIFY(bench.ShowActive());
    bench.Find<QPushButton>("start")->click();
    bench.Advance(5000);
    for (const char* port : {"1-1.1", "1-1.2"}) {
      QCOMPARE(bench.TileText(port, "state"), QStringLiteral("UNPLUGGED"));
      QCOMPARE(bench.TileText(port, "result"), QStringLiteral("not flashed"));
      QCOMPARE(bench.TileColour(port), pellar::ColoursOf(UnitState::kUnplugged).background);
      QVERIFY(bench.TilePercent(port) > 0);  // where it stopped
    }
    bench.Find<QPushButton>("start")->click();
    bench.Advance(100);
    QCOMPARE(bench.TileText("1-1.1", "state"), QStringLiteral("UNPLUGGED"));
    QVERIFY(Status(bench).startsWith(QStringLiteral("Nothing to start")));
    auto* clear = bench.Tile("1-1.1")->findChild<QToolButton*>("clear");
    QVERIFY(clear->isVisible());
    QTest::mouseClick(clear, Qt::LeftButton);
    bench.Advance(100);
    QCOMPARE(bench.TileText("1-1.1", "state"), QStringLiteral("NO DEVICE"));
    QVERIFY(!clear->isVisible());
    // The keyboard: into the tiles, to the second, Delete.
    bench.window().tiles().setFocus(Qt::TabFocusReason);
    QTest::keyClick(&bench.window().tiles(), Qt::Key_Right);
    QCOMPARE(bench.window().tiles().CurrentKey(), std::string("1-1.2"));
    QTest::keyClick(&bench.window().tiles(), Qt::Key_Delete);
    bench.Advance(100);
    QCOMPARE(bench.TileText("1-1.2", "state"), QStringLiteral("NO DEVICE"));
    QCOMPARE(bench.window().tiles().TileCount(), 2);
  }

  // A passed unit still in its socket says what to do with it, and is not cleared: it must be
  // removed first. "Clear all ended" clears every result whose unit is gone.
  void endedUnitsSayWhatToDoAndClearOnlyOnceRemoved() {
    StationBench bench(StationDevices(
        {StationDevice(1), StationDevice(2, R"(,"depart":15000)"), StationDevice(3, pellar::testing::kRefusesStatus)}));
    bench.Find<QPushButton>("start")->click();
    bench.Advance(12'000);
    QCOMPARE(bench.TileText("1-1.1", "result"), QStringLiteral("remove: good"));
    QCOMPARE(bench.TileText("1-1.3", "result"), QStringLiteral("remove: reject"));
    QVERIFY(!bench.Find<QPushButton>("clearEnded")->isEnabled());
    bench.Advance(4000);  // sim:2 was taken out
    QCOMPARE(bench.TileText("1-1.2", "result"), QStringLiteral("removed: good"));
    QCOMPARE(bench.TileColour("1-1.2"), pellar::ColoursOf(UnitState::kPassed, false).background);
    QVERIFY(bench.Find<QPushButton>("clearEnded")->isEnabled());
    bench.Find<QPushButton>("clearEnded")->click();
    QCOMPARE(bench.TileText("1-1.2", "state"), QStringLiteral("NO DEVICE"));
    QCOMPARE(bench.TileText("1-1.1", "state"), QStringLiteral("PASSED"));
    QCOMPARE(bench.TileText("1-1.3", "state"), QStringLiteral("FAILED"));
  }

  // What a tile says while its device is silent, while it unpacks a ".lzma" file, and after.
  void statesTellTheTruthAtEachMoment() {
    StationBench bench(
        StationDevices({StationDevice(1, R"(,"rules":[{"command":"0x3200","answer":"silent","after":3,"count":2}])")}));
    bench.Find<QPushButton>("start")->click();
    bench.Advance(100);
    QVERIFY(bench.TileText("1-1.1", "figures").contains(QStringLiteral("KiB/s")));
    bench.Advance(2100);  // the fourth packet is unanswered: nothing moved for 2 s
    QCOMPARE(bench.TileText("1-1.1", "result"), QStringLiteral("sending app.bin (1 of 2)"));
    QVERIFY2(bench.TileText("1-1.1", "figures").startsWith(QStringLiteral("\u2014 left \u00b7 \u2014 \u00b7 ")),
             qPrintable(bench.TileText("1-1.1", "figures")));
    bench.Advance(1000);
    QCOMPARE(bench.TileText("1-1.1", "result"), QStringLiteral("no answer \u2014 repeat 2 of 7"));
    bench.Advance(3200);
    QCOMPARE(bench.TileText("1-1.1", "result"), QStringLiteral("no answer \u2014 repeat 3 of 7"));
    QCOMPARE(bench.TileText("1-1.1", "state"), QStringLiteral("RUNNING"));
    bench.Advance(1600);  // answered again; res.lzma sent; the device unpacks it for 8 s
    QCOMPARE(bench.TileText("1-1.1", "result"), QStringLiteral("device unpacking \u2014 8 s, do not unplug"));
    bench.Advance(5000);
    QCOMPARE(bench.TileText("1-1.1", "result"), QStringLiteral("device unpacking \u2014 3 s, do not unplug"));
    QCOMPARE(bench.TileText("1-1.1", "elapsed"), QStringLiteral("0:13"));
    bench.Advance(3000);
    QCOMPARE(bench.TileText("1-1.1", "state"), QStringLiteral("PASSED"));
    QCOMPARE(bench.TileText("1-1.1", "elapsed"), QStringLiteral("0:15"));
    bench.Advance(30'000);
    QCOMPARE(bench.TileText("1-1.1", "elapsed"), QStringLiteral("0:15"));
  }

  // Yield first pass and final; no pace before 10 units over 10 minutes; the attached count follows the devices;
  // another list is asked about and keeps the counters unless the operator resets them.
  void countersAndAnotherList() {
    StationBench bench(
        StationDevices({StationDevice(1), StationDevice(2, pellar::testing::kRefusesStatus),
                        StationDevice(3, R"(,"arrive":20000)"), StationDevice(4, R"(,"depart":30000)")}));
    auto* counters = bench.window().header().findChild<QLabel*>("counters");
    QCOMPARE(counters->text(),
             QStringLiteral("Passed 0 \u00b7 Failed 0 \u00b7 Cancelled 0 \u00b7 Running 0 \u00b7 \u2014 units/h \u00b7 "
                            "Attached 3"));
    bench.Find<QPushButton>("start")->click();
    bench.Advance(100);
    QVERIFY(!bench.Find<QPushButton>("chooseList")->isEnabled());  // not while units run
    bench.Advance(15'000);
    QCOMPARE(counters->text(),
             QStringLiteral("Passed 2 \u00b7 Failed 1 \u00b7 Cancelled 0 \u00b7 Running 0 \u00b7 "
                            "Yield 66% first pass, 66% final \u00b7 \u2014 units/h \u00b7 Attached 3"));
    bench.Advance(20'000);  // sim:3 came, sim:4 left
    QVERIFY(counters->text().endsWith(QStringLiteral("Attached 3")));
    QVERIFY(bench.Find<QPushButton>("chooseList")->isEnabled());

    bench.LeaveTime();  // choosing waits for the engine's threads
    QString question;
    WhenModal(&bench.window(), [&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      QVERIFY(box != nullptr);
      question = box->text();
      for (QAbstractButton* button : box->buttons())
        if (button->text() == QStringLiteral("Reset the counters")) button->click();
      // the file dialog comes next: choose the same list again
      WhenModal(&bench.window(), [&](QWidget* dialog) {
        auto* files = qobject_cast<QFileDialog*>(dialog);
        QVERIFY(files != nullptr);
        files->selectFile(QString::fromStdString(bench.list_path()));
        QMetaObject::invokeMethod(files, "accept");
      });
    });
    bench.Find<QPushButton>("chooseList")->click();
    QVERIFY2(question.contains(QStringLiteral("Keep the counters")), qPrintable(question));
    bench.window().Refresh();
    QVERIFY2(counters->text().startsWith(QStringLiteral("Passed 0 \u00b7 Failed 0")), qPrintable(counters->text()));
    QCOMPARE(bench.TileText("1-1.1", "state"), QStringLiteral("PASSED"));  // the tiles keep their results
  }

  // 16, 32 and 64 slots on a 1366×768 screen and 64 on a 1024×768 one (less a title bar): every
  // tile in view, no scroll bar, each showing its label and port whole, its state with the mark of
  // a good unit or a reject, the advice and the bar. A station larger than that scrolls, and names
  // its rejects in the status line.
  void everySlotInViewAtOnce_data() {
    QTest::addColumn<int>("slot_count");
    QTest::addColumn<QSize>("window");
    QTest::addColumn<bool>("scrolls");
    QTest::newRow("16 on 1366x768") << 16 << QSize(1366, 748) << false;
    QTest::newRow("32 on 1366x768") << 32 << QSize(1366, 748) << false;
    QTest::newRow("64 on 1366x768") << 64 << QSize(1366, 748) << false;
    QTest::newRow("64 on 1024x768") << 64 << QSize(1024, 740) << false;
    QTest::newRow("160 on 1366x768") << 160 << QSize(1366, 748) << true;
  }
  void everySlotInViewAtOnce() {
    QFETCH(int, slot_count);
    QFETCH(QSize, window);
    QFETCH(bool, scrolls);
    std::vector<std::string> devices;
    for (int n = 1; n <= slot_count; ++n)
      devices.push_back(StationDevice(n, n % 8 == 3 ? pellar::testing::kRefusesStatus : ""));
    StationBench bench(StationDevices(devices), true, "", LabelledPorts(slot_count));
    bench.window().resize(window);
    bench.window().show();
    QVERIFY(QTest::qWaitForWindowExposed(&bench.window()));
    bench.Find<QPushButton>("start")->click();
    bench.Advance(15'000);
    QApplication::processEvents();
    pellar::TileGrid& grid = bench.window().tiles();
    QCOMPARE(grid.TileCount(), slot_count);
    QCOMPARE(grid.verticalScrollBar()->isVisible(), scrolls);
    QCOMPARE(grid.AllInView(), !scrolls);
    if (scrolls) {
      QVERIFY2(Status(bench).startsWith(QStringLiteral("Rejects: A3, A11")), qPrintable(Status(bench)));
      return;
    }
    const QRect view = grid.viewport()->rect();
    for (int n = 1; n <= slot_count; ++n) {
      pellar::UnitTile* tile = bench.Tile("1-1." + std::to_string(n));
      QVERIFY(view.contains(QRect(tile->mapTo(grid.viewport(), QPoint(0, 0)), tile->size())));
      const QStringList lines = tile->DrawnLines();
      const QString drawn = lines.join(QStringLiteral(" / "));
      QVERIFY2(lines.size() >= 4, qPrintable(drawn));
      QCOMPARE(lines[0], QStringLiteral("A%1  1-1.%1").arg(n));
      const bool reject = n % 8 == 3;
      QCOMPARE(lines[1], reject ? QStringLiteral("\u2717 FAILED") : QStringLiteral("\u2713 PASSED"));
      QCOMPARE(lines[2], reject ? QStringLiteral("remove: reject") : QStringLiteral("remove: good"));
      QVERIFY2(lines.contains(QStringLiteral("[bar %1%]").arg(tile->content().percent)), qPrintable(drawn));
    }
  }

  // A long product name is cut, with "…", and the path stays whole; the window never grows past the
  // screen.
  void longNamesAreCutAndTheWindowStaysOnTheScreen() {
    const std::string name(200, 'N');
    StationBench bench(StationDevices(
        {R"({"product":")" + name + R"(","vid":"0x1234","pid":"0x5678","path":"/dev/hidraw17","port":"1-1"})"}));
    bench.window().show();
    QVERIFY(QTest::qWaitForWindowExposed(&bench.window()));
    bench.window().Refresh();
    QVERIFY(bench.window().minimumSizeHint().width() <= 1366);
    QVERIFY(bench.window().sizeHint().width() <= 1366);
    QVERIFY(bench.window().width() <= 1366);
    const QStringList lines = bench.Tile("1-1")->DrawnLines();
    QVERIFY2(lines.filter(QStringLiteral("\u2026 | /dev/hidraw17")).size() == 1, qPrintable(lines.join('/')));
  }

  // Given pairs are the only ones offered; any other pair is not flashed without the operator's word.
  void onlyTheGivenPairsAreOffered() {
    const std::string keyboard = R"({"product":"Keyboard","vid":"0x046d","pid":"0xc31c","path":"sim:k","port":"3-1"})";
    StationBench bench(StationDevices({StationDevice(1), keyboard}), true, "", {},
                       {{0x1234, 0x5678}, {0x1234, 0x5679}});
    pellar::PairCombo* combo = bench.window().header().pair_combo();
    combo->Refresh();
    QCOMPARE(combo->count(), 2);
    QVERIFY(combo->itemText(0).startsWith(QStringLiteral("1234:5678  Cam")));
    QCOMPARE(combo->itemText(1), QStringLiteral("1234:5679  (none attached)"));
    QVERIFY(!bench.session().NeedsConfirmation({0x1234, 0x5679}));
    // Started without --match, the keyboard is offered, and asked about before it is flashed.
    StationBench open(StationDevices({StationDevice(1), keyboard}), false);
    open.LeaveTime();
    std::vector<std::string> problems;
    QVERIFY(open.session().ChooseList(open.list_path(), &problems));
    pellar::PairCombo* any = open.window().header().pair_combo();
    any->Refresh();
    QCOMPARE(any->count(), 2);
    WhenModal(&open.window(), [](QWidget* modal) { Press(modal, QMessageBox::No); });
    emit any->activated(any->findText(QStringLiteral("046d:c31c  Keyboard")));
    QVERIFY(open.session().station() == nullptr);
    QVERIFY(open.session().NeedsConfirmation({0x046d, 0xc31c}));
  }

  // Retry failed flashes again the failed units still attached, without replugging.
  void retryFailedFlashesAgain() {
    StationBench bench(
        StationDevices({StationDevice(1, R"(,"rules":[{"command":"0x3300","answer":"refuse","status":3,"count":7}])"),
                        StationDevice(2)}));
    QVERIFY(!bench.Find<QPushButton>("retryFailed")->isEnabled());
    bench.Find<QPushButton>("start")->click();
    bench.Advance(15'000);
    QCOMPARE(bench.TileText("1-1.1", "state"), QStringLiteral("FAILED"));
    QVERIFY(bench.Find<QPushButton>("retryFailed")->isEnabled());
    bench.Find<QPushButton>("retryFailed")->click();
    bench.Advance(100);
    QCOMPARE(bench.TileText("1-1.1", "state"), QStringLiteral("RUNNING"));
    QCOMPARE(bench.TileText("1-1.2", "state"), QStringLiteral("PASSED"));
    bench.Advance(15'000);
    QCOMPARE(bench.TileText("1-1.1", "state"), QStringLiteral("PASSED"));
    QCOMPARE(bench.RecordLines().size(), std::size_t(3));
  }
};

QTEST_MAIN(StationOperatorTest)
#include "station_operator_test.moc"
