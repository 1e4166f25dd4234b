#pragma once
// The project window on Windows: a project file's animations with their state, "Build" (the
// model builds on a thread of its own; a timer brings its progress in, so the window stays
// responsive) and "Open in preview" for a built animation. Its controls come from
// ui/core/project_design.h; what it shows and does is ProjectModel's.

#include <windows.h>

#include <array>
#include <filesystem>
#include <memory>
#include <vector>

#include "ui/core/project_design.h"
#include "ui/core/project_model.h"
#include "ui/win32/form_scale.h"
#include "ui/win32/viewer_dialogs.h"
#include "ui/win32/viewer_window.h"

namespace orvane::win32 {

class ProjectWindow {
 public:
  static constexpr UINT_PTR kProgressTimer = 1;
  static constexpr UINT kProgressMilliseconds = 50;

  // Opens the project file and creates the window, hidden. When `endsApplication` is true,
  // destroying the window ends the thread's message loop. Throws ProjectError or FileError for
  // a project that cannot be used, Error when the system refuses to create a window.
  ProjectWindow(const std::filesystem::path& file, std::shared_ptr<ViewerDialogs> dialogs,
                bool endsApplication = false);
  ~ProjectWindow();
  ProjectWindow(const ProjectWindow&) = delete;
  ProjectWindow& operator=(const ProjectWindow&) = delete;

  void Show(int showCommand);

  HWND Handle() const { return handle_; }
  HWND Control(ui::project_design::ProjectControlId id) const {
    return controls_[static_cast<std::size_t>(id)];
  }
  const ui::ProjectModel& Model() const { return model_; }

  // The buttons and the timer, as their messages call them.
  void BuildClick();
  void PreviewClick();
  void RefreshClick();
  void OnTimer();

  // Keyboard navigation (Tab between controls) for `message`; true when it was used.
  bool TranslateDialogKeys(MSG& message);

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void CreateControls();
  void ShowModel();
  void ShowFailure(const std::exception& failure);

  ui::ProjectModel model_;
  std::shared_ptr<ViewerDialogs> dialogs_;
  bool endsApplication_;
  HWND handle_ = nullptr;
  HFONT font_ = nullptr;
  FormScale scale_;
  std::array<HWND, ui::project_design::kProjectControls.size()> controls_{};
  std::vector<std::unique_ptr<ViewerWindow>> viewers_;  // opened by "Open in preview"
};

// The message loop of a program whose only window is `window`.
int RunProjectMessageLoop(ProjectWindow& window);

}  // namespace orvane::win32
