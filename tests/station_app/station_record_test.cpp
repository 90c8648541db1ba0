// The station window when its record stops being writable: the header turns red with the reason,
// no unit starts, and everything returns to normal by itself once the record takes lines again.
#include "station_app/station_bench.h"
#include "station_app/station_header.h"
#include "support/small_disk.h"

using pellar::UnitState;
using pellar::testing::StationBench;
using pellar::testing::StationDevice;
using pellar::testing::StationDevices;

class StationRecordTest : public QObject {
  Q_OBJECT

 private slots:
  void aRecordThatStopsBeingWritableTurnsTheHeaderRedUntilItCanAgain() {
    std::string why;
    std::unique_ptr<pellar::testing::SmallDisk> disk = pellar::testing::MountSmallTmpfs(&why);
    if (disk == nullptr) QSKIP(why.c_str());
    StationBench bench(StationDevices({StationDevice(1), StationDevice(2, R"(,"arrive":30000)")}), true,
                       disk->Path("record.jsonl"));
    auto& header = bench.window().header();
    const QColor normal = header.palette().color(QPalette::Window);
    disk->Fill();
    bench.Find<QPushButton>("start")->click();
    bench.Advance(20'000);  // the unit ends; its line cannot be written
    QVERIFY(header.autoFillBackground());
    QCOMPARE(header.palette().color(QPalette::Window), QColor(0xc6, 0x28, 0x28));
    auto* record = header.findChild<QLabel*>("record");
    QVERIFY2(record->text().contains(QStringLiteral("No space left on device")), qPrintable(record->text()));
    QVERIFY(bench.Find<QLabel>("status")->text().contains(QStringLiteral("no unit starts")));
    bench.Advance(15'000);  // the second device arrives: Start starts nothing
    bench.Find<QPushButton>("start")->click();
    bench.Advance(100);
    QCOMPARE(bench.TileText("1-1.2", "state"), QStringLiteral("IDLE"));

    disk->Free();
    bench.Advance(1000);
    QVERIFY(!header.autoFillBackground());
    QCOMPARE(header.palette().color(QPalette::Window), normal);
    QCOMPARE(record->text(), QString::fromStdString(bench.record_path()));
    QCOMPARE(bench.RecordLines().size(), std::size_t(1));
  }
};

QTEST_MAIN(StationRecordTest)
#include "station_record_test.moc"
