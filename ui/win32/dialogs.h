#pragma once
// The Windows window's dialogs: the system's own.

#include <windows.h>

#include <functional>
#include <memory>

#include "ui/core/dialogs.h"

namespace orvane {

// The system's dialogs, owned by the window `owner` gives at each call (no function or a null
// window: by no window):
// - save: GetSaveFileNameW with the one filter "Mulpatcher VD file" (*.vd), default extension
//   "vd", the system's own title, and no question before an existing file is overwritten (with
//   OverwriteQuestion::kAsk: OFN_OVERWRITEPROMPT, the system's usual question);
// - directory: SHBrowseForFolderW for file-system folders only, without a new-folder button or
//   an edit field (needs COM initialised on the calling thread);
// - messages: MessageBoxW captioned with the application's title, MB_OK (and MB_ICONERROR).
std::unique_ptr<FormDialogs> MakeSystemDialogs(
    std::function<HWND()> owner, OverwriteQuestion overwrite = OverwriteQuestion::kNone);

}  // namespace orvane
