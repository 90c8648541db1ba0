/*
 * Draws the counter line with each counter in a remembered place, so that growing figures do not
 * move the counters after it. PlaceOf gives each part, keyed by its words, the widest it has been,
 * with every figure padded to four digits. paintEvent adds these places up and shrinks the font,
 * to no less than 75%, when the total exceeds the area. Whatever still does not fit is cut with an
 * ellipsis, and SetText keeps the whole line in the tooltip.
 */
#include "station_app/counter_strip.h"

#include <QPainter>
#include <QRegularExpression>

#include <algorithm>

namespace pellar {
namespace {

const QString kSeparator = QStringLiteral(" \u00b7 ");
constexpr int kDigitsKept = 4;
constexpr double kLeastScale = 0.75;  // of the strip's own size, before the line is cut

// Removing digits, dots and commas lets "Passed 9" and "Passed 1234" share one key.
QString WordsOf(const QString& part) { return QString(part).remove(QRegularExpression(QStringLiteral("[0-9.,]"))); }

// The counter as wide as it may grow: each figure with at least four digits, every digit a 0.
QString WidestOf(const QString& part) {
  QString widest;
  int run = 0;
  // The added space ends a run of digits at the end of the text; chop removes it again. "Passed 9"
  // becomes "Passed 0000".
  for (const QChar c : part + QChar(' ')) {
    if (c.isDigit()) {
      ++run;
      continue;
    }
    if (run > 0) widest += QString(std::max(run, kDigitsKept), QChar('0'));
    run = 0;
    widest += c;
  }
  widest.chop(1);
  return widest;
}

}  // namespace

CounterStrip::CounterStrip(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void CounterStrip::SetText(const QString& text) {
  if (text == this->text()) return;
  setText(text);
  setToolTip(text);
}

QSize CounterStrip::minimumSizeHint() const { return {0, fontMetrics().height()}; }
QSize CounterStrip::sizeHint() const {
  return {std::min(fontMetrics().horizontalAdvance(text()), 400), fontMetrics().height()};
}

int CounterStrip::PlaceOf(const QString& part, const QFontMetrics& metrics) {
  // Kept at the strip's own size, so that smaller letters on a narrow screen need no second table.
  int& place = places_[WordsOf(part)];
  place = std::max({place, fontMetrics().horizontalAdvance(WidestOf(part)), fontMetrics().horizontalAdvance(part)});
  // The stored width is scaled by the ratio of font heights: a place of 200 at height 20 drawn at
  // height 15 gives 150.
  return place * metrics.height() / std::max(1, fontMetrics().height());
}

void CounterStrip::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setPen(palette().color(foregroundRole()));
  const QStringList parts = text().split(kSeparator);
  const QRect area = contentsRect();
  auto total = [&](const QFontMetrics& metrics) {
    int width = 0;
    for (const QString& part : parts) width += PlaceOf(part, metrics) + metrics.horizontalAdvance(kSeparator);
    return width - metrics.horizontalAdvance(kSeparator);
  };
  QFont shown = font();
  const int full = total(fontMetrics());
  if (full > area.width() && full > 0)
    shown.setPointSizeF(font().pointSizeF() * std::max(kLeastScale, static_cast<double>(area.width()) / full));
  painter.setFont(shown);
  const QFontMetrics metrics(shown);
  int x = area.left();
  for (int i = 0; i < parts.size(); ++i) {
    const QString piece = parts[i] + (i + 1 < parts.size() ? kSeparator : QString());
    const int room = area.right() + 1 - x;
    // Once the area is used up, the remaining counters are not drawn at all.
    if (room <= 0) break;
    painter.drawText(QRect(x, area.top(), room, area.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     metrics.elidedText(piece, Qt::ElideRight, room));
    x += PlaceOf(parts[i], metrics) + metrics.horizontalAdvance(kSeparator);
  }
}

}  // namespace pellar
