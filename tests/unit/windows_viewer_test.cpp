// The Win32 viewer: opening a VD file and a source folder, playing, stepping, zoom, the painted
// picture, export, the main window's system menu items and drops, the live reload, centre
// editing, the colour reduction and "Save VD file...", with the dialogs replaced by doubles;
// and the real program started with a source folder, its window found among the system's.
// Needs a display (under Wine: Xvfb).

#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "conversion/anims.h"
#include "image/png_writer.h"
#include "platform/windows_api.h"
#include "tests/support/aseprite_writer.h"
#include "tests/support/test_support.h"
#include "ui/core/viewer_design.h"
#include "tests/support/fake_dialogs.h"
#include "ui/core/form_design.h"
#include "ui/win32/dialogs.h"
#include "ui/win32/main_window.h"
#include "ui/win32/viewer_hooks.h"
#include "ui/win32/viewer_window.h"

namespace orvane::win32 {
namespace {

namespace fs = std::filesystem;
using testing::BitmapFromRows;
using testing::MakeBitmap;
using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteBmp;
using testing::WriteFile;
using viewer::ViewerSource;
using viewer::design::ViewerControlId;
using viewer::design::ViewerControlKind;
using windows::Utf8FromWide;
using windows::WideFromUtf8;
namespace vd = viewer::design;

constexpr std::uint32_t kRed = 0x0000FF;  // Bitmap pixels are 0x00BBGGRR
// Blue sits in the high byte here, the reverse of what PixelAt returns: a bitmap pixel of 0x0000FF
// is red, and PixelAt reports that same red as 0xFF0000. Mixing the two orders swaps red and blue
// without any error.
constexpr std::uint32_t kBlue = 0xFF0000;
// The text of liste.txt that WriteFolder starts from: a line "action:frame", then its x and y.
// Tests compare the file with this string byte for byte, so the CRLF line ends and the order of
// the groups matter. Action 4 has no group on purpose.
constexpr char kCenters[] = "1:0\r\nx:1\r\ny:1\r\n1:1\r\nx:2\r\ny:1\r\n";

// Answers from scripts; records what was asked and shown.
class FakeViewerDialogs final : public ViewerDialogs {
 public:
  // The three optional paths answer the file dialogs. Empty, as they start, stands for a cancelled
  // dialog, so a test sets one just before the click that should succeed.
  std::optional<fs::path> exportFolder;
  std::optional<fs::path> vdFile;
  std::optional<fs::path> saveVdFile;
  std::vector<fs::path> proposed;  // what each save dialog proposed
  std::deque<Answer> answers;      // empty: Cancel

  // What was asked and shown adds up over the whole test, even when the viewer is opened again,
  // since the same double is handed to the next window. Tests that open in a loop clear the
  // questions first.
  std::vector<std::string> questions;
  std::vector<std::string> messages;
  std::vector<std::string> errors;

  std::optional<fs::path> ChooseExportFolder(HWND) override { return exportFolder; }
  std::optional<fs::path> ChooseVdFile(HWND) override { return vdFile; }
  // The proposal is recorded before the answer is given, so a cancelled dialog still leaves its
  // proposed path to check.
  std::optional<fs::path> ChooseSaveVdFile(HWND, const fs::path& file) override {
    proposed.push_back(file);
    return saveVdFile;
  }
  // Takes the scripted answers from the front, one for each question. A question beyond the script
  // gets Cancel, which leaves things as they are, and still shows up in the count of questions.
  Answer Ask(HWND, const std::string& question, bool) override {
    questions.push_back(question);
    if (answers.empty()) return Answer::kCancel;
    const Answer answer = answers.front();
    answers.pop_front();
    return answer;
  }
  void ShowMessage(HWND, const std::string& text) override { messages.push_back(text); }
  void ShowError(HWND, const std::string& text) override { errors.push_back(text); }
};

// The buffer has one place more than the length because GetWindowTextW writes an ending zero. The
// string is then cut to the count really copied: "Play" takes a buffer of 5 and comes back as 4
// characters, and an empty caption as an empty string.
std::string Text(HWND window) {
  std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(
      ::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return Utf8FromWide(text);
}

// Window class names have at most 256 characters. If the call fails, the zeroed buffer gives an
// empty string, which compares unequal to the class names looked for here.
std::string ClassName(HWND window) {
  wchar_t name[256] = {};
  ::GetClassNameW(window, name, 256);
  return Utf8FromWide(name);
}

// Compares with the whole mask because some styles are numbers of several bits: CBS_DROPDOWNLIST
// is 3, and a plain drop-down, which has 2, would pass a mere test for non-zero. For WS_VISIBLE
// this reads the control's own bit; IsWindowVisible would also ask the parents, and the fixture
// leaves its window hidden.
bool HasStyle(HWND window, LONG_PTR style) {
  return (::GetWindowLongPtrW(window, GWL_STYLE) & style) == style;
}

// Action 1 (type "Low"): two 3 x 3 frames of one red pixel, centres (1, 1) and (2, 1); action 4:
// one blue frame of 40 x 30 pixels (larger than the picture area at zoom 16).
void WriteFolder(const fs::path& dir) {
  // A frame file is named action_frame.bmp. Later tests count on the resulting rows: row 0 of the
  // action list is action 1 and row 1 is action 4, unless a test adds files for an action in
  // between.
  WriteBmp(dir / "1_0.bmp", BitmapFromRows({"...", ".R.", "..."}, "R", {kRed}));
  WriteBmp(dir / "1_1.bmp", BitmapFromRows({"...", ".R.", "..."}, "R", {kRed}));
  WriteBmp(dir / "4_0.bmp", MakeBitmap(40, 30, kBlue));
  WriteFile(dir / "liste.txt", kCenters);
}

// Despite its parameter's name, a single animation file works here too, as the tests with the
// Aseprite file show. The type at index 1 must be the one WriteVdFile uses, or the two conversions
// could not be compared.
ViewerSource FolderSource(const fs::path& dir) {
  ViewerSource source;
  source.folder = SourceFolder::FromPath(dir);
  source.type = *AnimationTypeAt(1);
  return source;
}

// An Aseprite file of two frames of one red pixel whose slice "pivot" puts the centre at (3, 5).
fs::path WriteSlicedAseprite(const fs::path& dir) {
  testing::AseSprite sprite{.width = 2, .height = 2, .layers = {testing::AseLayer{.name = "b"}}};
  testing::AseCel cel{.layer = 0, .width = 1, .height = 1};
  cel.pixels = testing::RgbaBytes({0xFF0000FF});
  sprite.frames = {{cel}, {cel}};
  // The pivot counts from the slice's own corner: origin (1, 2) plus pivot (2, 3) gives the centre
  // (3, 5), which lies outside the 2 x 2 sprite. A slice key holds from its frame onwards, so the
  // one at frame 0 serves both frames.
  AsepriteSliceKey key{.frame = 0, .origin = {1, 2}, .width = 4, .height = 4};
  key.pivot = AsepritePoint{2, 3};
  sprite.slices = {{"pivot", {key}}};
  const fs::path file = dir / "walker.aseprite";
  testing::WriteFile(file, testing::WriteAseprite(sprite));
  return file;
}

// A project file building the folder it lies in.
fs::path WriteProjectFile(const fs::path& dir) {
  const fs::path file = dir / "orvane.toml";
  testing::WriteFile(file,
                     "[[animation]]\nsource = \".\"\noutput = \"out/a.vd\"\ntype = \"low\"\n");
  return file;
}

// Converts the folder with the conversion's own functions, without any window, and so gives the
// reference that "Save VD file..." is compared with. It reads liste.txt as it is on disk at that
// moment, and it writes walk.vd into the source folder itself, replacing an earlier one.
fs::path WriteVdFile(const fs::path& dir) {
  ByteStore index;
  ByteStore data;
  const AnimationType type = *AnimationTypeAt(1);
  LoadAnimation(SourceFolder::FromPath(dir), type, index, data, nullptr, nullptr);
  SaveAnimation(dir / "walk.vd", type, index, data, nullptr);
  return dir / "walk.vd";
}

// A picture's pixel as 0xRRGGBB.
std::uint32_t PixelAt(const preview::RgbaPicture& picture, std::uint32_t x, std::uint32_t y) {
  // Four bytes a pixel, rows from the top without padding. The bytes FF 00 00 give 0xFF0000; the
  // alpha byte is left out of the result. The index is computed as size_t so that a large picture
  // cannot overflow 32 bits. There is no range check: x and y must lie inside the picture.
  const std::uint8_t* p = picture.rgba.data() + (std::size_t{y} * picture.width + x) * 4;
  return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
}

class ViewerTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so each one starts with its own fresh folder.
  // Tests that need other frames or centres write them over these before they open the viewer.
  ViewerTest() { WriteFolder(dir_.path()); }

  // Left hidden: under Wine without a window manager, destroying a shown window waits for a
  // manager's answer; nothing here depends on it being shown.
  void Open(ViewerSource source) {
    // The new window is built before the old one is released, so for a moment two exist when a
    // test opens again. If the source cannot be loaded, the constructor's exception passes through
    // here and viewer_ keeps what it had.
    viewer_ = std::make_unique<ViewerWindow>(std::move(source), dialogs_);
  }
  void OpenFolder() { Open(FolderSource(dir_.path())); }

  HWND Control(ViewerControlId id) const { return viewer_->Control(id); }
  // The qualified name is needed: inside the class this member hides the namespace's Text, and an
  // unqualified call with a window handle would not compile.
  std::string Text(ViewerControlId id) const { return win32::Text(Control(id)); }
  // The notification a control sends its window when the user acts on it.
  void Notify(ViewerControlId id, WORD notification) {
    ::SendMessageW(viewer_->Handle(), WM_COMMAND,
                   MAKEWPARAM(::GetDlgCtrlID(Control(id)), notification),
                   reinterpret_cast<LPARAM>(Control(id)));
  }
  // Sends the notification alone. It does not toggle a check box, so tests first set the state
  // with BM_SETCHECK and then click; it also reaches the window when the button is disabled.
  void Click(ViewerControlId id) { Notify(id, BN_CLICKED); }
  // Typing into a spin box's field (the field tells its window of the change itself).
  void Type(ViewerControlId id, const std::string& text) {
    ::SetWindowTextW(Control(id), WideFromUtf8(text).c_str());
  }
  // Delivers a tick straight to the window procedure and returns when it has been handled. Tests
  // so advance time step by step, without waiting for the real timer.
  void Timer(UINT_PTR timer) { ::SendMessageW(viewer_->Handle(), WM_TIMER, timer, 0); }
  // Coordinates are in the picture control's client area. A move claims that the left button is
  // held even after WM_LBUTTONUP was sent, so a check that a drag has ended rests on the button-up
  // message and not on this flag.
  void Mouse(UINT message, int x, int y) {
    ::SendMessageW(Control(ViewerControlId::kPicture), message,
                   message == WM_MOUSEMOVE ? MK_LBUTTON : 0, MAKELPARAM(x, y));
  }
  Center CurrentCenter() const { return viewer_->Model().CurrentCenter(); }
  // The raw bytes, with no translation of line ends, so that a comparison also covers the CRLFs.
  std::string Liste() const {
    const std::vector<std::uint8_t> bytes = ReadFileBytes(dir_ / "liste.txt");
    return {bytes.begin(), bytes.end()};
  }

  // The order matters at the end of a test: members go in reverse, so the viewer is destroyed
  // first, while its dialogs and the folder object still exist.
  TempDir dir_;
  std::shared_ptr<FakeViewerDialogs> dialogs_ = std::make_shared<FakeViewerDialogs>();
  std::unique_ptr<ViewerWindow> viewer_;
};

// ---- Opening -----------------------------------------------------------------------------------

TEST_F(ViewerTest, AVdFileOpensWithTheDesignsControlsAndNoCenterEditing) {
  Open([&] {
    ViewerSource source;
    // The file is made inside the folder that WriteFolder filled, but the viewer is given the VD
    // file alone, and with it no centres to edit.
    source.vdFile = WriteVdFile(dir_.path());
    return source;
  }());
  EXPECT_EQ(win32::Text(viewer_->Handle()), "Orvane viewer - walk.vd");
  EXPECT_EQ(ClassName(viewer_->Handle()), "OrvaneViewer");

  struct Expected {
    ViewerControlId id;
    std::string className;
  };
  for (const Expected& c :
       std::vector<Expected>{{ViewerControlId::kActionList, "ListBox"},
                             {ViewerControlId::kPlayButton, "Button"},
                             {ViewerControlId::kMarkerCheck, "Button"},
                             {ViewerControlId::kBackgroundCombo, "ComboBox"},
                             {ViewerControlId::kZoomSpin, "Edit"},
                             {ViewerControlId::kDelayLabel, "Static"},
                             {ViewerControlId::kPicture, "OrvaneViewerPicture"},
                             {ViewerControlId::kPalette, "OrvaneViewerPalette"}}) {
    EXPECT_EQ(ClassName(Control(c.id)), c.className) << vd::ViewerDesign(c.id).name;
  }
  // A spin box is two windows: the edit field, which Control returns, and the up-down arrows
  // beside it, which have to be asked for separately.
  EXPECT_EQ(ClassName(viewer_->SpinArrows(ViewerControlId::kZoomSpin)), "msctls_updown32");
  EXPECT_TRUE(HasStyle(Control(ViewerControlId::kBackgroundCombo), CBS_DROPDOWNLIST));
  EXPECT_EQ(::SendMessageW(Control(ViewerControlId::kBackgroundCombo), CB_GETCOUNT, 0, 0), 4);
  EXPECT_TRUE(HasStyle(Control(ViewerControlId::kMarkerCheck), BS_AUTOCHECKBOX));
  EXPECT_EQ(Text(ViewerControlId::kPlayButton), "Play");
  EXPECT_EQ(Text(ViewerControlId::kExportButton), "Export...");

  const HWND list = Control(ViewerControlId::kActionList);
  // An assertion that ends the test, because the next lines read row 0 and the model's first
  // action.
  ASSERT_EQ(::SendMessageW(list, LB_GETCOUNT, 0, 0), 2);
  wchar_t row[256] = {};
  ::SendMessageW(list, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(row));
  EXPECT_EQ(Utf8FromWide(row), viewer_->Model().Actions()[0].text);
  EXPECT_EQ(::SendMessageW(list, LB_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(Text(ViewerControlId::kFrameLabel), viewer_->Model().FrameText());

  for (const vd::ViewerControlDesign& control : vd::kViewerControls) {
    // The controls that serve a source folder exist for a VD file as well, but without their
    // visible bit, so Control still returns a window for them.
    EXPECT_EQ(HasStyle(Control(control.id), WS_VISIBLE), !control.sourceFolderOnly) << control.name;
  }
}

// Every caption fits its control in the font the window uses: none is cut.
TEST_F(ViewerTest, CaptionsAreNotCut) {
  OpenFolder();
  for (const vd::ViewerControlDesign& control : vd::kViewerControls) {
    // A control without a fixed caption has nothing to measure, and a list scrolls its content.
    if (control.text.empty() || control.kind == ViewerControlKind::kList) continue;
    const HWND window = Control(control.id);
    const std::wstring text = WideFromUtf8(control.text);
    const HDC dc = ::GetDC(window);
    // A fresh device context measures with the system's default font. Without selecting the
    // control's own font the widths would belong to another one, and the check would say nothing
    // about the window.
    const HGDIOBJ previous =
        ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(window, WM_GETFONT, 0, 0)));
    SIZE extent{};
    ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    ::SelectObject(dc, previous);
    ::ReleaseDC(window, dc);
    RECT client{};
    ::GetClientRect(window, &client);
    // A client rectangle starts at 0, so its right side is the width to compare with the text.
    EXPECT_GE(client.right, extent.cx) << control.name;
  }
}

TEST_F(ViewerTest, ASourceFolderShowsTheCenterControls) {
  OpenFolder();
  for (const vd::ViewerControlDesign& control : vd::kViewerControls) {
    // The visible bit is read from each control, since the window itself stays hidden. Here the
    // whole design must have it, the centre controls included.
    EXPECT_TRUE(HasStyle(Control(control.id), WS_VISIBLE)) << control.name;
  }
  EXPECT_EQ(Text(ViewerControlId::kCenterXSpin), "1");
  EXPECT_EQ(Text(ViewerControlId::kCenterYSpin), "1");
  // Nothing has been edited yet, so there is no step to undo and nothing to save. Both buttons
  // come to life with the first change of a centre.
  EXPECT_FALSE(::IsWindowEnabled(Control(ViewerControlId::kUndoButton)));
  EXPECT_FALSE(::IsWindowEnabled(Control(ViewerControlId::kSaveCentersButton)));
}

// At the design's density the window is the design's size, each control at its place, and the
// page of controls has no scroll bars (they come only on a screen smaller than the design).
TEST_F(ViewerTest, AtTheDesignsDensityTheControlsKeepTheirPlacesWithoutScrollBars) {
  const HDC screen = ::GetDC(nullptr);
  const int pixelsPerInch = ::GetDeviceCaps(screen, LOGPIXELSY);
  ::ReleaseDC(nullptr, screen);
  // The design's numbers are pixels at 96 per inch. On a denser screen they could not be compared
  // directly, so the test is skipped and does not fail.
  if (pixelsPerInch != 96) GTEST_SKIP() << "the screen has " << pixelsPerInch << " pixels per inch";
  OpenFolder();
  RECT client{};
  ::GetClientRect(viewer_->Handle(), &client);
  EXPECT_EQ(client.right, vd::kClientWidth);
  EXPECT_EQ(client.bottom, vd::kClientHeight);
  EXPECT_FALSE(HasStyle(viewer_->Handle(), WS_HSCROLL));
  EXPECT_FALSE(HasStyle(viewer_->Handle(), WS_VSCROLL));
  for (const vd::ViewerControlDesign& control : vd::kViewerControls) {
    // GetWindowRect answers in screen coordinates. Mapping the rectangle's two corners into the
    // viewer's client area gives numbers that can be compared with the design's bounds, wherever
    // the window lies.
    RECT r{};
    ::GetWindowRect(Control(control.id), &r);
    ::MapWindowPoints(nullptr, viewer_->Handle(), reinterpret_cast<POINT*>(&r), 2);
    EXPECT_EQ(r.left, control.bounds.left) << control.name;
    EXPECT_EQ(r.top, control.bounds.top) << control.name;
  }
}

TEST_F(ViewerTest, CentersFromASliceAreShownNotEdited) {
  const fs::path file = WriteSlicedAseprite(dir_.path());
  Open(FolderSource(file));
  EXPECT_EQ(Text(ViewerControlId::kErrorLabel),
            "Centres from the slice 'pivot' in walker.aseprite: edit them in Aseprite");
  EXPECT_FALSE(::IsWindowEnabled(Control(ViewerControlId::kCenterXSpin)));
  EXPECT_FALSE(::IsWindowEnabled(Control(ViewerControlId::kSameCenterButton)));
  EXPECT_EQ(Text(ViewerControlId::kCenterXSpin), "3");
  EXPECT_EQ(Text(ViewerControlId::kCenterYSpin), "5");
  EXPECT_FALSE(HasStyle(Control(ViewerControlId::kSaveCentersButton), WS_VISIBLE));
  // In a folder with editable centres the same key moves the centre by one pixel. With centres
  // from a slice it must not, which the frame index and the unchanged saved state below confirm.
  EXPECT_TRUE(viewer_->OnPictureKey(VK_RIGHT, false, false));  // steps a frame
  EXPECT_EQ(viewer_->Model().FrameIndex(), 1u);
  EXPECT_FALSE(viewer_->Model().Unsaved());
  EXPECT_TRUE(viewer_->RequestClose());
  EXPECT_TRUE(dialogs_->questions.empty());
  EXPECT_FALSE(fs::exists(file / "liste.txt"));
}

TEST_F(ViewerTest, DroppedFilesOpenProjectsAndViewers) {
  Open(FolderSource(dir_.path()));
  WriteFile(dir_ / "notes.txt", "x");
  // Five paths with four outcomes: the text file and the folder are passed over silently, the
  // project file opens a project, the Aseprite file opens a second viewer, and the missing VD file
  // gives one error that names it. The bad path does not keep the others from opening.
  viewer_->Drop({dir_ / "notes.txt", dir_.path(), WriteProjectFile(dir_.path()),
                 WriteSlicedAseprite(dir_.path()), dir_ / "gone.vd"},
                SW_HIDE);
  ASSERT_EQ(viewer_->DroppedProjects().size(), 1u);
  ASSERT_EQ(viewer_->DroppedViewers().size(), 1u);
  // The title ends in "(Other)" although the viewer that received the drop shows a Low folder: the
  // new window does not take over the type of the old one.
  EXPECT_EQ(win32::Text(viewer_->DroppedViewers()[0]->Handle()),
            "Orvane viewer - " + (dir_ / "walker.aseprite").string() + " (Other)");
  ASSERT_EQ(dialogs_->errors.size(), 1u);
  EXPECT_NE(dialogs_->errors[0].find("gone.vd"), std::string::npos) << dialogs_->errors[0];
}

// Frame 0 of action 4 has no centre group: listed; a click shows it; saving a centre for it
// takes it off the list.
TEST_F(ViewerTest, AProblemClickedShowsItsFrame) {
  OpenFolder();
  const HWND problems = Control(ViewerControlId::kProblemList);
  // The fixture leaves just one problem, the frame of action 4. Setting the selection by message
  // does not notify the parent, as a user's click would, so the notification is sent separately
  // below.
  ASSERT_EQ(::SendMessageW(problems, LB_GETCOUNT, 0, 0), 1);
  ::SendMessageW(problems, LB_SETCURSEL, 0, 0);
  Notify(ViewerControlId::kProblemList, LBN_SELCHANGE);
  EXPECT_EQ(viewer_->Model().SelectedRow(), 1);
  EXPECT_EQ(viewer_->Model().FrameIndex(), 0u);
  // Typing one coordinate is enough to give the frame a centre. The list is counted again after
  // the save, when the group is in liste.txt.
  Type(ViewerControlId::kCenterYSpin, "3");
  Click(ViewerControlId::kSaveCentersButton);
  EXPECT_EQ(::SendMessageW(problems, LB_GETCOUNT, 0, 0), 0);
}

TEST_F(ViewerTest, AMissingSourceFailsNamingTheFile) {
  ViewerSource source;
  source.vdFile = dir_ / "missing.vd";
  // Written as a try block and not as an expected throw because the message is checked too: it
  // must name the file that could not be opened.
  try {
    Open(source);
    FAIL() << "opened a missing file";
  } catch (const std::exception& failure) {
    EXPECT_NE(std::string(failure.what()).find("missing.vd"), std::string::npos) << failure.what();
  }
}

// ---- Playing, stepping, zoom, drawing ----------------------------------------------------------

TEST_F(ViewerTest, PlaysStepsAndFollowsTheSpinBoxes) {
  OpenFolder();
  // Action 1 has the centres (1, 1) and (2, 1), so the step from frame 0 to 1 must change the x
  // field from 1 to 2 as well as the frame label.
  Click(ViewerControlId::kForwardButton);
  EXPECT_EQ(viewer_->Model().FrameIndex(), 1u);
  EXPECT_EQ(Text(ViewerControlId::kFrameLabel), viewer_->Model().FrameText());
  EXPECT_EQ(Text(ViewerControlId::kCenterXSpin), "2") << "the centre of the frame shown";
  Click(ViewerControlId::kBackButton);
  EXPECT_EQ(viewer_->Model().FrameIndex(), 0u);

  Click(ViewerControlId::kPlayButton);
  EXPECT_EQ(Text(ViewerControlId::kPlayButton), "Pause");
  // The two frames wrap around: the first tick goes from 0 to 1, the second from 1 back to 0. This
  // test handles no queued messages, so the real play timer cannot slip in steps of its own and
  // upset the count.
  Timer(ViewerWindow::kPlayTimer);
  EXPECT_EQ(viewer_->Model().FrameIndex(), 1u);
  Timer(ViewerWindow::kPlayTimer);
  EXPECT_EQ(viewer_->Model().FrameIndex(), 0u);
  Click(ViewerControlId::kPlayButton);
  EXPECT_EQ(Text(ViewerControlId::kPlayButton), "Play");
  // A tick that still arrives after a pause must not move the frame.
  Timer(ViewerWindow::kPlayTimer);
  EXPECT_EQ(viewer_->Model().FrameIndex(), 0u) << "paused";

  Type(ViewerControlId::kDelaySpin, "300");
  EXPECT_EQ(viewer_->Model().Delay(), 300);
  // The model takes the smallest delay it allows while the field keeps the 5. Writing the
  // corrected value back at once would get in the way of someone who is about to type 50.
  Type(ViewerControlId::kDelaySpin, "5");
  EXPECT_EQ(viewer_->Model().Delay(), viewer::kMinDelay);
  EXPECT_EQ(Text(ViewerControlId::kDelaySpin), "5") << "the field being typed into is left alone";
  Type(ViewerControlId::kZoomSpin, "2");
  EXPECT_EQ(viewer_->Model().Zoom(), 2);

  ::SendMessageW(Control(ViewerControlId::kBackgroundCombo), CB_SETCURSEL, 2, 0);
  // As with the list boxes, setting the selection by message sends no notification, so the viewer
  // hears of the third background, black, through this line.
  Notify(ViewerControlId::kBackgroundCombo, CBN_SELCHANGE);
  EXPECT_EQ(viewer_->Model().BackgroundKind(), viewer::Background::kBlack);
  ::SendMessageW(Control(ViewerControlId::kMarkerCheck), BM_SETCHECK, BST_UNCHECKED, 0);
  Click(ViewerControlId::kMarkerCheck);
  EXPECT_FALSE(viewer_->Model().CenterMarker());
  ::SendMessageW(Control(ViewerControlId::kOnionCheck), BM_SETCHECK, BST_CHECKED, 0);
  Click(ViewerControlId::kOnionCheck);
  EXPECT_TRUE(viewer_->Model().OnionSkin());

  ::SendMessageW(Control(ViewerControlId::kActionList), LB_SETCURSEL, 1, 0);
  Notify(ViewerControlId::kActionList, LBN_SELCHANGE);
  // Row 1 is action 4. It has a single frame, so there is nothing to play and the button is
  // disabled.
  EXPECT_EQ(viewer_->Model().SelectedRow(), 1);
  EXPECT_FALSE(::IsWindowEnabled(Control(ViewerControlId::kPlayButton))) << "one frame";
}

// The onion skin's frame count and opacity are offered while it is on; a typed value is
// drawn (the painted picture is the composed one with the new ghosts).
TEST_F(ViewerTest, OnionSkinSettingsFollowTheCheckBoxAndChangeThePicture) {
  // Action 1 gets four frames: three before and after differ from one.
  WriteBmp(dir_ / "1_2.bmp", BitmapFromRows({"R..", "...", "..."}, "R", {kRed}));
  // The red pixel lies in another corner in frames 2 and 3. Were the frames alike and their
  // centres too, their ghosts would cover each other and a larger frame count could leave the
  // picture unchanged.
  WriteBmp(dir_ / "1_3.bmp", BitmapFromRows({"...", "...", "..R"}, "R", {kRed}));
  WriteFile(dir_ / "liste.txt",
            std::string(kCenters) + "1:2\r\nx:1\r\ny:1\r\n1:3\r\nx:1\r\ny:1\r\n");
  OpenFolder();
  // Checked first, since with fewer than four frames the difference between one and three ghosts
  // would prove nothing.
  ASSERT_EQ(viewer_->Model().FrameCount(), 4u);
  const ViewerControlId settings[] = {
      ViewerControlId::kOnionFramesLabel, ViewerControlId::kOnionFramesSpin,
      ViewerControlId::kOnionOpacityLabel, ViewerControlId::kOnionOpacitySpin};
  // A spin box counts as enabled when its field and its arrows both are. The labels have no
  // arrows, for which SpinArrows gives null.
  const auto enabled = [&](ViewerControlId id) {
    const HWND arrows = viewer_->SpinArrows(id);
    return ::IsWindowEnabled(Control(id)) && (arrows == nullptr || ::IsWindowEnabled(arrows));
  };
  for (const ViewerControlId id : settings) EXPECT_FALSE(enabled(id)) << vd::ViewerDesign(id).name;
  EXPECT_EQ(Text(ViewerControlId::kOnionFramesSpin), "1");
  EXPECT_EQ(Text(ViewerControlId::kOnionOpacitySpin), "31");

  // What the picture control paints, for the whole (small) picture in the middle of its area.
  const HWND picture = Control(ViewerControlId::kPicture);
  // Asks the control to draw itself into a bitmap in memory with WM_PRINTCLIENT, which works while
  // the window is hidden. It then reads back just the picture, row by row, in the order composed()
  // below uses, so the two lists can be compared directly.
  const auto painted = [&] {
    RECT area{};
    ::GetClientRect(picture, &area);
    const HDC screen = ::GetDC(nullptr);
    const HDC memory = ::CreateCompatibleDC(screen);
    // The bitmap is made for the screen's context, not for the new memory context: that one starts
    // with a monochrome bitmap of one pixel, and a bitmap compatible with it would have no
    // colours.
    const HBITMAP canvas = ::CreateCompatibleBitmap(screen, area.right, area.bottom);
    ::ReleaseDC(nullptr, screen);
    // The former bitmap is kept so that it can be selected again at the end. A bitmap that is
    // still selected in a context cannot be deleted.
    const HGDIOBJ previous = ::SelectObject(memory, canvas);
    ::SendMessageW(picture, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(memory), PRF_CLIENT);
    const auto [width, height] = viewer_->Model().PictureSize();
    // A picture smaller than its area is centred. An area 400 wide and a picture 100 wide give a
    // left edge of (400 - 100) / 2 = 150.
    const int left = (area.right - static_cast<int>(width)) / 2;
    const int top = (area.bottom - static_cast<int>(height)) / 2;
    std::vector<std::uint32_t> pixels;
    for (std::uint32_t y = 0; y < height; ++y) {
      for (std::uint32_t x = 0; x < width; ++x) {
        const COLORREF c =
            ::GetPixel(memory, left + static_cast<int>(x), top + static_cast<int>(y));
        // A COLORREF holds red in its low byte. The channels are put together again as 0xRRGGBB,
        // the form PixelAt gives.
        pixels.push_back((std::uint32_t{GetRValue(c)} << 16) | (std::uint32_t{GetGValue(c)} << 8) |
                         GetBValue(c));
      }
    }
    ::SelectObject(memory, previous);
    ::DeleteObject(canvas);
    ::DeleteDC(memory);
    return pixels;
  };
  const auto composed = [&] {
    const preview::RgbaPicture whole = viewer_->Model().Compose();
    std::vector<std::uint32_t> pixels;
    for (std::uint32_t y = 0; y < whole.height; ++y) {
      for (std::uint32_t x = 0; x < whole.width; ++x) pixels.push_back(PixelAt(whole, x, y));
    }
    return pixels;
  };

  // The picture without ghosts is kept as the reference for the end of the test, when the onion
  // skin is switched off again.
  const std::vector<std::uint32_t> without = painted();
  ::SendMessageW(Control(ViewerControlId::kOnionCheck), BM_SETCHECK, BST_CHECKED, 0);
  Click(ViewerControlId::kOnionCheck);
  for (const ViewerControlId id : settings) EXPECT_TRUE(enabled(id)) << vd::ViewerDesign(id).name;
  const std::vector<std::uint32_t> one = painted();
  EXPECT_NE(one, without);

  Type(ViewerControlId::kOnionFramesSpin, "3");
  EXPECT_EQ(viewer_->Model().OnionFrames(), 3);
  const std::vector<std::uint32_t> three = painted();
  // Compared with the earlier picture and then with the composed one. The first shows that the new
  // count had an effect, the second that the control painted the model's current picture and not a
  // stale one.
  EXPECT_NE(three, one);
  EXPECT_EQ(three, composed());

  Type(ViewerControlId::kOnionOpacitySpin, "80");
  EXPECT_EQ(viewer_->Model().OnionOpacity(), 80);
  const std::vector<std::uint32_t> strong = painted();
  EXPECT_NE(strong, three);
  EXPECT_EQ(strong, composed());
  // Below the smallest opacity, the model takes the limit and the field keeps what was typed, as
  // with the delay.
  Type(ViewerControlId::kOnionOpacitySpin, "5");
  EXPECT_EQ(viewer_->Model().OnionOpacity(), viewer::kMinOnionOpacity);
  EXPECT_EQ(Text(ViewerControlId::kOnionOpacitySpin), "5") << "the field being typed into";

  ::SendMessageW(Control(ViewerControlId::kOnionCheck), BM_SETCHECK, BST_UNCHECKED, 0);
  Click(ViewerControlId::kOnionCheck);
  for (const ViewerControlId id : settings) EXPECT_FALSE(enabled(id)) << vd::ViewerDesign(id).name;
  // The frame count and the opacity were changed in between. Switched off, they must leave no
  // trace in the picture.
  EXPECT_EQ(painted(), without);
}

// The picture paints Compose()'s pixels (RGBA turned into the DIB's BGRA) and scrolls when it
// is larger than its area.
TEST_F(ViewerTest, PaintsTheComposedPictureAndScrollsALargeOne) {
  OpenFolder();
  const HWND picture = Control(ViewerControlId::kPicture);
  RECT area{};
  ::GetClientRect(picture, &area);
  const HDC screen = ::GetDC(nullptr);
  const HDC memory = ::CreateCompatibleDC(screen);
  const HBITMAP canvas = ::CreateCompatibleBitmap(screen, area.right, area.bottom);
  ::ReleaseDC(nullptr, screen);
  const HGDIOBJ previous = ::SelectObject(memory, canvas);
  // Paints the whole control again for each pixel asked for, so a call after scrolling or zooming
  // sees the new state without any further step.
  const auto paintedAt = [&](int x, int y) {
    ::SendMessageW(picture, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(memory), PRF_CLIENT);
    const COLORREF c = ::GetPixel(memory, x, y);
    return (std::uint32_t{GetRValue(c)} << 16) | (std::uint32_t{GetGValue(c)} << 8) | GetBValue(c);
  };

  // Small: in the middle of the area. The red frame pixel and a background pixel.
  const preview::RgbaPicture composed = viewer_->Model().Compose();
  const int left = (area.right - static_cast<int>(composed.width)) / 2;
  const int top = (area.bottom - static_cast<int>(composed.height)) / 2;
  // The first corner, the middle of the top row and the opposite corner: a picture shifted by a
  // pixel or drawn upside down is likely to show at one of them.
  for (const auto& [x, y] : {std::pair<std::uint32_t, std::uint32_t>{0, 0},
                             {composed.width / 2, 0},
                             {composed.width - 1, composed.height - 1}}) {
    EXPECT_EQ(paintedAt(left + static_cast<int>(x), top + static_cast<int>(y)),
              PixelAt(composed, x, y))
        << x << ", " << y;
  }
  // The frame's red (the background is grey, alike in any channel order).
  std::optional<std::pair<int, int>> red;
  for (std::uint32_t y = 0; y < composed.height && !red; ++y) {
    for (std::uint32_t x = 0; x < composed.width && !red; ++x) {
      if (PixelAt(composed, x, y) == 0xFF0000) red = {static_cast<int>(x), static_cast<int>(y)};
    }
  }
  // Must end the test when it fails, because the next line reads the optional's value.
  ASSERT_TRUE(red) << "the fixture's frame is in the picture";
  EXPECT_EQ(paintedAt(left + red->first, top + red->second), 0xFF0000u);

  // Large: scroll bars over the whole picture; scrolled, its top left moves out of sight.
  ::SendMessageW(Control(ViewerControlId::kActionList), LB_SETCURSEL, 1, 0);
  Notify(ViewerControlId::kActionList, LBN_SELCHANGE);
  Type(ViewerControlId::kZoomSpin, "16");
  const preview::RgbaPicture large = viewer_->Model().Compose();
  ::GetClientRect(picture, &area);
  // The area was read again just above because scroll bars take their room from the client area.
  // The picture must be taller than what is left, or there would be nothing to scroll.
  ASSERT_GT(large.height, static_cast<std::uint32_t>(area.bottom));
  SCROLLINFO info{sizeof info, SIF_ALL, 0, 0, 0, 0, 0};
  ASSERT_TRUE(::GetScrollInfo(picture, SB_VERT, &info));
  // The range of a scroll bar includes its last value, so a picture 480 pixels high has the range
  // 0 to 479. The page is the visible height, which gives the thumb its proportion.
  EXPECT_EQ(info.nMax + 1, static_cast<int>(large.height));
  EXPECT_EQ(info.nPage, static_cast<UINT>(area.bottom));
  ::SendMessageW(picture, WM_VSCROLL, SB_PAGEDOWN, 0);
  ::GetScrollInfo(picture, SB_VERT, &info);
  // A page down moves by the visible height but stops when the last row is in view. With a picture
  // of 480 rows and an area of 400, the position is the smaller of 400 and 80, so 80.
  EXPECT_EQ(info.nPos, std::min<int>(area.bottom, static_cast<int>(large.height) - area.bottom));
  // The width may still fit when the height does not: then the picture is centred horizontally,
  // otherwise it starts at the left edge.
  const int x = large.width < static_cast<std::uint32_t>(area.right)
                    ? (area.right - static_cast<int>(large.width)) / 2
                    : 0;
  // The area's top row now shows the picture's row at the scroll position, so a pixel painted at
  // height 0 is compared with row nPos, and one at height 3 with row nPos + 3.
  EXPECT_EQ(paintedAt(x + 1, 0), PixelAt(large, 1, static_cast<std::uint32_t>(info.nPos)));
  EXPECT_EQ(paintedAt(x + 9, 3), PixelAt(large, 9, static_cast<std::uint32_t>(info.nPos) + 3));

  ::SelectObject(memory, previous);
  ::DeleteObject(canvas);
  ::DeleteDC(memory);
}

// ---- Export ------------------------------------------------------------------------------------

// Handles the thread's messages until `done` says so or a minute has passed; false then.
bool PumpUntil(const std::function<bool()>& done) {
  // The condition is tested before the messages are handled, so a condition that already holds
  // returns at once. The wait ends with a new message or after 100 ms, so a change that brings no
  // message is noticed too. The queue is emptied completely each time, because the wait reacts to
  // new input and not to messages already seen.
  const ULONGLONG end = ::GetTickCount64() + 60000;
  while (!done()) {
    if (::GetTickCount64() > end) return false;
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
  }
  return true;
}

TEST_F(ViewerTest, ExportWritesTheGifAndSheetIntoTheChosenFolder) {
  OpenFolder();
  Click(ViewerControlId::kExportButton);  // cancelled
  // With no folder chosen the export does not start, and so there is no progress window.
  EXPECT_EQ(viewer_->ExportProgress(), nullptr);
  const TempDir out;
  // The folder "sub" does not exist yet: the export has to create it.
  dialogs_->exportFolder = out / "sub";
  Click(ViewerControlId::kExportButton);
  // The click returns while the export is still running. Its end is reported through this thread's
  // messages, so without handling them the test would wait in vain.
  ASSERT_TRUE(PumpUntil([&] { return !dialogs_->messages.empty(); }));
  EXPECT_TRUE(fs::exists(out / "sub" / "action-1.gif"));
  EXPECT_TRUE(fs::exists(out / "sub" / "action-1.png"));
  EXPECT_TRUE(dialogs_->errors.empty());
  ASSERT_EQ(dialogs_->messages.size(), 1u);
  EXPECT_EQ(dialogs_->messages[0], "Exported 2 files to " + PathToUtf8(fs::absolute(out / "sub")) +
                                       ": action-1.gif and action-1.png");

  // A file stands where the folder should be, so the export must fail. The failure has to arrive
  // as one of the viewer's errors, with the path in it.
  WriteFile(out / "a file", "x");
  dialogs_->exportFolder = out / "a file";
  Click(ViewerControlId::kExportButton);
  ASSERT_TRUE(PumpUntil([&] { return !dialogs_->errors.empty(); }));
  EXPECT_NE(dialogs_->errors[0].find("a file"), std::string::npos) << dialogs_->errors[0];
}

// At zoom 16 the export of two 96 x 96 frames takes a while: the window plays on, the progress
// window climbs, Export waits its turn and the end names the folder. Cancel, or closing the
// viewer, while an export runs stops it: no file appears, and a closed window goes once the
// thread has stopped.
TEST_F(ViewerTest, ExportRunsBesidePlayingAndCancelOrClosingStopsIt) {
  for (int k = 0; k < 2; ++k) {
    Bitmap frame = MakeBitmap(96, 96);
    for (std::uint32_t i = 0; i < frame.pixels.size(); ++i) {
      // A pattern of many colours that shifts by 5 steps from one frame to the next. Both channels
      // run from 8 to 248 in steps of 8: pixel 0 is 0x000808 in frame 0 and 0x000830 in frame 1.
      frame.pixels[i] = (8 * ((i + 5 * k) % 31 + 1)) | (8 * (i / 96 % 31 + 1)) << 8;
    }
    // The new files are action 2, which comes between 1 and 4 in the list, so row 1, selected
    // below, is now this action and not action 4.
    WriteBmp(dir_ / ("2_" + std::to_string(k) + ".bmp"), frame);
  }
  OpenFolder();
  ::SendMessageW(Control(ViewerControlId::kActionList), LB_SETCURSEL, 1, 0);
  Notify(ViewerControlId::kActionList, LBN_SELCHANGE);
  Type(ViewerControlId::kZoomSpin, "16");
  Type(ViewerControlId::kDelaySpin, "20");
  Click(ViewerControlId::kPlayButton);
  ASSERT_TRUE(viewer_->Model().Playing());

  const TempDir out;
  dialogs_->exportFolder = out / "large";
  Click(ViewerControlId::kExportButton);
  // A borrowed pointer: the viewer owns the progress window, and it is gone when the export ends.
  // From here on it may be used only while ExportProgress() is not null, which the loop below
  // checks before it reads the bar.
  const ExportProgressWindow* progress = viewer_->ExportProgress();
  ASSERT_NE(progress, nullptr);
  EXPECT_EQ(win32::Text(progress->Label()),
            "Exporting action 2 to " + PathToUtf8(fs::absolute(out / "large")));
  EXPECT_EQ(win32::Text(progress->CancelButton()), "Cancel");
  EXPECT_FALSE(::IsWindowEnabled(Control(ViewerControlId::kExportButton)));
  viewer_->ExportClick();  // a second export waits for the first
  int frameChanges = 0;
  std::size_t frame = viewer_->Model().FrameIndex();
  LRESULT highest = 0;
  // The condition also serves as a probe. Between rounds of messages it notes the highest position
  // of the bar and counts the changes of the frame, which happen only if the window keeps handling
  // its timer during the export.
  ASSERT_TRUE(PumpUntil([&] {
    if (viewer_->ExportProgress() != nullptr) {
      highest = std::max(highest, ::SendMessageW(progress->Bar(), PBM_GETPOS, 0, 0));
    }
    if (viewer_->Model().FrameIndex() != frame) {
      frame = viewer_->Model().FrameIndex();
      ++frameChanges;
    }
    return !dialogs_->messages.empty();
  }));
  EXPECT_EQ(dialogs_->messages[0], "Exported 2 files to " +
                                       PathToUtf8(fs::absolute(out / "large")) +
                                       ": action-2.gif and action-2.png");
  EXPECT_GT(frameChanges, 0) << "the play timer fired while exporting";
  EXPECT_GT(highest, 0);
  EXPECT_EQ(viewer_->ExportProgress(), nullptr);
  EXPECT_TRUE(::IsWindowEnabled(Control(ViewerControlId::kExportButton)));
  // The complete list of the folder: the two files and no leftover beside them.
  EXPECT_EQ(testing::ListFolder(out / "large"),
            (std::vector<std::string>{"action-2.gif", "action-2.png"}));

  // Cancel in the progress window: it says so until the thread stops; nothing is written.
  dialogs_->exportFolder = out / "cancelled";
  Click(ViewerControlId::kExportButton);
  progress = viewer_->ExportProgress();
  ASSERT_NE(progress, nullptr);
  ::SendMessageW(progress->Handle(), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                 reinterpret_cast<LPARAM>(progress->CancelButton()));
  // The window may already have closed when the cancel message returns, if the thread stopped
  // quickly. Its label and button are looked at only if it is still there.
  if (viewer_->ExportProgress() != nullptr) {
    EXPECT_EQ(win32::Text(progress->Label()), vd::kCancellingExportText);
    EXPECT_FALSE(::IsWindowEnabled(progress->CancelButton()));
  }
  ASSERT_TRUE(PumpUntil([&] { return viewer_->ExportProgress() == nullptr; }));
  EXPECT_TRUE(::IsWindowEnabled(Control(ViewerControlId::kExportButton)));
  EXPECT_FALSE(std::filesystem::exists(out / "cancelled"));  // the folder it made goes again

  dialogs_->exportFolder = out / "closed";
  Click(ViewerControlId::kExportButton);
  ASSERT_NE(viewer_->ExportProgress(), nullptr);
  EXPECT_TRUE(viewer_->RequestClose()) << "closing is agreed; the window waits for the thread";
  EXPECT_NE(viewer_->Handle(), nullptr);
  // Handle() becomes null when the window is destroyed, which happens while messages are handled,
  // after the export's thread has ended. The ViewerWindow object itself lives on.
  ASSERT_TRUE(PumpUntil([&] { return viewer_->Handle() == nullptr; }));
  EXPECT_FALSE(std::filesystem::exists(out / "closed"));  // the folder it made goes again
  // Still the single message of the first export: neither the cancelled one nor the one stopped by
  // closing reported a success, and neither counts as an error.
  EXPECT_EQ(dialogs_->messages.size(), 1u);
  EXPECT_TRUE(dialogs_->errors.empty());
}

// ---- Colour reduction and the VD file -----------------------------------------------------------

// The list's row `row` as shown.
std::string ListRow(HWND list, int row) {
  // The length leaves out the ending zero that LB_GETTEXT writes, so the buffer gets one place
  // more and the string is shortened by one again. The row must exist.
  const auto length = static_cast<std::size_t>(::SendMessageW(list, LB_GETTEXTLEN, row, 0));
  std::wstring text(length + 1, L'\0');
  ::SendMessageW(list, LB_GETTEXT, row, reinterpret_cast<LPARAM>(text.data()));
  text.resize(text.size() - 1);
  return Utf8FromWide(text);
}

TEST_F(ViewerTest, ReduceColorsConvertsAgainKeepingThePlace) {
  Bitmap stripe = MakeBitmap(300, 1);  // 300 colours: 45 find no palette slot
  for (std::uint32_t i = 0; i < 300; ++i) {
    // Each of the 300 pixels has its own colour: the low channel counts to 31 in steps of 8, then
    // the middle one goes up by 8. Pixel 0 is 0x080000 and pixel 299, with 299 % 32 = 11 and 299 /
    // 32 = 9, is 0x084858. The fixed 8 in the high channel keeps the first pixel from being 0.
    stripe.pixels[i] = (8 * (i % 32)) | (8 * (i / 32)) << 8 | 0x080000u;
  }
  WriteBmp(dir_ / "4_0.bmp", stripe);
  OpenFolder();
  const HWND list = Control(ViewerControlId::kActionList);
  // The palette takes 255 of the 300 colours. Each colour occurs in one pixel, so the 45 left over
  // are also 45 lost pixels.
  EXPECT_EQ(ListRow(list, 1), "Action 4: 1 frame, 255 colours, 45 lost pixels");
  ::SendMessageW(list, LB_SETCURSEL, 1, 0);
  Notify(ViewerControlId::kActionList, LBN_SELCHANGE);
  Type(ViewerControlId::kZoomSpin, "3");
  // An unsaved edit, made before the conversion runs again. It must survive, which the field and
  // the star in the title show further down.
  Type(ViewerControlId::kCenterXSpin, "7");

  ::SendMessageW(Control(ViewerControlId::kReduceCheck), BM_SETCHECK, BST_CHECKED, 0);
  Click(ViewerControlId::kReduceCheck);
  EXPECT_TRUE(viewer_->Model().ReduceColors());
  // The same action after the reduction: all 300 colours are mapped to 255, so no pixel is
  // reported as lost.
  EXPECT_EQ(ListRow(list, 1), "Action 4: 1 frame, 300 -> 255 colours");
  EXPECT_EQ(::SendMessageW(list, LB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(Text(ViewerControlId::kZoomSpin), "3");
  EXPECT_EQ(Text(ViewerControlId::kCenterXSpin), "7");
  EXPECT_EQ(win32::Text(viewer_->Handle()).back(), '*');

  ::SendMessageW(Control(ViewerControlId::kReduceCheck), BM_SETCHECK, BST_UNCHECKED, 0);
  Click(ViewerControlId::kReduceCheck);
  EXPECT_FALSE(viewer_->Model().ReduceColors());
  EXPECT_EQ(ListRow(list, 1), "Action 4: 1 frame, 255 colours, 45 lost pixels");
  EXPECT_EQ(::SendMessageW(list, LB_GETCURSEL, 0, 0), 1);
}

// Without unsaved centres no question; with them Yes saves liste.txt first, No writes the
// centres it holds, Cancel does nothing. The file is always the one convert writes.
TEST_F(ViewerTest, SaveVdFileAsksAboutUnsavedCentersAndWritesTheConvertedFile) {
  OpenFolder();
  const TempDir out;
  Click(ViewerControlId::kSaveVdButton);  // cancelled
  // The dialog was opened and cancelled. Its proposed path is the model's own, and nothing was
  // asked, as no centre had been changed.
  ASSERT_EQ(dialogs_->proposed.size(), 1u);
  EXPECT_EQ(dialogs_->proposed[0], viewer_->Model().ProposedVdFile());
  dialogs_->saveVdFile = out / "walk.vd";
  Click(ViewerControlId::kSaveVdButton);
  EXPECT_TRUE(dialogs_->questions.empty());
  // The expected file is converted from the same folder when this line runs, so both sides use the
  // same liste.txt.
  EXPECT_EQ(ReadFileBytes(out / "walk.vd"), ReadFileBytes(WriteVdFile(dir_.path())));

  struct Case {
    Answer answer;
    bool written;
    std::string liste;
  };
  // The fixture's centres after one press of the up key in frame 0: its y goes from 1 to 0, and
  // frame 1 stays as it was.
  const std::string moved = "1:0\r\nx:1\r\ny:0\r\n1:1\r\nx:2\r\ny:1\r\n";
  for (const Case& c : {Case{Answer::kCancel, false, kCenters}, Case{Answer::kNo, true, kCenters},
                        Case{Answer::kYes, true, moved}}) {
    SCOPED_TRACE(static_cast<int>(c.answer));
    // Each round starts from the same state. The Yes case rewrites liste.txt, and a walk.vd left
    // by an earlier round would make the check for a written file meaningless.
    WriteFile(dir_ / "liste.txt", kCenters);
    fs::remove(out / "walk.vd");
    OpenFolder();
    viewer_->OnPictureKey(VK_UP, false, false);
    dialogs_->questions.clear();
    dialogs_->answers = {c.answer};
    Click(ViewerControlId::kSaveVdButton);
    ASSERT_EQ(dialogs_->questions.size(), 1u);
    EXPECT_EQ(dialogs_->questions[0], vd::kUnsavedSaveVdQuestion);
    EXPECT_EQ(Liste(), c.liste);
    EXPECT_EQ(fs::exists(out / "walk.vd"), c.written);
    if (c.written) {
      // The reference reads liste.txt after the answer took effect: the old centres for No, the
      // moved ones for Yes. The VD file must match in both cases, so after No it does not contain
      // the unsaved edit.
      EXPECT_EQ(ReadFileBytes(out / "walk.vd"), ReadFileBytes(WriteVdFile(dir_.path())));
    }
    EXPECT_EQ(CurrentCenter().y, 0) << "the edit stays";
  }

  // The target is now a file of the source folder itself. The save must be refused with an error
  // that names it, and the centres written in the last round must still be there.
  dialogs_->saveVdFile = dir_ / "liste.txt";
  dialogs_->answers = {Answer::kNo};
  Click(ViewerControlId::kSaveVdButton);
  ASSERT_EQ(dialogs_->errors.size(), 1u);
  EXPECT_NE(dialogs_->errors[0].find("liste.txt"), std::string::npos) << dialogs_->errors[0];
  EXPECT_EQ(Liste(), moved);
}

// ---- Centre editing ----------------------------------------------------------------------------

TEST_F(ViewerTest, KeysDragAndSpinBoxesMoveTheCenterWithUndoAndSave) {
  OpenFolder();
  const HWND picture = Control(ViewerControlId::kPicture);
  ::SendMessageW(picture, WM_KEYDOWN, VK_RIGHT, 0);
  EXPECT_EQ(CurrentCenter().x, 2);
  EXPECT_TRUE(viewer_->OnPictureKey(VK_DOWN, /*shift=*/true, false));
  // The plain arrow moves by one pixel, with Shift by a larger step: from y = 1 to 11, which the
  // field shows as well.
  EXPECT_EQ(CurrentCenter().y, 1 + vd::kShiftArrowStep);
  EXPECT_EQ(Text(ViewerControlId::kCenterYSpin), "11");
  EXPECT_EQ(win32::Text(viewer_->Handle()).back(), '*');
  EXPECT_TRUE(::IsWindowEnabled(Control(ViewerControlId::kUndoButton)));

  // Ctrl+Z and the button work on the same history. The key takes back the step in y, the button
  // then the step in x, and the redo by Ctrl+Y and by its button restores them in the opposite
  // order.
  EXPECT_TRUE(viewer_->OnPictureKey('Z', false, /*control=*/true));
  EXPECT_EQ(CurrentCenter().y, 1);
  Click(ViewerControlId::kUndoButton);
  EXPECT_EQ(CurrentCenter().x, 1);
  // Undone as far as the saved centres, the document counts as unchanged and the star leaves the
  // title.
  EXPECT_EQ(win32::Text(viewer_->Handle()), "Orvane viewer - " + dir_.text() + " (Low)");
  EXPECT_TRUE(viewer_->OnPictureKey('Y', false, true));
  EXPECT_EQ(CurrentCenter().x, 2);
  Click(ViewerControlId::kRedoButton);
  EXPECT_EQ(CurrentCenter().y, 11);

  // Dragging: the mouse movement over the zoom, the remainder kept.
  const int zoom = viewer_->Model().Zoom();
  // At zoom 1 no movement leaves a remainder, and the check after the second move would show
  // nothing.
  ASSERT_GT(zoom, 1);
  Mouse(WM_LBUTTONDOWN, 10, 50);
  Mouse(WM_MOUSEMOVE, 10 + 2 * zoom + 1, 50 - zoom);
  // From (2, 11): a movement of 2 * zoom + 1 to the right is two whole pixels and a remainder of
  // one, and a movement of one zoom upwards is one pixel, which gives (4, 10).
  EXPECT_EQ(CurrentCenter().x, 4);
  EXPECT_EQ(CurrentCenter().y, 10);
  Mouse(WM_MOUSEMOVE, 10 + 3 * zoom, 50 - zoom);
  // The second move adds zoom - 1, too little for a whole pixel by itself. With the remaining 1 it
  // makes three times the zoom since the press, so x is 2 + 3 = 5.
  EXPECT_EQ(CurrentCenter().x, 5) << "the remainder of the first movement counts";
  Mouse(WM_LBUTTONUP, 10 + 3 * zoom, 50 - zoom);
  Mouse(WM_MOUSEMOVE, 10 + 9 * zoom, 50);
  EXPECT_EQ(CurrentCenter().x, 5) << "released";

  // A centre may lie outside the frame, so negative values are accepted and are also saved as
  // such.
  Type(ViewerControlId::kCenterXSpin, "-7");
  Type(ViewerControlId::kCenterYSpin, "3");
  EXPECT_EQ(CurrentCenter().x, -7);
  EXPECT_EQ(CurrentCenter().y, 3);

  // Gives the centre of the frame shown to the other frame of the action as well. The step forward
  // shows it there, and the saved file has the same x and y in both groups.
  Click(ViewerControlId::kSameCenterButton);
  Click(ViewerControlId::kForwardButton);
  EXPECT_EQ(CurrentCenter().x, -7) << "the whole action";
  Click(ViewerControlId::kSaveCentersButton);
  EXPECT_EQ(Liste(), "1:0\r\nx:-7\r\ny:3\r\n1:1\r\nx:-7\r\ny:3\r\n");
  EXPECT_EQ(win32::Text(viewer_->Handle()), "Orvane viewer - " + dir_.text() + " (Low)");
  EXPECT_FALSE(::IsWindowEnabled(Control(ViewerControlId::kSaveCentersButton)));
}

// The centre follows the pointer's movement since the press over the zoom, however many moves
// report it; the drag is one undo step.
TEST_F(ViewerTest, DraggingFollowsThePointerAsOneUndoStep) {
  struct Case {
    int zoom;
    int moves;
    int distanceX;
    int distanceY;
    int centerX;  // from (1, 1)
    int centerY;
  };
  for (const Case& c :
       {Case{1, 1, 12, 0, 13, 1}, Case{4, 12, 12, 0, 4, 1}, Case{4, 30, -9, -22, -1, -4},
        Case{16, 40, -40, 100, -1, 7}, Case{16, 3, 15, -15, 1, 1}}) {
    SCOPED_TRACE(::testing::Message() << "zoom " << c.zoom << ", " << c.moves << " moves");
    OpenFolder();
    Type(ViewerControlId::kZoomSpin, std::to_string(c.zoom));
    ASSERT_EQ(viewer_->Model().Zoom(), c.zoom);
    Mouse(WM_LBUTTONDOWN, 100, 100);
    for (int i = 1; i <= c.moves; ++i) {
      // Multiplying before dividing spreads the distance over the moves and ends exactly at the
      // full distance. In the second case, 12 moves go one pixel each at zoom 4: divided one by
      // one they would add up to nothing, together they make 3.
      Mouse(WM_MOUSEMOVE, 100 + c.distanceX * i / c.moves, 100 + c.distanceY * i / c.moves);
    }
    Mouse(WM_LBUTTONUP, 100 + c.distanceX, 100 + c.distanceY);
    EXPECT_EQ(CurrentCenter().x, c.centerX);
    EXPECT_EQ(CurrentCenter().y, c.centerY);
    EXPECT_EQ(Text(ViewerControlId::kCenterXSpin), std::to_string(c.centerX));
    // A single click must return to the start, however many moves there were. In the last case the
    // drag changed nothing, so there is no step to undo and the centre simply stays.
    Click(ViewerControlId::kUndoButton);
    EXPECT_EQ(CurrentCenter().x, 1);
    EXPECT_EQ(CurrentCenter().y, 1);
    EXPECT_FALSE(::IsWindowEnabled(Control(ViewerControlId::kUndoButton))) << "one step";
  }
}

// Each keystroke changes the centre shown, and the value typed is one undo step.
TEST_F(ViewerTest, ATypedCenterIsOneUndoStep) {
  OpenFolder();
  const HWND field = Control(ViewerControlId::kCenterXSpin);
  ::SetFocus(field);
  // Typing counts as one value while the field has the focus, so the test makes sure that the
  // field really got it before it goes on.
  ASSERT_EQ(::GetFocus(), field);
  for (const char* text : {"1", "12", "123"}) Type(ViewerControlId::kCenterXSpin, text);
  EXPECT_EQ(CurrentCenter().x, 123);
  ::SetFocus(Control(ViewerControlId::kPicture));  // the value is complete
  // An edit of another kind after the typed value. It must become a step of its own, so the first
  // undo takes back y and leaves x at 123.
  viewer_->OnPictureKey(VK_DOWN, false, false);
  Click(ViewerControlId::kUndoButton);
  EXPECT_EQ(CurrentCenter().y, 1);
  EXPECT_EQ(CurrentCenter().x, 123);
  // The second undo goes from 123 straight to 1, not through the 12 that was in the field in
  // between.
  Click(ViewerControlId::kUndoButton);
  EXPECT_EQ(CurrentCenter().x, 1);
  EXPECT_FALSE(::IsWindowEnabled(Control(ViewerControlId::kUndoButton)));
}

// A frame larger than the picture area at high zooms: the crosshair is brought into view,
// Ctrl + wheel zooms around the pointer, "Fit" fits, the keys play and step.
TEST_F(ViewerTest, NavigatesAsSpriteEditorsDo) {
  WriteBmp(dir_ / "1_0.bmp", MakeBitmap(100, 80, kRed));
  WriteBmp(dir_ / "1_1.bmp", MakeBitmap(100, 80, kBlue));
  // The centre is close to the lower right corner of a 100 x 80 frame, so at a high zoom it lies
  // outside the area as long as the picture is scrolled to its top left.
  WriteFile(dir_ / "liste.txt", "1:0\r\nx:95\r\ny:75\r\n1:1\r\nx:95\r\ny:75\r\n");
  OpenFolder();
  const HWND picture = Control(ViewerControlId::kPicture);
  RECT area{};
  ::GetClientRect(picture, &area);
  const auto crosshairInView = [&] {
    // The crosshair's place in the picture is compared with the part in view: from the scroll
    // position up to, but not including, the position plus the area's size.
    const auto [x, y] = viewer_->Model().CenterInPicture();
    const int left = ::GetScrollPos(picture, SB_HORZ);
    const int top = ::GetScrollPos(picture, SB_VERT);
    return x >= left && x < left + area.right && y >= top && y < top + area.bottom;
  };
  Type(ViewerControlId::kZoomSpin, "12");
  const auto [width, height] = viewer_->Model().PictureSize();
  ASSERT_GT(static_cast<LONG>(width), area.right);
  EXPECT_TRUE(crosshairInView());

  // Ctrl + wheel: the frame's pixel under the pointer stays under it.
  Type(ViewerControlId::kZoomSpin, "8");
  const POINT pointer{200, 150};
  // The column of the picture under the pointer, in unzoomed pixels. With a scroll position of 400
  // it is (400 + 200) / 8 = 75; to keep it at zoom 9, the position has to become a value from 475
  // to 483.
  const int pixelBefore = (::GetScrollPos(picture, SB_HORZ) + pointer.x) / 8;
  // Unlike the other mouse messages, WM_MOUSEWHEEL carries screen coordinates, so the point is
  // converted before it is sent.
  POINT screen = pointer;
  ::ClientToScreen(picture, &screen);
  ::SendMessageW(picture, WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, WHEEL_DELTA),
                 MAKELPARAM(screen.x, screen.y));
  // One notch of the wheel with Ctrl is one zoom step, and the zoom field follows.
  EXPECT_EQ(viewer_->Model().Zoom(), 9);
  EXPECT_EQ(Text(ViewerControlId::kZoomSpin), "9");
  EXPECT_EQ((::GetScrollPos(picture, SB_HORZ) + pointer.x) / 9, pixelBefore);

  Click(ViewerControlId::kFitButton);
  const auto [fitWidth, fitHeight] = viewer_->Model().PictureSize();
  EXPECT_LE(static_cast<LONG>(fitWidth), area.right);
  EXPECT_LE(static_cast<LONG>(fitHeight), area.bottom);
  const LONG zoom = viewer_->Model().Zoom();
  // Dividing by the zoom gives the unzoomed size; times zoom + 1 it is the size one step further.
  // At least one side must then exceed the area, or "Fit" would have stopped too early.
  EXPECT_TRUE(static_cast<LONG>(fitWidth) / zoom * (zoom + 1) > area.right ||
              static_cast<LONG>(fitHeight) / zoom * (zoom + 1) > area.bottom)
      << "the largest zoom that fits";

  ::SendMessageW(picture, WM_KEYDOWN, VK_SPACE, 0);
  EXPECT_TRUE(viewer_->Model().Playing());
  ::SendMessageW(picture, WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_FALSE(viewer_->Model().Playing());
  ::SendMessageW(picture, WM_KEYDOWN, VK_OEM_PERIOD, 0);
  EXPECT_EQ(viewer_->Model().FrameIndex(), 1u);
  ::SendMessageW(picture, WM_KEYDOWN, VK_OEM_COMMA, 0);
  EXPECT_EQ(viewer_->Model().FrameIndex(), 0u);
  // The dialog code is asked for with the pending key message in lParam, as the dialog manager
  // does. Without DLGC_WANTALLKEYS it would take Enter for itself and the picture would never see
  // the key.
  MSG enter{picture, WM_KEYDOWN, VK_RETURN, 0, 0, {}};
  EXPECT_EQ(::SendMessageW(picture, WM_GETDLGCODE, VK_RETURN, reinterpret_cast<LPARAM>(&enter)),
            DLGC_WANTALLKEYS)
      << "Enter is the picture's, not the dialog's";
}

// Closing with unsaved centres: Cancel stays, No discards, Yes saves; nothing asked without.
TEST_F(ViewerTest, ClosingWithUnsavedCentersAsks) {
  struct Case {
    Answer answer;
    bool closes;
    std::string liste;
  };
  for (const Case& c : {Case{Answer::kCancel, false, kCenters}, Case{Answer::kNo, true, kCenters},
                        Case{Answer::kYes, true, "1:0\r\nx:1\r\ny:0\r\n1:1\r\nx:2\r\ny:1\r\n"}}) {
    // The file is restored because the round before may have saved to it, and a new viewer is
    // opened because the one before may have closed.
    WriteFile(dir_ / "liste.txt", kCenters);
    OpenFolder();
    viewer_->OnPictureKey(VK_UP, false, false);
    dialogs_->questions.clear();
    dialogs_->answers = {c.answer};
    ::SendMessageW(viewer_->Handle(), WM_CLOSE, 0, 0);
    ASSERT_EQ(dialogs_->questions.size(), 1u);
    EXPECT_EQ(dialogs_->questions[0], vd::kUnsavedQuestion);
    // A closed viewer has a null handle while its object still exists, so it can be asked safely.
    // After Cancel the window must still be there.
    EXPECT_EQ(viewer_->Handle() == nullptr, c.closes) << static_cast<int>(c.answer);
    EXPECT_EQ(Liste(), c.liste) << static_cast<int>(c.answer);
  }
  WriteFile(dir_ / "liste.txt", kCenters);
  OpenFolder();
  dialogs_->questions.clear();
  ::SendMessageW(viewer_->Handle(), WM_CLOSE, 0, 0);
  EXPECT_TRUE(dialogs_->questions.empty());
  EXPECT_EQ(viewer_->Handle(), nullptr);
}

// ---- Live reload -------------------------------------------------------------------------------

// Rewrites a frame file so that its size and time differ from what was loaded.
void ChangeFrame(const fs::path& file, std::uint32_t width) {
  // The new width makes the change visible in the frame label. The file's time is moved 5 seconds
  // ahead because two writes in quick succession could otherwise carry the same time on a file
  // system with coarse stamps.
  WriteBmp(file, MakeBitmap(width, 3, kRed));
  fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(5));
}

TEST_F(ViewerTest, AChangedFrameFileReloadsAndUnsavedCentersAreAskedAbout) {
  OpenFolder();
  // Frame 1 is shown from here on: it is the file that is changed below, and a reload that jumped
  // back to frame 0 would be noticed.
  Click(ViewerControlId::kForwardButton);
  // A tick with nothing changed on disk. The label must agree with the model before and after the
  // real change.
  Timer(ViewerWindow::kReloadTimer);
  EXPECT_EQ(viewer_->Model().FrameText(), Text(ViewerControlId::kFrameLabel));
  const std::string before = Text(ViewerControlId::kFrameLabel);

  ChangeFrame(dir_ / "1_1.bmp", 7);
  Timer(ViewerWindow::kReloadTimer);
  EXPECT_NE(Text(ViewerControlId::kFrameLabel), before);
  EXPECT_NE(Text(ViewerControlId::kFrameLabel).find("7 x 3"), std::string::npos)
      << Text(ViewerControlId::kFrameLabel);
  EXPECT_EQ(viewer_->Model().FrameIndex(), 1u) << "the frame shown is kept";
  EXPECT_TRUE(dialogs_->questions.empty());

  // A frame that cannot be read: the error label, no dialog.
  WriteFile(dir_ / "1_1.bmp", "not a picture");
  // The time is set explicitly again, further ahead, so that this write also differs from the one
  // loaded last.
  fs::last_write_time(dir_ / "1_1.bmp",
                      fs::last_write_time(dir_ / "1_1.bmp") + std::chrono::seconds(10));
  // The check runs from a timer, so a file caught half-written must not bring up a dialog. The
  // message goes to the label, and a later tick can still load the file once it is readable.
  Timer(ViewerWindow::kReloadTimer);
  EXPECT_NE(Text(ViewerControlId::kErrorLabel).find("1_1.bmp"), std::string::npos)
      << Text(ViewerControlId::kErrorLabel);
  EXPECT_TRUE(dialogs_->errors.empty());

  // Unsaved centres: asked once; No keeps them, Yes reloads.
  ChangeFrame(dir_ / "1_1.bmp", 5);
  viewer_->OnPictureKey(VK_LEFT, false, false);
  // One answer for two ticks. If the second tick asked again it would get Cancel, but the count of
  // questions would be 2 and the test would fail.
  dialogs_->answers = {Answer::kNo};
  Timer(ViewerWindow::kReloadTimer);
  Timer(ViewerWindow::kReloadTimer);
  ASSERT_EQ(dialogs_->questions.size(), 1u);
  EXPECT_EQ(dialogs_->questions[0], vd::kUnsavedReloadQuestion);
  EXPECT_TRUE(viewer_->Model().Unsaved());
  // The picture is marked stale and Reload offered until the folder is loaded.
  EXPECT_EQ(Text(ViewerControlId::kErrorLabel), vd::kStaleText);
  EXPECT_TRUE(::IsWindowEnabled(Control(ViewerControlId::kReloadButton)));

  viewer_->OnPictureKey('Z', false, true);  // back to the saved centres: reloads unasked
  Timer(ViewerWindow::kReloadTimer);
  // Without unsaved centres there is nothing to lose, so the tick reloaded without a further
  // question. The stale mark is gone and the button is disabled again.
  EXPECT_EQ(dialogs_->questions.size(), 1u);
  EXPECT_EQ(Text(ViewerControlId::kErrorLabel), "");
  EXPECT_NE(Text(ViewerControlId::kFrameLabel).find("5 x 3"), std::string::npos)
      << Text(ViewerControlId::kFrameLabel);
  EXPECT_FALSE(::IsWindowEnabled(Control(ViewerControlId::kReloadButton)));

  // Saved after a No: the change on disk is still to load, and the button loads it.
  ChangeFrame(dir_ / "1_1.bmp", 6);
  viewer_->OnPictureKey(VK_LEFT, false, false);
  dialogs_->answers = {Answer::kNo};
  Timer(ViewerWindow::kReloadTimer);
  Click(ViewerControlId::kSaveCentersButton);
  // Saving the centres does not load the changed frame, and neither does this tick: after the No
  // the picture stays marked as stale until the user presses Reload.
  Timer(ViewerWindow::kReloadTimer);
  EXPECT_EQ(Text(ViewerControlId::kErrorLabel), vd::kStaleText);
  Click(ViewerControlId::kReloadButton);
  EXPECT_NE(Text(ViewerControlId::kFrameLabel).find("6 x 3"), std::string::npos)
      << Text(ViewerControlId::kFrameLabel);
  EXPECT_EQ(Text(ViewerControlId::kErrorLabel), "");
  EXPECT_FALSE(::IsWindowEnabled(Control(ViewerControlId::kReloadButton)));
}

// ---- The main window's items and drops ---------------------------------------------------------

class MainWindowHooksTest : public ViewerTest {
 protected:
  // The form must exist before the hooks attach to it, which the order of the members ensures. The
  // main window gets dialogs of its own, while the hooks share dialogs_ with the base class, so
  // the tests read the viewers' questions there. SW_HIDE keeps the viewers they open hidden.
  MainWindowHooksTest()
      : form_(std::make_unique<testing::FakeDialogs>(), /*endsApplication=*/false),
        hooks_(ViewerHooks::Attach(form_, dialogs_, SW_HIDE)) {}

  // What Windows sends when an item of the window's system menu is chosen.
  void SystemCommand(UINT command) { ::SendMessageW(form_.Handle(), WM_SYSCOMMAND, command, 0); }
  HWND MainControl(design::ControlId id) const { return form_.Control(id); }

  TForm1 form_;
  ViewerHooks& hooks_;
};

// Ctrl+P in the main window, wherever the focus is, previews the folder in the path field.
TEST_F(MainWindowHooksTest, CtrlPPreviewsTheFolderInThePathField) {
  const HWND path = MainControl(design::ControlId::kPathEdit);
  ::SetWindowTextW(path, dir_.path().wstring().c_str());
  ::SendMessageW(MainControl(design::ControlId::kComboBox), CB_SETCURSEL, 1, 0);
  BYTE keys[256] = {};
  ::GetKeyboardState(keys);
  // The state of Ctrl belongs to the whole thread, so it is put back before the first check: an
  // assertion that ends the test early must not leave the key held down for the tests after it.
  const BYTE control = keys[VK_CONTROL];
  keys[VK_CONTROL] = 0x80;  // held down
  ::SetKeyboardState(keys);
  // The key is addressed to the path field, which stands for the focus being in an edit control.
  // The form has to recognise the shortcut before the field handles the letter, and reports with
  // true that the key was used.
  MSG press{path, WM_KEYDOWN, 'P', 1, 0, {}};
  const bool used = form_.TranslateDialogKeys(press);
  keys[VK_CONTROL] = control;
  ::SetKeyboardState(keys);
  EXPECT_TRUE(used);
  ASSERT_EQ(hooks_.Viewers().size(), 1u);
  EXPECT_TRUE(hooks_.Viewers()[0]->Model().IsSourceFolder());
  EXPECT_EQ(win32::Text(path), dir_.path().string()) << "the main window as it was";
}

TEST_F(MainWindowHooksTest, TheSystemMenuItemsOpenTheViewer) {
  // FALSE returns the window's own copy of the menu, the one with the added items. TRUE would
  // reset it to the system's default.
  const HMENU menu = ::GetSystemMenu(form_.Handle(), FALSE);
  for (const auto& [command, text] :
       {std::pair{ViewerHooks::kPreviewFolderCommand, vd::kPreviewFolderItem},
        std::pair{ViewerHooks::kOpenVdCommand, vd::kOpenVdItem}}) {
    wchar_t item[128] = {};
    ::GetMenuStringW(menu, command, item, 128, MF_BYCOMMAND);
    EXPECT_EQ(Utf8FromWide(item), text);
  }

  ::SetWindowTextW(MainControl(design::ControlId::kPathEdit), dir_.path().wstring().c_str());
  SystemCommand(ViewerHooks::kPreviewFolderCommand);
  // A folder can be previewed only with a type, and the combo box has no selection yet. The path
  // alone gives this message and no viewer.
  EXPECT_EQ(dialogs_->messages, std::vector<std::string>{"Animation type not selected!"});
  EXPECT_TRUE(hooks_.Viewers().empty());

  ::SendMessageW(MainControl(design::ControlId::kComboBox), CB_SETCURSEL, 1, 0);
  SystemCommand(ViewerHooks::kPreviewFolderCommand);
  ASSERT_EQ(hooks_.Viewers().size(), 1u);
  EXPECT_TRUE(hooks_.Viewers()[0]->Model().IsSourceFolder());
  EXPECT_EQ(hooks_.Viewers()[0]->Model().Actions().size(), 2u);

  SystemCommand(ViewerHooks::kOpenVdCommand);  // cancelled
  EXPECT_EQ(hooks_.Viewers().size(), 1u);
  dialogs_->vdFile = WriteVdFile(dir_.path());
  SystemCommand(ViewerHooks::kOpenVdCommand);
  ASSERT_EQ(hooks_.Viewers().size(), 2u);
  // Viewers are kept in the order they were opened, so the VD file's window comes second, after
  // the folder's.
  EXPECT_EQ(win32::Text(hooks_.Viewers()[1]->Handle()), "Orvane viewer - walk.vd");

  dialogs_->vdFile = dir_ / "gone.vd";
  SystemCommand(ViewerHooks::kOpenVdCommand);
  ASSERT_EQ(dialogs_->errors.size(), 1u);
  EXPECT_NE(dialogs_->errors[0].find("gone.vd"), std::string::npos) << dialogs_->errors[0];
  // A failed opening leaves no entry behind in the list of viewers.
  EXPECT_EQ(hooks_.Viewers().size(), 2u);
  EXPECT_EQ(win32::Text(MainControl(design::ControlId::kButton1)), "Convert")
      << "the main window as it was";

  // Closing the main window closes the viewers; unsaved centres are asked about, Cancel stays.
  hooks_.Viewers()[0]->OnPictureKey(VK_UP, false, false);
  dialogs_->answers = {Answer::kCancel};
  ::SendMessageW(form_.Handle(), WM_CLOSE, 0, 0);
  // One question, for the one viewer with an unsaved centre; the VD viewer has nothing to ask
  // about. The Cancel keeps the main window and both viewers open.
  EXPECT_EQ(dialogs_->questions, std::vector<std::string>{std::string(vd::kUnsavedQuestion)});
  ASSERT_NE(form_.Handle(), nullptr);
  EXPECT_EQ(hooks_.Viewers().size(), 2u);
}

// An HDROP as the shell makes it: DROPFILES followed by the wide names, each ended, and an end.
HDROP MakeDrop(const std::vector<fs::path>& files) {
  // For the files a and b the text is a, zero, b, zero, zero. The second zero at the end closes
  // the list; without it a reader would run on past the last name.
  std::wstring names;
  for (const fs::path& file : files) {
    names += file.wstring();
    names.push_back(L'\0');
  }
  names.push_back(L'\0');
  const std::size_t bytes = sizeof(DROPFILES) + names.size() * sizeof(wchar_t);
  // GHND gives movable memory filled with zeros, so the fields of DROPFILES that are not set below
  // are 0. The handle is not freed here: by the shell's convention the receiver of WM_DROPFILES
  // releases it with DragFinish.
  const HGLOBAL memory = ::GlobalAlloc(GHND, bytes);
  auto* drop = static_cast<DROPFILES*>(::GlobalLock(memory));
  // The offset of the names from the start of the block. The flag below says that they are wide
  // characters; without it they would be read as single bytes.
  drop->pFiles = sizeof(DROPFILES);
  drop->fWide = TRUE;
  std::memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), names.data(),
              names.size() * sizeof(wchar_t));
  ::GlobalUnlock(memory);
  return static_cast<HDROP>(memory);
}

TEST_F(MainWindowHooksTest, ADroppedVdFileOpensTheViewerAndAFolderFillsThePath) {
  // In this test the name vd is the file and hides the namespace alias of the same name.
  const fs::path vd = WriteVdFile(dir_.path());
  WriteFile(dir_ / "notes.txt", "x");
  ::SendMessageW(form_.Handle(), WM_DROPFILES,
                 reinterpret_cast<WPARAM>(MakeDrop({dir_ / "notes.txt", vd, dir_.path()})), 0);
  ASSERT_EQ(hooks_.Viewers().size(), 1u);
  EXPECT_FALSE(hooks_.Viewers()[0]->Model().IsSourceFolder());
  // Compared as paths and not as text. The text file in the same drop is passed over without an
  // error.
  EXPECT_EQ(fs::path(win32::Text(MainControl(design::ControlId::kPathEdit))), dir_.path());
  EXPECT_TRUE(dialogs_->errors.empty());
}

TEST_F(MainWindowHooksTest, ADroppedProjectOrAnimationFileOpensItsWindow) {
  const fs::path aseprite = WriteSlicedAseprite(dir_.path());
  ::SendMessageW(MainControl(design::ControlId::kComboBox), CB_SETCURSEL, static_cast<WPARAM>(-1),
                 0);
  hooks_.Drop({WriteProjectFile(dir_.path()), aseprite});
  ASSERT_EQ(hooks_.Projects().size(), 1u);
  ASSERT_EQ(hooks_.Viewers().size(), 1u);
  // Searching backwards from position 0 can find the text only at the very start, so a result of 0
  // means that the message begins with it. The combo box was cleared above, so the viewer had to
  // fall back on a type and say so.
  EXPECT_EQ(hooks_.Viewers()[0]->Model().MessageText().rfind(
                "Opened as type Other (175 actions): no type was chosen", 0),
            0u)
      << hooks_.Viewers()[0]->Model().MessageText();

  ::SendMessageW(MainControl(design::ControlId::kComboBox), CB_SETCURSEL, 1, 0);
  ::SendMessageW(form_.Handle(), WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop({aseprite})), 0);
  // With a type chosen in the main window, the same file opens a second viewer of that type, as
  // the title shows.
  ASSERT_EQ(hooks_.Viewers().size(), 2u);
  EXPECT_EQ(win32::Text(hooks_.Viewers()[1]->Handle()),
            "Orvane viewer - " + aseprite.string() + " (Low)");
  EXPECT_TRUE(dialogs_->errors.empty());
}

// ---- The real program --------------------------------------------------------------------------

struct FoundWindow {
  // The process is what the search is given, the window what it brings back; null means not found
  // yet.
  DWORD process;
  HWND window = nullptr;
};

BOOL CALLBACK FindViewer(HWND window, LPARAM data) {
  auto& found = *reinterpret_cast<FoundWindow*>(data);
  DWORD process = 0;
  ::GetWindowThreadProcessId(window, &process);
  // Both are compared, since another program's window or another running viewer may be on the
  // screen too. TRUE lets the enumeration go on, FALSE ends it at the first match.
  if (process != found.process || ClassName(window) != "OrvaneViewer") return TRUE;
  found.window = window;
  return FALSE;
}

TEST(ViewerProgram, StartsWithASourceFolderFromItsArguments) {
  const TempDir dir;
  WriteFolder(dir.path());
  // Both paths are in quotes because they may contain spaces. The string is not const:
  // CreateProcessW may write into the command line it is given.
  std::wstring command = L"\"" + WideFromUtf8(ORVANE_GUI_PATH) + L"\" --preview \"" +
                         dir.path().wstring() + L"\" --type LOW";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNOACTIVATE;
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &process));
  FoundWindow found{process.dwProcessId};
  // 300 attempts 100 ms apart make the 30 seconds named in the failure message. The loop ends as
  // soon as a window is found.
  for (int attempt = 0; attempt < 300 && found.window == nullptr; ++attempt) {
    ::Sleep(100);
    ::EnumWindows(&FindViewer, reinterpret_cast<LPARAM>(&found));
  }
  ASSERT_NE(found.window, nullptr) << "no viewer window within 30 s";
  EXPECT_EQ(Text(found.window), "Orvane viewer - " + dir.text() + " (Low)");
  ::PostMessageW(found.window, WM_CLOSE, 0, 0);
  // The close request was only posted, so the program handles it in its own message loop. Waiting
  // for the process shows that it really ends once its viewer is closed.
  EXPECT_EQ(::WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
  // Starts at 1 so that a failed query is not taken for a successful exit.
  DWORD exitCode = 1;
  ::GetExitCodeProcess(process.hProcess, &exitCode);
  EXPECT_EQ(exitCode, 0u);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
}

// ---- On the screen -----------------------------------------------------------------------------

// Handles the thread's messages (painting, timers) for a while.
void PumpMessages(int milliseconds) {
  // Runs for the whole time given, unlike PumpUntil, as there is no condition to wait for. The
  // short sleep keeps the loop from using a full processor core.
  const ULONGLONG end = ::GetTickCount64() + static_cast<ULONGLONG>(milliseconds);
  while (::GetTickCount64() < end) {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
    ::Sleep(10);
  }
}

// The screen's pixels under `window`'s client area as RGBA, top row first. (Without a window
// manager Wine leaves a sizable window's frame to one, so only the client area is drawn.)
preview::RgbaPicture Grab(HWND window) {
  RECT r{};
  ::GetClientRect(window, &r);
  ::MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&r), 2);
  preview::RgbaPicture picture;
  picture.width = static_cast<std::uint32_t>(r.right - r.left);
  picture.height = static_cast<std::uint32_t>(r.bottom - r.top);
  BITMAPINFO info{};
  // The negative height asks for rows from the top down, as RgbaPicture has them. At 32 bits a
  // pixel the rows need no padding, so the bytes can be copied in one run.
  info.bmiHeader = {
      sizeof info.bmiHeader, r.right - r.left, -(r.bottom - r.top), 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  const HDC screen = ::GetDC(nullptr);
  const HDC memory = ::CreateCompatibleDC(screen);
  // The pixels behind bits belong to the bitmap and are gone when it is deleted, so they are
  // copied out before the clean-up. The flush after the blit makes sure that GDI has finished
  // writing them.
  const HBITMAP canvas = ::CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  const HGDIOBJ previous = ::SelectObject(memory, canvas);
  ::BitBlt(memory, 0, 0, r.right - r.left, r.bottom - r.top, screen, r.left, r.top, SRCCOPY);
  ::GdiFlush();
  const auto* bgra = static_cast<const std::uint8_t*>(bits);
  picture.rgba.resize(std::size_t{picture.width} * picture.height * 4);
  for (std::size_t i = 0; i < picture.rgba.size(); i += 4) {
    // The bitmap stores blue, green, red: the first and third bytes change places. The fourth byte
    // has no defined content in this format, so the alpha is set to opaque.
    picture.rgba[i] = bgra[i + 2];
    picture.rgba[i + 1] = bgra[i + 1];
    picture.rgba[i + 2] = bgra[i];
    picture.rgba[i + 3] = 255;
  }
  ::SelectObject(memory, previous);
  ::DeleteObject(canvas);
  ::DeleteDC(memory);
  ::ReleaseDC(nullptr, screen);
  return picture;
}

// The example walker as a source folder, shown and painted by the system: the picture on the
// screen is the composed one. The grab is kept as windows-viewer.png (the README's picture).
TEST(ViewerOnScreen, PaintsTheWalkerFolder) {
  ViewerSource source;
  source.folder = SourceFolder::FromPath(fs::path(ORVANE_EXAMPLES_DIR) / "walker");
  source.type = *AnimationTypeAt(1);
  ViewerWindow viewer(source, std::make_shared<FakeViewerDialogs>());
  ::SetWindowPos(viewer.Handle(), nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  // This window has to be shown, unlike the fixture's, since Grab reads the screen itself. Moving
  // it to the corner first keeps it from lying partly outside.
  viewer.Show(SW_SHOWNORMAL);
  ::SendMessageW(viewer.Control(ViewerControlId::kForwardButton), BM_CLICK, 0, 0);
  PumpMessages(1000);
  ::RedrawWindow(viewer.Handle(), nullptr, nullptr,
                 RDW_FRAME | RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  PumpMessages(500);
  // No messages are handled between this grab and the Compose() below, so no timer can change the
  // frame and both pictures show the same one.
  const preview::RgbaPicture screen = Grab(viewer.Handle());
  WriteFile("windows-viewer.png", EncodePngRgba(screen.width, screen.height, screen.rgba));

  const preview::RgbaPicture composed = viewer.Model().Compose();
  const HWND picture = viewer.Control(ViewerControlId::kPicture);
  RECT area{};
  ::GetClientRect(picture, &area);
  // The positions below assume a centred picture without scrolling, which holds only while it is
  // smaller than its area.
  ASSERT_LT(composed.width, static_cast<std::uint32_t>(area.right));
  ASSERT_LT(composed.height, static_cast<std::uint32_t>(area.bottom));
  // Where the window paints the picture's pixel (x, y): centred in the area.
  const auto onScreen = [&](std::uint32_t x, std::uint32_t y) {
    // The point is worked out in the picture control and then mapped to the viewer's client area,
    // because that is the part of the screen the grab covers.
    POINT at{(area.right - static_cast<int>(composed.width)) / 2 + static_cast<int>(x),
             (area.bottom - static_cast<int>(composed.height)) / 2 + static_cast<int>(y)};
    ::MapWindowPoints(picture, viewer.Handle(), &at, 1);
    return PixelAt(screen, static_cast<std::uint32_t>(at.x), static_cast<std::uint32_t>(at.y));
  };
  for (const auto& [x, y] : {std::pair<std::uint32_t, std::uint32_t>{0, 0},
                             {composed.width / 2, composed.height / 2},
                             {composed.width - 1, composed.height - 1}}) {
    EXPECT_EQ(onScreen(x, y), PixelAt(composed, x, y)) << x << ", " << y;
  }
}

}  // namespace
}  // namespace orvane::win32
