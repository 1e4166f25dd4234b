// The Win32 viewer at twice the design's pixel density on a small screen: the window fits the
// screen and every control can be brought into its client area, by the page's scroll bars and
// by Tab. Runs in a Wine prefix of its own whose screen is 1280 x 800 pixels at 192 pixels per
// inch (tests/windows_scaled_prefix.sh prepares it; ctest runs this program there).

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "conversion/anims.h"
#include "ui/core/viewer_design.h"
#include "ui/win32/viewer_window.h"

namespace orvane::win32 {
namespace {

namespace fs = std::filesystem;
using viewer::ViewerSource;
using viewer::design::ViewerControlId;

constexpr int kPixelsPerInch = 192;
constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 800;

class NoDialogs final : public ViewerDialogs {
 public:
  std::optional<fs::path> ChooseExportFolder(HWND) override { return std::nullopt; }
  std::optional<fs::path> ChooseVdFile(HWND) override { return std::nullopt; }
  std::optional<fs::path> ChooseSaveVdFile(HWND, const fs::path&) override { return std::nullopt; }
  Answer Ask(HWND, const std::string&, bool) override { return Answer::kCancel; }
  void ShowMessage(HWND, const std::string&) override {}
  void ShowError(HWND, const std::string&) override {}
};

std::string ClassName(HWND window) {
  char name[64] = {};
  ::GetClassNameA(window, name, sizeof name);
  return name;
}

// The window's visible controls (the spin boxes' arrows too), as the system lists them.
std::vector<HWND> ShownControls(HWND window) {
  std::vector<HWND> controls;
  ::EnumChildWindows(
      window,
      [](HWND child, LPARAM list) {
        if (::GetWindowLongPtrW(child, GWL_STYLE) & WS_VISIBLE)
          reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&controls));
  return controls;
}

// `control`'s rectangle in its window's client coordinates.
RECT PlaceIn(HWND window, HWND control) {
  RECT r{};
  ::GetWindowRect(control, &r);
  ::MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

bool Inside(const RECT& r, const RECT& area) {
  return r.left >= area.left && r.top >= area.top && r.right <= area.right &&
         r.bottom <= area.bottom;
}

bool Contains(const RECT& area, LONG x, LONG y) {
  return x >= area.left && y >= area.top && x <= area.right && y <= area.bottom;
}

// A scroll bar's request, as the bar sends it when clicked.
void Scroll(HWND window, int bar, WORD request) {
  ::SendMessageW(window, bar == SB_HORZ ? WM_HSCROLL : WM_VSCROLL, MAKEWPARAM(request, 0), 0);
}

int ScrollPosition(HWND window, int bar) {
  SCROLLINFO info{sizeof info, SIF_POS, 0, 0, 0, 0, 0};
  return ::GetScrollInfo(window, bar, &info) ? info.nPos : 0;
}

// What of a control has been in the client area along one axis: its near edge, its far edge,
// and the whole of it at once. A control's place along one axis follows only that axis's bar.
struct Seen {
  bool nearEdge = false;
  bool farEdge = false;
  bool whole = false;

  void Note(LONG low, LONG high, LONG room) {
    nearEdge = nearEdge || (low >= 0 && low <= room);
    farEdge = farEdge || (high >= 0 && high <= room);
    whole = whole || (low >= 0 && high <= room);
  }
  // Wholly in view, or (when larger than the room) each edge at some place.
  bool Reached(LONG length, LONG room) const {
    return length <= room ? whole : nearEdge && farEdge;
  }
};

class ScaledViewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const HDC screen = ::GetDC(nullptr);
    const int pixelsPerInch = ::GetDeviceCaps(screen, LOGPIXELSY);
    ::ReleaseDC(nullptr, screen);
    ASSERT_EQ(pixelsPerInch, kPixelsPerInch) << "run in the prefix of windows_scaled_prefix.sh";
    ASSERT_EQ(::GetSystemMetrics(SM_CXSCREEN), kScreenWidth);
    ASSERT_EQ(::GetSystemMetrics(SM_CYSCREEN), kScreenHeight);
    ViewerSource source;
    source.folder = SourceFolder::FromPath(fs::path(ORVANE_EXAMPLES_DIR) / "walker");
    source.type = *AnimationTypeAt(1);
    viewer_ = std::make_unique<ViewerWindow>(source, std::make_shared<NoDialogs>());
    viewer_->Show(SW_SHOWNORMAL);
  }

  HWND Window() const { return viewer_->Handle(); }
  RECT Client() const {
    RECT r{};
    ::GetClientRect(Window(), &r);
    return r;
  }
  // Steps `bar` from its start to its end, noting where each control has been along it.
  std::map<HWND, Seen> Walk(int bar) const {
    std::map<HWND, Seen> seen;
    Scroll(Window(), bar, SB_TOP);
    for (int step = 0; step < 500; ++step) {
      const RECT client = Client();
      for (const HWND control : ShownControls(Window())) {
        const RECT r = PlaceIn(Window(), control);
        bar == SB_HORZ ? seen[control].Note(r.left, r.right, client.right)
                       : seen[control].Note(r.top, r.bottom, client.bottom);
      }
      const int before = ScrollPosition(Window(), bar);
      Scroll(Window(), bar, SB_LINEDOWN);
      if (ScrollPosition(Window(), bar) == before) break;
    }
    return seen;
  }

  std::unique_ptr<ViewerWindow> viewer_;
};

TEST_F(ScaledViewerTest, TheWindowFitsTheScreenAndItsPageScrolls) {
  RECT frame{};
  ::GetWindowRect(Window(), &frame);
  const RECT screen{0, 0, kScreenWidth, kScreenHeight};
  EXPECT_TRUE(Inside(frame, screen))
      << frame.left << "," << frame.top << " - " << frame.right << "," << frame.bottom;

  MINMAXINFO limits{};
  ::SendMessageW(Window(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  EXPECT_LE(limits.ptMinTrackSize.x, kScreenWidth);
  EXPECT_LE(limits.ptMinTrackSize.y, kScreenHeight);

  // The design's page is larger than this screen: both of the window's scroll bars are there.
  const LONG_PTR style = ::GetWindowLongPtrW(Window(), GWL_STYLE);
  EXPECT_TRUE(style & WS_HSCROLL);
  EXPECT_TRUE(style & WS_VSCROLL);
}

// Stepping through the window's scroll bars brings every control wholly into view; one larger
// than the client area (the picture) shows each of its corners at some place.
TEST_F(ScaledViewerTest, EveryControlScrollsIntoTheClientArea) {
  Scroll(Window(), SB_VERT, SB_TOP);
  const std::map<HWND, Seen> across = Walk(SB_HORZ);
  EXPECT_GT(ScrollPosition(Window(), SB_HORZ), 0);
  const std::map<HWND, Seen> down = Walk(SB_VERT);
  EXPECT_GT(ScrollPosition(Window(), SB_VERT), 0);

  const RECT client = Client();
  ASSERT_GT(across.size(), 30u);
  for (const auto& [control, alongX] : across) {
    const RECT r = PlaceIn(Window(), control);
    const std::string name = ClassName(control) + " " + std::to_string(::GetDlgCtrlID(control));
    EXPECT_TRUE(alongX.Reached(r.right - r.left, client.right)) << name;
    EXPECT_TRUE(down.at(control).Reached(r.bottom - r.top, client.bottom)) << name;
  }
}

// Tab gives the keyboard to each control in turn, and the page scrolls to show it.
TEST_F(ScaledViewerTest, TabScrollsTheFocusedControlIntoView) {
  ::SetFocus(viewer_->Control(ViewerControlId::kActionList));
  Scroll(Window(), SB_VERT, SB_TOP);
  Scroll(Window(), SB_HORZ, SB_TOP);
  std::map<HWND, int> visits;
  for (int press = 0; press < 40; ++press) {
    MSG tab{::GetFocus(), WM_KEYDOWN, VK_TAB, 0, 0, {}};
    viewer_->TranslateDialogKeys(tab);
    const HWND focus = ::GetFocus();
    ASSERT_NE(focus, nullptr);
    ++visits[focus];
    const RECT r = PlaceIn(Window(), focus);
    const RECT client = Client();
    // Its top-left corner at least (the picture is larger than the client area).
    EXPECT_TRUE(Contains(client, r.left, r.top)) << ClassName(focus) << " " << press;
    if (r.right - r.left <= client.right && r.bottom - r.top <= client.bottom) {
      EXPECT_TRUE(Inside(r, client)) << ClassName(focus) << " " << press;
    }
  }
  // Round the Tab order at least once: the controls at the far corners of the page were among
  // them.
  EXPECT_GT(visits[viewer_->Control(ViewerControlId::kProblemList)], 0);
  EXPECT_GT(visits[viewer_->Control(ViewerControlId::kSameCenterButton)], 0);
  EXPECT_GT(visits[viewer_->Control(ViewerControlId::kExportButton)], 0);
}

}  // namespace
}  // namespace orvane::win32
