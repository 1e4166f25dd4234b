#pragma once
// How the viewer is opened, without a window toolkit: the windowed program's arguments
// (`orvane-gui FILE.vd`, `orvane-gui walker.aseprite`, `orvane-gui --preview DIR --type T`), the
// main window's "Preview source folder" item (its directory text and type selector), and what a
// path dropped onto the main window or the viewer does.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/core/viewer_model.h"

namespace orvane::viewer {

// What the program's arguments ask for.
struct ViewerLaunch {
  enum class Kind {
    kMainWindow,  // no arguments: the main window
    kViewer,      // the viewer on `source`
    kInvalid,     // arguments it does not understand; `error` says why
  };
  Kind kind = Kind::kMainWindow;
  ViewerSource source;
  std::string error;
};

// The usage line shown with an argument error.
inline constexpr std::string_view kLaunchUsage =
    "Usage: orvane-gui [FILE.vd | FILE.aseprite | FILE.gif | PROJECT.toml | --preview DIR --type "
    "high|low|other]";

// An Aseprite file (.aseprite, .ase) or a GIF (.gif), any letter case of the extension: a file
// that holds a whole animation.
bool IsAnimationFile(const std::filesystem::path& path);

// The viewer on the whole-animation file `file` as the type at the selector position
// `selectorPosition`; with none (-1), as type "Other", which holds every action, and the
// source's notice says so.
ViewerSource AnimationFileSource(const std::filesystem::path& file, int selectorPosition = -1);

// The animation type for a type argument: "high", "low", "other" in any letter case, or the
// selector positions "0", "1", "2". Nothing for any other text.
std::optional<AnimationType> AnimationTypeFromText(std::string_view text);

// Reads the arguments after the program's name (UTF-8): none, one VD file, one whole-animation
// file (IsAnimationFile; as AnimationFileSource without a type), or "--preview DIR" and
// "--type T" in either order (also as "--preview=DIR", "--type=T").
ViewerLaunch ParseViewerLaunch(const std::vector<std::string>& arguments);

// The main window's "Preview source folder": the folder as typed in its directory field and the
// type selector's position (-1 when none is selected).
struct FolderPreviewRequest {
  std::optional<ViewerSource> source;  // what to open, or
  std::string message;                 // the message to show instead (no type selected)
};
FolderPreviewRequest PreviewFolderRequest(std::string_view directoryText, int selectorPosition);

// What a path dropped onto the main window or the viewer does (any letter case of the
// extension).
enum class DropAction {
  kIgnore,
  kOpenViewer,         // a .vd file
  kFillPath,           // a folder: it goes into the main window's directory field
  kOpenProject,        // a project file (.toml): the project window
  kOpenAnimationFile,  // an Aseprite file or a GIF (IsAnimationFile): the viewer on it
};
DropAction ActionForDrop(const std::filesystem::path& path, bool isDirectory);

}  // namespace orvane::viewer
