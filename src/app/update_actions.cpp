#include "app/update_actions.h"

#include <QFile>
#include <QFileInfo>
#include <QLineEdit>

#include <memory>
#include <string>

#include "app/control_ids.h"
#include "app/pellar_dlg.h"
#include "release/station_policy.h"
#include "shared_ui/file_chooser.h"
#include "shared_ui/message_box.h"
#include "update/update_run.h"

namespace pellar {
namespace {

// The update list path lives with the window's buttons: set by the chooser, read by the update.
// Field 1070 only shows it; what is typed there is never read.
struct UpdateListChoice {
  QString path;
};

void ChooseUpdateList(CPellarDlg& window, UpdateListChoice& choice) {
  // Update lists are text files; the next choice starts where the last one was made.
  QString directory = choice.path.isEmpty() ? QString() : QFileInfo(choice.path).absolutePath();
  QString chosen = ChooseExistingFile(&window, FileEntry::kTextFiles, directory);
  if (chosen.isEmpty()) return;  // cancelled: nothing changes
  // A station PC whose policy requires signed bundles runs no loose list, in this window too.
  if (const std::string refusal = PolicyRefusal(false, "the update list \"" + chosen.toStdString() + "\"");
      !refusal.empty()) {
    ShowMessageBox(&window, refusal);
    return;
  }
  choice.path = chosen;
  window.ControlAs<QLineEdit>(kUpdateListPathEdit)->setText(choice.path);
}

void RunUpdate(CPellarDlg& window, const UpdateListChoice& choice) {
  // The path is opened as the file system's bytes.
  const std::string list_path = QFile::encodeName(choice.path).toStdString();
  // A close asked for during the run cuts the current file short and ends the run as cancelled;
  // the window itself ends once this handler has returned.
  // A device pulled while it unpacks is a failure, not "update ok!", unless it comes back.
  DevicePlace opened;
  UpdateRunOptions options;
  options.present_after_pause = PresentAfterPause(window.context(), window.link().system(), opened);
  UpdateRun(window.context(), window.SelectedDeviceOpener(&opened), list_path, options);
}

}  // namespace

void BindUpdateActions(CPellarDlg& window) {
  auto choice = std::make_shared<UpdateListChoice>();
  window.BindButton(kSelectConfigButton, [&window, choice] { ChooseUpdateList(window, *choice); });
  window.BindButton(kUpdateButton, [&window, choice] { RunUpdate(window, *choice); });
}

}  // namespace pellar
