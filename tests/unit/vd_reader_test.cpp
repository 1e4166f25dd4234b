// The VD reader: a hand-built file parses into the right structure; every rule of the layout
// broken on purpose is reported at the right byte; no prefix or bit flip of a good file makes
// the reader read out of bounds or crash.

#include "conversion/vd_reader.h"

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/byte_store.h"
#include "platform/errors.h"
#include "tests/support/test_support.h"

namespace orvane {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// ---- A small VD file built by hand -------------------------------------------------------------

struct RunDraft {
  // Both fields hold the stored 10-bit value, 0 to 1023, not a column or row. Tests can therefore
  // give a raw field directly or let At() work it out.
  int xField;
  int yField;
  std::vector<std::uint8_t> indices;
  int length = -1;  // stored length; -1 means indices.size()
};
// The centre is signed and may lie outside the frame. Runs are stored relative to it, so changing
// the centre or height after computing a run with At() moves that run.
struct FrameDraft {
  std::int16_t cx;
  std::int16_t cy;
  std::uint16_t width;
  std::uint16_t height;
  std::vector<RunDraft> runs;
};
struct ActionDraft {
  // Picks the index record the block is entered in, so it must be below the type's action count.
  int action;
  std::vector<Color555> palette;  // entries from 0; the rest are 0
  std::vector<FrameDraft> frames;
};

// In C++ the remainder takes the sign of the dividend, so -2 % 1024 is -2. Adding 1024 and
// reducing again gives 1022, the value a 10-bit field holds for -2.
int Mod1024(int v) { return ((v % 1024) + 1024) % 1024; }

// A run at (row, column) of `frame`, with its fields computed the way the encoder does.
RunDraft At(const FrameDraft& frame, int row, int column, std::vector<std::uint8_t> indices) {
  // x is counted from the centre, y from the centre plus the frame's height. For row 0, column 0
  // of a frame with centre (2, 3) and height 3 the offsets are -2 and -6, stored as 1022 and 1018.
  return {Mod1024(column - frame.cx), Mod1024(row - frame.cy - frame.height), std::move(indices)};
}

// Lays out one frame: four 16-bit header values, then for each run a 32-bit word and one byte per
// pixel, then the terminator. A frame without runs thus takes 8 + 4 = 12 bytes.
std::vector<std::uint8_t> FrameBytes(const FrameDraft& frame) {
  ByteStore out;
  // The cast keeps the bits of a negative centre: -5 is written as 0xFFFB, and the reader has to
  // turn it back into -5.
  out.WriteU16(static_cast<std::uint16_t>(frame.cx));
  out.WriteU16(static_cast<std::uint16_t>(frame.cy));
  out.WriteU16(frame.width);
  out.WriteU16(frame.height);
  for (const RunDraft& run : frame.runs) {
    const int length = run.length >= 0 ? run.length : static_cast<int>(run.indices.size());
    // x fills the top 10 bits, y the next 10 and the length the low 12. Nothing is masked here, so
    // a y above 1023 would spill into x. Fields 1022 and 1018 with length 2 give 0xFFBFA002.
    out.WriteU32((static_cast<std::uint32_t>(run.xField) << 22) |
                 (static_cast<std::uint32_t>(run.yField) << 12) |
                 static_cast<std::uint32_t>(length));
    out.Write(run.indices);
  }
  out.WriteU32(kFrameTerminator);
  return {out.Bytes().begin(), out.Bytes().end()};
}

// Builds the whole file from drafts without checking them. Blocks are laid down in the order
// given, and the reader wants them back to back in index order, so actions must be listed in
// ascending order for a valid file.
std::vector<std::uint8_t> BuildVd(const AnimationType& type,
                                  const std::vector<ActionDraft>& actions) {
  // The blocks are collected apart from the file because the index stands before them and needs
  // their offsets and lengths.
  ByteStore blocks;
  // Records start out as empty ones, so an action without a draft needs no further step.
  std::vector<IndexRecord> records(static_cast<std::size_t>(type.actionCount));
  const std::size_t first = FirstBlockOffset(type);
  for (const ActionDraft& action : actions) {
    const std::size_t start = blocks.Size();
    // The palette always takes 256 entries of two bytes, 512 in total, however few colours the
    // draft names.
    for (int i = 0; i < 256; ++i) {
      blocks.WriteU16(i < static_cast<int>(action.palette.size()) ? action.palette[i] : 0);
    }
    const auto f = static_cast<std::uint32_t>(action.frames.size());
    blocks.WriteU32(f);
    std::vector<std::vector<std::uint8_t>> frames;
    for (const FrameDraft& frame : action.frames) frames.push_back(FrameBytes(frame));
    // Frame offsets count from the frame count word, not from the block's start: 4 bytes for the
    // count and 4 for each table entry come first. With two frames the first offset is 12, and a
    // first frame of 30 bytes puts the second at 42.
    std::uint32_t offset = 4 + 4 * f;
    for (const auto& frame : frames) {
      blocks.WriteU32(offset);
      offset += static_cast<std::uint32_t>(frame.size());
    }
    for (const auto& frame : frames) blocks.Write(frame);
    // start counts within the blocks alone, so the size of header and index is added to make it a
    // file position. The length covers palette, count, table and frames: 566 bytes for action 0 of
    // GoodFile().
    records[static_cast<std::size_t>(action.action)] = {
        static_cast<std::int32_t>(first + start), static_cast<std::int32_t>(blocks.Size() - start),
        0};
  }
  ByteStore file;
  file.WriteU16(kHeaderWord);
  file.WriteU16(type.code);
  for (const IndexRecord& record : records) {
    std::uint8_t bytes[kIndexRecordSize];
    record.EncodeTo(bytes);
    file.Write(bytes, kIndexRecordSize);
  }
  file.Write(blocks.Bytes());
  return {file.Bytes().begin(), file.Bytes().end()};
}

const AnimationType kLow = kAnimationTypes[1];

// Type Low; action 0 with two frames, action 1 empty, action 2 with one frame.
//   frame 0 of action 0 (centre 2,3; 4 x 3):  row 0 "12.3", row 2 ".111"
//   frame 1 of action 0 (2 x 2): no drawn pixel
//   frame 0 of action 2 (centre -5,-7; 3 x 2): row 1 "111"
std::vector<std::uint8_t> GoodFile() {
  FrameDraft f00{2, 3, 4, 3, {}};
  // The frame is given its centre and size first and its runs second, because At() computes the
  // fields from them.
  f00.runs = {At(f00, 0, 0, {1, 2}), At(f00, 0, 3, {3}), At(f00, 2, 1, {1, 1, 1})};
  FrameDraft f01{0, 0, 2, 2, {}};
  FrameDraft f20{-5, -7, 3, 2, {}};
  f20.runs = {At(f20, 1, 0, {1, 1, 1})};
  return BuildVd(kLow, {{0, {0, 0x001F, 0x03E0, 0x7C00}, {f00, f01}}, {2, {0, 0x1234}, {f20}}});
}

// Byte positions in GoodFile(), worked out from the layout by hand.
constexpr std::size_t kRecord0 = 4, kRecord1 = 16, kRecord2 = 28;
constexpr std::size_t kBlock0 = 4 + 12 * 65;                         // 784
constexpr std::size_t kFrameCount0 = kBlock0 + 512;                  // 1296
// The comments on these constants give the positions the expected messages are built from. A
// change to GoodFile() has to be carried through here, as each constant builds on the one before.
constexpr std::size_t kFrameTable0 = kFrameCount0 + 4;               // 1300: entries 12, 42
constexpr std::size_t kRunA = kFrameTable0 + 8 + 8;                  // 1316: header + 2 pixels
constexpr std::size_t kRunB = kRunA + 6;                             // 1322: header + 1 pixel
constexpr std::size_t kRunC = kRunB + 5;                             // 1327: header + 3 pixels
constexpr std::size_t kTerminator00 = kRunC + 7;                     // 1334
// Skips the terminator of frame 0 and the 12 bytes of frame 1, which has a header and a terminator
// but no runs.
constexpr std::size_t kBlock2 = kTerminator00 + 4 + 12;              // 1350
// After block 2's start come the palette, the count, one table entry, the frame header, a run of 4
// + 3 bytes and the terminator: 539 bytes.
constexpr std::size_t kFileEnd = kBlock2 + 512 + 4 + 4 + 8 + 7 + 4;  // 1889

// Overwrites in place, low byte first. at() throws for a position outside the file, so a wrong
// constant fails the test instead of writing past the vector.
void PutU16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t v) {
  bytes.at(at) = static_cast<std::uint8_t>(v);
  bytes.at(at + 1) = static_cast<std::uint8_t>(v >> 8);
}
void PutU32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t v) {
  PutU16(bytes, at, static_cast<std::uint16_t>(v));
  PutU16(bytes, at + 2, static_cast<std::uint16_t>(v >> 16));
}
std::uint32_t RunWord(int xField, int yField, int length) {
  return (static_cast<std::uint32_t>(xField) << 22) | (static_cast<std::uint32_t>(yField) << 12) |
         static_cast<std::uint32_t>(length);
}
// Fields of frame 0 of action 0 for a run at (row, column): centre (2, 3), height 3.
std::uint32_t RunAt00(int row, int column, int length) {
  // The first 3 is the centre's y and the second the height. Rows outside the frame are accepted
  // so that broken runs can be made: row 3 gives -3, stored as 1021.
  return RunWord(Mod1024(column - 2), Mod1024(row - 3 - 3), length);
}

// ---- The good file ------------------------------------------------------------------------------

TEST(VdReaderTest, HandBuiltFileParsesIntoItsActionsFramesAndRuns) {
  const std::vector<std::uint8_t> bytes = GoodFile();
  // Ties the hand-computed positions to the built file before anything below relies on them.
  ASSERT_EQ(bytes.size(), kFileEnd);
  EXPECT_EQ(FirstVdViolation(bytes, "good.vd"), std::nullopt);

  const VdFile file = ParseVd(bytes, "good.vd");
  EXPECT_EQ(file.type.code, 1);
  ASSERT_EQ(file.records.size(), 65u);
  // The records keep one entry per action of the type, empty ones included, while the actions list
  // holds only those with a block. That is why actions[1] below is action 2.
  EXPECT_TRUE(file.records[1].Empty());
  ASSERT_EQ(file.actions.size(), 2u);

  const VdAction& a0 = file.actions[0];
  EXPECT_EQ(a0.action, 0);
  EXPECT_EQ(a0.offset, kBlock0);
  // Entry 0 is counted along with the three colours that the pixels use.
  EXPECT_EQ(a0.entriesUsed, 4);
  EXPECT_EQ(a0.palette[3], 0x7C00);
  ASSERT_EQ(a0.frames.size(), 2u);
  const VdFrame& f00 = a0.frames[0];
  EXPECT_EQ(f00.width, 4);
  EXPECT_EQ(f00.height, 3);
  ASSERT_EQ(f00.runs.size(), 3u);
  struct Expected {
    int row, column, length;
    std::size_t offset;
  };
  // Rows and columns must come back from the wrapped fields: 1022 stands for -2, and the centre's
  // 2 added to it gives column 0. The offset is that of the run's word, not of its first pixel.
  const Expected expected[] = {{0, 0, 2, kRunA}, {0, 3, 1, kRunB}, {2, 1, 3, kRunC}};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(f00.runs[i].row, expected[i].row);
    EXPECT_EQ(f00.runs[i].column, expected[i].column);
    EXPECT_EQ(f00.runs[i].length, expected[i].length);
    EXPECT_EQ(f00.runs[i].offset, expected[i].offset);
  }
  EXPECT_EQ(
      std::vector<std::uint8_t>(file.Indices(f00.runs[0]).begin(), file.Indices(f00.runs[0]).end()),
      (std::vector<std::uint8_t>{1, 2}));
  EXPECT_TRUE(a0.frames[1].runs.empty());

  const VdFrame& f20 = file.actions[1].frames[0];
  EXPECT_EQ(file.actions[1].action, 2);
  EXPECT_EQ(file.actions[1].offset, kBlock2);
  EXPECT_EQ(f20.centerX, -5);
  EXPECT_EQ(f20.centerY, -7);
  ASSERT_EQ(f20.runs.size(), 1u);
  EXPECT_EQ(f20.runs[0].row, 1);
  EXPECT_EQ(f20.runs[0].column, 0);
}

TEST(VdReaderTest, IndexZeroIsAllowedAndCountedAsALostColor) {
  FrameDraft frame{0, 0, 3, 1, {}};
  // The 0 in the middle neither splits the run nor makes the file invalid. It adds one to the
  // count of index zero pixels, and the entries used stay at two.
  frame.runs = {At(frame, 0, 0, {1, 0, 1})};
  const VdFile file = ParseVd(BuildVd(kLow, {{0, {0, 0x0400}, {frame}}}), "zero.vd");
  EXPECT_EQ(file.actions[0].indexZeroPixels, 1u);
  EXPECT_EQ(file.actions[0].entriesUsed, 2);
}

TEST(VdReaderTest, FileWithoutAnyBlockIsValid) {
  // With no drafts the file is just the header and an index of empty records, so it must end right
  // after the index.
  EXPECT_EQ(FirstVdViolation(BuildVd(kAnimationTypes[0], {}), "empty.vd"), std::nullopt);
}

// Frames wider than 1024 pixels: a field matches several columns, and the reader takes the
// earliest that keeps the runs in order and whose offset fits 10 bits for some centre with the
// stored low 16 bits.
TEST(VdReaderTest, PlacesRunsOfWideFramesAtTheEarliestPlaceThatKeepsTheirOrder) {
  struct Case {
    const char* name;
    std::int16_t cx;
    std::uint16_t width;
    std::vector<int> xFields;
    std::vector<int> columns;
  };
  const Case cases[] = {
      // Column 100 (offset -900) and column 1124 (offset 124) share the field 124.
      {"same field twice", 1000, 2048, {124, 124}, {100, 1124}},
      // Centre 35536 keeps -30000: column 35000 has offset -536 from it (field 488); the
      // earlier columns with that field are more than 1024 away from any such centre.
      {"centre beyond 16 bits", -30000, 40000, {488}, {35000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FrameDraft frame{c.cx, -1, c.width, 1, {}};  // row 0: y offset 0 - (-1) - 1 = 0
    // The raw fields go in directly instead of through At(), since the point is which column the
    // reader picks for a field that fits several.
    for (int field : c.xFields) frame.runs.push_back({field, 0, {1}});
    const VdFile file = ParseVd(BuildVd(kLow, {{0, {0, 0x0400}, {frame}}}), "wide.vd");
    const auto& runs = file.actions[0].frames[0].runs;
    // Stops the test before the loop could index past the expected columns.
    ASSERT_EQ(runs.size(), c.columns.size());
    for (std::size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(runs[i].column, c.columns[i]);
  }
}

// ---- Broken files: the first rule broken, at its byte -----------------------------------------

struct Corruption {
  // One way to break a good file: change edits a fresh copy, offset is the byte the message must
  // name, and what is a piece of its text.
  const char* name;
  std::function<void(std::vector<std::uint8_t>&)> change;
  std::size_t offset;
  const char* what;
};

TEST(VdReaderTest, ReportsTheFirstRuleBrokenAtItsByte) {
  using Bytes = std::vector<std::uint8_t>;
  // The cases run from the header inwards, and a message names the byte of the value judged wrong:
  // a file one byte short is reported at the last block's length, not at the end. Frame offset 41
  // instead of 42 ends frame 0's space at byte 1337, three bytes into its terminator at 1334. A
  // run C of 8 pixels would end at 1339, one past the space's end at 1338. A bad palette entry is
  // reported at the first pixel that uses it.
  const Corruption cases[] = {
      {"header too short", [](Bytes& b) { b.resize(3); }, 3, "ends inside its 4-byte header"},
      {"header word", [](Bytes& b) { PutU16(b, 0, 7); }, 0, "header word is 7, expected 6"},
      {"type code", [](Bytes& b) { PutU16(b, 2, 3); }, 2, "type code is 3"},
      {"index cut short", [](Bytes& b) { b.resize(100); }, 100, "ends inside the index"},
      {"first offset", [](Bytes& b) { PutU32(b, kRecord0, kBlock0 + 1); }, kRecord0,
       "block offset 785, expected 784 (right after the index)"},
      {"offsets not back to back", [](Bytes& b) { PutU32(b, kRecord2, kBlock2 - 1); }, kRecord2,
       "expected 1350 (right after the block of action 0)"},
      {"offsets falling", [](Bytes& b) { PutU32(b, kRecord2, kBlock0); }, kRecord2,
       "block offset 784, expected 1350"},
      {"length 0", [](Bytes& b) { PutU32(b, kRecord0 + 4, 0); }, kRecord0 + 4, "block length 0"},
      {"extra 1", [](Bytes& b) { PutU32(b, kRecord0 + 8, 1); }, kRecord0 + 8,
       "extra field 1, expected 0"},
      {"empty record half -1",
       [](Bytes& b) {
         // Action 1 is empty, and its offset stays -1 while length and extra take values of a used
         // record. A record must be wholly empty or wholly used.
         PutU32(b, kRecord1 + 4, 5);
         PutU32(b, kRecord1 + 8, 0);
       },
       kRecord1, "offset -1 with length 5"},
      {"block past the end", [](Bytes& b) { PutU32(b, kRecord2 + 4, 540); }, kRecord2 + 4,
       "runs past the end of the file"},
      {"truncated file", [](Bytes& b) { b.pop_back(); }, kRecord2 + 4,
       "runs past the end of the file"},
      {"trailing bytes", [](Bytes& b) { b.insert(b.end(), 3, 0); }, kFileEnd,
       "3 bytes follow the end of the last block"},
      {"block too short",
       [](Bytes& b) {
         // The record and the file are shortened together, so the block still ends where the file
         // does. Otherwise a rule about the file's end would be reported before the one under
         // test.
         PutU32(b, kRecord2 + 4, 100);
         b.resize(kBlock2 + 100);
       },
       kBlock2, "too short for its palette and frame count"},
      {"palette entry 0", [](Bytes& b) { PutU16(b, kBlock0, 0x0001); }, kBlock0,
       "palette entry 0 of action 0 is 0x0001, expected 0"},
      {"frame count 0", [](Bytes& b) { PutU32(b, kFrameCount0, 0); }, kFrameCount0,
       "frame count of action 0 is 0"},
      {"frame count too large", [](Bytes& b) { PutU32(b, kFrameCount0, 0xFFFFFFFF); }, kFrameCount0,
       "more than its block of 566 bytes can hold"},
      {"frame offset 0", [](Bytes& b) { PutU32(b, kFrameTable0, 13); }, kFrameTable0,
       "frame 0 of action 0: offset 13, expected 12"},
      {"frame offset 1 too small", [](Bytes& b) { PutU32(b, kFrameTable0 + 4, 20); },
       kFrameTable0 + 4, "frame 1 of action 0: offset 20, expected from 24"},
      {"frame offset 1 past the block", [](Bytes& b) { PutU32(b, kFrameTable0 + 4, 100); },
       kFrameTable0 + 4, "frame 1 of action 0: offset 100"},
      {"frame longer than its space", [](Bytes& b) { PutU32(b, kFrameTable0 + 4, 41); },
       kTerminator00, "no terminator in frame 0 of action 0"},
      {"frame shorter than its space",
       [](Bytes& b) {
         // The block grows from 539 to 540 bytes and the file by one, so the spare byte lies
         // inside the block, behind the last terminator, and does not count as trailing data.
         PutU32(b, kRecord2 + 4, kFileEnd + 1 - kBlock2);
         b.push_back(0);
       },
       kFileEnd - 4, "the terminator in frame 0 of action 2 is followed by 1 bytes"},
      {"terminator broken", [](Bytes& b) { PutU32(b, kTerminator00, 0x7FFF7FFE); }, kTerminator00,
       "length 4094) in frame 0 of action 0: length must be 1 to 1024"},
      {"run length 0", [](Bytes& b) { PutU32(b, kRunA, RunAt00(0, 0, 0)); }, kRunA,
       "length must be 1 to 1024"},
      {"run length 1025", [](Bytes& b) { PutU32(b, kRunA, RunAt00(0, 0, 1025)); }, kRunA,
       "length must be 1 to 1024"},
      {"run pixels past the frame", [](Bytes& b) { PutU32(b, kRunC, RunAt00(2, 0, 8)); }, kRunC,
       "its pixels run past the end of the frame's space"},
      {"run past the row's end", [](Bytes& b) { PutU32(b, kRunC, RunAt00(2, 2, 3)); }, kRunC,
       "lies outside the frame (width 4, height 3, centre 2, 3)"},
      {"run below the frame", [](Bytes& b) { PutU32(b, kRunC, RunAt00(3, 1, 3)); }, kRunC,
       "lies outside the frame"},
      {"touching runs", [](Bytes& b) { PutU32(b, kRunB, RunAt00(0, 2, 1)); }, kRunB,
       "does not come after the previous run (row 0, columns 0 to 1)"},
      {"overlapping runs", [](Bytes& b) { PutU32(b, kRunB, RunAt00(0, 1, 1)); }, kRunB,
       "does not come after the previous run"},
      {"runs out of order", [](Bytes& b) { PutU32(b, kRunC, RunAt00(0, 1, 3)); }, kRunC,
       "does not come after the previous run (row 0, columns 3 to 3)"},
      {"index to a background entry", [](Bytes& b) { PutU16(b, kBlock0 + 6, 0x7FFF); }, kRunB + 4,
       "pixel index 3 in frame 0 of action 0 refers to palette entry 0x7FFF"},
      {"index to an entry with bit 15", [](Bytes& b) { PutU16(b, kBlock0 + 2, 0x8001); }, kRunA + 4,
       "refers to palette entry 0x8001"},
      {"index to an unset entry", [](Bytes& b) { b.at(kRunA + 5) = 9; }, kRunA + 5,
       "pixel index 9 in frame 0 of action 0 refers to palette entry 0x0000"},
  };
  for (const Corruption& c : cases) {
    SCOPED_TRACE(c.name);
    // Rebuilt for each case, so that no change carries over into the next.
    std::vector<std::uint8_t> bytes = GoodFile();
    c.change(bytes);
    const auto violation = FirstVdViolation(bytes, "bad.vd");
    ASSERT_TRUE(violation.has_value());
    // The colon after the number makes the position match exactly: byte 4 cannot pass for byte 42.
    EXPECT_THAT(*violation, StartsWith("bad.vd: byte " + std::to_string(c.offset) + ": "));
    EXPECT_THAT(*violation, HasSubstr(c.what));
  }
}

TEST(VdReaderTest, ReadingAFileNamesItsFullPath) {
  testing::TempDir dir;
  std::vector<std::uint8_t> bytes = GoodFile();
  PutU16(bytes, 0, 5);
  testing::WriteFile(dir / "bad.vd", bytes);
  try {
    // A missing error ends in FAIL, which returns from the test and so is not caught by the
    // handler below.
    ReadVdFile(SystemFiles(), dir / "bad.vd");
    FAIL() << "no error";
  } catch (const VdFormatError& error) {
    EXPECT_THAT(error.what(),
                StartsWith(DisplayPath(dir / "bad.vd") + ": byte 0: header word is 5"));
  }
}

// ---- Robustness -------------------------------------------------------------------------------

TEST(VdReaderTest, EveryPrefixOfAGoodFileIsRefusedWithoutCrashing) {
  const std::vector<std::uint8_t> good = GoodFile();
  for (std::size_t size = 0; size < good.size(); ++size) {
    // Each prefix gets a vector of its own size, so a read past its end leaves the vector instead
    // of landing in the rest of the good file. Every cut must be refused, since the last block
    // then runs past the end or an earlier part is incomplete.
    const std::vector<std::uint8_t> prefix(good.begin(), good.begin() + static_cast<long>(size));
    EXPECT_THROW(ParseVd(prefix, "prefix.vd"), VdFormatError) << "prefix of " << size << " bytes";
  }
}

TEST(VdReaderTest, EverySingleBitFlipIsEitherParsedOrRefused) {
  const std::vector<std::uint8_t> good = GoodFile();
  // Flips each bit of the 1889 bytes in turn, 15112 files in all. Either outcome is accepted
  // because some flips leave a valid file, such as a pixel index going from 1 to 0. An exception
  // other than VdFormatError fails the test.
  for (std::size_t at = 0; at < good.size(); ++at) {
    for (int bit = 0; bit < 8; ++bit) {
      std::vector<std::uint8_t> bytes = good;
      bytes[at] = static_cast<std::uint8_t>(bytes[at] ^ (1u << bit));
      try {
        // The flipped copy is handed over by move; good stays untouched for the next round.
        const VdFile file = ParseVd(std::move(bytes), "flip.vd");
        for (const VdAction& action : file.actions) {
          for (const VdFrame& frame : action.frames) {
            for (const VdRun& run : frame.runs) {
              // A file that parses must still keep its runs inside their frames. column + length
              // is one past the last pixel, so it may equal the width, while the row must stay
              // below the height.
              ASSERT_LE(run.column + run.length, frame.width) << "byte " << at << " bit " << bit;
              ASSERT_LT(run.row, frame.height) << "byte " << at << " bit " << bit;
            }
          }
        }
      } catch (const VdFormatError&) {
      }
    }
  }
}

}  // namespace
}  // namespace orvane
