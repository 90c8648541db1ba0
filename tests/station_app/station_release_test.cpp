// The station window and signed releases: a bundle opened in the window, shown verified; a tampered
// one refused; a policy that requires bundles.
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

#include <cstdlib>

#include "release/station_policy.h"
#include "station_app/station_bench.h"
#include "station_app/station_header.h"
#include "support/release_files.h"

using pellar::testing::ReleaseFiles;
using pellar::testing::StationBench;
using pellar::testing::StationDevice;
using pellar::testing::StationDevices;
using pellar::testing::WhenModal;

namespace {

// Picks `path` in the next open-file dialog; then, given `message`, keeps the text of the message
// box that follows.
void PickThenRead(QWidget* window, const std::string& path, QString* message = nullptr) {
  WhenModal(window, [window, path, message](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    QVERIFY(dialog != nullptr);
    if (message != nullptr)
      WhenModal(window, [message](QWidget* box) {
        if (auto* shown = qobject_cast<QMessageBox*>(box)) {
          *message = shown->text();
          shown->accept();
        }
      });
    dialog->selectFile(QString::fromStdString(path));
    QMetaObject::invokeMethod(dialog, "accept");
  });
}

}  // namespace

class StationReleaseTest : public QObject {
  Q_OBJECT

 private slots:
  // "Open bundle…" runs a verified release: the header names it, its version, its signers and
  // "verified"; a tampered bundle is refused in a message box naming the member, the line kept.
  void aBundleOpenedInTheWindowIsShownVerifiedAndATamperedOneRefused() {
    ReleaseFiles files;
    const std::string bundle = files.WriteBundle("cam.pbundle");
    StationBench bench(StationDevices({StationDevice(1)}), /*choose=*/false);
    bench.session().SetBundleTrust(files.keys, false);
    bench.LeaveTime();
    PickThenRead(&bench.window(), bundle);
    bench.Find<QPushButton>("openBundle")->click();
    const QString shown = bench.window().header().findChild<QLabel*>("release")->text();
    QVERIFY2(shown.startsWith(QStringLiteral("CAM1 1 \u00b7 signed by Ann Lee (")), qPrintable(shown));
    QVERIFY2(shown.endsWith(QStringLiteral("verified")), qPrintable(shown));
    QVERIFY(bench.session().release().has_value());

    const std::string bytes = files.folder.Read("cam.pbundle");
    const std::string tampered = files.folder.Write("bad.pbundle", bytes.substr(0, bytes.size() / 2));
    QString message;
    PickThenRead(&bench.window(), tampered, &message);
    bench.Find<QPushButton>("openBundle")->click();
    QVERIFY2(message.startsWith(QStringLiteral("The bundle is refused:")), qPrintable(message));
    QVERIFY2(message.contains(QStringLiteral("cut short")), qPrintable(message));
    QCOMPARE(bench.window().header().findChild<QLabel*>("release")->text(), shown);

    // A loose list chosen later ends the release: no unit names it from then on.
    std::vector<std::string> problems;
    QVERIFY(bench.session().ChooseList(bench.list_path(), &problems));
    QVERIFY(!bench.session().release().has_value());
  }

  // A station PC that requires bundles refuses a loose list or profile chosen in the window.
  void aPolicyRequiringBundlesRefusesLooseFilesInTheWindow() {
    ReleaseFiles files;
    setenv(pellar::kPolicyVariable, files.folder.Write("policy.toml", "require_bundle = true\n").c_str(), 1);
    StationBench bench(StationDevices({StationDevice(1)}), /*choose=*/false);
    bench.LeaveTime();
    std::vector<std::string> problems;
    QVERIFY(!bench.session().ChooseList(bench.list_path(), &problems));
    QVERIFY(!bench.session().OpenProfile(files.profile, &problems));
    QCOMPARE(problems.size(), std::size_t{2});
    for (const std::string& problem : problems)
      QVERIFY2(problem.find("requires a signed bundle") != std::string::npos, problem.c_str());
    bench.session().SetBundleTrust(files.keys, false);
    problems.clear();
    QVERIFY2(bench.session().OpenBundle(files.WriteBundle("cam.pbundle"), &problems),
             problems.empty() ? "" : problems.front().c_str());
    unsetenv(pellar::kPolicyVariable);
  }
};

QTEST_MAIN(StationReleaseTest)
#include "station_release_test.moc"
