#pragma once

#include <QLabel>
#include <QMap>

namespace pellar {

// The station's counters in large letters, each in a place of its own: a counter keeps its place
// as the figures grow ("Passed 9" to "Passed 1234" moves nothing after it), and the strip never
// asks for more width than it is given. Too long a line is drawn in smaller letters first, then
// cut with "…" (shown whole in the tooltip). text() is always the whole line.
class CounterStrip final : public QLabel {
  Q_OBJECT

 public:
  explicit CounterStrip(QWidget* parent = nullptr);
  // The counters, " · " between them.
  void SetText(const QString& text);
  QSize minimumSizeHint() const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // The width kept for a counter: as wide as it has been, and room for four digits.
  int PlaceOf(const QString& part, const QFontMetrics& metrics);

  QMap<QString, int> places_;  // by the counter's words, its figures left out
};

}  // namespace pellar
