#include "station_app/unit_tile.h"

#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

#include "station_app/state_colours.h"

namespace pellar {
namespace {

constexpr int kMargin = 6;
constexpr int kGap = 2;                             // between rows
constexpr int kFrame = 3;                           // the current tile's frame
constexpr double kTitleScale[] = {1.0, 1.25, 1.6};  // by Detail

QFont Scaled(const QFont& base, double scale, bool bold) {
  QFont font = base;
  font.setPointSizeF(base.pointSizeF() * scale);
  font.setBold(bold);
  return font;
}

}  // namespace

// One line of the tile: a text on the left, cut to fit, and one on the right kept whole; or the
// bar.
struct UnitTile::Row {
  enum class Kind { kText, kBar } kind = Kind::kText;
  QString left;
  QString right;
  QFont font;
  QString after = {};  // beside the left text, smaller: the port beside its label
};

UnitTile::UnitTile(QWidget* parent) : QWidget(parent) {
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
  shown_ = unit;
  TileContent content = ContentOf(unit);
  if (shown_once_ && content == content_) return;
  const bool clearable_changed = !shown_once_ || content.clearable != content_.clearable;
  content_ = std::move(content);
  shown_once_ = true;
  if (clearable_changed) {
    clear_->setVisible(content_.clearable);
    PlaceClearButton();
  }
  update();
}

void UnitTile::SetCurrent(bool current) {
  if (current == current_) return;
  current_ = current;
  update();
}

int UnitTile::CompactHeight(const QFont& font) {
  const int line = QFontMetrics(font).height();
  const int title = QFontMetrics(Scaled(font, kTitleScale[0], true)).height();
  return 2 * kMargin + title + 3 * line + 3 * kGap;  // title, bar, result, the free line
}

UnitTile::Detail UnitTile::detail() const {
  const int line = fontMetrics().height() + kGap;
  const int rows = (height() - 2 * kMargin) / line;
  if (rows >= 8) return Detail::kFull;
  if (rows >= 5) return Detail::kMedium;
  return Detail::kCompact;
}

// What the tile shows at its size, most important first: the rows that do not fit are left out.
std::vector<UnitTile::Row> UnitTile::Rows() const {
  const Detail level = detail();
  const QFont normal = font();
  const QFont bold = Scaled(normal, 1.0, true);
  const QFont title = Scaled(normal, kTitleScale[static_cast<int>(level)], true);
  // A small tile's result line in a lighter face: "no answer — repeat 3 of 7" must fit.
  const QFont result_font = level == Detail::kCompact ? Scaled(normal, 0.95, false) : bold;
  const QString path = QString::fromStdString(content_.path);
  std::vector<Row> rows;
  rows.push_back({Row::Kind::kText, QString::fromStdString(content_.name), QString::fromStdString(content_.caption),
                  title, QString::fromStdString(content_.port)});
  if (level == Detail::kFull && !path.isEmpty())
    rows.push_back({Row::Kind::kText, QString::fromStdString(content_.device_name), path, normal});
  auto result = [&] { rows.push_back({Row::Kind::kText, QString::fromStdString(content_.result), {}, result_font}); };
  if (level != Detail::kCompact) result();
  if (content_.bar) rows.push_back({Row::Kind::kBar, {}, {}, normal});
  if (level == Detail::kCompact) result();
  // A medium tile of a unit that failed tells why instead of its bytes (the bar has them).
  const bool why = level == Detail::kMedium && !content_.problems.empty();
  if (level != Detail::kCompact && !content_.figures.empty())
    rows.push_back({Row::Kind::kText, QString::fromStdString(why ? content_.problems.front() : content_.figures),
                    QString::fromStdString(content_.elapsed), normal});
  if (level == Detail::kMedium && !path.isEmpty()) rows.push_back({Row::Kind::kText, path, {}, normal});
  if (level == Detail::kFull)
    for (const std::string& problem : content_.problems)
      rows.push_back({Row::Kind::kText, QString::fromStdString(problem), {}, normal});
  // The last line stays free, for the unit's identity and the clear button.
  const int room = height() - 2 * kMargin - fontMetrics().height();
  int used = 0;
  std::size_t kept = 0;
  for (; kept < rows.size(); ++kept) {
    used += QFontMetrics(rows[kept].font).height() + kGap;
    if (used > room && kept > 0) break;
  }
  rows.resize(kept);
  return rows;
}

QStringList UnitTile::DrawnLines() const {
  QStringList lines;
  const int width = this->width() - 2 * kMargin;
  for (const Row& row : Rows()) {
    if (row.kind == Row::Kind::kBar) {
      lines << QStringLiteral("[bar %1%]").arg(content_.percent);
      continue;
    }
    const QFontMetrics metrics(row.font);
    const int right = row.right.isEmpty() ? 0 : metrics.horizontalAdvance(row.right) + metrics.averageCharWidth();
    QString line = metrics.elidedText(row.left, Qt::ElideRight, std::max(0, width - right));
    if (!row.after.isEmpty()) line += QStringLiteral("  ") + row.after;
    if (!row.right.isEmpty()) line += QStringLiteral(" | ") + row.right;
    lines << line;
  }
  if (!content_.identity.empty()) lines << QStringLiteral("identity: ") + IdentityLine();
  return lines;
}

void UnitTile::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const StateColours colours = ColoursOf(shown_.state, shown_.attached);
  painter.fillRect(rect(), colours.background);
  painter.setPen(current_ ? palette().color(QPalette::Highlight) : colours.background.darker(130));
  const int frame = current_ ? kFrame : 1;
  for (int i = 0; i < frame; ++i) painter.drawRect(rect().adjusted(i, i, -1 - i, -1 - i));
  const int width = this->width() - 2 * kMargin;
  int y = kMargin;
  for (const Row& row : Rows()) {
    const QFontMetrics metrics(row.font);
    const QRect line(kMargin, y, width, metrics.height());
    if (row.kind == Row::Kind::kBar) {
      const int fill = line.width() * content_.percent / 100;
      painter.fillRect(line, Qt::white);
      painter.fillRect(QRect(line.left(), line.top(), fill, line.height()), QColor(0x15, 0x65, 0xc0));
      painter.setPen(QColor(0x60, 0x60, 0x60));
      painter.drawRect(line.adjusted(0, 0, -1, -1));
      const QString percent = QStringLiteral("%1%").arg(content_.percent);
      painter.setFont(row.font);
      painter.setClipRect(QRect(line.left(), line.top(), fill, line.height()));
      painter.setPen(Qt::white);
      painter.drawText(line, Qt::AlignCenter, percent);
      painter.setClipRect(QRect(line.left() + fill, line.top(), line.width() - fill, line.height()));
      painter.setPen(Qt::black);
      painter.drawText(line, Qt::AlignCenter, percent);
      painter.setClipping(false);
    } else {
      painter.setFont(row.font);
      painter.setPen(colours.text);
      int right = 0;
      if (!row.right.isEmpty()) {
        painter.drawText(line, Qt::AlignRight | Qt::AlignVCenter, row.right);
        right = metrics.horizontalAdvance(row.right) + metrics.averageCharWidth();
      }
      const QString left = metrics.elidedText(row.left, Qt::ElideRight, std::max(0, width - right));
      painter.drawText(QRect(line.left(), line.top(), std::max(0, width - right), line.height()),
                       Qt::AlignLeft | Qt::AlignVCenter, left);
      if (!row.after.isEmpty()) {
        const int at = metrics.horizontalAdvance(left) + metrics.averageCharWidth();
        painter.setFont(font());
        painter.drawText(QRect(line.left() + at, line.top(), std::max(0, width - right - at), line.height()),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(row.after, Qt::ElideRight, std::max(0, width - right - at)));
      }
    }
    y += metrics.height() + kGap;
  }
  if (content_.identity.empty()) return;
  painter.setFont(font());
  painter.setPen(colours.text);
  painter.drawText(IdentityRect(), Qt::AlignLeft | Qt::AlignVCenter, IdentityLine());
}

// The last line, beside the clear button when it shows.
QRect UnitTile::IdentityRect() const {
  const int line = fontMetrics().height();
  const int button = content_.clearable ? clear_->width() + kMargin : 0;
  return {kMargin, height() - kMargin - line, std::max(0, width() - 2 * kMargin - button), line};
}

QString UnitTile::IdentityLine() const {
  return fontMetrics().elidedText(QString::fromStdString(content_.identity), Qt::ElideRight, IdentityRect().width());
}

void UnitTile::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  PlaceClearButton();
}

void UnitTile::PlaceClearButton() {
  const int line = fontMetrics().height();
  const QSize size = clear_->sizeHint().boundedTo(QSize(width() / 2, line + 4));
  clear_->setGeometry(width() - kMargin - size.width(), height() - kMargin - size.height() + 2, size.width(),
                      size.height());
}

void UnitTile::mousePressEvent(QMouseEvent* event) {
  QWidget::mousePressEvent(event);
  emit Chosen();
}

}  // namespace pellar
