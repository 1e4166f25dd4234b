// Centres the viewer shows but does not edit: those of an Aseprite file or a GIF opened as a
// whole animation, and those an action's Aseprite file gives through its centre slice. The
// viewer never writes these files, nor a liste.txt inside a file's path.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "conversion/vd_format.h"
#include "tests/support/aseprite_writer.h"
#include "tests/support/test_support.h"
#include "ui/core/viewer_launch.h"
#include "ui/core/viewer_model.h"

namespace orvane::viewer {
namespace {

namespace fs = std::filesystem;
using design::ViewerControlId;
using testing::AseCel;
using testing::AseLayer;
using testing::AseSprite;
using testing::BitmapFromRows;
using testing::ReadFileBytes;
using testing::RgbaBytes;
using testing::TempDir;
using testing::WriteAseprite;
using testing::WriteBmp;
using testing::WriteFile;

// Checks what the viewer model reports when centres come from somewhere it must not write. Walker
// builds a tiny animation in memory, the tests write it to a temporary folder beside optional
// frame files and a liste.txt, and a ViewerModel opened on that source is then queried. Everything
// on disk has to be in place before the model is constructed, because the expectations describe
// what it read when opening. One test covers a single file opened whole, one a folder mixing fixed
// and editable actions, and one the message for a file opened without a type.
constexpr AnimationType kLow = kAnimationTypes[1];

// Two frames of one red pixel; with `sliceName`, a centre slice whose pivot puts the centre at
// (3, 5).
std::vector<std::uint8_t> Walker(std::optional<std::string> sliceName) {
  AseSprite sprite{.width = 2, .height = 2, .layers = {AseLayer{.name = "body"}}};
  AseCel cel{.layer = 0, .width = 1, .height = 1};
  cel.pixels = RgbaBytes({0xFF0000FF});
  sprite.frames = {{cel}, {cel}};
  if (sliceName) {
    AsepriteSliceKey key{.frame = 0, .origin = {1, 2}, .width = 4, .height = 4};
    key.pivot = AsepritePoint{2, 3};
    sprite.slices = {{*sliceName, {key}}};
  }
  return WriteAseprite(sprite);
}

// Turns a centre into a pair so that one EXPECT_EQ compares both coordinates.
std::pair<int, int> XY(Center center) { return {center.x, center.y}; }

// Takes a folder or a single animation file alike. The type is set here, so the messages compared
// below carry no notice about a missing type.
ViewerSource Source(const fs::path& path) {
  ViewerSource source;
  source.folder = SourceFolder::FromPath(path);
  source.type = kLow;
  return source;
}

TEST(ViewerCenterOrigin, AWholeAnimationFileIsNeverEditedAndSaysWhereItsCentresComeFrom) {
  struct Case {
    const char* name;
    std::optional<std::string> slice;
    bool listBeside;
    std::string text;
    Center center;
  };
  // One case for each origin a whole file can have. The text quotes the slice name as the file
  // spells it, capital included.
  const Case cases[] = {
      {"slice",
       "Pivot",
       false,
       "Centres from the slice 'Pivot' in walker.aseprite: edit them in Aseprite",
       {3, 5}},
      {"list beside",
       std::nullopt,
       true,
       "Centres from the liste.txt beside walker.aseprite: edit them there",
       {1, 1}},
      {"none",
       std::nullopt,
       false,
       "walker.aseprite gives no centres: every centre is (0, 0)",
       {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir dir;
    const fs::path file = dir / "walker.aseprite";
    const std::vector<std::uint8_t> bytes = Walker(c.slice);
    WriteFile(file, bytes);
    // Lists both frames of action 0 at (1, 1). It must be written before the model opens the file,
    // and it lies beside the file, not under its path.
    if (c.listBeside) WriteFile(dir / "liste.txt", "0:0\nx:1\ny:1\n0:1\nx:1\ny:1\n");
    ViewerModel model(Source(file));
    ASSERT_EQ(model.Actions().size(), 1u);
    EXPECT_FALSE(model.CanEditCenters());
    EXPECT_EQ(model.CenterOriginText(), c.text);
    EXPECT_EQ(model.MessageText(), c.text);
    EXPECT_EQ(XY(model.CurrentCenter()), XY(c.center));
    EXPECT_FALSE(model.Enabled(ViewerControlId::kCenterXSpin));
    EXPECT_FALSE(model.Enabled(ViewerControlId::kSameCenterButton));
    EXPECT_FALSE(model.Shown(ViewerControlId::kSaveCentersButton));
    // SetCenter reports its refusal, while MoveCenter returns nothing here; the Unsaved check
    // below shows that neither left an edit behind.
    EXPECT_FALSE(model.SetCenter({7, 7}));
    model.MoveCenter(1, 1);
    EXPECT_TRUE(model.PressKey(ViewerKey::kRight, false));  // steps a frame instead
    EXPECT_EQ(model.FrameIndex(), 1u);
    EXPECT_FALSE(model.Unsaved());
    model.SaveCenters();
    // Saving with nothing editable must leave the animation byte for byte as it was written.
    EXPECT_EQ(ReadFileBytes(file), bytes);
    EXPECT_FALSE(fs::exists(file / "liste.txt"));
  }
}

// Editability is decided per action: within one folder, a centre slice locks its own action and
// the others stay editable through the shared list.
TEST(ViewerCenterOrigin, InAFolderOnlyActionsWithACentreSliceAreFixed) {
  const TempDir dir;
  WriteFile(dir / "2.aseprite", Walker("centre"));
  WriteFile(dir / "3.aseprite", Walker(std::nullopt));
  WriteBmp(dir / "1_0.bmp", BitmapFromRows({"R"}, "R", {0x0000FF}));
  // Frame files win over the action's file: action 4's centres are the list's.
  WriteFile(dir / "4.aseprite", Walker("pivot"));
  WriteBmp(dir / "4_0.bmp", BitmapFromRows({"R"}, "R", {0x0000FF}));
  // Names only frame 0 of action 3, so the (1, 0) expected further down can be told apart from the
  // (0, 0) default.
  WriteFile(dir / "liste.txt", "3:0\nx:1\ny:0\n");
  ViewerModel model(Source(dir.path()));

  struct Case {
    int action;
    std::string text;  // "" where the centres are editable
  };
  const Case cases[] = {
      {1, ""},
      {2, "Centres from the slice 'centre' in 2.aseprite: edit them in Aseprite"},
      {3, ""},
      {4, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    // An assertion, since after a failed selection the checks below would describe another action.
    ASSERT_TRUE(model.SelectAction(c.action));
    EXPECT_EQ(model.CenterOriginText(), c.text);
    EXPECT_EQ(model.MessageText(), c.text);
    EXPECT_EQ(model.CanEditCenters(), c.text.empty());
    // Shown even for the locked action 2, unlike for a file opened whole, where the button is
    // hidden.
    EXPECT_TRUE(model.Shown(ViewerControlId::kSaveCentersButton));
  }
  // The loop ended on action 4, so action 2 has to be selected again.
  ASSERT_TRUE(model.SelectAction(2));
  EXPECT_EQ(XY(model.CurrentCenter()), std::pair(3, 5));
  EXPECT_FALSE(model.SetCenter({0, 0}));

  // The list beside 3.aseprite is edited and saved as for frame files.
  ASSERT_TRUE(model.SelectAction(3));
  EXPECT_EQ(XY(model.CurrentCenter()), std::pair(1, 0));
  ASSERT_TRUE(model.SetCenter({4, 2}));
  model.SaveCenters();
  EXPECT_FALSE(model.Unsaved());
  const std::vector<std::uint8_t> list = ReadFileBytes(dir / "liste.txt");
  // The list began with x:1 and had no x:4, so a match can only come from the save.
  EXPECT_NE(std::string(list.begin(), list.end()).find("x:4"), std::string::npos);
}

// The notice about the type comes first, then the origin of the centres, joined into one message
// by a full stop and a space.
TEST(ViewerCenterOrigin, AFileOpenedWithoutATypeSaysItIsOpenedAsOther) {
  const TempDir dir;
  const fs::path file = dir / "walker.aseprite";
  WriteFile(file, Walker("pivot"));
  const ViewerModel model(AnimationFileSource(file));
  EXPECT_EQ(model.MessageText(),
            "Opened as type Other (175 actions): no type was chosen. Centres from the slice "
            "'pivot' in walker.aseprite: edit them in Aseprite");
}

}  // namespace
}  // namespace orvane::viewer
