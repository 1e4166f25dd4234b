// Reading source directories (a centre list and numbered frame bitmaps) into the index and
// data stores: grouping of the centre list, frame counting, blocks and records, progress,
// the colour-problem message, and failures naming the file, line and text.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "conversion/anims.h"
#include "tests/support/png_writer.h"
#include "tests/support/test_support.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::BitmapFromRows;
using testing::MakeBitmap;
using testing::TempDir;
using testing::WriteBmp;
using testing::WriteFile;

// Positions for AnimationTypeAt(). The types differ in their number of actions: 110, 65 and 175,
// as the progress cases below list them.
constexpr int kHigh = 0;
constexpr int kLow = 1;
constexpr int kOther = 2;

// ---- Fixture helpers ------------------------------------------------------------------------

fs::path FramePath(const TempDir& dir, int action, int frame) {
  // The numbers are written without padding: action 4, frame 1 is "4_1.bmp".
  return dir / (std::to_string(action) + "_" + std::to_string(frame) + ".bmp");
}

void WriteFrame(const TempDir& dir, int action, int frame, const Bitmap& bitmap) {
  WriteBmp(FramePath(dir, action, frame), bitmap);
}

// A 1x1 frame with one drawn (dark red) pixel.
void WriteDotFrame(const TempDir& dir, int action, int frame) {
  // A red of 8 is the smallest that survives the reduction to five bits: 8 >> 3 = 1. Anything less
  // would turn into black, which is background and is not drawn.
  WriteFrame(dir, action, frame, MakeBitmap(1, 1, 0x000008));
}

// The file exists, so it counts as a frame, but reading it fails. Tests put it where the loader
// must not look: a load that succeeds then proves the file was left alone.
void WriteNotABitmap(const fs::path& path) { WriteFile(path, std::string_view("not a bitmap")); }

void WriteList(const TempDir& dir, std::string_view text) { WriteFile(dir / "liste.txt", text); }

// The 0x00BBGGRR colour that reduces to the 15-bit colour `c15`. REQUIRES: 1 <= c15 <= 0x7FFE,
// so every such colour is drawn and each c15 is a distinct colour.
std::uint32_t DrawnColor(int c15) {
  // Red sits in bits 10 to 14, green in 5 to 9 and blue in 0 to 4; the shift by 3 moves each to
  // the top of its byte. For c15 = 300, which is 9 * 32 + 12, green is 72 and blue 96, so the
  // result is 0x604800.
  const auto r = static_cast<std::uint32_t>((c15 >> 10) & 31) << 3;
  const auto g = static_cast<std::uint32_t>((c15 >> 5) & 31) << 3;
  const auto b = static_cast<std::uint32_t>(c15 & 31) << 3;
  return r | g << 8 | b << 16;
}

// A width x 1 frame whose pixels take the colours first, first + 1, ... (one pixel each).
Bitmap ColorRow(int first, int width) {
  // The last colour, first + width - 1, must stay within the range DrawnColor() requires.
  Bitmap bitmap = MakeBitmap(static_cast<std::uint32_t>(width), 1);
  for (int x = 0; x < width; ++x) bitmap.Row(0)[x] = DrawnColor(first + x);
  return bitmap;
}

// Everything one load hands back: both stores, the report, and the arguments of the two callbacks
// in the order they were called.
struct Loaded {
  ByteStore index;
  ByteStore data;
  LoadReport report;
  std::vector<int> progress;
  std::vector<std::string> messages;
};

void LoadInto(const std::string& directory, int typePosition, Loaded& out) {
  // AnimationTypeAt() is dereferenced unchecked, so `typePosition` must be one of the three
  // constants above. The callbacks write into `out`, which has to outlive the call.
  out.report = LoadAnimation(
      SourceFolder(directory), *AnimationTypeAt(typePosition), out.index, out.data,
      [&](int percent) { out.progress.push_back(percent); },
      [&](const std::string& text) { out.messages.push_back(text); });
}

// Exceptions of the loader pass through to the test; the failure tests rely on that.
Loaded Load(const TempDir& dir, int typePosition) {
  Loaded out;
  LoadInto(dir.text(), typePosition, out);
  return out;
}

IndexRecord RecordOf(const Loaded& loaded, int action) {
  // The index is an array of 12-byte records without a header, one for each action, made of three
  // little-endian 32-bit values: action 2 starts at byte 24. The caller must pass an action the
  // type has.
  const std::uint8_t* p = loaded.index.Data() + static_cast<std::size_t>(action) * 12;
  return {LoadI32(p), LoadI32(p + 4), LoadI32(p + 8)};
}

// An action without frames is marked by -1 in all three fields. An offset of 0 cannot serve as the
// mark, since it is the valid offset of the first block.
bool IsEmptyRecord(const IndexRecord& r) {
  return r.offset == -1 && r.length == -1 && r.extra == -1;
}

struct FrameHeader {
  int centerX;
  int centerY;
  int width;
  int height;
};

// The frame headers of an action's block, found through its record and its offset table.
std::vector<FrameHeader> FramesOf(const Loaded& loaded, int action) {
  // A block starts with a palette of 256 16-bit entries, 512 bytes, followed by the frame count,
  // one offset for each frame, and the frames. The empty record is handled first because its
  // offset of -1 would point before the data.
  const IndexRecord record = RecordOf(loaded, action);
  if (IsEmptyRecord(record)) return {};
  const std::uint8_t* counted = loaded.data.Data() + record.offset + 512;
  const std::uint32_t frameCount = LoadU32(counted);
  std::vector<FrameHeader> headers;
  for (std::uint32_t k = 0; k < frameCount; ++k) {
    // Offsets count from the frame count field, not from the start of the block. With two frames
    // the count and the offsets take 4 + 4 * 2 = 12 bytes, so the first frame is at 12.
    const std::uint8_t* frame = counted + LoadU32(counted + 4 + 4 * k);
    // Centres are signed, since a list may give negative ones such as -5; width and height are
    // unsigned.
    headers.push_back({LoadI16(frame), LoadI16(frame + 2), LoadU16(frame + 4), LoadU16(frame + 6)});
  }
  return headers;
}

std::vector<Center> CentersOf(const Loaded& loaded, int action) {
  std::vector<Center> centers;
  for (const FrameHeader& h : FramesOf(loaded, action)) centers.push_back({h.centerX, h.centerY});
  return centers;
}

// Little-endian byte builder for expected store contents.
class Bytes {
 public:
  // The low byte goes first by explicit shifts, so the expected bytes do not depend on the
  // machine's byte order. Returning the object lets a whole block be written as one chain.
  Bytes& U16(std::uint16_t v) {
    bytes_.push_back(static_cast<std::uint8_t>(v));
    bytes_.push_back(static_cast<std::uint8_t>(v >> 8));
    return *this;
  }
  Bytes& U32(std::uint32_t v) {
    return U16(static_cast<std::uint16_t>(v)).U16(static_cast<std::uint16_t>(v >> 16));
  }
  Bytes& I32(std::int32_t v) { return U32(static_cast<std::uint32_t>(v)); }
  Bytes& U8(std::uint8_t v) {
    bytes_.push_back(v);
    return *this;
  }
  // A palette of 256 entries: `used` first, zeros after.
  Bytes& Palette(std::initializer_list<std::uint16_t> used) {
    for (const std::uint16_t entry : used) U16(entry);
    // The rest is filled with zeros so that a palette takes 512 bytes however few colours are
    // listed; the offsets in the expected blocks count on that.
    for (std::size_t i = used.size(); i < 256; ++i) U16(0);
    return *this;
  }
  std::vector<std::uint8_t> Done() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Copied into a vector, which googletest can compare and print when the bytes differ.
std::vector<std::uint8_t> Stored(const ByteStore& store) {
  return {store.Bytes().begin(), store.Bytes().end()};
}

}  // namespace

// Both functions stand outside the unnamed namespace, which is closed above and opened again
// below. Comparing and printing a std::vector<Center> happens inside library templates, which find
// these functions through the namespace of Center; members of an unnamed namespace would not be
// found that way.
bool operator==(const Center& a, const Center& b) { return a.x == b.x && a.y == b.y; }
void PrintTo(const Center& c, std::ostream* os) { *os << "(" << c.x << ", " << c.y << ")"; }

namespace {

// ---- SplitFields and file names -------------------------------------------------------------

struct SplitCase {
  // A view, so the text must outlive the test; the cases use string literals, which do.
  std::string_view text;
  std::vector<std::string> pieces;
};
void PrintTo(const SplitCase& c, std::ostream* os) { *os << "'" << c.text << "'"; }

class SplitFieldsTest : public ::testing::TestWithParam<SplitCase> {};

// A text with n separators gives n + 1 pieces, empty ones included: "a:b:" gives "a", "b" and "",
// and an empty text gives one empty piece. The check uses the returned list; the next test looks
// at the list passed in.
TEST_P(SplitFieldsTest, CutsAtEveryColon) {
  std::vector<std::string> list;
  EXPECT_EQ(SplitFields(GetParam().text, ":", list), GetParam().pieces);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SplitFieldsTest,
    ::testing::Values(SplitCase{"3:0", {"3", "0"}}, SplitCase{"x:-12", {"x", "-12"}},
                      SplitCase{"a:b:", {"a", "b", ""}}, SplitCase{":5", {"", "5"}},
                      SplitCase{"::", {"", "", ""}}, SplitCase{"no colon", {"no colon"}},
                      SplitCase{"", {""}}));

TEST(SplitFields, AppendsToTheListAndTakesLongerSeparators) {
  std::vector<std::string> list{"kept"};
  // The list is not cleared first, so "kept" stays in front. Both characters of the separator are
  // consumed together, and the one at the end leaves an empty last piece.
  SplitFields("1<>2<>", "<>", list);
  EXPECT_EQ(list, (std::vector<std::string>{"kept", "1", "2", ""}));
}

// ---- The centre list --------------------------------------------------------------------------

std::string Utf16LeWithMark(std::string_view ascii) {
  // The two bytes are the little-endian byte order mark. Each character is then followed by a zero
  // byte, so '0' becomes 30 00; this holds for ASCII text only.
  std::string bytes = "\xFF\xFE";
  for (const char c : ascii) {
    bytes.push_back(c);
    bytes.push_back('\0');
  }
  return bytes;
}

struct ListCase {
  // Becomes part of the test's name, where googletest accepts only letters, digits and
  // underscores.
  const char* name;
  std::string list;
  Center frame0;
  Center frame1;
};

// The list is read in groups of three lines: "action:frame", then the x and the y of the centre.
// Lines left over after the last whole group are not converted: seven lines make two groups and
// leave "junk" alone. A later group for the same frame replaces an earlier one, and a frame
// without a group gets (0, 0).
class CenterListTest : public ::testing::TestWithParam<ListCase> {};

// Action 0 has frames 0 and 1; the case's list decides their centres.
TEST_P(CenterListTest, GivesFramesTheirCenters) {
  TempDir dir;
  // Both frames must exist, or CentersOf() would return fewer than the two centres compared below.
  WriteDotFrame(dir, 0, 0);
  WriteDotFrame(dir, 0, 1);
  WriteList(dir, GetParam().list);
  const Loaded loaded = Load(dir, kHigh);
  EXPECT_EQ(CentersOf(loaded, 0), (std::vector<Center>{GetParam().frame0, GetParam().frame1}));
}

// "junk" lines would fail if they were read as part of a group.
INSTANTIATE_TEST_SUITE_P(
    Groups, CenterListTest,
    ::testing::Values(
        ListCase{"Empty", "", {0, 0}, {0, 0}},
        ListCase{"SevenLinesMakeTwoGroups", "0:0\nx:1\ny:2\n0:1\nx:3\ny:4\njunk", {1, 2}, {3, 4}},
        ListCase{"EightLinesEndingInABreakMakeTwoGroups",
                 "0:0\nx:1\ny:2\n0:1\nx:3\ny:4\n0:0\njunk\n",
                 {1, 2},
                 {3, 4}},
        ListCase{"FramesWithoutAGroupAreCentredAtZero", "0:1\nx:-5\ny:6\n", {0, 0}, {-5, 6}},
        ListCase{"LaterGroupWins", "0:0\nx:1\ny:2\n0:0\nx:7\ny:8", {7, 8}, {0, 0}},
        ListCase{"NameFieldOfCentreLinesIsNotRead", "0:1\nanything:3\n:4", {0, 0}, {3, 4}},
        ListCase{"HexSignsAndLeadingSpaces",
                 "0:0\nx: $10\ny:-0x2\n0:1\nx:+3\ny:  -4",
                 {16, -2},
                 {3, -4}},
        ListCase{"CrLfBreaks", "0:0\r\nx:1\r\ny:2\r\n0:1\r\nx:3\r\ny:4\r\n", {1, 2}, {3, 4}},
        ListCase{"Utf16Text", Utf16LeWithMark("0:1\r\nx:3\r\ny:4\r\n"), {0, 0}, {3, 4}},
        ListCase{"GroupsNamingNoFrameAreNotUsed",
                 "-1:0\nx:1\ny:1\n110:0\nx:2\ny:2\n0:-1\nx:3\ny:3\n0:2\nx:4\ny:4",
                 {0, 0},
                 {0, 0}}),
    [](const auto& info) { return info.param.name; });

// Every frame has its own centre, however high its number: frame 16 of action 3 is not frame 0
// of action 4.
TEST(LoadAnimation, FramesFromSixteenOnHaveTheirOwnCenters) {
  TempDir dir;
  for (int k = 0; k <= 16; ++k) WriteDotFrame(dir, 3, k);
  WriteDotFrame(dir, 4, 0);
  WriteDotFrame(dir, 5, 0);
  // If centres were kept sixteen to an action, 3:16 would share a place with 4:0, since 3 * 16 +
  // 16 = 4 * 16. The order brings this out: 3:16 is set again after 4:0, so with a shared place
  // action 4 would end up with (5, 6) instead of (7, 8).
  WriteList(dir,
            "3:16\nx:9\ny:9\n"
            "4:0\nx:7\ny:8\n"
            "3:16\nx:5\ny:6\n"
            "3:0\nx:1\ny:1\n");
  const Loaded loaded = Load(dir, kHigh);

  // Frames 1 to 15 have no group and keep (0, 0), so a centre written to the wrong frame of action
  // 3 would show as well.
  std::vector<Center> expected(17, Center{0, 0});
  expected[0] = {1, 1};
  expected[16] = {5, 6};
  EXPECT_EQ(CentersOf(loaded, 3), expected);
  EXPECT_EQ(CentersOf(loaded, 4), (std::vector<Center>{{7, 8}}));
  EXPECT_EQ(CentersOf(loaded, 5), (std::vector<Center>{{0, 0}}));  // 3:16 is not 5:0 either
}

// ---- Frame counting -----------------------------------------------------------------------------

TEST(LoadAnimation, FramesEndAtTheFirstMissingOne) {
  TempDir dir;
  WriteList(dir, "");
  // Action 0: frames 0, 1 and 3; frame 3 is never read (it would fail).
  WriteDotFrame(dir, 0, 0);
  WriteDotFrame(dir, 0, 1);
  // Frame 2 is the gap. Were the loader to skip it and go on, this file would make the whole load
  // throw.
  WriteNotABitmap(FramePath(dir, 0, 3));
  // Action 1: no frame 0, so no frames, even with frame 1 there.
  WriteNotABitmap(FramePath(dir, 1, 1));
  // Action 2: "2_0.bmp" is a folder, not a file.
  fs::create_directory(FramePath(dir, 2, 0));
  // A good frame behind the folder: it must not be counted, because the count already stops at 0.
  WriteDotFrame(dir, 2, 1);
  WriteDotFrame(dir, 3, 0);

  const Loaded loaded = Load(dir, kHigh);
  EXPECT_EQ(FramesOf(loaded, 0).size(), 2u);
  EXPECT_TRUE(IsEmptyRecord(RecordOf(loaded, 1)));
  EXPECT_TRUE(IsEmptyRecord(RecordOf(loaded, 2)));
  EXPECT_EQ(FramesOf(loaded, 3).size(), 1u);
}

TEST(LoadAnimation, ActionsAtOrBeyondTheTypesCountAreNeverRead) {
  TempDir dir;
  WriteList(dir, "");
  // Actions count from 0, so 109 is the last one of "High" with its 110 actions and 110 is the
  // first one outside.
  WriteDotFrame(dir, 109, 0);
  WriteNotABitmap(FramePath(dir, 110, 0));

  const Loaded high = Load(dir, kHigh);
  EXPECT_EQ(high.index.Size(), 110u * 12);
  EXPECT_EQ(FramesOf(high, 109).size(), 1u);
  // The end of block 109 is the end of the data, so nothing was written for an action after it.
  EXPECT_EQ(static_cast<std::size_t>(RecordOf(high, 109).offset + RecordOf(high, 109).length),
            high.data.Size());  // block 109 is the last one
  // For "Other" action 110 exists, and its bitmap really is broken.
  EXPECT_THROW(Load(dir, kOther), BitmapError);
}

TEST(LoadAnimation, TakesADirectoryTextEndingInASeparator) {
  TempDir dir;
  WriteList(dir, "0:0\nx:1\ny:1");
  WriteDotFrame(dir, 0, 0);
  Loaded loaded;
  // The appended separator may be doubled neither in meaning nor effect: the folder is the same
  // one, and the centre list and frame must be found in it. The cast is needed where the native
  // path character is wider than char.
  LoadInto(dir.text() + static_cast<char>(fs::path::preferred_separator), kLow, loaded);
  EXPECT_EQ(CentersOf(loaded, 0), (std::vector<Center>{{1, 1}}));
}

// ---- Progress and records of an empty directory -----------------------------------------------

struct ProgressCase {
  int position;
  int actionCount;
  // The first percentage reported. It fits one action's share rounded down: 100 / 65 is 1, while
  // 100 / 110 and 100 / 175 are 0.
  int first;
};
void PrintTo(const ProgressCase& c, std::ostream* os) { *os << "type " << c.position; }

class ProgressTest : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(ProgressTest, ReportsOncePerActionUpToHundred) {
  TempDir dir;
  WriteList(dir, "");
  const Loaded loaded = Load(dir, GetParam().position);
  const int n = GetParam().actionCount;

  // Asserted first because front() and back() below need at least one entry. An action without
  // frames is reported like any other, since this folder has none at all.
  ASSERT_EQ(loaded.progress.size(), static_cast<std::size_t>(n));
  EXPECT_EQ(loaded.progress.front(), GetParam().first);
  EXPECT_EQ(loaded.progress.back(), 100);
  // Neighbouring values may be equal, as they must be where 110 or 175 reports share 101
  // percentages.
  EXPECT_TRUE(std::is_sorted(loaded.progress.begin(), loaded.progress.end()));

  // No frames anywhere: N empty records, no blocks, no message.
  ASSERT_EQ(loaded.index.Size(), static_cast<std::size_t>(n) * 12);
  for (int q = 0; q < n; ++q) EXPECT_TRUE(IsEmptyRecord(RecordOf(loaded, q))) << "action " << q;
  EXPECT_TRUE(loaded.data.Empty());
  EXPECT_TRUE(loaded.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Types, ProgressTest,
                         ::testing::Values(ProgressCase{kHigh, 110, 0}, ProgressCase{kLow, 65, 1},
                                           ProgressCase{kOther, 175, 0}));

// ---- Blocks, byte for byte ---------------------------------------------------------------------

TEST(LoadAnimation, BackgroundOnlyActionStillGetsABlock) {
  TempDir dir;
  WriteList(dir, "");
  // Black and white are both background, so neither frame has a pixel to draw and the palette
  // keeps only entry 0.
  WriteFrame(dir, 0, 0, MakeBitmap(3, 2, 0x000000));
  WriteFrame(dir, 0, 1, MakeBitmap(2, 1, 0xFFFFFF));
  const Loaded loaded = Load(dir, kLow);

  // A frame without runs takes 12 bytes: four 16-bit header fields and the 32-bit end mark. The
  // block is therefore 512 for the palette, 4 for the count, 8 for two offsets and 2 * 12 for the
  // frames, 548 in all.
  const auto block = Bytes()
                         .Palette({0})
                         .U32(2)   // F
                         .U32(12)  // frame 0 at 4 + 4F
                         .U32(24)  // frame 1, after 12 bytes of frame 0
                         .U32(0)
                         .U16(3)
                         .U16(2)
                         .U32(0x7FFF7FFF)
                         .U32(0)
                         .U16(2)
                         .U16(1)
                         .U32(0x7FFF7FFF)
                         .Done();
  EXPECT_EQ(Stored(loaded.data), block);
  EXPECT_EQ(RecordOf(loaded, 0).length, 548);
}

// Low (65 actions): action 0 with two frames, action 1 without, action 2 with one.
TEST(LoadAnimation, WritesBlocksAndRecordsByteForByte) {
  TempDir dir;
  WriteList(dir,
            "0:0\nx:1\ny:2\n"
            "0:1\nx:-1\ny:0\n"
            "2:0\nx:0\ny:1\n");
  constexpr std::uint32_t kRed = 0x0000FF;    // reduces to 0x7C00
  constexpr std::uint32_t kGreen = 0x00FF00;  // reduces to 0x03E0
  constexpr std::uint32_t kBlue = 0xFF0000;   // reduces to 0x001F
  WriteFrame(dir, 0, 0, BitmapFromRows({"R."}, "R", {kRed}));
  // Palette places follow the first use within the action, not the key given here: red already has
  // index 1 from frame 0:0, so green takes 2 although it lies in the row above red.
  WriteFrame(dir, 0, 1, BitmapFromRows({"G", "R"}, "RG", {kRed, kGreen}));
  WriteFrame(dir, 2, 0, BitmapFromRows({"B"}, "B", {kBlue}));
  const Loaded loaded = Load(dir, kLow);

  // Frame 0:0, centre (1, 2), 2x1: one run at x 0 of row 0; x offset -1 -> 1023,
  // y offset 0 - 2 - 1 = -3 -> 1021: 1023 << 22 | 1021 << 12 | 1 = 0xFFFFD001. 17 bytes.
  // Frame 0:1, centre (-1, 0), 1x2: green (new, index 2) in row 0: x offset 1, y offset -2 -> 1022:
  // 0x007FE001; red (index 1) in row 1: y offset -1 -> 1023: 0x007FF001. 22 bytes.
  const auto block0 = Bytes()
                          .Palette({0, 0x7C00, 0x03E0})
                          .U32(2)
                          .U32(12)
                          .U32(12 + 17)
                          .U16(1)
                          .U16(2)
                          .U16(2)
                          .U16(1)
                          .U32(0xFFFFD001)
                          .U8(1)
                          .U32(0x7FFF7FFF)
                          .U16(0xFFFF)
                          .U16(0)
                          .U16(1)
                          .U16(2)
                          .U32(0x007FE001)
                          .U8(2)
                          .U32(0x007FF001)
                          .U8(1)
                          .U32(0x7FFF7FFF)
                          .Done();
  // Frame 2:0, centre (0, 1), 1x1: blue is index 1 again (a fresh palette); x offset 0,
  // y offset 0 - 1 - 1 = -2 -> 1022: 0x003FE001. 17 bytes.
  const auto block2 = Bytes()
                          .Palette({0, 0x001F})
                          .U32(1)
                          .U32(8)
                          .U16(0)
                          .U16(1)
                          .U16(1)
                          .U16(1)
                          .U32(0x003FE001)
                          .U8(1)
                          .U32(0x7FFF7FFF)
                          .Done();
  // Checks the expectation itself before it is used. Block 0 is 512 + 4 + 8 + 17 + 22 = 563 bytes
  // and block 2 is 512 + 4 + 4 + 17 = 537. A frame takes 8 bytes of header, 4 for each run plus
  // one for each of its pixels, and 4 for the end mark.
  ASSERT_EQ(block0.size(), 563u);
  ASSERT_EQ(block2.size(), 537u);
  // Blocks follow each other without a gap, and action 1, which has no frames, adds nothing
  // between them.
  std::vector<std::uint8_t> data = block0;
  data.insert(data.end(), block2.begin(), block2.end());
  EXPECT_EQ(Stored(loaded.data), data);

  Bytes index;
  // Three values to a record: action 0 has offset 0 and length 563, action 1 is empty, and action
  // 2 starts where block 0 ends. The loop adds the empty records of actions 3 to 64.
  index.I32(0).I32(563).I32(0).I32(-1).I32(-1).I32(-1).I32(563).I32(537).I32(0);
  for (int q = 3; q < 65; ++q) index.I32(-1).I32(-1).I32(-1);
  EXPECT_EQ(Stored(loaded.index), index.Done());
}

// ---- Colours that found no palette slot --------------------------------------------------------

TEST(LoadAnimation, CountsLostPixelsOverAllActionsAndReportsThemOnce) {
  TempDir dir;
  WriteList(dir, "");
  // Action 0: 255 colours fill the palette, then 100 pixels of a 256th colour.
  Bitmap full = ColorRow(1, 355);
  // Entry 0 of the palette is the background, which leaves 255 places. Pixels 0 to 254 take
  // colours 1 to 255 and fill them; the 100 pixels from 255 on are overwritten with one more
  // colour that finds no place.
  for (int x = 255; x < 355; ++x) full.Row(0)[x] = DrawnColor(256);
  WriteFrame(dir, 0, 0, full);
  // Action 1: 255 colours in frame 0; frame 1 has 100 pixels each of two further colours.
  WriteFrame(dir, 1, 0, ColorRow(1, 255));
  // All frames of an action share one palette, so frame 0 has used up the places before this frame
  // is read. Neither 300 nor 301 is among its colours 1 to 255.
  Bitmap more = MakeBitmap(200, 1, DrawnColor(300));
  for (int x = 100; x < 200; ++x) more.Row(0)[x] = DrawnColor(301);
  WriteFrame(dir, 1, 1, more);
  // Action 2 fits its palette.
  WriteFrame(dir, 2, 0, ColorRow(1, 255));

  const Loaded loaded = Load(dir, kLow);
  // One message for the whole load, with the sum over the actions: 100 + 200.
  EXPECT_EQ(
      loaded.messages,
      (std::vector<std::string>{"Found 300 problems regarding the number of colors you used."}));
  EXPECT_EQ(loaded.report.problemCount, 300u);
  // Asserted before the entries are indexed. Action 2 uses exactly 255 colours and must not
  // appear, so a full palette alone is no problem.
  ASSERT_EQ(loaded.report.actionsOutOfSlots.size(), 2u);
  const ActionColorReport& a0 = loaded.report.actionsOutOfSlots[0];
  const ActionColorReport& a1 = loaded.report.actionsOutOfSlots[1];
  EXPECT_EQ((std::tuple{a0.action, a0.distinctColors, a0.lostPixels}), (std::tuple{0, 256, 100u}));
  // Distinct colours include the lost ones, 255 + 2 = 257, while lost pixels count each pixel: 100
  // + 100.
  EXPECT_EQ((std::tuple{a1.action, a1.distinctColors, a1.lostPixels}), (std::tuple{1, 257, 200u}));
}

// 65536 lost pixels are reported as 65536, not as a 16-bit count that wrapped to 0. The 16 large
// frames are one file under 16 names, so the fixture stays small.
TEST(LoadAnimation, ReportsTheTrueCountBeyondSixteenBits) {
  TempDir dir;
  WriteList(dir, "");
  WriteFrame(dir, 0, 0, ColorRow(1, 255));
  WriteFrame(dir, 0, 1, MakeBitmap(64, 64, DrawnColor(256)));  // 4096 lost pixels
  // Links 2 to 16 are 15 more names for the file of frame 1, so 16 frames of 64 * 64 = 4096 pixels
  // lose 65536 in total, one more than 16 bits can hold.
  for (int k = 2; k <= 16; ++k) fs::create_hard_link(FramePath(dir, 0, 1), FramePath(dir, 0, k));

  const Loaded loaded = Load(dir, kLow);
  EXPECT_EQ(
      loaded.messages,
      (std::vector<std::string>{"Found 65536 problems regarding the number of colors you used."}));
  EXPECT_EQ(loaded.report.problemCount, 65536u);
  ASSERT_EQ(loaded.report.actionsOutOfSlots.size(), 1u);
  EXPECT_EQ(loaded.report.actionsOutOfSlots[0].lostPixels, 65536u);
  // The colour without a place occurs in sixteen frames but counts once: 255 + 1.
  EXPECT_EQ(loaded.report.actionsOutOfSlots[0].distinctColors, 256);
}

TEST(ColorProblemMessage, NamesTheCount) {
  // The number lies above the 32-bit range; cut to 32 bits it would read 705032704.
  EXPECT_EQ(ColorProblemMessage(5000000000u),
            "Found 5000000000 problems regarding the number of colors you used.");
}

// ---- Failures
// -------------------------------------------------------------------------------------

enum class Kind { kFile, kConversion, kPlain, kBitmap, kEncode };

// dynamic_cast also accepts classes derived from the one named, so a case pins the family of the
// error, not its exact class. kPlain stands for an Error that belongs to none of the four others.
bool IsKind(const Error& e, Kind kind) {
  switch (kind) {
    case Kind::kFile:
      return dynamic_cast<const FileError*>(&e) != nullptr;
    case Kind::kConversion:
      return dynamic_cast<const ConversionError*>(&e) != nullptr;
    case Kind::kBitmap:
      return dynamic_cast<const BitmapError*>(&e) != nullptr;
    case Kind::kEncode:
      return dynamic_cast<const EncodeError*>(&e) != nullptr;
    case Kind::kPlain:
      return dynamic_cast<const FileError*>(&e) == nullptr &&
             dynamic_cast<const ConversionError*>(&e) == nullptr &&
             dynamic_cast<const BitmapError*>(&e) == nullptr &&
             dynamic_cast<const EncodeError*>(&e) == nullptr;
  }
  // Each enumerator returns inside the switch; this line covers a value outside them and gives the
  // function a result on every path.
  return false;
}

// Messages are expected to show the path as DisplayPath() writes it, so the expected text is built
// with the same function.
std::string ListDisplay(const TempDir& dir) { return DisplayPath(dir / "liste.txt"); }

struct FailureCase {
  const char* name;
  // The setup and the expected message are functions because the folder's path is known only once
  // the test has created its TempDir.
  std::function<void(const TempDir&)> setUp;
  Kind kind;
  // The message's start; `exact` means the whole message.
  std::function<std::string(const TempDir&)> message;
  // False where the message may go on after the part given, as with a file that cannot be opened;
  // the test then compares the beginning only.
  bool exact;
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class LoadFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(LoadFailureTest, NamesTheFileAndTheReason) {
  TempDir dir;
  GetParam().setUp(dir);
  try {
    Load(dir, kHigh);
    // FAIL() returns from the test body. An exception that is not an Error is not caught here, and
    // googletest reports it as a failure of its own.
    FAIL() << "the load succeeded";
  } catch (const Error& e) {
    EXPECT_TRUE(IsKind(e, GetParam().kind)) << "wrong kind of failure: " << e.what();
    const std::string expected = GetParam().message(dir);
    if (GetParam().exact) {
      EXPECT_EQ(e.what(), expected);
    } else {
      // substr() takes what there is when the message is shorter than expected, so a short message
      // fails the comparison instead of throwing.
      EXPECT_EQ(std::string(e.what()).substr(0, expected.size()), expected) << e.what();
    }
  }
}

// Writes no frames at all, so these cases also show that a faulty list fails the load even when no
// frame would use it. The text is captured by value because the returned function runs long after
// this call has ended.
std::function<void(const TempDir&)> ListOnly(std::string text) {
  return [text](const TempDir& dir) { WriteList(dir, text); };
}
std::function<std::string(const TempDir&)> AtListLine(int line, std::string rest) {
  return [line, rest](const TempDir& dir) {
    return ListDisplay(dir) + ": line " + std::to_string(line) + ": " + rest;
  };
}
// With an empty `rest` only the path and the colon are fixed, which leaves the wording of the
// reason open.
std::function<std::string(const TempDir&)> AtFrame(int action, int frame, std::string rest) {
  return [action, frame, rest](const TempDir& dir) {
    return DisplayPath(FramePath(dir, action, frame)) + ": " + rest;
  };
}

// 201 characters without a colon. The message is expected to quote the first 60, the 'x' and 59
// fives, and to end the quotation with "...".
const std::string kLongLine = "x" + std::string(200, '5');

INSTANTIATE_TEST_SUITE_P(
    CenterList, LoadFailureTest,
    ::testing::Values(
        FailureCase{"MissingList", [](const TempDir&) {}, Kind::kFile,
                    [](const TempDir& dir) { return ListDisplay(dir) + ": cannot open file"; },
                    false},
        FailureCase{"CentreNotAnInteger", ListOnly("0:0\nx:1\ny:abc"), Kind::kConversion,
                    AtListLine(3, "'abc' is not a valid integer value"), true},
        FailureCase{"ActionNotAnInteger", ListOnly("0:0\nx:1\ny:2\n1O:0\nx:1\ny:2"),
                    Kind::kConversion, AtListLine(4, "'1O' is not a valid integer value"), true},
        FailureCase{"EmptyFrameField", ListOnly("0:\nx:1\ny:2"), Kind::kConversion,
                    AtListLine(1, "'' is not a valid integer value"), true},
        // Groups that name no frame are still converted.
        FailureCase{"BadFieldInAnUnusedGroup", ListOnly("500:0\nx:1\ny:2 "), Kind::kConversion,
                    AtListLine(3, "'2 ' is not a valid integer value"), true},
        FailureCase{"CentreLineWithoutColon", ListOnly("0:0\nx 5\ny:1"), Kind::kPlain,
                    AtListLine(2, "'x 5' has no second field (expected name:value)"), true},
        FailureCase{"FrameLineWithoutColon", ListOnly("7\nx:1\ny:1"), Kind::kPlain,
                    AtListLine(1, "'7' has no second field (expected name:value)"), true},
        // The name is converted before the missing second field is noticed.
        FailureCase{"BadNameWithoutColon", ListOnly("seven\nx:1\ny:1"), Kind::kConversion,
                    AtListLine(1, "'seven' is not a valid integer value"), true},
        FailureCase{"LongLineIsShortened", ListOnly("0:0\n" + kLongLine + "\ny:1"), Kind::kPlain,
                    AtListLine(2, "'" + kLongLine.substr(0, 60) +
                                      "...' has no second field (expected name:value)"),
                    true}),
    [](const auto& info) { return info.param.name; });

// In the first case frame 4:0 is good and 4:1 is broken, so the message has to name the frame that
// failed and not merely the action's first one. In the second the BMP itself is readable; it is
// encoding its single row that fails, hence the other kind of error.
INSTANTIATE_TEST_SUITE_P(
    Frames, LoadFailureTest,
    ::testing::Values(FailureCase{"InvalidBitmap",
                                  [](const TempDir& dir) {
                                    WriteList(dir, "");
                                    WriteDotFrame(dir, 4, 0);
                                    WriteNotABitmap(FramePath(dir, 4, 1));
                                  },
                                  Kind::kBitmap, AtFrame(4, 1, "not a valid bitmap"), false},
                      FailureCase{"FrameTheFormatCannotHold",
                                  [](const TempDir& dir) {
                                    WriteList(dir, "");
                                    WriteFrame(dir, 0, 0,
                                               MakeBitmap(1025, 1, 0x000008));  // a 1025-pixel run
                                  },
                                  Kind::kEncode, AtFrame(0, 0, ""), false}),
    [](const auto& info) { return info.param.name; });

TEST(LoadFailure, CountedBitmapThatCannotBeOpened) {
  TempDir dir;
  WriteList(dir, "");
  WriteDotFrame(dir, 0, 0);
  const fs::path locked = FramePath(dir, 0, 0);
  // Without permissions the file can still be seen in its folder, so it is counted as a frame; the
  // failure comes only when it is opened.
  fs::permissions(locked, fs::perms::none);
  // Some users, root above all, can open a file whatever its permissions say. Trying it here skips
  // the test for them instead of letting it fail.
  if (std::ifstream(locked).is_open()) GTEST_SKIP() << "this user can open any file (root?)";
  try {
    Load(dir, kHigh);
    FAIL() << "the load succeeded";
  } catch (const FileError& e) {
    const std::string expected = DisplayPath(locked) + ": cannot open file";
    EXPECT_EQ(std::string(e.what()).substr(0, expected.size()), expected) << e.what();
  }
}

// ---- PNG frames ------------------------------------------------------------------------------

// `bitmap` as an 8-bit RGB PNG file.
void WritePng(const fs::path& path, const Bitmap& bitmap) {
  // Colour type 2 is RGB, at 8 bits a sample and not interlaced.
  testing::PngPicture png{bitmap.width, bitmap.height, 2, 8, false, {}, {}, {}};
  for (const std::uint32_t pixel : bitmap.pixels) {
    // Pixels are 0x00BBGGRR, so the lowest byte is red, while PNG wants red, green, blue: 0x0000F8
    // gives the samples F8, 0, 0. Swapped channels would show in the comparison with the BMP
    // folder.
    png.samples.insert(png.samples.end(), {static_cast<std::uint16_t>(pixel & 0xFF),
                                           static_cast<std::uint16_t>((pixel >> 8) & 0xFF),
                                           static_cast<std::uint16_t>((pixel >> 16) & 0xFF)});
  }
  WriteFile(path, testing::EncodePng(png));
}

TEST(LoadAnimation, MixedFoldersTakeEachFramesBmpElsePngAndReportFramesWithBoth) {
  const Bitmap red = MakeBitmap(2, 1, 0x0000F8);
  const Bitmap green = MakeBitmap(1, 2, 0x00F800);
  const Bitmap blue = MakeBitmap(3, 1, 0xF80000);
  const Bitmap grey = MakeBitmap(1, 1, 0x808080);
  TempDir mixed;
  // The one centre given is for frame 0:1, which exists only as a PNG here, so the comparison also
  // covers a centre reaching a PNG frame.
  WriteList(mixed, "0:1\r\nx:2\r\ny:3\r\n");
  WriteBmp(mixed / "0_0.bmp", red);
  WritePng(mixed / "0_1.png", green);
  WriteBmp(mixed / "0_2.bmp", blue);
  WritePng(mixed / "0_2.png", grey);  // not read: the BMP file comes first
  WritePng(mixed / "0_4.png", grey);  // not read: frame 3 has no file
  WritePng(mixed / "1_0.png", grey);
  // This pair is written PNG first, the other way round from 0_2, and its two pictures differ in
  // size and colour. Taking the wrong file, or the older one, would therefore change the output.
  WritePng(mixed / "2_0.png", red);
  WriteBmp(mixed / "2_0.bmp", green);

  // The same animation in BMP files alone, holding for each frame the picture that the mixed
  // folder should yield. Nothing stands for 0_4, which lies beyond the gap at frame 3.
  TempDir bmps;
  WriteList(bmps, "0:1\r\nx:2\r\ny:3\r\n");
  WriteBmp(bmps / "0_0.bmp", red);
  WriteBmp(bmps / "0_1.bmp", green);
  WriteBmp(bmps / "0_2.bmp", blue);
  WriteBmp(bmps / "1_0.bmp", grey);
  WriteBmp(bmps / "2_0.bmp", green);

  const Loaded fromMixed = Load(mixed, kLow);
  const Loaded fromBmps = Load(bmps, kLow);
  // Equal index and data bytes mean that the file type leaves no trace in what is stored.
  EXPECT_EQ(std::vector(fromMixed.index.Bytes().begin(), fromMixed.index.Bytes().end()),
            std::vector(fromBmps.index.Bytes().begin(), fromBmps.index.Bytes().end()));
  EXPECT_EQ(std::vector(fromMixed.data.Bytes().begin(), fromMixed.data.Bytes().end()),
            std::vector(fromBmps.data.Bytes().begin(), fromBmps.data.Bytes().end()));
  // Pairs of action and frame, in the order they are read. Having both files is only noted in the
  // report; it neither fails the load nor produces a message.
  EXPECT_EQ(fromMixed.report.framesWithBmpAndPng,
            (std::vector<std::pair<int, int>>{{0, 2}, {2, 0}}));
  EXPECT_TRUE(fromMixed.messages.empty());
  EXPECT_TRUE(fromBmps.report.framesWithBmpAndPng.empty());
}

TEST(LoadFailure, PngFramesAreNamedByTheirOwnPath) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> write;
    std::string reason;
  };
  // The first file is the 8-byte PNG signature and nothing more, so no chunk follows it. The
  // second is a well-formed PNG one pixel wider than the 65535 a frame may have.
  const std::vector<Case> cases = {
      {"broken", [](const fs::path& p) { WriteFile(p, std::string_view("\x89PNG\r\n\x1a\n")); },
       ": not a valid PNG image (no IHDR chunk)"},
      {"too wide", [](const fs::path& p) { WritePng(p, MakeBitmap(65536, 1, 0x000008)); },
       ": the frame is 65536 x 1 pixels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteList(dir, "");
    // Frame 0 is a good BMP, so the load gets as far as frame 1 and the message has to carry the
    // .png name of that frame.
    WriteDotFrame(dir, 0, 0);
    c.write(dir / "0_1.png");
    try {
      Load(dir, kHigh);
      ADD_FAILURE() << "the load succeeded";
    } catch (const Error& e) {
      // rfind() with position 0 can match only at the start, so a result of 0 means the message
      // begins with the expected text; what comes after it is left open.
      EXPECT_EQ(std::string(e.what()).rfind(DisplayPath(dir / "0_1.png") + c.reason, 0), 0u)
          << e.what();
    }
  }
}

}  // namespace
}  // namespace orvane
