// The project window's core: states before and after "Build", a failure's message, and the
// output offered to the preview.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/test_support.h"
#include "ui/core/project_model.h"

namespace orvane::ui {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::TempDir;
using testing::WriteFile;

// A source of a single 1-frame action, with the one centre entry in liste.txt that its frame
// needs.
void MakeSource(const fs::path& folder) {
  fs::create_directories(folder);
  testing::WriteBmp(folder / "0_0.bmp", testing::BitmapFromRows({"a."}, "a", {0x0000FF}));
  WriteFile(folder / "liste.txt", "0:0\nx:1\ny:1\n");
}

class ProjectModelTest : public ::testing::Test {
 protected:
  ProjectModelTest() {
    MakeSource(dir_ / "good");
    MakeSource(dir_ / "bad");
    // Overwrites the bitmap MakeSource has just written. The folder still lists a frame and its
    // centre, so the project loads and the failure comes only when the frame is read.
    WriteFile(dir_ / "bad/0_0.bmp", "not a picture");
    WriteFile(dir_ / "orvane.toml",
              "[defaults]\ntype = \"low\"\n"
              "[[animation]]\nsource = \"good\"\noutput = \"out/good.vd\"\n"
              "[[animation]]\nsource = \"bad\"\noutput = \"out/bad.vd\"\n");
  }

  TempDir dir_;
};

TEST_F(ProjectModelTest, BuildTurnsRowsUpToDateOrFailedAndOffersBuiltOutputs) {
  ProjectModel model;
  model.Open(dir_ / "orvane.toml");
  ASSERT_EQ(model.Rows().size(), 2u);
  EXPECT_EQ(StateText(model.Rows()[0]), "needs building (missing output)");
  EXPECT_FALSE(model.OutputToPreview(0));

  ASSERT_TRUE(model.StartBuild(2));
  EXPECT_FALSE(model.StartBuild(2));  // one at a time
  // Read without waiting for the conversions, so it relies on StartBuild marking the rows before
  // it returns.
  EXPECT_EQ(model.Rows()[0].state, AnimationState::kBuilding);
  model.WaitForBuild();

  EXPECT_FALSE(model.Building());
  // A failed animation counts as finished too: one built and one failed make 2.
  EXPECT_EQ(model.Finished(), 2u);
  EXPECT_EQ(model.Rows()[0].state, AnimationState::kUpToDate);
  EXPECT_EQ(model.OutputToPreview(0), dir_ / "out/good.vd");
  EXPECT_EQ(model.Rows()[1].state, AnimationState::kFailed);
  EXPECT_THAT(model.Rows()[1].detail, HasSubstr("0_0.bmp"));
  // The failure stays shown until it is built again.
  model.Refresh();
  EXPECT_EQ(model.Rows()[0].state, AnimationState::kUpToDate);
  EXPECT_EQ(model.Rows()[1].state, AnimationState::kFailed);
}

TEST_F(ProjectModelTest, AProjectThatCannotBeUsedLeavesTheModelAsItWas) {
  ProjectModel model;
  model.Open(dir_ / "orvane.toml");
  // This animation has neither output nor type, so loading refuses it. Open must therefore finish
  // loading before it replaces the file and rows it holds, or the two checks after the throw would
  // see a half-changed model.
  WriteFile(dir_ / "other.toml", "[[animation]]\nsource = \"good\"\n");
  EXPECT_THROW(model.Open(dir_ / "other.toml"), ProjectError);
  EXPECT_EQ(model.File(), dir_ / "orvane.toml");
  EXPECT_EQ(model.Rows().size(), 2u);
}

}  // namespace
}  // namespace orvane::ui
