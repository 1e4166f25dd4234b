#pragma once
// What the main window gains for the viewer, without changing its own controls: two items of its
// system menu (kPreviewFolderItem, also Ctrl+P: the folder in PathEdit with the selector's type;
// kOpenVdItem: a VD file chosen in the open dialog) and files dropped onto it (a .vd file opens
// the viewer, an Aseprite file or a GIF opens it as the selector's type, a project file opens the
// project window, a folder fills PathEdit). The viewers opened live until they are closed or the
// main window is closed (closing it first closes them, each asking about unsaved centres).

#include <windows.h>
#include <shellapi.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "ui/core/viewer_model.h"
#include "ui/win32/main_window.h"
#include "ui/win32/project_window.h"
#include "ui/win32/viewer_dialogs.h"
#include "ui/win32/viewer_window.h"

namespace orvane::win32 {

class ViewerHooks {
 public:
  // The system menu items' commands (WM_SYSCOMMAND's wParam; below 0xF000, low 4 bits clear).
  static constexpr UINT kPreviewFolderCommand = 0x0100;
  static constexpr UINT kOpenVdCommand = 0x0110;

  // Adds the items to `form`'s system menu and lets it accept dropped files. The hooks belong to
  // the form's window and end with it. Viewers open with `viewerShowCommand` (ShowWindow).
  static ViewerHooks& Attach(TForm1& form, std::shared_ptr<ViewerDialogs> dialogs,
                             int viewerShowCommand = SW_SHOWNORMAL);

  ViewerHooks(const ViewerHooks&) = delete;
  ViewerHooks& operator=(const ViewerHooks&) = delete;

  void PreviewFolder();
  void OpenVdFile();
  // Dropped files in order: each .vd, Aseprite or GIF file opens a viewer, a project file the
  // project window, a folder fills PathEdit.
  void Drop(const std::vector<std::filesystem::path>& files);

  // The viewers opened so far that are still open.
  std::vector<ViewerWindow*> Viewers() const;
  // The project windows opened by drops that are still open.
  std::vector<ProjectWindow*> Projects() const;

 private:
  ViewerHooks(TForm1& form, std::shared_ptr<ViewerDialogs> dialogs, int viewerShowCommand);
  static LRESULT CALLBACK HookProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                   UINT_PTR id, DWORD_PTR hooks);
  bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void Open(viewer::ViewerSource source);
  void OpenProject(const std::filesystem::path& file);

  TForm1& form_;
  std::shared_ptr<ViewerDialogs> dialogs_;
  int viewerShowCommand_;
  std::vector<std::unique_ptr<ViewerWindow>> viewers_;
  std::vector<std::unique_ptr<ProjectWindow>> projects_;
  HACCEL shortcuts_ = nullptr;  // Ctrl+P
};

}  // namespace orvane::win32
