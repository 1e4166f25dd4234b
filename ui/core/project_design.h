#pragma once
// The project window's design, shared by the Qt and the Win32 window: its controls with their
// kinds, texts, places (pixels at 96 pixels per inch) and tab order. The window opens a project
// file (`orvane-gui orvane.toml`) and lists its animations with their state.

#include <array>
#include <string_view>

namespace orvane::ui::project_design {

inline constexpr std::string_view kWindowName = "ProjectWindow";
inline constexpr int kClientWidth = 640;
inline constexpr int kClientHeight = 400;

enum class ProjectControlKind {
  kList,  // one line per animation: "<name>: <state>"
  kButton,
  kProgress,  // the build's progress: finished of total
  kLabel,
};

enum class ProjectControlId {
  kAnimationList,
  kBuildButton,
  kPreviewButton,
  kRefreshButton,
  kBuildProgress,
  kStatusLabel,
};

struct ProjectBounds {
  int left;
  int top;
  int width;
  int height;
};

inline constexpr int kNoTabStop = -1;

struct ProjectControlDesign {
  ProjectControlId id;
  std::string_view name;
  ProjectControlKind kind;
  std::string_view text;
  ProjectBounds bounds;
  int tabOrder;
};

inline constexpr std::array<ProjectControlDesign, 6> kProjectControls = {{
    {ProjectControlId::kAnimationList,
     "AnimationList",
     ProjectControlKind::kList,
     "",
     {8, 8, 624, 316},
     0},
    {ProjectControlId::kBuildButton,
     "BuildButton",
     ProjectControlKind::kButton,
     "Build",
     {8, 334, 90, 26},
     1},
    {ProjectControlId::kPreviewButton,
     "PreviewButton",
     ProjectControlKind::kButton,
     "Open in preview",
     {106, 334, 120, 26},
     2},
    {ProjectControlId::kRefreshButton,
     "RefreshButton",
     ProjectControlKind::kButton,
     "Refresh",
     {234, 334, 90, 26},
     3},
    {ProjectControlId::kBuildProgress,
     "BuildProgress",
     ProjectControlKind::kProgress,
     "",
     {332, 338, 300, 18},
     kNoTabStop},
    {ProjectControlId::kStatusLabel,
     "StatusLabel",
     ProjectControlKind::kLabel,
     "",
     {8, 370, 624, 20},
     kNoTabStop},
}};

// The list's line for an animation.
inline constexpr std::string_view kLineSeparator = ": ";

// The status line after a build: "Built 3, failed 1, up to date 36."; while building:
// "Building ... 3 of 5".
inline constexpr std::string_view kBuildingText = "Building ...";

// "Open in preview" on an animation whose output has not been written.
inline constexpr std::string_view kNotBuiltText = "This animation has not been built yet.";

}  // namespace orvane::ui::project_design
