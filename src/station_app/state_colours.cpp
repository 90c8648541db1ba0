#include "station_app/state_colours.h"

namespace pellar {

// Good is blue and a reject orange: the pair stays apart for the red–green colour-blind, who see
// a green and a red as one olive. Lightness tells the rest apart.
StateColours ColoursOf(UnitState state, bool attached) {
  const QColor dark(0x20, 0x20, 0x20);
  switch (state) {
    case UnitState::kEmpty: return {QColor(0xf2, 0xf2, 0xf2), QColor(0x75, 0x75, 0x75)};
    case UnitState::kIdle: return {QColor(0xe0, 0xe0, 0xe0), dark};
    case UnitState::kRunning: return {QColor(0xd4, 0xe6, 0xf1), QColor(0x0d, 0x2b, 0x45)};
    case UnitState::kPassed:
      return attached ? StateColours{QColor(0x00, 0x5a, 0x9c), Qt::white}
                      : StateColours{QColor(0x9e, 0xc5, 0xe3), dark};
    case UnitState::kFailed:
      return attached ? StateColours{QColor(0xd5, 0x5e, 0x00), Qt::white}
                      : StateColours{QColor(0xf3, 0xb7, 0x8c), dark};
    case UnitState::kCancelled:
      return attached ? StateColours{QColor(0xf0, 0xe4, 0x42), dark} : StateColours{QColor(0xf7, 0xf0, 0xa6), dark};
    case UnitState::kUnplugged: return {QColor(0x8a, 0x3b, 0x00), Qt::white};
    // Waiting, not failed: pale, in a hue of its own.
    case UnitState::kBusy: return {QColor(0xd1, 0xc4, 0xe9), QColor(0x31, 0x1b, 0x92)};
  }
  return {Qt::lightGray, Qt::black};
}

StateMark MarkOf(UnitState state) {
  switch (state) {
    case UnitState::kPassed: return StateMark::kGood;
    case UnitState::kFailed:
    case UnitState::kUnplugged: return StateMark::kReject;
    default: return StateMark::kNone;
  }
}

}  // namespace pellar
