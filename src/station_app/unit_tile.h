#pragma once

#include <QStringList>
#include <QWidget>

#include <vector>

#include "station/unit_state.h"
#include "station_app/tile_layout.h"
#include "station_app/unit_text.h"

class QPainter;
class QToolButton;

namespace pellar {

// One slot of the station, painted by itself on its state's colour: the label and port, never cut;
// the state word and what to do with the unit, as large as the tile allows, a tick or a cross
// beside a good unit's or a reject's state (and stripes across a reject), so that neither rests on
// colour alone; the bar with the percent; then as much as the height holds of the failure
// messages, the figures, the device (its name cut first, its path whole) and the unit's identity.
// The smallest tile (64 of them on a 1024×768 screen) keeps the label, the state word and the bar.
// A new snapshot repaints the tile only when what it shows changed.
class UnitTile final : public QWidget {
  Q_OBJECT

 public:
  explicit UnitTile(QWidget* parent = nullptr);
  void Show(const UnitSnapshot& unit);
  const UnitSnapshot& shown() const { return shown_; }
  const TileContent& content() const { return content_; }
  // The tile the keyboard works on in the grid: framed in the highlight colour.
  void SetCurrent(bool current);
  bool current() const { return current_; }
  // The lines the tile draws at its present size, as drawn (cut to fit): "A1  1-1.1",
  // "\u2713 PASSED" (the mark first: \u2713 good, \u2717 reject), "remove: good", "[bar 100%]", …
  QStringList DrawnLines() const;

 signals:
  void ClearRequested();
  void Chosen();  // clicked: it becomes the grid's current tile

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  TileLayout Layout() const;
  void PlaceClearButton();
  void PaintBar(QPainter& painter, const QRect& line) const;
  void PaintMark(QPainter& painter, const QRect& square, const QColor& colour) const;

  QToolButton* clear_;
  UnitSnapshot shown_;
  TileContent content_;
  bool shown_once_ = false;
  bool current_ = false;
};

}  // namespace pellar
