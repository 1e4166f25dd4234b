#pragma once
// The converter: animation types, the VD file layout, and the routines of one conversion
// (EncodeFrame, LoadAnimation, SplitFields, SaveAnimation, ConversionRun).
//
// VD file layout (all numbers little-endian, signed ones two's complement):
//
//   file   := u16 6 | u16 type code | IndexRecord[N] | ActionBlock...   (blocks in action order,
//             back to back; index offsets are absolute file positions)
//   IndexRecord := i32 offset | i32 length | i32 extra(0)        all three -1 for an empty action
//   ActionBlock := u16 palette[256] | u32 F | u32 frameOffset[F] | FrameRecord[F]
//             frame offsets count from the F field: offset(k) = 4 + 4F + size(frames 0..k-1)
//   FrameRecord := i16 centerX | i16 centerY | u16 width | u16 height | Run... | u32 0x7FFF7FFF
//   Run    := u32 header | u8 index[L]
//   header := xOffset << 22 | yOffset << 12 | L          (L = 1..1024)
//             xOffset = x - centerX, yOffset = row - centerY - height, each stored modulo 1024
//             (a negative offset has 1024 added) in 10 bits.
//   Colour := u16 0RRRRRGGGGGBBBBB; 0x0000 and 0x7FFF are background and never drawn.
//
// In memory, IndexStream holds the N index records with offsets counted from the start of
// DataStream, which holds the action blocks exactly as they will stand in the file.

#include <array>
#include <bitset>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bitmap.h"
#include "platform/byte_store.h"
#include "platform/errors.h"
#include "platform/files.h"

namespace orvane {

// ---- Animation types ------------------------------------------------------------------------

struct AnimationType {
  int position;         // selector position: 0 "High", 1 "Low", 2 "Other"
  std::uint16_t code;   // type code written to the file (equals the position)
  int actionCount;      // N: actions 0..N-1, each with one index record
  const char* name;     // the selector's item text
};

inline constexpr AnimationType kAnimationTypes[] = {
    {0, 0, 110, "High"},
    {1, 1, 65, "Low"},
    {2, 2, 175, "Other"},
};
inline constexpr int kMaxActionCount = 175;

// The type at a selector position, or nothing for -1 and any other position.
inline std::optional<AnimationType> AnimationTypeAt(int position) {
  if (position < 0 || position > 2) return std::nullopt;
  return kAnimationTypes[position];
}

// ---- Layout constants -----------------------------------------------------------------------

inline constexpr std::uint16_t kHeaderWord = 6;
inline constexpr std::size_t kFileHeaderSize = 4;         // header word + type code
inline constexpr std::size_t kIndexRecordSize = 12;
inline constexpr std::size_t kPaletteBytes = 512;         // 256 x u16
inline constexpr std::size_t kFrameHeaderSize = 8;
inline constexpr std::uint32_t kFrameTerminator = 0x7FFF7FFF;
inline constexpr int kMaxRunLength = 1024;
inline constexpr int kMaxFrameSide = 65535;               // width and height are u16
inline constexpr int kMinRunOffset = -1024;               // run offsets must fit 10 bits
inline constexpr int kMaxRunOffset = 1023;

// Offset of the first action block in a file of `type`.
inline constexpr std::size_t FirstBlockOffset(const AnimationType& type) {
  return kFileHeaderSize + kIndexRecordSize * static_cast<std::size_t>(type.actionCount);
}

// ---- Colours --------------------------------------------------------------------------------

using Color555 = std::uint16_t;

// Reduces 0x00BBGGRR to 0RRRRRGGGGGBBBBB, keeping the top five bits of each channel.
inline constexpr Color555 ToColor555(std::uint32_t c) {
  return static_cast<Color555>(((c & 0xF80000u) >> 19) | ((c & 0xF800u) >> 6) | ((c & 0xF8u) << 7));
}
inline constexpr bool IsBackground(Color555 c) { return c == 0 || c == 0x7FFF; }

// One action's palette. entries[0] is always 0; entries 1..count-1 hold drawn colours in the
// order they were first met. `slot` finds a colour's index in one step (0 = not in the palette),
// giving exactly the index a first-to-last search of the entries would. `lost` marks the colours
// that arrived when all 255 drawn slots were taken.
struct Palette {
  std::array<Color555, 256> entries{};
  int count = 1;
  std::array<std::uint8_t, 32768> slot{};
  std::bitset<32768> lost;
  int lostColours = 0;  // distinct colours in `lost`

  // Back to the state at the start of an action: entry 0 = 0, count = 1, nothing lost.
  void Reset();
};

// ---- Index records and run headers ----------------------------------------------------------

struct IndexRecord {
  std::int32_t offset = -1;
  std::int32_t length = -1;
  std::int32_t extra = -1;
  bool Empty() const { return offset == -1 || length < 1; }
};

// Packs a run header. REQUIRES: kMinRunOffset <= xOffset, yOffset <= kMaxRunOffset and
// 1 <= length <= kMaxRunLength.
inline constexpr std::uint32_t PackRunHeader(int xOffset, int yOffset, int length) {
  const auto x = static_cast<std::uint32_t>(xOffset < 0 ? xOffset + 1024 : xOffset);
  const auto y = static_cast<std::uint32_t>(yOffset < 0 ? yOffset + 1024 : yOffset);
  return (y << 12) | static_cast<std::uint32_t>(length) | (x << 22);
}

struct RunHeader {
  int xField;  // 0..1023, the stored x offset (x - centerX modulo 1024)
  int yField;  // 0..1023, the stored y offset (row - centerY - height modulo 1024)
  int length;  // 0..4095 as stored; 1..1024 in a valid file
  static constexpr RunHeader Unpack(std::uint32_t h) {
    return {static_cast<int>(h >> 22), static_cast<int>((h >> 12) & 0x3FF),
            static_cast<int>(h & 0xFFF)};
  }
};

using IndexStream = ByteStore;
using DataStream = ByteStore;

// A frame's centre as read from the centre list: full 32-bit values (the frame header keeps
// only the low 16 bits; run offsets use the full values).
struct Center {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

// ---- Sinks ----------------------------------------------------------------------------------

using ProgressSink = std::function<void(int percent)>;           // 0..100
using MessageSink = std::function<void(const std::string& text)>;  // modal; returns when closed
using StatusSink = std::function<void(const std::string& text)>;

// ---- Frame encoder --------------------------------------------------------------------------

// Appends one frame record for `bitmap` to `frameArea`: the header, the runs of drawn pixels
// row by row, and the terminator. Drawn colours take slots in `palette` (grown in place); every
// pixel of a colour that finds no slot (255 drawn colours taken) is written as index 0 and adds
// 1 to `problemCount`.
// `source` names the frame's file in error messages.
// Throws EncodeError, with nothing appended, when the width or height is above 65535, when a
// row holds a stretch of more than 1024 drawn pixels, or when a run's x or y offset lies outside
// -1024..1023. (The palette and `problemCount` may then hold the colours already met.)
void EncodeFrame(const Bitmap& bitmap, Center center, Palette& palette,
                 std::uint64_t& problemCount, ByteStore& frameArea, std::string_view source);

// ---- Source loader --------------------------------------------------------------------------

// What one load found, beyond the stores it filled.
struct ActionColourReport {
  int action;             // action number
  int distinctColours;    // drawn colours met in the action, kept or not
  std::uint64_t lostPixels;
};
struct LoadReport {
  std::uint64_t problemCount = 0;                   // pixels whose colour found no palette slot
  std::vector<ActionColourReport> actionsOutOfSlots;  // actions with at least one lost colour
};

// The colour-problem message for `count` lost pixels.
std::string ColourProblemMessage(std::uint64_t count);

// Appends to `list` the pieces of `text` between occurrences of `separator`, in order, and
// returns `list`. "3:0" gives "3","0"; "a:b:" gives "a","b",""; a text without the separator
// gives itself. REQUIRES: separator is not empty.
std::vector<std::string>& SplitFields(std::string_view text, std::string_view separator,
                                      std::vector<std::string>& list);

// Frame k of action q in `directory`: the directory text exactly as given, the native path
// separator, and "q_k.bmp".
std::filesystem::path FrameFilePath(const std::string& directory, int action, int frame);
std::filesystem::path CenterListPath(const std::string& directory);

// Reads the source directory (liste.txt and the numbered frames) into the stores: one index
// record per action of `type` in `index`, one block per action with frames in `data`.
// Progress gets (q + 1) * 100 / N before action q. When pixels lost their colour, `message`
// gets ColourProblemMessage once, at the end.
// REQUIRES: both stores empty.
// Throws FileError, ConversionError, BitmapError, EncodeError and Error (centre-list lines
// without ':'), each naming the file (and for the centre list the line number and the text).
// The frames are read and decoded on a second thread, ahead of the encoding: `files` is used
// from that thread for the frames (never from two threads at once), and failures are raised
// here, in frame order, as if each frame had been read just before it was encoded.
LoadReport LoadAnimation(const std::string& directory, const AnimationType& type,
                         IndexStream& index, DataStream& data, const ProgressSink& progress,
                         const MessageSink& message, Files& files = SystemFiles());

// ---- Writer ---------------------------------------------------------------------------------

// Writes the VD file for the stores to `file`: complete under a temporary name in the same
// folder, then moved over `file`. Progress gets (i + 1) * 100 / N before action i.
// Throws FileError naming the file and the reason when it cannot be created or written; the
// target then keeps its old content (or stays absent) and no temporary file is left.
// REQUIRES: `index` holds N records for `type` whose blocks lie in `data`.
void SaveAnimation(const std::filesystem::path& file, const AnimationType& type,
                   const IndexStream& index, const DataStream& data, const ProgressSink& progress,
                   Files& files = SystemFiles());

// ---- Conversion run -------------------------------------------------------------------------

inline constexpr const char* kStatusLoading = "Loading animation from directory ...";
inline constexpr const char* kStatusSaving = "Saving animation to file ...";
inline constexpr const char* kStatusDone = "Done";
inline constexpr const char* kStatusLoadError = "Loading animation ERROR";
inline constexpr const char* kMessageNoType = "Animation type not selected!";

// What the surroundings (window, command line, tests) give a conversion run.
struct RunHooks {
  std::function<int()> selectorPosition;  // read once, first; -1 means nothing selected
  std::function<std::string()> directoryText;  // read when loading begins
  // Asks for the output file; nothing means the user cancelled.
  std::function<std::optional<std::filesystem::path>()> askOutputFile;
  StatusSink status;
  ProgressSink progress;
  MessageSink message;
  std::function<void()> processMessages;  // let the window repaint and take waiting input
  std::function<void(const LoadReport&)> loaded;  // optional: details of the load
  Files* files = nullptr;                           // null: the machine's file system
};

enum class RunOutcome {
  kDone,            // file written, status "Done"
  kNoTypeSelected,  // message shown, nothing else
  kCancelled,       // save dialog cancelled, nothing else
  kNothingLoaded,   // no action had frames: status "Loading animation ERROR", no file
  kAlreadyRunning,  // another run holds the stores; this request did nothing
};

// Marks a run under way. One per window (or command line); a run that finds it taken returns
// kAlreadyRunning at once, so no second run starts while one holds its stores.
class RunGate {
 public:
  bool Busy() const { return busy_; }

 private:
  friend RunOutcome ConversionRun(RunGate& gate, const RunHooks& hooks);
  bool busy_ = false;
};

// One conversion: check the type, ask for the file, load, save, reporting each phase.
// Failures raised by the loader or the writer propagate to the caller (the status keeps the
// text of the phase that failed); the stores are released however the run ends.
RunOutcome ConversionRun(RunGate& gate, const RunHooks& hooks);

}  // namespace orvane
