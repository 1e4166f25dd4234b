// Conversions of source folders as users' drawing tools and file managers leave them: odd
// entries where frames or the centre list should be, links, unreadable files, unusual names,
// huge centre lists, frames at the size limits and bitmaps whose headers lie.
// Every row ends in one of three ways: a file that the VD reader accepts, "nothing loaded" with
// no file, or an error naming the file and the reason. Whatever stood at the target before a run
// that writes nothing is still there, unchanged, and no temporary file is left beside it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "conversion/anims.h"
#include "conversion/vd_reader.h"
#include "platform/files.h"
#include "tests/support/test_support.h"

#ifndef _WIN32
#include <sys/stat.h>  // mkfifo
#endif

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::ListFolder;
using testing::MakeBitmap;
using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteBmp;
using testing::WriteFile;

constexpr std::uint32_t kRed = 0x0000F8;
const std::vector<std::uint8_t> kOldTarget = {'o', 'l', 'd', ' ', 'v', 'd'};

// What a row's folder is, once prepared.
struct PreparedFolder {
  std::string directory;  // the directory text the run reads
  fs::path output;        // the file chosen for saving
  fs::path failing;       // for failing rows: the file the error must name
  std::string skip;       // non-empty: the row cannot be tried here, and why
};

enum class Outcome { kWritten, kNothingLoaded, kFails };

struct OddFolderCase {
  const char* name;
  std::function<PreparedFolder(const fs::path& root)> prepare;
  Outcome outcome;
  std::string reason;  // kFails: the text after "<full path of the failing file>: " (its start)
  bool oldFileAtTarget;
  std::function<void(const VdFile&)> checkFile;  // kWritten: what the file must hold
};
void PrintTo(const OddFolderCase& c, std::ostream* os) { *os << c.name; }

// A small frame with one drawn pixel in each corner.
Bitmap CornerFrame() {
  Bitmap bitmap = MakeBitmap(4, 3);
  bitmap.Row(0)[0] = bitmap.Row(0)[3] = bitmap.Row(2)[0] = bitmap.Row(2)[3] = kRed;
  return bitmap;
}

// `folder` with liste.txt and frame 0 of action 0; the output beside it.
PreparedFolder PlainSource(const fs::path& root, const fs::path& folder = {}) {
  const fs::path source = folder.empty() ? root / "source" : folder;
  fs::create_directories(source);
  WriteFile(source / "liste.txt", "0:0\nx:2\ny:1\n");
  WriteBmp(source / "0_0.bmp", CornerFrame());
  return {PathToUtf8(source), root / "out.vd", {}, {}};
}

std::function<void(const VdFile&)> FramesPerAction(
    std::vector<std::pair<int, std::size_t>> expected) {
  return [expected](const VdFile& file) {
    ASSERT_EQ(file.actions.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(file.actions[i].action, expected[i].first);
      EXPECT_EQ(file.actions[i].frames.size(), expected[i].second);
    }
  };
}

std::function<void(const VdFile&)> OneFrame(std::uint16_t width, std::uint16_t height,
                                            std::int16_t centerX, std::int16_t centerY,
                                            std::size_t runs) {
  return [=](const VdFile& file) {
    ASSERT_EQ(file.actions.size(), 1u);
    ASSERT_EQ(file.actions[0].frames.size(), 1u);
    const VdFrame& frame = file.actions[0].frames[0];
    EXPECT_EQ(frame.width, width);
    EXPECT_EQ(frame.height, height);
    EXPECT_EQ(frame.centerX, centerX);
    EXPECT_EQ(frame.centerY, centerY);
    EXPECT_EQ(frame.runs.size(), runs);
  };
}

// A symbolic link at `link` to `target`; false when this system or user cannot make one.
bool MakeLink(const fs::path& target, const fs::path& link) {
  std::error_code error;
  fs::create_symlink(target, link, error);
  return !error;
}

// A named pipe at `path`; false where the system has none in its file system.
bool MakePipe(const fs::path& path) {
#ifdef _WIN32
  (void)path;
  return false;
#else
  return ::mkfifo(path.c_str(), 0600) == 0;
#endif
}

// A 24-bit BMP of 54 bytes whose header claims width x height pixels.
std::vector<std::uint8_t> LyingBmpHeader(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> bytes(54, 0);
  const auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  bytes[0] = 'B';
  bytes[1] = 'M';
  put32(2, 54);
  put32(10, 54);
  put32(14, 40);
  put32(18, width);
  put32(22, height);
  bytes[26] = 1;   // planes
  bytes[28] = 24;  // bits per pixel
  return bytes;
}

// A centre list of exactly one million lines: 333333 groups and one line left over. Every
// group is well formed; the last one for frame 0 of action 0 gives it the centre (5, -7).
std::string MillionLineList() {
  std::string text;
  text.reserve(12'000'000);
  for (int group = 0; group < 333332; ++group) {
    text += std::to_string(group % 175) + ':' + std::to_string((group / 175) % 16) +
            "\nx:" + std::to_string(group % 100) + "\ny:" + std::to_string(-(group % 50)) + '\n';
  }
  text += "0:0\nx:5\ny:-7\n";
  text += "a line outside any group";
  return text;
}

const OddFolderCase kCases[] = {
    {"DirectoryNamedLikeAFrameIsNoFrame",
     [](const fs::path& root) {
       PreparedFolder setup = PlainSource(root);
       fs::create_directory(fs::path(PathFromUtf8(setup.directory)) / "0_1.bmp");
       WriteBmp(PathFromUtf8(setup.directory) / "0_2.bmp", CornerFrame());  // after the gap
       fs::create_directory(fs::path(PathFromUtf8(setup.directory)) / "1_0.bmp");
       return setup;
     },
     Outcome::kWritten, "", true, FramesPerAction({{0, 1}})},
    {"OnlyADirectoryNamedLikeAFrameLoadsNothing",
     [](const fs::path& root) {
       const fs::path source = root / "source";
       fs::create_directories(source / "0_0.bmp");
       WriteFile(source / "liste.txt", "");
       return PreparedFolder{PathToUtf8(source), root / "out.vd", {}, {}};
     },
     Outcome::kNothingLoaded, "", true, nullptr},
    {"EmptyFrameFile",
     [](const fs::path& root) {
       PreparedFolder setup = PlainSource(root);
       setup.failing = PathFromUtf8(setup.directory) / "0_1.bmp";
       WriteFile(setup.failing, "");
       return setup;
     },
     Outcome::kFails, "not a valid bitmap (", true, nullptr},
    {"FrameThatIsALinkIsFollowed",
     [](const fs::path& root) {
       PreparedFolder setup = PlainSource(root);
       fs::create_directory(root / "elsewhere");
       WriteBmp(root / "elsewhere" / "drawn.bmp", MakeBitmap(7, 5, kRed));
       if (!MakeLink(root / "elsewhere" / "drawn.bmp", PathFromUtf8(setup.directory) / "0_1.bmp")) {
         setup.skip = "cannot make symbolic links here";
       }
       return setup;
     },
     Outcome::kWritten, "", false,
     [](const VdFile& file) {
       ASSERT_EQ(file.actions.size(), 1u);
       ASSERT_EQ(file.actions[0].frames.size(), 2u);
       EXPECT_EQ(file.actions[0].frames[1].width, 7);
       EXPECT_EQ(file.actions[0].frames[1].height, 5);
     }},
    {"DanglingLinkIsAMissingFrame",
     [](const fs::path& root) {
       PreparedFolder setup = PlainSource(root);
       if (!MakeLink(root / "gone.bmp", PathFromUtf8(setup.directory) / "0_1.bmp")) {
         setup.skip = "cannot make symbolic links here";
       }
       WriteBmp(PathFromUtf8(setup.directory) / "0_2.bmp", CornerFrame());
       return setup;
     },
     Outcome::kWritten, "", true, FramesPerAction({{0, 1}})},
    {"FrameWithoutReadPermission",
     [](const fs::path& root) {
       PreparedFolder setup = PlainSource(root);
       setup.failing = PathFromUtf8(setup.directory) / "0_0.bmp";
       fs::permissions(setup.failing, fs::perms::none);
       if (std::ifstream(setup.failing).is_open()) {
         setup.skip = "this user reads files without read permission (root?)";
       }
       return setup;
     },
     Outcome::kFails, "cannot open file (Permission denied)", true, nullptr},
    {"CentreListThatIsADirectory",
     [](const fs::path& root) {
       const fs::path source = root / "source";
       fs::create_directories(source / "liste.txt");
       WriteBmp(source / "0_0.bmp", CornerFrame());
       return PreparedFolder{PathToUtf8(source), root / "out.vd", source / "liste.txt", {}};
     },
     Outcome::kFails, "cannot open file (Is a directory)", true, nullptr},
    // Opening a pipe for reading waits for a writer, and a device may never end: either would
    // hang the run or fill the memory.
    {"CentreListThatIsAPipe",
     [](const fs::path& root) {
       const fs::path source = root / "source";
       fs::create_directories(source);
       WriteBmp(source / "0_0.bmp", CornerFrame());
       PreparedFolder setup{PathToUtf8(source), root / "out.vd", source / "liste.txt", {}};
       if (!MakePipe(setup.failing)) setup.skip = "cannot make named pipes here";
       return setup;
     },
     Outcome::kFails, "cannot open file (not a regular file)", true, nullptr},
    {"CentreListThatIsALinkToADevice",
     [](const fs::path& root) {
       PreparedFolder setup = PlainSource(root);
       setup.failing = PathFromUtf8(setup.directory) / "liste.txt";
       fs::remove(setup.failing);
       std::error_code error;
       if (!fs::is_character_file("/dev/zero", error) || !MakeLink("/dev/zero", setup.failing)) {
         setup.skip = "no /dev/zero to link to here";
       }
       return setup;
     },
     Outcome::kFails, "cannot open file (not a regular file)", false, nullptr},
    {"SpacesAndNonAsciiInTheFolderAndTheOutput",
     [](const fs::path& root) {
       PreparedFolder setup = PlainSource(root, root / PathFromUtf8("my frames/Ünïcödé 動画 ñ"));
       fs::create_directories(root / PathFromUtf8("out put é"));
       setup.output = root / PathFromUtf8("out put é") / PathFromUtf8("walk ü 歩く.vd");
       return setup;
     },
     Outcome::kWritten, "", true, OneFrame(4, 3, 2, 1, 4)},
    {"DirectoryTextWithATrailingSeparator",
     [](const fs::path& root) {
       PreparedFolder setup = PlainSource(root);
       setup.directory += static_cast<char>(fs::path::preferred_separator);
       return setup;
     },
     Outcome::kWritten, "", false, OneFrame(4, 3, 2, 1, 4)},
    {"CentreListOfAMillionLines",
     [](const fs::path& root) {
       PreparedFolder setup = PlainSource(root);
       WriteFile(PathFromUtf8(setup.directory) / "liste.txt", MillionLineList());
       return setup;
     },
     Outcome::kWritten, "", false, OneFrame(4, 3, 5, -7, 4)},
    {"FrameOf65535By1",
     [](const fs::path& root) {
       PreparedFolder setup = PlainSource(root);
       Bitmap wide = MakeBitmap(65535, 1);
       wide.Row(0)[40000] = wide.Row(0)[40001] = wide.Row(0)[40900] = kRed;
       WriteBmp(PathFromUtf8(setup.directory) / "0_0.bmp", wide);
       WriteFile(PathFromUtf8(setup.directory) / "liste.txt", "0:0\nx:40000\ny:0\n");
       return setup;
     },
     Outcome::kWritten, "", true, OneFrame(65535, 1, static_cast<std::int16_t>(40000), 0, 2)},
    {"FrameOf1By65535",
     [](const fs::path& root) {
       PreparedFolder setup = PlainSource(root);
       Bitmap tall = MakeBitmap(1, 65535);
       tall.Row(30000)[0] = tall.Row(30001)[0] = tall.Row(30500)[0] = kRed;
       WriteBmp(PathFromUtf8(setup.directory) / "0_0.bmp", tall);
       // Row 30000 lies at 30000 - (-35535) - 65535 = 0 from the centre.
       WriteFile(PathFromUtf8(setup.directory) / "liste.txt", "0:0\nx:0\ny:-35535\n");
       return setup;
     },
     Outcome::kWritten, "", false, OneFrame(1, 65535, 0, static_cast<std::int16_t>(-35535), 3)},
    {"HeaderClaimingTwoToTheThirtyFirstPixelsInATinyFile",
     [](const fs::path& root) {
       PreparedFolder setup = PlainSource(root);
       setup.failing = PathFromUtf8(setup.directory) / "0_0.bmp";
       WriteFile(setup.failing, LyingBmpHeader(65536, 32768));
       return setup;
     },
     Outcome::kFails, "not a valid bitmap (", false, nullptr},
};

class OddFolders : public ::testing::TestWithParam<OddFolderCase> {};

TEST_P(OddFolders, EndInAValidFileOrAClearErrorAndNeverHarmTheTarget) {
  const OddFolderCase& row = GetParam();
  const TempDir root;
  const PreparedFolder setup = row.prepare(root.path());
  if (!setup.skip.empty()) GTEST_SKIP() << setup.skip;
  if (row.oldFileAtTarget) WriteFile(setup.output, kOldTarget);
  const std::vector<std::string> folderBefore = ListFolder(setup.output.parent_path());

  std::optional<ConvertOutcome> outcome;
  std::string error;
  try {
    outcome = ConvertAnimation({setup.directory, kAnimationTypes[0], setup.output, {}}).outcome;
  } catch (const Error& e) {
    error = e.what();
  }

  switch (row.outcome) {
    case Outcome::kWritten: {
      ASSERT_EQ(outcome, ConvertOutcome::kDone) << error;
      VdFile file;
      ASSERT_NO_THROW(file = ReadVdFile(SystemFiles(), setup.output));
      row.checkFile(file);
      std::vector<std::string> folderAfter = folderBefore;  // the output, and nothing else, added
      if (!row.oldFileAtTarget) folderAfter.push_back(PathToUtf8(setup.output.filename()));
      std::sort(folderAfter.begin(), folderAfter.end());
      EXPECT_EQ(ListFolder(setup.output.parent_path()), folderAfter);
      return;
    }
    case Outcome::kNothingLoaded:
      EXPECT_EQ(outcome, ConvertOutcome::kNothingLoaded) << error;
      break;
    case Outcome::kFails: {
      ASSERT_FALSE(outcome.has_value()) << "the run did not fail";
      const std::string expected = DisplayPath(setup.failing) + ": " + row.reason;
      EXPECT_EQ(error.substr(0, expected.size()), expected) << error;
      break;
    }
  }
  if (row.oldFileAtTarget) {
    EXPECT_EQ(ReadFileBytes(setup.output), kOldTarget);
  } else {
    EXPECT_FALSE(fs::exists(setup.output));
  }
  EXPECT_EQ(ListFolder(setup.output.parent_path()), folderBefore);
}

INSTANTIATE_TEST_SUITE_P(Rows, OddFolders, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvane
