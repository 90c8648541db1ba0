/*
 * Makes an object that, while it lives, sits as an event filter on the application and drops the
 * operator's keys, clicks, moves, wheel, touch, tablet and gesture input. HandlePendingRequests
 * uses one to run the pending events once without letting any such input through.
 */
#include "app/input_hold.h"

#include <QCoreApplication>
#include <QEvent>

namespace pellar {
namespace {

bool IsOperatorInput(QEvent::Type type) {
  switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::NativeGesture: return true;
    default: return false;
  }
}

}  // namespace

InputHold::InputHold() {
  // Without an application object nothing is installed, and the destructor checks the same before
  // removing it.
  if (QCoreApplication::instance() != nullptr) QCoreApplication::instance()->installEventFilter(this);
}

InputHold::~InputHold() {
  if (QCoreApplication::instance() != nullptr) QCoreApplication::instance()->removeEventFilter(this);
}

bool InputHold::eventFilter(QObject* watched, QEvent* event) {
  // Accepted, so that no shortcut (F1, say) is tried for the key either.
  if (event->type() == QEvent::ShortcutOverride) {
    event->accept();
    return true;
  }
  // Returning true drops the event; everything else goes on to its receiver.
  if (IsOperatorInput(event->type())) return true;
  return QObject::eventFilter(watched, event);
}

void HandlePendingRequests() {
  if (QCoreApplication::instance() == nullptr) return;
  // The hold must exist before processEvents runs; it is removed when the function returns.
  InputHold hold;
  QCoreApplication::processEvents();
}

}  // namespace pellar
