#pragma once
// The main window's design, shared by every window toolkit the program is built with (Qt on
// Linux, the Win32 API on Windows): caption, controls with their kinds, texts, places, tab
// order and initial states, the font, and the save dialog's settings. No toolkit types here;
// each window creates its controls from this table.
//
// Places and sizes are in pixels at 96 pixels per inch (logical pixels); a toolkit that scales
// for the screen's density scales them itself.

#include <array>
#include <cstddef>
#include <string_view>

#include "conversion/anims.h"
#include "platform/version.h"

namespace orvane::design {

// "Orvane <version>".
inline constexpr std::string_view kCaption = "Orvane " ORVANE_VERSION_TEXT;
inline constexpr std::string_view kApplicationTitle = "Orvane";  // caption of every message box
inline constexpr std::string_view kFormName = "Form1";

inline constexpr int kClientWidth = 408;
inline constexpr int kClientHeight = 108;

// Preferred font; a toolkit without it keeps its own default family at this size.
inline constexpr std::string_view kFontFamily = "Tahoma";
inline constexpr int kFontPoints = 8;

enum class ControlKind {
  kLabel,        // static text
  kEdit,         // one-line text field
  kButton,       // push button
  kComboBox,     // drop-down list with an edit field
  kProgressBar,  // horizontal bar, no text
  kCheckBox,
};

enum class ControlId {
  kPathEditLabel,
  kPathEdit,
  kButton1,
  kComboBox,
  kButton2,
  kInfoBox,
  kProgressBar,
  kCheckBox1,
};

struct Bounds {
  int left;
  int top;
  int width;
  int height;
};

inline constexpr int kNoTabStop = -1;

struct ControlDesign {
  ControlId id;
  std::string_view name;  // the control's name (object name, window name)
  ControlKind kind;
  std::string_view text;  // caption, or the edit field's text at start
  Bounds bounds;
  int tabOrder;           // kNoTabStop for controls outside the tab order
  bool readOnly = false;  // edits: the user cannot change the text
  bool checked = false;   // check boxes: ticked at start
};

// In the order of ControlId.
inline constexpr std::array<ControlDesign, 8> kControls = {{
    {ControlId::kPathEditLabel,
     "PathEditLabel",
     ControlKind::kLabel,
     "Path to animation BMPs (directory) ...",
     {8, 0, 181, 13},
     kNoTabStop},
    {ControlId::kPathEdit, "PathEdit", ControlKind::kEdit, "", {8, 16, 321, 21}, 0},
    {ControlId::kButton1, "Button1", ControlKind::kButton, "Convert", {328, 49, 80, 25}, 1},
    {ControlId::kComboBox,
     "ComboBox",
     ControlKind::kComboBox,
     "Select animation type ...",
     {8, 40, 257, 21},
     2},
    {ControlId::kButton2, "Button2", ControlKind::kButton, "...", {329, 14, 33, 25}, 3},
    {ControlId::kInfoBox,
     "InfoBox",
     ControlKind::kEdit,
     "",
     {0, 87, 265, 21},
     4,
     /*readOnly=*/true},
    {ControlId::kProgressBar, "ProgressBar", ControlKind::kProgressBar, "", {265, 87, 143, 21}, 5},
    {ControlId::kCheckBox1,
     "CheckBox1",
     ControlKind::kCheckBox,
     "Convert white background to black",
     {8, 64, 193, 17},
     6,
     /*readOnly=*/false,
     /*checked=*/true},
}};

constexpr const ControlDesign& Design(ControlId id) {
  return kControls[static_cast<std::size_t>(id)];
}

// The controls that take part in the tab order, in that order.
constexpr std::array<ControlId, 7> TabOrder() {
  std::array<ControlId, 7> order{};
  for (const ControlDesign& control : kControls) {
    if (control.tabOrder != kNoTabStop)
      order[static_cast<std::size_t>(control.tabOrder)] = control.id;
  }
  return order;
}

// The progress bar's range and its position at start.
inline constexpr int kProgressMinimum = 0;
inline constexpr int kProgressMaximum = 100;
inline constexpr int kProgressAtStart = 0;

// The animation type selector's items, in selector position order.
inline constexpr std::array<std::string_view, 3> kSelectorItems = {
    kAnimationTypes[0].name, kAnimationTypes[1].name, kAnimationTypes[2].name};

// The selector position for the text the selector's field shows: the position of the item with
// exactly that text (letter case included), or -1 when the text is not an item's.
constexpr int SelectorPositionOf(std::string_view shownText) {
  for (std::size_t i = 0; i < kSelectorItems.size(); ++i) {
    if (kSelectorItems[i] == shownText) return static_cast<int>(i);
  }
  return -1;
}

// The save dialog: one filter entry, a default extension for names typed without one, the name
// proposed at the first conversion, no title of its own and no question before overwriting.
inline constexpr std::string_view kSaveFilterDescription = "Mulpatcher VD file";
inline constexpr std::string_view kSaveFilterPattern = "*.vd";
inline constexpr std::string_view kSaveDefaultSuffix = "vd";
inline constexpr std::string_view kSaveInitialName = "animation.vd";

// Text of the error box for a failure that reports no text of its own (memory exhausted).
inline constexpr std::string_view kOutOfMemoryText = "Out of memory";

}  // namespace orvane::design
