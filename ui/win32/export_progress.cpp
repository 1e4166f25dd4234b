/*
 * Runs a small owned window that shows how far an export has come and passes on the wish to stop
 * it. The constructor builds the window and its controls, Show moves the bar to the reported
 * state, and a click on the button or the close box goes through WindowProc and HandleMessage to
 * the caller's callback. Cancelling does not close the window: it goes when this object or the
 * owner window is destroyed, and WM_NCDESTROY then clears the stored handles.
 */
#include "ui/win32/export_progress.h"

#include <commctrl.h>

#include <algorithm>
#include <utility>

#include "platform/errors.h"
#include "platform/windows_api.h"
#include "ui/core/viewer_design.h"
#include "ui/win32/window_support.h"

namespace orvane::win32 {
namespace {

using windows::WideFromUtf8;
namespace vd = viewer::design;

constexpr wchar_t kWindowClass[] = L"OrvaneExportProgress";
constexpr DWORD kWindowStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU;
constexpr int kCancelId = IDCANCEL;

// Places at 96 dpi: the line saying where it writes (two lines for a long folder), the bar, and
// the button under it on the right.
constexpr int kClientWidth = 360;
constexpr int kClientHeight = 100;
constexpr RECT kLabel{8, 8, 352, 38};
constexpr RECT kBar{8, 42, 352, 60};
constexpr RECT kButton{276, 68, 352, 93};

// Left and width are scaled apart, each rounded on its own. At a scale of 16/13 the button's left
// 276 becomes 340 and its width 76 becomes 94, so it ends at 434, inside a client width of 443.
void Place(HWND window, const RECT& r, const FormScale& scale) {
  ::MoveWindow(window, scale.Apply(r.left), scale.Apply(r.top), scale.Apply(r.right - r.left),
               scale.Apply(r.bottom - r.top), FALSE);
}

}  // namespace

ExportProgressWindow::ExportProgressWindow(HWND owner, HFONT font, const FormScale& scale,
                                           const std::string& text, std::function<void()> cancel)
    : cancel_(std::move(cancel)), font_(font) {
  INITCOMMONCONTROLSEX classes{sizeof classes, ICC_PROGRESS_CLASS};
  ::InitCommonControlsEx(&classes);
  RegisterWindowClass(kWindowClass, &ExportProgressWindow::WindowProc,
                      reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1), "the export progress class");
  RECT frame{0, 0, scale.Apply(kClientWidth), scale.Apply(kClientHeight)};
  ::AdjustWindowRectEx(&frame, kWindowStyle, FALSE, 0);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  // Over the middle of the viewer.
  RECT over{};
  ::GetWindowRect(owner, &over);
  // With an owner from 100 to 900 and a width of 366 this gives (1000 - 366) / 2 = 317. A negative
  // result becomes 0.
  const int left = std::max(0, static_cast<int>((over.left + over.right - width) / 2));
  const int top = std::max(0, static_cast<int>((over.top + over.bottom - height) / 2));
  const std::wstring title = WideFromUtf8(vd::kExportProgressTitle);
  ::CreateWindowExW(WS_EX_DLGMODALFRAME, kWindowClass, title.c_str(), kWindowStyle, left, top,
                    width, height, owner, nullptr, ::GetModuleHandleW(nullptr), this);
  // WindowProc sets handle_ during WM_NCCREATE, and WM_NCDESTROY sets it back to null if creation
  // fails after that, so it tells the outcome without the call's return value.
  if (handle_ == nullptr) {
    throw Error("Cannot create the export progress window (" + windows::LastError().message() +
                ")");
  }
  label_ = Child(WC_STATICW, WideFromUtf8(text), SS_LEFT | SS_NOPREFIX, 0);
  bar_ = Child(PROGRESS_CLASSW, L"", 0, 0);
  cancelButton_ =
      Child(WC_BUTTONW, WideFromUtf8(vd::kCancelExportText), WS_TABSTOP | BS_PUSHBUTTON, kCancelId);
  // Child creates the controls with no size; they get their places here, before the window is
  // first shown.
  Place(label_, kLabel, scale);
  Place(bar_, kBar, scale);
  Place(cancelButton_, kButton, scale);
  if (::IsWindowVisible(owner)) ::ShowWindow(handle_, SW_SHOWNOACTIVATE);  // beside its viewer
}

ExportProgressWindow::~ExportProgressWindow() {
  // DestroyWindow delivers WM_NCDESTROY before it returns, while the members are still alive. The
  // handle is already null when the owner's end took the window with it.
  if (handle_ != nullptr) ::DestroyWindow(handle_);
}

HWND ExportProgressWindow::Child(const wchar_t* className, const std::wstring& text, DWORD style,
                                 int id) {
  const HWND child = ::CreateWindowExW(
      0, className, text.c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, handle_,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ::GetModuleHandleW(nullptr), nullptr);
  if (child == nullptr) {
    throw Error("Cannot create the export progress window (" + windows::LastError().message() +
                ")");
  }
  ::SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  return child;
}

// Shown until the thread has stopped, which is when the viewer offers Export again.
void ExportProgressWindow::Cancelling() {
  ::EnableWindow(cancelButton_, FALSE);  // once is enough
  ::SetWindowTextW(label_, WideFromUtf8(vd::kCancellingExportText).c_str());
}

void ExportProgressWindow::Show(const viewer::ExportProgress& progress) {
  // A total of 0 would give the bar an empty range, so it is left as it was. With 60 of 240 done
  // the bar stands at a quarter.
  if (bar_ == nullptr || progress.total == 0) return;
  ::SendMessageW(bar_, PBM_SETRANGE32, 0, static_cast<LPARAM>(progress.total));
  ::SendMessageW(bar_, PBM_SETPOS, static_cast<WPARAM>(progress.done), 0);
}

LRESULT CALLBACK ExportProgressWindow::WindowProc(HWND window, UINT message, WPARAM wParam,
                                                  LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<ExportProgressWindow*>(
        reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    self->handle_ = window;
  }
  auto* self = reinterpret_cast<ExportProgressWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) return ::DefWindowProcW(window, message, wParam, lParam);
  return self->HandleMessage(message, wParam, lParam);
}

LRESULT ExportProgressWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      if (LOWORD(wParam) == kCancelId && HIWORD(wParam) == BN_CLICKED) {
        Cancelling();
        if (cancel_) cancel_();
      }
      return 0;
    case WM_CLOSE:  // the close box cancels; the viewer removes the window when the export ends
      Cancelling();
      // Returning without DefWindowProcW keeps the window open. Only the button is disabled, so
      // another close request calls the callback again, and it must bear that.
      if (cancel_) cancel_();
      return 0;
    case WM_NCDESTROY: {
      // handle_ must be null from here on, but the default handling below still needs the window,
      // so a local keeps it.
      const HWND window = std::exchange(handle_, nullptr);
      ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      label_ = bar_ = cancelButton_ = nullptr;
      return ::DefWindowProcW(window, message, wParam, lParam);
    }
    default:
      break;
  }
  return ::DefWindowProcW(handle_, message, wParam, lParam);
}

}  // namespace orvane::win32
