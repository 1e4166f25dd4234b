#pragma once
// The small window that shows the viewer's running export: where it writes, a progress bar and
// a "Cancel" button (the close box cancels too). Owned by the viewer, not modal: the viewer goes
// on playing and stepping beside it. The Win32 twin of the Qt viewer's QProgressDialog.

#include <windows.h>

#include <functional>
#include <string>

#include "ui/core/export_job.h"
#include "ui/win32/form_scale.h"

namespace orvane::win32 {

class ExportProgressWindow {
 public:
  // Creates it over `owner` with `text`, shown when the owner is; `cancel` is called on Cancel or
  // the close box. REQUIRES: `font` outlives the window. Throws Error when the system refuses a
  // window.
  ExportProgressWindow(HWND owner, HFONT font, const FormScale& scale, const std::string& text,
                       std::function<void()> cancel);
  ~ExportProgressWindow();
  ExportProgressWindow(const ExportProgressWindow&) = delete;
  ExportProgressWindow& operator=(const ExportProgressWindow&) = delete;

  void Show(const viewer::ExportProgress& progress);

  // The window and its controls, or null once destroyed (with its owner).
  HWND Handle() const { return handle_; }
  HWND Label() const { return label_; }
  HWND Bar() const { return bar_; }
  HWND CancelButton() const { return cancelButton_; }

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void Cancelling();
  HWND Child(const wchar_t* className, const std::wstring& text, DWORD style, int id);

  std::function<void()> cancel_;
  HFONT font_;
  HWND handle_ = nullptr;
  HWND label_ = nullptr;
  HWND bar_ = nullptr;
  HWND cancelButton_ = nullptr;
};

}  // namespace orvane::win32
