#pragma once

#include <QScrollArea>

#include <map>
#include <string>
#include <vector>

#include "station/unit_state.h"

namespace pellar {

class UnitTile;

// The station's slots as tiles in port order, each in its place: as many columns and rows as make
// the tiles largest while every slot shows at once, down to small tiles of label, state, bar and
// bar (64 of them on a 1024×768 screen). Only a station too large for that scrolls.
// The keyboard moves a current tile with the arrow keys; Delete clears its result.
class TileGrid final : public QScrollArea {
  Q_OBJECT

 public:
  static constexpr int kSpacing = 4;

  explicit TileGrid(QWidget* parent = nullptr);
  // Adds tiles for new slots and shows each slot's state.
  void Show(const std::vector<UnitSnapshot>& units);
  // The tile of a slot, by its key (the port; "PORT#2" for a second device in one port).
  UnitTile* TileOf(const std::string& key) const;
  int TileCount() const { return static_cast<int>(order_.size()); }
  // Whether every tile is in view without scrolling.
  bool AllInView() const;
  const std::string& CurrentKey() const { return current_; }
  void SetCurrent(const std::string& key);

 signals:
  // The operator asked to clear the slot's result (its tile's button, or Delete).
  void ClearRequested(const std::string& key);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void Arrange();
  void MoveCurrent(int step);

  QWidget* area_;
  std::map<std::string, UnitTile*> tiles_;  // by slot key
  std::vector<std::string> order_;
  std::string current_;
  int columns_ = 1;
};

}  // namespace pellar
