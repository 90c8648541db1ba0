/*
 * Draws one slot. Show turns a snapshot into TileContent through ContentOf and repaints only when
 * that content or the state changes. paintEvent asks LayOutTile where each row, the mark and the
 * clear button go at the tile's present size, then paints them in the state's colours. The layout
 * is worked out anew on each paint, resize, clear-button placement and DrawnLines call, so all of
 * them agree for the same size and content. DrawnLines gives the same rows as text, with the same
 * cuts the painting makes. The tile keeps no slot key: it emits Chosen on a press and forwards the
 * clear button's click as ClearRequested.
 */
#include "station_app/unit_tile.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace pellar {
namespace {

constexpr int kFrame = 3;  // the current tile's frame

// Only DrawnLines uses this text form of the mark; the trailing space separates it from the state
// word.
QString MarkText(StateMark mark) {
  switch (mark) {
    case StateMark::kGood: return QStringLiteral("\u2713 ");
    case StateMark::kReject: return QStringLiteral("\u2717 ");
    case StateMark::kNone: break;
  }
  return {};
}

// Broad diagonal stripes, a shade darker than the tile: a reject reads as one in grey too.
void PaintStripes(QPainter& painter, const QRect& area, const QColor& background) {
  painter.save();
  painter.setClipRect(area);
  painter.setPen(QPen(background.darker(118), 7));
  // Starting one height left of the area lets the 45-degree lines also cover the bottom-left
  // corner. The 22-pixel step with a 7-pixel pen leaves broad gaps, and the clip keeps the lines
  // inside the area.
  for (int x = -area.height(); x < area.width(); x += 22)
    painter.drawLine(area.left() + x, area.bottom(), area.left() + x + area.height(), area.top());
  painter.restore();
}

}  // namespace

UnitTile::UnitTile(QWidget* parent) : QWidget(parent) {
  // paintEvent fills the whole rectangle before anything else, so the toolkit need not clear the
  // background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  clear_ = new QToolButton(this);
  clear_->setObjectName(QStringLiteral("clear"));
  clear_->setText(QStringLiteral("Clear"));
  clear_->setToolTip(QStringLiteral("Clear this result (Delete)"));
  clear_->setFocusPolicy(Qt::NoFocus);  // the grid takes the keyboard, Delete clears
  clear_->hide();
  connect(clear_, &QToolButton::clicked, this, &UnitTile::ClearRequested);
}

void UnitTile::Show(const UnitSnapshot& unit) {
  // Read before shown_ is overwritten. The colours and the mark come from the state, not from the
  // content, so a state change repaints even when the content is equal.
  const bool state_changed = unit.state != shown_.state;
  shown_ = unit;
  TileContent content = ContentOf(unit);
  // shown_once_ makes the first call always take effect, even when the content equals the default
  // one.
  if (shown_once_ && content == content_ && !state_changed) return;
  content_ = std::move(content);
  shown_once_ = true;
  setToolTip(content_.check_socket.empty()
                 ? QString()
                 : QStringLiteral("Check socket: ") + QString::fromStdString(content_.check_socket));
  // The button's place depends on the content (clearable, which rows fit), so it moves with each
  // change.
  PlaceClearButton();
  update();
}

void UnitTile::SetCurrent(bool current) {
  if (current == current_) return;
  current_ = current;
  update();
}

TileLayout UnitTile::Layout() const {
  return LayOutTile(content_, MarkOf(shown_.state), size(), font(), clear_->sizeHint());
}

QStringList UnitTile::DrawnLines() const {
  QStringList lines;
  const TileLayout layout = Layout();
  for (const TileRow& row : layout.rows) {
    const QFontMetrics metrics(row.font);
    switch (row.kind) {
      case TileRow::Kind::kTitle: {
        // As drawn: were it ever too long for its place, the cut would show here.
        const bool fits = metrics.horizontalAdvance(row.left) +
                              QFontMetrics(row.right_font).horizontalAdvance(row.right) <=
                          row.rect.width();
        lines << (fits ? row.left + row.right
                       : metrics.elidedText(row.left + row.right, Qt::ElideRight, row.rect.width()));
        break;
      }
      case TileRow::Kind::kCaption:
        lines << (layout.mark.isEmpty() ? QString() : MarkText(MarkOf(shown_.state))) +
                     metrics.elidedText(row.left, Qt::ElideRight, row.rect.width());
        break;
      case TileRow::Kind::kBar: lines << QStringLiteral("[bar %1%]").arg(content_.percent); break;
      case TileRow::Kind::kResult: lines << metrics.elidedText(row.left, Qt::ElideRight, row.rect.width()); break;
      case TileRow::Kind::kIdentity:
        lines << QStringLiteral("identity: ") + metrics.elidedText(row.left, Qt::ElideRight, row.rect.width());
        break;
      case TileRow::Kind::kText: {
        // Reserves the right text plus one average character as a gap, exactly as paintEvent does,
        // so the text matches what is drawn.
        const int right = row.right.isEmpty() ? 0 : metrics.horizontalAdvance(row.right) + metrics.averageCharWidth();
        QString line = metrics.elidedText(row.left, Qt::ElideRight, std::max(0, row.rect.width() - right));
        if (!row.right.isEmpty()) line += QStringLiteral(" | ") + row.right;
        lines << line;
      }
    }
  }
  return lines;
}

void UnitTile::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const StateColours colours = ColoursOf(shown_.state, shown_.attached);
  painter.fillRect(rect(), colours.background);
  if (MarkOf(shown_.state) == StateMark::kReject) PaintStripes(painter, rect(), colours.background);
  // The current tile gets the palette's highlight in a 3-pixel frame; the others get a 1-pixel
  // border a shade darker than the background.
  painter.setPen(current_ ? palette().color(QPalette::Highlight) : colours.background.darker(130));
  painter.setRenderHint(QPainter::Antialiasing, false);
  const int frame = current_ ? kFrame : 1;
  // Each pass insets by one pixel, stacking nested outlines to the frame's thickness. The -1 keeps
  // the pen's right and bottom edge inside the widget, and turning antialiasing off keeps them
  // sharp.
  for (int i = 0; i < frame; ++i) painter.drawRect(rect().adjusted(i, i, -1 - i, -1 - i));
  painter.setRenderHint(QPainter::Antialiasing);
  const TileLayout layout = Layout();
  if (!layout.mark.isEmpty()) PaintMark(painter, layout.mark, colours.text);
  for (const TileRow& row : layout.rows) {
    const QFontMetrics metrics(row.font);
    painter.setFont(row.font);
    painter.setPen(colours.text);
    const int align = Qt::AlignLeft | Qt::AlignVCenter;
    switch (row.kind) {
      case TileRow::Kind::kBar: PaintBar(painter, row.rect); break;
      case TileRow::Kind::kTitle: {
        // Laid out to fit whole: nothing of the label or port is cut.
        painter.drawText(row.rect, align, row.left);
        const int at = metrics.horizontalAdvance(row.left);
        painter.setFont(row.right_font);
        painter.drawText(row.rect.adjusted(at, 0, 0, 0), align, row.right);
        break;
      }
      case TileRow::Kind::kText: {
        int right = 0;
        if (!row.right.isEmpty()) {
          painter.drawText(row.rect, Qt::AlignRight | Qt::AlignVCenter, row.right);
          right = metrics.horizontalAdvance(row.right) + metrics.averageCharWidth();
        }
        const QRect left = row.rect.adjusted(0, 0, -right, 0);
        painter.drawText(left, align, metrics.elidedText(row.left, Qt::ElideRight, std::max(0, left.width())));
        break;
      }
      default: painter.drawText(row.rect, align, metrics.elidedText(row.left, Qt::ElideRight, row.rect.width()));
    }
  }
}

void UnitTile::PaintBar(QPainter& painter, const QRect& line) const {
  painter.setRenderHint(QPainter::Antialiasing, false);
  // Example: a 200-pixel bar at 37 percent fills 74 pixels.
  const int fill = line.width() * content_.percent / 100;
  painter.fillRect(line, Qt::white);
  painter.fillRect(QRect(line.left(), line.top(), fill, line.height()), QColor(0x15, 0x65, 0xc0));
  painter.setPen(QColor(0x60, 0x60, 0x60));
  painter.drawRect(line.adjusted(0, 0, -1, -1));
  // The percentage is written only when the bar is at least as tall as the font's ascent.
  if (line.height() >= QFontMetrics(font()).ascent()) {
    const QString percent = QStringLiteral("%1%").arg(content_.percent);
    painter.setFont(font());
    // The text is drawn twice under two clips: white over the filled part and black over the rest,
    // so the digits stay readable where the fill's edge crosses them.
    painter.setClipRect(QRect(line.left(), line.top(), fill, line.height()));
    painter.setPen(Qt::white);
    painter.drawText(line, Qt::AlignCenter, percent);
    painter.setClipRect(QRect(line.left() + fill, line.top(), line.width() - fill, line.height()));
    painter.setPen(Qt::black);
    painter.drawText(line, Qt::AlignCenter, percent);
    painter.setClipping(false);
  }
  painter.setRenderHint(QPainter::Antialiasing);
}

// Drawn, not taken from a font: the tick and the cross look the same on every system.
void UnitTile::PaintMark(QPainter& painter, const QRect& square, const QColor& colour) const {
  // The pen is at least 2 pixels wide, else a sixth of the side: a 30-pixel square gives a 5-pixel
  // pen.
  const double pen = std::max(2.0, square.height() / 6.0);
  const QRectF box = QRectF(square).adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2);  // round ends stay inside
  QPainterPath path;
  if (MarkOf(shown_.state) == StateMark::kGood) {
    // The tick starts a little below mid-height on the left, dips to the bottom at 38% of the
    // width, and rises to the top-right corner.
    path.moveTo(box.left(), box.top() + box.height() * 0.55);
    path.lineTo(box.left() + box.width() * 0.38, box.bottom());
    path.lineTo(box.right(), box.top());
  } else {
    path.moveTo(box.topLeft());
    path.lineTo(box.bottomRight());
    path.moveTo(box.topRight());
    path.lineTo(box.bottomLeft());
  }
  painter.setPen(QPen(colour, pen, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(path);
}

void UnitTile::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  PlaceClearButton();
}

void UnitTile::PlaceClearButton() {
  // A tile that is not clearable hides the button whatever the layout returns.
  const QRect place = content_.clearable ? Layout().clear : QRect();
  clear_->setVisible(!place.isEmpty());
  if (!place.isEmpty()) clear_->setGeometry(place);
}

void UnitTile::mousePressEvent(QMouseEvent* event) {
  QWidget::mousePressEvent(event);
  // Emitted after the base handling, for a press of any mouse button.
  emit Chosen();
}

}  // namespace pellar
