// What a source folder is: the names of its files, and counting an action's frames.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "conversion/source_folder.h"
#include "tests/support/test_support.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::MakeBitmap;
using testing::TempDir;
using testing::WriteBmp;
using testing::WriteFile;

std::filesystem::path BmpPath(const SourceFolder& folder, int action, int frame) {
  return folder.InFolder(SourceFolder::FrameFileName(action, frame));
}

TEST(SourceFolderNames, AreTheDirectoryTextASeparatorAndTheName) {
  const std::string sep(1, static_cast<char>(fs::path::preferred_separator));
  EXPECT_EQ(PathToUtf8(BmpPath(SourceFolder("anim"), 12, 0)), "anim" + sep + "12_0.bmp");
  EXPECT_EQ(PathToUtf8(BmpPath(SourceFolder("anim"), 0, 105)), "anim" + sep + "0_105.bmp");
  // A separator at the end of the text is kept, so it is doubled.
  EXPECT_EQ(PathToUtf8(BmpPath(SourceFolder("anim" + sep), 3, 16)),
            "anim" + sep + sep + "3_16.bmp");
  // The text is UTF-8, whatever the system's code page.
  EXPECT_EQ(PathToUtf8(BmpPath(SourceFolder("D\xC3\xA9j\xC3\xA0"), 1, 2)),
            "D\xC3\xA9j\xC3\xA0" + sep + "1_2.bmp");
  EXPECT_EQ(PathToUtf8(SourceFolder("anim").CenterListPath()), "anim" + sep + "liste.txt");
}

TEST(SourceFolderFrames, CountStopsAtTheFirstMissingNumber) {
  const TempDir dir;
  for (const char* name : {"0_0.bmp", "0_1.bmp", "0_3.bmp", "2_0.bmp"}) {
    WriteBmp(dir / name, MakeBitmap(1, 1));
  }
  // A folder named like a frame is not a frame.
  fs::create_directory(dir / "2_1.bmp");
  const SourceContents contents = SourceFolder(dir.text()).Scan(SystemFiles());
  EXPECT_EQ(contents.CountFrames(0), 2);
  EXPECT_EQ(contents.CountFrames(1), 0);
  EXPECT_EQ(contents.CountFrames(2), 1);
  EXPECT_TRUE(contents.FrameFile(0, 3));
  EXPECT_FALSE(contents.FrameFile(0, 2));
}

TEST(SourceFolderFrames, BmpFirstThenPngAndTheCountStopsWhereNeitherExists) {
  const TempDir dir;
  for (const char* name : {"0_0.bmp", "0_1.png", "0_2.bmp", "0_2.png", "0_4.png", "1_0.png"}) {
    WriteFile(dir / name, std::string_view("x"));
  }
  fs::create_directory(dir / "1_1.bmp");  // a folder is no frame: the PNG file is used
  WriteFile(dir / "1_1.png", std::string_view("x"));
  const SourceContents contents = SourceFolder(dir.text()).Scan(SystemFiles());
  struct Expected {
    int action, frame;
    const char* file;  // nullptr: no file
    bool both;
  };
  for (const Expected& e : {Expected{0, 0, "0_0.bmp", false}, Expected{0, 1, "0_1.png", false},
                            Expected{0, 2, "0_2.bmp", true}, Expected{0, 3, nullptr, false},
                            Expected{1, 1, "1_1.png", false}}) {
    SCOPED_TRACE(std::to_string(e.action) + "_" + std::to_string(e.frame));
    const auto found = contents.FrameFile(e.action, e.frame);
    ASSERT_EQ(found.has_value(), e.file != nullptr);
    if (!found) continue;
    EXPECT_EQ(found->path, dir / e.file);
    EXPECT_EQ(found->bmpAndPng, e.both);
  }
  EXPECT_EQ(contents.CountFrames(0), 3);
  EXPECT_EQ(contents.CountFrames(1), 2);
}

}  // namespace
}  // namespace orvane
