#pragma once
// The viewer's start from the windowed program's arguments, without a window toolkit:
//   orvane-gui FILE.vd                   a VD file ("Open with", a file dropped onto the program)
//   orvane-gui --preview DIR --type T    a source folder; T is high, low or other (any case) or
//                                        0, 1 or 2

#include <optional>
#include <string>
#include <vector>

#include "ui/core/viewer_model.h"

namespace orvane::viewer {

// The viewer source the arguments ask for (`utf8Args` without the program's own name).
// Nothing with `error` empty when there are no arguments (the main window opens); nothing with
// `error` set to a usage text when they are not one of the forms above.
std::optional<ViewerSource> ViewerSourceFromArguments(const std::vector<std::string>& utf8Args,
                                                      std::string& error);

}  // namespace orvane::viewer
