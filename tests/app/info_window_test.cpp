// The device-information buttons of the main window: each of the seventeen, hidden or not, sends
// its command and shows its message; a written value reads back; the AppKey row works from the keys.
#include <QLineEdit>
#include <QPointer>

#include "app/window_bench.h"

using pellar::testing::WindowBench;

namespace {

// One device whose every field reads "<field>-7".
const char* kDevice = R"({"devices": [{"manufacturer": "Acme", "product": "Cam", "vid": "0x1234",
  "pid": "0x5678", "fields": {"SN": "SN-7", "PID": "PID-7", "VID": "VID-7",
  "Manufacture": "Manufacture-7", "BCD": "BCD-7", "CMEI": "CMEI-7", "Model": "Model-7",
  "AppKey": "AppKey-7", "Version": "Version-7"}, "rules": %1}]})";

// Splices the rules JSON into the %1 slot of kDevice. With "[]" the device has no rules, and the
// read cases then expect each command to answer with "<field>-7".
QString DeviceWith(const QString& rules) { return QString(kDevice).arg(rules); }

// Answers every message box that comes up while it lives, and writes down its text.
class MessageCatcher : public QObject {
 public:
  // A zero-interval timer fires on each pass of the event loop. So if a click opens a message box
  // modally, the box is seen on the loop's next turn, its text is recorded and it is closed with
  // Ok, and the click can return. Without this, the test would wait on the box.
  MessageCatcher() {
    timer_.setInterval(0);
    connect(&timer_, &QTimer::timeout, this, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      // Nothing modal, another kind of modal widget, or a box not yet shown: wait for the next
      // tick rather than record an empty text.
      if (box == nullptr || !box->isVisible()) return;
      texts << box->text();
      box->button(QMessageBox::Ok)->click();
    });
    timer_.start();
  }
  // Texts in the order the boxes came up; tests compare the whole list, so an extra or missing box
  // fails.
  QStringList texts;

 private:
  // As a member, the timer stops when the catcher is destroyed; boxes raised after that are no
  // longer answered.
  QTimer timer_;
};

// A window on kDevice with its one row selected, as the operator would leave it.
struct SelectedBench {
  // ShowActive's result is stored rather than checked, because QVERIFY cannot be used in a
  // constructor; each test checks ready first. Clicking row 0 selects the only device; without it,
  // buttons show just "please select devices!".
  explicit SelectedBench(const QString& rules = "[]") : bench(DeviceWith(rules).toStdString()) {
    ready = bench.ShowActive();
    bench.ClickRow(0);
  }
  // Both look up a control by its numeric id; the button/edit id pairs come from kReadRows and
  // kWriteRows.
  QLineEdit* Edit(int id) { return bench.Find<QLineEdit>(id); }
  QPushButton* Button(int id) { return bench.Find<QPushButton>(id); }

  WindowBench bench;
  bool ready = false;
};

// One read button: its id, the command the device must receive, the edit the value lands in, the
// device field it comes from, and the text shown on refusal.
struct ReadRow {
  int button;
  int command;
  int edit;
  const char* field;
  const char* failure;
};

// One write button: like ReadRow, plus the texts for an empty edit and for an accepted write.
struct WriteRow {
  int button;
  int command;
  int edit;
  const char* field;
  const char* empty;
  const char* success;
  const char* failure;
};

// Nine reads; with the eight writes below, these give the seventeen buttons. Each read edit id is
// its button id minus one, e.g. 1054 fills 1053. Texts are compared exactly, character for
// character.
const ReadRow kReadRows[] = {
    {1054, 0x2010, 1053, "SN", "读SN失败!"},          {1056, 0x2040, 1055, "PID", "读PID失败!"},
    {1058, 0x2030, 1057, "VID", "读VID失败!"},        {1060, 0x2000, 1059, "Manufacture", "读Manufacture失败!"},
    {1062, 0x2050, 1061, "BCD", "读BCD失败!"},        {1066, 0x2F10, 1065, "CMEI", "读CMEI失败!"},
    {1064, 0x2F00, 1063, "Model", "读Mode失败!"},     {1086, 0x2F20, 1085, "AppKey", "读版AppKey失败!"},
    {1075, 0x0001, 1074, "Version", "读版本号失败!"},
};

// For Manufacture the edit (1037) is not the button id minus one, unlike every other write row, so
// the edit id must be listed rather than derived.
const WriteRow kWriteRows[] = {
    {1012, 0x2011, 1011, "SN", "SN不可以为空", "写入SN成功!", "写入SN失败!"},
    {1014, 0x2041, 1013, "PID", "PID不可以为空", "写入PID成功!", "写入PID失败!"},
    {1016, 0x2031, 1015, "VID", "VID不可以为空", "写入VID成功!", "写入VID失败!"},
    {1007, 0x2001, 1037, "Manufacture", "Manufacture不可以为空", "写入Manufacture成功!", "写入Manufacture失败!"},
    {1039, 0x2051, 1038, "BCD", "BCD不可以为空", "写入BCD成功!", "写入BCD失败!"},
    {1052, 0x2F11, 1051, "CMEI", "CMEI不可以为空", "写入CMEI成功!", "写入CMEI失败!"},
    {1050, 0x2F01, 1049, "Model", "Model不可以为空", "写入Model成功!", "写入Model失败!"},
    {1088, 0x2F21, 1087, "AppKey", "AppKey不可以为空", "写入AppKey成功!", "写入AppKey失败!"},
};

// A one-rule list that the refused cases expect to make the device turn down that command with
// status 1. arg(int) writes decimal, so for 0x2010 the rule reads "command": 8208.
QString RefuseRule(int command) {
  return QString(R"([{"command": %1, "answer": "refuse", "status": 1}])").arg(command);
}

}  // namespace

class InfoWindowTest : public QObject {
  Q_OBJECT

 private slots:
  // Every button, pressed as a click (the hidden ones cannot be reached by the mouse).
  void eachButton_data() {
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("edit");
    QTest::addColumn<QString>("before");  // the edit's text when the button is pressed
    QTest::addColumn<QString>("rules");
    QTest::addColumn<int>("command");      // 0: nothing is sent
    QTest::addColumn<QString>("message");  // empty: none
    QTest::addColumn<QString>("after");    // the edit's text afterwards
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("stored");  // the device's field afterwards
    // Two cases per read. With no rules, the edit's "old" is replaced by "<field>-7". When
    // refused, the edit keeps "old", the failure text shows, and the device still holds
    // "<field>-7". For example, SN's button 1054 sends 0x2010 and edit 1053 becomes "SN-7".
    for (const ReadRow& row : kReadRows) {
      const QString value = QString(row.field) + "-7";
      QTest::addRow("%d read", row.button) << row.button << row.edit << "old"
                                           << "[]" << row.command << "" << value << row.field << value;
      QTest::addRow("%d refused", row.button) << row.button << row.edit << "old" << RefuseRule(row.command)
                                              << row.command << row.failure << "old" << row.field << value;
    }
    // Three cases per write. When accepted, "新的 <field>" is stored and the success text shows.
    // When refused, the edit keeps its text but the device keeps "<field>-7". With an empty edit,
    // nothing is sent and the empty text shows.
    for (const WriteRow& row : kWriteRows) {
      const QString value = QString(row.field) + "-7";
      const QString text = QString("新的 ") + row.field;
      QTest::addRow("%d written", row.button)
          << row.button << row.edit << text << "[]" << row.command << row.success << text << row.field << text;
      QTest::addRow("%d refused", row.button) << row.button << row.edit << text << RefuseRule(row.command)
                                              << row.command << row.failure << text << row.field << value;
      // A command of 0 means no request may be sent: the empty check must stop the write before
      // the device is reached.
      QTest::addRow("%d empty", row.button) << row.button << row.edit << ""
                                            << "[]" << 0 << row.empty << "" << row.field << value;
    }
  }

  void eachButton() {
    QFETCH(int, button);
    QFETCH(int, edit);
    QFETCH(QString, before);
    QFETCH(QString, rules);
    QFETCH(int, command);
    QFETCH(QString, message);
    QFETCH(QString, after);
    QFETCH(QString, field);
    QFETCH(QString, stored);
    // Each case gets a fresh bench with its own rules, so one case's writes cannot leak into the
    // next.
    SelectedBench bench(rules);
    QVERIFY(bench.ready);
    bench.Edit(edit)->setText(before);

    // The catcher starts after setup, so only boxes raised by the click are recorded.
    MessageCatcher messages;
    bench.Button(button)->click();

    // Requests are checked right after click() returns, so the whole exchange has to finish inside
    // the click.
    const auto& requests = bench.bench.sim().Requests(0);
    if (command == 0) {
      QVERIFY(requests.empty());
    } else {
      QCOMPARE(requests.size(), std::size_t{1});
      QCOMPARE(int(requests[0].command()), command);
    }
    QCOMPARE(messages.texts, message.isEmpty() ? QStringList() : QStringList{message});
    QCOMPARE(bench.Edit(edit)->text(), after);
    // The stored field catches a refused write that still changed the device. The dereference
    // relies on every row's field being present in kDevice.
    QCOMPARE(QString::fromStdString(*bench.bench.sim().Field(0, field.toStdString())), stored);
    // No device handle may stay open after any button, whether it succeeded or failed.
    QCOMPARE(bench.bench.sim().OpenHandles(), 0);
    // The button must be usable again afterwards, including after a refusal or an empty edit.
    QVERIFY(bench.Button(button)->isEnabled());
  }

  // With no row selected, a write with an empty edit still shows only the selection message. So
  // the selection check comes before the empty check, and nothing is sent or filled in.
  void noSelectionShowsOnlyTheOpenMessage() {
    WindowBench bench(DeviceWith("[]").toStdString());
    MessageCatcher messages;
    bench.Find<QPushButton>(1012)->click();  // its edit is empty
    bench.Find<QPushButton>(1054)->click();
    QCOMPARE(messages.texts, (QStringList{"please select devices!", "please select devices!"}));
    QVERIFY(bench.sim().Requests(0).empty());
    QCOMPARE(bench.Find<QLineEdit>(1053)->text(), QString());
  }

  // Non-ASCII text with trailing spaces must survive unchanged: written by 1050 from edit 1049,
  // read back by 1064 into 1063. Only the write raises a box; a successful read shows none.
  void writtenValueReadsBack() {
    SelectedBench bench;
    QVERIFY(bench.ready);
    bench.Edit(1049)->setText("型号 X-1  ");
    MessageCatcher messages;
    bench.Button(1050)->click();
    bench.Button(1064)->click();
    QCOMPARE(messages.texts, QStringList{"写入Model成功!"});
    QCOMPARE(bench.Edit(1063)->text(), QString("型号 X-1  "));
    QCOMPARE(bench.Edit(1049)->text(), QString("型号 X-1  "));
  }

  // Works the AppKey row with keys alone. At most ten Tabs from the list must reach edit 1087; the
  // cap keeps a broken tab order from looping forever.
  void appKeyRowWorksFromTheKeyboard() {
    SelectedBench bench;
    QVERIFY(bench.ready);
    bench.bench.list().setFocus();
    for (int presses = 0; presses < 10 && QApplication::focusWidget() != bench.Edit(1087); ++presses)
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(bench.Edit(1087)));
    QTest::keyClicks(bench.Edit(1087), "KEY-9");

    MessageCatcher messages;
    QTest::keyClick(bench.Edit(1087), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(bench.Button(1088)));
    // Space on the focused button clicks it; the catcher closes the success box.
    QTest::keyClick(bench.Button(1088), Qt::Key_Space);
    QCOMPARE(messages.texts, QStringList{"写入AppKey成功!"});
    QCOMPARE(*bench.bench.sim().Field(0, "AppKey"), std::string("KEY-9"));

    // The focus goes back to the button; the test platform does not hand the activation back
    // from the message box by itself.
    QCOMPARE(bench.bench.window().focusWidget(), static_cast<QWidget*>(bench.Button(1088)));
    // Reactivated, the window restores focus to 1088, so two Backtabs go 1088 → 1087 → 1086, the
    // read button.
    QVERIFY(bench.bench.ShowActive());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(bench.Button(1086)));
    // Return on the focused, non-default read button clicks it. A read shows no box, so the count
    // stays at one.
    QTest::keyClick(bench.Button(1086), Qt::Key_Return);
    QCOMPARE(bench.Edit(1085)->text(), QString("KEY-9"));
    QCOMPARE(messages.texts.size(), 1);
    QVERIFY(bench.bench.window().isVisible());  // Enter pressed the button, not the dialog's OK
  }
};

QTEST_MAIN(InfoWindowTest)
#include "info_window_test.moc"
