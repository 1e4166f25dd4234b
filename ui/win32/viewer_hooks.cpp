/*
 * Gives the main form folder previews, VD files, dropped files and Ctrl+P by subclassing its
 * window. Attach() hands heap-allocated hooks to the window as subclass data; HookProc() then
 * offers messages to HandleMessage() and passes on those it does not take. Commands and drops end
 * in Open() or OpenProject(), which create a window and keep it in viewers_ or projects_. A closed
 * window stays in its list with a null handle until the next opening removes it. The hooks delete
 * themselves on WM_NCDESTROY, and the windows they hold go with them.
 */
#include "ui/win32/viewer_hooks.h"

#include <commctrl.h>

#include <algorithm>
#include <exception>
#include <optional>
#include <string>

#include "conversion/run.h"
#include "conversion/source_folder.h"
#include "platform/files.h"
#include "platform/windows_api.h"
#include "ui/core/viewer_design.h"
#include "ui/core/form_design.h"
#include "ui/core/error_text.h"
#include "ui/core/run_controller.h"
#include "ui/core/viewer_launch.h"
#include "ui/win32/window_support.h"

namespace orvane::win32 {
namespace {

using design::ControlId;
using windows::Utf8FromWide;
using windows::WideFromUtf8;

constexpr UINT_PTR kSubclassId = 0x5649;  // "VI"

}  // namespace

ViewerHooks& ViewerHooks::Attach(TForm1& form, std::shared_ptr<ViewerDialogs> dialogs,
                                 int viewerShowCommand) {
  auto* hooks = new ViewerHooks(form, std::move(dialogs), viewerShowCommand);
  ::SetWindowSubclass(form.Handle(), &ViewerHooks::HookProc, kSubclassId,
                      reinterpret_cast<DWORD_PTR>(hooks));
  return *hooks;
}

ViewerHooks::ViewerHooks(TForm1& form, std::shared_ptr<ViewerDialogs> dialogs,
                         int viewerShowCommand)
    : form_(form), dialogs_(std::move(dialogs)), viewerShowCommand_(viewerShowCommand) {
  // FALSE asks for the window's own copy of the system menu, which may be changed; TRUE would
  // reset it.
  const HMENU menu = ::GetSystemMenu(form.Handle(), FALSE);
  ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  ::AppendMenuW(menu, MF_STRING, kPreviewFolderCommand,
                WideFromUtf8(viewer::design::kPreviewFolderItem).c_str());
  ::AppendMenuW(menu, MF_STRING, kOpenVdCommand, WideFromUtf8(viewer::design::kOpenVdItem).c_str());
  ::DragAcceptFiles(form.Handle(), TRUE);
  // The accelerator carries the same command number as the menu item, but arrives as WM_COMMAND
  // with a high word of 1, so HandleMessage() tests for both forms.
  ACCEL preview{FCONTROL | FVIRTKEY, 'P', static_cast<WORD>(kPreviewFolderCommand)};
  shortcuts_ = ::CreateAcceleratorTableW(&preview, 1);
  form.SetShortcuts(shortcuts_);
}

void ViewerHooks::PreviewFolder() {
  const std::string typeText = Utf8FromWide(WindowText(form_.Control(ControlId::kComboBox)));
  // The selector's text is turned into a position and then a type; text that yields no type ends
  // in a message and no viewer.
  const std::optional<AnimationType> type = AnimationTypeAt(design::SelectorPositionOf(typeText));
  if (!type) {
    dialogs_->ShowMessage(form_.Handle(), kMessageNoType);
    return;
  }
  viewer::ViewerSource source;
  source.folder = SourceFolder(Utf8FromWide(WindowText(form_.Control(ControlId::kPathEdit))));
  source.type = *type;
  Open(std::move(source));
}

void ViewerHooks::OpenVdFile() {
  const std::optional<std::filesystem::path> file = dialogs_->ChooseVdFile(form_.Handle());
  if (!file) return;
  viewer::ViewerSource source;
  source.vdFile = *file;
  Open(std::move(source));
}

void ViewerHooks::Drop(const std::vector<std::filesystem::path>& files) {
  for (const std::filesystem::path& file : files) {
    std::error_code ignored;
    // With an error code, is_directory() gives false instead of throwing for a path that cannot be
    // examined.
    switch (viewer::ActionForDrop(file, std::filesystem::is_directory(file, ignored))) {
      case viewer::DropAction::kIgnore:
        break;
      case viewer::DropAction::kFillPath: {
        const std::filesystem::path full = std::filesystem::absolute(file, ignored);
        ::SetWindowTextW(form_.Control(ControlId::kPathEdit), full.wstring().c_str());
        break;
      }
      case viewer::DropAction::kOpenViewer: {
        viewer::ViewerSource source;
        source.vdFile = file;
        Open(std::move(source));
        break;
      }
      case viewer::DropAction::kOpenAnimationFile: {
        // The selector's type, as for a folder; without one, the viewer says which it took.
        const std::string typeText = Utf8FromWide(WindowText(form_.Control(ControlId::kComboBox)));
        Open(viewer::AnimationFileSource(file, design::SelectorPositionOf(typeText)));
        break;
      }
      case viewer::DropAction::kOpenProject:
        OpenProject(file);
        break;
    }
  }
}

std::vector<ProjectWindow*> ViewerHooks::Projects() const {
  std::vector<ProjectWindow*> open;
  for (const auto& project : projects_) {
    if (project->Handle() != nullptr) open.push_back(project.get());
  }
  // These pointers are borrowed: the next OpenProject() may free a window that has closed in the
  // meantime.
  return open;
}

// A project that cannot be used shows the failure (naming the file) in the error box.
void ViewerHooks::OpenProject(const std::filesystem::path& file) {
  std::erase_if(projects_, [](const auto& project) { return project->Handle() == nullptr; });
  try {
    auto project = std::make_unique<ProjectWindow>(file, dialogs_);
    project->Show(viewerShowCommand_);
    // Kept only once it has been created and shown; after an exception the unique_ptr frees the
    // window and the list stays as it was.
    projects_.push_back(std::move(project));
  } catch (const std::exception& failure) {
    dialogs_->ShowError(form_.Handle(), ErrorBoxText(failure.what()));
  }
}

std::vector<ViewerWindow*> ViewerHooks::Viewers() const {
  std::vector<ViewerWindow*> open;
  for (const auto& viewer : viewers_) {
    if (viewer->Handle() != nullptr) open.push_back(viewer.get());
  }
  // Borrowed pointers here too: a closed viewer is freed by the next Open().
  return open;
}

// A viewer that cannot open its source shows the failure (naming the file) in the error box.
void ViewerHooks::Open(viewer::ViewerSource source) {
  std::erase_if(viewers_, [](const auto& viewer) { return viewer->Handle() == nullptr; });
  try {
    auto viewer = std::make_unique<ViewerWindow>(std::move(source), dialogs_);
    viewer->Show(viewerShowCommand_);
    viewers_.push_back(std::move(viewer));
  } catch (const std::exception& failure) {
    dialogs_->ShowError(form_.Handle(), ErrorBoxText(failure.what()));
  }
}

// True means the message is used up: HookProc() returns 0 and the form does not see it.
bool ViewerHooks::HandleMessage(UINT message, WPARAM wParam, LPARAM) {
  // The system uses the low four bits of WM_SYSCOMMAND's wParam itself, so they are masked off:
  // 0x0102 still matches 0x0100.
  if (message == WM_SYSCOMMAND && (wParam & 0xFFF0) == kPreviewFolderCommand) {
    PreviewFolder();
    return true;
  }
  if (message == WM_COMMAND && HIWORD(wParam) == 1 && LOWORD(wParam) == kPreviewFolderCommand) {
    PreviewFolder();  // Ctrl+P
    return true;
  }
  if (message == WM_SYSCOMMAND && (wParam & 0xFFF0) == kOpenVdCommand) {
    OpenVdFile();
    return true;
  }
  if (message == WM_CLOSE) {
    // Each open viewer asks about its unsaved centres first; a Cancel keeps everything open.
    for (ViewerWindow* viewer : Viewers()) {
      // Returning true swallows WM_CLOSE, so the form stays open. Viewers() returned a separate
      // list, so a viewer closing during the loop does not disturb it.
      if (!viewer->RequestClose()) return true;
    }
    // The form's own handling of WM_CLOSE goes ahead.
    return false;
  }
  if (message == WM_DROPFILES) {
    const auto drop = reinterpret_cast<HDROP>(wParam);
    // The paths are copied out first, because DragFinish() frees the memory behind the drop
    // handle.
    const std::vector<std::filesystem::path> files = DroppedFiles(drop);
    ::DragFinish(drop);
    Drop(files);
    return true;
  }
  return false;
}

LRESULT CALLBACK ViewerHooks::HookProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                       UINT_PTR id, DWORD_PTR data) {
  auto* hooks = reinterpret_cast<ViewerHooks*>(data);
  if (message == WM_NCDESTROY) {
    ::RemoveWindowSubclass(window, &ViewerHooks::HookProc, id);
    // The form lets go of the table before it is destroyed, so it is not left with a dead handle.
    hooks->form_.SetShortcuts(nullptr);
    ::DestroyAcceleratorTable(hooks->shortcuts_);
    delete hooks;
    // Uses the parameters alone, as the hooks no longer exist here.
    return ::DefSubclassProc(window, message, wParam, lParam);
  }
  try {
    if (hooks->HandleMessage(message, wParam, lParam)) return 0;
  } catch (const std::exception& failure) {
    // An exception must not unwind through the system code that called this procedure, so it ends
    // in the error box and the message counts as handled.
    hooks->dialogs_->ShowError(window, ErrorBoxText(failure.what()));
    return 0;
  }
  return ::DefSubclassProc(window, message, wParam, lParam);
}

}  // namespace orvane::win32
