#include "app/window_actions.h"

#include "app/control_ids.h"
#include "app/info_actions.h"
#include "app/open_packet_dialog.h"
#include "app/pellar_dlg.h"
#include "app/update_actions.h"

namespace pellar {

void BindWindowActions(CPellarDlg& window) {
  // Each subsystem binds its own buttons, from its own file.
  window.BindButton(kScanDevicesButton, [&window] { window.ScanDevices(); });
  BindUpdateActions(window);
  BindInfoActions(window);
  window.BindButton(kPacketBuilderButton, [&window] {
    COpenPacketDialog dialog(&window, &window);  // modal over the main window, its messages too
    dialog.exec();
  });
}

}  // namespace pellar
