/*
 * Shows an animation source in a window with playback, zoom, centre editing, export and saving.
 * Window messages reach HandleMessage() or HandlePictureMessage(), which change the ViewerModel;
 * Refresh() then copies the model's state into the controls, and the picture is composed when it
 * is painted. Layout() places the controls on a page that scrolls when the window is smaller than
 * the design. Export progress comes back as posted messages, and timers drive playback and the
 * check for a changed source. Closing the window sets its handle to null, while the object lives
 * until its owner frees it.
 */
#include "ui/win32/viewer_window.h"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <new>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "platform/errors.h"
#include "platform/text.h"
#include "platform/windows_api.h"
#include "ui/core/error_text.h"
#include "ui/core/form_design.h"
#include "ui/core/viewer_launch.h"
#include "ui/win32/project_window.h"
#include "ui/win32/window_support.h"

namespace orvane::win32 {
namespace {

using viewer::design::ViewerControlDesign;
using viewer::design::ViewerControlId;
using viewer::design::ViewerControlKind;
using windows::Utf8FromWide;
using windows::WideFromUtf8;
namespace vd = viewer::design;

constexpr wchar_t kWindowClass[] = L"OrvaneViewer";
constexpr wchar_t kPictureClass[] = L"OrvaneViewerPicture";
constexpr wchar_t kPaletteClass[] = L"OrvaneViewerPalette";
// WS_CLIPCHILDREN keeps the window's background from being painted over the controls, which would
// flicker on each redraw.
constexpr DWORD kWindowStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
constexpr int kComboDropDownLines = 6;
constexpr int kScrollLine = 16;  // screen pixels per scroll-bar arrow click
constexpr COLORREF kErrorColor = RGB(192, 0, 0);

// Starting at 1000 keeps the controls clear of IDOK (1) and IDCANCEL (2), which IsDialogMessageW()
// sends for Enter and Escape.
int CommandId(ViewerControlId id) { return 1000 + static_cast<int>(id); }
std::size_t Index(ViewerControlId id) { return static_cast<std::size_t>(id); }

// Nothing when the text does not parse as a number, as when the field has just been emptied.
std::optional<int> SpinText(HWND edit) { return ParseInt32(Utf8FromWide(WindowText(edit))); }

struct ControlClass {
  const wchar_t* name;
  DWORD style;
  DWORD exStyle;
};

// LBS_NOINTEGRALHEIGHT keeps a list at the height the layout gives it instead of rounding down to
// whole rows, and SS_NOPREFIX shows "&" in a label as it is. A spin box is just an edit field
// here; CreateControl() adds its arrows.
ControlClass ClassOf(const ViewerControlDesign& control) {
  switch (control.kind) {
    case ViewerControlKind::kList:
      return {WC_LISTBOXW, WS_TABSTOP | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT,
              WS_EX_CLIENTEDGE};
    case ViewerControlKind::kButton:
      return {WC_BUTTONW, WS_TABSTOP | BS_PUSHBUTTON, 0};
    case ViewerControlKind::kCheckBox:
      return {WC_BUTTONW, WS_TABSTOP | BS_AUTOCHECKBOX, 0};
    case ViewerControlKind::kComboBox:
      return {WC_COMBOBOXW, WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 0};
    case ViewerControlKind::kSpinBox:
      return {WC_EDITW, WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE};
    case ViewerControlKind::kLabel:
      return {WC_STATICW, SS_LEFT | SS_NOPREFIX, 0};
    case ViewerControlKind::kPicture:
      return {kPictureClass, WS_TABSTOP | WS_HSCROLL | WS_VSCROLL, WS_EX_CLIENTEDGE};
    case ViewerControlKind::kPalette:
      return {kPaletteClass, 0, 0};
  }
  return {WC_STATICW, 0, 0};
}

// Tab stops in the design's tab order first (their creation order is the order of Tab), then
// the rest.
std::vector<std::size_t> CreationOrder() {
  std::array<int, vd::kViewerControls.size()> tabOrders{};
  for (std::size_t i = 0; i < tabOrders.size(); ++i) tabOrders[i] = vd::kViewerControls[i].tabOrder;
  return win32::CreationOrder(tabOrders, vd::kNoTabStop, /*untabbedFirst=*/false);
}

// The window's procedure data: the ViewerWindow passed at creation.
template <typename Window>
Window* Attached(HWND window, UINT message, LPARAM lParam) {
  // WM_NCCREATE carries the pointer given to CreateWindowExW(), which is stored for later
  // messages. A message that comes before it, such as the first WM_GETMINMAXINFO, gets null, so
  // the window procedures must allow for that.
  if (message == WM_NCCREATE) {
    auto* self = static_cast<Window*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    return self;
  }
  return reinterpret_cast<Window*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
}

SIZE ClientSize(HWND window) {
  RECT r{};
  ::GetClientRect(window, &r);
  return {r.right - r.left, r.bottom - r.top};
}

// Where a scroll bar's `request` (WM_HSCROLL's or WM_VSCROLL's low word) moves its position, or
// nothing for a request that does not move it; `line` is one arrow click.
std::optional<int> ScrolledPosition(const SCROLLINFO& info, WORD request, int line) {
  // The result may lie outside the bar's range, for example below 0 after an arrow click at the
  // start. The callers store it and rely on SettlePage() or RefreshPicture() to clamp it.
  switch (request) {
    case SB_LINEUP:
      return info.nPos - line;
    case SB_LINEDOWN:
      return info.nPos + line;
    case SB_PAGEUP:
      return info.nPos - static_cast<int>(info.nPage);
    case SB_PAGEDOWN:
      return info.nPos + static_cast<int>(info.nPage);
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
      // nTrackPos has the full 32 bits, whereas the message itself carries just 16 bits of the
      // thumb's position.
      return info.nTrackPos;
    case SB_TOP:
      return 0;
    case SB_BOTTOM:
      return info.nMax;
    default:
      return std::nullopt;
  }
}

// Sets a scroll bar over `length` pixels of which `page` are in view from `position`; the system
// hides it when all of them are. An unchanged bar is left alone: setting it draws it again,
// which on every frame of playback costs more than the frame.
void SetScrollBar(HWND window, int bar, int length, int page, int position) {
  SCROLLINFO info{sizeof info, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 0, 0, 0, 0};
  // The range includes its last value, hence the - 1: 600 pixels with 400 in view give a maximum
  // of 599, and the bar stops at 599 - 400 + 1 = 200, the last useful scroll position.
  info.nMax = std::max(0, length - 1);
  info.nPage = static_cast<UINT>(std::max(0, page));
  info.nPos = position;
  SCROLLINFO now{sizeof now, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 0, 0, 0, 0};
  // `position` must already be clamped. The system clamps what it stores, so a position out of
  // range would differ on each call and the bar would be set again every time.
  if (::GetScrollInfo(window, bar, &now) && now.nMin == info.nMin && now.nMax == info.nMax &&
      now.nPage == info.nPage && now.nPos == info.nPos) {
    return;
  }
  ::SetScrollInfo(window, bar, &info, TRUE);
}

// Sets a window's text unless it is already that (setting it draws the control again).
void SetText(HWND window, std::string_view text) {
  const std::wstring wide = WideFromUtf8(text);
  if (WindowText(window) != wide) ::SetWindowTextW(window, wide.c_str());
}

// Sets `flag` for as long as it lives.
class RaisedFlag {
 public:
  explicit RaisedFlag(bool& flag) : flag_(flag) { flag_ = true; }
  // Lowers the flag to false whatever it was before, so two of these must not be nested on one
  // flag.
  ~RaisedFlag() { flag_ = false; }
  RaisedFlag(const RaisedFlag&) = delete;
  RaisedFlag& operator=(const RaisedFlag&) = delete;

 private:
  bool& flag_;
};

}  // namespace

// The model opens the source before anything of the window exists, so a source that cannot be used
// throws without leaving a window behind. After that the order matters: the controls need the font
// and the window, Layout() needs the controls, and the centre can be brought into view only when
// the picture has its size.
ViewerWindow::ViewerWindow(viewer::ViewerSource source, std::shared_ptr<ViewerDialogs> dialogs,
                           bool endsApplication)
    : model_(std::move(source)), dialogs_(std::move(dialogs)), endsApplication_(endsApplication) {
  INITCOMMONCONTROLSEX classes{sizeof classes, ICC_STANDARD_CLASSES | ICC_UPDOWN_CLASS};
  ::InitCommonControlsEx(&classes);
  RegisterWindowClass(kWindowClass, &ViewerWindow::WindowProc,
                      reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1), "the viewer's window class");
  // No background brush for the picture and the palette: their paint code fills the whole area
  // itself, and erasing it first would flicker.
  RegisterWindowClass(kPictureClass, &ViewerWindow::PictureProc, nullptr,
                      "the viewer's picture class", CS_DBLCLKS);
  RegisterWindowClass(kPaletteClass, &ViewerWindow::PaletteProc, nullptr,
                      "the viewer's palette class");
  // Font and scale come before the window, because the page size and the frame below are computed
  // from the scale.
  std::tie(font_, scale_) = CreateWindowFont();

  // A window cut to a screen smaller than the design starts at the work area's corner, all of
  // it on the screen; the page of controls scrolls within it.
  const RECT work = WorkAreaOf(nullptr);
  const SIZE page = PageSize();
  const SIZE frame = FrameSizeWithin(page, kWindowStyle, work);
  RECT whole{0, 0, page.cx, page.cy};
  ::AdjustWindowRectEx(&whole, kWindowStyle, FALSE, 0);
  // Either dimension being smaller than the full design frame counts as cut; otherwise the system
  // chooses the place.
  const bool cut = frame.cx < whole.right - whole.left || frame.cy < whole.bottom - whole.top;
  const std::wstring title = WideFromUtf8(model_.Title());
  ::CreateWindowExW(0, kWindowClass, title.c_str(), kWindowStyle,
                    cut ? static_cast<int>(work.left) : CW_USEDEFAULT,
                    cut ? static_cast<int>(work.top) : CW_USEDEFAULT, frame.cx, frame.cy, nullptr,
                    nullptr, ::GetModuleHandleW(nullptr), this);
  // The returned handle is not needed: WindowProc() stores it during WM_NCCREATE, and WM_NCDESTROY
  // clears it again if creation fails later.
  if (handle_ == nullptr) {
    // Read before DeleteObject(), which could replace the thread's last error. The font is deleted
    // here because a constructor that throws does not run its destructor.
    const std::string reason = windows::LastError().message();
    ::DeleteObject(font_);
    throw Error("Cannot create the viewer window (" + reason + ")");
  }
  CreateControls();
  FillActions();
  Layout();
  Refresh();
  KeepCenterInView();  // the crosshair in view from the start
  // Just a source folder is watched for changes; a viewer on another source has no reload timer.
  if (model_.IsSourceFolder())
    ::SetTimer(handle_, kReloadTimer, vd::kReloadPollMilliseconds, nullptr);
  ::DragAcceptFiles(handle_, TRUE);
}

ViewerWindow::~ViewerWindow() {
  // DestroyWindow() sends WM_DESTROY and WM_NCDESTROY to this object before it returns, while the
  // model and the other members still exist. The font goes afterwards, when no control uses it any
  // more.
  if (handle_ != nullptr) ::DestroyWindow(handle_);
  if (font_ != nullptr) ::DeleteObject(font_);
}

void ViewerWindow::Show(int showCommand) {
  ::ShowWindow(handle_, showCommand);
  ::UpdateWindow(handle_);
  ::SetFocus(Control(ViewerControlId::kActionList));
}

// ---- Controls ---------------------------------------------------------------------------------

void ViewerWindow::CreateControls() {
  // controls_ is indexed by the design's position, not by the order of creation, so Control()
  // finds a control by its id.
  for (const std::size_t i : CreationOrder()) controls_[i] = CreateControl(vd::kViewerControls[i]);
}

HWND ViewerWindow::CreateControl(const ViewerControlDesign& control) {
  const ControlClass kind = ClassOf(control);
  const bool shown = model_.Shown(control.id);
  const std::wstring text = WideFromUtf8(control.text);
  // Created without a size, which Layout() gives. The menu argument of a child window is its
  // command id, and `this` reaches the picture's and palette's procedures through Attached().
  const HWND window = ::CreateWindowExW(
      kind.exStyle, kind.name, text.c_str(), WS_CHILD | (shown ? WS_VISIBLE : 0u) | kind.style, 0,
      0, 0, 0, handle_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(CommandId(control.id))),
      ::GetModuleHandleW(nullptr), this);
  if (window == nullptr) {
    throw Error("Cannot create the control " + std::string(control.name) + " (" +
                windows::LastError().message() + ")");
  }
  ::SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  switch (control.kind) {
    // The items' order is a contract: OnCommand() casts an item's index to viewer::Background, and
    // Refresh() selects by the same number.
    case ViewerControlKind::kComboBox:
      for (const std::string_view item : vd::kBackgroundItems) {
        ::SendMessageW(window, CB_ADDSTRING, 0,
                       reinterpret_cast<LPARAM>(WideFromUtf8(item).c_str()));
      }
      break;
    case ViewerControlKind::kSpinBox: {
      // UDS_SETBUDDYINT makes the arrows write their value into the edit field, which then sends
      // EN_CHANGE just as typing does. The field is attached in Layout(), once it has its place.
      const HWND arrows =
          ::CreateWindowExW(0, UPDOWN_CLASSW, nullptr,
                            WS_CHILD | (shown ? WS_VISIBLE : 0u) | UDS_SETBUDDYINT |
                                UDS_ALIGNRIGHT | UDS_ARROWKEYS | UDS_NOTHOUSANDS,
                            0, 0, 0, 0, handle_, nullptr, ::GetModuleHandleW(nullptr), nullptr);
      const viewer::SpinRange range = viewer::RangeOf(control.id);
      ::SendMessageW(arrows, UDM_SETRANGE32, static_cast<WPARAM>(range.low), range.high);
      arrows_[Index(control.id)] = arrows;
      break;
    }
    default:
      break;
  }
  return window;
}

// What a control with a caption needs so that none of it is cut: its text in the window's font
// (measured, since fonts differ between systems), plus a check box's box and a button's edges.
int ViewerWindow::WidthForText(const ViewerControlDesign& control) const {
  // A control without a caption in the design gets 0, so Layout() keeps the design's width for it.
  if (control.text.empty()) return 0;
  const int text = TextWidth(font_, WideFromUtf8(control.text));
  switch (control.kind) {
    case ViewerControlKind::kButton:
      return text + scale_.Apply(12);
    case ViewerControlKind::kCheckBox:
      return text + ::GetSystemMetrics(SM_CXMENUCHECK) + scale_.Apply(6);
    case ViewerControlKind::kLabel:
      return text + 1;
    default:
      return 0;
  }
}

SIZE ViewerWindow::PageSize() const {
  return {scale_.Apply(vd::kClientWidth), scale_.Apply(vd::kClientHeight)};
}

// The page's scroll bars for the client area as it is now, and the page's position within them.
// Showing one bar narrows the area, which may call for the other: settled twice.
SIZE ViewerWindow::SettlePage() {
  const SIZE page = PageSize();
  for (int pass = 0; pass < 2; ++pass) {
    const SIZE client = ClientSize(handle_);
    // The furthest position leaves the page's end at the client area's edge: a page 900 high in an
    // area 700 high scrolls from 0 to 200. A page that fits is held at 0.
    pageX_ = std::clamp(pageX_, 0, std::max(0, static_cast<int>(page.cx - client.cx)));
    pageY_ = std::clamp(pageY_, 0, std::max(0, static_cast<int>(page.cy - client.cy)));
    SetScrollBar(handle_, SB_HORZ, page.cx, client.cx, pageX_);
    SetScrollBar(handle_, SB_VERT, page.cy, client.cy, pageY_);
  }
  // Measured again, since the second pass may have shown or hidden a bar.
  return ClientSize(handle_);
}

// The design's places, scaled, grown as the design says for a window larger than its minimum,
// or (in a smaller one) shifted by the page's scroll position.
void ViewerWindow::Layout() {
  // Without this guard SettlePage() would lead back here: a bar that appears sends WM_SIZE, whose
  // handler calls Layout() in the middle of placing the controls.
  if (layingOut_) return;  // the page's scroll bars coming or going resize the client area
  std::optional<RaisedFlag> layingOut(std::in_place, layingOut_);
  const SIZE client = SettlePage();
  // What the client area has beyond the scaled design: 1000 pixels against 900 give 100 to share
  // out by Grown(). A smaller area gives a negative number.
  const int extraWidth = static_cast<int>(client.cx) - scale_.Apply(vd::kClientWidth);
  const int extraHeight = static_cast<int>(client.cy) - scale_.Apply(vd::kClientHeight);
  for (const ViewerControlDesign& control : vd::kViewerControls) {
    const vd::ViewerBounds& b = control.bounds;
    const vd::ViewerBounds scaled{scale_.Apply(b.left), scale_.Apply(b.top), scale_.Apply(b.width),
                                  scale_.Apply(b.height)};
    vd::ViewerBounds place = vd::Grown(control.id, scaled, extraWidth, extraHeight);
    place.width = std::max(place.width, WidthForText(control));
    // A combo box's height includes its open list, so one line becomes seven: 24 pixels turn into
    // 168.
    if (control.kind == ViewerControlKind::kComboBox) place.height *= 1 + kComboDropDownLines;
    const HWND window = controls_[Index(control.id)];
    ::MoveWindow(window, place.left - pageX_, place.top - pageY_, place.width, place.height, FALSE);
    // The arrows place themselves at the field's right edge and take their width from it.
    // Attaching them again after each move puts them there anew, with the field back at its full
    // width beforehand.
    if (const HWND arrows = arrows_[Index(control.id)]) {
      ::SendMessageW(arrows, UDM_SETBUDDY, reinterpret_cast<WPARAM>(window), 0);
    }
  }
  // Lowered before the picture is refreshed, so the flag covers just the placing of controls.
  layingOut.reset();
  RefreshPicture();
  ::InvalidateRect(handle_, nullptr, TRUE);
}

void ViewerWindow::FillActions() {
  // Rows are added in the model's order, and OnCommand() passes a row's index straight back to
  // SelectRow() or GoToProblem(). Emptying the list drops its selection, which the next Refresh()
  // restores for the actions.
  const HWND list = Control(ViewerControlId::kActionList);
  ::SendMessageW(list, LB_RESETCONTENT, 0, 0);
  for (const viewer::ActionRow& row : model_.Actions()) {
    ::SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(WideFromUtf8(row.text).c_str()));
  }
  const HWND problems = Control(ViewerControlId::kProblemList);
  ::SendMessageW(problems, LB_RESETCONTENT, 0, 0);
  for (const std::string& text : model_.ProblemTexts()) {
    ::SendMessageW(problems, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(WideFromUtf8(text).c_str()));
  }
}

void ViewerWindow::SetSpinValue(ViewerControlId id, int value) {
  // A field that already shows the value is left alone, which keeps its caret and selection. Text
  // that is not a number differs from each value and is replaced.
  if (SpinText(Control(id)) == value) return;
  ::SendMessageW(arrows_[Index(id)], UDM_SETPOS32, 0, value);
}

// Copies the model into the controls. `typing` is the edit field the user is working in, if any:
// its text is not touched, because writing the model's value into a half-typed number would change
// it under the user's hands.
void ViewerWindow::Refresh(HWND typing) {
  // Setting a spin box sends EN_CHANGE at once. OnCommand() ignores notifications while this flag
  // is up, so the model's values do not come back as user edits.
  refreshing_ = true;
  SetText(handle_, model_.Title());
  ::SendMessageW(Control(ViewerControlId::kActionList), LB_SETCURSEL,
                 static_cast<WPARAM>(model_.SelectedRow()), 0);
  const std::string_view play = model_.Playing() ? vd::kPauseText : vd::kPlayText;
  SetText(Control(ViewerControlId::kPlayButton), play);
  for (const ViewerControlDesign& control : vd::kViewerControls) {
    const bool enabled = model_.Enabled(control.id);
    ::EnableWindow(Control(control.id), enabled);
    if (const HWND arrows = arrows_[Index(control.id)]) ::EnableWindow(arrows, enabled);
  }
  const auto spin = [&](ViewerControlId id, int value) {
    if (Control(id) != typing) SetSpinValue(id, value);
  };
  spin(ViewerControlId::kDelaySpin, model_.Delay());
  spin(ViewerControlId::kZoomSpin, model_.Zoom());
  spin(ViewerControlId::kOnionFramesSpin, model_.OnionFrames());
  spin(ViewerControlId::kOnionOpacitySpin, model_.OnionOpacity());
  ::SendMessageW(Control(ViewerControlId::kBackgroundCombo), CB_SETCURSEL,
                 static_cast<WPARAM>(model_.BackgroundKind()), 0);
  ::SendMessageW(Control(ViewerControlId::kMarkerCheck), BM_SETCHECK,
                 model_.CenterMarker() ? BST_CHECKED : BST_UNCHECKED, 0);
  ::SendMessageW(Control(ViewerControlId::kOnionCheck), BM_SETCHECK,
                 model_.OnionSkin() ? BST_CHECKED : BST_UNCHECKED, 0);
  SetText(Control(ViewerControlId::kFrameLabel), model_.FrameText());
  if (model_.IsSourceFolder()) {
    // Centres that cannot be edited here (an Aseprite slice's) are still shown.
    const bool shown = model_.CanEditCenters() || !model_.CenterOriginText().empty();
    // Centres that are not to be shown appear as a default Center.
    const Center center = shown ? model_.CurrentCenter() : Center{};
    spin(ViewerControlId::kCenterXSpin, center.x);
    spin(ViewerControlId::kCenterYSpin, center.y);
    ::SendMessageW(Control(ViewerControlId::kReduceCheck), BM_SETCHECK,
                   model_.ReduceColors() ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  SetText(Control(ViewerControlId::kErrorLabel), model_.MessageText());
  refreshing_ = false;
  // Outside the flag, since it changes no control that reports an edit.
  RefreshPicture();
}

// The composed picture as a 32-bit BGRA DIB, and the picture's scroll bars for it.
void ViewerWindow::RefreshPicture() {
  const HWND picture = Control(ViewerControlId::kPicture);
  // Null while the control is still being created, as messages sent during creation can already
  // lead here, and again once the window is gone.
  if (picture == nullptr) return;
  // Just the size is taken from the model here; the pixels are composed in PaintPicture() when the
  // invalidated area is painted.
  const auto [width, height] = model_.PictureSize();
  pictureWidth_ = static_cast<int>(width);
  pictureHeight_ = static_cast<int>(height);
  // Showing a scroll bar narrows the area, which may call for the other: settle twice.
  for (int pass = 0; pass < 2; ++pass) {
    const SIZE area = ClientSize(picture);
    // This is where positions set by ScrollPicture(), KeepCenterInView() and ZoomAround() are
    // brought into range: a picture 1000 wide in an area of 400 scrolls from 0 to 600, and one
    // that fits is held at 0.
    scrollX_ = std::clamp(scrollX_, 0, std::max(0, pictureWidth_ - static_cast<int>(area.cx)));
    scrollY_ = std::clamp(scrollY_, 0, std::max(0, pictureHeight_ - static_cast<int>(area.cy)));
    SetScrollBar(picture, SB_HORZ, pictureWidth_, area.cx, scrollX_);
    SetScrollBar(picture, SB_VERT, pictureHeight_, area.cy, scrollY_);
  }
  ::InvalidateRect(picture, nullptr, FALSE);
  ::InvalidateRect(Control(ViewerControlId::kPalette), nullptr, FALSE);
}

// ---- Painting ---------------------------------------------------------------------------------

// The picture in the middle of the area when it fits, else from the scroll position; the rest
// of the area in the application workspace colour. Only the part in view is composed.
void ViewerWindow::PaintPicture(HWND picture, HDC dc) {
  const SIZE area = ClientSize(picture);
  // `left` is where the picture's first column falls in the area. A picture 300 wide in an area of
  // 400 starts at 50; one 1000 wide scrolled by 200 starts at -200. ZoomAround() repeats this
  // calculation, so the two must stay the same.
  const int left = pictureWidth_ < area.cx ? (area.cx - pictureWidth_) / 2 : -scrollX_;
  const int top = pictureHeight_ < area.cy ? (area.cy - pictureHeight_) / 2 : -scrollY_;
  const int partLeft = std::max(0, -left);
  const int partTop = std::max(0, -top);
  // The visible part in the picture's own pixels. In the second case above partLeft is 200 and
  // partWidth is min(1000, 400 + 200) - 200 = 400, exactly the area's width.
  const int partWidth = std::min(pictureWidth_, static_cast<int>(area.cx) - left) - partLeft;
  const int partHeight = std::min(pictureHeight_, static_cast<int>(area.cy) - top) - partTop;
  if (partWidth > 0 && partHeight > 0) {
    const preview::RgbaPicture part =
        model_.ComposePart({partLeft, partTop, static_cast<std::uint32_t>(partWidth),
                            static_cast<std::uint32_t>(partHeight)});
    // bgra_ is a member so that its memory is reused from one paint to the next.
    bgra_.resize(part.rgba.size());
    for (std::size_t i = 0; i + 3 < part.rgba.size(); i += 4) {
      // The model gives red first while the DIB wants blue first, so the two are swapped. Rows of
      // 32-bit pixels need no padding.
      bgra_[i] = part.rgba[i + 2];
      bgra_[i + 1] = part.rgba[i + 1];
      bgra_[i + 2] = part.rgba[i];
      bgra_[i + 3] = 255;
    }
    const int width = static_cast<int>(part.width);
    const int height = static_cast<int>(part.height);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    const int x = left + partLeft;
    const int y = top + partTop;
    ::StretchDIBits(dc, x, y, width, height, 0, 0, width, height, bgra_.data(), &info,
                    DIB_RGB_COLORS, SRCCOPY);
    ::ExcludeClipRect(dc, x, y, x + width, y + height);
  }
  const RECT all{0, 0, area.cx, area.cy};
  ::FillRect(dc, &all, ::GetSysColorBrush(COLOR_APPWORKSPACE));
  ::SelectClipRgn(dc, nullptr);
  if (::GetFocus() == picture) {
    // The keyboard is the picture's: a frame around the area, as dialogs show focus.
    RECT frame = all;
    ::InflateRect(&frame, -1, -1);
    ::DrawFocusRect(dc, &frame);
  }
}

// One swatch per palette colour, side by side across the strip.
void ViewerWindow::PaintPalette(HWND palette) {
  PAINTSTRUCT paint;
  // BeginPaint() marks the area as painted; without it the system would keep sending WM_PAINT.
  const HDC dc = ::BeginPaint(palette, &paint);
  const SIZE area = ClientSize(palette);
  const RECT all{0, 0, area.cx, area.cy};
  ::FillRect(dc, &all, ::GetSysColorBrush(COLOR_BTNFACE));
  const std::vector<preview::Rgba> colors = model_.PaletteStrip();
  const auto count = static_cast<long long>(colors.size());
  for (long long i = 0; i < count; ++i) {
    // Each edge is computed from the whole width, so rounding leaves no gaps: three colours over
    // 100 pixels cover 0 to 33, 33 to 66 and 66 to 100. With no colours the loop does not run and
    // the strip stays plain.
    const RECT swatch{static_cast<LONG>(area.cx * i / count), 0,
                      static_cast<LONG>(area.cx * (i + 1) / count), area.cy};
    const preview::Rgba c = colors[static_cast<std::size_t>(i)];
    const HBRUSH brush = ::CreateSolidBrush(RGB(c.red, c.green, c.blue));
    ::FillRect(dc, &swatch, brush);
    ::DeleteObject(brush);
  }
  ::EndPaint(palette, &paint);
}

void ViewerWindow::ScrollPicture(int bar, WPARAM request) {
  const HWND picture = Control(ViewerControlId::kPicture);
  // SIF_ALL includes the thumb's tracking position, which ScrolledPosition() needs during a drag.
  SCROLLINFO info{sizeof info, SIF_ALL, 0, 0, 0, 0, 0};
  ::GetScrollInfo(picture, bar, &info);
  const std::optional<int> position = ScrolledPosition(info, LOWORD(request), kScrollLine);
  if (!position) return;
  (bar == SB_HORZ ? scrollX_ : scrollY_) = *position;
  // Clamps the new position, sets the bar and has the picture painted again.
  RefreshPicture();
}

// The page of controls, scrolled by its own scroll bars (a window smaller than the design).
void ViewerWindow::ScrollPage(int bar, WORD request, int lines) {
  SCROLLINFO info{sizeof info, SIF_ALL, 0, 0, 0, 0, 0};
  if (!::GetScrollInfo(handle_, bar, &info)) return;  // no bar: the whole page is in view
  // `lines` multiplies the arrow step alone, not a page step. One wheel notch asks for three
  // lines, which is 48 pixels at a scale of 1.
  const std::optional<int> position =
      ScrolledPosition(info, request, lines * scale_.Apply(kScrollLine));
  if (!position) return;
  // The axis that is not being scrolled keeps its position.
  MovePage(bar == SB_HORZ ? *position : pageX_, bar == SB_VERT ? *position : pageY_);
}

void ViewerWindow::MovePage(int x, int y) {
  if (x == pageX_ && y == pageY_) return;
  pageX_ = x;
  pageY_ = y;
  // Layout() clamps the position and moves the controls without repainting them, so the window and
  // its children are redrawn afterwards.
  Layout();
  ::RedrawWindow(handle_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

// The least scrolling of the page that brings `control` into view, its left and top edges
// first where it is larger than the client area.
void ViewerWindow::ScrollIntoView(HWND control) {
  // Focus may be nowhere or in another window; just direct children of this window have a place on
  // the page.
  if (control == nullptr || ::GetParent(control) != handle_) return;
  RECT r{};
  ::GetWindowRect(control, &r);
  ::MapWindowPoints(nullptr, handle_, reinterpret_cast<POINT*>(&r), 2);
  const SIZE client = ClientSize(handle_);
  const auto shift = [](LONG low, LONG high, LONG room) {
    // For an area 600 high, a control from 650 to 680 is 80 past the end and the page moves by 80.
    // One at -30 moves it back by 30. One from 100 to 900 would lose its top if moved by 300, so
    // it moves by 100 and its top lands at 0.
    const LONG past = std::max<LONG>(0, high - room);
    return static_cast<int>(low - past < 0 ? low : past);
  };
  MovePage(pageX_ + shift(r.left, r.right, client.cx), pageY_ + shift(r.top, r.bottom, client.cy));
}

// ---- Actions ----------------------------------------------------------------------------------

void ViewerWindow::PlayClick() {
  // The model changes first, because RestartPlayTimer() reads the playing state from it.
  model_.SetPlaying(!model_.Playing());
  RestartPlayTimer();
  Refresh();
}

void ViewerWindow::RestartPlayTimer() {
  // To be called after anything that may start or stop playback or change the delay. Setting a
  // timer with the same id replaces the running one, so the current frame gets a whole delay from
  // now.
  if (model_.Playing()) {
    const std::chrono::milliseconds delay(model_.Delay());
    schedule_.Start(viewer::PlaybackSchedule::Clock::now(), delay);
    ::SetTimer(handle_, kPlayTimer, static_cast<UINT>(delay.count()), nullptr);
  } else {
    ::KillTimer(handle_, kPlayTimer);
  }
}

void ViewerWindow::ExportClick() {
  // One export at a time for each viewer.
  if (model_.CurrentExport()) return;
  const std::optional<std::filesystem::path> folder = dialogs_->ChooseExportFolder(handle_);
  if (!folder) return;
  // Each step reaches the window as a posted message, never straight from the thread.
  const HWND window = handle_;
  // The callback holds the window handle and not this object, so a late call touches no member.
  // Messages posted before the progress window below exists wait in the queue until this click has
  // been handled.
  if (!model_.StartExport(*folder,
                          [window] { ::PostMessageW(window, kExportChangedMessage, 0, 0); })) {
    return;
  }
  exportProgress_ = std::make_unique<ExportProgressWindow>(
      handle_, font_, scale_, viewer::ExportingText(model_.CurrentExport()->Request()),
      [this] { model_.CancelExport(); });
  Refresh();  // Export is disabled while it runs
}

void ViewerWindow::OnExportChanged() {
  const viewer::ExportJob* job = model_.CurrentExport();
  // Several messages may be queued for one export, and each looks at the present state instead of
  // carrying one. Those left over after the end find no job and do nothing.
  if (job == nullptr) return;
  if (!job->Ended()) {
    if (exportProgress_) exportProgress_->Show(job->Progress());
    return;
  }
  const std::optional<viewer::ExportOutcome> outcome = model_.FinishExport();
  // The progress window goes before a message box opens, so the two are not on the screen
  // together.
  exportProgress_.reset();
  // RequestClose() hid the window and left its destruction to this moment; the outcome is not
  // reported then.
  if (closing_) {
    ::DestroyWindow(handle_);
    return;
  }
  Refresh();
  if (!outcome) return;
  switch (outcome->end) {
    case viewer::ExportEnd::kDone:
      dialogs_->ShowMessage(handle_, outcome->text);  // where it wrote
      break;
    case viewer::ExportEnd::kFailed:
      dialogs_->ShowError(handle_, ErrorBoxText(outcome->text));
      break;
    case viewer::ExportEnd::kCancelled:
      break;  // the user asked for it
  }
}

void ViewerWindow::SaveVdClick() {
  // The timers wait while the dialogs are open, however they end.
  struct Asking {
    // Raised until the function is left by a return or an exception. In OnTimer() it holds back
    // the reload check, which could otherwise replace the source behind an open dialog; playback
    // goes on.
    bool& flag;
    explicit Asking(bool& asking) : flag(asking) { flag = true; }
    ~Asking() { flag = false; }
    Asking(const Asking&) = delete;
    Asking& operator=(const Asking&) = delete;
  } asking(asking_);
  // A No keeps kLeave and the save still goes ahead; a Cancel here or in the file dialog gives the
  // whole thing up.
  viewer::UnsavedCenters unsaved = viewer::UnsavedCenters::kLeave;
  if (model_.Unsaved()) {
    const Answer answer =
        dialogs_->Ask(handle_, std::string(vd::kUnsavedSaveVdQuestion), /*withCancel=*/true);
    if (answer == Answer::kCancel) return;
    if (answer == Answer::kYes) unsaved = viewer::UnsavedCenters::kSave;
  }
  const std::optional<std::filesystem::path> file =
      dialogs_->ChooseSaveVdFile(handle_, model_.ProposedVdFile());
  if (!file) return;
  try {
    model_.SaveVdFile(*file, unsaved);
  } catch (...) {
    FillActions();  // the centres may have been saved and the folder converted again
    throw;          // to the error box, through the window procedure
  }
  FillActions();
}

void ViewerWindow::OnTimer(UINT_PTR timer) {
  if (timer == kPlayTimer) {
    // The model decides on each tick whether playback goes on, so the state is read again before
    // the timer is set.
    model_.Tick();
    if (model_.Playing()) {
      // The next frame at its time from Play on, however late this tick came.
      const auto wait = schedule_.Next(viewer::PlaybackSchedule::Clock::now());
      ::SetTimer(handle_, kPlayTimer, static_cast<UINT>(std::max<long long>(wait.count(), 0)),
                 nullptr);
    } else {
      ::KillTimer(handle_, kPlayTimer);
    }
    Refresh();
    return;
  }
  if (timer != kReloadTimer || asking_) return;
  switch (model_.CheckSource()) {
    case viewer::SourceCheck::kNothing:
      return;
    case viewer::SourceCheck::kReload:
      break;
    case viewer::SourceCheck::kAskReload: {
      // The message box runs a message loop of its own, in which this timer keeps firing. Without
      // the flag each tick could open another question on top of the first.
      asking_ = true;
      const Answer answer = dialogs_->Ask(handle_, std::string(vd::kUnsavedReloadQuestion), false);
      asking_ = false;
      if (answer != Answer::kYes) {
        // Tells the model that this change was turned down; the viewer keeps what it has.
        model_.DeclineReload();
        Refresh();
        return;
      }
      break;
    }
  }
  ReloadClick();
}

void ViewerWindow::ReloadClick() {
  model_.Reload();
  // A reload can change the actions and problems, so both lists are filled again before Refresh()
  // selects the row.
  FillActions();
  Refresh();
}

// True when the key was used. TranslateDialogKeys() also comes here for Ctrl+Z and Ctrl+Y pressed
// in other controls, so the undo branch must not depend on the picture having the focus.
bool ViewerWindow::OnPictureKey(WPARAM key, bool shift, bool control) {
  if (control && (key == 'Z' || key == 'Y')) {
    key == 'Z' ? model_.Undo() : model_.Redo();
    Refresh();
    return true;
  }
  // Other Ctrl combinations are left to the system, so that Ctrl with an arrow does not act as the
  // arrow alone.
  if (control) return false;
  std::optional<viewer::ViewerKey> pressed;
  switch (key) {
    case VK_SPACE:
    case VK_RETURN:
      pressed = viewer::ViewerKey::kPlayPause;
      break;
    case VK_OEM_COMMA:
      pressed = viewer::ViewerKey::kStepBack;
      break;
    case VK_OEM_PERIOD:
      pressed = viewer::ViewerKey::kStepForward;
      break;
    case VK_LEFT:
      pressed = viewer::ViewerKey::kLeft;
      break;
    case VK_RIGHT:
      pressed = viewer::ViewerKey::kRight;
      break;
    case VK_UP:
      pressed = viewer::ViewerKey::kUp;
      break;
    case VK_DOWN:
      pressed = viewer::ViewerKey::kDown;
      break;
    default:
      return false;
  }
  if (!model_.PressKey(*pressed, shift)) return false;
  // The key may have started or stopped playback.
  RestartPlayTimer();
  Refresh();
  return true;
}

void ViewerWindow::KeepCenterInView() {
  const SIZE area = ClientSize(Control(ViewerControlId::kPicture));
  const auto [x, y] = model_.CenterInPicture();
  // Puts the centre in the middle of the area: at 500 in an area of 400 the scroll position
  // becomes 300. Near an edge the result may be out of range, which RefreshPicture() corrects.
  scrollX_ = x - static_cast<int>(area.cx) / 2;
  scrollY_ = y - static_cast<int>(area.cy) / 2;
  RefreshPicture();  // within the picture
}

// Ctrl + wheel at `pointer` (the picture control's pixels): the frame's pixel under it stays.
void ViewerWindow::ZoomAround(int steps, POINT pointer) {
  const SIZE area = ClientSize(Control(ViewerControlId::kPicture));
  const int left = pictureWidth_ < area.cx ? (area.cx - pictureWidth_) / 2 : -scrollX_;
  const int top = pictureHeight_ < area.cy ? (area.cy - pictureHeight_) / 2 : -scrollY_;
  // The pointer is turned into a position in the picture, and the model returns where that point
  // lies after zooming. With the pointer at 100 and `left` at -200 the point is 300; if it moves
  // to 600, scrolling to 500 puts it back under the pointer at 100.
  const auto [x, y] = model_.ZoomAround(steps, static_cast<int>(pointer.x) - left,
                                        static_cast<int>(pointer.y) - top);
  scrollX_ = x - static_cast<int>(pointer.x);
  scrollY_ = y - static_cast<int>(pointer.y);
  Refresh();
}

// The pointer's movement since the press (the picture control stays where it is).
void ViewerWindow::DragCenter(POINT to) {
  // The offset is the whole way from the press and not the step since the last message, so the
  // steps are not to be added up.
  model_.DragCenter(static_cast<int>(to.x - dragFrom_.x), static_cast<int>(to.y - dragFrom_.y));
  Refresh();
}

// False when the user cancels or the centres cannot be saved, and the window then stays. True
// means it is closed or, with an export running, hidden until OnExportChanged() destroys it.
// ViewerHooks relies on this answer when the main window closes.
bool ViewerWindow::RequestClose() {
  // Once closing has begun the question is not asked a second time.
  if (!closing_ && model_.Unsaved()) {
    asking_ = true;
    const Answer answer = dialogs_->Ask(handle_, std::string(vd::kUnsavedQuestion), true);
    asking_ = false;
    if (answer == Answer::kCancel) return false;
    if (answer == Answer::kYes) {
      try {
        model_.SaveCenters();
      } catch (const std::exception& failure) {
        ShowFailure(failure);
        return false;
      }
    }
  }
  if (model_.CurrentExport()) {
    // Its temporary files go with it; the window goes once the thread has stopped.
    closing_ = true;
    model_.CancelExport();
    ::KillTimer(handle_, kPlayTimer);
    ::KillTimer(handle_, kReloadTimer);
    exportProgress_.reset();
    ::ShowWindow(handle_, SW_HIDE);
    return true;
  }
  ::DestroyWindow(handle_);
  return true;
}

void ViewerWindow::OnSpinEdited(ViewerControlId id) {
  const HWND edit = Control(id);
  const std::optional<int> value = SpinText(edit);
  // An empty or unfinished number leaves the model at its last value.
  if (!value) return;
  switch (id) {
    case ViewerControlId::kDelaySpin:
      model_.SetDelay(*value);
      // The new delay counts from now; otherwise the timer would first run out with the old one.
      RestartPlayTimer();
      break;
    case ViewerControlId::kZoomSpin:
      model_.SetZoom(*value);
      // Refreshed first, because the new zoom can show or hide scroll bars and the centring below
      // measures the area. This case returns early, as the common Refresh() has been done.
      Refresh(edit);
      KeepCenterInView();
      return;
    case ViewerControlId::kOnionFramesSpin:
      model_.SetOnionFrames(*value);
      break;
    case ViewerControlId::kOnionOpacitySpin:
      model_.SetOnionOpacity(*value);
      break;
    case ViewerControlId::kCenterXSpin:
    case ViewerControlId::kCenterYSpin: {
      // Typed: every keystroke of the value is one undo step; each arrow click is one.
      ::GetFocus() == edit ? model_.BeginCenterTyping() : model_.EndCenterTyping();
      // Each field changes one coordinate; the other is taken from the model.
      const Center now = model_.CurrentCenter();
      model_.SetCenter(id == ViewerControlId::kCenterXSpin ? Center{*value, now.y}
                                                           : Center{now.x, *value});
      break;
    }
    default:
      return;
  }
  Refresh(edit);
}

// Turns a notification into a change of the model and ends in one Refresh(). Branches that return
// early have refreshed already or changed nothing. Both the id and the code are tested, since
// codes repeat between control classes: LBN_SELCHANGE and CBN_SELCHANGE are both 1.
void ViewerWindow::OnCommand(int id, int notification) {
  if (refreshing_) return;
  const auto is = [id](ViewerControlId control) { return id == CommandId(control); };
  if (notification == EN_KILLFOCUS &&
      (is(ViewerControlId::kCenterXSpin) || is(ViewerControlId::kCenterYSpin))) {
    model_.EndCenterTyping();  // the value is complete
    return;
  }
  if (notification == EN_CHANGE) {
    for (const ViewerControlId spin :
         {ViewerControlId::kDelaySpin, ViewerControlId::kZoomSpin,
          ViewerControlId::kOnionFramesSpin, ViewerControlId::kOnionOpacitySpin,
          ViewerControlId::kCenterXSpin, ViewerControlId::kCenterYSpin}) {
      if (is(spin)) OnSpinEdited(spin);
    }
    return;
  }
  if (is(ViewerControlId::kActionList) && notification == LBN_SELCHANGE) {
    const auto row =
        static_cast<int>(::SendMessageW(Control(ViewerControlId::kActionList), LB_GETCURSEL, 0, 0));
    // LB_GETCURSEL gives -1 when no row is selected.
    if (row >= 0) model_.SelectRow(row);
    RestartPlayTimer();
  } else if (is(ViewerControlId::kProblemList) && notification == LBN_SELCHANGE) {
    const auto row = static_cast<int>(
        ::SendMessageW(Control(ViewerControlId::kProblemList), LB_GETCURSEL, 0, 0));
    if (row < 0 || !model_.GoToProblem(static_cast<std::size_t>(row))) return;
    RestartPlayTimer();
  } else if (is(ViewerControlId::kBackgroundCombo) && notification == CBN_SELCHANGE) {
    const auto item = static_cast<int>(
        ::SendMessageW(Control(ViewerControlId::kBackgroundCombo), CB_GETCURSEL, 0, 0));
    if (item >= 0) model_.SetBackground(static_cast<viewer::Background>(item));
  } else if (notification != BN_CLICKED) {
    return;
  } else if (is(ViewerControlId::kPlayButton)) {
    PlayClick();
  } else if (is(ViewerControlId::kBackButton)) {
    model_.StepBack();
  } else if (is(ViewerControlId::kForwardButton)) {
    model_.StepForward();
  } else if (is(ViewerControlId::kMarkerCheck)) {
    // The box has already switched itself when BN_CLICKED arrives, so its state is read and passed
    // on, not inverted.
    model_.SetCenterMarker(
        ::SendMessageW(Control(ViewerControlId::kMarkerCheck), BM_GETCHECK, 0, 0) == BST_CHECKED);
  } else if (is(ViewerControlId::kOnionCheck)) {
    model_.SetOnionSkin(::SendMessageW(Control(ViewerControlId::kOnionCheck), BM_GETCHECK, 0, 0) ==
                        BST_CHECKED);
  } else if (is(ViewerControlId::kReduceCheck)) {
    const HCURSOR previous = ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));  // converting again
    model_.SetReduceColors(
        ::SendMessageW(Control(ViewerControlId::kReduceCheck), BM_GETCHECK, 0, 0) == BST_CHECKED);
    ::SetCursor(previous);
    FillActions();
  } else if (is(ViewerControlId::kExportButton)) {
    ExportClick();
  } else if (is(ViewerControlId::kSaveVdButton)) {
    SaveVdClick();
  } else if (is(ViewerControlId::kSameCenterButton)) {
    model_.SameCenterForAction();
  } else if (is(ViewerControlId::kUndoButton)) {
    model_.Undo();
  } else if (is(ViewerControlId::kRedoButton)) {
    model_.Redo();
  } else if (is(ViewerControlId::kSaveCentersButton)) {
    model_.SaveCenters();
    // Filled again here because the common Refresh() below does not touch the rows of the lists.
    FillActions();  // the centres' problems change with them
  } else if (is(ViewerControlId::kFitButton)) {
    const SIZE area = ClientSize(Control(ViewerControlId::kPicture));
    model_.SetZoom(model_.FitZoom(static_cast<int>(area.cx), static_cast<int>(area.cy)));
    Refresh();
    KeepCenterInView();
    return;
  } else if (is(ViewerControlId::kReloadButton)) {
    ReloadClick();
    return;
  } else {
    // Enter and Escape end here as IDOK and IDCANCEL: they come with the code 0, which equals
    // BN_CLICKED, but match none of the controls.
    return;
  }
  Refresh();
}

void ViewerWindow::Drop(const std::vector<std::filesystem::path>& files, int showCommand) {
  // Windows closed since the last drop are freed now, not while their own messages were being
  // handled.
  std::erase_if(droppedViewers_, [](const auto& viewer) { return viewer->Handle() == nullptr; });
  std::erase_if(droppedProjects_, [](const auto& project) { return project->Handle() == nullptr; });
  for (const std::filesystem::path& file : files) {
    std::error_code ignored;
    viewer::ViewerSource source;
    switch (viewer::ActionForDrop(file, std::filesystem::is_directory(file, ignored))) {
      case viewer::DropAction::kIgnore:
      case viewer::DropAction::kFillPath:
        // A folder is ignored along with unknown files, since this window has no path field to
        // fill. `continue` goes on to the next file, past the opening of a viewer below.
        continue;
      case viewer::DropAction::kOpenProject:
        try {
          auto project = std::make_unique<ProjectWindow>(file, dialogs_);
          project->Show(showCommand);
          droppedProjects_.push_back(std::move(project));
        } catch (const std::exception& failure) {
          // The error is reported for this file and the loop goes on, so one bad file does not
          // stop the others.
          dialogs_->ShowError(handle_, ErrorBoxText(failure.what()));
        }
        continue;
      case viewer::DropAction::kOpenAnimationFile:
        source = viewer::AnimationFileSource(file);
        break;
      case viewer::DropAction::kOpenViewer:
        source.vdFile = file;
        break;
    }
    try {
      auto viewer = std::make_unique<ViewerWindow>(std::move(source), dialogs_);
      viewer->Show(showCommand);
      droppedViewers_.push_back(std::move(viewer));
    } catch (const std::exception& failure) {
      dialogs_->ShowError(handle_, ErrorBoxText(failure.what()));
    }
  }
}

std::vector<ViewerWindow*> ViewerWindow::DroppedViewers() const {
  std::vector<ViewerWindow*> open;
  for (const auto& viewer : droppedViewers_) {
    if (viewer->Handle() != nullptr) open.push_back(viewer.get());
  }
  // The pointers stay owned by this viewer, and the next Drop() may free those whose windows have
  // closed.
  return open;
}

std::vector<ProjectWindow*> ViewerWindow::DroppedProjects() const {
  std::vector<ProjectWindow*> open;
  for (const auto& project : droppedProjects_) {
    if (project->Handle() != nullptr) open.push_back(project.get());
  }
  return open;
}

void ViewerWindow::ShowFailure(const std::exception& failure) {
  dialogs_->ShowError(handle_, failure.what());
}

// True when the message has been dealt with completely; the message loop must then not dispatch it
// again, as IsDialogMessageW() has already done so.
bool ViewerWindow::TranslateDialogKeys(MSG& message) {
  if (handle_ == nullptr) return false;
  // Ctrl+Z and Ctrl+Y undo and redo centre edits anywhere in the window but in the edit fields
  // (which have an undo of their own).
  if (message.message == WM_KEYDOWN && (message.wParam == 'Z' || message.wParam == 'Y') &&
      ::GetKeyState(VK_CONTROL) < 0 && ::IsChild(handle_, message.hwnd)) {
    wchar_t name[16] = {};
    ::GetClassNameW(message.hwnd, name, 16);
    if (std::wstring_view(name) != L"Edit" && OnPictureKey(message.wParam, false, true))
      return true;
  }
  // A control that Tab or an arrow gives the keyboard to is scrolled into view.
  const HWND focus = ::GetFocus();
  if (!::IsDialogMessageW(handle_, &message)) return false;
  // The message may have closed this window, so the handle is tested again before the focus is
  // used.
  if (handle_ != nullptr && ::GetFocus() != focus) ScrollIntoView(::GetFocus());
  return true;
}

// ---- Window procedures ------------------------------------------------------------------------

LRESULT CALLBACK ViewerWindow::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  ViewerWindow* self = Attached<ViewerWindow>(window, message, lParam);
  // Set this early so that the messages sent during CreateWindowExW() already find the handle,
  // which HandleMessage() passes to DefWindowProcW().
  if (message == WM_NCCREATE && self != nullptr) self->handle_ = window;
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

LRESULT ViewerWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      OnCommand(LOWORD(wParam), HIWORD(wParam));
      return 0;
    case WM_TIMER:
      OnTimer(wParam);
      return 0;
    case WM_SIZE:
      // Nothing can be placed before the controls exist, and a minimised window has no client area
      // worth laying out for.
      if (controls_[0] != nullptr && wParam != SIZE_MINIMIZED) Layout();
      return 0;
    case WM_HSCROLL:
    case WM_VSCROLL:
      // A scroll message from a control carries its handle in lParam; the window's own bars send
      // 0.
      if (lParam != 0) break;  // a spin box's arrows
      ScrollPage(message == WM_HSCROLL ? SB_HORZ : SB_VERT, LOWORD(wParam));
      return 0;
    case WM_MOUSEWHEEL: {
      // A delta of -240 is two notches down and scrolls by six lines. The picture's wheel messages
      // without Ctrl come here too, since the default procedure passes them to the parent.
      const int notches = GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA;
      if (notches != 0)
        ScrollPage(SB_VERT, notches > 0 ? SB_LINEUP : SB_LINEDOWN, 3 * std::abs(notches));
      return 0;
    }
    case WM_GETMINMAXINFO: {
      // The design's size, or the screen's where that is smaller.
      const SIZE frame = FrameSizeWithin(PageSize(), kWindowStyle, WorkAreaOf(handle_));
      auto* limits = reinterpret_cast<MINMAXINFO*>(lParam);
      // The limit applies to the whole window, so it is the frame's size with title and borders,
      // not the page's.
      limits->ptMinTrackSize = {frame.cx, frame.cy};
      return 0;
    }
    case WM_CTLCOLORSTATIC:
      if (reinterpret_cast<HWND>(lParam) == Control(ViewerControlId::kErrorLabel)) {
        const HDC dc = reinterpret_cast<HDC>(wParam);
        ::SetTextColor(dc, kErrorColor);
        ::SetBkColor(dc, ::GetSysColor(COLOR_BTNFACE));
        // The returned brush paints the label's background. It is a system brush, so nobody has to
        // delete it.
        return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
      }
      break;
    case WM_CLOSE:
      RequestClose();
      return 0;
    case WM_DROPFILES: {
      const auto drop = reinterpret_cast<HDROP>(wParam);
      const std::vector<std::filesystem::path> files = DroppedFiles(drop);
      ::DragFinish(drop);
      Drop(files);
      return 0;
    }
    case kExportChangedMessage:
      OnExportChanged();
      return 0;
    case WM_DESTROY:
      exportProgress_.reset();
      model_.AbandonExport();  // nothing from its thread reaches a window being destroyed
      ::KillTimer(handle_, kPlayTimer);
      ::KillTimer(handle_, kReloadTimer);
      if (endsApplication_) ::PostQuitMessage(0);
      return 0;
    case WM_NCDESTROY: {
      // The last message the window gets. The null handle tells the owners that this viewer is
      // closed, and the local copy serves the default procedure. Clearing the arrays keeps later
      // calls from using dead controls.
      const HWND window = std::exchange(handle_, nullptr);
      ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      controls_ = {};
      arrows_ = {};
      return ::DefWindowProcW(window, message, wParam, lParam);
    }
    default:
      break;
  }
  return ::DefWindowProcW(handle_, message, wParam, lParam);
}

LRESULT CALLBACK ViewerWindow::PictureProc(HWND window, UINT message, WPARAM wParam,
                                           LPARAM lParam) {
  ViewerWindow* self = Attached<ViewerWindow>(window, message, lParam);
  // The picture is a child, so its own end needs no work here; the handles are cleared by the
  // parent's WM_NCDESTROY.
  if (self == nullptr || message == WM_NCDESTROY) {
    return ::DefWindowProcW(window, message, wParam, lParam);
  }
  try {
    return self->HandlePictureMessage(window, message, wParam, lParam);
  } catch (const std::exception& failure) {
    self->ShowFailure(failure);
  }
  return 0;
}

LRESULT ViewerWindow::HandlePictureMessage(HWND picture, UINT message, WPARAM wParam,
                                           LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      PaintPicture(picture, ::BeginPaint(picture, &paint));
      ::EndPaint(picture, &paint);
      return 0;
    }
    case WM_PRINTCLIENT:
      PaintPicture(picture, reinterpret_cast<HDC>(wParam));
      return 0;
    case WM_ERASEBKGND:
      return 1;  // painted whole in WM_PAINT
    case WM_SIZE:
      RefreshPicture();
      return 0;
    case WM_HSCROLL:
    case WM_VSCROLL:
      ScrollPicture(message == WM_HSCROLL ? SB_HORZ : SB_VERT, wParam);
      return 0;
    case WM_GETDLGCODE: {
      // The arrows, Space, "," and "." are the picture's; so is Enter (play and pause).
      const auto* message = reinterpret_cast<const MSG*>(lParam);
      // Just Enter is claimed with DLGC_WANTALLKEYS. Claiming each key would also take Tab and
      // Escape away from dialog navigation. The message pointer may be null when the dialog code
      // asks in general.
      if (message != nullptr && message->message == WM_KEYDOWN && message->wParam == VK_RETURN)
        return DLGC_WANTALLKEYS;
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      ::InvalidateRect(picture, nullptr, FALSE);  // the focus frame
      return 0;
    case WM_MOUSEWHEEL:
      if ((GET_KEYSTATE_WPARAM(wParam) & MK_CONTROL) != 0) {
        // Wheel messages give the pointer in screen coordinates, unlike the other mouse messages.
        POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ::ScreenToClient(picture, &at);
        ZoomAround(GET_WHEEL_DELTA_WPARAM(wParam) > 0 ? 1 : -1, at);
        return 0;
      }
      break;
    case WM_KEYDOWN:
      if (OnPictureKey(wParam, ::GetKeyState(VK_SHIFT) < 0, ::GetKeyState(VK_CONTROL) < 0))
        return 0;
      break;
    case WM_LBUTTONDOWN:
      ::SetFocus(picture);
      if (!model_.CanEditCenters()) return 0;
      dragging_ = true;
      // The casts to short keep the sign: with the mouse captured, a pointer 5 pixels left of the
      // control arrives as 0xFFFB and must be read as -5.
      dragFrom_ = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
      model_.BeginCenterDrag();
      ::SetCapture(picture);
      return 0;
    case WM_MOUSEMOVE:
      if (dragging_)
        DragCenter({static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))});
      return 0;
    case WM_LBUTTONUP:
      // ReleaseCapture() sends WM_CAPTURECHANGED before it returns, so EndCenterDrag() runs there
      // and again below. It also runs for a release without a drag, so it must accept being called
      // with none in progress.
      if (dragging_) ::ReleaseCapture();  // WM_CAPTURECHANGED ends the drag
      dragging_ = false;
      model_.EndCenterDrag();
      Refresh();
      return 0;
    case WM_CAPTURECHANGED:
      // Also reached when another window takes the capture, which ends the drag without a button
      // release.
      dragging_ = false;
      model_.EndCenterDrag();
      return 0;
    default:
      break;
  }
  return ::DefWindowProcW(picture, message, wParam, lParam);
}

LRESULT CALLBACK ViewerWindow::PaletteProc(HWND window, UINT message, WPARAM wParam,
                                           LPARAM lParam) {
  ViewerWindow* self = Attached<ViewerWindow>(window, message, lParam);
  // Everything but painting is left to the default procedure; the strip takes no input.
  if (self == nullptr || message != WM_PAINT)
    return ::DefWindowProcW(window, message, wParam, lParam);
  self->PaintPalette(window);
  return 0;
}

int RunViewerMessageLoop(ViewerWindow& viewer) {
  MSG message;
  // The null window lets messages for other windows of the thread through as well, such as viewers
  // opened by a drop. The loop ends with WM_QUIT, which a viewer posts on its destruction when it
  // was created with endsApplication.
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (viewer.TranslateDialogKeys(message)) continue;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  // After WM_QUIT this is the exit code given to PostQuitMessage(), which is 0 for a viewer.
  return static_cast<int>(message.wParam);
}

}  // namespace orvane::win32
