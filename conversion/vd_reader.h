#pragma once
// The VD reader: parses the bytes of a VD file into its actions, frames and runs, checking every
// rule of the layout (vd_format.h) on the way. Nothing in the file is trusted: every length and
// offset is checked before it is used, nothing is read outside the bytes, and nothing is
// allocated beyond what the file itself could hold.
//
// The reader checks, in this order, and stops at the first rule broken:
//   1. the file holds at least 4 bytes; the header word is 6; the type code is 0, 1 or 2;
//   2. the file holds the N index records of its type (4 + 12N bytes);
//   3. each index record, action 0 first, is either all three fields -1 (no frames) or
//      (offset, length, extra) with offset equal to where its block must start (4 + 12N for the
//      first filled record, the end of the previous block for the others: so offsets rise
//      strictly and blocks lie back to back), length > 0, extra 0, and the block inside the file;
//   4. each block, in action order: long enough for its palette and frame count; palette entry 0
//      is 0; frame count F >= 1 and F frames of at least 12 bytes fit; frame offset 0 is 4 + 4F;
//      each next frame offset lies after the previous one and inside the block;
//   5. each frame, in order: the 8-byte header fits its space (from its offset to the next frame
//      offset, the last one to the block's end); runs follow until the terminator 0x7FFF7FFF,
//      which must end exactly at the end of the frame's space; each run has 1 <= L <= 1024, its L
//      pixel bytes inside the space, and a place in the frame (below); each non-zero pixel index
//      refers to a palette entry e with 0 < e < 0x8000 and e != 0x7FFF (a drawn colour). Index 0
//      is allowed: it is what a colour that found no palette slot is written as;
//   6. the file ends exactly where the last block ends.
//
// Placing a run. The header keeps x - centerX and row - centerY - height modulo 1024, and the
// file keeps only the low 16 bits of each centre, so a run's row and column are recovered as
// the positions p in the frame whose offset matches the field modulo 1024 and lies within
// -1024..1023 modulo 65536 (any centre with the stored low 16 bits could have produced it).
// Runs of a frame stand in row-major order, and two runs of one row are separated by at least
// one pixel; among the matching places the reader takes the earliest one that keeps that order,
// which is unique whenever the frame is at most 1024 pixels wide and high. A run with no such
// place is a violation: "lies outside the frame" when no place in the frame matches at all, or
// "does not come after the previous run" when every matching place would touch, overlap or
// precede it. The palette count itself is not stored; `entriesUsed` is the highest index that a
// run references, plus 1.
//
// Violations are reported as VdFormatError "<file>: byte <offset>: <what is wrong>", with the
// offset of the field or byte that breaks the rule.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/anims.h"
#include "platform/files.h"

namespace orvane {

struct VdRun {
  int xField = 0;          // stored x offset, 0..1023
  int yField = 0;          // stored y offset, 0..1023
  int length = 0;          // 1..1024
  std::size_t offset = 0;  // file position of the run header; the pixel bytes follow it
  int row = 0;             // recovered row, 0..height-1
  int column = 0;          // recovered x of the first pixel; column + length <= width
};

struct VdFrame {
  std::int16_t centerX = 0;
  std::int16_t centerY = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::size_t offset = 0;    // file position of the frame header
  std::vector<VdRun> runs;   // in file order (row-major); empty when the runs are not kept
  std::size_t runCount = 0;  // the frame's runs, kept or not
};

struct VdAction {
  int action = 0;          // action number, 0..N-1
  std::size_t offset = 0;  // file position of the block
  std::size_t length = 0;  // block length from the index record
  std::array<Color555, 256> palette{};
  int entriesUsed = 1;  // highest pixel index referenced + 1 (1 when only index 0 or none)
  std::uint64_t indexZeroPixels = 0;  // pixels written as index 0 (colours that found no slot)
  std::vector<VdFrame> frames;        // F >= 1
};

struct VdFile {
  AnimationType type{};
  std::vector<IndexRecord> records;  // N records as stored
  std::vector<VdAction> actions;     // the actions with frames, ascending
  std::vector<std::uint8_t> bytes;   // the whole file

  // The L pixel indices of `run`. REQUIRES: `run` belongs to this file.
  std::span<const std::uint8_t> Indices(const VdRun& run) const {
    return std::span<const std::uint8_t>(bytes).subspan(run.offset + 4,
                                                        static_cast<std::size_t>(run.length));
  }
};

// Parses `bytes` as a VD file. `name` names the file in messages (normally its full path).
// Throws VdFormatError "<name>: byte <offset>: <what is wrong>" at the first rule broken.
VdFile ParseVd(std::vector<std::uint8_t> bytes, std::string_view name);

// A walk over a VD file that keeps at most one frame's runs at a time, for reading files of any
// size in memory in proportion to them (check and info): the same rules, in the same order,
// with the same messages as ParseVd. Each call comes after what it hands over was checked.
class VdVisitor {
 public:
  virtual ~VdVisitor() = default;
  // Whether Frame() needs the frame's runs (else only runCount is set).
  virtual bool WantsRuns() const { return false; }
  // The type, the N index records and the actions with frames (number, offset, length; no
  // palette or frames yet), once the index is checked.
  virtual void Index(const VdFile&) {}
  // Frame k of `action`. `action` has its palette; its frame list is empty and its counts are
  // not final. `frame` is valid only during the call.
  virtual void Frame(const VdAction& /*action*/, std::size_t /*k*/, const VdFrame& /*frame*/) {}
  // `action` with its final entriesUsed and indexZeroPixels (its frame list empty).
  virtual void ActionEnd(const VdAction&) {}
};

// Checks `bytes` as ParseVd does, handing the parts to `visitor` one by one.
// Throws VdFormatError as ParseVd does, after handing over what came before the rule broken.
void VisitVd(std::span<const std::uint8_t> bytes, std::string_view name, VdVisitor& visitor);

// The text of the first rule that `bytes` breaks (as ParseVd's error), or nothing when the file
// is valid.
std::optional<std::string> FirstVdViolation(std::span<const std::uint8_t> bytes,
                                            std::string_view name);

// Reads `path` through `files` and parses it, naming it by its full path.
// Throws FileError when it cannot be read, VdFormatError when it breaks the layout.
VdFile ReadVdFile(Files& files, const std::filesystem::path& path);

}  // namespace orvane
