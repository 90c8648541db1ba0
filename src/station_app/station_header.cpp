/*
 * Lays out the station window's header as a grid of labels, buttons, the device combo and the
 * counter strip. The owner then calls the Show methods, and each one rewrites its own part of the
 * header from station state. The constructor builds every widget, then calls ShowList,
 * ShowCounters, ShowProfile and ShowRelease once, so the header starts with its "none" texts
 * instead of blanks. ShowStore remembers the text it last showed, so a repeated call with the same
 * view changes nothing. ShowRecord repaints the whole header red while the record cannot be
 * written.
 */
#include "station_app/station_header.h"

#include <QApplication>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "shared_ui/elided_label.h"
#include "station_app/counter_strip.h"
#include "station_app/unit_text.h"

namespace pellar {
namespace {

// The object name is what findChild and style sheet selectors match on.
ElidedLabel* NewLabel(const char* name) {
  auto* label = new ElidedLabel;
  label->setObjectName(QString::fromLatin1(name));
  return label;
}

}  // namespace

// What is sent and to which devices; where it is recorded and which profile runs; the counters in
// large letters; the store. Every text gives way (cut, whole on hover) rather than widen the
// window, and none moves a control: the buttons and the combo keep their places all run long.
StationHeader::StationHeader(PairCombo::PairSource pairs, QWidget* parent) : QWidget(parent) {
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setVerticalSpacing(2);
  list_name_ = NewLabel("listName");
  list_summary_ = new QLabel;  // short ("2 files, 51.0 KiB"): shown whole
  list_summary_->setObjectName(QStringLiteral("listSummary"));
  choose_list_ = new QPushButton(QStringLiteral("&Choose list…"));
  choose_list_->setObjectName(QStringLiteral("chooseList"));
  open_profile_ = new QPushButton(QStringLiteral("Open &profile…"));
  open_profile_->setObjectName(QStringLiteral("openProfile"));
  open_profile_->setToolTip(QStringLiteral("Run a line from a station profile: its list, devices, ports and store"));
  open_bundle_ = new QPushButton(QStringLiteral("Open &bundle…"));
  open_bundle_->setObjectName(QStringLiteral("openBundle"));
  open_bundle_->setToolTip(
      QStringLiteral("Run a line from a signed release: verified against the trusted keys before any device"));
  release_ = NewLabel("release");
  pair_combo_ = new PairCombo(std::move(pairs));
  ports_ = NewLabel("ports");
  record_ = NewLabel("record");
  profile_ = NewLabel("profile");
  store_ = NewLabel("store");
  counters_ = new CounterStrip;
  counters_->setObjectName(QStringLiteral("counters"));
  // Counters are 1.4 times the widget's point size and bold: a 9 pt font becomes 12.6 pt.
  QFont big = counters_->font();
  big.setPointSizeF(big.pointSizeF() * 1.4);
  big.setBold(true);
  counters_->setFont(big);

  // The & marks a mnemonic, so Alt+L moves focus to the buddy Choose list button and Alt+D moves
  // it to the combo.
  auto* list_caption = new QLabel(QStringLiteral("Update &list:"));
  list_caption->setBuddy(choose_list_);
  auto* match_caption = new QLabel(QStringLiteral("&Devices:"));
  match_caption->setBuddy(pair_combo_);
  // Row 0 holds the list and device controls across columns 0 to 7. Rows 1 and 2 place the record,
  // profile and release beneath them. Rows 3 and 4 give the counters and the store the full width.
  grid->addWidget(list_caption, 0, 0);
  grid->addWidget(list_name_, 0, 1);
  grid->addWidget(list_summary_, 0, 2);
  grid->addWidget(choose_list_, 0, 3);
  grid->addWidget(open_profile_, 0, 4);
  grid->addWidget(match_caption, 0, 5);
  grid->addWidget(pair_combo_, 0, 6);
  grid->addWidget(ports_, 0, 7);
  grid->addWidget(new QLabel(QStringLiteral("Record:")), 1, 0);
  grid->addWidget(record_, 1, 1, 1, 4);
  grid->addWidget(new QLabel(QStringLiteral("Profile:")), 1, 5);
  grid->addWidget(profile_, 1, 6, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("Release:")), 2, 0);
  grid->addWidget(release_, 2, 1, 1, 3);
  grid->addWidget(open_bundle_, 2, 4);
  grid->addWidget(counters_, 3, 0, 1, 8);
  grid->addWidget(store_, 4, 0, 1, 8);
  // Only column 1 (list name, record, release) and column 7 (ports) stretch, shared 3 to 2, so the
  // buttons and the combo keep their natural widths as the window grows.
  grid->setColumnStretch(1, 3);
  grid->setColumnStretch(7, 2);
  // Gives each of these parts its empty state; the store, the match and the record wait for the
  // owner's first call.
  ShowList(nullptr);
  ShowCounters({});
  ShowProfile({}, {});
  ShowRelease({});
}

void StationHeader::ShowRelease(const std::string& shown) {
  // An empty `shown` means no signed release, so the label says so, the tooltip is empty and the
  // style sheet is cleared.
  release_->SetText(shown.empty() ? QStringLiteral("none: loose files, not signed") : QString::fromStdString(shown));
  release_->setToolTip(QString::fromStdString(shown));
  // Green: what the line flashes is a release manager's, checked byte for byte.
  release_->setStyleSheet(shown.empty() ? QString() : QStringLiteral("color: #2e7d32; font-weight: bold;"));
}

void StationHeader::ShowProfile(const std::string& name, const std::string& path) {
  profile_->SetText(name.empty() ? QStringLiteral("none: the list and devices are chosen here")
                                 : QString::fromStdString(name));
  profile_->setToolTip(QString::fromStdString(path));
  // The list button and the combo say on hover which profile fixes them; without a profile their
  // tooltips are cleared.
  const QString fixed = QStringLiteral("Set by the profile %1").arg(QString::fromStdString(name));
  choose_list_->setToolTip(name.empty() ? QString() : fixed);
  pair_combo_->setToolTip(name.empty() ? QString() : fixed);
}

void StationHeader::ShowStore(const StoreView& view, const std::string& hold) {
  // Builds a line such as "Store: X · sources · database", leaving out empty parts and putting the
  // hold in front, followed by a dash, when there is one.
  std::string text = "Store: " + view.store;
  if (const std::string sources = SourcesText(view); !sources.empty()) text += " \u00b7 " + sources;
  if (const std::string database = DatabaseText(view.state); !database.empty()) text += " \u00b7 " + database;
  if (!hold.empty()) text = hold + " \u2014 " + text;
  const QString shown = QString::fromStdString(text);
  // Returns early when the text is unchanged, so the label, tooltip and style sheet are not reset
  // on every look at the store.
  if (shown == shown_store_) return;
  shown_store_ = shown;
  store_->SetText(shown);
  store_->setToolTip(shown);
  // Amber: import or extend soon; red: units no longer get their identity.
  const bool stopped = !hold.empty() || StoreHoldsUnits(view);
  const char* colour = stopped ? "#c62828" : StoreNeedsAttention(view) ? "#b26a00" : nullptr;
  store_->setStyleSheet(colour == nullptr ? QString()
                                          : QStringLiteral("color: %1; font-weight: bold;").arg(QLatin1String(colour)));
}

void StationHeader::ShowList(const LoadedUpdate* update) {
  // Null means no list: the name says so, and the summary and its tooltip are emptied.
  if (update == nullptr) {
    list_name_->SetText(QStringLiteral("none chosen"));
    list_summary_->clear();
    list_summary_->setToolTip({});
    return;
  }
  const QString path = QString::fromStdString(update->list_path);
  // Only the file name is shown; the full path is on hover.
  list_name_->SetText(QFileInfo(path).fileName());
  list_name_->setToolTip(path);
  list_summary_->setText(QString::fromStdString(ListSummary(*update)));
  list_summary_->setToolTip(QString::fromStdString(ListDetails(*update)));
}

void StationHeader::ShowMatch(const std::optional<DevicePair>& match, const std::vector<StationPort>& ports) {
  // The combo shows the pair even when no such device is attached, because SetCurrent adds it as
  // "(none attached)".
  pair_combo_->SetCurrent(match);
  // Ports {1-2.1 labelled A1, 1-2.2 unlabelled} give "in ports 1-2.1=A1, 1-2.2"; no ports give "in
  // any port".
  std::string text = "in any port";
  if (!ports.empty()) {
    text = "in ports ";
    for (std::size_t i = 0; i < ports.size(); ++i) {
      text += (i > 0 ? ", " : "") + ports[i].port;
      if (!ports[i].label.empty()) text += "=" + ports[i].label;
    }
  }
  ports_->SetText(QString::fromStdString(text));
}

void StationHeader::ShowRecord(const std::string& path, const std::string& problem) {
  // When there is a problem, its text replaces the path.
  record_->SetText(QString::fromStdString(problem.empty() ? path : problem));
  // A record that cannot be written is the station's most urgent news: the whole header turns red.
  QPalette palette = parentWidget() != nullptr ? parentWidget()->palette() : QApplication::palette();
  if (!problem.empty()) {
    palette.setColor(QPalette::Window, QColor(0xc6, 0x28, 0x28));
    palette.setColor(QPalette::WindowText, Qt::white);
  }
  setAutoFillBackground(!problem.empty());
  setPalette(palette);
}

void StationHeader::ShowCounters(const StationCounters& counters) {
  // The constructor passes default counters, so the strip shows a line from the start.
  counters_->SetText(QString::fromStdString(CountersLine(counters)));
}

}  // namespace pellar
