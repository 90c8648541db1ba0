#pragma once

#include <QStringList>
#include <QWidget>

#include <vector>

#include "station/unit_state.h"
#include "station_app/unit_text.h"

class QToolButton;

namespace pellar {

// One slot of the station, painted by itself: the label (or port) and the state on the state's
// colour, then as much as the tile's size holds: the device (its name cut first, its path always
// whole), what the unit does or what to do with it, a bar with the percent, the figures and the
// elapsed time, the failure messages. A small tile (64 of them on a 1366×768 screen) keeps the
// label, the state, the bar and the result line. One line stays free at the bottom for a unit's
// identity. A new snapshot repaints the tile only when what it shows changed.
class UnitTile final : public QWidget {
  Q_OBJECT

 public:
  enum class Detail { kCompact, kMedium, kFull };

  explicit UnitTile(QWidget* parent = nullptr);
  void Show(const UnitSnapshot& unit);
  const UnitSnapshot& shown() const { return shown_; }
  const TileContent& content() const { return content_; }
  // The tile the keyboard works on in the grid: framed in the highlight colour.
  void SetCurrent(bool current);
  bool current() const { return current_; }
  // How much the tile shows at its present size, and the lines it draws, as drawn (cut to fit).
  Detail detail() const;
  QStringList DrawnLines() const;
  // The least height at which a tile still shows label, state, bar and result.
  static int CompactHeight(const QFont& font);
  static constexpr int kMinimumWidth = 130;

 signals:
  void ClearRequested();
  void Chosen();  // clicked: it becomes the grid's current tile

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  struct Row;
  std::vector<Row> Rows() const;
  void PlaceClearButton();
  QRect IdentityRect() const;
  QString IdentityLine() const;

  QToolButton* clear_;
  UnitSnapshot shown_;
  TileContent content_;
  bool shown_once_ = false;
  bool current_ = false;
};

}  // namespace pellar
