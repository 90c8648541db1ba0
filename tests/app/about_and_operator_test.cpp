// The About box, the window as the operator of an operation, and the window's options.
#include <QLabel>
#include <QProgressBar>

#include <sstream>

#include "app/about_dlg.h"
#include "app/window_bench.h"
#include "app/window_options.h"

using pellar::testing::WhenModal;
using pellar::testing::WindowBench;

class AboutAndOperatorTest : public QObject {
  Q_OBJECT

 private slots:
  // The two strings below are compared exactly as written, including the full-width comma after
  // the name.
  void aboutBoxTexts() {
    CAboutDlg about;
    QCOMPARE(about.windowTitle(), QString("About Pellar"));
    QCOMPARE(about.text_label()->text(), QString("Pellar，1.0 "));
    QCOMPARE(about.ok_button()->text(), QString("确定"));
    QCOMPARE(about.ok_button()->objectName(), QString("1"));
    QVERIFY(about.ok_button()->isDefault());
    QVERIFY(!about.icon_label()->pixmap().isNull());
    QCOMPARE(about.minimumSize(), about.maximumSize());
  }

  void aboutBoxEnds_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("Enter") << int(Qt::Key_Return);
    QTest::newRow("Escape") << int(Qt::Key_Escape);
  }

  // Both keys must end exec() on their own. The zero-delay timer clicks the key only once exec()
  // has started its event loop. The five-second timer ends the box with -1 so that a key that does
  // not close it fails the check instead of hanging the test.
  void aboutBoxEnds() {
    QFETCH(int, key);
    CAboutDlg about;
    QTimer::singleShot(0, &about, [&about, key] { QTest::keyClick(&about, Qt::Key(key)); });
    QTimer::singleShot(5000, &about, [&about] { about.done(-1); });
    QVERIFY(about.exec() != -1);
  }

  void f1OpensTheAboutBoxOverTheWindow() {
    WindowBench bench;
    QVERIFY(bench.ShowActive());
    bool about_shown = false;
    QWidget* parent = nullptr;
    // The handler is installed before F1 is pressed. It records which dialog came up and what its
    // parent was, so the checks can run once the key click has returned.
    WhenModal(&bench.window(), [&](QWidget* modal) {
      about_shown = qobject_cast<CAboutDlg*>(modal) != nullptr;
      parent = modal != nullptr ? modal->parentWidget() : nullptr;
    });
    QTest::keyClick(&bench.list(), Qt::Key_F1);
    QVERIFY(about_shown);
    QCOMPARE(parent, static_cast<QWidget*>(&bench.window()));
    QVERIFY(bench.window().isVisible());
  }

  void messageBoxHasOneOkButton() {
    WindowBench bench;
    QString title, text;
    QStringList buttons;
    // Boxes that are not message boxes are skipped. The handler collects the title, the text and
    // every button's label, then clicks Ok so the box closes and the test goes on.
    WhenModal(&bench.window(), [&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      if (box == nullptr) return;
      title = box->windowTitle();
      text = box->text();
      for (QAbstractButton* button : box->buttons()) buttons << button->text();
      box->button(QMessageBox::Ok)->click();
    });
    // The markup and the non-ASCII text must come back in text() exactly as given.
    bench.window().ShowMessage("HID open failed! <b>中文</b>");
    QCOMPARE(title, QString("Pellar"));
    QCOMPARE(text, QString("HID open failed! <b>中文</b>"));
    QCOMPARE(buttons.size(), 1);
  }

  // A short message still gives a box wide enough for its title, with room beside it for a title
  // bar's icon and buttons (a line's height each), and a frame without minimise or maximise.
  void messageBoxFitsItsTitle() {
    WindowBench bench;
    int width = 0;
    int needed = 0;
    Qt::WindowFlags flags;
    WhenModal(&bench.window(), [&](QWidget* modal) {
      if (modal == nullptr) return;
      QFont title_font = modal->font();
      title_font.setBold(true);
      const QFontMetrics metrics(title_font);
      // Suppose the bold title is 40 pixels wide and a line is 16 pixels high: then needed = 40 +
      // 5 × 16 = 120, and the box must be at least that wide.
      needed = metrics.horizontalAdvance("Pellar") + 5 * metrics.height();
      width = modal->width();
      flags = modal->windowFlags();
    });
    bench.window().ShowMessage("ok");
    QVERIFY2(width >= needed, qPrintable(QString("%1 < %2").arg(width).arg(needed)));
    // WindowMinMaxButtonsHint combines the minimise and maximise bits, so this passes only when
    // neither is set.
    QVERIFY(!(flags & Qt::WindowMinMaxButtonsHint));
  }

  // The bar shows the position clamped to 0..100: for example 150 shows 100 and -3 shows 0.
  void progressPositions_data() {
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("shown");
    QTest::newRow("start") << 0 << 0;
    QTest::newRow("middle") << 57 << 57;
    QTest::newRow("end") << 100 << 100;
    QTest::newRow("past the end shows full") << 150 << 100;
    QTest::newRow("below the start shows empty") << -3 << 0;
  }

  void progressPositions() {
    QFETCH(int, position);
    QFETCH(int, shown);
    WindowBench bench;
    // The bar is first set to 42, so every row is a change from a set value. The "start" row then
    // proves the bar goes back to 0 rather than keeping its initial value.
    bench.window().SetProgress(42);
    bench.window().SetProgress(position);
    QCOMPARE(bench.Find<QProgressBar>(pellar::kProgressBar)->value(), shown);
  }

  void statusLine() {
    WindowBench bench;
    bench.window().SetStatus("update 固件.bin ...");
    QCOMPARE(bench.Find<QLabel>(pellar::kStatusText)->text(), QString("update 固件.bin ..."));
  }

  void breatheWithoutACloseSaysNo() {
    WindowBench bench;
    // Breathe reports whether a close has been asked for; a fresh window has none, so it returns
    // false.
    QVERIFY(!bench.window().Breathe());
  }

  void options_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("linked");
    QTest::addColumn<QString>("error");
    // PELLAR_SOURCE_DIR is a string literal joined to the path at compile time.
    const QString examples = PELLAR_SOURCE_DIR "/examples/devices.json";
    // Status 0 and a link only when the simulation file loads; every bad argument gives status 2
    // and a message on err that contains the error column's text. --help gives 0 but no link.
    QTest::newRow("example devices") << QStringList{"--simulate", examples} << 0 << true << "";
    QTest::newRow("missing file") << QStringList{"--simulate", "/nonexistent/devices.json"} << 2 << false
                                  << "\"/nonexistent/devices.json\": cannot be read";
    QTest::newRow("unknown encoding") << QStringList{"--simulate", examples, "--encoding", "NO-SUCH-CODE"} << 2 << false
                                      << "NO-SUCH-CODE";
    QTest::newRow("unknown option") << QStringList{"--bogus"} << 2 << false << "--bogus";
    QTest::newRow("help") << QStringList{"--help"} << 0 << false << "";
  }

  void options() {
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(bool, linked);
    QFETCH(QString, error);
    std::vector<std::string> words;
    for (const QString& argument : arguments) words.push_back(argument.toStdString());
    std::ostringstream out, err;
    // Starting at -1 means a path that never sets the status fails the comparison.
    int got = -1;
    std::unique_ptr<pellar::Link> link = pellar::MakeWindowLink(words, out, err, &got);
    QCOMPARE(got, status);
    QCOMPARE(link != nullptr, linked);
    QVERIFY2(QString::fromStdString(err.str()).contains(error), err.str().c_str());
    if (linked) {
      QVERIFY(link->simulation() != nullptr);
      // The example file lists two devices, and the scan over the link's HID sees both.
      QCOMPARE(pellar::ScanDevices(link->hid()).size(), std::size_t{2});
    }
  }
};

QTEST_MAIN(AboutAndOperatorTest)
#include "about_and_operator_test.moc"
