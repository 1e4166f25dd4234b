// Reading a source directory (the centre list and the numbered frame bitmaps) into the index
// and data stores.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "conversion/anims.h"
#include "conversion/frame_prefetcher.h"
#include "platform/text.h"

namespace orvane {

namespace {

namespace fs = std::filesystem;

// Quoted texts in messages are cut to about this many bytes so a huge line cannot flood the
// error box.
constexpr std::size_t kQuoteLimit = 60;

// `text` cut to kQuoteLimit bytes (never inside a UTF-8 sequence) with "..." when it was longer.
std::string Shortened(std::string_view text) {
  if (text.size() <= kQuoteLimit) return std::string(text);
  std::size_t end = kQuoteLimit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end)) + "...";
}

// Frame centres by (action, frame). Only groups that can name a frame of this load are kept.
using CenterMap = std::map<std::pair<int, int>, Center>;

// The longest centre-list line read (in UTF-8 bytes); no centre needs more.
constexpr std::size_t kMaxLineBytes = std::size_t{64} << 10;
// The centre list is read in pieces of this size.
constexpr std::size_t kPieceBytes = std::size_t{64} << 10;

// Field 0 or 1 of a centre-list line, as SplitFields at ':' would give it, without the others;
// nothing when the line has no such field.
std::optional<std::string_view> Field(std::string_view line, std::size_t field) {
  const std::size_t colon = line.find(':');
  if (field == 0) return line.substr(0, colon);
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view rest = line.substr(colon + 1);
  return rest.substr(0, rest.find(':'));
}

// The centre list's groups of three lines, converted as they arrive, with the context its
// failure messages need.
class CenterListReader {
 public:
  CenterListReader(std::string displayPath, int actionCount, CenterMap& centers)
      : displayPath_(std::move(displayPath)), actionCount_(actionCount), centers_(centers) {}

  // Takes the next line. Throws Error or ConversionError (see Integer) for a bad field.
  void AddLine(std::string_view text) {
    group_[lineNumber_ % 3].assign(text);
    ++lineNumber_;
    if (lineNumber_ % 3 == 0) AddGroup(lineNumber_ - 3);
  }

  // Throws Error: the line being read grew beyond kMaxLineBytes.
  [[noreturn]] void RefuseLongLine() const {
    throw Error(Where(lineNumber_) + "longer than " + std::to_string(kMaxLineBytes) +
                " bytes; a centre-list line is never that long");
  }

 private:
  // Every field of every group is converted, in line order, even when the group names no frame
  // of this load, so a bad field always fails. A later group for the same frame replaces an
  // earlier one.
  void AddGroup(std::size_t firstLine) {
    const int action = Integer(firstLine, 0);
    const int frame = Integer(firstLine, 1);
    const Center center{Integer(firstLine + 1, 1), Integer(firstLine + 2, 1)};
    if (action < 0 || action >= actionCount_ || frame < 0) return;
    centers_[{action, frame}] = center;
  }

  // Field `field` of line `line` (0-based) as an integer.
  // Throws Error when the line has no such field, ConversionError when it is not an integer.
  std::int32_t Integer(std::size_t line, std::size_t field) const {
    const std::string& text = group_[line % 3];
    const auto piece = Field(text, field);
    if (!piece) {
      throw Error(Where(line) + "'" + Shortened(text) +
                  "' has no second field (expected name:value)");
    }
    const auto value = ParseInt32(*piece);
    if (!value) {
      throw ConversionError(Where(line) + "'" + Shortened(*piece) +
                            "' is not a valid integer value");
    }
    return *value;
  }

  std::string Where(std::size_t line) const {
    return displayPath_ + ": line " + std::to_string(line + 1) + ": ";
  }

  std::string displayPath_;
  int actionCount_;
  CenterMap& centers_;
  std::string group_[3];
  std::size_t lineNumber_ = 0;  // lines taken so far
};

// Reads the centre list piece by piece: one line and one group are held at a time.
CenterMap ReadCenters(const SourceFolder& folder, int actionCount, Files& files) {
  const fs::path path = folder.CenterListPath();
  const std::unique_ptr<InputFile> file = files.OpenForReading(path);
  CenterMap centers;
  CenterListReader list(DisplayPath(path), actionCount, centers);
  TextLineReader lines([&](std::string_view line) { list.AddLine(line); }, kMaxLineBytes,
                       [&] { list.RefuseLongLine(); });
  const std::uint64_t size = file->Size();
  std::vector<std::uint8_t> piece(static_cast<std::size_t>(std::min<std::uint64_t>(size, kPieceBytes)));
  std::uint64_t at = 0;
  for (;;) {
    const std::size_t got = file->ReadAt(at, piece.data(), piece.size());
    at += got;
    const bool last = got < piece.size() || at >= size;
    lines.Add(std::span(piece.data(), got), last);
    if (lines.Ended()) break;  // the last piece, or a NUL character that ends the text
  }
  return centers;
}

Center CenterOf(const CenterMap& centers, int action, int frame) {
  const auto it = centers.find({action, frame});
  return it == centers.end() ? Center{} : it->second;
}

// Buffers reused from frame to frame and action to action.
struct Workspace {
  Palette palette;
  ByteStore frameArea;
  std::vector<std::uint32_t> frameOffsets;
};

// Throws EncodeError when a block ending at `blockEnd` (counted from the start of the data
// store) could not be addressed by the 32-bit signed offsets of the VD file.
void CheckAddressable(std::uint64_t blockEnd, const AnimationType& type, const fs::path& lastFrame) {
  const std::uint64_t fileEnd = FirstBlockOffset(type) + blockEnd;
  if (fileEnd > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
    throw EncodeError(DisplayPath(lastFrame) +
                      ": the animation grows beyond the 2 GiB a VD file can address");
  }
}

// Encodes frames 0..F-1 of `action`, as `frames` reads them, into the workspace's frame area
// and offset table.
void EncodeAction(const AnimationType& type, int action, int frameCount, const CenterMap& centers,
                  std::uint64_t dataSize, LoadReport& report, Workspace& work,
                  FramePrefetcher& frames) {
  work.frameArea.Clear();
  work.frameOffsets.assign(static_cast<std::size_t>(frameCount), 0);
  const std::uint64_t tableSize = 4 + 4 * static_cast<std::uint64_t>(frameCount);
  for (int frame = 0; frame < frameCount; ++frame) {
    const Bitmap& bitmap = frames.NextFrame();
    const SourceFolder::FoundFrame& file = frames.CurrentFrameFile();
    if (file.bmpAndPng) report.framesWithBmpAndPng.emplace_back(action, frame);
    const fs::path& path = file.path;
    const std::uint64_t offset = work.frameArea.Size() + tableSize;
    CheckAddressable(dataSize + kPaletteBytes + offset, type, path);
    work.frameOffsets[static_cast<std::size_t>(frame)] = static_cast<std::uint32_t>(offset);
    EncodeFrame(bitmap, CenterOf(centers, action, frame), work.palette, report.problemCount,
                work.frameArea, DisplayPath(path));
    CheckAddressable(dataSize + kPaletteBytes + tableSize + work.frameArea.Size(), type, path);
  }
}

// Appends the action's block (palette, F, frame offsets, frames) to `data`; returns its record.
IndexRecord AppendBlock(const Workspace& work, DataStream& data) {
  data.SeekToEnd();
  const std::size_t start = data.Position();
  for (const Color555 entry : work.palette.entries) data.WriteU16(entry);
  data.WriteU32(static_cast<std::uint32_t>(work.frameOffsets.size()));
  for (const std::uint32_t offset : work.frameOffsets) data.WriteU32(offset);
  data.Write(work.frameArea.Bytes());
  return {static_cast<std::int32_t>(start), static_cast<std::int32_t>(data.Size() - start), 0};
}

void WriteRecord(IndexStream& index, int action, const IndexRecord& record) {
  std::uint8_t bytes[kIndexRecordSize];
  record.EncodeTo(bytes);
  index.Seek(static_cast<std::size_t>(action) * kIndexRecordSize);
  index.Write(bytes, kIndexRecordSize);
}

// What stands at `path`, when something does that is not a regular file (links followed).
std::optional<std::string> NotAFrameFile(const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status own = fs::symlink_status(path, ec);
  if (ec || !fs::exists(own)) return std::nullopt;
  const fs::file_status target = fs::status(path, ec);
  if (ec || !fs::exists(target)) {
    return fs::is_symlink(own) ? "a link that leads to no file" : "an entry that cannot be read";
  }
  switch (target.type()) {
    case fs::file_type::regular: return std::nullopt;  // a frame that exists: not the end
    case fs::file_type::directory: return "a folder";
    case fs::file_type::fifo: return "a FIFO";
    case fs::file_type::block:
    case fs::file_type::character: return "a device";
    case fs::file_type::socket: return "a socket";
    default: return "not a regular file";
  }
}

// Notes in `report` an entry named like frame `frameCount` of `action` that ended it.
void NoteEntryThatEndedTheAction(const SourceFolder& folder, int action, int frameCount,
                                 LoadReport& report) {
  const std::filesystem::path path = folder.FramePath(action, frameCount);
  const std::optional<std::string> what = NotAFrameFile(path);
  if (!what) return;
  report.entriesNotFrames.push_back(
      DisplayPath(path) + ": " + *what + ", not a frame file; action " + std::to_string(action) +
      (frameCount == 0 ? " has no frame" : " ends with its frame " + std::to_string(frameCount - 1)));
}

}  // namespace

std::string ColourProblemMessage(std::uint64_t count) {
  return "Found " + std::to_string(count) + " problems regarding the number of colors you used.";
}

std::vector<std::string>& SplitFields(std::string_view text, std::string_view separator,
                                      std::vector<std::string>& list) {
  if (separator.empty()) {
    list.emplace_back(text);
    return list;
  }
  while (true) {
    const std::size_t at = text.find(separator);
    if (at == std::string_view::npos) {
      list.emplace_back(text);
      return list;
    }
    list.emplace_back(text.substr(0, at));
    text.remove_prefix(at + separator.size());
  }
}

LoadReport LoadAnimation(const SourceFolder& folder, const AnimationType& type,
                         IndexStream& index, DataStream& data, const ProgressSink& progress,
                         const MessageSink& message, Files& files,
                         const LoadOptions& options) {
  (void)options;
  const int actionCount = type.actionCount;
  const CenterMap centers = ReadCenters(folder, actionCount, files);

  LoadReport report;
  const auto work = std::make_unique<Workspace>();  // the palette's lookup table is ~36 KiB
  // The frames are read and decoded on a second thread while this one encodes.
  FramePrefetcher frames(folder, actionCount, files);
  for (int action = 0; action < actionCount; ++action) {
    if (progress) progress((action + 1) * 100 / actionCount);
    work->palette.Reset();
    const int frameCount = frames.NextFrameCount();
    NoteEntryThatEndedTheAction(folder, action, frameCount, report);
    IndexRecord record;  // (-1, -1, -1) for an action without frames
    if (frameCount > 0) {
      const std::uint64_t problemsBefore = report.problemCount;
      EncodeAction(type, action, frameCount, centers, data.Size(), report, *work, frames);
      record = AppendBlock(*work, data);
      const Palette& palette = work->palette;
      if (palette.lostColours > 0) {
        report.actionsOutOfSlots.push_back({action, palette.count - 1 + palette.lostColours,
                                            report.problemCount - problemsBefore});
      }
    }
    WriteRecord(index, action, record);
  }

  if (report.problemCount > 0 && message) message(ColourProblemMessage(report.problemCount));
  return report;
}

}  // namespace orvane
