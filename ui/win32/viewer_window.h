#pragma once
// The viewer window on Windows: the actions of a VD file or a source folder, the selected one
// playing, stepping, zoom, background, export, and (for source folders) editing the frames'
// centres. Its controls come from the viewer design table (ui/core/viewer_design.h); what it
// shows and does is ViewerModel's; this class only turns that into Win32 controls.
// On a screen smaller than the design (a small screen at a large scale) the window takes the
// screen and its controls scroll within it, the design's page whole.

#include <windows.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ui/core/playback_schedule.h"
#include "ui/core/viewer_design.h"
#include "ui/core/viewer_model.h"
#include "ui/win32/export_progress.h"
#include "ui/win32/form_scale.h"
#include "ui/win32/viewer_dialogs.h"

namespace orvane::win32 {

class ProjectWindow;

class ViewerWindow {
 public:
  // The window's timers (WM_TIMER's wParam).
  static constexpr UINT_PTR kPlayTimer = 1;
  static constexpr UINT_PTR kReloadTimer = 2;
  // Posted by the export's thread after each step and at its end.
  static constexpr UINT kExportChangedMessage = WM_APP + 1;

  // Opens `source` and creates the window, hidden. When `endsApplication` is true, destroying
  // the window ends the thread's message loop. Throws what opening the source throws (naming
  // the file), or Error when the system refuses to create a window.
  ViewerWindow(viewer::ViewerSource source, std::shared_ptr<ViewerDialogs> dialogs,
               bool endsApplication = false);
  ~ViewerWindow();
  ViewerWindow(const ViewerWindow&) = delete;
  ViewerWindow& operator=(const ViewerWindow&) = delete;

  void Show(int showCommand);

  // The window, or null once it has been destroyed.
  HWND Handle() const { return handle_; }
  // A control of the design table (for spin boxes: the edit field), or null once destroyed.
  HWND Control(viewer::design::ViewerControlId id) const {
    return controls_[static_cast<std::size_t>(id)];
  }
  // A spin box's up-down arrows.
  HWND SpinArrows(viewer::design::ViewerControlId id) const {
    return arrows_[static_cast<std::size_t>(id)];
  }
  const viewer::ViewerModel& Model() const { return model_; }

  // The buttons and the timers, as their messages call them.
  void PlayClick();
  // Asks for a folder and starts writing the action's files there on a thread of its own; the
  // window goes on meanwhile, shows the progress and then where it wrote (or the failure).
  void ExportClick();
  // Asks about unsaved centres (kUnsavedSaveVdQuestion), then for the file, and writes it.
  void SaveVdClick();
  void OnTimer(UINT_PTR timer);
  // Loads the source folder again (dropping unsaved centres).
  void ReloadClick();
  // The picture's keys (Space and Enter play or pause, "," and "." step, the arrows move the
  // centre, with Shift by the larger step, or step when it cannot be edited), Ctrl+Z and Ctrl+Y;
  // true when used.
  bool OnPictureKey(WPARAM key, bool shift, bool control);
  // A close request: asks about unsaved centres; true when closing was agreed and the window
  // destroyed, or, while an export runs, hidden with the export cancelled, to be destroyed once
  // the export has stopped.
  bool RequestClose();
  // The running export's progress window, or null.
  const ExportProgressWindow* ExportProgress() const { return exportProgress_.get(); }

  // Keyboard navigation (Tab between controls) for `message`; true when it was used.
  bool TranslateDialogKeys(MSG& message);

  // Files dropped on the viewer, in order: a project file opens the project window; a VD file,
  // an Aseprite file or a GIF another viewer (an animation file as type "Other", which it says);
  // anything else is passed over. They open with `showCommand` and live until they are closed
  // or this viewer is destroyed; one that cannot be opened goes to the error box.
  void Drop(const std::vector<std::filesystem::path>& files, int showCommand = SW_SHOWNORMAL);
  // The windows opened by drops that are still open.
  std::vector<ViewerWindow*> DroppedViewers() const;
  std::vector<ProjectWindow*> DroppedProjects() const;

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK PictureProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK PaletteProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT HandlePictureMessage(HWND picture, UINT message, WPARAM wParam, LPARAM lParam);
  void CreateControls();
  HWND CreateControl(const viewer::design::ViewerControlDesign& control);
  // The design's client area on this screen: the page of controls.
  SIZE PageSize() const;
  SIZE SettlePage();
  void Layout();
  int WidthForText(const viewer::design::ViewerControlDesign& control) const;
  void OnCommand(int id, int notification);
  void OnSpinEdited(viewer::design::ViewerControlId id);
  void FillActions();
  // Sets every control from the model, but for the spin box being typed into (`typing`).
  void Refresh(HWND typing = nullptr);
  void RefreshPicture();
  void PaintPicture(HWND picture, HDC dc);
  void PaintPalette(HWND palette);
  void ScrollPicture(int bar, WPARAM request);
  void ScrollPage(int bar, WORD request, int lines = 1);
  void MovePage(int x, int y);
  void ScrollIntoView(HWND control);
  void DragCenter(POINT to);
  void KeepCenterInView();
  void ZoomAround(int steps, POINT pointer);
  void RestartPlayTimer();
  void SetSpinValue(viewer::design::ViewerControlId id, int value);
  void ShowFailure(const std::exception& failure);
  // kExportChangedMessage: the progress shown, or the outcome once the export has ended.
  void OnExportChanged();

  viewer::ViewerModel model_;
  viewer::PlaybackSchedule schedule_;  // when the next frame is due while playing
  std::shared_ptr<ViewerDialogs> dialogs_;
  std::vector<std::unique_ptr<ViewerWindow>> droppedViewers_;
  std::vector<std::unique_ptr<ProjectWindow>> droppedProjects_;
  bool endsApplication_;
  HWND handle_ = nullptr;
  HFONT font_ = nullptr;
  FormScale scale_;
  std::array<HWND, viewer::design::kViewerControls.size()> controls_{};
  std::array<HWND, viewer::design::kViewerControls.size()> arrows_{};
  std::vector<std::uint8_t> bgra_;  // the part of the picture in view, a top-down 32-bit DIB
  int pictureWidth_ = 0;
  int pictureHeight_ = 0;
  bool refreshing_ = false;  // controls are being set from the model
  bool layingOut_ = false;   // controls are being placed
  // Where the page of controls is scrolled to, when the client area is smaller than the design.
  int pageX_ = 0;
  int pageY_ = 0;
  bool asking_ = false;  // a question is open (timers wait)
  int scrollX_ = 0;
  int scrollY_ = 0;
  bool dragging_ = false;
  POINT dragFrom_{};  // where the drag began, in the picture control
  std::unique_ptr<ExportProgressWindow> exportProgress_;
  bool closing_ = false;  // closing was agreed and waits for the export to stop
};

// Runs the thread's message loop until WM_QUIT with `viewer`'s keyboard navigation.
int RunViewerMessageLoop(ViewerWindow& viewer);

}  // namespace orvane::win32
