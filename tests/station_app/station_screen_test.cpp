// The station window on a 1024×768 screen (the smallest a line runs on; see tests/CMakeLists.txt):
// it never grows past the screen, its controls stay in place while the counters grow, the list and
// profile chosen in it show, and a good unit and a reject differ without colour.
#include <QFileDialog>
#include <QScreen>

#include <array>
#include <cmath>

#include "shared_ui/elided_label.h"
#include "station_app/state_colours.h"
#include "station_app/station_bench.h"
#include "station_app/station_header.h"

using pellar::UnitState;
using pellar::testing::Press;
using pellar::testing::StationBench;
using pellar::testing::StationDevice;
using pellar::testing::StationDevices;
using pellar::testing::WhenModal;

namespace {

using Matrix = std::array<std::array<double, 3>, 3>;

// Machado, Oliveira and Fernandes (2009), full severity: how a colour looks without one cone type.
const Matrix kDeuteranopia = {
    {{0.367322, 0.860646, -0.227968}, {0.280085, 0.672501, 0.047413}, {-0.011820, 0.042940, 0.968881}}};
const Matrix kProtanopia = {
    {{0.152286, 1.052583, -0.204868}, {0.114503, 0.786281, 0.099216}, {-0.003882, -0.048116, 1.051998}}};

std::array<double, 3> SeenAs(const Matrix& matrix, const QColor& colour) {
  const std::array<double, 3> rgb = {colour.redF(), colour.greenF(), colour.blueF()};
  std::array<double, 3> seen{};
  for (std::size_t row = 0; row < 3; ++row)
    for (std::size_t column = 0; column < 3; ++column) seen[row] += matrix[row][column] * rgb[column] * 255;
  return seen;
}

double Distance(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

// 64 labelled ports A1…H8 on hubs of eight, the first `devices` with a device of the pair whose
// product name is long.
struct Line {
  std::string devices;
  std::vector<pellar::StationPort> ports;
};
Line SixtyFourPorts(int devices) {
  Line line;
  std::vector<std::string> units;
  for (int i = 0; i < 64; ++i) {
    const std::string port = "1-" + std::to_string(i / 8 + 1) + "." + std::to_string(i % 8 + 1);
    line.ports.push_back({port, std::string(1, static_cast<char>('A' + i / 8)) + std::to_string(i % 8 + 1)});
    if (i < devices)
      units.push_back(R"({"product":"Demo Camera with a rather long product name, revision B","vid":"0x1234",)"
                      R"("pid":"0x5678","path":"sim:)" +
                      std::to_string(i) + R"(","port":")" + port + "\"}");
  }
  line.devices = StationDevices(units);
  return line;
}

QRect Place(StationBench& bench, const char* name) {
  QWidget* widget = bench.Find(name);
  return widget == nullptr ? QRect() : QRect(widget->mapTo(&bench.window(), QPoint(0, 0)), widget->size());
}

// Picks `path` in the next open-file dialog.
void PickInDialog(QObject* context, const std::string& path) {
  WhenModal(context, [path](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    if (dialog == nullptr) return;
    dialog->selectFile(QString::fromStdString(path));
    QMetaObject::invokeMethod(dialog, "accept");
  });
}

}  // namespace

class StationScreenTest : public QObject {
  Q_OBJECT

 private slots:
  // Long names, 64 ports and counters in the thousands: the window is never larger than the
  // screen, and nothing asks it to be.
  void theWindowStaysOnTheScreen_data() {
    QTest::addColumn<int>("devices");
    QTest::newRow("6 units") << 6;
    QTest::newRow("64 ports, long names") << 64;
  }
  void theWindowStaysOnTheScreen() {
    QFETCH(int, devices);
    const Line line = SixtyFourPorts(devices);
    StationBench bench(line.devices, true, "", line.ports);
    bench.LeaveTime();
    const std::string long_list = bench.folder().Write(
        "update list for the camera line of the second hall, firmware 2.1.0 with resources.txt",
        "[Update_Info]\nfile_num=1\n[file1]\nfilename=fw/app.bin\nDevicefilePath=app.bin\n");
    std::vector<std::string> problems;
    QVERIFY(bench.session().ChooseList(long_list, &problems));
    bench.window().header().ShowList(bench.session().update());
    bench.window().show();
    QVERIFY(QTest::qWaitForWindowExposed(&bench.window()));
    bench.window().Refresh();
    const QSize screen = bench.window().screen()->availableGeometry().size();
    QCOMPARE(screen, QSize(1024, 768));
    pellar::StationCounters counters;
    counters.passed = 123456;
    counters.failed = 65432;
    counters.cancelled = 9999;
    counters.attached = 64;
    bench.window().header().ShowCounters(counters);
    QApplication::processEvents();
    for (const QSize size : {bench.window().size(), bench.window().minimumSizeHint()})
      QVERIFY2(size.width() <= screen.width() && size.height() <= screen.height(),
               qPrintable(QStringLiteral("%1x%2").arg(size.width()).arg(size.height())));
  }

  // The controls keep their places while the counters grow, and the list's name stays in view.
  void theHeaderControlsStayPutAsTheCountersGrow() {
    StationBench bench(StationDevices({StationDevice(1), StationDevice(2)}));
    bench.window().resize(1000, 700);
    bench.window().show();
    QVERIFY(QTest::qWaitForWindowExposed(&bench.window()));
    const std::vector<const char*> controls = {"chooseList", "match", "start", "stop", "retryFailed", "clearEnded"};
    std::vector<QRect> before;
    for (const char* name : controls) before.push_back(Place(bench, name));
    pellar::StationCounters counters;
    for (const int figure : {7, 85, 1'204, 48'391}) {
      counters.passed = figure;
      counters.failed = figure / 7;
      counters.cancelled = figure / 13;
      counters.running = 64;
      counters.attached = 64;
      bench.window().header().ShowCounters(counters);
      QApplication::processEvents();
      for (std::size_t i = 0; i < controls.size(); ++i) QCOMPARE(Place(bench, controls[i]), before[i]);
      const auto* name = bench.window().header().findChild<pellar::ElidedLabel*>("listName");
      QCOMPARE(name->ShownText(), QStringLiteral("list.txt"));
    }
  }

  // "Choose list…" over a station that ran: the header names the new list.
  void theHeaderNamesTheListChosen() {
    StationBench bench(StationDevices({StationDevice(1)}));
    bench.window().resize(1000, 700);
    bench.window().show();
    QVERIFY(QTest::qWaitForWindowExposed(&bench.window()));
    bench.LeaveTime();
    const std::string second = bench.folder().Write(
        "second-list.txt", "[Update_Info]\nfile_num=1\n[file1]\nfilename=fw/app.bin\nDevicefilePath=app.bin\n");
    WhenModal(&bench.window(), [&](QWidget* modal) {
      PickInDialog(&bench.window(), second);
      auto* box = qobject_cast<QMessageBox*>(modal);
      if (box != nullptr) box->buttons().constFirst()->click();  // keep the counters
    });
    bench.Find<QPushButton>("chooseList")->click();
    QTRY_COMPARE(QString::fromStdString(bench.session().update()->list_path), QString::fromStdString(second));
    const auto* name = bench.window().header().findChild<pellar::ElidedLabel*>("listName");
    QCOMPARE(name->text(), QStringLiteral("second-list.txt"));
    QCOMPARE(name->ShownText(), QStringLiteral("second-list.txt"));
    QCOMPARE(bench.window().header().findChild<QLabel*>("listSummary")->text(), QStringLiteral("1 file, 19.5 KiB"));
  }

  // "Open profile…" checks the profile as --profile does: a bad one is refused with its line and
  // the line so far stays; a good one fixes the list, the devices and the ports.
  void openingAProfileInTheWindow() {
    StationBench bench(StationDevices({StationDevice(1)}));
    bench.window().resize(1000, 700);
    bench.window().show();
    QVERIFY(QTest::qWaitForWindowExposed(&bench.window()));
    bench.LeaveTime();
    const std::string bad = bench.folder().Write("bad.toml", "name = \"Line 3\"\nlist = \"list.txt\"\ncolour = 1\n");
    QString refusal;
    PickInDialog(&bench.window(), bad);
    // The refusal comes in a message box once the dialog has closed.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        refusal = box->text();
        box->close();
      }
    });
    watch.start(50);
    QVERIFY(bench.Find<QPushButton>("openProfile") != nullptr);
    bench.Find<QPushButton>("openProfile")->click();
    QTRY_VERIFY(!refusal.isEmpty());
    QVERIFY2(refusal.contains(QStringLiteral("colour")), qPrintable(refusal));
    QVERIFY(bench.session().profile() == nullptr);
    QVERIFY(bench.Find("chooseList")->isEnabled());

    const std::string good = bench.folder().Write(
        "line.toml",
        "name = \"Line 3\"\nlist = \"list.txt\"\nmatch = \"1234:5678\"\nstore = \"units.db\"\n"
        "[ports]\n\"1-1.1\" = \"A1\"\n");
    std::string error;
    QVERIFY2(pellar::OpenUnitStore(bench.folder().Path("units.db"), &error) != nullptr, error.c_str());
    refusal.clear();
    PickInDialog(&bench.window(), good);
    bench.Find<QPushButton>("openProfile")->click();
    QTRY_VERIFY2(bench.session().profile() != nullptr, qPrintable(refusal));
    QTRY_VERIFY(bench.session().station() != nullptr);
    bench.window().Refresh();
    pellar::StationHeader& header = bench.window().header();
    QCOMPARE(header.findChild<QLabel*>("profile")->text(), QStringLiteral("Line 3"));
    QCOMPARE(header.findChild<QLabel*>("listName")->text(), QStringLiteral("list.txt"));
    QVERIFY(!bench.Find("chooseList")->isEnabled());
    QTRY_COMPARE(bench.window().tiles().TileCount(), 1);
    QTRY_COMPARE(QString::fromStdString(bench.Tile("1-1.1")->content().name), QStringLiteral("A1"));
    QCOMPARE(refusal, QString());
  }

  // A good unit is ticked, a reject crossed and striped; a unit still running has neither.
  void aMarkTellsGoodFromReject() {
    StationBench bench(StationDevices({
        StationDevice(1),
        StationDevice(2, pellar::testing::kRefusesStatus),
        StationDevice(3, R"(,"depart":300)"),
        StationDevice(4, R"(,"rules":[{"command":"0x3300","answer":"silent"}])"),
    }));
    bench.window().resize(1000, 700);
    bench.window().show();
    QVERIFY(QTest::qWaitForWindowExposed(&bench.window()));
    bench.Find<QPushButton>("start")->click();
    bench.Advance(20'000);
    const std::vector<std::pair<const char*, const char*>> expected = {
        {"1-1.1", "\u2713 PASSED"}, {"1-1.2", "\u2717 FAILED"}, {"1-1.3", "\u2717 UNPLUGGED"}, {"1-1.4", "RUNNING"}};
    for (const auto& [port, caption] : expected) {
      const QStringList lines = bench.Tile(port)->DrawnLines();
      QVERIFY2(lines.size() > 1 && lines[1] == QString::fromUtf8(caption), qPrintable(lines.join(" / ")));
    }
  }

  // Every pair of states an operator acts on stays apart for the red–green colour-blind.
  void theColoursStayApartWithoutRedOrGreen_data() {
    QTest::addColumn<int>("deficiency");
    QTest::newRow("deuteranopia") << 0;
    QTest::newRow("protanopia") << 1;
  }
  void theColoursStayApartWithoutRedOrGreen() {
    QFETCH(int, deficiency);
    const Matrix& matrix = deficiency == 0 ? kDeuteranopia : kProtanopia;
    const std::vector<QColor> colours = {
        pellar::ColoursOf(UnitState::kPassed).background,       pellar::ColoursOf(UnitState::kFailed).background,
        pellar::ColoursOf(UnitState::kUnplugged).background,    pellar::ColoursOf(UnitState::kCancelled).background,
        pellar::ColoursOf(UnitState::kRunning).background,      pellar::ColoursOf(UnitState::kPassed, false).background,
        pellar::ColoursOf(UnitState::kFailed, false).background};
    for (std::size_t a = 0; a < colours.size(); ++a)
      for (std::size_t b = a + 1; b < colours.size(); ++b)
        QVERIFY2(Distance(SeenAs(matrix, colours[a]), SeenAs(matrix, colours[b])) > 40,
                 qPrintable(colours[a].name() + QStringLiteral(" and ") + colours[b].name()));
  }
};

QTEST_MAIN(StationScreenTest)
#include "station_screen_test.moc"
