/*
 * Helpers the Win32 windows call while they are built and used. Most are thin calls into the
 * system that hold no state between calls and turn its answers into standard types. Measuring text
 * borrows the screen's device context, selects a font into it, and puts the old one back before
 * releasing it. Where the system gives no answer, several fall back to a default instead of
 * failing; only class registration throws an error of its own.
 */
#include "ui/win32/window_support.h"

#include <algorithm>
#include <limits>
#include <numeric>

#include "platform/errors.h"
#include "platform/windows_api.h"
#include "ui/core/form_design.h"

namespace orvane::win32 {

std::wstring WindowText(HWND window) {
  // The extra place is for the terminator GetWindowTextW writes; the resize below drops it, and
  // leaves an empty string when nothing was read.
  std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
  const int length = ::GetWindowTextW(window, text.data(), static_cast<int>(text.size()));
  text.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
  return text;
}

void RegisterWindowClass(const wchar_t* name, WNDPROC procedure, HBRUSH background,
                         std::string_view what, UINT style) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.style = style;
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = ::GetModuleHandleW(nullptr);
  windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hIcon = ::LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(1));
  if (windowClass.hIcon == nullptr) windowClass.hIcon = ::LoadIconW(nullptr, IDI_APPLICATION);
  windowClass.hbrBackground = background;
  windowClass.lpszClassName = name;
  // A class that already exists is accepted as it stands, so the first registration's procedure,
  // style and background stay in force.
  if (::RegisterClassExW(&windowClass) == 0 && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    throw Error("Cannot register " + std::string(what) + " (" + windows::LastError().message() +
                ")");
  }
}

// Sorts indexes, not controls. With places {2, none, 1} the result is {1, 2, 0} when the untabbed
// come first, and {2, 0, 1} when they come last.
std::vector<std::size_t> CreationOrder(std::span<const int> tabOrders, int noTabStop,
                                       bool untabbedFirst) {
  std::vector<std::size_t> order(tabOrders.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  const auto rank = [&](std::size_t i) {
    if (tabOrders[i] != noTabStop) return tabOrders[i];
    return untabbedFirst ? std::numeric_limits<int>::min() : std::numeric_limits<int>::max();
  };
  // Stability matters: untabbed controls all share one rank and must keep their table order.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return rank(a) < rank(b); });
  return order;
}

std::pair<HFONT, FormScale> CreateWindowFont() {
  const HDC screen = ::GetDC(nullptr);
  const int pixelsPerInch = ::GetDeviceCaps(screen, LOGPIXELSY);
  LOGFONTW description{};
  description.lfHeight = FontHeightAt(pixelsPerInch);
  description.lfWeight = FW_NORMAL;
  description.lfCharSet = DEFAULT_CHARSET;
  const std::wstring family = windows::WideFromUtf8(design::kFontFamily);
  // copy() writes no terminator; the zeroed structure supplies it, since at most LF_FACESIZE - 1
  // characters are written.
  family.copy(description.lfFaceName, LF_FACESIZE - 1);
  const HFONT font = ::CreateFontIndirectW(&description);
  const HGDIOBJ previous = ::SelectObject(screen, font);
  TEXTMETRICW metrics{};
  ::GetTextMetricsW(screen, &metrics);
  ::SelectObject(screen, previous);
  ::ReleaseDC(nullptr, screen);
  // The scale follows the height of the font really selected, or the design's own height if
  // measuring failed.
  const int textHeight = metrics.tmHeight > 0 ? metrics.tmHeight : kDesignTextHeight;
  return {font, ScaleFor(pixelsPerInch, textHeight)};
}

RECT WorkAreaOf(HWND window) {
  const HMONITOR monitor = window != nullptr
                               ? ::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST)
                               : ::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (monitor != nullptr && ::GetMonitorInfoW(monitor, &info)) return info.rcWork;
  RECT work{};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  return work;
}

SIZE FrameSizeWithin(SIZE client, DWORD style, const RECT& workArea) {
  // The adjusted left and top can be negative, so the outer size is taken as differences between
  // edges.
  RECT frame{0, 0, client.cx, client.cy};
  ::AdjustWindowRectEx(&frame, style, FALSE, 0);
  return {std::min(frame.right - frame.left, workArea.right - workArea.left),
          std::min(frame.bottom - frame.top, workArea.bottom - workArea.top)};
}

int TextWidth(HFONT font, std::wstring_view text) {
  const HDC screen = ::GetDC(nullptr);
  const HGDIOBJ previous = ::SelectObject(screen, font);
  SIZE extent{};
  ::GetTextExtentPoint32W(screen, text.data(), static_cast<int>(text.size()), &extent);
  ::SelectObject(screen, previous);
  ::ReleaseDC(nullptr, screen);
  return extent.cx;
}

int ShowMessageBox(HWND owner, const std::string& text, UINT style) {
  const std::wstring caption = windows::WideFromUtf8(design::kApplicationTitle);
  return ::MessageBoxW(owner, windows::WideFromUtf8(text).c_str(), caption.c_str(), style);
}

std::vector<std::filesystem::path> DroppedFiles(HDROP drop) {
  std::vector<std::filesystem::path> files;
  // The index 0xFFFFFFFF asks for the number of files instead of a name.
  const UINT count = ::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    // The length asked for first excludes the terminator, hence one more place; the second call's
    // count trims it off.
    std::wstring name(::DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
    name.resize(::DragQueryFileW(drop, i, name.data(), static_cast<UINT>(name.size())));
    files.emplace_back(name);
  }
  return files;
}

}  // namespace orvane::win32
