/*
 * Checks the bytes of a VD file against the layout rules and rebuilds what the file stores only
 * indirectly, above all the row and column of each run. VdParser does the work in one pass: the
 * header gives the type, the index gives the blocks, and the blocks give palettes, frames and
 * runs. Each stage relies on bounds proved by the one before, so the order of checks matters. The
 * first broken rule ends the walk with a VdFormatError naming the byte. ParseVd keeps the whole
 * result, while VisitVd hands frames to a visitor one at a time and FirstVdViolation turns the
 * error into text.
 */
#include "conversion/vd_reader.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "platform/byte_store.h"
#include "platform/errors.h"
#include "platform/integers.h"

namespace orvane {

namespace {

// These two offsets count from the start of an action block, not from the start of the file.
constexpr std::size_t kFrameCountFieldOffset = kPaletteBytes;  // 512
constexpr std::size_t kFrameTableOffset = kPaletteBytes + 4;   // 516
constexpr std::size_t kMinFrameSize = kFrameHeaderSize + 4;    // header + terminator
constexpr std::int64_t kFieldModulus = 1024;

std::string Hex16(std::uint16_t value) { return HexText(value, 4); }

// True when `offset` could have come from some centre whose low 16 bits are the stored ones:
// taken modulo 65536 it lies within -1024..1023.
bool FitsTenBitsModulo16(std::int64_t offset) {
  // The remainder is taken twice because % keeps the sign of a negative offset. Example: a centre
  // of 65000 is stored as -536, so column 64990 gives offset 65526, which folds to -10 and is
  // accepted.
  std::int64_t m = ((offset % 65536) + 65536) % 65536;
  if (m >= 32768) m -= 65536;
  return m >= kMinRunOffset && m <= kMaxRunOffset;
}

// The smallest v in lo..last with (v - base) mod 1024 == field whose offset v - base could have
// been stored, or -1 when there is none. REQUIRES: 0 <= field < 1024.
std::int64_t FirstPlaceFrom(std::int64_t lo, std::int64_t last, std::int64_t base, int field) {
  if (lo < 0) lo = 0;
  // `last` is negative for a frame of height 0 or a run longer than the frame is wide; no place
  // exists then.
  if (lo > last) return -1;
  // The distance from `lo` up to the first value with the wanted field. Example: base 100, lo 0,
  // field 1000 gives 1100 mod 1024 = 76, and 76 - 100 = -24 is indeed stored as 1000.
  const std::int64_t shift =
      (((field - (lo - base)) % kFieldModulus) + kFieldModulus) % kFieldModulus;
  // Stepping by 1024 keeps the field unchanged, so only the range test can reject a candidate. Up
  // to two neighbouring candidates may fit, one with a negative offset and one without, and the
  // smaller wins.
  for (std::int64_t v = lo + shift; v <= last; v += kFieldModulus) {
    if (FitsTenBitsModulo16(v - base)) return v;
  }
  return -1;
}

// Names a frame in messages; the text is built only when a message needs it.
struct FramePlace {
  int action;
  std::size_t frame;
  std::string Text() const {
    return " in frame " + std::to_string(frame) + " of action " + std::to_string(action);
  }
};

// What a walk over a file keeps: the frames in the VdFile (ParseVd), and each frame's runs.
struct Keep {
  // When false, the frame a visitor receives is overwritten by the next one.
  bool frames;
  // When false, run lists stay empty, but runs are still checked and counted in runCount.
  bool runs;
};

// Walks one VD file, filling a VdFile's type, records and actions (and their frames when told)
// and handing each checked frame to the visitor, and throws at the first rule broken.
class VdParser {
 public:
  // The bytes are only viewed and must outlive the parser; the name is copied.
  VdParser(std::span<const std::uint8_t> bytes, std::string_view name, VdVisitor* visitor,
           Keep keep)
      : bytes_(bytes), name_(name), visitor_(visitor), keep_(keep) {}

  // Bytes after the last block are looked for last, so a fault inside a block is reported first.
  // ParseIndex never returns a position past the end of the file, so the subtraction cannot wrap.
  void Parse(VdFile& file) {
    ParseHeader(file);
    const std::size_t blocksEnd = ParseIndex(file);
    // At this point the actions have their numbers, offsets and lengths, but their palettes and
    // counts are not read yet.
    if (visitor_ != nullptr) visitor_->Index(file);
    for (VdAction& action : file.actions) ParseBlock(action);
    if (bytes_.size() != blocksEnd) {
      Fail(blocksEnd, std::to_string(bytes_.size() - blocksEnd) + " bytes follow " +
                          (file.actions.empty() ? "the index, which names no block"
                                                : "the end of the last block"));
    }
  }

 private:
  // Offsets in messages are absolute file positions. Since this never returns, code after a failed
  // check may rely on the condition it tested.
  [[noreturn]] void Fail(std::size_t offset, const std::string& what) const {
    throw VdFormatError(name_ + ": byte " + std::to_string(offset) + ": " + what);
  }

  // REQUIRES (for the loads): the caller checked that the bytes lie inside the file.
  std::uint16_t U16(std::size_t at) const { return LoadU16(bytes_.data() + at); }
  std::uint32_t U32(std::size_t at) const { return LoadU32(bytes_.data() + at); }
  std::int16_t I16(std::size_t at) const { return LoadI16(bytes_.data() + at); }

  void ParseHeader(VdFile& file) {
    if (bytes_.size() < kFileHeaderSize) {
      Fail(bytes_.size(), "the file ends inside its 4-byte header (it holds " +
                              std::to_string(bytes_.size()) + " bytes)");
    }
    if (U16(0) != kHeaderWord) {
      Fail(0, "header word is " + std::to_string(U16(0)) + ", expected 6");
    }
    const auto type = AnimationTypeAt(U16(2));
    if (!type) {
      Fail(2,
           "type code is " + std::to_string(U16(2)) + ", expected 0 (High), 1 (Low) or 2 (Other)");
    }
    file.type = *type;
    const std::size_t indexEnd = FirstBlockOffset(file.type);
    // ParseIndex decodes the records without further size checks and depends on this one. Example:
    // type High needs 4 + 12 * 110 = 1324 bytes.
    if (bytes_.size() < indexEnd) {
      Fail(bytes_.size(), std::string("the file ends inside the index: type ") + file.type.name +
                              " needs " + std::to_string(file.type.actionCount) +
                              " index records, " + std::to_string(indexEnd) + " bytes");
    }
  }

  // Reads the N index records; returns where the last block ends (the index's end when no
  // action has frames).
  std::size_t ParseIndex(VdFile& file) {
    const int n = file.type.actionCount;
    // Where the next block must start. It moves on by the length of each block, so blocks can
    // neither overlap, leave gaps nor be shared by two actions.
    std::size_t expected = FirstBlockOffset(file.type);
    int previousFilled = -1;
    file.records.reserve(static_cast<std::size_t>(n));
    for (int q = 0; q < n; ++q) {
      const std::size_t at = kFileHeaderSize + kIndexRecordSize * static_cast<std::size_t>(q);
      const IndexRecord record = IndexRecord::Decode(bytes_.data() + at);
      // Empty records are kept too, so a position in `records` is the action number. `actions`
      // skips empty ones, which is why each VdAction carries its own number.
      file.records.push_back(record);
      if (record.offset == -1 && record.length == -1 && record.extra == -1) continue;
      const std::string what = "index record of action " + std::to_string(q) + ": ";
      if (record.offset == -1) {
        Fail(at, what + "offset -1 with length " + std::to_string(record.length) + " and extra " +
                     std::to_string(record.extra) +
                     " (an action without frames has all three fields -1)");
      }
      if (record.length < 1) {
        Fail(at + 4, what + "block length " + std::to_string(record.length) +
                         ", expected a positive length");
      }
      if (record.extra != 0) {
        Fail(at + 8, what + "extra field " + std::to_string(record.extra) + ", expected 0");
      }
      if (record.offset < 0 || static_cast<std::size_t>(record.offset) != expected) {
        Fail(at, what + "block offset " + std::to_string(record.offset) + ", expected " +
                     std::to_string(expected) +
                     (previousFilled < 0 ? " (right after the index)"
                                         : " (right after the block of action " +
                                               std::to_string(previousFilled) + ")"));
      }
      const std::size_t length = static_cast<std::size_t>(record.length);
      // `expected` never exceeds the file size here, so subtracting cannot wrap.
      if (length > bytes_.size() - expected) {
        Fail(at + 4, what + "block of " + std::to_string(length) + " bytes at offset " +
                         std::to_string(expected) + " runs past the end of the file (" +
                         std::to_string(bytes_.size()) + " bytes)");
      }
      VdAction action;
      action.action = q;
      action.offset = expected;
      action.length = length;
      file.actions.push_back(std::move(action));
      expected += length;
      previousFilled = q;
    }
    return expected;
  }

  // Fills in the action that ParseIndex created. The order is fixed: the length check covers the
  // palette and count, the count check covers the offset table, and the table check gives every
  // frame its bounds.
  void ParseBlock(VdAction& action) {
    const std::string of = " of action " + std::to_string(action.action);
    const std::size_t block = action.offset;
    if (action.length < kFrameTableOffset) {
      Fail(block, "block" + of + " is " + std::to_string(action.length) +
                      " bytes, too short for its palette and frame count (516 bytes)");
    }
    for (std::size_t i = 0; i < action.palette.size(); ++i) action.palette[i] = U16(block + 2 * i);
    // Other palette entries are not judged here; CheckIndices tests an entry when a pixel refers
    // to it.
    if (action.palette[0] != 0) {
      Fail(block, "palette entry 0" + of + " is " + Hex16(action.palette[0]) + ", expected 0");
    }
    const std::uint64_t frameCount = U32(block + kFrameCountFieldOffset);
    if (frameCount == 0) {
      Fail(block + kFrameCountFieldOffset, "frame count" + of + " is 0, expected at least 1");
    }
    // Each frame takes 4 bytes of offset table and at least 12 bytes of record.
    const std::uint64_t room = action.length - kFrameTableOffset;
    // This also bounds the memory reserved below by the size of the block. Example: a block of 548
    // bytes leaves 32 after its first 516, so it can hold at most 2 frames.
    if (frameCount > room / (4 + kMinFrameSize)) {
      Fail(block + kFrameCountFieldOffset,
           "frame count" + of + " is " + std::to_string(frameCount) + ", more than its block of " +
               std::to_string(action.length) + " bytes can hold (16 bytes per frame at least)");
    }
    const std::size_t f = static_cast<std::size_t>(frameCount);
    CheckFrameOffsets(action, f);
    if (keep_.frames) action.frames.reserve(f);
    // Shared by all frames of the action, because they use one palette.
    int highestIndex = 0;
    const std::size_t table = block + kFrameTableOffset;
    const std::size_t base = block + kFrameCountFieldOffset;  // frame offsets count from here
    VdFrame frame;  // one frame at a time; its run list keeps its room from frame to frame
    for (std::size_t k = 0; k < f; ++k) {
      // A frame ends where the next begins, and the last ends with the block. Example: a block of
      // 532 bytes with one frame has start 8 and end 532 - 512 = 20, just enough for a frame
      // without runs.
      const std::size_t start = U32(table + 4 * k);
      const std::size_t end =
          k + 1 < f ? U32(table + 4 * (k + 1)) : action.length - kFrameCountFieldOffset;
      ParseFrame(action, k, base + start, base + end, highestIndex, frame);
      if (visitor_ != nullptr) visitor_->Frame(action, k, frame);
      // The move must follow the visitor call, which would otherwise see an emptied frame.
      // ParseFrame sets the moved-from object up again on the next round.
      if (keep_.frames) action.frames.push_back(std::move(frame));
    }
    // One more than the highest index drawn, so unused entries below it are included; it is 1 when
    // no pixel has an index above 0. The visitor's ActionEnd comes after this, when the totals are
    // final.
    action.entriesUsed = highestIndex + 1;
    if (visitor_ != nullptr) visitor_->ActionEnd(action);
  }

  // Checks the frame offset table: frame 0 right after it, every next frame at least 12 bytes
  // after the previous one, and room for a frame after the last.
  void CheckFrameOffsets(const VdAction& action, std::size_t f) {
    const std::size_t table = action.offset + kFrameTableOffset;
    // Counted from the frame count field, like the table's offsets. The frame count check
    // guarantees at least 20 here, so taking off the minimum frame size cannot wrap.
    const std::size_t spaceEnd = action.length - kFrameCountFieldOffset;
    std::size_t previous = 0;
    for (std::size_t k = 0; k < f; ++k) {
      const std::size_t start = U32(table + 4 * k);
      const std::string what = "frame " + std::to_string(k) + " of action " +
                               std::to_string(action.action) + ": offset " + std::to_string(start) +
                               ", expected ";
      // Frame 0 needs no separate room check, since the count check already reserved 16 bytes per
      // frame. Example: with two frames, frame 0 must start at 12 and frame 1 at 24 or later.
      if (k == 0 && start != 4 + 4 * f) {
        Fail(table, what + std::to_string(4 + 4 * f) + " (right after the frame offset table)");
      }
      if (k > 0 && (start < previous + kMinFrameSize || start > spaceEnd - kMinFrameSize)) {
        Fail(table + 4 * k, what + "from " + std::to_string(previous + kMinFrameSize) + " to " +
                                std::to_string(spaceEnd - kMinFrameSize) + " (after frame " +
                                std::to_string(k - 1) +
                                " and with room for this frame in the block)");
      }
      previous = start;
    }
  }

  // Parses the frame record that fills start..end (absolute, at least 12 bytes) into `frame`.
  void ParseFrame(VdAction& action, std::size_t k, std::size_t start, std::size_t end,
                  int& highestIndex, VdFrame& frame) {
    // The same object serves frame after frame, so the list and count must be reset before runs
    // are added.
    frame.runs.clear();
    frame.runCount = 0;
    frame.offset = start;
    frame.centerX = I16(start);
    frame.centerY = I16(start + 2);
    frame.width = U16(start + 4);
    frame.height = U16(start + 6);
    const FramePlace of{action.action, k};
    std::size_t at = start + kFrameHeaderSize;
    VdRun previous;  // placing a run needs only the one before it
    for (;;) {
      // `at` never passes `end`, because ParseRun refuses a run whose pixels do not fit, so this
      // subtraction cannot wrap.
      if (end - at < 4) {
        Fail(at, "no terminator" + of.Text() + " before the end of its space (byte " +
                     std::to_string(end) + ")");
      }
      const std::uint32_t word = U32(at);
      // Tested before unpacking. The terminator cannot be mistaken for a run, as its low 12 bits
      // would mean a length of 4095, above the limit of 1024.
      if (word == kFrameTerminator) {
        if (at + 4 != end) {
          Fail(at,
               "the terminator" + of.Text() + " is followed by " + std::to_string(end - at - 4) +
                   " bytes before the end of the frame's space (byte " + std::to_string(end) + ")");
        }
        return;
      }
      const VdRun run =
          ParseRun(frame, frame.runCount > 0 ? &previous : nullptr, word, at, end, of);
      // Must follow ParseRun, which has checked that the pixel bytes lie inside the frame's space.
      CheckIndices(action, run, of, highestIndex);
      if (keep_.runs) frame.runs.push_back(run);
      previous = run;
      ++frame.runCount;
      // Runs are packed without padding: one of 5 pixels takes 9 bytes.
      at += 4 + static_cast<std::size_t>(run.length);
    }
  }

  VdRun ParseRun(const VdFrame& frame, const VdRun* previous, std::uint32_t word, std::size_t at,
                 std::size_t end, const FramePlace& of) {
    const RunHeader header = RunHeader::Unpack(word);
    VdRun run;
    // The fields are filled before the checks so that Describe can name them in a message; row and
    // column are set by PlaceRun.
    run.xField = header.xField;
    run.yField = header.yField;
    run.length = header.length;
    run.offset = at;
    if (header.length < 1 || header.length > kMaxRunLength) {
      Fail(at, Describe(run, of) + ": length must be 1 to 1024");
    }
    // A run may fill the space exactly; ParseFrame then reports the missing terminator on its next
    // round.
    if (static_cast<std::size_t>(header.length) > end - at - 4) {
      Fail(at, Describe(run, of) + ": its pixels run past the end of the frame's space (byte " +
                   std::to_string(end) + ")");
    }
    PlaceRun(frame, previous, run, of);
    return run;
  }

  static std::string Describe(const VdRun& run, const FramePlace& of) {
    return "run (x field " + std::to_string(run.xField) + ", y field " +
           std::to_string(run.yField) + ", length " + std::to_string(run.length) + ")" + of.Text();
  }

  // Finds the run's row and column: the earliest matching place after the previous run (none
  // for the frame's first run).
  void PlaceRun(const VdFrame& frame, const VdRun* previousRun, VdRun& run, const FramePlace& of) {
    // The stored fields give places only modulo 1024, so the position follows from run order.
    // Taking the earliest place leaves the most room for later runs.
    const std::int64_t rowBase = std::int64_t{frame.centerY} + frame.height;
    const std::int64_t lastRow = std::int64_t{frame.height} - 1;
    const std::int64_t lastColumn = std::int64_t{frame.width} - run.length;
    // Ignoring the previous run here separates a run that fits nowhere from one that is merely out
    // of order. It also guarantees that the searches from 0 below find a place.
    if (FirstPlaceFrom(0, lastRow, rowBase, run.yField) < 0 ||
        FirstPlaceFrom(0, lastColumn, frame.centerX, run.xField) < 0) {
      Fail(run.offset,
           Describe(run, of) + " lies outside the frame (width " + std::to_string(frame.width) +
               ", height " + std::to_string(frame.height) + ", centre " +
               std::to_string(frame.centerX) + ", " + std::to_string(frame.centerY) + ")");
    }
    std::int64_t row = 0;
    // -1 means no column chosen yet.
    std::int64_t column = -1;
    if (previousRun != nullptr) {
      const VdRun& previous = *previousRun;
      row = FirstPlaceFrom(previous.row, lastRow, rowBase, run.yField);
      if (row == previous.row) {
        // The extra 1 demands a gap of at least one pixel: after a run on columns 10 to 14, the
        // next on that row starts at 16 or later.
        column = FirstPlaceFrom(std::int64_t{previous.column} + previous.length + 1, lastColumn,
                                frame.centerX, run.xField);
        // The same field can also name a row 1024 further down. Example: centre y -1000 and height
        // 2000 give base 1000, so field 24 fits row 0 (offset -1000) and row 1024 (offset 24).
        if (column < 0) row = FirstPlaceFrom(previous.row + 1, lastRow, rowBase, run.yField);
      }
      if (row < 0) {
        Fail(run.offset, Describe(run, of) + " does not come after the previous run (row " +
                             std::to_string(previous.row) + ", columns " +
                             std::to_string(previous.column) + " to " +
                             std::to_string(previous.column + previous.length - 1) +
                             "): runs of a row must not touch or overlap, in row-major order");
      }
    } else {
      row = FirstPlaceFrom(0, lastRow, rowBase, run.yField);
    }
    // Reached for a first run and for a run on a new row, where the previous run's columns no
    // longer matter.
    if (column < 0) column = FirstPlaceFrom(0, lastColumn, frame.centerX, run.xField);
    run.row = static_cast<int>(row);
    run.column = static_cast<int>(column);
  }

  void CheckIndices(VdAction& action, const VdRun& run, const FramePlace& of, int& highestIndex) {
    const std::size_t first = run.offset + 4;
    for (std::size_t i = 0; i < static_cast<std::size_t>(run.length); ++i) {
      const std::uint8_t index = bytes_[first + i];
      // Index 0 is counted instead of refused; it must be handled before the palette test, which
      // would reject entry 0.
      if (index == 0) {
        ++action.indexZeroPixels;
        continue;
      }
      const Color555 entry = action.palette[index];
      // The upper bound also rejects entries with the top bit set, such as 0x8000.
      if (entry == 0 || entry >= 0x7FFF) {
        Fail(first + i, "pixel index " + std::to_string(index) + of.Text() +
                            " refers to palette entry " + Hex16(entry) +
                            ", which is not a drawn colour (above 0, below 0x7FFF)");
      }
      highestIndex = std::max<int>(highestIndex, index);
    }
  }

  std::span<const std::uint8_t> bytes_;
  std::string name_;
  VdVisitor* visitor_;  // may be null
  Keep keep_;
};

}  // namespace

VdFile ParseVd(std::vector<std::uint8_t> bytes, std::string_view name) {
  VdFile file;
  file.bytes = std::move(bytes);
  // The bytes are moved into the file first, so the parser views the buffer that the result keeps
  // and the recorded offsets refer to.
  VdParser(file.bytes, name, nullptr, Keep{true, true}).Parse(file);
  return file;
}

// The visitor is called while the walk goes on, so it may already have received frames when a
// later fault throws.
void VisitVd(std::span<const std::uint8_t> bytes, std::string_view name, VdVisitor& visitor) {
  VdFile file;  // type, records and actions without frames
  VdParser(bytes, name, &visitor, Keep{false, visitor.WantsRuns()}).Parse(file);
}

std::optional<std::string> FirstVdViolation(std::span<const std::uint8_t> bytes,
                                            std::string_view name) {
  VdVisitor nothing;
  // Only format errors become text; other exceptions, such as running out of memory, pass through
  // to the caller.
  try {
    VisitVd(bytes, name, nothing);
  } catch (const VdFormatError& error) {
    return std::string(error.what());
  }
  return std::nullopt;
}

VdFile ReadVdFile(Files& files, const std::filesystem::path& path) {
  std::vector<std::uint8_t> bytes;
  files.ReadAll(path, bytes);
  // The path serves as the name that starts every format error message.
  return ParseVd(std::move(bytes), DisplayPath(path));
}

}  // namespace orvane
