#include "station_app/tile_layout.h"

#include <QFontInfo>
#include <QFontMetrics>

#include <algorithm>

namespace pellar {
namespace {

constexpr int kLeastPixels = 7;       // below this a label is no longer read
constexpr double kResultRatio = 0.6;  // the advice's size to the state word's

// A small tile packs its rows closer: 64 of them keep their advice on a 768-pixel screen.
bool Small(QSize size) { return size.height() < 90; }
int Margin(QSize size) { return Small(size) ? 3 : 6; }
int GapOf(QSize size) { return Small(size) ? 1 : 2; }

QFont WithPixels(const QFont& base, int pixels, bool bold) {
  QFont font = base;
  font.setPixelSize(std::max(kLeastPixels, pixels));
  font.setBold(bold);
  return font;
}

int PixelsOf(const QFont& font) { return QFontInfo(font).pixelSize(); }
int Height(const QFont& font) { return QFontMetrics(font).height(); }
int Advance(const QFont& font, const QString& text) { return QFontMetrics(font).horizontalAdvance(text); }

// The largest size up to `pixels` at which `text` (after `extra` pixels per pixel of size, for the
// mark) fits `width`.
int FittingPixels(const QFont& base, bool bold, const QString& text, int pixels, int width, double extra = 0) {
  for (int step = 0; step < 4 && pixels > kLeastPixels; ++step) {
    const QFont font = WithPixels(base, pixels, bold);
    const double needed = Advance(font, text) + extra * pixels;
    if (needed <= width) break;
    pixels = std::max(kLeastPixels, static_cast<int>(pixels * width / needed));
  }
  while (pixels > kLeastPixels && Advance(WithPixels(base, pixels, bold), text) + extra * pixels > width) --pixels;
  return pixels;
}

// The label and port at the tile's own size, smaller only when they would not fit whole.
TileRow TitleRow(const TileContent& content, const QFont& base, int width) {
  const QString name = QString::fromStdString(content.name);
  const QString port = content.port.empty() ? QString() : QStringLiteral("  ") + QString::fromStdString(content.port);
  int pixels = PixelsOf(base);
  while (pixels > kLeastPixels &&
         Advance(WithPixels(base, pixels, true), name) + Advance(WithPixels(base, pixels, false), port) > width)
    --pixels;
  TileRow row{TileRow::Kind::kTitle, {}, WithPixels(base, pixels, true), name, port, WithPixels(base, pixels, false)};
  return row;
}

struct Line {
  QString left;
  QString right;
};

// The small lines in the order they give way: the first are kept longest.
std::vector<Line> DetailLines(const TileContent& content) {
  std::vector<Line> lines;
  const QString figures = QString::fromStdString(content.figures);
  const QString elapsed = QString::fromStdString(content.elapsed);
  if (!content.problems.empty()) lines.push_back({QString::fromStdString(content.problems.front()), elapsed});
  if (!figures.isEmpty()) lines.push_back({figures, content.problems.empty() ? elapsed : QString()});
  if (!content.path.empty())
    lines.push_back({QString::fromStdString(content.device_name), QString::fromStdString(content.path)});
  for (std::size_t i = 1; i < content.problems.size(); ++i)
    lines.push_back({QString::fromStdString(content.problems[i]), {}});
  return lines;
}

}  // namespace

int LeastTileHeight(const QFont& base) {
  const QFont bold = WithPixels(base, PixelsOf(base), true);
  return 2 * Margin({0, 0}) + 2 * Height(bold) + 8 + 2 * GapOf({0, 0});  // title, state word, bar
}

TileLayout LayOutTile(const TileContent& content, StateMark mark, QSize size, const QFont& base, QSize clear_size) {
  TileLayout layout;
  const int margin = Margin(size);
  const int gap = GapOf(size);
  const int width = size.width() - 2 * margin;
  const int bottom = size.height() - margin;
  const int line = Height(base) + gap;
  int y = margin;

  TileRow title = TitleRow(content, base, width);
  title.rect = QRect(margin, y, width, Height(title.font));
  y += title.rect.height() + gap;
  const int title_used = Advance(title.font, title.left) + Advance(title.right_font, title.right);
  layout.rows.push_back(title);

  const int room = bottom - y;
  const int bar = std::clamp(room / 6, 8, Height(base) + 2);
  const bool identity = !content.identity.empty();
  const int least_big = Height(WithPixels(base, PixelsOf(base), true));
  const int least_words = least_big + (content.result.empty() ? 0 : Height(base) + gap);
  // The state word and the advice keep at least half the height left; the small lines take the rest.
  std::vector<Line> details = DetailLines(content);
  const int detail_room = room - bar - 2 * gap - std::max(least_words, room / 2);
  std::size_t shown = detail_room > 0 ? static_cast<std::size_t>(detail_room / line) : 0;
  const bool identity_row = identity && shown > 0;
  if (identity_row) --shown;
  shown = std::min(shown, details.size());
  details.resize(shown);
  const int big = room - bar - 2 * gap - static_cast<int>(shown + (identity_row ? 1 : 0)) * line;

  // The state word with its mark (a square as high as the letters), then the advice, if it fits.
  const QString caption = QString::fromStdString(content.caption);
  const QString result = QString::fromStdString(content.result);
  const double mark_extra = mark == StateMark::kNone ? 0 : 1.4;
  const bool with_result = !result.isEmpty() && big >= least_big + Height(base) + gap;
  const int height_share = with_result ? (big - gap) * 100 / static_cast<int>(116 * (1 + kResultRatio))
                                       : big * 100 / 116;
  // A little short of the whole width: letters that touch the tile's edges read as cut.
  const int caption_pixels = FittingPixels(base, true, caption, std::max(kLeastPixels, height_share), width * 19 / 20,
                                           mark_extra);
  TileRow caption_row{TileRow::Kind::kCaption, {}, WithPixels(base, caption_pixels, true), caption};
  caption_row.rect = QRect(margin, y, width, std::min(Height(caption_row.font), std::max(big, 0)));
  if (mark != StateMark::kNone) {
    const int side = caption_row.rect.height() * 8 / 10;
    layout.mark = QRect(margin, y + (caption_row.rect.height() - side) / 2, side, side);
    caption_row.rect.setLeft(margin + static_cast<int>(caption_pixels * mark_extra));
  }
  layout.rows.push_back(caption_row);
  int used = caption_row.rect.height() + gap;
  if (with_result) {
    const int least = PixelsOf(base);
    const int wanted = std::max(least, static_cast<int>(caption_pixels * kResultRatio));
    const int pixels = std::max(least,
                                std::min(FittingPixels(base, true, result, wanted, width), (big - used) * 100 / 116));
    // At the least size in the plain face: "no answer — repeat 3 of 7" must fit a small tile.
    TileRow result_row{TileRow::Kind::kResult, {}, WithPixels(base, pixels, pixels > least)};
    result_row.left = result;
    result_row.rect = QRect(margin, y + used, width, Height(result_row.font));
    if (used + result_row.rect.height() <= big) {
      layout.rows.push_back(result_row);
      used += result_row.rect.height() + gap;
    }
  }
  // The big words sit in the middle of their share, so that the bar keeps its place.
  const int offset = std::max(0, (big - used) / 2);
  for (std::size_t i = 1; i < layout.rows.size(); ++i) layout.rows[i].rect.translate(0, offset);
  if (!layout.mark.isEmpty()) layout.mark.translate(0, offset);
  y += std::max(big, used) + gap;
  if (content.bar) layout.rows.push_back({TileRow::Kind::kBar, QRect(margin, y, width, bar), base});
  y += bar + gap;
  for (const Line& detail : details) {
    layout.rows.push_back(
        {TileRow::Kind::kText, QRect(margin, y, width, Height(base)), base, detail.left, detail.right});
    y += line;
  }

  const bool clear_shown = content.clearable && !clear_size.isEmpty();
  const QSize button = clear_size.boundedTo(QSize(width / 2, Height(base) + 4));
  if (identity_row || (clear_shown && shown > 0)) {
    const QRect row(margin, bottom - Height(base), width, Height(base));
    if (clear_shown)
      layout.clear = QRect(row.right() + 1 - button.width(), row.bottom() + 3 - button.height(), button.width(),
                           button.height());
    if (identity_row) {
      const int cut = clear_shown ? button.width() + margin : 0;
      layout.rows.push_back(
          {TileRow::Kind::kIdentity, row.adjusted(0, 0, -cut, 0), base, QString::fromStdString(content.identity)});
    }
  } else if (clear_shown && title_used + margin + button.width() <= width) {
    // A small tile: beside the label, where it never covers the state or the bar.
    layout.clear = QRect(margin + width - button.width(), title.rect.top(), button.width(),
                         std::min(button.height(), title.rect.height() + 2));
  }
  return layout;
}

}  // namespace pellar
