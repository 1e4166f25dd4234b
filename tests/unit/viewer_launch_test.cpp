// Opening the viewer: the windowed program's arguments, the main window's "Preview source
// folder" item and drops onto the main window.

#include "ui/core/viewer_launch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conversion/run.h"

namespace orvane::viewer {
namespace {

using Kind = ViewerLaunch::Kind;

TEST(ViewerLaunch, NoArgumentsOpenTheMainWindow) {
  EXPECT_EQ(ParseViewerLaunch({}).kind, Kind::kMainWindow);
}

TEST(ViewerLaunch, OneFileOpensItAsVdFile) {
  const ViewerLaunch launch = ParseViewerLaunch({"/data/walk ing.vd"});
  ASSERT_EQ(launch.kind, Kind::kViewer);
  ASSERT_TRUE(launch.source.vdFile.has_value());
  EXPECT_EQ(launch.source.vdFile->string(), "/data/walk ing.vd");
  EXPECT_FALSE(launch.source.folder.has_value());
}

TEST(ViewerLaunch, PreviewTakesTheFolderAndTypeInEitherOrderAndForm) {
  struct Case {
    std::vector<std::string> arguments;
    int position;
  };
  const Case cases[] = {
      {{"--preview", "/src/walker", "--type", "low"}, 1},
      {{"--type", "HIGH", "--preview", "/src/walker"}, 0},
      {{"--preview=/src/walker", "--type=Other"}, 2},
      {{"--preview", "/src/walker", "--type", "0"}, 0},
      {{"--preview", "/src/walker", "--type", "2"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front() + " " + c.arguments.back());
    const ViewerLaunch launch = ParseViewerLaunch(c.arguments);
    ASSERT_EQ(launch.kind, Kind::kViewer) << launch.error;
    ASSERT_TRUE(launch.source.folder.has_value());
    EXPECT_EQ(launch.source.folder->Directory(), "/src/walker");
    EXPECT_EQ(launch.source.type.position, c.position);
    EXPECT_FALSE(launch.source.vdFile.has_value());
  }
}

TEST(ViewerLaunch, RejectsWhatItDoesNotUnderstandSayingWhy) {
  struct Case {
    std::vector<std::string> arguments;
    std::string reason;
  };
  const Case cases[] = {
      {{"--preview", "/src"}, "needs --type"},
      {{"--preview"}, "needs a folder"},
      {{"--type", "low"}, "only for --preview"},
      {{"--preview", "/src", "--type"}, "--type needs"},
      {{"--preview", "/src", "--type", "3"}, "Unknown animation type: 3"},
      {{"--preview", "/src", "--type", "lo"}, "Unknown animation type: lo"},
      {{"a.vd", "b.vd"}, "Unexpected argument: a.vd"},
      {{"--open", "a.vd"}, "Unexpected argument: --open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    const ViewerLaunch launch = ParseViewerLaunch(c.arguments);
    EXPECT_EQ(launch.kind, Kind::kInvalid);
    EXPECT_NE(launch.error.find(c.reason), std::string::npos) << launch.error;
    EXPECT_NE(launch.error.find(kLaunchUsage), std::string::npos);
  }
}

TEST(ViewerLaunch, PreviewFolderItemNeedsATypeLikeTheRun) {
  const FolderPreviewRequest none = PreviewFolderRequest("/src/walker", -1);
  EXPECT_FALSE(none.source.has_value());
  EXPECT_EQ(none.message, kMessageNoType);

  const FolderPreviewRequest low = PreviewFolderRequest("/src/walker", 1);
  ASSERT_TRUE(low.source.has_value());
  EXPECT_EQ(low.source->folder->Directory(), "/src/walker");
  EXPECT_EQ(low.source->type.position, 1);
  EXPECT_TRUE(low.message.empty());
}

TEST(ViewerLaunch, DropsOpenVdFilesAndFillTheFolder) {
  EXPECT_EQ(ActionForDrop("/a/walk.vd", false), DropAction::kOpenViewer);
  EXPECT_EQ(ActionForDrop("/a/WALK.VD", false), DropAction::kOpenViewer);
  EXPECT_EQ(ActionForDrop("/a/walker", true), DropAction::kFillPath);
  EXPECT_EQ(ActionForDrop("/a/walker.vd", true), DropAction::kFillPath);
  EXPECT_EQ(ActionForDrop("/a/0_0.bmp", false), DropAction::kIgnore);
  EXPECT_EQ(ActionForDrop("/a/vd", false), DropAction::kIgnore);
}

}  // namespace
}  // namespace orvane::viewer
