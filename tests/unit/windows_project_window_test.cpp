// The project window on Windows (run under Wine in CI): its controls from the design table,
// "Build" with the list following it, and "Open in preview".

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/windows_api.h"
#include "tests/support/test_support.h"
#include "ui/core/project_design.h"
#include "ui/win32/project_window.h"

namespace orvane::win32 {
namespace {

namespace fs = std::filesystem;
namespace pd = ui::project_design;
using testing::TempDir;
using testing::WriteFile;

// Stands in for the real dialogs so that no test stops at a modal box: each choice comes back as
// cancelled, while messages and errors are kept in order for the test to count.
class FakeViewerDialogs final : public ViewerDialogs {
 public:
  std::vector<std::string> messages;
  std::vector<std::string> errors;

  std::optional<fs::path> ChooseExportFolder(HWND) override { return std::nullopt; }
  std::optional<fs::path> ChooseVdFile(HWND) override { return std::nullopt; }
  std::optional<fs::path> ChooseSaveVdFile(HWND, const fs::path&) override { return std::nullopt; }
  Answer Ask(HWND, const std::string&, bool) override { return Answer::kCancel; }
  void ShowMessage(HWND, const std::string& text) override { messages.push_back(text); }
  void ShowError(HWND, const std::string& text) override { errors.push_back(text); }
};

// Writes a complete source: one picture for action 0 and the liste.txt beside it. Calling it again
// on the same folder is harmless, since existing directories are accepted.
void MakeSource(const fs::path& folder) {
  fs::create_directories(folder);
  testing::WriteBmp(folder / "0_0.bmp", testing::BitmapFromRows({"a."}, "a", {0x0000FF}));
  WriteFile(folder / "liste.txt", "0:0\nx:1\ny:1\n");
}

// `row` must exist: for a missing one the list box answers LB_ERR (-1), which the cast would turn
// into an enormous length.
std::string ListLine(HWND list, int row) {
  // The length leaves out the terminating null; LB_GETTEXT writes that null too, onto the one
  // std::wstring already keeps after its last character.
  const LRESULT length = ::SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(row), 0);
  std::wstring text(static_cast<std::size_t>(length), L'\0');
  ::SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(text.data()));
  return windows::Utf8FromWide(text);
}

// Dispatches the thread's messages until the build has ended (a minute at most, for a very
// slow machine: the messages end the wait).
void PumpUntilBuilt(const ProjectWindow& window) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  // With no handles to wait for, the wait below ends on new input or after 1000 ms, so both
  // conditions are looked at again at least about once a second.
  while (window.Model().Building() && std::chrono::steady_clock::now() < deadline) {
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 1000, QS_ALLINPUT);
    MSG message;
    // Empties the whole queue, because the next wait wakes only for input that has not been looked
    // at yet.
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
  }
}

class WindowsProjectWindow : public ::testing::Test {
 protected:
  WindowsProjectWindow() {
    MakeSource(dir_ / "walker");
    MakeSource(dir_ / "broken");
    // Must follow MakeSource, whose valid picture it overwrites; liste.txt stays intact, so only
    // the picture differs from "walker".
    WriteFile(dir_ / "broken/0_0.bmp", "not a picture");
    WriteFile(dir_ / "orvane.toml",
              "[defaults]\ntype = \"low\"\n"
              "[[animation]]\nsource = \"walker\"\noutput = \"out/walker.vd\"\n"
              "[[animation]]\nsource = \"broken\"\noutput = \"out/broken.vd\"\n");
  }

  TempDir dir_;
  // Shared with the window under test, so the fixture can still read what was recorded.
  std::shared_ptr<FakeViewerDialogs> dialogs_ = std::make_shared<FakeViewerDialogs>();
};

TEST_F(WindowsProjectWindow, BuildUpdatesTheListAndPreviewOpensTheOutput) {
  ProjectWindow window(dir_ / "orvane.toml", dialogs_);
  for (const pd::ProjectControlDesign& control : pd::kProjectControls) {
    EXPECT_NE(window.Control(control.id), nullptr) << control.name;
  }
  const HWND list = window.Control(pd::ProjectControlId::kAnimationList);
  ASSERT_EQ(::SendMessageW(list, LB_GETCOUNT, 0, 0), 2);
  EXPECT_EQ(ListLine(list, 0), "walker: needs building (missing output)");

  ::SendMessageW(list, LB_SETCURSEL, 0, 0);
  window.PreviewClick();
  EXPECT_EQ(dialogs_->messages.size(), 1u);  // not built yet

  window.BuildClick();
  // BuildClick returns with the build still running; the button comes back only after the messages
  // have been pumped.
  EXPECT_FALSE(::IsWindowEnabled(window.Control(pd::ProjectControlId::kBuildButton)));
  PumpUntilBuilt(window);
  // Tells a finished build from a wait that ran into its deadline.
  ASSERT_FALSE(window.Model().Building());
  EXPECT_TRUE(::IsWindowEnabled(window.Control(pd::ProjectControlId::kBuildButton)));
  EXPECT_EQ(ListLine(list, 0), "walker: up to date");
  // rfind from position 0 tests for a prefix, leaving the reason for the failure open.
  EXPECT_EQ(ListLine(list, 1).rfind("broken: failed: ", 0), 0u) << ListLine(list, 1);

  ::SendMessageW(list, LB_SETCURSEL, 0, 0);
  window.PreviewClick();
  EXPECT_TRUE(dialogs_->errors.empty());
}

TEST_F(WindowsProjectWindow, AProjectThatCannotBeUsedIsRefused) {
  // Replaces the fixture's valid project before any window exists, so the constructor itself has
  // to throw.
  WriteFile(dir_ / "orvane.toml", "[[animation]]\nsourc = 1\n");
  EXPECT_THROW(ProjectWindow(dir_ / "orvane.toml", dialogs_), ProjectError);
}

}  // namespace
}  // namespace orvane::win32
