// The viewer's core: opening, stepping and playing, the composed picture, export, editing
// centres with undo, redo, saving and the live reload, the colour reduction and writing the VD
// file.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "conversion/anims.h"
#include "conversion/run.h"
#include "platform/errors.h"
#include "tests/support/faulty_files.h"
#include "tests/support/png_writer.h"
#include "tests/support/program_runner.h"
#include "conversion/center_list_editor.h"
#include "tests/support/test_support.h"
#include "ui/core/viewer_model.h"

namespace orvane::viewer {
namespace {

namespace fs = std::filesystem;
using testing::BitmapFromRows;
using testing::EncodePng;
using testing::ListFolder;
using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteBmp;
using testing::WriteFile;

constexpr std::uint32_t kRed = 0x0000FF;
constexpr std::uint32_t kBlue = 0xFF0000;

// Action 1 (type "Low"): two frames of one red pixel at (1, 1) of a 3 x 3 picture, centres
// (1, 1) and (2, 1); action 4: one blue frame. Centres in CR LF lines.
void WriteFolder(const TempDir& dir) {
  WriteBmp(dir / "1_0.bmp", BitmapFromRows({"...", ".R.", "..."}, "R", {kRed}));
  WriteBmp(dir / "1_1.bmp", BitmapFromRows({"...", ".R.", "..."}, "R", {kRed}));
  WriteBmp(dir / "4_0.bmp", BitmapFromRows({"B"}, "B", {kBlue}));
  WriteFile(dir / "liste.txt", "1:0\r\nx:1\r\ny:1\r\n1:1\r\nx:2\r\ny:1\r\n");
}

// WriteFolder, but action 4 has two frames of 300 colours, one pixel each (the second frame
// the first reversed): 45 of them find no palette slot in a plain conversion.
void WriteColorfulFolder(const TempDir& dir) {
  WriteFolder(dir);
  Bitmap stripe = testing::MakeBitmap(300, 1);
  for (std::uint32_t i = 0; i < 300; ++i) {
    stripe.pixels[i] = (8 * (i % 32)) | (8 * (i / 32)) << 8 | 0x080000u;
  }
  WriteBmp(dir / "4_0.bmp", stripe);
  std::reverse(stripe.pixels.begin(), stripe.pixels.end());
  WriteBmp(dir / "4_1.bmp", stripe);
}

// The file `convert` writes from the folder (type "Low"), with or without --reduce-colours.
std::vector<std::uint8_t> Converted(const TempDir& dir, bool reduceColors) {
  const TempDir out;
  ConvertRequest request{dir.text(), kAnimationTypes[1], out / "convert.vd", {}};
  request.options.reduceColors = reduceColors;
  EXPECT_EQ(ConvertAnimation(request).outcome, ConvertOutcome::kDone);
  return ReadFileBytes(out / "convert.vd");
}

ViewerSource FolderSource(const TempDir& dir) {
  ViewerSource source;
  source.folder = SourceFolder(dir.text());
  source.type = *AnimationTypeAt(1);
  return source;
}

// The colour of the picture's pixel (x, y) as 0xRRGGBB.
std::uint32_t PixelAt(const preview::RgbaPicture& picture, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = picture.rgba.data() + (std::size_t{y} * picture.width + x) * 4;
  return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
}

// How many pixels of the composed picture are magenta: lost colours on a white background.
std::size_t MagentaPixels(const ViewerModel& model) {
  const preview::RgbaPicture picture = model.Compose();
  std::size_t count = 0;
  for (std::uint32_t y = 0; y < picture.height; ++y) {
    for (std::uint32_t x = 0; x < picture.width; ++x) count += PixelAt(picture, x, y) == 0xFF00FF;
  }
  return count;
}

// Positions of the red pixels of a picture composed at zoom 1 without the marker.
std::vector<std::pair<std::uint32_t, std::uint32_t>> RedPixels(const ViewerModel& model) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> found;
  const preview::RgbaPicture picture = model.Compose();
  for (std::uint32_t y = 0; y < picture.height; ++y) {
    for (std::uint32_t x = 0; x < picture.width; ++x) {
      if (PixelAt(picture, x, y) == 0xFF0000) found.emplace_back(x, y);
    }
  }
  return found;
}

TEST(ViewerModel, ListsTheActionsAndStepsThroughFrames) {
  const TempDir dir;
  WriteFolder(dir);
  ViewerModel model(FolderSource(dir));
  ASSERT_EQ(model.Actions().size(), 2u);
  EXPECT_EQ(model.Actions()[0].text, "Action 1: 2 frames, 1 colour");
  EXPECT_EQ(model.Actions()[1].number, 4);
  EXPECT_EQ(model.FrameText(), "Frame 0 of 2, 3 x 3 pixels, centre (1, 1)");
  model.StepForward();
  EXPECT_EQ(model.FrameIndex(), 1u);
  model.StepForward();
  EXPECT_EQ(model.FrameIndex(), 0u);
  model.StepBack();
  EXPECT_EQ(model.FrameIndex(), 1u);

  model.SetPlaying(true);
  model.Tick();
  EXPECT_EQ(model.FrameIndex(), 0u);
  ASSERT_TRUE(model.SelectAction(4));
  EXPECT_FALSE(model.Playing()) << "one frame: nothing to play";
  EXPECT_EQ(model.PaletteStrip().size(), 1u);
  EXPECT_FALSE(model.SelectAction(2));
}

TEST(ViewerModel, FramesAreAlignedByTheirCenters) {
  const TempDir dir;
  WriteFolder(dir);
  ViewerModel model(FolderSource(dir));
  model.SetZoom(1);
  model.SetCenterMarker(false);
  // Frame 0's pixel is its centre; frame 1's lies one pixel left of its centre.
  const auto first = RedPixels(model);
  model.StepForward();
  const auto second = RedPixels(model);
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].first + 1, first[0].first);
  EXPECT_EQ(second[0].second, first[0].second);
  // Frame 0's pixel is its centre: the marker crosses there.
  model.ShowFrame(0);
  const auto [cx, cy] = model.CenterInPicture();
  EXPECT_EQ(first[0], (std::pair<std::uint32_t, std::uint32_t>(cx, cy)));
}

TEST(ViewerModel, ThePictureHoldsACenterOutsideTheDrawnPixels) {
  const TempDir dir;
  WriteBmp(dir / "1_0.bmp", BitmapFromRows({"R..", "...", "..."}, "R", {kRed}));
  WriteFile(dir / "liste.txt", "1:0\r\nx:2\r\ny:2\r\n");
  ViewerModel model(FolderSource(dir));
  model.SetZoom(1);
  const auto [cx, cy] = model.CenterInPicture();
  const preview::RgbaPicture picture = model.Compose();
  ASSERT_LT(static_cast<std::uint32_t>(cx), picture.width);
  ASSERT_LT(static_cast<std::uint32_t>(cy), picture.height);
  EXPECT_EQ(PixelAt(picture, static_cast<std::uint32_t>(cx), static_cast<std::uint32_t>(cy)),
            0xFF0000u)
      << "the marker";
  model.SetCenterMarker(false);
  const auto red = RedPixels(model);
  ASSERT_EQ(red.size(), 1u);
  EXPECT_EQ(red[0], (std::pair<std::uint32_t, std::uint32_t>(cx - 2, cy - 2)));
}

TEST(ViewerModel, ZoomEnlargesEveryPixelAndOnionSkinShowsTheNeighbours) {
  const TempDir dir;
  WriteFolder(dir);
  ViewerModel model(FolderSource(dir));
  model.SetCenterMarker(false);
  model.SetZoom(1);
  const preview::RgbaPicture one = model.Compose();
  model.SetZoom(3);
  const preview::RgbaPicture three = model.Compose();
  EXPECT_EQ(three.width, one.width * 3);
  EXPECT_EQ(RedPixels(model).size(), 9u);
  model.SetZoom(40);
  EXPECT_EQ(model.Zoom(), kMaxZoom);

  model.SetZoom(1);
  model.SetBackground(Background::kWhite);
  model.SetOnionSkin(true);
  const preview::RgbaPicture onion = model.Compose();
  // Frame 1 drawn faintly one pixel left of frame 0's pixel: neither white nor red.
  const auto red = RedPixels(model);
  ASSERT_EQ(red.size(), 1u);
  const std::uint32_t faint = PixelAt(onion, red[0].first - 1, red[0].second);
  EXPECT_NE(faint, 0xFFFFFFu);
  EXPECT_NE(faint, 0xFF0000u);
}

// The onion skin tints the frame before red and the frame after blue.
TEST(ViewerModel, OnionSkinTintsThePastRedAndTheFutureBlue) {
  const TempDir dir;
  constexpr std::uint32_t kGreen = 0x00FF00;
  WriteBmp(dir / "1_0.bmp", BitmapFromRows({"G.."}, "G", {kGreen}));
  WriteBmp(dir / "1_1.bmp", BitmapFromRows({".G."}, "G", {kGreen}));
  WriteBmp(dir / "1_2.bmp", BitmapFromRows({"..G"}, "G", {kGreen}));
  WriteFile(dir / "liste.txt", "");
  ViewerModel model(FolderSource(dir));
  model.SetZoom(1);
  model.SetCenterMarker(false);
  model.SetBackground(Background::kBlack);
  model.SetOnionSkin(true);
  model.ShowFrame(1);
  const preview::RgbaPicture picture = model.Compose();
  std::vector<std::uint32_t> drawn;  // left to right
  for (std::uint32_t y = 0; y < picture.height; ++y) {
    for (std::uint32_t x = 0; x < picture.width; ++x) {
      if (PixelAt(picture, x, y) != 0) drawn.push_back(PixelAt(picture, x, y));
    }
  }
  ASSERT_EQ(drawn.size(), 3u);
  const auto red = [](std::uint32_t c) { return c >> 16; };
  const auto blue = [](std::uint32_t c) { return c & 0xFF; };
  EXPECT_GT(red(drawn[0]), blue(drawn[0])) << "the frame before";
  EXPECT_EQ(drawn[1], 0x00FF00u) << "the frame shown, as it is";
  EXPECT_GT(blue(drawn[2]), red(drawn[2])) << "the frame after";
}

// Onion skin fixture: action q has frames[q] frames, each one row of 8 pixels, all centred alike.
// Frame k draws green at x = 0 (every frame: the frame shown covers the ghosts there), at its
// own x = k + 1, and at x = 6 when k is even, x = 7 when odd (so the ghosts of two frames meet).
void WriteOnionFolder(const TempDir& dir) {
  constexpr std::uint32_t kGreen = 0x00FF00;
  for (const auto& [action, frames] : {std::pair{1, 5}, std::pair{2, 3}, std::pair{3, 2}}) {
    for (int k = 0; k < frames; ++k) {
      std::string row(8, '.');
      row[0] = row[static_cast<std::size_t>(k + 1)] = 'G';
      row[k % 2 == 0 ? 6 : 7] = 'G';
      WriteBmp(dir / (std::to_string(action) + "_" + std::to_string(k) + ".bmp"),
               BitmapFromRows({row}, "G", {kGreen}));
    }
  }
  WriteFile(dir / "liste.txt", "");
}

// The ghosts on black: green tinted halfway to red before the frame shown, to blue after it,
// at the opacity set for the nearest frames and a count-th less for each farther one; nearer
// ghosts over farther ones, the past under the future, the frame shown on top; the action
// loops, and a short one shows each other frame once.
TEST(ViewerModel, OnionSkinComposesTheGhostsByCountOpacityAndPlace) {
  const TempDir dir;
  WriteOnionFolder(dir);
  ViewerModel model(FolderSource(dir));
  model.SetZoom(1);
  model.SetCenterMarker(false);
  model.SetBackground(Background::kBlack);
  constexpr std::uint32_t G = 0x00FF00;  // the frame shown
  struct Case {
    int action;
    int count;
    int opacity;
    std::size_t shown;
    std::array<std::uint32_t, 8> expected;  // x = 0..7
    const char* why;
  };
  const Case cases[] = {
      {1, 1, 31, 2, {G, 0, 0x272700, G, 0x002727, 0, G, 0x1A4227}, "1 before, 1 after at 79/255"},
      {1, 1, 31, 0, {G, G, 0x002727, 0, 0, 0x272700, G, 0x002727}, "the last frame is before"},
      {1,
       2,
       50,
       4,
       {G, 0x003F40, 0x001F20, 0x201F00, 0x403F00, G, G, 0x404F0F},
       "the first frames are after the last; the farther at half the opacity"},
      {1,
       3,
       100,
       0,
       {G, G, 0x007F80, 0x005455, 0x555400, 0x807F00, G, 0x007F80},
       "4 other frames: each once, where nearest"},
      {1, 3, 10, 1, {G, 0x0D0C00, G, 0x000C0D, 0x000808, 0x080800, 0x111E0D, G}, "faint"},
      {1,
       2,
       100,
       2,
       {G, 0x403F00, 0x807F00, G, 0x007F80, 0x003F40, G, 0x007F80},
       "nearer over farther"},
      {2, 3, 70, 0, {G, G, 0x005959, 0x595900, 0, 0, G, 0x005959}, "3 frames: one each side"},
      {3, 2, 40, 1, {G, 0x333200, G, 0, 0, 0, 0x333200, G}, "2 frames: the other is before"},
      {3, 1, 31, 0, {G, G, 0x272700, 0, 0, 0, G, 0x272700}, "2 frames, the first shown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "action " << c.action << ", " << c.count << " frames at "
                                      << c.opacity << " %, frame " << c.shown << ": " << c.why);
    ASSERT_TRUE(model.SelectAction(c.action));
    model.ShowFrame(c.shown);
    model.SetOnionFrames(c.count);
    model.SetOnionOpacity(c.opacity);
    model.SetOnionSkin(false);
    const auto drawn = [](std::uint32_t colour) { return colour != 0; };
    // Every frame draws x = 0: the first drawn pixel of the picture without ghosts.
    const preview::RgbaPicture plain = model.Compose();
    std::optional<std::pair<std::uint32_t, std::uint32_t>> origin;
    for (std::uint32_t y = 0; y < plain.height && !origin; ++y) {
      for (std::uint32_t x = 0; x < plain.width && !origin; ++x) {
        if (drawn(PixelAt(plain, x, y))) origin.emplace(x, y);
      }
    }
    ASSERT_TRUE(origin.has_value());
    model.SetOnionSkin(true);
    const preview::RgbaPicture onion = model.Compose();
    ASSERT_LE(origin->first + 8, onion.width);
    for (std::uint32_t x = 0; x < 8; ++x) {
      EXPECT_EQ(PixelAt(onion, origin->first + x, origin->second), c.expected[x]) << "x = " << x;
    }
  }
}

// The count and opacity are offered while the onion skin is on, and kept within their ranges.
TEST(ViewerModel, OnionSkinSettingsAreOfferedWhileItIsOn) {
  const TempDir dir;
  WriteOnionFolder(dir);
  ViewerModel model(FolderSource(dir));
  using design::ViewerControlId;
  const ViewerControlId settings[] = {
      ViewerControlId::kOnionFramesLabel, ViewerControlId::kOnionFramesSpin,
      ViewerControlId::kOnionOpacityLabel, ViewerControlId::kOnionOpacitySpin};
  EXPECT_EQ(model.OnionFrames(), 1);
  EXPECT_EQ(model.OnionOpacity(), 31);
  for (const ViewerControlId id : settings) EXPECT_FALSE(model.Enabled(id));
  model.SetOnionSkin(true);
  for (const ViewerControlId id : settings) EXPECT_TRUE(model.Enabled(id));
  model.SetOnionFrames(7);
  model.SetOnionOpacity(0);
  EXPECT_EQ(model.OnionFrames(), kMaxOnionFrames);
  EXPECT_EQ(model.OnionOpacity(), kMinOnionOpacity);
  EXPECT_EQ(RangeOf(ViewerControlId::kOnionFramesSpin).high, kMaxOnionFrames);
  EXPECT_EQ(RangeOf(ViewerControlId::kOnionOpacitySpin).low, kMinOnionOpacity);
}

// A window shows a part of the picture: each part is the same pixels the whole picture has there,
// background, onion skin, moved frames and marker included.
TEST(ViewerModel, APartOfThePictureIsThatPartOfTheWholeOne) {
  const TempDir dir;
  WriteFolder(dir);
  ViewerModel model(FolderSource(dir));
  model.SetZoom(7);
  model.SetOnionSkin(true);
  model.MoveCenter(-2, 3);
  const preview::RgbaPicture whole = model.Compose();
  ASSERT_EQ(model.PictureSize(), std::make_pair(whole.width, whole.height));
  const PictureRect parts[] = {
      {0, 0, whole.width, whole.height},
      {3, 5, 1, 1},
      {6, 6, 15, 9},
      {13, 20, 100, 100},
      {0, 17, 40, 3},
      {whole.width - 1, whole.height - 1, 9, 9},
  };
  for (const PictureRect& part : parts) {
    SCOPED_TRACE(::testing::Message()
                 << part.left << ", " << part.top << ", " << part.width << " x " << part.height);
    const preview::RgbaPicture cut = model.ComposePart(part);
    ASSERT_EQ(cut.width, std::min<std::int64_t>(part.width, whole.width - part.left));
    ASSERT_EQ(cut.height, std::min<std::int64_t>(part.height, whole.height - part.top));
    for (std::uint32_t y = 0; y < cut.height; ++y) {
      for (std::uint32_t x = 0; x < cut.width; ++x) {
        ASSERT_EQ(PixelAt(cut, x, y), PixelAt(whole, static_cast<std::uint32_t>(x + part.left),
                                              static_cast<std::uint32_t>(y + part.top)))
            << x << ", " << y;
      }
    }
  }
}

TEST(ViewerModel, ExportWritesTheRenderFiles) {
  const TempDir dir;
  WriteFolder(dir);
  ViewerModel model(FolderSource(dir));
  model.Export(dir / "out");
  EXPECT_EQ(testing::ListFolder(dir / "out"),
            (std::vector<std::string>{"action-1.gif", "action-1.png"}));
}

// "Save centres" after another writer changed liste.txt (`orvane centres --set` on another
// frame): the list is read again under its lock, so both changes are in it.
TEST(ViewerModel, SavingCentersKeepsAnotherWritersChange) {
  const TempDir dir;
  WriteFolder(dir);
  ViewerModel model(FolderSource(dir));
  model.MoveCenter(1, 0);
  const Center moved = model.CurrentCenter();
  const orvane::CenterChange other{1, 1, {9, -9}};
  std::string notice;
  UpdateCenterList(SystemFiles(), SourceFolder(dir.text()), std::span(&other, 1), true, notice);
  model.SaveCenters();
  EXPECT_FALSE(model.Unsaved());
  const CenterListDocument list = ReadCenterList(SystemFiles(), SourceFolder(dir.text()));
  EXPECT_EQ(list.Find(1, 0)->center.x, moved.x);
  EXPECT_EQ(list.Find(1, 0)->center.y, moved.y);
  EXPECT_EQ(list.Find(1, 1)->center.x, 9);
  EXPECT_EQ(list.Find(1, 1)->center.y, -9);
}

TEST(ViewerModel, CenterEditsUndoRedoSaveAndReadBack) {
  const TempDir dir;
  WriteFolder(dir);
  ViewerModel model(FolderSource(dir));
  model.SetZoom(1);
  model.SetCenterMarker(false);
  // The red pixel's column, counted from the marker.
  const auto column = [&] {
    return static_cast<int>(RedPixels(model)[0].first) - model.CenterInPicture().first;
  };
  const int before = column();
  model.MoveCenter(1, 0);
  EXPECT_TRUE(model.Unsaved());
  EXPECT_EQ(model.Title().back(), '*');
  EXPECT_EQ(model.CurrentCenter().x, 2);
  // The frame is drawn where a new conversion puts it: one pixel left.
  EXPECT_EQ(column(), before - 1);

  model.Undo();
  EXPECT_EQ(model.CurrentCenter().x, 1);
  EXPECT_FALSE(model.Unsaved());
  model.Redo();
  EXPECT_EQ(model.CurrentCenter().x, 2);
  model.SameCenterForAction();
  model.StepForward();
  EXPECT_EQ(model.CurrentCenter().x, 2);
  EXPECT_EQ(model.CurrentCenter().y, 1);

  model.SaveCenters();
  EXPECT_FALSE(model.Unsaved());
  EXPECT_FALSE(model.SourceChanged()) << "its own save is no change to reload";
  EXPECT_EQ(testing::ReadFileBytes(dir / "liste.txt"), testing::ReadFileBytes([&] {
              const fs::path expected = dir / "expected.txt";
              WriteFile(expected, "1:0\r\nx:2\r\ny:1\r\n1:1\r\nx:2\r\ny:1\r\n");
              return expected;
            }()));
  // Both frames now share the centre: both pixels land on the same place.
  ViewerModel again(FolderSource(dir));
  again.SetZoom(1);
  again.SetCenterMarker(false);
  const auto first = RedPixels(again);
  again.StepForward();
  EXPECT_EQ(RedPixels(again), first);
}

TEST(ViewerModel, CentersTheFileCannotHoldAreRefused) {
  const TempDir dir;
  WriteFolder(dir);
  ViewerModel model(FolderSource(dir));
  EXPECT_TRUE(model.SetCenter({kMaxCenter, kMinCenter}));
  for (const Center refused : {Center{kMaxCenter + 1, 0}, Center{0, kMinCenter - 1}}) {
    EXPECT_FALSE(model.SetCenter(refused));
    EXPECT_EQ(model.CurrentCenter().x, kMaxCenter);
    EXPECT_EQ(model.CurrentCenter().y, kMinCenter);
  }
  model.MoveCenter(5, -5);  // stops at the ends
  EXPECT_EQ(model.CurrentCenter().x, kMaxCenter);
  EXPECT_EQ(model.CurrentCenter().y, kMinCenter);
  model.Undo();
  EXPECT_EQ(model.CurrentCenter().x, 1) << "one step: the refused values left no undo step";
}

TEST(ViewerModel, ProblemsAreListedAndEachGoesToItsFrame) {
  const TempDir dir;
  WriteFolder(dir);  // frame 0 of action 4 has no centre
  // Frame 1 of action 1 draws a near-black pixel, which becomes background.
  WriteBmp(dir / "1_1.bmp", BitmapFromRows({"...", ".RN", "..."}, "RN", {kRed, 0x030201}));
  ViewerModel model(FolderSource(dir));
  ASSERT_EQ(model.Problems().size(), 2u);
  EXPECT_EQ(model.Problems()[0].kind, SourceProblemKind::kPixelsBecomeBackground);
  const std::vector<std::string> texts = model.ProblemTexts();
  EXPECT_EQ(texts[0].rfind("Action 1, frame 1: 1 pixel drawn near black", 0), 0u) << texts[0];
  EXPECT_EQ(texts[1].rfind("Action 4, frame 0: no group in liste.txt names frame 0", 0), 0u)
      << texts[1];

  model.SetPlaying(true);
  ASSERT_TRUE(model.GoToProblem(1));
  EXPECT_EQ(model.Actions()[static_cast<std::size_t>(model.SelectedRow())].number, 4);
  EXPECT_EQ(model.FrameIndex(), 0u);
  ASSERT_TRUE(model.GoToProblem(0));
  EXPECT_EQ(model.Actions()[static_cast<std::size_t>(model.SelectedRow())].number, 1);
  EXPECT_EQ(model.FrameIndex(), 1u);
  EXPECT_FALSE(model.Playing());
  EXPECT_FALSE(model.GoToProblem(2));

  // Saving a centre for the frame without one takes it off the list.
  ASSERT_TRUE(model.GoToProblem(1));
  model.SetCenter({0, 1});
  EXPECT_EQ(model.Problems().size(), 2u) << "unsaved: a conversion still takes (0, 0)";
  model.SaveCenters();
  ASSERT_EQ(model.Problems().size(), 1u);
  EXPECT_EQ(model.Problems()[0].action, 1);
}

TEST(ViewerModel, ReloadsAChangedFolderKeepingItsPlaceAndShowsFailures) {
  const TempDir dir;
  WriteFolder(dir);
  ViewerModel model(FolderSource(dir));
  model.SetZoom(5);
  model.StepForward();
  EXPECT_FALSE(model.SourceChanged());

  WriteBmp(dir / "1_2.bmp", BitmapFromRows({"R"}, "R", {kRed}));
  ASSERT_TRUE(model.SourceChanged());
  model.Reload();
  EXPECT_EQ(model.ErrorText(), "");
  EXPECT_EQ(model.FrameCount(), 3u);
  EXPECT_EQ(model.FrameIndex(), 1u);
  EXPECT_EQ(model.Zoom(), 5);

  WriteFile(dir / "1_2.bmp", "not a picture");
  ASSERT_TRUE(model.SourceChanged());
  model.Reload();
  EXPECT_NE(model.ErrorText().find("1_2.bmp"), std::string::npos) << model.ErrorText();
  EXPECT_EQ(model.FrameCount(), 3u) << "the last good pictures stay";
  EXPECT_FALSE(model.SourceChanged());
}

// The reload watch looks, through the file layer, at every input of the folder: PNG frames
// (also one behind a BMP file), the centre list, frames added or removed; nothing else.
TEST(ViewerModel, TheReloadWatchSeesEveryInputOfTheFolder) {
  const testing::PngPicture dot{1, 1, 0, 8, false, {200}, {}, {}};
  const testing::PngPicture bigger{2, 1, 0, 8, false, {200, 100}, {}, {}};
  struct Case {
    const char* name;
    std::function<void(const TempDir&)> change;
    bool seen;
  };
  const std::vector<Case> cases = {
      {"a PNG frame rewritten",
       [&](const TempDir& d) { WriteFile(d / "0_0.png", EncodePng(bigger)); }, true},
      {"a PNG file behind a BMP file rewritten",
       [&](const TempDir& d) { WriteFile(d / "0_1.png", EncodePng(bigger)); }, true},
      {"the centre list rewritten",
       [](const TempDir& d) { WriteFile(d / "liste.txt", "0:0\nx:1\ny:1\n"); }, true},
      {"a frame added", [&](const TempDir& d) { WriteFile(d / "0_2.png", EncodePng(dot)); }, true},
      {"a frame removed", [](const TempDir& d) { fs::remove(d / "0_1.bmp"); }, true},
      {"another file written", [](const TempDir& d) { WriteFile(d / "notes.txt", "hello"); },
       false},
      {"a frame after a gap written",
       [&](const TempDir& d) { WriteFile(d / "0_5.png", EncodePng(dot)); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir dir;
    WriteFile(dir / "liste.txt", "");
    WriteFile(dir / "0_0.png", EncodePng(dot));
    WriteBmp(dir / "0_1.bmp", BitmapFromRows({"R"}, "R", {kRed}));
    WriteFile(dir / "0_1.png", EncodePng(dot));
    testing::FaultyFiles faulty;
    ViewerModel model(FolderSource(dir), faulty.files);
    EXPECT_FALSE(model.SourceChanged());
    c.change(dir);
    EXPECT_EQ(model.SourceChanged(), c.seen);
  }
  // The stamps come from the file layer, not from the system behind its back.
  class ChangedStamps : public FileLayer {
   public:
    ChangedStamps() : FileLayer(SystemRawFiles()) {}
    std::optional<FileStamp> Stamp(const fs::path& path) override {
      std::optional<FileStamp> stamp = FileLayer::Stamp(path);
      if (stamp && changed && path.filename() == "0_0.png") ++stamp->size;
      return stamp;
    }
    bool changed = false;
  } layer;
  const TempDir dir;
  WriteFile(dir / "liste.txt", "");
  WriteFile(dir / "0_0.png", EncodePng(dot));
  ViewerModel model(FolderSource(dir), layer);
  EXPECT_FALSE(model.SourceChanged());
  layer.changed = true;
  EXPECT_TRUE(model.SourceChanged());
}

TEST(ViewerModel, ReducingColorsKeepsThePlaceAndTheEditsAndLosesNoPixel) {
  const TempDir dir;
  WriteColorfulFolder(dir);
  ViewerModel model(FolderSource(dir));
  ASSERT_TRUE(model.SelectAction(4));
  model.StepForward();
  model.SetZoom(2);
  model.SetBackground(Background::kWhite);
  model.SetCenterMarker(false);
  model.MoveCenter(3, 0);  // unsaved
  EXPECT_EQ(model.Actions()[1].text, "Action 4: 2 frames, 255 colours, 90 lost pixels");
  EXPECT_EQ(MagentaPixels(model), 45u * 4) << "45 lost pixels at zoom 2";

  model.SetReduceColors(true);
  EXPECT_TRUE(model.ReduceColors());
  EXPECT_EQ(model.ErrorText(), "");
  EXPECT_EQ(model.Actions()[0].text, "Action 1: 2 frames, 1 colour") << "nothing to reduce";
  EXPECT_EQ(model.Actions()[1].text, "Action 4: 2 frames, 300 -> 255 colours");
  EXPECT_EQ(model.Actions()[1].lostPixels, 0u);
  EXPECT_EQ(MagentaPixels(model), 0u);
  EXPECT_EQ(model.SelectedRow(), 1);
  EXPECT_EQ(model.FrameIndex(), 1u);
  EXPECT_EQ(model.Zoom(), 2);
  EXPECT_TRUE(model.Unsaved()) << "the edit is kept";
  EXPECT_EQ(model.CurrentCenter().x, 3);
  model.Undo();
  EXPECT_EQ(model.CurrentCenter().x, 0) << "and its undo";
  EXPECT_TRUE(model.CanRedo());

  model.SetReduceColors(false);
  EXPECT_EQ(model.Actions()[1].text, "Action 4: 2 frames, 255 colours, 90 lost pixels");
  EXPECT_EQ(MagentaPixels(model), 45u * 4);
  EXPECT_EQ(model.FrameIndex(), 1u);

  // A conversion that fails: the switch and the pictures stay, the failure names the file.
  WriteFile(dir / "4_1.bmp", "not a picture");
  model.SetReduceColors(true);
  EXPECT_FALSE(model.ReduceColors());
  EXPECT_NE(model.ErrorText().find(DisplayPath(dir / "4_1.bmp")), std::string::npos)
      << model.ErrorText();
  EXPECT_EQ(model.Actions()[1].lostPixels, 90u);
}

TEST(ViewerModel, SaveVdFileWritesWhatConvertWrites) {
  const TempDir dir;
  WriteColorfulFolder(dir);
  ASSERT_NE(Converted(dir, false), Converted(dir, true));
  ViewerModel model(FolderSource(dir));
  const fs::path beside = dir.path().parent_path() / (dir.path().filename().string() + ".vd");
  EXPECT_EQ(model.ProposedVdFile(), beside);
  const TempDir out;
  for (const bool reduce : {false, true, false}) {
    SCOPED_TRACE(reduce ? "reduced" : "plain");
    model.SetReduceColors(reduce);
    WriteFile(out / "walk.vd", "an older file");
    model.SaveVdFile(out / "walk.vd", UnsavedCenters::kLeave);
    EXPECT_EQ(ReadFileBytes(out / "walk.vd"), Converted(dir, reduce));
    EXPECT_EQ(ListFolder(out.path()), std::vector<std::string>{"walk.vd"}) << "no temporary file";
    EXPECT_EQ(model.ProposedVdFile(), out / "walk.vd") << "the last file written";
  }

  // A folder changed since the pictures were made: the file is what the folder holds now.
  WriteBmp(dir / "1_2.bmp", BitmapFromRows({"R"}, "R", {kRed}));
  model.SaveVdFile(out / "walk.vd", UnsavedCenters::kLeave);
  EXPECT_EQ(ReadFileBytes(out / "walk.vd"), Converted(dir, false));
  EXPECT_EQ(model.FrameCount(), 2u) << "the pictures wait for the reload";
}

// Yes saves liste.txt and converts again before writing; No writes the centres liste.txt has.
// (Cancel writes nothing: the window does not call.)
TEST(ViewerModel, SaveVdFileWithUnsavedCentersSavesThemOrLeavesThem) {
  struct Case {
    UnsavedCenters unsaved;
    std::string liste;
    bool stillUnsaved;
  };
  const std::string original = "1:0\r\nx:1\r\ny:1\r\n1:1\r\nx:2\r\ny:1\r\n";
  const std::string moved = "1:0\r\nx:4\r\ny:1\r\n1:1\r\nx:2\r\ny:1\r\n";
  for (const Case& c :
       {Case{UnsavedCenters::kSave, moved, false}, Case{UnsavedCenters::kLeave, original, true}}) {
    SCOPED_TRACE(c.stillUnsaved ? "leave" : "save");
    const TempDir dir;
    WriteFolder(dir);
    ViewerModel model(FolderSource(dir));
    model.SetZoom(1);
    model.SetCenterMarker(false);
    model.MoveCenter(3, 0);
    // Where the red pixel is drawn, from the marker.
    const auto fromCenter = [&] {
      const auto [x, y] = RedPixels(model).at(0);
      const auto [cx, cy] = model.CenterInPicture();
      return std::pair<int, int>(static_cast<int>(x) - cx, static_cast<int>(y) - cy);
    };
    const auto shown = fromCenter();
    const TempDir out;
    model.SaveVdFile(out / "walk.vd", c.unsaved);
    const std::vector<std::uint8_t> liste = ReadFileBytes(dir / "liste.txt");
    EXPECT_EQ(std::string(liste.begin(), liste.end()), c.liste);
    EXPECT_EQ(ReadFileBytes(out / "walk.vd"), Converted(dir, false));
    EXPECT_EQ(model.Unsaved(), c.stillUnsaved);
    EXPECT_EQ(model.CurrentCenter().x, 4);
    EXPECT_TRUE(model.CanUndo()) << "the edits' history stays";
    EXPECT_EQ(fromCenter(), shown) << "the frame is where the edited centre puts it";
  }
}

TEST(ViewerModel, SaveVdFileFailuresNameTheFileAndLeaveTheTargetAsItWas) {
  const TempDir dir;
  WriteFolder(dir);
  testing::FaultyFiles faulty;
  ViewerModel model(FolderSource(dir), faulty.files);
  const TempDir out;
  WriteFile(out / "walk.vd", "an older file");
  const std::vector<std::uint8_t> older = ReadFileBytes(out / "walk.vd");
  const std::vector<std::uint8_t> liste = ReadFileBytes(dir / "liste.txt");

  struct Case {
    const char* name;
    fs::path target;
    std::string named;  // the path the message names
    std::function<void()> fault;
  };
  const Case cases[] = {
      {"liste.txt", dir / "liste.txt", DisplayPath(dir / "liste.txt"), [] {}},
      {"a frame", dir / "1_1.bmp", DisplayPath(dir / "1_1.bmp"), [] {}},
      {"a missing folder", out / "missing" / "walk.vd", DisplayPath(out / "missing" / "walk.vd"),
       [] {}},
      {"a failing write", out / "walk.vd", DisplayPath(out / "walk.vd"),
       [&] { faulty.raw.FailWritesAfter(10); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.fault();
    try {
      model.SaveVdFile(c.target, UnsavedCenters::kLeave);
      ADD_FAILURE() << "written";
    } catch (const FileError& failure) {
      EXPECT_NE(std::string(failure.what()).find(c.named), std::string::npos) << failure.what();
    }
  }
  EXPECT_EQ(ReadFileBytes(out / "walk.vd"), older);
  EXPECT_EQ(ListFolder(out.path()), std::vector<std::string>{"walk.vd"});
  EXPECT_EQ(ReadFileBytes(dir / "liste.txt"), liste);

  // A frame that cannot be read: nothing is written.
  ViewerModel plain(FolderSource(dir));
  WriteFile(dir / "1_1.bmp", "not a picture");
  plain.Reload();
  ASSERT_FALSE(plain.ErrorText().empty());
  EXPECT_THROW(plain.SaveVdFile(out / "walk.vd", UnsavedCenters::kLeave), BitmapError);
  EXPECT_EQ(ReadFileBytes(out / "walk.vd"), older);
}

// Whatever the zoom and however many move events report it, the centre follows the pointer's
// movement since the press, divided by the zoom; the drag is one undo step.
TEST(ViewerModel, DraggingTheCenterFollowsThePointerAsOneUndoStep) {
  struct Case {
    int zoom;
    int moves;
    int distanceX;
    int distanceY;
    int centerX;  // the centre began at (1, 1)
    int centerY;
  };
  const Case cases[] = {
      {1, 1, 12, 0, 13, 1},   {4, 1, 12, 0, 4, 1},     {4, 12, 12, 0, 4, 1},
      {4, 37, 12, -9, 4, -1}, {16, 5, 15, 31, 1, 2},   {16, 40, -40, 100, -1, 7},
      {7, 3, 70, 70, 11, 11}, {2, 100, -13, 3, -5, 2}, {3, 6, 0, 0, 1, 1},
  };
  const TempDir dir;
  WriteFolder(dir);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "zoom " << c.zoom << ", " << c.moves << " moves to ("
                                      << c.distanceX << ", " << c.distanceY << ")");
    ViewerModel model(FolderSource(dir));
    model.SetZoom(c.zoom);
    model.BeginCenterDrag();
    // The pointer passes through points on the way, as move events report them.
    for (int i = 1; i <= c.moves; ++i) {
      model.DragCenter(c.distanceX * i / c.moves, c.distanceY * i / c.moves);
    }
    model.EndCenterDrag();
    EXPECT_EQ(model.CurrentCenter().x, c.centerX);
    EXPECT_EQ(model.CurrentCenter().y, c.centerY);
    const bool moved = c.centerX != 1 || c.centerY != 1;
    EXPECT_EQ(model.CanUndo(), moved);
    model.Undo();
    EXPECT_EQ(model.CurrentCenter().x, 1);
    EXPECT_EQ(model.CurrentCenter().y, 1);
    EXPECT_FALSE(model.CanUndo()) << "one drag, one undo step";
  }
}

TEST(ViewerModel, ATypedValueIsOneUndoStep) {
  const TempDir dir;
  WriteFolder(dir);
  ViewerModel model(FolderSource(dir));
  // "123" typed into the x field, one keystroke at a time, then "-4" into y.
  model.BeginCenterTyping();
  for (const int x : {1, 12, 123}) model.SetCenter({x, 1});
  model.EndCenterTyping();
  model.BeginCenterTyping();
  model.SetCenter({123, -1});
  model.SetCenter({123, -4});
  model.EndCenterTyping();
  model.MoveCenter(1, 0);  // an arrow key: a step of its own

  EXPECT_EQ(model.CurrentCenter().x, 124);
  model.Undo();
  EXPECT_EQ(model.CurrentCenter().x, 123);
  EXPECT_EQ(model.CurrentCenter().y, -4);
  model.Undo();
  EXPECT_EQ(model.CurrentCenter().y, 1);
  model.Undo();
  EXPECT_EQ(model.CurrentCenter().x, 1);
  EXPECT_FALSE(model.CanUndo());
}

// Export writes what `orvane render` writes once the edited centres are saved, and the edit
// shows in it even before that.
TEST(ViewerModel, ExportShowsTheEditedCentersAsRenderDoes) {
  const TempDir dir;
  WriteFolder(dir);
  const TempDir out;
  ViewerModel model(FolderSource(dir));
  model.SetZoom(2);
  model.Export(out / "before");
  model.MoveCenter(3, 0);  // frame 0 moves three pixels left of frame 1
  model.Export(out / "unsaved");
  model.SaveCenters();
  model.Export(out / "saved");
  const testing::ProgramResult render =
      testing::RunProgram(ORVANE_CLI_PATH,
                          {"render", dir.text(), "--type", "low", (out / "render").string(), "-a",
                           "1", "-s", "2", "-q"},
                          out);
  ASSERT_EQ(render.exitCode, 0) << render.err;

  for (const char* name : {"action-1.gif", "action-1.png"}) {
    SCOPED_TRACE(name);
    const std::vector<std::uint8_t> rendered = ReadFileBytes(out / "render" / name);
    EXPECT_EQ(ReadFileBytes(out / "unsaved" / name), rendered);
    EXPECT_EQ(ReadFileBytes(out / "saved" / name), rendered);
    EXPECT_NE(ReadFileBytes(out / "before" / name), rendered);
  }
}

// No to the reload question keeps the pictures, says they are stale and keeps the reload
// offered (without asking again) until it is done.
TEST(ViewerModel, ADeclinedReloadMarksThePicturesStaleUntilReloaded) {
  const TempDir dir;
  WriteFolder(dir);
  ViewerModel model(FolderSource(dir));
  EXPECT_EQ(model.CheckSource(), SourceCheck::kNothing);
  WriteBmp(dir / "1_2.bmp", BitmapFromRows({"R"}, "R", {kRed}));
  EXPECT_EQ(model.CheckSource(), SourceCheck::kReload) << "nothing unsaved: no question";

  model.MoveCenter(1, 0);
  ASSERT_EQ(model.CheckSource(), SourceCheck::kAskReload);
  EXPECT_FALSE(model.Stale());
  EXPECT_FALSE(model.Enabled(design::ViewerControlId::kReloadButton));
  model.DeclineReload();
  EXPECT_TRUE(model.Stale());
  EXPECT_EQ(model.MessageText(), design::kStaleText);
  EXPECT_TRUE(model.Enabled(design::ViewerControlId::kReloadButton));
  EXPECT_EQ(model.CheckSource(), SourceCheck::kNothing) << "asked once";

  model.SaveCenters();  // its own write: the change on disk is still not shown
  EXPECT_TRUE(model.Stale());
  EXPECT_EQ(model.FrameCount(), 2u);
  model.Reload();
  EXPECT_FALSE(model.Stale());
  EXPECT_EQ(model.MessageText(), "");
  EXPECT_EQ(model.FrameCount(), 3u);
  EXPECT_FALSE(model.Enabled(design::ViewerControlId::kReloadButton));
}

// What each window enables, decided once.
TEST(ViewerModel, EnablesTheControlsByWhatCanBeDone) {
  using design::ViewerControlId;
  const TempDir dir;
  WriteFolder(dir);
  ViewerModel model(FolderSource(dir));
  for (const ViewerControlId id : {ViewerControlId::kPlayButton, ViewerControlId::kBackButton,
                                   ViewerControlId::kForwardButton}) {
    EXPECT_TRUE(model.Enabled(id));
    ASSERT_TRUE(model.SelectAction(4));
    EXPECT_FALSE(model.Enabled(id)) << "one frame: nothing to step to";
    ASSERT_TRUE(model.SelectAction(1));
  }
  EXPECT_FALSE(model.Enabled(ViewerControlId::kUndoButton));
  EXPECT_FALSE(model.Enabled(ViewerControlId::kSaveCentersButton));
  model.MoveCenter(0, 1);
  EXPECT_TRUE(model.Enabled(ViewerControlId::kUndoButton));
  EXPECT_TRUE(model.Enabled(ViewerControlId::kSaveCentersButton));
  EXPECT_FALSE(model.Enabled(ViewerControlId::kRedoButton));
  EXPECT_TRUE(model.Shown(ViewerControlId::kCenterXSpin));
  EXPECT_EQ(RangeOf(ViewerControlId::kCenterXSpin).low, kMinCenter);
  EXPECT_EQ(RangeOf(ViewerControlId::kZoomSpin).high, kMaxZoom);
}

// The keys on the picture: Space/Enter play, "," "." step, the arrows move an editable centre
// and otherwise Left/Right step.
TEST(ViewerModel, KeysPlayStepAndMoveTheCenter) {
  const TempDir dir;
  WriteFolder(dir);
  ViewerModel folder(FolderSource(dir));
  ASSERT_TRUE(folder.PressKey(ViewerKey::kPlayPause, false));
  EXPECT_TRUE(folder.Playing());
  ASSERT_TRUE(folder.PressKey(ViewerKey::kPlayPause, false));
  EXPECT_FALSE(folder.Playing());
  folder.PressKey(ViewerKey::kStepForward, false);
  EXPECT_EQ(folder.FrameIndex(), 1u);
  folder.PressKey(ViewerKey::kStepBack, false);
  EXPECT_EQ(folder.FrameIndex(), 0u);
  folder.PressKey(ViewerKey::kRight, true);
  folder.PressKey(ViewerKey::kUp, false);
  EXPECT_EQ(folder.CurrentCenter().x, 1 + design::kShiftArrowStep);
  EXPECT_EQ(folder.CurrentCenter().y, 0);
  EXPECT_EQ(folder.FrameIndex(), 0u);

  ByteStore index;
  ByteStore data;
  LoadAnimation(SourceFolder(dir.text()), *AnimationTypeAt(1), index, data, nullptr, nullptr);
  SaveAnimation(dir / "walk.vd", *AnimationTypeAt(1), index, data, nullptr);
  ViewerSource source;
  source.vdFile = dir / "walk.vd";
  ViewerModel file(source);
  EXPECT_TRUE(file.PressKey(ViewerKey::kRight, false));
  EXPECT_EQ(file.FrameIndex(), 1u) << "no centre to move: the arrows step";
  EXPECT_FALSE(file.PressKey(ViewerKey::kUp, false));
  ASSERT_TRUE(file.SelectAction(4));
  EXPECT_FALSE(file.PressKey(ViewerKey::kPlayPause, false)) << "one frame";
}

TEST(ViewerModel, ZoomingAroundAPointAndFitting) {
  const TempDir dir;
  WriteFolder(dir);
  ViewerModel model(FolderSource(dir));
  model.SetZoom(4);
  // (9, 5) at zoom 4 is frame pixel (2, 1), a quarter in: at zoom 8 it is (18, 10).
  EXPECT_EQ(model.ZoomAround(4, 9, 5), std::make_pair(18, 10));
  EXPECT_EQ(model.Zoom(), 8);
  model.ZoomAround(100, 0, 0);
  EXPECT_EQ(model.Zoom(), kMaxZoom);

  const auto [width, height] = model.PictureSize();  // at zoom 16
  const int onePixelWidth = static_cast<int>(width) / kMaxZoom;
  const int onePixelHeight = static_cast<int>(height) / kMaxZoom;
  EXPECT_EQ(model.FitZoom(onePixelWidth * 6 - 1, onePixelHeight * 7), 5);
  EXPECT_EQ(model.FitZoom(1, 1), kMinZoom);
  EXPECT_EQ(model.FitZoom(100000, 100000), kMaxZoom);
}

TEST(ViewerModel, AVdFileOpensWithoutCenterEditing) {
  const TempDir dir;
  WriteFolder(dir);
  ByteStore index;
  ByteStore data;
  const AnimationType type = *AnimationTypeAt(1);
  LoadAnimation(SourceFolder(dir.text()), type, index, data, nullptr, nullptr);
  SaveAnimation(dir / "walk.vd", type, index, data, nullptr);

  ViewerSource source;
  source.vdFile = dir / "walk.vd";
  ViewerModel model(source);
  EXPECT_EQ(model.Title(), "Orvane viewer - walk.vd");
  EXPECT_FALSE(model.CanEditCenters());
  EXPECT_TRUE(model.Problems().empty());
  EXPECT_EQ(model.Actions().size(), 2u);
  EXPECT_EQ(model.FrameText(), "Frame 0 of 2, 3 x 3 pixels, centre (1, 1)");
  EXPECT_FALSE(model.SourceChanged());
  EXPECT_FALSE(model.Shown(design::ViewerControlId::kCenterXSpin));
  EXPECT_FALSE(model.Enabled(design::ViewerControlId::kCenterXSpin));
}

}  // namespace
}  // namespace orvane::viewer
