#include "station_app/pair_combo.h"

#include <QAbstractItemView>

#include "station_app/unit_text.h"

namespace pellar {
namespace {

int PairKey(DevicePair pair) { return pair.vendor_id << 16 | pair.product_id; }

DevicePair PairOfKey(int key) {
  return {static_cast<std::uint16_t>(static_cast<unsigned>(key) >> 16), static_cast<std::uint16_t>(key & 0xffff)};
}

}  // namespace

PairCombo::PairCombo(PairSource source, QWidget* parent) : QComboBox(parent), source_(std::move(source)) {
  setObjectName(QStringLiteral("match"));
  // A long product name must not widen the window: the combo keeps its width and cuts the text.
  setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  setMinimumContentsLength(26);
  setPlaceholderText(QStringLiteral("choose the devices to flash"));
  connect(this, &QComboBox::activated, this, [this](int index) {
    if (index >= 0) emit PairChosen(PairOfKey(itemData(index).toInt()));
  });
}

void PairCombo::AddPair(DevicePair pair, const QString& text) {
  addItem(QString::fromStdString(PairText(pair)) + QStringLiteral("  ") + text, PairKey(pair));
}

void PairCombo::Refresh() {
  const std::optional<DevicePair> current = Current();
  const std::vector<AttachedPair> pairs = source_();
  blockSignals(true);
  clear();
  bool current_listed = false;
  // No count of devices: the list is looked up when the operator opens it, and a count would go
  // stale beside the header's live one. "(none attached)" still warns of a wrong choice.
  for (const AttachedPair& attached : pairs) {
    AddPair(attached.pair,
            attached.count > 0 ? QString::fromStdString(attached.product) : QStringLiteral("(none attached)"));
    current_listed = current_listed || (current && PairKey(*current) == PairKey(attached.pair));
  }
  if (current && !current_listed) AddPair(*current, QStringLiteral("(none attached)"));
  setCurrentIndex(current ? findData(PairKey(*current)) : -1);
  blockSignals(false);
}

void PairCombo::SetCurrent(std::optional<DevicePair> pair) {
  if (!pair) {
    setCurrentIndex(-1);
    return;
  }
  if (findData(PairKey(*pair)) < 0) AddPair(*pair, QStringLiteral("(none attached)"));
  setCurrentIndex(findData(PairKey(*pair)));
}

std::optional<DevicePair> PairCombo::Current() const {
  if (currentIndex() < 0) return std::nullopt;
  return PairOfKey(currentData().toInt());
}

void PairCombo::showPopup() {
  Refresh();
  QComboBox::showPopup();
}

void PairCombo::focusInEvent(QFocusEvent* event) {
  // Arrow keys choose without the popup: the list must be fresh before them too.
  if (!view()->isVisible()) Refresh();
  QComboBox::focusInEvent(event);
}

}  // namespace pellar
