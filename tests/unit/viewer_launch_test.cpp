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

// Checks how command line arguments, the preview item and dropped paths are turned into a decision
// about what to open. ParseViewerLaunch yields the main window, a viewer with its source, or an
// error text; PreviewFolderRequest yields a source or a message; ActionForDrop yields only an
// action. A viewer source carries either a VD file or a folder, and an animation file such as a
// GIF travels in the folder field. The tests create nothing on disk: the paths are made up, and
// whether a dropped one is a directory is passed in.
TEST(ViewerLaunch, NoArgumentsOpenTheMainWindow) {
  EXPECT_EQ(ParseViewerLaunch({}).kind, Kind::kMainWindow);
}

// The space in the path shows that one argument is taken whole and not split into two.
TEST(ViewerLaunch, OneFileOpensItAsVdFile) {
  const ViewerLaunch launch = ParseViewerLaunch({"/data/walk ing.vd"});
  ASSERT_EQ(launch.kind, Kind::kViewer);
  ASSERT_TRUE(launch.source.vdFile.has_value());
  EXPECT_EQ(launch.source.vdFile->string(), "/data/walk ing.vd");
  EXPECT_FALSE(launch.source.folder.has_value());
}

// The type may be given by name in any letter case or as its position from 0 to 2, and each option
// accepts its value as the next argument or after an equals sign.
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
    // Stops before the folder is dereferenced, and prints the parser's own reason when the launch
    // was refused.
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
    // Only a fragment of the error; the test searches for it, so the wording around it can change.
    std::string reason;
  };
  // Edge values: 3 is one past the last position, and "lo" shows that a shortened name does not
  // match "low". With two files the error names the first, although either alone would open.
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
    // Whatever the reason, the error also contains the usage text.
    EXPECT_NE(launch.error.find(kLaunchUsage), std::string::npos);
  }
}

TEST(ViewerLaunch, PreviewFolderItemNeedsATypeLikeTheRun) {
  // An index of -1 means no type is chosen: the request then holds no source, only the message.
  const FolderPreviewRequest none = PreviewFolderRequest("/src/walker", -1);
  EXPECT_FALSE(none.source.has_value());
  EXPECT_EQ(none.message, kMessageNoType);

  const FolderPreviewRequest low = PreviewFolderRequest("/src/walker", 1);
  ASSERT_TRUE(low.source.has_value());
  EXPECT_EQ(low.source->folder->Directory(), "/src/walker");
  EXPECT_EQ(low.source->type.position, 1);
  EXPECT_TRUE(low.message.empty());
}

// A directory fills the path whatever its name ends in, so "/a/walker.vd" is not opened as a file.
// For files the extension decides, in any letter case; a file named just "vd" or "toml" has none
// and is ignored, as is a single frame picture.
TEST(ViewerLaunch, DropsOpenFilesByKindAndFillTheFolder) {
  struct Case {
    const char* path;
    bool isDirectory;
    DropAction action;
  };
  const Case cases[] = {
      {"/a/walk.vd", false, DropAction::kOpenViewer},
      {"/a/WALK.VD", false, DropAction::kOpenViewer},
      {"/a/walker", true, DropAction::kFillPath},
      {"/a/walker.vd", true, DropAction::kFillPath},
      {"/a/orvane.toml", false, DropAction::kOpenProject},
      {"/a/Mod.TOML", false, DropAction::kOpenProject},
      {"/a/walker.aseprite", false, DropAction::kOpenAnimationFile},
      {"/a/walker.ASE", false, DropAction::kOpenAnimationFile},
      {"/a/walker.Gif", false, DropAction::kOpenAnimationFile},
      {"/a/0_0.bmp", false, DropAction::kIgnore},
      {"/a/vd", false, DropAction::kIgnore},
      {"/a/toml", false, DropAction::kIgnore},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ActionForDrop(c.path, c.isDirectory), c.action);
  }
}

// A lone animation file argument takes the same route as a VD file but ends up in the folder
// field, whose Directory() is then the file's own path. Since the command line gave no type,
// position 2 is used and the notice says so.
TEST(ViewerLaunch, AnAnimationFileOpensAsASourceOfTheChosenTypeElseOther) {
  for (const char* name : {"/art/walker.aseprite", "/art/W.ASE", "/art/walk.gif"}) {
    SCOPED_TRACE(name);
    const ViewerLaunch launch = ParseViewerLaunch({name});
    ASSERT_EQ(launch.kind, Kind::kViewer);
    EXPECT_FALSE(launch.source.vdFile.has_value());
    ASSERT_TRUE(launch.source.folder.has_value());
    EXPECT_EQ(launch.source.folder->Directory(), name);
    EXPECT_EQ(launch.source.type.position, 2);
    EXPECT_EQ(launch.source.notice, "Opened as type Other (175 actions): no type was chosen");
  }
  // With a type passed in there is nothing to explain, so the notice stays empty.
  const ViewerSource low = AnimationFileSource("/art/walker.gif", 1);
  EXPECT_EQ(low.type.position, 1);
  EXPECT_TRUE(low.notice.empty());
}

}  // namespace
}  // namespace orvane::viewer
