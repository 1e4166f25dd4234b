// What a source folder is: the names of its files, and counting an action's frames.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "conversion/source_folder.h"
#include "image/bmp_reader.h"
#include "platform/errors.h"
#include "tests/support/faulty_files.h"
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

TEST(SourceFolderFrames, TheFoundFileIsShownAsItsPathIs) {
  // Messages name a frame by its full path; the listing makes it from the folder's once, so it
  // must be what DisplayPath makes of the frame's own path, however the folder was written.
  const TempDir dir;
  WriteBmp(dir / "4_0.bmp", MakeBitmap(1, 1));
  const std::string sep(1, static_cast<char>(fs::path::preferred_separator));
  std::vector<std::string> texts{dir.text(), dir.text() + sep};
  // Relative forms, where the folder has one (not on another drive).
  const std::string relative = PathToUtf8(fs::relative(dir.path(), fs::current_path()));
  if (!relative.empty()) {
    const std::string name = PathToUtf8(dir.path().filename());
    texts.insert(texts.end(), {relative, relative + sep + sep, "." + sep + relative,
                               relative + sep + ".." + sep + name});
  }
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const std::optional<SourceFolder::FoundFrame> found =
        SourceFolder(text).Scan(SystemFiles()).FrameFile(4, 0);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->displayPath, DisplayPath(found->path));
  }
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

// The machine's file layer, matching names as Windows does.
class CaseBlindFiles : public FileLayer {
 public:
  CaseBlindFiles() : FileLayer(SystemRawFiles()) {}
  bool NamesIgnoreCase() const override { return true; }
};

// Which names are a frame's: decimal numbers without leading zeros, the extension of a
// format, letter case as the system matches names.
TEST(SourceFolderScan, NamesAreMatchedAsTheSystemMatchesThem) {
  struct Case {
    const char* name;
    bool frameWhenExact;      // frame 0 of action 0 where names match exactly (Linux)
    bool frameWhenCaseBlind;  // ... where they match without regard to case (Windows)
  };
  const Case cases[] = {
      {"0_0.bmp", true, true},       {"0_0.png", true, true},     {"0_0.BMP", false, true},
      {"0_0.Png", false, true},      {"00_0.bmp", false, false},  {"0_00.bmp", false, false},
      {"0_0.bmp.bak", false, false}, {"0_0bmp", false, false},    {"+0_0.bmp", false, false},
      {"0-0.bmp", false, false},     {"0_0_0.bmp", false, false}, {" 0_0.bmp", false, false},
      {"0_0.gif", false, false},     {"0_0.jpg", false, false},
  };
  CaseBlindFiles caseBlind;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir dir;
    WriteFile(dir / c.name, std::string_view("x"));
    const SourceFolder folder(dir.text());
    const bool systemIgnoresCase = SystemFiles().NamesIgnoreCase();
    EXPECT_EQ(folder.Scan(SystemFiles()).CountFrames(0),
              (systemIgnoresCase ? c.frameWhenCaseBlind : c.frameWhenExact) ? 1 : 0);
    const auto found = folder.Scan(caseBlind).FrameFile(0, 0);
    ASSERT_EQ(found.has_value(), c.frameWhenCaseBlind);
    if (found) {
      EXPECT_EQ(found->path, dir / c.name);  // the name as the folder spells it
    }
  }
}

// A listing in the order a file system may give it: frames of several actions mixed, one frame
// listed twice under names the system takes for one (the later listed is the frame's file), a
// folder named like a frame beside a file of the other format.
class FixedListing : public CaseBlindFiles {
 public:
  explicit FixedListing(std::vector<FolderEntry> entries) : entries_(std::move(entries)) {}
  std::vector<FolderEntry> ListFolder(const std::filesystem::path&) override { return entries_; }

 private:
  std::vector<FolderEntry> entries_;
};

TEST(SourceFolderScan, AListingInAnyOrderGivesEachFrameItsFile) {
  FixedListing listing({{"1_1.png", EntryKind::kFile},
                        {"0_1.bmp", EntryKind::kFile},
                        {"0_0.BMP", EntryKind::kFile},
                        {"2_0.png", EntryKind::kFile},
                        {"1_0.bmp", EntryKind::kFile},
                        {"0_0.bmp", EntryKind::kFile},
                        {"0_2.png", EntryKind::kFile},
                        {"1_1.bmp", EntryKind::kFolder},
                        {"0_1.png", EntryKind::kFile},
                        {"1_2.BMP", EntryKind::kFolder}});
  const std::string dir = "frames";
  const SourceContents contents = SourceFolder(dir).Scan(listing);
  struct Expected {
    int action;
    int frame;
    const char* file;  // nullptr: no frame
    bool both;
  };
  for (const Expected& e : {Expected{0, 0, "0_0.bmp", false}, Expected{0, 1, "0_1.bmp", true},
                            Expected{0, 2, "0_2.png", false}, Expected{0, 3, nullptr, false},
                            Expected{1, 0, "1_0.bmp", false}, Expected{1, 1, "1_1.png", false},
                            Expected{1, 2, nullptr, false}, Expected{2, 0, "2_0.png", false}}) {
    SCOPED_TRACE(std::to_string(e.action) + "_" + std::to_string(e.frame));
    const auto found = contents.FrameFile(e.action, e.frame);
    ASSERT_EQ(found.has_value(), e.file != nullptr);
    if (!found) continue;
    EXPECT_EQ(found->path, SourceFolder(dir).InFolder(e.file));
    EXPECT_EQ(found->bmpAndPng, e.both);
  }
  EXPECT_EQ(contents.CountFrames(0), 3);
  EXPECT_EQ(contents.CountFrames(1), 2);
  const auto ending = contents.EntryEndingAction(1);
  ASSERT_TRUE(ending);
  EXPECT_EQ(ending->path, SourceFolder(dir).InFolder("1_2.BMP"));
  std::vector<std::pair<int, int>> listed;
  for (const auto& frame : contents.ListedFrames()) listed.emplace_back(frame.action, frame.frame);
  EXPECT_EQ(listed,
            (std::vector<std::pair<int, int>>{{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {2, 0}}));
  EXPECT_EQ(contents.SourceFileNames(),
            (std::vector<std::string>{"0_0.BMP", "0_0.bmp", "0_1.bmp", "0_1.png", "0_2.png",
                                      "1_0.bmp", "1_1.png", "2_0.png"}));
}

TEST(SourceFolderScan, InputFilesAreEveryFileOfEveryFrameAndTheCenterList) {
  const TempDir dir;
  for (const char* name :
       {"0_0.bmp", "0_0.png", "0_1.png", "0_3.bmp", "1_0.png", "5_0.bmp", "notes.txt", "0.bmp"}) {
    WriteFile(dir / name, std::string_view("x"));
  }
  fs::create_directory(dir / "1_1.bmp");
  const SourceContents contents = SourceFolder(dir.text()).Scan(SystemFiles());
  // liste.txt is missing but still an input; 0_3 lies after the gap, action 5 beyond the count.
  std::vector<fs::path> expected{dir / "liste.txt", dir / "0_0.bmp", dir / "0_0.png",
                                 dir / "0_1.png", dir / "1_0.png"};
  EXPECT_EQ(contents.InputFiles(2), expected);
  EXPECT_EQ(
      contents.SourceFileNames(),
      (std::vector<std::string>{"0_0.bmp", "0_0.png", "0_1.png", "0_3.bmp", "1_0.png", "5_0.bmp"}));
  WriteFile(dir / "liste.txt", std::string_view(""));
  EXPECT_EQ(SourceFolder(dir.text()).Scan(SystemFiles()).SourceFileNames().front(), "0_0.bmp");
  EXPECT_EQ(SourceFolder(dir.text()).Scan(SystemFiles()).SourceFileNames().back(), "liste.txt");
}

// A format whose one file holds a whole action is one more row of the table.
TEST(SourceFolderScan, AWholeActionFormatIsOneRow) {
  const ImageFormat formats[] = {
      {".bmp", FileHolds::kOneFrame, &LooksLikeBmp, &DecodeBmp},
      {".anim", FileHolds::kWholeAction, [](std::span<const std::uint8_t>) { return true; },
       nullptr},
  };
  const TempDir dir;
  for (const char* name : {"0_0.bmp", "2.anim", "02.anim", "3_0.anim"}) {
    WriteFile(dir / name, std::string_view("x"));
  }
  fs::create_directory(dir / "4.anim");
  const SourceContents contents = SourceFolder(dir.text()).Scan(SystemFiles(), formats);
  EXPECT_FALSE(contents.WholeActionFile(0));
  ASSERT_TRUE(contents.WholeActionFile(2));
  EXPECT_EQ(contents.WholeActionFile(2)->path, dir / "2.anim");
  EXPECT_EQ(contents.WholeActionFile(2)->format, &formats[1]);
  EXPECT_FALSE(contents.WholeActionFile(3));  // "3_0.anim" names no action
  EXPECT_FALSE(contents.WholeActionFile(4));  // a folder
  EXPECT_EQ(contents.CountFrames(3), 0);
  EXPECT_EQ(contents.InputFiles(5),
            (std::vector<fs::path>{dir / "liste.txt", dir / "0_0.bmp", dir / "2.anim"}));
}

// A folder that cannot be listed fails where frames are first asked for, naming it; the centre
// list is still known as an input.
TEST(SourceFolderScan, AFolderThatCannotBeListedFailsWhenItsFramesAreAskedFor) {
  const TempDir dir;
  testing::FaultyFiles faulty;
  faulty.raw.FailListing(std::errc::permission_denied);
  const SourceContents contents = SourceFolder(dir.text()).Scan(faulty.files);
  EXPECT_EQ(contents.InputFiles(3), std::vector<fs::path>{dir / "liste.txt"});
  EXPECT_TRUE(contents.SourceFileNames().empty());
  try {
    contents.CountFrames(0);
    ADD_FAILURE() << "no error";
  } catch (const FileError& error) {
    EXPECT_EQ(std::string(error.what()), DisplayPath(SourceFolder(dir.text()).InFolder("")) +
                                             ": cannot list folder (Permission denied)");
  }
}

}  // namespace
}  // namespace orvane
