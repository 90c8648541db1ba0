/*
 * A plain-text label that never asks for more width than it is given. It draws its text cut with
 * an ellipsis to the width it gets and keeps the whole text in its tooltip. SetText returns early
 * on an unchanged text, so neither the text nor the tooltip is set again.
 */
#include "elided_label.h"

#include <QPainter>

namespace pellar {

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);  // device text must never be read as markup
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void ElidedLabel::SetText(const QString& text) {
  if (text == this->text()) return;
  setText(text);
  setToolTip(text);
}

QSize ElidedLabel::minimumSizeHint() const { return {0, fontMetrics().height()}; }
QSize ElidedLabel::sizeHint() const {
  return {std::min(fontMetrics().horizontalAdvance(text()), 400), fontMetrics().height()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(palette().color(foregroundRole()));
  painter.setFont(font());
  painter.drawText(contentsRect(), static_cast<int>(alignment()) | Qt::AlignVCenter,
                   fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width()));
}

}  // namespace pellar
