#include "ui/win32/main_window.h"

#include <commctrl.h>

#include <algorithm>
#include <exception>
#include <tuple>
#include <utility>

#include "platform/errors.h"
#include "platform/windows_api.h"
#include "ui/core/error_text.h"
#include "ui/core/source_directory.h"
#include "ui/win32/dialogs.h"
#include "ui/win32/window_support.h"

namespace orvane {
namespace {

using design::ControlId;
using design::ControlKind;
using win32::TextWidth;
using win32::WindowText;
using windows::Utf8FromWide;
using windows::WideFromUtf8;

constexpr wchar_t kWindowClass[] = L"TForm1";
// Fixed single border, system menu and minimise only: no sizing border, no maximise box.
constexpr DWORD kWindowStyle = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
// A task-bar button of its own.
constexpr DWORD kWindowExStyle = WS_EX_APPWINDOW;
// Lines the selector's drop-down list shows.
constexpr int kSelectorDropDownLines = 8;

int CommandId(ControlId id) { return 100 + static_cast<int>(id); }

struct ControlClass {
  const wchar_t* name;
  DWORD style;
  DWORD exStyle;
};

// The Win32 control for each kind of the design table. Controls a user can act on are tab
// stops; the label and the progress bar are not.
ControlClass ClassOf(const design::ControlDesign& control) {
  switch (control.kind) {
    case ControlKind::kLabel:
      return {WC_STATICW, SS_LEFT | SS_NOPREFIX, 0};
    case ControlKind::kEdit:
      return {WC_EDITW, WS_TABSTOP | ES_AUTOHSCROLL | (control.readOnly ? ES_READONLY : 0u),
              WS_EX_CLIENTEDGE};
    case ControlKind::kButton:
      return {WC_BUTTONW, WS_TABSTOP | BS_PUSHBUTTON, 0};
    case ControlKind::kComboBox:
      return {WC_COMBOBOXW, WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL, 0};
    case ControlKind::kProgressBar:
      return {PROGRESS_CLASSW, 0, 0};
    case ControlKind::kCheckBox:
      return {WC_BUTTONW, WS_TABSTOP | BS_AUTOCHECKBOX, 0};
  }
  return {WC_STATICW, 0, 0};
}

// The order the controls are created in, which is also their order for Tab: the label first
// (it belongs to the edit after it), then the design's tab order.
std::vector<std::size_t> CreationOrder() {
  std::array<int, design::kControls.size()> tabOrders{};
  for (std::size_t i = 0; i < tabOrders.size(); ++i) tabOrders[i] = design::kControls[i].tabOrder;
  return win32::CreationOrder(tabOrders, design::kNoTabStop, /*untabbedFirst=*/true);
}
static_assert(design::TabOrder().size() + 1 == design::kControls.size(),
              "every control but the label is in the tab order");

}  // namespace

// The run's view of this window's controls.
class TForm1::RunView final : public WindowPorts {
 public:
  explicit RunView(TForm1& form) : form_(form) {}

  std::string SelectorText() override {
    return Utf8FromWide(WindowText(Control(ControlId::kComboBox)));
  }
  std::string DirectoryText() override {
    return Utf8FromWide(WindowText(Control(ControlId::kPathEdit)));
  }
  void ShowStatus(const std::string& text) override {
    ::SetWindowTextW(Control(ControlId::kInfoBox), WideFromUtf8(text).c_str());
  }
  void ShowProgress(int percent) override {
    const HWND bar = Control(ControlId::kProgressBar);
    ::SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(percent), 0);
    // The run blocks the message loop; paint now so the bar moves during a long run.
    ::UpdateWindow(bar);
  }
  void ProcessMessages() override { ProcessWaitingMessages(form_); }
  void CloseWindow() override {
    if (form_.handle_ != nullptr) ::DestroyWindow(form_.handle_);
  }

 private:
  HWND Control(ControlId id) const { return form_.Control(id); }
  TForm1& form_;
};

TForm1::TForm1(std::unique_ptr<FormDialogs> dialogs, bool endsApplication)
    : dialogs_(dialogs ? std::move(dialogs) : MakeSystemDialogs([this] { return handle_; })),
      runView_(std::make_unique<RunView>(*this)),
      runController_(std::make_unique<RunController>(*runView_, *dialogs_)),
      endsApplication_(endsApplication) {
  INITCOMMONCONTROLSEX classes{sizeof classes, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
  ::InitCommonControlsEx(&classes);
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  win32::RegisterWindowClass(kWindowClass, &TForm1::WindowProc,
                             reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1),
                             "the main window's class");
  std::tie(font_, scale_) = win32::CreateWindowFont();

  // The client area fits the controls (it is the design's 408 x 108, scaled).
  RECT frame{0, 0, scale_.Apply(design::kClientWidth), scale_.Apply(design::kClientHeight)};
  ::AdjustWindowRectEx(&frame, kWindowStyle, FALSE, kWindowExStyle);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  const int left = (::GetSystemMetrics(SM_CXSCREEN) - width) / 2;
  const int top = (::GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  const std::wstring caption = WideFromUtf8(design::kCaption);
  ::CreateWindowExW(kWindowExStyle, kWindowClass, caption.c_str(), kWindowStyle, left, top, width,
                    height, nullptr, nullptr, instance, this);
  if (handle_ == nullptr) {
    const std::string reason = windows::LastError().message();
    ::DeleteObject(font_);
    throw Error("Cannot create the main window (" + reason + ")");
  }
  CreateControls();
}

TForm1::~TForm1() {
  if (handle_ != nullptr) ::DestroyWindow(handle_);
  if (font_ != nullptr) ::DeleteObject(font_);
}

void TForm1::Show(int showCommand) {
  ::ShowWindow(handle_, showCommand);
  ::UpdateWindow(handle_);
  ::SetFocus(Control(ControlId::kPathEdit));
}

void TForm1::Button1Click() { runController_->Convert(); }

void TForm1::Button2Click() {
  const std::optional<std::filesystem::path> chosen = ChooseSourceDirectory(*dialogs_);
  if (chosen) ::SetWindowTextW(Control(ControlId::kPathEdit), chosen->wstring().c_str());
}

bool TForm1::TranslateDialogKeys(MSG& message) {
  if (handle_ == nullptr) return false;
  if (shortcuts_ != nullptr && ::TranslateAcceleratorW(handle_, shortcuts_, &message)) return true;
  return ::IsDialogMessageW(handle_, &message);
}

void TForm1::CreateControls() {
  for (const std::size_t i : CreationOrder()) controls_[i] = CreateControl(design::kControls[i]);
}

HWND TForm1::CreateControl(const design::ControlDesign& control) {
  const ControlClass kind = ClassOf(control);
  design::Bounds bounds = scale_.Apply(control.bounds);
  // A combo box's height covers its drop-down list too; the closed height is fitted below.
  const int height = control.kind == ControlKind::kComboBox
                         ? bounds.height * (1 + kSelectorDropDownLines)
                         : bounds.height;
  const std::wstring text = WideFromUtf8(control.text);
  // The label sizes itself to its text, as the toolkit's labels do: its design width is the
  // text's width in Tahoma itself, and a stand-in font a little wider must not cut it off.
  if (control.kind == ControlKind::kLabel)
    bounds.width = std::max(bounds.width, TextWidth(font_, text));
  const HWND window = ::CreateWindowExW(
      kind.exStyle, kind.name, control.kind == ControlKind::kComboBox ? L"" : text.c_str(),
      WS_CHILD | WS_VISIBLE | kind.style, bounds.left, bounds.top, bounds.width, height, handle_,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(CommandId(control.id))),
      ::GetModuleHandleW(nullptr), nullptr);
  if (window == nullptr) {
    throw Error("Cannot create the control " + std::string(control.name) + " (" +
                windows::LastError().message() + ")");
  }
  ::SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  switch (control.kind) {
    case ControlKind::kComboBox:
      for (const std::string_view item : design::kSelectorItems) {
        ::SendMessageW(window, CB_ADDSTRING, 0,
                       reinterpret_cast<LPARAM>(WideFromUtf8(item).c_str()));
      }
      FitSelectorHeight(window, bounds.height);
      ::SetWindowTextW(window, text.c_str());  // no item selected: position -1
      WatchSelectorField(window);
      break;
    case ControlKind::kProgressBar:
      ::SendMessageW(window, PBM_SETRANGE32, design::kProgressMinimum, design::kProgressMaximum);
      ::SendMessageW(window, PBM_SETPOS, design::kProgressAtStart, 0);
      break;
    case ControlKind::kCheckBox:
      ::SendMessageW(window, BM_SETCHECK, control.checked ? BST_CHECKED : BST_UNCHECKED, 0);
      break;
    default:
      break;
  }
  return window;
}

// The closed selector's height follows its font; its field's item height is set so that the
// closed box is exactly as high as the design says.
void TForm1::FitSelectorHeight(HWND combo, int designHeight) {
  RECT closed{};
  ::GetWindowRect(combo, &closed);
  const int difference = designHeight - (closed.bottom - closed.top);
  const auto fieldHeight = static_cast<int>(::SendMessageW(combo, CB_GETITEMHEIGHT, WPARAM(-1), 0));
  if (difference != 0 && fieldHeight + difference > 0) {
    ::SendMessageW(combo, CB_SETITEMHEIGHT, WPARAM(-1), fieldHeight + difference);
  }
}

LRESULT CALLBACK TForm1::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* form = static_cast<TForm1*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    form->handle_ = window;
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
  }
  auto* form = reinterpret_cast<TForm1*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (form == nullptr) return ::DefWindowProcW(window, message, wParam, lParam);
  // No exception may cross the system's code that called us: show it as the error box does
  // (what is no std::exception is raised again).
  try {
    return form->HandleMessage(message, wParam, lParam);
  } catch (...) {
    form->dialogs_->ShowError(ErrorBoxText(std::current_exception()));
  }
  return 0;
}

LRESULT TForm1::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      OnCommand(LOWORD(wParam), HIWORD(wParam));
      return 0;
    case WM_CTLCOLORSTATIC:
      // The read-only status box keeps the window colour of an edit, not the grey of a label.
      if (reinterpret_cast<HWND>(lParam) == Control(ControlId::kInfoBox)) {
        const HDC dc = reinterpret_cast<HDC>(wParam);
        ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
        ::SetBkColor(dc, ::GetSysColor(COLOR_WINDOW));
        return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_WINDOW));
      }
      break;
    case WM_CLOSE:
      // A close request taken during a run is carried out when the run has ended.
      if (runController_->MayClose()) ::DestroyWindow(handle_);
      return 0;
    case WM_DESTROY:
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

void TForm1::OnCommand(int id, int notification) {
  if (id == CommandId(ControlId::kButton1) && notification == BN_CLICKED) {
    Button1Click();
  } else if (id == CommandId(ControlId::kButton2) && notification == BN_CLICKED) {
    Button2Click();
  } else if (id == CommandId(ControlId::kComboBox) && notification == CBN_EDITUPDATE) {
    CompleteSelectorText();
  }
}

// Auto-completion of item texts: when a typed character has changed the field's text and the
// caret is at its end, the first item that begins with the text (letter case aside) is
// selected, its text shown, and the part not typed selected, so the next character replaces it.
// Deleting, cutting and pasting never complete.
void TForm1::CompleteSelectorText() {
  if (completing_ || !std::exchange(selectorTyped_, false)) return;
  const HWND combo = Control(ControlId::kComboBox);
  const std::wstring text = WindowText(combo);
  DWORD selectionEnd = 0;
  ::SendMessageW(combo, CB_GETEDITSEL, 0, reinterpret_cast<LPARAM>(&selectionEnd));
  if (text.empty() || selectionEnd != text.size()) return;
  const LRESULT item =
      ::SendMessageW(combo, CB_FINDSTRING, WPARAM(-1), reinterpret_cast<LPARAM>(text.c_str()));
  if (item == CB_ERR) return;
  completing_ = true;
  ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(item), 0);
  ::SendMessageW(combo, CB_SETEDITSEL, 0, MAKELPARAM(text.size(), -1));
  completing_ = false;
}

// Watches the keys that reach the selector's edit field, so that completion can tell typing
// from deleting.
void TForm1::WatchSelectorField(HWND combo) {
  COMBOBOXINFO parts{};
  parts.cbSize = sizeof parts;
  if (!::GetComboBoxInfo(combo, &parts) || parts.hwndItem == nullptr) return;
  ::SetWindowSubclass(parts.hwndItem, &TForm1::SelectorFieldProc, 1,
                      reinterpret_cast<DWORD_PTR>(this));
}

LRESULT CALLBACK TForm1::SelectorFieldProc(HWND field, UINT message, WPARAM wParam, LPARAM lParam,
                                           UINT_PTR id, DWORD_PTR form) {
  auto& self = *reinterpret_cast<TForm1*>(form);
  switch (message) {
    case WM_CHAR:
      // Printable characters type; Backspace (8) and other control characters do not.
      self.selectorTyped_ = wParam >= 0x20 && wParam != 0x7F;
      break;
    case WM_KEYDOWN:
      if (wParam == VK_DELETE) self.selectorTyped_ = false;
      break;
    case WM_CUT:
    case WM_CLEAR:
    case WM_PASTE:
      self.selectorTyped_ = false;
      break;
    case WM_NCDESTROY:
      ::RemoveWindowSubclass(field, &TForm1::SelectorFieldProc, id);
      break;
    default:
      break;
  }
  return ::DefSubclassProc(field, message, wParam, lParam);
}

void ProcessWaitingMessages(TForm1& form) {
  MSG message;
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      ::PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    if (form.TranslateDialogKeys(message)) continue;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
}

int RunMessageLoop(TForm1& form) {
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (form.TranslateDialogKeys(message)) continue;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}

}  // namespace orvane
