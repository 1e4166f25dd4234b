#pragma once
// The viewer window's design, shared by the Qt and the Win32 viewer: its controls with their
// kinds, texts, places and tab order, the choices of its lists, and the texts of the items the
// main window gains to open it. No toolkit types; each viewer creates its controls from here.
//
// Places are in pixels at 96 pixels per inch. The picture area takes what the window gives it
// beyond the minimum size; every other control keeps its place from the left or top edge.

#include <array>
#include <cstddef>
#include <string_view>

namespace orvane::viewer::design {

inline constexpr std::string_view kWindowName = "ViewerWindow";
inline constexpr int kClientWidth = 940;   // at least
inline constexpr int kClientHeight = 560;  // at least

enum class ViewerControlKind {
  kList,  // the action list: one line per action
  kButton,
  kCheckBox,
  kComboBox,  // drop-down list without an edit field
  kSpinBox,   // a whole number with up and down arrows (an edit with an up-down control)
  kLabel,
  kPicture,  // the frame shown, scrollable when larger than its area
  kPalette,  // the palette strip: one swatch per colour
};

enum class ViewerControlId {
  kActionList,
  kPlayButton,
  kBackButton,
  kForwardButton,
  kDelayLabel,
  kDelaySpin,
  kZoomLabel,
  kZoomSpin,
  kBackgroundCombo,
  kMarkerCheck,
  kOnionCheck,
  kReduceCheck,
  kExportButton,
  kSaveVdButton,
  kFrameLabel,
  kPicture,
  kPalette,
  kCenterXLabel,
  kCenterXSpin,
  kCenterYLabel,
  kCenterYSpin,
  kSameCenterButton,
  kUndoButton,
  kRedoButton,
  kSaveCentersButton,
  kErrorLabel,
  kReloadButton,
  kFitButton,
  kProblemsLabel,
  kProblemList,
  kOnionFramesLabel,
  kOnionFramesSpin,
  kOnionOpacityLabel,
  kOnionOpacitySpin,
};

struct ViewerBounds {
  int left;
  int top;
  int width;
  int height;
};

inline constexpr int kNoTabStop = -1;

struct ViewerControlDesign {
  ViewerControlId id;
  std::string_view name;  // object name / window name
  ViewerControlKind kind;
  std::string_view text;  // caption; for spin boxes nothing
  ViewerBounds bounds;
  int tabOrder;
  // Shown only when a source folder is open (centre editing, colour reduction, saving).
  bool sourceFolderOnly = false;
};

inline constexpr std::string_view kPlayText = "Play";
inline constexpr std::string_view kPauseText = "Pause";

// In the order of ViewerControlId.
inline constexpr std::array<ViewerControlDesign, 34> kViewerControls = {{
    {ViewerControlId::kActionList, "ActionList", ViewerControlKind::kList, "", {8, 8, 240, 380}, 0},
    {ViewerControlId::kPlayButton,
     "PlayButton",
     ViewerControlKind::kButton,
     kPlayText,
     {256, 8, 64, 25},
     1},
    {ViewerControlId::kBackButton,
     "BackButton",
     ViewerControlKind::kButton,
     "<",
     {324, 8, 32, 25},
     2},
    {ViewerControlId::kForwardButton,
     "ForwardButton",
     ViewerControlKind::kButton,
     ">",
     {360, 8, 32, 25},
     3},
    {ViewerControlId::kDelayLabel,
     "DelayLabel",
     ViewerControlKind::kLabel,
     "Delay (ms):",
     {400, 13, 64, 15},
     kNoTabStop},
    {ViewerControlId::kDelaySpin,
     "DelaySpin",
     ViewerControlKind::kSpinBox,
     "",
     {466, 9, 64, 23},
     4},
    {ViewerControlId::kZoomLabel,
     "ZoomLabel",
     ViewerControlKind::kLabel,
     "Zoom:",
     {538, 13, 36, 15},
     kNoTabStop},
    {ViewerControlId::kZoomSpin, "ZoomSpin", ViewerControlKind::kSpinBox, "", {576, 9, 48, 23}, 5},
    {ViewerControlId::kBackgroundCombo,
     "BackgroundCombo",
     ViewerControlKind::kComboBox,
     "",
     {632, 9, 110, 23},
     6},
    {ViewerControlId::kMarkerCheck,
     "MarkerCheck",
     ViewerControlKind::kCheckBox,
     "Centre marker",
     {750, 11, 100, 19},
     7},
    {ViewerControlId::kOnionCheck,
     "OnionCheck",
     ViewerControlKind::kCheckBox,
     "Onion skin",
     {750, 36, 100, 19},
     8},
    {ViewerControlId::kReduceCheck,
     "ReduceCheck",
     ViewerControlKind::kCheckBox,
     "Reduce colours",
     {632, 36, 110, 19},
     11,
     true},
    {ViewerControlId::kExportButton,
     "ExportButton",
     ViewerControlKind::kButton,
     "Export...",
     {856, 8, 76, 25},
     12},
    {ViewerControlId::kSaveVdButton,
     "SaveVdButton",
     ViewerControlKind::kButton,
     "Save VD file...",
     {856, 36, 76, 25},
     13,
     true},
    {ViewerControlId::kFrameLabel,
     "FrameLabel",
     ViewerControlKind::kLabel,
     "",
     {256, 40, 312, 15},
     kNoTabStop},
    {ViewerControlId::kPicture,
     "Picture",
     ViewerControlKind::kPicture,
     "",
     {256, 92, 676, 368},
     14},
    {ViewerControlId::kPalette,
     "Palette",
     ViewerControlKind::kPalette,
     "",
     {256, 466, 676, 16},
     kNoTabStop},
    {ViewerControlId::kCenterXLabel,
     "CenterXLabel",
     ViewerControlKind::kLabel,
     "Centre x:",
     {256, 496, 52, 15},
     kNoTabStop,
     true},
    {ViewerControlId::kCenterXSpin,
     "CenterXSpin",
     ViewerControlKind::kSpinBox,
     "",
     {310, 492, 70, 23},
     15,
     true},
    {ViewerControlId::kCenterYLabel,
     "CenterYLabel",
     ViewerControlKind::kLabel,
     "y:",
     {388, 496, 14, 15},
     kNoTabStop,
     true},
    {ViewerControlId::kCenterYSpin,
     "CenterYSpin",
     ViewerControlKind::kSpinBox,
     "",
     {404, 492, 70, 23},
     16,
     true},
    {ViewerControlId::kSameCenterButton,
     "SameCenterButton",
     ViewerControlKind::kButton,
     "Same centre for the whole action",
     {482, 491, 200, 25},
     17,
     true},
    {ViewerControlId::kUndoButton,
     "UndoButton",
     ViewerControlKind::kButton,
     "Undo",
     {688, 491, 56, 25},
     18,
     true},
    {ViewerControlId::kRedoButton,
     "RedoButton",
     ViewerControlKind::kButton,
     "Redo",
     {748, 491, 56, 25},
     19,
     true},
    {ViewerControlId::kSaveCentersButton,
     "SaveCentersButton",
     ViewerControlKind::kButton,
     "Save centres",
     {812, 491, 120, 25},
     20,
     true},
    {ViewerControlId::kErrorLabel,
     "ErrorLabel",
     ViewerControlKind::kLabel,
     "",
     {256, 524, 592, 30},
     kNoTabStop},
    {ViewerControlId::kReloadButton,
     "ReloadButton",
     ViewerControlKind::kButton,
     "Reload",
     {856, 524, 76, 25},
     21,
     true},
    {ViewerControlId::kFitButton,
     "FitButton",
     ViewerControlKind::kButton,
     "Fit",
     {576, 35, 48, 23},
     22},
    // What a conversion of the folder passes over; a click shows the frame.
    {ViewerControlId::kProblemsLabel,
     "ProblemsLabel",
     ViewerControlKind::kLabel,
     "Problems",
     {8, 394, 240, 15},
     kNoTabStop,
     true},
    {ViewerControlId::kProblemList,
     "ProblemList",
     ViewerControlKind::kList,
     "",
     {8, 412, 240, 140},
     23,
     true},
    // How many frames the onion skin shows before and after the frame, and how strongly:
    // offered while it is on.
    {ViewerControlId::kOnionFramesLabel,
     "OnionFramesLabel",
     ViewerControlKind::kLabel,
     "Onion frames:",
     {632, 69, 72, 15},
     kNoTabStop},
    {ViewerControlId::kOnionFramesSpin,
     "OnionFramesSpin",
     ViewerControlKind::kSpinBox,
     "",
     {706, 65, 44, 23},
     9},
    {ViewerControlId::kOnionOpacityLabel,
     "OnionOpacityLabel",
     ViewerControlKind::kLabel,
     "Opacity (%):",
     {758, 69, 66, 15},
     kNoTabStop},
    {ViewerControlId::kOnionOpacitySpin,
     "OnionOpacitySpin",
     ViewerControlKind::kSpinBox,
     "",
     {826, 65, 52, 23},
     10},
}};

constexpr const ViewerControlDesign& ViewerDesign(ViewerControlId id) {
  return kViewerControls[static_cast<std::size_t>(id)];
}

// How a control follows the window beyond its minimum size: the picture takes the extra room,
// the action list beside it grows down with it (the problem list below it moves down), and the
// rows below it move down with its bottom edge
// (the palette and the message line also widen with it, the Reload button keeps to its right).
enum class Growth { kFixed, kWiderAndTaller, kTaller, kDown, kDownAndWider, kDownAndRight };

constexpr Growth GrowthOf(ViewerControlId id) {
  switch (id) {
    case ViewerControlId::kPicture:
      return Growth::kWiderAndTaller;
    case ViewerControlId::kActionList:
      return Growth::kTaller;
    case ViewerControlId::kPalette:
    case ViewerControlId::kErrorLabel:
      return Growth::kDownAndWider;
    case ViewerControlId::kReloadButton:
      return Growth::kDownAndRight;
    case ViewerControlId::kCenterXLabel:
    case ViewerControlId::kCenterXSpin:
    case ViewerControlId::kCenterYLabel:
    case ViewerControlId::kCenterYSpin:
    case ViewerControlId::kSameCenterButton:
    case ViewerControlId::kUndoButton:
    case ViewerControlId::kRedoButton:
    case ViewerControlId::kSaveCentersButton:
    case ViewerControlId::kProblemsLabel:
    case ViewerControlId::kProblemList:
      return Growth::kDown;
    default:
      return Growth::kFixed;
  }
}

// `place` (the control's design bounds, already scaled to the screen) in a window that is
// `extraWidth` x `extraHeight` larger than its minimum (in the same pixels; negative counts as 0).
constexpr ViewerBounds Grown(ViewerControlId id, ViewerBounds place, int extraWidth,
                             int extraHeight) {
  const int w = extraWidth > 0 ? extraWidth : 0;
  const int h = extraHeight > 0 ? extraHeight : 0;
  switch (GrowthOf(id)) {
    case Growth::kFixed:
      break;
    case Growth::kWiderAndTaller:
      place.width += w;
      place.height += h;
      break;
    case Growth::kTaller:
      place.height += h;
      break;
    case Growth::kDown:
      place.top += h;
      break;
    case Growth::kDownAndWider:
      place.top += h;
      place.width += w;
      break;
    case Growth::kDownAndRight:
      place.top += h;
      place.left += w;
      break;
  }
  return place;
}

// The background choices, in the order of viewer::Background.
inline constexpr std::array<std::string_view, 4> kBackgroundItems = {"Checkerboard", "White",
                                                                     "Black", "Magenta"};

// How often the window asks whether a source folder changed (live reload within a second).
inline constexpr int kReloadPollMilliseconds = 500;

// The main window's items that open the viewer (in its system menu on Windows, in a context menu
// of the window on Linux), and the viewer's questions.
inline constexpr std::string_view kPreviewFolderItem = "Preview source folder";
inline constexpr std::string_view kOpenVdItem = "Open VD file...";
inline constexpr std::string_view kOpenVdFilter = "Mulpatcher VD file (*.vd)";
inline constexpr std::string_view kExportFolderTitle = "Export action to folder";
// The window that shows an export's progress (ExportingText) while the viewer goes on.
inline constexpr std::string_view kExportProgressTitle = "Export";
inline constexpr std::string_view kCancelExportText = "Cancel";
// Its line once Cancel is pressed, until the export's thread has stopped (the sheet's PNG, once
// begun, is finished first).
inline constexpr std::string_view kCancellingExportText = "Cancelling...";
inline constexpr std::string_view kUnsavedQuestion =
    "The centres have unsaved changes. Save them before closing?";
// Under the picture while the folder changed on disk and the reload was declined.
inline constexpr std::string_view kStaleText =
    "The files changed on disk; the picture shows them as they were. Reload loads them again.";
inline constexpr std::string_view kUnsavedReloadQuestion =
    "The centres have unsaved changes. Discard them and load the folder again?";
// Asked before "Save VD file..." writes while centres are unsaved: Yes saves them to liste.txt
// first, No writes the file with the centres liste.txt holds now, Cancel writes nothing.
inline constexpr std::string_view kUnsavedSaveVdQuestion =
    "The centres have unsaved changes. Save them to liste.txt first, so that the VD file has "
    "them? (No: the VD file gets the centres liste.txt holds now.)";

// Arrow keys move the centre by this much; with Shift by the larger step.
inline constexpr int kArrowStep = 1;
inline constexpr int kShiftArrowStep = 10;

}  // namespace orvane::viewer::design
