#pragma once
// What both Win32 windows (the main window and the viewer) need alike: a window's text, the
// registration of a window class, the order controls are created in (which is their Tab order),
// the window font with the scale the design takes on this screen, and the message boxes.

#include <windows.h>
#include <shellapi.h>

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/win32/form_scale.h"

namespace orvane::win32 {

// Room for the longest path the system takes.
inline constexpr std::size_t kPathRoom = 32768;

std::wstring WindowText(HWND window);

// Registers the class `name` of this program (its icon, the arrow cursor). Registering it again
// is no failure. Throws Error "Cannot register <what> (<reason>)".
void RegisterWindowClass(const wchar_t* name, WNDPROC procedure, HBRUSH background,
                         std::string_view what, UINT style = 0);

// The indexes of controls in the order to create them: by `tabOrders[i]` (each control's place
// in the Tab order, or `noTabStop`), the controls without a Tab stop first (a label before the
// field it names) or last, as `untabbedFirst` says; equal places keep the table's order.
std::vector<std::size_t> CreationOrder(std::span<const int> tabOrders, int noTabStop,
                                       bool untabbedFirst);

// The design's font (Tahoma 8 pt) at the screen's density, and the scale the design takes there.
// The caller owns the font.
std::pair<HFONT, FormScale> CreateWindowFont();

// The work area (the screen less the taskbar) of the screen `window` is on, or of the primary
// screen for null.
RECT WorkAreaOf(HWND window);

// The outer size of a window of `style` (no menu) whose client area is `client`, cut to the
// size of `workArea` where it is larger: a window never asks for more than the screen has.
SIZE FrameSizeWithin(SIZE client, DWORD style, const RECT& workArea);

// The width `text` takes in `font` on the screen.
int TextWidth(HFONT font, std::wstring_view text);

// A message box over `owner` with the program's title; returns the button pressed (IDYES, ...).
int ShowMessageBox(HWND owner, const std::string& text, UINT style);

// The files of a WM_DROPFILES drop, in order (the drop is not finished here).
std::vector<std::filesystem::path> DroppedFiles(HDROP drop);

}  // namespace orvane::win32
