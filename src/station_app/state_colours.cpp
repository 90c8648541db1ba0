#include "station_app/state_colours.h"

namespace pellar {

StateColours ColoursOf(UnitState state, bool attached) {
  const QColor dark(0x20, 0x20, 0x20);
  switch (state) {
    case UnitState::kEmpty: return {QColor(0xf2, 0xf2, 0xf2), QColor(0x75, 0x75, 0x75)};
    case UnitState::kIdle: return {QColor(0xe0, 0xe0, 0xe0), dark};
    case UnitState::kRunning: return {QColor(0xbb, 0xde, 0xfb), QColor(0x0d, 0x2b, 0x45)};
    case UnitState::kPassed:
      return attached ? StateColours{QColor(0x2e, 0x7d, 0x32), Qt::white}
                      : StateColours{QColor(0xa5, 0xd6, 0xa7), dark};
    case UnitState::kFailed:
      return attached ? StateColours{QColor(0xc6, 0x28, 0x28), Qt::white}
                      : StateColours{QColor(0xef, 0x9a, 0x9a), dark};
    case UnitState::kCancelled:
      return attached ? StateColours{QColor(0xff, 0xb3, 0x00), dark} : StateColours{QColor(0xff, 0xe0, 0x82), dark};
    case UnitState::kUnplugged: return {QColor(0x8e, 0x00, 0x00), Qt::white};
    // Waiting, not failed: the running colour's family, paler.
    case UnitState::kBusy: return {QColor(0xd1, 0xc4, 0xe9), QColor(0x31, 0x1b, 0x92)};
  }
  return {Qt::lightGray, Qt::black};
}

}  // namespace pellar
