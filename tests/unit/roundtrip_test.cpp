// Convert, extract, convert again: the second file equals the first byte for byte, for every
// animation type. Also what extraction itself writes: colours, places, centres and warnings.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "conversion/anims.h"
#include "conversion/vd_extract.h"
#include "conversion/vd_reader.h"
#include "image/bitmap.h"
#include "platform/byte_store.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "tests/support/test_support.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Converts `directory` to `output` as `type` through the call the window and the command line
// use. Returns its outcome.
ConvertOutcome Convert(const fs::path& directory, const AnimationType& type,
                       const fs::path& output) {
  // Only the outcome comes back. A conversion that fails throws Error, which nothing here catches,
  // so GoogleTest reports it as a failure of the calling test.
  return ConvertAnimation({directory.string(), type, output, {}}).outcome;
}

// Frames with negative and positive centres, runs that end at a row's end and start at the
// next row's start, black and white backgrounds, a colour shared by two frames, an all-background
// frame, an action without frames, and the type's last action.
void WriteAnimation(const fs::path& dir, const AnimationType& type) {
  const int last = type.actionCount - 1;
  // Action 1 is left out on purpose, so the file has an empty index record between two filled
  // ones. The last action puts a filled record at the very end of the index.
  testing::WriteFile(dir / "liste.txt",
                     "0:0\nx:-3\ny:-40\n"
                     "0:1\nx:7\ny:2\n"
                     "2:0\nx:0\ny:0\n" +
                         std::to_string(last) + ":0\nx:-1000\ny:900\n");
  // Keys and colours pair up by position, and colours are 0x00BBGGRR, so R is 0x0000FF. W and .
  // are not keys: they stand for the two backgrounds and are not drawn.
  const std::string keys = "RGBY";
  const std::initializer_list<std::uint32_t> colors = {0x0000FF, 0x00FF00, 0xFF0000, 0x00C0E0};
  // The second row is drawn up to its last column and the third starts drawn at column 0. These
  // must stay two runs, although their pixels follow each other in memory.
  testing::WriteBmp(dir / "0_0.bmp",
                    testing::BitmapFromRows({"RRG.W", "GBBBB", "Y...R", "WWWWW"}, keys, colors));
  testing::WriteBmp(dir / "0_1.bmp", testing::BitmapFromRows({".Y.Y", "YYYY"}, keys, colors));
  testing::WriteBmp(dir / "2_0.bmp",
                    testing::BitmapFromRows({"WW", "W."}, keys, colors));  // nothing drawn
  testing::WriteBmp(dir / (std::to_string(last) + "_0.bmp"),
                    testing::BitmapFromRows({"B.G", "..R"}, keys, colors));
}

// Compares the two .vd files, not the bitmaps: the first conversion already cuts colours to 15
// bits and drops the difference between the backgrounds, so extracted frames may differ from the
// source frames and still be right.
TEST(RoundTripTest, ExtractedFramesConvertBackToTheSameFileForEveryType) {
  for (const AnimationType& type : kAnimationTypes) {
    SCOPED_TRACE(type.name);
    testing::TempDir dir;
    fs::create_directory(dir / "source");
    WriteAnimation(dir / "source", type);
    ASSERT_EQ(Convert(dir / "source", type, dir / "first.vd"), ConvertOutcome::kDone);

    const VdFile first = ReadVdFile(SystemFiles(), dir / "first.vd");
    EXPECT_EQ(first.actions.size(), 3u);
    const ExtractReport report = ExtractVd(first, dir / "extracted", SystemFiles());
    // Two frames of action 0 and one each of action 2 and the last action. The frame with nothing
    // drawn counts too.
    EXPECT_EQ(report.frames, 4);
    EXPECT_EQ(report.warnings, std::vector<std::string>{});

    // The centres for this run come from the liste.txt that the extraction wrote, so a centre lost
    // or changed there shows up as a difference between the files.
    ASSERT_EQ(Convert(dir / "extracted", type, dir / "second.vd"), ConvertOutcome::kDone);
    EXPECT_EQ(testing::ReadFileBytes(dir / "first.vd"), testing::ReadFileBytes(dir / "second.vd"));
  }
}

// ---- What extraction writes -------------------------------------------------------------------

TEST(ExtractTest, WidensEachFiveBitChannelSoThatItReducesBack) {
  struct Case {
    Color555 color;
    std::uint32_t widened;  // 0x00BBGGRR
  };
  // Color555 holds red in bits 10 to 14, green in 5 to 9 and blue in 0 to 4, while the 32-bit
  // value has red in its lowest byte. So 0x0400 is red 1 and widens to 0x000008, and 0x4210 is 16
  // << 10 | 16 << 5 | 16.
  const Case cases[] = {
      {0x7C00, 0x0000FF},  // red 31 -> 255
      {0x03E0, 0x00FF00},  // green 31
      {0x001F, 0xFF0000},  // blue 31
      {0x0400, 0x000008},  // red 1 -> 8
      {0x4210, 0x848484},  // 16 in each channel -> 132
      {0x7FFF, 0xFFFFFF}, {0x0000, 0x000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.color);
    EXPECT_EQ(WidenColor555(c.color), c.widened);
    // The way back must give the same 15-bit value, or converting extracted frames would change
    // the palette.
    EXPECT_EQ(ToColor555(c.widened), c.color);
  }
}

TEST(ExtractTest, DrawsRunsAtTheirPlacesOnBlackAndWritesCentersWithCrLf) {
  testing::TempDir dir;
  fs::create_directory(dir / "source");
  testing::WriteFile(dir / "source" / "liste.txt", "1:0\nx:-2\ny:-300\n");
  // One white and one black background pixel in the first row; both must come out as 0. Red 0xF8
  // is 31 in five bits and comes out as 0xFF.
  const Bitmap picture = testing::BitmapFromRows({"W.R", "RR."}, "R", {0x0000F8});
  testing::WriteBmp(dir / "source" / "1_0.bmp", picture);
  ASSERT_EQ(Convert(dir / "source", kAnimationTypes[1], dir / "a.vd"), ConvertOutcome::kDone);

  const VdFile file = ReadVdFile(SystemFiles(), dir / "a.vd");
  // The parsed file lists only actions that have frames, so actions[0] is action 1 here.
  const Bitmap drawn = FrameBitmap(file, file.actions[0], file.actions[0].frames[0]);
  EXPECT_EQ(drawn.width, 3u);
  EXPECT_EQ(drawn.height, 2u);
  EXPECT_EQ(drawn.pixels, (std::vector<std::uint32_t>{0, 0, 0xFF, 0xFF, 0xFF, 0}));
  EXPECT_EQ(CenterListText(file), "1:0\r\nx:-2\r\ny:-300\r\n");
}

TEST(ExtractTest, WarnsWhereConvertingAgainWouldGiveAnotherFile) {
  testing::TempDir dir;
  fs::create_directory(dir / "source");
  testing::WriteFile(dir / "source" / "liste.txt", "");
  // 256 distinct drawn colours: the last pixel finds no slot and is written as index 0.
  Bitmap many = testing::MakeBitmap(256, 1);
  // Red runs through 0 to 31 and green through 1 to 8, giving 32 * 8 = 256 different colours.
  // Green is never 0, so no pixel is black and taken for background: i = 0 gives 0x000800 and i =
  // 255 gives 0x0040F8.
  for (std::uint32_t i = 0; i < 256; ++i) many.pixels[i] = ((i % 32) << 3) | ((i / 32 + 1) << 11);
  testing::WriteBmp(dir / "source" / "0_0.bmp", many);
  ASSERT_EQ(Convert(dir / "source", kAnimationTypes[1], dir / "a.vd"), ConvertOutcome::kDone);

  const std::vector<std::uint8_t> bytes = testing::ReadFileBytes(dir / "a.vd");
  const VdFile file = ParseVd(bytes, "a.vd");
  EXPECT_THAT(ExtractVd(file, dir / "lost", SystemFiles()).warnings,
              ::testing::ElementsAre(HasSubstr("action 0: 1 pixels use palette index 0")));

  // Still valid files, but a new conversion would number their colours otherwise.
  const std::size_t palette = file.actions[0].offset;
  // A run's palette indices start 4 bytes after its offset, one byte a pixel. The palette lies at
  // the start of the action's block with two bytes an entry, so entry 1 is at palette + 2.
  const std::size_t firstPixel = file.actions[0].frames[0].runs[0].offset + 4;
  struct Case {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> change;
    const char* warning;
  };
  const char* const kOrder = "action 0: the palette does not number the colours";
  const Case cases[] = {
      {"first pixels in the order 2, 1",
       [&](auto& b) { std::swap(b[firstPixel], b[firstPixel + 1]); }, kOrder},
      {"one colour in two entries",
       [&](auto& b) {
         // Copies entry 1 over entry 2. A new conversion would give both the same index, so the
         // pixels after them would be numbered differently.
         b[palette + 4] = b[palette + 2];
         b[palette + 5] = b[palette + 3];
       },
       kOrder},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the unchanged bytes, so that its warning comes from its own change
    // alone.
    std::vector<std::uint8_t> changed = bytes;
    c.change(changed);
    const VdFile reordered = ParseVd(changed, "a.vd");
    const ExtractGuards again{{}, /*force=*/true};  // over the last case's frames
    // Contains, not ElementsAre: the pixel with index 0 is still in these bytes and brings its own
    // warning as well.
    EXPECT_THAT(ExtractVd(reordered, dir / "reordered", SystemFiles(), {}, again).warnings,
                ::testing::Contains(HasSubstr(c.warning)));
  }

  // One colour used; a new conversion writes entries 2 to 255 as 0.
  testing::WriteBmp(dir / "source" / "0_0.bmp", testing::MakeBitmap(1, 1, 0x0000FF));
  ASSERT_EQ(Convert(dir / "source", kAnimationTypes[1], dir / "b.vd"), ConvertOutcome::kDone);
  std::vector<std::uint8_t> oneColor = testing::ReadFileBytes(dir / "b.vd");
  // The palette offset found in a.vd holds for b.vd too, since both have the same type and action
  // 0 as their first block. Entry 7 starts 2 * 7 bytes into the palette.
  oneColor.at(palette + 2 * 7) = 1;
  EXPECT_THAT(ExtractVd(ParseVd(oneColor, "b.vd"), dir / "unused", SystemFiles()).warnings,
              ::testing::ElementsAre(
                  "action 0: palette entry 7 and maybe others after the last one used are not 0; "
                  "converting the extracted frames writes 0 there"));
}

TEST(ExtractTest, WarnsAboutFrameFilesAlreadyThereThatAConversionWouldTakeToo) {
  testing::TempDir dir;
  fs::create_directory(dir / "source");
  testing::WriteFile(dir / "source" / "liste.txt", "");
  testing::WriteBmp(dir / "source" / "0_0.bmp", testing::MakeBitmap(1, 1, 0x0000FF));
  ASSERT_EQ(Convert(dir / "source", kAnimationTypes[1], dir / "a.vd"), ConvertOutcome::kDone);
  const VdFile file = ReadVdFile(SystemFiles(), dir / "a.vd");

  fs::create_directory(dir / "out");
  // PNG frames count as well, behind a BMP file of the same number.
  for (const char* stray : {"0_1.bmp", "0_1.png", "4_0.bmp", "5_1.bmp", "7_0.png"}) {
    // The files named .png get BMP content as well; the expected warnings depend on the names
    // alone.
    testing::WriteBmp(dir / "out" / stray, testing::MakeBitmap(1, 1, 0x00FF00));
  }
  const ExtractGuards force{{}, /*force=*/true};
  // Extraction itself writes 0_0.bmp, so 0_1.bmp would follow it as the next frame. No warning is
  // expected for 0_1.png, which stands behind the BMP file, nor for 5_1.bmp, as action 5 has no
  // frame 0.
  EXPECT_EQ(
      ExtractVd(file, dir / "out", SystemFiles(), {}, force).warnings,
      (std::vector<std::string>{
          "the folder already holds 0_1.bmp, which a conversion takes as frame 1 of action 0",
          "the folder already holds 4_0.bmp, which a conversion takes as frame 0 of action 4",
          "the folder already holds 7_0.png, which a conversion takes as frame 0 of action 7"}));
}

TEST(ExtractTest, RefusesWhatItCannotWrite) {
  testing::TempDir dir;
  fs::create_directory(dir / "source");
  testing::WriteFile(dir / "source" / "liste.txt", "");
  testing::WriteBmp(dir / "source" / "0_0.bmp", testing::MakeBitmap(1, 1, 0x0000FF));
  ASSERT_EQ(Convert(dir / "source", kAnimationTypes[1], dir / "a.vd"), ConvertOutcome::kDone);
  VdFile file = ReadVdFile(SystemFiles(), dir / "a.vd");

  testing::WriteFile(dir / "plain", "a file");
  EXPECT_THROW(ExtractVd(file, dir / "plain", SystemFiles()), FileError);

  // A 12-byte frame may claim 65535 x 65535 pixels; writing it would take gigabytes.
  file.actions[0].frames[0].width = 65535;
  file.actions[0].frames[0].height = 65535;
  try {
    // The cap is lifted and no free space is given. At three bytes a pixel the frame takes about
    // 12.9 GB, so the default cap of 4 GiB would refuse first, with another message.
    ExtractVd(file, dir / "huge", SystemFiles(), {UINT64_MAX, std::nullopt});
    FAIL() << "no error";
  } catch (const Error& error) {
    EXPECT_THAT(error.what(), HasSubstr(DisplayPath(dir / "huge" / "0_0.bmp") +
                                        ": cannot write a frame of 65535 x 65535 pixels"));
  }
  // The refused frame must not leave a centre list behind.
  EXPECT_FALSE(fs::exists(dir / "huge" / "liste.txt"));
}

// A valid type-High file of 17,840 bytes: one action of 1000 empty frames, each claiming
// 8192 x 8192 pixels (the most a frame may have), which would extract to about 192 GiB.
std::vector<std::uint8_t> EmptyGiantFrames() {
  constexpr std::uint32_t kFrames = 1000;
  const AnimationType high = kAnimationTypes[0];
  ByteStore block;
  for (int i = 0; i < 256; ++i) block.WriteU16(0);
  block.WriteU32(kFrames);
  // Frame offsets count from the frame count field, not from the start of the block, so the 512
  // palette bytes are not included. Frame 0 is at 4 + 4 * 1000 = 4004 and frame 1 at 4016.
  for (std::uint32_t k = 0; k < kFrames; ++k) block.WriteU32(4 + 4 * kFrames + 12 * k);
  for (std::uint32_t k = 0; k < kFrames; ++k) {
    block.WriteU16(0);
    block.WriteU16(0);
    block.WriteU16(8192);
    block.WriteU16(8192);
    // The terminator stands where the first run would begin, so a frame is just 12 bytes whatever
    // size it claims.
    block.WriteU32(kFrameTerminator);
  }
  ByteStore file;
  file.WriteU16(kHeaderWord);
  file.WriteU16(high.code);
  // Every action needs its record, filled or not: the block appended after the loop must land
  // exactly at FirstBlockOffset(high), which the first record names.
  for (int q = 0; q < high.actionCount; ++q) {
    const bool filled = q == 0;
    IndexRecord record;  // no frames: all three fields -1
    if (filled) {
      record = {static_cast<std::int32_t>(FirstBlockOffset(high)),
                static_cast<std::int32_t>(block.Size()), 0};
    }
    std::uint8_t bytes[kIndexRecordSize];
    record.EncodeTo(bytes);
    file.Write(bytes, kIndexRecordSize);
  }
  file.Write(block.Bytes());
  return {file.Bytes().begin(), file.Bytes().end()};
}

TEST(ExtractTest, RefusesBeforeWritingWhatExceedsTheCapOrTheFreeSpace) {
  testing::TempDir dir;
  const std::vector<std::uint8_t> bytes = EmptyGiantFrames();
  // The block takes 512 + 4 + 4000 + 12000 = 16516 bytes; the header and the index make up the
  // other 1324.
  ASSERT_EQ(bytes.size(), 17840u);
  const VdFile file = ParseVd(bytes, "giant.vd");
  const std::uint64_t needed = ExtractedBytes(file);
  // Each frame is a 54-byte BMP header and three bytes a pixel. A row of 8192 * 3 = 24576 bytes is
  // a multiple of 4 and needs no padding.
  EXPECT_EQ(needed, 1000 * (54 + std::uint64_t{8192} * 3 * 8192) + CenterListText(file).size());

  struct Case {
    const char* name;
    ExtractLimits limits;
    std::string message;
  };
  const std::string head = DisplayPath(dir / "out") + ": the frames and liste.txt take " +
                           std::to_string(needed) + " bytes, more than the ";
  // The second case sets the cap to exactly the bytes needed, which is still allowed, so the
  // refusal can come only from the free space being one byte short.
  const Case cases[] = {
      {"default cap", {}, head + "limit of 4294967296 bytes (--max-bytes raises it)"},
      {"free space",
       {needed, needed - 1},
       head + std::to_string(needed - 1) + " bytes free on its file system"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      ExtractVd(file, dir / "out", SystemFiles(), c.limits);
      ADD_FAILURE() << "no error";
    } catch (const Error& error) {
      EXPECT_EQ(error.what(), c.message);
    }
    // Not even the folder may be made, as the sizes are checked before anything is written.
    EXPECT_FALSE(fs::exists(dir / "out"));
  }
}

}  // namespace
}  // namespace orvane
