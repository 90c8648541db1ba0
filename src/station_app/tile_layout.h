#pragma once

#include <QFont>
#include <QRect>
#include <QString>

#include <vector>

#include "station_app/state_colours.h"
#include "station_app/unit_text.h"

namespace pellar {

// Where each part of a tile goes at the tile's size. The label and port come first and are never
// cut (their letters shrink first); the state word and the advice below it grow as large as the
// tile allows; the bar follows; then as many of the device, figures, failure messages and the
// unit's identity as the rest of the height holds. Toolkit geometry only: no painting.
struct TileRow {
  enum class Kind { kTitle, kCaption, kResult, kBar, kText, kIdentity };
  Kind kind = Kind::kText;
  QRect rect = {};
  QFont font = {};
  QString left = {};   // kTitle: the label; kCaption: the state word
  QString right = {};  // kTitle: the port beside the label; kText: kept whole at the right end
  QFont right_font = {};
};

struct TileLayout {
  std::vector<TileRow> rows;
  QRect mark;   // the tick or cross before the state word; empty without one
  QRect clear;  // where the clear button goes; empty when it has no room
};

// `clear_size`: the clear button's size, placed only when the content is clearable.
TileLayout LayOutTile(const TileContent& content, StateMark mark, QSize size, const QFont& base, QSize clear_size);

// The least height at which a tile still shows its label and port, its state word and the bar.
int LeastTileHeight(const QFont& base);
// The least width that still holds a label and port of the usual length whole.
inline constexpr int kLeastTileWidth = 112;

}  // namespace pellar
