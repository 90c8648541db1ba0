#pragma once

#include <QLabel>

namespace pellar {

// A one-line label that never asks for more width than it is given: a text too long for its place
// is drawn cut with "…" and shown whole in a tooltip, so that a long path, name or status never
// widens a window past the screen. text() is always the whole text.
class ElidedLabel final : public QLabel {
  Q_OBJECT

 public:
  explicit ElidedLabel(QWidget* parent = nullptr);
  // Sets the text (plain) and its tooltip; repaints only when it changed.
  void SetText(const QString& text);
  // The text as it is drawn.
  QString ShownText() const;
  QSize minimumSizeHint() const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace pellar
