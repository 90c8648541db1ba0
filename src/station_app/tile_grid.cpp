/*
 * Keeps one UnitTile per slot key in a scrolled area and lays them out in a grid whose shape
 * ShapeFor picks from the viewport's size. Show rebuilds the set of tiles only when the list of
 * slot keys changes, and on every call passes each snapshot on to its tile. Arrange places the
 * tiles row by row in that key order; it runs after each resize and each change of slots. The
 * current key is shared by keyboard moves, mouse choice and focus changes, and a tile is drawn as
 * current only while the grid has focus.
 */
#include "station_app/tile_grid.h"

#include <QKeyEvent>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

#include "station_app/tile_layout.h"
#include "station_app/unit_tile.h"

namespace pellar {
namespace {

// Tiles read best about twice as wide as high.
constexpr double kAspect = 2.0;

struct GridShape {
  int columns = 1;
  int rows = 1;
  QSize tile;
};

// The columns that make the tiles largest in `room` while none is smaller than the least tile;
// when no number of columns does, as many as the width holds, and the rest scrolls.
GridShape ShapeFor(int count, QSize room, QSize least) {
  GridShape best;
  double best_size = -1;
  const int spacing = TileGrid::kSpacing;
  // Every column count from 1 to count is tried; with no tiles, one column. Example: 6 tiles in
  // 600×300 with spacing 4. Three columns give tiles of 197×148 (size 98.5). Two columns give
  // 298×97 (size 97). Six columns give 96×300 (size 48). So three columns win.
  for (int columns = 1; columns <= std::max(count, 1); ++columns) {
    const int rows = (count + columns - 1) / columns;
    const QSize tile((room.width() - (columns - 1) * spacing) / columns,
                     (room.height() - (rows - 1) * spacing) / std::max(rows, 1));
    if (tile.width() < least.width() || tile.height() < least.height()) continue;
    // Halving the width ranks a tile twice as wide as high the same as its height, so neither
    // dimension alone decides.
    const double size = std::min(tile.width() / kAspect, static_cast<double>(tile.height()));
    // Only a strictly larger size replaces the best, so on a tie the fewer columns stay.
    if (size > best_size) best = {columns, rows, tile}, best_size = size;
  }
  if (best_size >= 0) {
    // Few tiles need not stretch to the whole height: no taller than wide.
    best.tile.setHeight(std::min(best.tile.height(), best.tile.width()));
    return best;
  }
  // No shape fits, so tiles take the least height and the rows scroll. Example: width 600 and
  // least width 112 give 604 / 116 = 5 columns.
  best.columns = std::max(1, (room.width() + spacing) / (least.width() + spacing));
  best.rows = (count + best.columns - 1) / best.columns;
  best.tile = QSize((room.width() - (best.columns - 1) * spacing) / best.columns, least.height());
  return best;
}

}  // namespace

TileGrid::TileGrid(QWidget* parent) : QScrollArea(parent) {
  setObjectName(QStringLiteral("tiles"));
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFocusPolicy(Qt::StrongFocus);
  area_ = new QWidget;
  setWidget(area_);
}

void TileGrid::Show(const std::vector<UnitSnapshot>& units) {
  std::vector<std::string> order;
  order.reserve(units.size());
  for (const UnitSnapshot& unit : units) order.push_back(unit.slot);
  // The whole key vector is compared, so a new order rebuilds and re-arranges as well as new keys
  // do.
  if (order != order_) {
    // A station keeps every slot it has seen; one that lost some is another station (another
    // profile or pair): its predecessor's tiles go.
    for (auto it = tiles_.begin(); it != tiles_.end();) {
      if (std::find(order.begin(), order.end(), it->first) != order.end()) {
        ++it;
        continue;
      }
      delete it->second;
      it = tiles_.erase(it);
    }
    // A current key whose tile was deleted is dropped, so the next key press or focus starts again
    // at the first tile.
    if (!tiles_.contains(current_)) current_.clear();
    for (const std::string& key : order) {
      if (tiles_.contains(key)) continue;
      auto* tile = new UnitTile(area_);
      tile->setObjectName(QString::fromStdString("tile " + key));
      connect(tile, &UnitTile::ClearRequested, this, [this, key] { emit ClearRequested(key); });
      connect(tile, &UnitTile::Chosen, this, [this, key] {
        SetCurrent(key);
        setFocus(Qt::MouseFocusReason);
      });
      tile->show();
      tiles_[key] = tile;
    }
    order_ = std::move(order);  // slots are never removed: a key seen stays
    Arrange();
  }
  // at() relies on every slot in units having a tile; this holds because a changed key list has
  // just been rebuilt, and an unchanged one has the same keys as before.
  for (const UnitSnapshot& unit : units) tiles_.at(unit.slot)->Show(unit);
}

UnitTile* TileGrid::TileOf(const std::string& key) const {
  auto found = tiles_.find(key);
  return found == tiles_.end() ? nullptr : found->second;
}

bool TileGrid::AllInView() const { return area_->height() <= viewport()->height(); }

void TileGrid::SetCurrent(const std::string& key) {
  if (UnitTile* old = TileOf(current_)) old->SetCurrent(false);
  current_ = key;
  if (UnitTile* tile = TileOf(current_)) {
    // Marked only while the grid has focus; on a mouse choice focus comes right after, and
    // focusInEvent then marks it.
    tile->SetCurrent(hasFocus());
    ensureWidgetVisible(tile, 0, 0);
  }
}

void TileGrid::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  Arrange();
}

void TileGrid::Arrange() {
  const int count = static_cast<int>(order_.size());
  const QSize least(kLeastTileWidth, LeastTileHeight(font()));
  QSize room = viewport()->size();
  GridShape shape = ShapeFor(count, room, least);
  // The grid's total height at the chosen tile height overflows the viewport.
  if (shape.rows * (shape.tile.height() + kSpacing) - kSpacing > room.height()) {
    // It scrolls after all: the scroll bar takes its width.
    room.setWidth(room.width() - verticalScrollBar()->sizeHint().width());
    // With a height of 0, no column count leaves tiles of the least height, so ShapeFor always
    // takes its fallback of least-height rows over the narrowed width.
    shape = ShapeFor(count, QSize(room.width(), 0), least);
  }
  columns_ = shape.columns;
  for (int i = 0; i < count; ++i) {
    const int column = i % shape.columns;
    const int row = i / shape.columns;
    tiles_.at(order_[static_cast<std::size_t>(i)])
        ->setGeometry(column * (shape.tile.width() + kSpacing), row * (shape.tile.height() + kSpacing),
                      shape.tile.width(), shape.tile.height());
  }
  // The area's height is the rows' total without the last spacing; AllInView compares it with the
  // viewport.
  area_->resize(room.width(), std::max(0, shape.rows * (shape.tile.height() + kSpacing) - kSpacing));
}

void TileGrid::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Left: MoveCurrent(-1); return;
    case Qt::Key_Right: MoveCurrent(1); return;
    case Qt::Key_Up: MoveCurrent(-columns_); return;
    case Qt::Key_Down: MoveCurrent(columns_); return;
    // Stepping by the whole count lets MoveCurrent's clamp land on the first or the last tile.
    case Qt::Key_Home: MoveCurrent(-TileCount()); return;
    case Qt::Key_End: MoveCurrent(TileCount()); return;
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
      if (!current_.empty()) emit ClearRequested(current_);
      return;
    default: QScrollArea::keyPressEvent(event);
  }
}

void TileGrid::MoveCurrent(int step) {
  if (order_.empty()) return;
  const auto at = std::find(order_.begin(), order_.end(), current_);
  // With no current tile, any move selects the first one instead of stepping. Example: 10 tiles, 4
  // columns, current index 8, Down: 8 + 4 = 12, clamped to 9.
  const int index = at == order_.end() ? 0 : static_cast<int>(at - order_.begin()) + step;
  SetCurrent(order_[static_cast<std::size_t>(std::clamp(index, 0, TileCount() - 1))]);
}

void TileGrid::focusInEvent(QFocusEvent* event) {
  QScrollArea::focusInEvent(event);
  // Gaining focus with nothing chosen makes the first tile current.
  if (current_.empty() && !order_.empty()) current_ = order_.front();
  if (UnitTile* tile = TileOf(current_)) tile->SetCurrent(true);
}

void TileGrid::focusOutEvent(QFocusEvent* event) {
  QScrollArea::focusOutEvent(event);
  if (UnitTile* tile = TileOf(current_)) tile->SetCurrent(false);
}

}  // namespace pellar
