/*
 * A QLabel that keeps the whole text in text() and the tooltip, and elides it only while painting,
 * to the current contents width. Resizing the label re-elides it, with no state to keep.
 */
#include "shared_ui/elided_label.h"

#include <QPainter>
#include <QStyle>

#include <algorithm>

namespace pellar {

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);  // device text must never be read as markup
  // The ignored horizontal policy lets layouts shrink the label below its text width; the height
  // stays fixed at one line.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void ElidedLabel::SetText(const QString& text) {
  // Returning early on the same text avoids a repaint and leaves the tooltip as it is.
  if (text == this->text()) return;
  setText(text);
  setToolTip(text);
}

QString ElidedLabel::ShownText() const {
  return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

QSize ElidedLabel::minimumSizeHint() const { return {0, fontMetrics().height()}; }
QSize ElidedLabel::sizeHint() const {
  // Asks for the text's width but at most 400 pixels; the minimum width is 0.
  return {std::min(fontMetrics().horizontalAdvance(text()), 400), fontMetrics().height()};
}

void ElidedLabel::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  style()->drawItemText(&painter, contentsRect(), static_cast<int>(alignment()), palette(), isEnabled(), ShownText(),
                        foregroundRole());
}

}  // namespace pellar
