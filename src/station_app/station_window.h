#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <string>
#include <vector>

#include "station_app/station_session.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace pellar {

class ElidedLabel;
class StationHeader;
class TileGrid;

// "Pellar Station": a tile per slot under a header, and the operator's controls. It holds no
// station logic: it shows the engine's state, polled five times a second (smooth enough for a bar
// read from across the room; 64 running tiles repainted ten times a second cost a small station
// PC more than 5% of a core), and passes the operator's commands on. The engine's threads never
// touch it.
class StationWindow final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kPollMs = 200;

  explicit StationWindow(StationSession& session, QWidget* parent = nullptr);

  // Shows the engine's state now (the timer calls it).
  void Refresh();
  TileGrid& tiles() const { return *tiles_; }
  StationHeader& header() const { return *header_; }
  // Cuts running units short without asking and closes once they have ended: a shutdown.
  void StopAndClose();
  // Set when a close waits for cut-short units to end.
  bool Closing() const { return closing_; }

 protected:
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  // How long the answer to an operator's action stays in the status line.
  static constexpr int kNoteMs = 6000;

  void Start();
  void StopUnits();
  void RetryFailed();
  void Clear(const std::string& key);
  void ClearEnded();
  void SetAutoStart(bool on);
  void ChooseList();
  void OpenProfile();
  void OpenBundle();
  bool AskToStartAnew(const char* question);
  void FitToScreen();
  void ChooseMatch(DevicePair pair);
  void ShowSetup();
  void ShowStatus(const StationCounters& counters, const std::vector<UnitSnapshot>& units);
  void Note(const std::string& text);

  StationSession& session_;
  StationHeader* header_;
  QPushButton* start_;
  QCheckBox* auto_start_;
  QPushButton* stop_;
  QPushButton* retry_;
  QPushButton* clear_ended_;
  ElidedLabel* status_;
  TileGrid* tiles_;
  QTimer poll_;
  std::string note_;
  QElapsedTimer note_shown_;
  std::string shown_record_problem_;
  bool closing_ = false;
  bool painted_ = false;
};

}  // namespace pellar
