/*
 * Builds the station window and keeps it in step with the session on a timer. Each poll (Refresh)
 * reads the station's snapshot and counters, feeds the tiles, header, metrics and status line, and
 * enables only the controls that fit the current state. Buttons and header choices call into the
 * session (list, profile, bundle, match) or the station (start, stop, retry, clear), then redraw
 * the setup and refresh at once rather than waiting for the next poll. A close while units run
 * becomes a stop: closing_ is set, and a later poll closes the window once nothing runs.
 */
#include "station_app/station_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <iostream>

#include "shared_ui/app_icon.h"
#include "shared_ui/elided_label.h"
#include "shared_ui/file_chooser.h"
#include "shared_ui/message_box.h"
#include "station/socket_marks.h"
#include "station/unit_wording.h"
#include "station_app/station_header.h"
#include "station_app/station_status.h"
#include "station_app/tile_grid.h"
#include "station_app/unit_text.h"

namespace pellar {
namespace {

// Every control button gets a stable object name and the same minimum width of 100, so the row
// stays even.
QPushButton* NewButton(const char* text, const char* name) {
  auto* button = new QPushButton(QString::fromLatin1(text));
  button->setObjectName(QString::fromLatin1(name));
  button->setMinimumWidth(100);
  return button;
}

// kCancel also covers closing the box or pressing Escape, since any click other than keep or reset
// maps to it.
enum class ListChange { kKeepCounters, kResetCounters, kCancel };

// Asked before another list is chosen, in the look of the program's message boxes.
ListChange AskListChange(QWidget* parent) {
  QMessageBox box(QMessageBox::Question, QStringLiteral("Pellar"),
                  QStringLiteral("Choose another update list?\nUnits started from now on get it; the tiles "
                                 "keep their results. Keep the counters, or start them from zero?"),
                  QMessageBox::NoButton, parent);
  // Plain text keeps the newline and keeps the question from being read as markup.
  box.setTextFormat(Qt::PlainText);
  QPushButton* keep = box.addButton(QStringLiteral("Keep the counters"), QMessageBox::AcceptRole);
  QPushButton* reset = box.addButton(QStringLiteral("Reset the counters"), QMessageBox::DestructiveRole);
  box.addButton(QMessageBox::Cancel);
  // Keep is the default, so Enter leaves the counters as they are.
  box.setDefaultButton(keep);
  box.exec();
  if (box.clickedButton() == keep) return ListChange::kKeepCounters;
  if (box.clickedButton() == reset) return ListChange::kResetCounters;
  return ListChange::kCancel;
}

// Each line is preceded by a newline, so the result follows a heading that ends in a colon.
// {"a","b"} gives "\na\nb", and an empty list gives "".
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += "\n" + line;
  return text;
}

}  // namespace

StationWindow::StationWindow(StationSession& session, QWidget* parent) : QWidget(parent), session_(session) {
  setWindowTitle(QStringLiteral("Pellar Station"));
  setWindowIcon(ApplicationIcon());
  // The header asks the session for the attached pairs through this callback, so its combo lists
  // what is plugged in whenever it refreshes.
  header_ = new StationHeader([&session] { return session.AttachedPairs(); });
  start_ = NewButton("Start", "start");
  auto_start_ = new QCheckBox(QStringLiteral("Start when a device is plugged in"));
  auto_start_->setObjectName(QStringLiteral("autoStart"));
  stop_ = NewButton("Stop", "stop");
  retry_ = NewButton("Retry failed", "retryFailed");
  retry_->setToolTip(QStringLiteral("Flash the failed and cancelled units still attached again"));
  clear_ended_ = NewButton("Clear all ended", "clearEnded");
  clear_ended_->setToolTip(QStringLiteral("Clear the results of every unit that was removed"));
  status_ = new ElidedLabel;
  status_->setObjectName(QStringLiteral("status"));
  tiles_ = new TileGrid;

  auto* controls = new QHBoxLayout;
  for (QWidget* control : std::initializer_list<QWidget*>{start_, auto_start_, stop_, retry_, clear_ended_})
    controls->addWidget(control);
  controls->addSpacing(16);
  // The status label takes whatever width the buttons and the 16-pixel gap leave.
  controls->addWidget(status_, 1);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->setSpacing(6);
  layout->addWidget(header_);
  layout->addLayout(controls);
  layout->addWidget(tiles_, 1);
  // Tab goes through the controls, then the tiles, and only then the header's choices, although
  // the header is drawn first.
  setTabOrder(start_, auto_start_);
  setTabOrder(auto_start_, stop_);
  setTabOrder(stop_, retry_);
  setTabOrder(retry_, clear_ended_);
  setTabOrder(clear_ended_, tiles_);
  setTabOrder(tiles_, header_->choose_list_button());
  setTabOrder(header_->choose_list_button(), header_->open_profile_button());
  setTabOrder(header_->open_profile_button(), header_->open_bundle_button());
  setTabOrder(header_->open_bundle_button(), header_->pair_combo());

  connect(start_, &QPushButton::clicked, this, &StationWindow::Start);
  connect(stop_, &QPushButton::clicked, this, &StationWindow::StopUnits);
  connect(retry_, &QPushButton::clicked, this, &StationWindow::RetryFailed);
  connect(clear_ended_, &QPushButton::clicked, this, &StationWindow::ClearEnded);
  connect(auto_start_, &QCheckBox::toggled, this, &StationWindow::SetAutoStart);
  connect(tiles_, &TileGrid::ClearRequested, this, &StationWindow::Clear);
  connect(header_->choose_list_button(), &QPushButton::clicked, this, &StationWindow::ChooseList);
  connect(header_->open_profile_button(), &QPushButton::clicked, this, &StationWindow::OpenProfile);
  connect(header_->open_bundle_button(), &QPushButton::clicked, this, &StationWindow::OpenBundle);
  connect(header_->pair_combo(), &PairCombo::PairChosen, this, &StationWindow::ChooseMatch);
  connect(&poll_, &QTimer::timeout, this, &StationWindow::Refresh);

  // Size, pairs, setup and a first refresh come before the focus choice below, which depends on
  // the enabled state Refresh sets.
  FitToScreen();
  header_->pair_combo()->Refresh();
  ShowSetup();
  Refresh();
  // The operator's first key: Space starts, or leads to what is still to be chosen.
  if (start_->isEnabled()) start_->setFocus();
  else if (session_.update() == nullptr) header_->choose_list_button()->setFocus();
  else header_->pair_combo()->setFocus();
  // From here on, Refresh runs every kPollMs.
  poll_.start(kPollMs);
}

// As large as a station window is wanted, never larger than the screen it opens on.
void StationWindow::FitToScreen() {
  // Before the window is shown, screen() may be null; the primary screen is used instead, and
  // 1280x720 when there is no screen at all.
  const QScreen* shown_on = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
  QSize room = shown_on != nullptr ? shown_on->availableGeometry().size() : QSize(1280, 720);
  room -= QSize(16, 48);  // the window manager's frame and title bar
  // A 1366x768 available area leaves 1350x720, so the window opens at 1280x720. A 1024x600 area
  // opens it at 1008x552, unless the layout's minimum size hint is larger.
  resize(QSize(1280, 720).boundedTo(room).expandedTo(minimumSizeHint()));
}

void StationWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Only an activation that leaves this window active matters.
  if (event->type() != QEvent::ActivationChange || !isActiveWindow()) return;
  // The style draws the focus frame only after a Tab, and activation clears that mark; the
  // operator must see where Space goes from the start. Queued: activation sets focus after this.
  QTimer::singleShot(0, this, [this] {
    setAttribute(Qt::WA_KeyboardFocusChange);
    if (QWidget* focused = focusWidget()) focused->update();
  });
}

void StationWindow::ShowSetup() {
  header_->ShowList(session_.update());
  header_->ShowMatch(session_.match(), session_.ports());
  shown_record_problem_ = session_.RecordProblem();
  header_->ShowRecord(session_.record_path(), shown_record_problem_);
  const StationProfile* profile = session_.profile();
  header_->ShowProfile(profile ? profile->name : std::string(), profile ? profile->path : std::string());
  header_->ShowRelease(session_.release_shown());
}

void StationWindow::Refresh() {
  Station* station = session_.station();
  // Without a station (no list or match yet), the snapshot and counters are empty, so the controls
  // that need a station stay off.
  std::vector<UnitSnapshot> units = station ? station->Snapshot() : std::vector<UnitSnapshot>{};
  const StationCounters counters = station ? station->Counters() : StationCounters{};
  const std::optional<StoreView> store = session_.StoreState();
  // Units in sockets the store asks to have checked are marked before the tiles and the metrics
  // take them.
  if (store) MarkSocketsToCheck(units, store->sockets_to_check);
  tiles_->Show(units);
  session_.FeedMetrics(units);
  header_->ShowCounters(counters);
  // The record line is redrawn only when its problem text changed, not on every poll.
  if (const std::string problem = session_.RecordProblem(); problem != shown_record_problem_) {
    shown_record_problem_ = problem;
    header_->ShowRecord(session_.record_path(), problem);
  }
  // While closing, nothing new may be started, retried or cleared, even though the station is
  // still there.
  const bool open = station != nullptr && !closing_;
  start_->setEnabled(open);
  stop_->setEnabled(counters.running + counters.busy > 0);  // a stop also ends the wait of busy units
  retry_->setEnabled(open && AnyToRetry(units));
  clear_ended_->setEnabled(open && AnyToClear(units));
  // Another list only between runs, never in the middle of one; never the profile's.
  const bool fixed = session_.profile() != nullptr;
  // A fixed profile locks both the list and the pair; opening another profile or bundle stays
  // possible between runs.
  header_->choose_list_button()->setEnabled(!fixed && !closing_ && counters.running == 0);
  header_->pair_combo()->setEnabled(!fixed);
  header_->open_profile_button()->setEnabled(!closing_ && counters.running == 0);
  header_->open_bundle_button()->setEnabled(!closing_ && counters.running == 0);
  if (store) header_->ShowStore(*store, counters.hold_reason);
  // The engine turns auto-start off on Stop. The box follows it with its signals blocked, so that
  // setting it does not call SetAutoStart back.
  if (station != nullptr && auto_start_->isChecked() != station->AutoStart()) {
    const QSignalBlocker quiet(auto_start_);  // the engine turned it off (Stop)
    auto_start_->setChecked(station->AutoStart());
  }
  auto_start_->setEnabled(open);
  ShowStatus(counters, units);
  // Queued: a poll may run inside a close that is being decided.
  if (closing_ && counters.running == 0) QTimer::singleShot(0, this, &QWidget::close);
}

// Priority, highest first: closing, stopping, a record problem, the hold reason, a recent note,
// then StatusText's advice.
void StationWindow::ShowStatus(const StationCounters& counters, const std::vector<UnitSnapshot>& units) {
  std::string text;
  // What a stop waits for, and that Stop again (or a second signal) cuts the waits short.
  const std::string stopping = StoppingText(units, "press Stop");
  if (closing_) {
    text = ClosingText(units, "press Stop");
  } else if (!stopping.empty()) {
    text = stopping;
  } else if (!session_.RecordProblem().empty()) {
    text = session_.RecordProblem();
  } else if (!counters.hold_reason.empty()) {
    text = counters.hold_reason;
  } else if (!note_.empty() && note_shown_.isValid() && note_shown_.elapsed() < kNoteMs) {
    text = note_;
  } else {
    text = StatusText({session_.update() != nullptr, session_.match(), auto_start_->isChecked(), tiles_->AllInView(),
                       counters, &units});
  }
  status_->SetText(QString::fromStdString(text));
}

void StationWindow::Note(const std::string& text) {
  note_ = text;
  note_shown_.start();
}

void StationWindow::Start() {
  Station* station = session_.station();
  if (station == nullptr) return;
  // StartIdle gives the number it started. A zero caused by a record problem gets no note, because
  // the status line already shows that problem.
  if (station->StartIdle() == 0 && session_.RecordProblem().empty())
    Note(NothingToStartText(station->Counters(), station->Snapshot(), *session_.match()));
  Refresh();
}

void StationWindow::RetryFailed() {
  if (Station* station = session_.station()) station->RetryFailed();
  Refresh();
}

void StationWindow::Clear(const std::string& key) {
  Station* station = session_.station();
  if (station == nullptr) return;
  // Station::Clear is false for a key with no clearable result, and the note says why for a short
  // while.
  if (!station->Clear(key)) Note("Only the result of a unit that was removed can be cleared; " + key + " holds none.");
  Refresh();
}

void StationWindow::ClearEnded() {
  if (Station* station = session_.station()) station->ClearEnded();
  Refresh();
}

void StationWindow::StopUnits() {
  if (Station* station = session_.station()) station->Stop();
  // Also cleared in the session, which keeps the setting across a new list or match, so a later
  // station does not start devices again.
  session_.SetAutoStart(false);
  Refresh();
}

void StationWindow::SetAutoStart(bool on) {
  session_.SetAutoStart(on);
  Refresh();
}

void StationWindow::ChooseList() {
  // The station keeps its tiles and counters; the operator says whether the counters start anew.
  bool reset_counters = false;
  // Asked only when a list replaces another on an existing station; the first choice has no
  // counters to keep.
  if (session_.update() != nullptr && session_.station() != nullptr) {
    const ListChange change = AskListChange(this);
    if (change == ListChange::kCancel) return;
    reset_counters = change == ListChange::kResetCounters;
  }
  // The file dialog opens beside the current list, or at its own default when there is none.
  const QString directory = session_.update() == nullptr
                                ? QString()
                                : QFileInfo(QString::fromStdString(session_.update()->list_path)).absolutePath();
  const QString path = ChooseExistingFile(this, FileEntry::kTextFiles, directory);
  if (path.isEmpty()) return;
  std::vector<std::string> problems;
  // The counters are reset only after the new list was taken; on failure the earlier list and the
  // counters both stay.
  if (!session_.ChooseList(path.toStdString(), &problems)) {
    ShowMessageBox(this, "The update list cannot be sent:" + Joined(problems));
  } else if (reset_counters && session_.station() != nullptr) {
    session_.station()->ResetCounters();
  }
  ShowSetup();
  Refresh();
}

// Whether the operator lets the tiles start anew when they show results.
bool StationWindow::AskToStartAnew(const char* question) {
  Station* station = session_.station();
  const std::vector<UnitSnapshot> units = station ? station->Snapshot() : std::vector<UnitSnapshot>{};
  // Only ended units count as results; with none, no question is asked.
  const bool results = std::any_of(units.begin(), units.end(),
                                   [](const UnitSnapshot& unit) { return UnitEnded(unit.state); });
  return !results || AskYesNo(this, std::string(question) +
                                        "\nThe tiles start anew: the results they show leave the window (the record "
                                        "keeps every one).");
}

void StationWindow::OpenProfile() {
  if (!AskToStartAnew("Open another profile?")) return;
  const StationProfile* profile = session_.profile();
  const QString directory = profile ? QFileInfo(QString::fromStdString(profile->path)).absolutePath() : QString();
  const QString path = ChooseExistingFile(this, FileEntry::kAllFiles, directory);
  if (path.isEmpty()) return;
  std::vector<std::string> problems;
  if (!session_.OpenProfile(path.toStdString(), &problems))
    ShowMessageBox(this, "The profile cannot be used:" + Joined(problems));
  // The combo is refreshed whether or not the profile was taken, since a taken profile brings its
  // own pairs and locks them.
  header_->pair_combo()->Refresh();
  ShowSetup();
  Refresh();
}

void StationWindow::OpenBundle() {
  if (!AskToStartAnew("Open another bundle?")) return;
  const QString path = ChooseExistingFile(this, FileEntry::kAllFiles, QString());
  if (path.isEmpty()) return;
  std::vector<std::string> problems;
  if (!session_.OpenBundle(path.toStdString(), &problems))
    ShowMessageBox(this, "The bundle is refused:" + Joined(problems));
  header_->pair_combo()->Refresh();
  ShowSetup();
  Refresh();
}

void StationWindow::ChooseMatch(DevicePair pair) {
  if (session_.NeedsConfirmation(pair)) {
    const std::string question =
        "Flash every attached device " + PairText(pair) + "?\n" +
        "It was not given with --match. Make sure these are the units to flash, not a keyboard or "
        "mouse of this computer.";
    if (!AskYesNo(this, question)) {
      ShowSetup();  // the combo shows the earlier choice again
      return;
    }
    // Each pair is confirmed once, so choosing it again later asks nothing.
    session_.Confirm(pair);
  }
  std::string problem;
  if (!session_.ChooseMatch(pair, &problem)) ShowMessageBox(this, problem);
  ShowSetup();
  Refresh();
}

void StationWindow::closeEvent(QCloseEvent* event) {
  if (!session_.Running()) {
    // With nothing running, the poll timer stops and the window closes at once.
    poll_.stop();
    event->accept();
    return;
  }
  // While units run, every close is refused here; the real close comes later from Refresh.
  event->ignore();
  // A second close while already stopping only waits, without asking again.
  if (closing_) return;
  if (!AskYesNo(this,
                "Units are still being flashed. Stop them and close?\n"
                "They end as cancelled; every record is kept."))
    return;
  StopAndClose();  // the poll that finds every unit ended closes the window
}

void StationWindow::StopAndClose() {
  // closing_ must be set before StopUnits, whose Refresh then shows the closing text and disables
  // the controls.
  closing_ = true;
  StopUnits();
}

void StationWindow::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  // Only the first paint is reported.
  if (painted_) return;
  painted_ = true;
  // For the start-up benchmark: when the first frame was drawn, on the wall clock.
  if (qEnvironmentVariableIsSet("PELLAR_STATION_REPORT_PAINT"))
    std::cerr << "pellar-station: first paint at " << QDateTime::currentMSecsSinceEpoch() << " ms\n";
}

}  // namespace pellar
