// The Win32 window: its frame and controls as the system reports them, its tab order, the
// selector's completion, and conversions driven through its buttons with the dialogs replaced
// by doubles. Needs a display (under Wine: an X server such as Xvfb).

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "conversion/anims.h"
#include "conversion/vd_reader.h"
#include "platform/files.h"
#include "platform/windows_api.h"
#include "tests/support/fake_dialogs.h"
#include "tests/support/test_support.h"
#include "ui/core/form_design.h"
#include "ui/win32/form_scale.h"
#include "ui/win32/main_window.h"

namespace orvane {
namespace design {

// For comparing and printing the places of controls in the tests below.
bool operator==(const Bounds& a, const Bounds& b) {
  return a.left == b.left && a.top == b.top && a.width == b.width && a.height == b.height;
}
std::ostream& operator<<(std::ostream& out, const Bounds& b) {
  return out << "(" << b.left << ", " << b.top << ") " << b.width << " x " << b.height;
}

}  // namespace design

namespace {

namespace fs = std::filesystem;
using design::ControlId;
using design::ControlKind;
using testing::BitmapFromRows;
using testing::FakeDialogs;
using testing::TempDir;
using testing::WriteBmp;
using testing::WriteFile;
using windows::Utf8FromWide;
using windows::WideFromUtf8;

std::string Text(HWND window) {
  std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(
      ::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return Utf8FromWide(text);
}

std::string ClassName(HWND window) {
  wchar_t name[256] = {};
  ::GetClassNameW(window, name, 256);
  return Utf8FromWide(name);
}

// A control's rectangle inside its parent's client area.
design::Bounds BoundsInParent(HWND control) {
  RECT r{};
  ::GetWindowRect(control, &r);
  ::MapWindowPoints(nullptr, ::GetParent(control), reinterpret_cast<POINT*>(&r), 2);
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

LONG_PTR Style(HWND window) { return ::GetWindowLongPtrW(window, GWL_STYLE); }

int ScreenPixelsPerInch() {
  const HDC screen = ::GetDC(nullptr);
  const int pixelsPerInch = ::GetDeviceCaps(screen, LOGPIXELSY);
  ::ReleaseDC(nullptr, screen);
  return pixelsPerInch;
}

bool IsDesignDensity() { return ScreenPixelsPerInch() == win32::kDesignPixelsPerInch; }

class Form1Test : public ::testing::Test {
 protected:
  Form1Test() {
    auto dialogs = std::make_unique<FakeDialogs>();
    dialogs_ = dialogs.get();
    // Left hidden: under Wine without a window manager, destroying a shown window waits
    // seconds for a manager's answer; nothing tested here depends on the window being shown.
    form_ = std::make_unique<TForm1>(std::move(dialogs), /*endsApplication=*/false);
  }

  HWND Control(ControlId id) const { return form_->Control(id); }
  std::string Text(ControlId id) const { return orvane::Text(Control(id)); }
  void SetText(ControlId id, const std::string& text) {
    ::SetWindowTextW(Control(id), WideFromUtf8(text).c_str());
  }
  void SelectType(int position) {
    ::SendMessageW(Control(ControlId::kComboBox), CB_SETCURSEL, static_cast<WPARAM>(position), 0);
  }
  int Progress() const {
    return static_cast<int>(::SendMessageW(Control(ControlId::kProgressBar), PBM_GETPOS, 0, 0));
  }
  // A source folder with frames for actions 0 and 1.
  static void WriteSource(const TempDir& dir) {
    WriteFile(dir / "liste.txt", "1:0\nx:-3\ny:4\n");
    WriteBmp(dir / "0_0.bmp", BitmapFromRows({"r."}, "r", {0x0000F8}));
    WriteBmp(dir / "1_0.bmp", BitmapFromRows({".g"}, "g", {0x00F800}));
  }

  FakeDialogs* dialogs_ = nullptr;
  std::unique_ptr<TForm1> form_;
};

// ---- Frame and controls -------------------------------------------------------------------------

TEST_F(Form1Test, TheWindowHasTheCaptionAFixedBorderAndTheDesignedClientArea) {
  const HWND window = form_->Handle();
  EXPECT_EQ(orvane::Text(window), "Orvane " + std::string(kVersion));
  EXPECT_EQ(ClassName(window), "TForm1");
  const LONG_PTR style = Style(window);
  EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX),
            WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX);
  EXPECT_EQ(style & WS_MAXIMIZEBOX, 0) << "no maximise box";
  EXPECT_EQ(style & WS_THICKFRAME, 0) << "no sizing border";
  EXPECT_NE(::GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_APPWINDOW, 0) << "task-bar button";

  RECT client{};
  ::GetClientRect(window, &client);
  const win32::FormScale& scale = form_->Scale();
  EXPECT_EQ(client.right, scale.Apply(design::kClientWidth));
  EXPECT_EQ(client.bottom, scale.Apply(design::kClientHeight));
  std::cout << "client area: " << client.right << " x " << client.bottom << " at "
            << ScreenPixelsPerInch() << " pixels per inch\n";

  RECT frame{};
  ::GetWindowRect(window, &frame);
  EXPECT_NEAR((frame.left + frame.right) / 2, ::GetSystemMetrics(SM_CXSCREEN) / 2, 1);
  EXPECT_NEAR((frame.top + frame.bottom) / 2, ::GetSystemMetrics(SM_CYSCREEN) / 2, 1);
}

std::string ExpectedClass(ControlKind kind) {
  switch (kind) {
    case ControlKind::kLabel:
      return "Static";
    case ControlKind::kEdit:
      return "Edit";
    case ControlKind::kButton:
      return "Button";
    case ControlKind::kComboBox:
      return "ComboBox";
    case ControlKind::kProgressBar:
      return "msctls_progress32";
    case ControlKind::kCheckBox:
      return "Button";
  }
  return "";
}

TEST_F(Form1Test, EveryControlOfTheDesignIsThereWithItsClassTextPlaceAndFont) {
  const int fontHeight = win32::FontHeightAt(ScreenPixelsPerInch());
  for (const design::ControlDesign& control : design::kControls) {
    SCOPED_TRACE(std::string(control.name));
    const HWND window = Control(control.id);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(ClassName(window), ExpectedClass(control.kind));
    const design::Bounds designed = form_->Scale().Apply(control.bounds);
    const design::Bounds actual = BoundsInParent(window);
    if (control.kind == ControlKind::kLabel) {
      // The label fits its text: the design's width, or more in a wider stand-in font.
      EXPECT_EQ(actual.left, designed.left);
      EXPECT_EQ(actual.top, designed.top);
      EXPECT_EQ(actual.height, designed.height);
      EXPECT_GE(actual.width, designed.width);
    } else if (control.kind == ControlKind::kComboBox && !IsDesignDensity()) {
      // The closed selector's height follows its font: fitted exactly at the design's
      // density, as closely as the system lets a field shrink at others.
      EXPECT_EQ(actual.left, designed.left);
      EXPECT_EQ(actual.top, designed.top);
      EXPECT_EQ(actual.width, designed.width);
      EXPECT_NEAR(actual.height, designed.height, 2);
    } else {
      EXPECT_EQ(actual, designed);
    }
    if (control.kind != ControlKind::kProgressBar) {
      EXPECT_EQ(orvane::Text(window), control.text);
    }

    LOGFONTW font{};
    ::GetObjectW(reinterpret_cast<HFONT>(::SendMessageW(window, WM_GETFONT, 0, 0)), sizeof font,
                 &font);
    EXPECT_EQ(Utf8FromWide(font.lfFaceName), design::kFontFamily);
    EXPECT_EQ(font.lfHeight, fontHeight);

    if (control.kind == ControlKind::kEdit) {
      EXPECT_EQ((Style(window) & ES_READONLY) != 0, control.readOnly);
    }
    if (control.kind == ControlKind::kCheckBox) {
      EXPECT_EQ(::SendMessageW(window, BM_GETCHECK, 0, 0),
                control.checked ? BST_CHECKED : BST_UNCHECKED);
      EXPECT_EQ(Style(window) & BS_TYPEMASK, BS_AUTOCHECKBOX);
    }
    if (control.tabOrder == design::kNoTabStop) {
      EXPECT_EQ(Style(window) & WS_TABSTOP, 0) << "outside the tab order";
    }
  }
}

TEST_F(Form1Test, TheSelectorAndTheProgressBarStartAsDesigned) {
  const HWND combo = Control(ControlId::kComboBox);
  EXPECT_EQ(Style(combo) & 3, CBS_DROPDOWN) << "a drop-down list with an edit field";
  const auto itemCount = static_cast<int>(design::kSelectorItems.size());
  ASSERT_EQ(::SendMessageW(combo, CB_GETCOUNT, 0, 0), itemCount);
  for (int i = 0; i < itemCount; ++i) {
    wchar_t item[32] = {};
    ::SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(item));
    EXPECT_EQ(Utf8FromWide(item), design::kSelectorItems[static_cast<std::size_t>(i)]);
  }
  EXPECT_EQ(::SendMessageW(combo, CB_GETCURSEL, 0, 0), CB_ERR) << "nothing selected";

  const HWND bar = Control(ControlId::kProgressBar);
  EXPECT_EQ(::SendMessageW(bar, PBM_GETRANGE, TRUE, 0), design::kProgressMinimum);
  EXPECT_EQ(::SendMessageW(bar, PBM_GETRANGE, FALSE, 0), design::kProgressMaximum);
  EXPECT_EQ(Progress(), design::kProgressAtStart);
}

TEST_F(Form1Test, TabVisitsTheControlsInTheDesignedOrder) {
  std::vector<HWND> stops;  // the design's tab order, less the progress bar, which takes no focus
  for (const ControlId id : design::TabOrder()) {
    if (design::Design(id).kind != ControlKind::kProgressBar) stops.push_back(Control(id));
  }
  const HWND window = form_->Handle();
  HWND at = stops.front();
  for (std::size_t i = 1; i <= stops.size(); ++i) {
    at = ::GetNextDlgTabItem(window, at, FALSE);
    EXPECT_EQ(at, stops[i % stops.size()]) << "after stop " << i - 1;
  }
}

// ---- The selector's completion ------------------------------------------------------------------

TEST_F(Form1Test, TypingInTheSelectorCompletesItemTexts) {
  struct Case {
    const wchar_t* typed;  // characters; \b is Backspace
    const char* shown;
  };
  const Case cases[] = {
      {L"h", "High"},  // completed, the rest selected
      {L"LO", "Low"},  // the second character replaces the selected rest, and completes again
      {L"ot", "Other"}, {L"hx", "Hx"},  // no item begins so: the text stays as typed
      {L"o\b", "O"},  // Backspace takes the completed rest away and completes nothing
      {L"z", "z"},
  };
  const HWND combo = Control(ControlId::kComboBox);
  COMBOBOXINFO parts{};
  parts.cbSize = sizeof parts;
  ASSERT_TRUE(::GetComboBoxInfo(combo, &parts));
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8FromWide(c.typed));
    ::SetWindowTextW(combo, L"");
    for (const wchar_t* key = c.typed; *key != L'\0'; ++key) {
      ::SendMessageW(parts.hwndItem, WM_CHAR, *key, 1);
    }
    EXPECT_EQ(orvane::Text(combo), c.shown);
  }
}

// ---- Conversions --------------------------------------------------------------------------------

TEST_F(Form1Test, ConvertWithoutATypeOnlySaysSo) {
  form_->Button1Click();
  EXPECT_EQ(dialogs_->messages, std::vector<std::string>{kMessageNoType});
  EXPECT_TRUE(dialogs_->proposals.empty()) << "no save dialog";
  EXPECT_EQ(Text(ControlId::kInfoBox), "");
}

TEST_F(Form1Test, ConvertWritesTheFileAndTheNextDialogProposesIt) {
  const TempDir source;
  WriteSource(source);
  const TempDir out;
  const fs::path first = out / "first.vd";
  SetText(ControlId::kPathEdit, PathToUtf8(source.path()));
  SelectType(1);  // "Low"
  dialogs_->saveAnswers = {first};

  form_->Button1Click();

  EXPECT_EQ(dialogs_->proposals, std::vector<fs::path>{design::kSaveInitialName});
  EXPECT_TRUE(dialogs_->errors.empty()) << dialogs_->errors.front();
  const VdFile file = ParseVd(testing::ReadFileBytes(first), PathToUtf8(first));
  EXPECT_EQ(file.type.code, 1);
  EXPECT_EQ(file.actions.size(), 2u);
  EXPECT_EQ(Text(ControlId::kInfoBox), kStatusDone);
  EXPECT_EQ(Progress(), 100);

  // The second conversion proposes the first file; cancelling it changes nothing.
  form_->Button1Click();
  ASSERT_EQ(dialogs_->proposals.size(), 2u);
  EXPECT_EQ(dialogs_->proposals[1], first);
  EXPECT_EQ(Text(ControlId::kInfoBox), kStatusDone);
}

TEST_F(Form1Test, AFailureGoesToTheErrorBoxAndTheStatusKeepsItsPhase) {
  const TempDir source;  // no liste.txt
  const TempDir out;
  SetText(ControlId::kPathEdit, PathToUtf8(source.path()));
  SelectType(0);
  dialogs_->saveAnswers = {out / "never.vd"};

  form_->Button1Click();

  ASSERT_EQ(dialogs_->errors.size(), 1u);
  EXPECT_EQ(
      dialogs_->errors[0].rfind(DisplayPath(source / "liste.txt") + ": cannot open file (", 0), 0u)
      << dialogs_->errors[0];
  EXPECT_EQ(Text(ControlId::kInfoBox), kStatusLoading);
  EXPECT_FALSE(fs::exists(out / "never.vd"));
}

// Input waiting when the run lets the window handle its messages: a second click starts no
// second run, and a close request waits until the file is written.
TEST_F(Form1Test, ClicksAndACloseRequestDuringARunWaitForItsEnd) {
  const TempDir source;
  WriteSource(source);
  const TempDir out;
  SetText(ControlId::kPathEdit, PathToUtf8(source.path()));
  SelectType(2);
  dialogs_->saveAnswers = {out / "a.vd", out / "b.vd"};
  const HWND window = form_->Handle();
  const HWND convert = Control(ControlId::kButton1);
  dialogs_->whileSaveDialogOpen = [window, convert] {
    ::PostMessageW(window, WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(convert), BN_CLICKED),
                   reinterpret_cast<LPARAM>(convert));
    ::PostMessageW(window, WM_CLOSE, 0, 0);
  };

  form_->Button1Click();

  EXPECT_EQ(dialogs_->proposals.size(), 1u) << "one run only";
  EXPECT_TRUE(fs::is_regular_file(out / "a.vd"));
  EXPECT_FALSE(::IsWindow(window)) << "closed once the run had ended";
  EXPECT_EQ(form_->Handle(), nullptr);
}

TEST_F(Form1Test, TheFolderChooserReplacesThePathAndItsCancelKeepsIt) {
  const TempDir dir;
  const fs::path folder = dir.path() / PathFromUtf8("Ordner \xE2\x9C\x93 \xF0\x9F\x8E\xA8");
  fs::create_directory(folder);
  SetText(ControlId::kPathEdit, "typed before");
  dialogs_->directoryAnswer = folder;
  form_->Button2Click();
  EXPECT_EQ(Text(ControlId::kPathEdit), PathToUtf8(folder));
  // The chooser starts at the current directory, not at the directory in PathEdit.
  EXPECT_EQ(dialogs_->directoryStarts, std::vector<fs::path>{fs::current_path()});

  dialogs_->directoryAnswer.reset();
  form_->Button2Click();
  EXPECT_EQ(Text(ControlId::kPathEdit), PathToUtf8(folder));
}

// ---- Scaling for other pixel densities ----------------------------------------------------------

TEST(FormScale, FontAndPlacesFollowThePixelDensity) {
  struct Case {
    int pixelsPerInch;
    int textHeight;  // of the scaled font
    int fontHeight;
    int clientWidth;
    int clientHeight;
  };
  // At 96 nothing is scaled, whatever the font measures.
  const Case cases[] = {{96, 13, -11, 408, 108},
                        {96, 14, -11, 408, 108},
                        {120, 16, -14, 502, 133},
                        {144, 19, -17, 596, 158},
                        {192, 26, -22, 816, 216}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pixelsPerInch);
    EXPECT_EQ(win32::FontHeightAt(c.pixelsPerInch), c.fontHeight);
    const win32::FormScale scale = win32::ScaleFor(c.pixelsPerInch, c.textHeight);
    EXPECT_EQ(scale.Apply(design::kClientWidth), c.clientWidth);
    EXPECT_EQ(scale.Apply(design::kClientHeight), c.clientHeight);
  }
}

}  // namespace
}  // namespace orvane
