#pragma once

#include "device/cut_hid.h"

namespace pellar {

// A unit's view of the shared HID seam. The station sets the library up once and shuts it down
// once; a unit's run still calls init and exit as every run does, and here they do nothing, so
// that no unit's exit can pull the library from under another unit's transfer. Once the unit's
// waits are cut (the operator stopped it twice), nothing more goes to or is asked of its device;
// it is still closed.
class UnitHid final : public CutHid {
 public:
  explicit UnitHid(HidApi& shared) : CutHid(shared) {}

  int Init() override { return 0; }
  int Exit() override { return 0; }
};

}  // namespace pellar
