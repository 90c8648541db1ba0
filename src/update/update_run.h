#pragma once

#include <functional>
#include <string>

#include "device/device_context.h"
#include "device/device_presence.h"
#include "device/device_table.h"
#include "update/ota_transfer.h"
#include "update/transfer_watcher.h"
#include "update/update_source.h"

namespace pellar {

inline constexpr const char* kListPathEmpty = "the file name is empty!";
inline constexpr const char* kBufferUnavailable = "the memory is not enough!";
inline constexpr const char* kUpdateFinished = "update finish!";
inline constexpr const char* kUpdateOk = "update ok!";

// How a run ended, for the fronts to map (the command line's exit status, the window's end).
enum class UpdateOutcome {
  kSucceeded,  // every file sent; "update ok!" was shown
  kFailed,     // a failure, its message shown; later files not sent
  kNoFiles,    // the list names no files (or is missing): ended without a message
  kCancelled,  // a request to close cut a file short; later files not sent
  kUnplugged,  // the device left while it unpacked a file and did not come back: a failure
};

// "unplugged while the device was unpacking res.lzma": the message of kUnplugged.
std::string UnpluggedWhileUnpacking(const std::string& device_file);

struct UpdateRunOptions {
  // Where "filename" values are relative to; empty: the running executable's directory.
  std::string executable_dir;
  TransferWatcher* watcher = nullptr;
  // Asked at the end of the pause after a ".lzma" file: whether the device is still attached, or
  // came back into its port (restarted) within the restart wait. A device pulled while it unpacks
  // its firmware did not take it, whatever its status said. Unset: not asked.
  std::function<bool()> present_after_pause;
  // Where the run says why it failed (kFailed only), for a caller that keeps failure codes.
  UpdateFailure* failure = nullptr;
};

// The presence check of a single update (UpdateRunOptions::present_after_pause): the device at
// `opened` (filled once the run has opened it) still listed, or back in its port within the
// restart wait, during which the status line says that the run waits for it.
std::function<bool()> PresentAfterPause(DeviceContext& context, DeviceSystem& system, const DevicePlace& opened);

// Sends every file of the update list to the device that `open_device` opens, over one handle,
// with progress, status line and messages through the context's operator. The device and the
// HID library are released on every way out.
UpdateOutcome UpdateRun(DeviceContext& context, const DeviceOpener& open_device, const std::string& update_list_path,
                        const UpdateRunOptions& options = {});
// The same run over entries and files that a source holds (the station's, read once for many
// devices): the same frames, waits, progress and messages. options.executable_dir is not used.
UpdateOutcome UpdateRun(DeviceContext& context, const DeviceOpener& open_device, UpdateSource& source,
                        const UpdateRunOptions& options = {});

}  // namespace pellar
