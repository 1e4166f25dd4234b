/*
 * Shows the animations of one project in a list, builds them on request and opens viewers on the
 * results. User actions arrive through WindowProc and HandleMessage at the click methods; building
 * and refreshing act on model_ and then have ShowModel redraw the controls from it. While a build
 * runs, a timer polls the model for progress. A standard exception from a handler ends in
 * WindowProc, which shows it in the error box.
 */
#include "ui/win32/project_window.h"

#include <commctrl.h>

#include <algorithm>
#include <string>
#include <utility>

#include "platform/errors.h"
#include "platform/windows_api.h"
#include "ui/core/error_text.h"
#include "ui/core/form_design.h"
#include "ui/win32/window_support.h"

namespace orvane::win32 {
namespace {

namespace pd = ui::project_design;
using pd::ProjectControlId;
using pd::ProjectControlKind;
using windows::WideFromUtf8;

constexpr const wchar_t* kWindowClass = L"OrvaneProjectWindow";
constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
// Ids from 100 up stay clear of IDOK and IDCANCEL, which IsDialogMessageW sends as WM_COMMAND for
// Enter and Esc.
constexpr int kFirstCommandId = 100;

int CommandId(ProjectControlId id) { return kFirstCommandId + static_cast<int>(id); }

struct ControlClass {
  const wchar_t* name;
  DWORD style;
  DWORD exStyle;
};

ControlClass ClassOf(const pd::ProjectControlDesign& control) {
  const DWORD tab = control.tabOrder == pd::kNoTabStop ? 0u : static_cast<DWORD>(WS_TABSTOP);
  switch (control.kind) {
    case ProjectControlKind::kList:
      // Without LBS_SORT the lines keep the order they are added in, so a line's index is also its
      // row in the model; PreviewClick relies on this. LBS_NOTIFY makes the list report double
      // clicks, and LBS_NOINTEGRALHEIGHT keeps its height from being cut to whole lines.
      return {L"LISTBOX", tab | WS_VSCROLL | WS_HSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT,
              WS_EX_CLIENTEDGE};
    case ProjectControlKind::kButton:
      return {L"BUTTON", tab | BS_PUSHBUTTON, 0};
    case ProjectControlKind::kProgress:
      return {PROGRESS_CLASSW, 0, 0};
    case ProjectControlKind::kLabel:
      return {L"STATIC", SS_LEFT | SS_NOPREFIX, 0};
  }
  return {L"STATIC", 0, 0};
}

}  // namespace

ProjectWindow::ProjectWindow(const std::filesystem::path& file,
                             std::shared_ptr<ViewerDialogs> dialogs, bool endsApplication)
    : dialogs_(std::move(dialogs)), endsApplication_(endsApplication) {
  // Opened before any window or font exists, so an exception from here leaves neither to undo.
  model_.Open(file);
  INITCOMMONCONTROLSEX classes{sizeof classes, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
  ::InitCommonControlsEx(&classes);
  RegisterWindowClass(kWindowClass, &ProjectWindow::WindowProc,
                      reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1), "the project window's class");
  std::tie(font_, scale_) = CreateWindowFont();
  RECT frame{0, 0, scale_.Apply(pd::kClientWidth), scale_.Apply(pd::kClientHeight)};
  ::AdjustWindowRectEx(&frame, kWindowStyle, FALSE, 0);
  const std::wstring title = WideFromUtf8(PathToUtf8(model_.File()));
  ::CreateWindowExW(0, kWindowClass, title.c_str(), kWindowStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                    frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                    ::GetModuleHandleW(nullptr), this);
  if (handle_ == nullptr) {
    // The reason is read first because DeleteObject may change the last error. The font is deleted
    // by hand since no destructor runs for an object whose constructor throws.
    const std::string reason = windows::LastError().message();
    ::DeleteObject(font_);
    throw Error("Cannot create the project window (" + reason + ")");
  }
  CreateControls();
  ShowModel();
}

// The viewers go first, while this window and the dialogs they share still exist. The font goes
// last, after the controls that use it.
ProjectWindow::~ProjectWindow() {
  viewers_.clear();
  if (handle_ != nullptr) ::DestroyWindow(handle_);
  if (font_ != nullptr) ::DeleteObject(font_);
}

void ProjectWindow::Show(int showCommand) {
  ::ShowWindow(handle_, showCommand);
  ::UpdateWindow(handle_);
  ::SetFocus(Control(ProjectControlId::kAnimationList));
}

void ProjectWindow::CreateControls() {
  // Created in tab order, so Tab follows the design.
  std::vector<std::size_t> order(pd::kProjectControls.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Tab orders 2, none, 0 and 1 rank as 2, 1000, 0 and 1, so the table's entries are created in
  // the sequence 2, 3, 0, 1. Controls without a tab stop keep their table order and come last, as
  // long as real tab orders stay below 1000.
  std::stable_sort(order.begin(), order.end(), [](std::size_t a, std::size_t b) {
    const auto rank = [](std::size_t i) {
      const int tab = pd::kProjectControls[i].tabOrder;
      return tab == pd::kNoTabStop ? 1000 : tab;
    };
    return rank(a) < rank(b);
  });
  for (const std::size_t i : order) {
    const pd::ProjectControlDesign& control = pd::kProjectControls[i];
    const ControlClass kind = ClassOf(control);
    const std::wstring text = WideFromUtf8(control.text);
    const HWND window = ::CreateWindowExW(
        kind.exStyle, kind.name, text.c_str(), WS_CHILD | WS_VISIBLE | kind.style,
        scale_.Apply(control.bounds.left), scale_.Apply(control.bounds.top),
        scale_.Apply(control.bounds.width), scale_.Apply(control.bounds.height), handle_,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(CommandId(control.id))),
        ::GetModuleHandleW(nullptr), nullptr);
    if (window == nullptr) {
      throw Error("Cannot create the control " + std::string(control.name) + " (" +
                  windows::LastError().message() + ")");
    }
    ::SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    controls_[i] = window;
  }
}

void ProjectWindow::ShowModel() {
  const HWND list = Control(ProjectControlId::kAnimationList);
  // Read before the reset below, which drops the list's selection.
  const LRESULT selected = ::SendMessageW(list, LB_GETCURSEL, 0, 0);
  ::SendMessageW(list, LB_RESETCONTENT, 0, 0);
  for (const ui::ProjectRow& row : model_.Rows()) {
    const std::wstring line = WideFromUtf8(ui::RowLine(row));
    ::SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
  }
  // The index is kept, not the animation: with index 3 selected before and only three rows now,
  // the message fails and nothing is selected.
  if (selected != LB_ERR) ::SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(selected), 0);
  const bool building = model_.Building();
  ::EnableWindow(Control(ProjectControlId::kBuildButton), !building);
  ::EnableWindow(Control(ProjectControlId::kRefreshButton), !building);
  // The upper end is at least 1, so a total of 0 does not give the bar an empty range. With 2 of 5
  // finished it stands at two fifths.
  const HWND progress = Control(ProjectControlId::kBuildProgress);
  ::SendMessageW(progress, PBM_SETRANGE32, 0,
                 std::max<LPARAM>(1, static_cast<LPARAM>(model_.Total())));
  ::SendMessageW(progress, PBM_SETPOS, static_cast<WPARAM>(model_.Finished()), 0);
  const std::wstring status = WideFromUtf8(ui::StatusText(model_));
  ::SetWindowTextW(Control(ProjectControlId::kStatusLabel), status.c_str());
}

void ProjectWindow::BuildClick() {
  if (!model_.StartBuild()) return;
  ShowModel();
  ::SetTimer(handle_, kProgressTimer, kProgressMilliseconds, nullptr);
}

void ProjectWindow::OnTimer() {
  if (!model_.TakeProgress()) return;
  // The timer stops once the build is over, but ShowModel still runs on that last tick, which
  // shows the final state and enables the buttons again.
  if (!model_.Building()) ::KillTimer(handle_, kProgressTimer);
  ShowModel();
}

void ProjectWindow::RefreshClick() {
  if (model_.Building()) return;
  model_.Refresh();
  ShowModel();
}

void ProjectWindow::PreviewClick() {
  const LRESULT row = ::SendMessageW(Control(ProjectControlId::kAnimationList), LB_GETCURSEL, 0, 0);
  if (row == LB_ERR) return;
  const std::optional<std::filesystem::path> output =
      model_.OutputToPreview(static_cast<std::size_t>(row));
  if (!output) {
    dialogs_->ShowMessage(handle_, std::string(pd::kNotBuiltText));
    return;
  }
  // A viewer that has been closed stays in the list with a null handle; such entries are freed
  // here, before the next one is added.
  std::erase_if(viewers_, [](const auto& viewer) { return viewer->Handle() == nullptr; });
  viewer::ViewerSource source;
  source.vdFile = *output;
  auto viewer = std::make_unique<ViewerWindow>(std::move(source), dialogs_);
  viewer->Show(SW_SHOWNORMAL);
  viewers_.push_back(std::move(viewer));
}

void ProjectWindow::ShowFailure(const std::exception& failure) {
  dialogs_->ShowError(handle_, ErrorBoxText(failure.what()));
}

bool ProjectWindow::TranslateDialogKeys(MSG& message) {
  if (handle_ == nullptr) return false;
  // The viewers' messages come through this loop too, so they get the first chance at a key;
  // closed ones are passed over. A message that none of them takes goes on to this window's own
  // Tab handling.
  for (const auto& viewer : viewers_) {
    if (viewer->Handle() != nullptr && viewer->TranslateDialogKeys(message)) return true;
  }
  return ::IsDialogMessageW(handle_, &message);
}

LRESULT CALLBACK ProjectWindow::WindowProc(HWND window, UINT message, WPARAM wParam,
                                           LPARAM lParam) {
  ProjectWindow* self = nullptr;
  if (message == WM_NCCREATE) {
    self = static_cast<ProjectWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    self->handle_ = window;
  } else {
    self = reinterpret_cast<ProjectWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  }
  if (self == nullptr) return ::DefWindowProcW(window, message, wParam, lParam);
  // No exception may cross the system's code that called us: it goes to the error box.
  try {
    return self->HandleMessage(message, wParam, lParam);
  } catch (const std::bad_alloc&) {
    self->ShowFailure(std::runtime_error(std::string(design::kOutOfMemoryText)));
  } catch (const std::exception& failure) {
    self->ShowFailure(failure);
  }
  return 0;
}

LRESULT ProjectWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      const int notification = HIWORD(wParam);
      // The buttons lack BS_NOTIFY, so a click is all they report and the notification need not be
      // tested. The list reports other events as well, so there it is.
      if (id == CommandId(ProjectControlId::kBuildButton)) BuildClick();
      if (id == CommandId(ProjectControlId::kPreviewButton)) PreviewClick();
      if (id == CommandId(ProjectControlId::kRefreshButton)) RefreshClick();
      if (id == CommandId(ProjectControlId::kAnimationList) && notification == LBN_DBLCLK) {
        PreviewClick();
      }
      return 0;
    }
    case WM_TIMER:
      if (wParam == kProgressTimer) OnTimer();
      return 0;
    // Stopping the timer here covers a window closed in the middle of a build, when OnTimer has
    // not stopped it.
    case WM_DESTROY:
      ::KillTimer(handle_, kProgressTimer);
      if (endsApplication_) ::PostQuitMessage(0);
      return 0;
    case WM_NCDESTROY: {
      const HWND window = std::exchange(handle_, nullptr);
      ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      controls_ = {};
      return ::DefWindowProcW(window, message, wParam, lParam);
    }
    default:
      break;
  }
  return ::DefWindowProcW(handle_, message, wParam, lParam);
}

int RunProjectMessageLoop(ProjectWindow& window) {
  MSG message;
  // Ends on WM_QUIT, for which GetMessageW returns 0, and also on its error value -1.
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (window.TranslateDialogKeys(message)) continue;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}

}  // namespace orvane::win32
