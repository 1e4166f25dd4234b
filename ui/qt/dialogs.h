#pragma once
// The Qt window's dialogs: Qt's file dialogs and message boxes.

#include <memory>

#include "ui/core/dialogs.h"

class QWidget;

namespace orvane {

// Qt's dialogs, owned by `owner` (null: by no window):
// - save: a file dialog with the one filter "Mulpatcher VD file (*.vd)", default suffix "vd",
//   the toolkit's own title, and no question before an existing file is overwritten (with
//   OverwriteQuestion::kAsk: the toolkit's usual question);
// - directory: the toolkit's chooser of existing directories;
// - messages: message boxes captioned with the application's title, an information or an error
//   icon, and an OK button.
// REQUIRES: `owner` outlives the dialogs.
std::unique_ptr<FormDialogs> MakeQtDialogs(QWidget* owner,
                                           OverwriteQuestion overwrite = OverwriteQuestion::kNone);

}  // namespace orvane
