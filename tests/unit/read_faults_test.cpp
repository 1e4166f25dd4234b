// A read that fails part-way through the source folder (a disk error, a network share going
// away) at every possible byte: the centre list first, then each frame in turn. The run ends
// with the error of the file being read, names it, leaves no handle open and writes nothing:
// the old file at the target stays as it was, and no temporary file appears beside it.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "conversion/anims.h"
#include "platform/files.h"
#include "tests/support/faulty_files.h"
#include "tests/support/test_support.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::FaultyFiles;
using testing::ListFolder;
using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFile;

const std::vector<std::uint8_t> kOldTarget = {'o', 'l', 'd'};

// The run's outcome, or the text of the error it raised.
struct Result {
  std::optional<ConvertOutcome> outcome;
  std::string error;
};

Result Convert(const fs::path& source, const fs::path& output, Files& files) {
  Result result;
  try {
    result.outcome =
        ConvertAnimation({PathToUtf8(source), kAnimationTypes[1], output, {}}, {}, files).outcome;
  } catch (const Error& e) {
    result.error = e.what();
  }
  return result;
}

TEST(ReadFaults, AReadFailingAtAnyByteOfTheSourceEndsTheRunNamingThatFile) {
  const TempDir dir;
  const fs::path source = dir / "source";
  fs::create_directory(source);
  WriteFile(source / "liste.txt", "0:1\nx:3\ny:-2\n2:0\nx:1\ny:1\n");
  const Bitmap frame =
      testing::BitmapFromRows({"ab..", ".ba.", "..ab"}, "ab", {0x0000F8, 0x00F800});
  // The order in which the run reads its files.
  const std::vector<fs::path> reads = {source / "liste.txt", source / "0_0.bmp", source / "0_1.bmp",
                                       source / "2_0.bmp"};
  for (std::size_t i = 1; i < reads.size(); ++i) testing::WriteBmp(reads[i], frame);
  std::vector<std::uintmax_t> readEnds;  // bytes delivered once each file has been read
  for (const fs::path& file : reads) {
    readEnds.push_back(fs::file_size(file) + (readEnds.empty() ? 0 : readEnds.back()));
  }

  const fs::path output = dir / "out.vd";
  WriteFile(output, kOldTarget);
  const std::vector<std::string> folderBefore = ListFolder(dir.path());
  for (std::uintmax_t limit = 0; limit < readEnds.back(); ++limit) {
    // Each file is read as far as its size says, so a file whose last byte is within the limit
    // is read whole and the next one fails.
    std::size_t failing = 0;
    while (readEnds[failing] <= limit) ++failing;
    SCOPED_TRACE("reads fail after " + std::to_string(limit) + " bytes, in " +
                 reads[failing].filename().string());
    FaultyFiles faulty;
    faulty.raw.FailReadsAfter(static_cast<std::size_t>(limit));
    const Result result = Convert(source, output, faulty.files);
    EXPECT_FALSE(result.outcome.has_value());
    EXPECT_EQ(result.error,
              DisplayPath(reads[failing]) + ": cannot read file (Input/output error)");
    EXPECT_EQ(faulty.raw.OpenHandles(), 0);
    EXPECT_EQ(ReadFileBytes(output), kOldTarget);
    EXPECT_EQ(ListFolder(dir.path()), folderBefore);
    if (::testing::Test::HasFailure()) return;  // one broken limit tells the story
  }

  FaultyFiles faulty;
  faulty.raw.FailReadsAfter(static_cast<std::size_t>(readEnds.back()));
  EXPECT_EQ(Convert(source, output, faulty.files).outcome, ConvertOutcome::kDone);
  EXPECT_NE(ReadFileBytes(output), kOldTarget);
}

}  // namespace
}  // namespace orvane
