// Reading a source directory (the centre list and the numbered frame bitmaps) into the index
// and data stores.

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>

#include "conversion/action_workers.h"
#include "conversion/anims.h"
#include "conversion/center_group.h"
#include "conversion/colour_reduction.h"
#include "conversion/frame_prefetcher.h"
#include "image/animation_file.h"
#include "platform/text.h"
#include "platform/machine_share.h"
#include "platform/worker_pool.h"

namespace orvane {

namespace {

namespace fs = std::filesystem;

// Frame centres by (action, frame). Only groups that can name a frame of this load are kept.
// A sorted array: every frame looks its centre up, and a tree of 2,100 centres took longer to
// make and to search.
class CenterMap {
 public:
  // A later centre for the same frame replaces an earlier one.
  void Add(int action, int frame, Center center) { centers_.push_back({{action, frame}, center}); }
  // REQUIRES: called once, after the last Add.
  void Finish() {
    std::stable_sort(centers_.begin(), centers_.end(),
                     [](const Entry& a, const Entry& b) { return a.first < b.first; });
    // Of each frame's centres, in list order, the last stays: unique from the back.
    const auto kept =
        std::unique(centers_.rbegin(), centers_.rend(),
                    [](const Entry& a, const Entry& b) { return a.first == b.first; });
    centers_.erase(centers_.begin(), kept.base());
  }
  // REQUIRES: Finish was called.
  Center Of(int action, int frame) const {
    const std::pair<int, int> key(action, frame);
    const auto it = std::lower_bound(centers_.begin(), centers_.end(), key,
                                     [](const Entry& a, const auto& k) { return a.first < k; });
    return it == centers_.end() || it->first != key ? Center{} : it->second;
  }

 private:
  using Entry = std::pair<std::pair<int, int>, Center>;
  std::vector<Entry> centers_;
};

// The centre list's groups of three lines, converted as they arrive, with the context its
// failure messages need.
class CenterListReader {
 public:
  CenterListReader(std::string displayPath, int actionCount, CenterMap& centers)
      : displayPath_(std::move(displayPath)), actionCount_(actionCount), centers_(centers) {}

  // Takes the next line. Throws Error or ConversionError (see ParseCenterGroup) for a bad field.
  void AddLine(std::string_view text) {
    group_[lineNumber_ % 3].assign(text);
    ++lineNumber_;
    if (lineNumber_ % 3 == 0) AddGroup(lineNumber_ - 3);
  }

  // Throws Error: the line being read grew beyond kCenterListMaxLineBytes.
  [[noreturn]] void RefuseLongLine() const { RefuseLongCenterLine(displayPath_, lineNumber_); }

 private:
  // A later group for the same frame replaces an earlier one; a group that names no frame of
  // this load is checked all the same (ParseCenterGroup), so a bad field always fails.
  void AddGroup(std::size_t firstLine) {
    const CenterGroup group = ParseCenterGroup(group_, firstLine, displayPath_);
    if (group.action < 0 || group.action >= actionCount_ || group.frame < 0) return;
    centers_.Add(group.action, group.frame, group.center);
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
  TextLineReader lines([&](std::string_view line) { list.AddLine(line); }, kCenterListMaxLineBytes,
                       [&] { list.RefuseLongLine(); });
  const std::uint64_t size = file->Size();
  std::vector<std::uint8_t> piece(
      static_cast<std::size_t>(std::min<std::uint64_t>(size, kCenterListPieceBytes)));
  std::uint64_t at = 0;
  for (;;) {
    const std::size_t got = file->ReadAt(at, piece.data(), piece.size());
    at += got;
    const bool last = got < piece.size() || at >= size;
    lines.Add(std::span(piece.data(), got), last);
    if (lines.Ended()) break;  // the last piece, or a NUL character that ends the text
  }
  centers.Finish();
  return centers;
}

// Buffers reused from frame to frame and action to action.
struct Workspace {
  Palette palette;
  std::vector<std::uint32_t> frameOffsets;
};

// Throws EncodeError when a block ending at `blockEnd` (counted from the start of the data
// store) could not be addressed by the 32-bit signed offsets of the VD file.
void CheckAddressable(std::uint64_t blockEnd, const AnimationType& type,
                      const fs::path& lastFrame) {
  const std::uint64_t fileEnd = FirstBlockOffset(type) + blockEnd;
  if (fileEnd > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
    throw EncodeError(DisplayPath(lastFrame) +
                      ": the animation grows beyond the 2 GiB a VD file can address");
  }
}

// The checks CheckAddressable would have made of a block encoded apart from the data store, as
// (its store's size, the frame) in order, made once the block's place in the data store is known.
struct DeferredChecks {
  std::vector<std::pair<std::uint64_t, fs::path>> ends;

  // Throws EncodeError as CheckAddressable would have, with the block at `blockStart`.
  void Make(std::uint64_t blockStart, const AnimationType& type) const {
    for (const auto& [end, frame] : ends) CheckAddressable(blockStart + end, type, frame);
  }
};

// One frame as the encoder takes it, and the file it was read from.
struct FrameInHand {
  const Bitmap& bitmap;
  const SourceFolder::FoundFrame& file;
};

// Starts the action's block at the end of `data` and encodes frames 0..F-1 of `action` into it,
// frame k as `next(k)` gives it, with the workspace's palette (from empty) and offset table.
// The block's palette and frame table are left zero for FinishBlock. Returns where the block
// starts. The frames are encoded in place: copying them in afterwards cost about a tenth of a
// conversion (the copy was where the store's new pages were first touched). With `deferred`,
// `data` is a store of the action's own and the 2 GiB checks are noted there instead of made.
template <typename NextFrame>
std::size_t EncodeAction(const AnimationType& type, int action, int frameCount,
                         const CenterMap& centers, DataStream& data, std::uint64_t& problemCount,
                         Workspace& work, NextFrame&& next, DeferredChecks* deferred = nullptr) {
  const auto check = [&](const fs::path& frame) {
    if (deferred != nullptr) {
      deferred->ends.emplace_back(data.Size(), frame);
    } else {
      CheckAddressable(data.Size(), type, frame);
    }
  };
  work.palette.Reset();
  work.frameOffsets.assign(static_cast<std::size_t>(frameCount), 0);
  const std::size_t blockStart = data.Size();
  const std::size_t tableStart = blockStart + kPaletteBytes;  // F, then the frame offsets
  const std::size_t tableSize = 4 + 4 * static_cast<std::size_t>(frameCount);
  const std::uint8_t zero = 0;
  data.Seek(tableStart + tableSize - 1);
  data.Write(&zero, 1);  // the store fills the bytes before it with zeros
  for (int frame = 0; frame < frameCount; ++frame) {
    const FrameInHand in = next(frame);
    const fs::path& path = in.file.path;
    check(path);
    work.frameOffsets[static_cast<std::size_t>(frame)] =
        static_cast<std::uint32_t>(data.Size() - tableStart);
    const Center center = in.file.center ? Center{in.file.center->first, in.file.center->second}
                                         : centers.Of(action, frame);
    if (in.file.displayPath.empty()) {
      EncodeFrame(in.bitmap, center, work.palette, problemCount, data, DisplayPath(path));
    } else {
      EncodeFrame(in.bitmap, center, work.palette, problemCount, data, in.file.displayPath);
    }
    check(path);
  }
  return blockStart;
}

// An action's decoded frames, kept after their plain encoding for a second one with reduced
// colours. Up to LoadOptions::keptFrameBytes of pixels are kept; beyond that only the colours of
// the action's frames are counted, and the frames are read again if they are needed. Buffers are
// reused from action to action.
class KeptFrames {
 public:
  explicit KeptFrames(std::size_t byteLimit) : byteLimit_(byteLimit) {}

  void Start() {
    count_ = 0;
    bytes_ = 0;
    histogram_.reset();
  }

  // Takes over the frame `frames` handed out last (already encoded).
  void Keep(FramePrefetcher& frames) {
    if (!histogram_) {
      if (count_ == bitmaps_.size()) {
        bitmaps_.emplace_back();
        files_.emplace_back();
      }
      frames.HandOver(bitmaps_[count_]);
      const std::size_t size = bitmaps_[count_].pixels.size() * sizeof(std::uint32_t);
      if (bytes_ + size <= byteLimit_) {
        files_[count_] = frames.CurrentFrameFile();
        ++count_;
        bytes_ += size;
        return;
      }
      // Too many pixels to keep: from here on only the colours are counted.
      histogram_ = std::make_unique<ColorHistogram>();
      for (std::size_t i = 0; i <= count_; ++i) histogram_->AddPixels(bitmaps_[i]);
      count_ = 0;
      return;
    }
    frames.HandOver(passing_);
    histogram_->AddPixels(passing_);
  }

  // Whether every frame of the action is kept.
  bool Complete() const { return !histogram_; }
  // The kept frames' pixel bytes.
  std::size_t Bytes() const { return bytes_; }
  // Hands every kept frame and its file over; the next action's frames get new buffers.
  // REQUIRES: Complete(); `frames` and `files` empty.
  void HandOver(std::vector<Bitmap>& frames, std::vector<SourceFolder::FoundFrame>& files) {
    bitmaps_.resize(count_);
    files_.resize(count_);
    frames.swap(bitmaps_);
    files.swap(files_);
    count_ = 0;
    bytes_ = 0;
  }
  // The colours of the action's drawn pixels.
  std::unique_ptr<ColorHistogram> Histogram() const {
    if (histogram_) return std::make_unique<ColorHistogram>(*histogram_);
    auto histogram = std::make_unique<ColorHistogram>();
    for (std::size_t i = 0; i < count_; ++i) histogram->AddPixels(bitmaps_[i]);
    return histogram;
  }
  // REQUIRES: Complete(), frame < the action's frame count.
  Bitmap& Frame(int frame) { return bitmaps_[static_cast<std::size_t>(frame)]; }
  const SourceFolder::FoundFrame& File(int frame) const {
    return files_[static_cast<std::size_t>(frame)];
  }

 private:
  std::size_t byteLimit_;
  std::vector<Bitmap> bitmaps_;
  std::vector<SourceFolder::FoundFrame> files_;
  std::size_t count_ = 0;
  std::size_t bytes_ = 0;
  std::unique_ptr<ColorHistogram> histogram_;  // once the frames are too large to keep
  Bitmap passing_;
};

// Fills in the palette and the frame table (F, frame offsets) of the block EncodeAction
// started at `start`, which runs to the end of `data`; returns its record.
IndexRecord FinishBlock(const Workspace& work, DataStream& data, std::size_t start) {
  data.Seek(start);
  for (const Color555 entry : work.palette.entries) data.WriteU16(entry);
  data.WriteU32(static_cast<std::uint32_t>(work.frameOffsets.size()));
  for (const std::uint32_t offset : work.frameOffsets) data.WriteU32(offset);
  data.SeekToEnd();
  return {static_cast<std::int32_t>(start), static_cast<std::int32_t>(data.Size() - start), 0};
}

// Writes the record of `action`, the last step of putting an action in the stores: its block,
// when it has one, is finished at the end of the data store, so every byte there is final and
// `stored` (LoadOptions::actionStored, may be empty) is told so.
void WriteRecord(IndexStream& index, int action, const IndexRecord& record,
                 const std::function<void()>& stored) {
  std::uint8_t bytes[kIndexRecordSize];
  record.EncodeTo(bytes);
  index.Seek(static_cast<std::size_t>(action) * kIndexRecordSize);
  index.Write(bytes, kIndexRecordSize);
  if (stored) stored();
}

// What a frame-named entry that is no regular file is, for the report.
std::string DescribeEntry(EntryKind kind) {
  switch (kind) {
    case EntryKind::kFolder:
      return "a folder";
    case EntryKind::kFifo:
      return "a FIFO";
    case EntryKind::kDevice:
      return "a device";
    case EntryKind::kSocket:
      return "a socket";
    case EntryKind::kBrokenLink:
      return "a link that leads to no file";
    case EntryKind::kUnreadable:
      return "an entry that cannot be read";
    case EntryKind::kFile:
    case EntryKind::kOther:
      break;
  }
  return "not a regular file";
}

// Notes in `report` an entry named like frame `frameCount` of `action` that ended it.
void NoteEntryThatEndedTheAction(const SourceContents& contents, int action, int frameCount,
                                 LoadReport& report) {
  const std::optional<SourceContents::EntryNotFrame> entry = contents.EntryEndingAction(action);
  if (!entry) return;
  report.entriesNotFrames.push_back(
      DisplayPath(entry->path) + ": " + DescribeEntry(entry->kind) + ", not a frame file; action " +
      std::to_string(action) +
      (frameCount == 0 ? " has no frame"
                       : " ends with its frame " + std::to_string(frameCount - 1)));
}

// Thrown between frames when the load's cancel flag is set; caught where the load ends.
struct LoadCancelled {};

void StopIfCancelled(const LoadOptions& options) {
  if (options.cancel != nullptr && options.cancel->load(std::memory_order_relaxed)) {
    throw LoadCancelled{};
  }
}

}  // namespace

std::string ColorProblemMessage(std::uint64_t count) {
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

namespace {

// Encodes `action` again, in place of its block starting at `blockStart` (the last in `data`),
// with its colours reduced to 255 (its plain encoding lost some) and adds it to
// report.reducedActions. When its frames were not all kept they are read again, with
// `frames` stopped meanwhile and started again at the next action.
void EncodeReduced(const SourceContents& contents, const AnimationType& type, int action,
                   int frameCount, const CenterMap& centers, std::size_t blockStart,
                   DataStream& data, LoadReport& report, Workspace& work, KeptFrames& kept,
                   std::unique_ptr<FramePrefetcher>& frames, Files& files, PipelineShape shape) {
  const std::unique_ptr<ColorHistogram> histogram = kept.Histogram();
  const ColorReduction reduction = ReduceColors(*histogram);
  data.Truncate(blockStart);
  if (kept.Complete()) {
    EncodeAction(type, action, frameCount, centers, data, report.problemCount, work,
                 [&](int frame) {
                   Bitmap& bitmap = kept.Frame(frame);
                   ApplyReduction(reduction, bitmap);
                   return FrameInHand{bitmap, kept.File(frame)};
                 });
  } else {
    frames.reset();  // stops its reading thread before this walk starts its own
    FramePrefetcher again(contents, action, action + 1, files, shape);
    if (again.NextFrameCount() != frameCount) {
      throw Error(DisplayPath(PathFromUtf8(contents.Folder().Directory())) +
                  ": the frames of action " + std::to_string(action) +
                  " changed while they were converted");
    }
    Bitmap reduced;
    EncodeAction(type, action, frameCount, centers, data, report.problemCount, work, [&](int) {
      reduced = again.NextFrame();
      ApplyReduction(reduction, reduced);
      return FrameInHand{reduced, again.CurrentFrameFile()};
    });
  }
  report.reducedActions.push_back({action, histogram->Distinct(),
                                   static_cast<int>(reduction.colors.size()), reduction.meanError,
                                   reduction.maxError});
}

// ---- Reducing actions on worker threads ----
//
// With reductionThreads above 1, an action whose colours must be reduced is handed to a worker
// (its kept frames, the reduction, the encoding of its reduced frames into a store of its own)
// while the loading thread goes on with the next actions, encoding each into a store of its own
// as long as an action before it waits. The actions are put into the data store in action order
// as they are done, so the stores, the report and the 2 GiB checks are those of the loading
// thread alone; a failure is raised when its action's turn comes, so the first in action order
// wins.

// The drawn colours an action met when some found no palette slot, else 0.
int ColorsMet(const Palette& palette) {
  return palette.LostColors() > 0 ? palette.count - 1 + palette.LostColors() : 0;
}

// Notes an action whose pixels lost their colour (`problems` of them) in the report.
void NoteLostColors(const Palette& palette, int action, std::uint64_t problems,
                    LoadReport& report) {
  if (ColorsMet(palette) > 0)
    report.actionsOutOfSlots.push_back({action, ColorsMet(palette), problems});
}

// One action between its plain encoding and its place in the stores.
struct QueuedAction {
  int action = 0;
  bool hasFrames = false;
  // Its plain encoding was made apart from the data store, with these checks to make.
  bool apart = false;
  DeferredChecks plainChecks;
  // The block, starting at 0, finished: plain, or reduced once the worker is done.
  DataStream block;
  std::uint64_t problems = 0;  // pixels that lost their colour in the block
  int colorsMet = 0;           // when some did: the drawn colours met
  // What stopped the loading thread at this action.
  std::exception_ptr failure;

  // The reduction, when the action has one; the fields below are the worker's until `done`.
  bool reduced = false;
  std::size_t frameBytes = 0;
  int frameCount = 0;
  std::vector<Bitmap> frames;
  std::vector<SourceFolder::FoundFrame> files;
  DeferredChecks reducedChecks;
  ReducedActionReport report{};
  std::exception_ptr reductionFailure;
  bool done = false;  // guarded by the queue's mutex
};

// The worker's part: the reduction of `item`'s kept frames and their encoding into its block.
void ReduceApart(QueuedAction& item, const AnimationType& type, const CenterMap& centers) {
  try {
    const auto histogram = std::make_unique<ColorHistogram>();
    for (const Bitmap& frame : item.frames) histogram->AddPixels(frame);
    const auto reduction = std::make_unique<ColorReduction>(ReduceColors(*histogram));
    const auto work = std::make_unique<Workspace>();
    item.problems = 0;
    EncodeAction(
        type, item.action, item.frameCount, centers, item.block, item.problems, *work,
        [&](int frame) {
          Bitmap& bitmap = item.frames[static_cast<std::size_t>(frame)];
          ApplyReduction(*reduction, bitmap);
          return FrameInHand{bitmap, item.files[static_cast<std::size_t>(frame)]};
        },
        &item.reducedChecks);
    FinishBlock(*work, item.block, 0);
    item.colorsMet = ColorsMet(work->palette);
    item.report = {item.action, histogram->Distinct(), static_cast<int>(reduction->colors.size()),
                   reduction->meanError, reduction->maxError};
  } catch (...) {
    item.reductionFailure = std::current_exception();
  }
  std::vector<Bitmap>().swap(item.frames);
}

// The actions between the loading thread and the stores, in action order.
class ReductionQueue {
 public:
  // `stored` (LoadOptions::actionStored, may be empty) is called as each action is put in
  // place (WriteRecord).
  ReductionQueue(int threads, std::size_t frameBudget, const AnimationType& type,
                 const CenterMap& centers, IndexStream& index, DataStream& data, LoadReport& report,
                 const std::function<void()>& stored)
      : threads_(threads),
        frameBudget_(frameBudget),
        type_(type),
        centers_(centers),
        index_(index),
        data_(data),
        report_(report),
        stored_(stored) {}

  bool Empty() const { return queue_.empty(); }

  // Queues `item` after the others, handing its reduction to a worker when it has one. Waits
  // for the first ones to be put in place while too many actions, or too many kept pixels,
  // would wait.
  void Push(std::shared_ptr<QueuedAction> item) {
    while (!queue_.empty() && (queue_.size() >= MaxQueued() ||
                               (item->reduced && frameBytes_ + item->frameBytes > frameBudget_))) {
      PlaceFirst();
    }
    if (item->reduced) {
      frameBytes_ += item->frameBytes;
      if (!pool_) pool_ = std::make_unique<WorkerPool>(threads_);
      pool_->Submit([this, item] {
        ReduceApart(*item, type_, centers_);
        {
          const std::lock_guard lock(mutex_);
          item->done = true;
        }
        finished_.notify_all();
      });
    }
    queue_.push_back(std::move(item));
  }

  // Puts the first actions in place as far as they are done, without waiting.
  void PlaceDone() {
    while (!queue_.empty() && IsDone(*queue_.front())) PlaceFirst();
  }

  // Puts every queued action in place, waiting for the workers.
  void PlaceAll() {
    while (!queue_.empty()) PlaceFirst();
  }

 private:
  std::size_t MaxQueued() const { return 4 * static_cast<std::size_t>(threads_); }

  bool IsDone(const QueuedAction& item) {
    if (!item.reduced) return true;
    const std::lock_guard lock(mutex_);
    return item.done;
  }

  // Puts the first action in place, or raises what stopped it (then nothing more is placed).
  void PlaceFirst() {
    const std::shared_ptr<QueuedAction> item = std::move(queue_.front());
    queue_.pop_front();
    if (item->reduced) {
      std::unique_lock lock(mutex_);
      finished_.wait(lock, [&] { return item->done; });
      frameBytes_ -= item->frameBytes;
    }
    try {
      Place(*item);
    } catch (...) {
      queue_.clear();  // a worker still busy with one holds it until it ends
      throw;
    }
  }

  void Place(const QueuedAction& item) {
    const std::uint64_t blockStart = data_.Size();
    if (item.apart) item.plainChecks.Make(blockStart, type_);
    if (item.failure) std::rethrow_exception(item.failure);
    if (!item.hasFrames) {
      WriteRecord(index_, item.action, IndexRecord{}, stored_);
      return;
    }
    if (item.reduced) {
      if (item.reductionFailure) std::rethrow_exception(item.reductionFailure);
      item.reducedChecks.Make(blockStart, type_);
      report_.reducedActions.push_back(item.report);
    }
    data_.SeekToEnd();
    data_.Write(item.block.Bytes());
    report_.problemCount += item.problems;
    if (item.colorsMet > 0) {
      report_.actionsOutOfSlots.push_back({item.action, item.colorsMet, item.problems});
    }
    WriteRecord(
        index_, item.action,
        {static_cast<std::int32_t>(blockStart), static_cast<std::int32_t>(item.block.Size()), 0},
        stored_);
  }

  const int threads_;
  const std::size_t frameBudget_;
  const AnimationType& type_;
  const CenterMap& centers_;
  IndexStream& index_;
  DataStream& data_;
  LoadReport& report_;
  const std::function<void()>& stored_;
  std::deque<std::shared_ptr<QueuedAction>> queue_;
  std::size_t frameBytes_ = 0;  // kept pixels of the queued reductions
  std::mutex mutex_;
  std::condition_variable finished_;
  std::unique_ptr<WorkerPool> pool_;  // last: its workers end before the rest goes
};

// The frames are read and decoded on a second thread while the loading thread encodes, or whole
// actions on several, when the process may use a second core (or as the options force). Left to
// itself, a load works on actions apart only through the system's files, which may be used from
// several threads at once.
PipelineShape ShapeFor(const LoadOptions& options, Files& files, const MachineShare& machine) {
  if (options.shape) return *options.shape;
  const PipelineShape shape = ChoosePipelineShape(machine);
  if (shape == PipelineShape::kActionsOnEveryCore && &files != &SystemFiles()) {
    return PipelineShape::kReadAhead;
  }
  return shape;
}

// Begins action `action` of a load: reports its progress, (re)starts the frame reader where the
// previous action dropped it, counts the frames and notes what ended the action and any
// whole-action file passed over. Returns the action's frame count.
int BeginAction(const SourceContents& contents, int action, int actionCount, Files& files,
                PipelineShape shape, const ProgressSink& progress,
                std::unique_ptr<FramePrefetcher>& frames, LoadReport& report) {
  if (progress) progress((action + 1) * 100 / actionCount);
  if (!frames) {
    frames = std::make_unique<FramePrefetcher>(contents, action, actionCount, files, shape);
  }
  const int frameCount = frames->NextFrameCount();
  NoteEntryThatEndedTheAction(contents, action, frameCount, report);
  if (contents.CountFrames(action) > 0) {
    if (const auto file = contents.WholeActionFile(action)) {
      report.actionFilesNotRead.push_back(file->path);
    }
  }
  return frameCount;
}

// LoadFrames with the reductions on `threads` workers (see above).
void LoadFramesConcurrently(const SourceContents& contents, const AnimationType& type,
                            IndexStream& index, DataStream& data, const ProgressSink& progress,
                            Files& files, const LoadOptions& options, LoadReport& report,
                            int threads, const MachineShare& machine) {
  const int actionCount = type.actionCount;
  const CenterMap centers = ReadCenters(contents.Folder(), actionCount, files);
  const auto work = std::make_unique<Workspace>();
  KeptFrames kept(options.keptFrameBytes);
  ReductionQueue queue(threads, options.keptFrameBytes, type, centers, index, data, report,
                       options.actionStored);
  const PipelineShape shape = ShapeFor(options, files, machine);
  auto frames = std::make_unique<FramePrefetcher>(contents, 0, actionCount, files, shape);
  for (int action = 0; action < actionCount; ++action) {
    queue.PlaceDone();
    auto item = std::make_shared<QueuedAction>();
    item->action = action;
    item->apart = !queue.Empty();
    try {
      const int frameCount =
          BeginAction(contents, action, actionCount, files, shape, progress, frames, report);
      if (frameCount == 0) {
        if (item->apart) {
          queue.Push(std::move(item));
        } else {
          WriteRecord(index, action, IndexRecord{}, options.actionStored);
        }
        continue;
      }
      item->hasFrames = true;
      item->frameCount = frameCount;
      DataStream& target = item->apart ? item->block : data;
      kept.Start();
      const std::uint64_t problemsBefore = report.problemCount;
      const std::size_t blockStart = EncodeAction(
          type, action, frameCount, centers, target, item->problems, *work,
          [&](int frame) {
            StopIfCancelled(options);
            if (frame > 0) kept.Keep(*frames);  // the frame before, encoded
            const Bitmap& bitmap = frames->NextFrame();
            const SourceFolder::FoundFrame& file = frames->CurrentFrameFile();
            if (file.bmpAndPng) report.framesWithBmpAndPng.emplace_back(action, frame);
            return FrameInHand{bitmap, file};
          },
          item->apart ? &item->plainChecks : nullptr);
      kept.Keep(*frames);
      const Palette& palette = work->palette;
      if (palette.LostColors() > 0 && kept.Complete()) {
        target.Truncate(blockStart);
        item->reduced = true;
        item->frameBytes = kept.Bytes();
        kept.HandOver(item->frames, item->files);
        queue.Push(std::move(item));
        continue;
      }
      if (palette.LostColors() > 0) {
        // Its frames are read again: everything before it goes in place first.
        queue.PlaceAll();
        const std::size_t start = item->apart ? data.Size() : blockStart;
        if (item->apart) item->plainChecks.Make(start, type);
        EncodeReduced(contents, type, action, frameCount, centers, start, data, report, *work, kept,
                      frames, files, shape);
        WriteRecord(index, action, FinishBlock(*work, data, start), options.actionStored);
        NoteLostColors(palette, action, report.problemCount - problemsBefore, report);
        continue;
      }
      if (!item->apart) {
        report.problemCount += item->problems;
        WriteRecord(index, action, FinishBlock(*work, data, blockStart), options.actionStored);
        NoteLostColors(palette, action, item->problems, report);
        continue;
      }
      FinishBlock(*work, item->block, blockStart);
      item->colorsMet = ColorsMet(palette);
      queue.Push(std::move(item));
    } catch (const LoadCancelled&) {
      throw;
    } catch (...) {
      if (queue.Empty() || !item || !item->apart) throw;
      item->failure = std::current_exception();
      queue.Push(std::move(item));
      break;
    }
  }
  queue.PlaceAll();
}

// ---- Whole actions on worker threads ----
//
// With PipelineShape::kActionsOnEveryCore each action is read, decoded and encoded whole by one
// worker into a block of its own (starting at 0, its 2 GiB checks deferred); the loading thread
// puts the blocks in place in action order and reports what the one-thread walk reports, in the
// same order. A failure is raised when its action's turn comes, so the first in action order wins.

// Actions a worker may be ahead of the one being put in place, per worker: enough that a worker
// finding the next action long never idles, few enough that the held blocks stay small.
constexpr int kActionsAheadPerWorker = 2;
// A block this large is not kept for the next action its slot takes.
constexpr std::size_t kReusedBlockBytes = std::size_t{4} << 20;
// Bytes of finished blocks waiting for their turn beyond which the workers start no further
// action (but the one to be put in place next).
constexpr std::size_t kWaitingBlockBytes = std::size_t{16} << 20;

// One action as a worker left it.
struct EncodedAction {
  bool counted = false;  // its frames were counted (else `failure` stopped that)
  int frameCount = 0;
  DataStream block;  // finished, when it has frames and no failure
  DeferredChecks checks;
  std::uint64_t problems = 0;  // pixels that lost their colour in the block
  int colorsMet = 0;           // when some did: the drawn colours met
  std::vector<int> framesWithBmpAndPng;
  std::exception_ptr failure;  // what stopped the action

  void Reset() {
    counted = false;
    frameCount = 0;
    if (block.Size() > kReusedBlockBytes) block = DataStream{};
    block.Truncate(0);
    checks.ends.clear();
    problems = 0;
    colorsMet = 0;
    framesWithBmpAndPng.clear();
    failure = nullptr;
  }
};

// A worker's part: action `action` read and encoded into `out` (from scratch).
void EncodeActionApart(const SourceContents& contents, const AnimationType& type,
                       const CenterMap& centers, Files& files, const LoadOptions& options,
                       const std::atomic<bool>& stopping, int action, Workspace& work,
                       EncodedAction& out) {
  out.Reset();
  try {
    FramePrefetcher frames(contents, action, action + 1, files, PipelineShape::kOneThread);
    out.frameCount = frames.NextFrameCount();
    out.counted = true;
    if (out.frameCount == 0) return;
    EncodeAction(
        type, action, out.frameCount, centers, out.block, out.problems, work,
        [&](int frame) {
          StopIfCancelled(options);
          if (stopping.load(std::memory_order_relaxed)) throw LoadCancelled{};
          const Bitmap& bitmap = frames.NextFrame();
          const SourceFolder::FoundFrame& file = frames.CurrentFrameFile();
          if (file.bmpAndPng) out.framesWithBmpAndPng.push_back(frame);
          return FrameInHand{bitmap, file};
        },
        &out.checks);
    FinishBlock(work, out.block, 0);
    out.colorsMet = ColorsMet(work.palette);
  } catch (...) {
    out.failure = std::current_exception();
  }
}

// Puts action `action`, as a worker left it, into the stores and the report; `stored` as for
// WriteRecord.
void PlaceEncodedAction(const SourceContents& contents, const AnimationType& type, int action,
                        const EncodedAction& item, IndexStream& index, DataStream& data,
                        LoadReport& report, const std::function<void()>& stored) {
  if (!item.counted) std::rethrow_exception(item.failure);
  NoteEntryThatEndedTheAction(contents, action, item.frameCount, report);
  if (contents.CountFrames(action) > 0) {
    if (const auto file = contents.WholeActionFile(action)) {
      report.actionFilesNotRead.push_back(file->path);
    }
  }
  if (item.frameCount == 0) {
    WriteRecord(index, action, IndexRecord{}, stored);
    return;
  }
  for (const int frame : item.framesWithBmpAndPng) {
    report.framesWithBmpAndPng.emplace_back(action, frame);
  }
  const std::uint64_t blockStart = data.Size();
  item.checks.Make(blockStart, type);
  if (item.failure) std::rethrow_exception(item.failure);
  data.SeekToEnd();
  data.Write(item.block.Bytes());
  report.problemCount += item.problems;
  if (item.colorsMet > 0)
    report.actionsOutOfSlots.push_back({action, item.colorsMet, item.problems});
  WriteRecord(
      index, action,
      {static_cast<std::int32_t>(blockStart), static_cast<std::int32_t>(item.block.Size()), 0},
      stored);
}

// LoadFrames with whole actions on `workerCount` workers (see above), the loading thread one of
// them.
void LoadFramesOnWorkers(const SourceContents& contents, const AnimationType& type,
                         IndexStream& index, DataStream& data, const ProgressSink& progress,
                         Files& files, const LoadOptions& options, LoadReport& report,
                         int workerCount) {
  const int actionCount = type.actionCount;
  const CenterMap centers = ReadCenters(contents.Folder(), actionCount, files);
  // One workspace per worker (the palette's lookup table is ~36 KiB), made by the worker.
  std::vector<std::unique_ptr<Workspace>> workspaces(static_cast<std::size_t>(workerCount));
  ActionWorkers<EncodedAction> workers(
      workerCount, actionCount, kActionsAheadPerWorker * workerCount, kWaitingBlockBytes,
      [&](int worker, int action, EncodedAction& out, const std::atomic<bool>& stopping) {
        std::unique_ptr<Workspace>& work = workspaces[static_cast<std::size_t>(worker)];
        if (!work) work = std::make_unique<Workspace>();
        EncodeActionApart(contents, type, centers, files, options, stopping, action, *work, out);
        return out.block.Size();
      });
  for (int action = 0; action < actionCount; ++action) {
    if (progress) progress((action + 1) * 100 / actionCount);
    const EncodedAction& item = workers.Next();
    if (item.counted && item.frameCount > 0) StopIfCancelled(options);  // as before a frame
    PlaceEncodedAction(contents, type, action, item, index, data, report, options.actionStored);
  }
}

// The load's frames into the stores (LoadAnimation), reporting in `report`.
void LoadFrames(const SourceContents& contents, const AnimationType& type, IndexStream& index,
                DataStream& data, const ProgressSink& progress, Files& files,
                const LoadOptions& options, LoadReport& report) {
  // One look (it reads what runs at this moment, a few times over half a millisecond).
  const MachineShare machine = LookAtMachine();
  const int threads = options.reductionThreads > 0 ? options.reductionThreads : machine.usableCores;
  if (options.reduceColors && threads > 1) {
    LoadFramesConcurrently(contents, type, index, data, progress, files, options, report, threads,
                           machine);
    return;
  }
  const PipelineShape shape = ShapeFor(options, files, machine);
  if (!options.reduceColors && shape == PipelineShape::kActionsOnEveryCore) {
    const int workers = options.actionWorkers > 0 ? options.actionWorkers : machine.usableCores;
    LoadFramesOnWorkers(contents, type, index, data, progress, files, options, report, workers);
    return;
  }
  const int actionCount = type.actionCount;
  const CenterMap centers = ReadCenters(contents.Folder(), actionCount, files);

  const auto work = std::make_unique<Workspace>();  // the palette's lookup table is ~36 KiB
  const bool reduce = options.reduceColors;
  KeptFrames kept(options.keptFrameBytes);
  auto frames = std::make_unique<FramePrefetcher>(contents, 0, actionCount, files, shape);
  for (int action = 0; action < actionCount; ++action) {
    const int frameCount =
        BeginAction(contents, action, actionCount, files, shape, progress, frames, report);
    IndexRecord record;  // (-1, -1, -1) for an action without frames
    if (frameCount > 0) {
      const std::uint64_t problemsBefore = report.problemCount;
      if (reduce) kept.Start();
      const auto nextFrame = [&](int frame) {
        StopIfCancelled(options);
        if (reduce && frame > 0) kept.Keep(*frames);  // the frame before, encoded
        const Bitmap& bitmap = frames->NextFrame();
        const SourceFolder::FoundFrame& file = frames->CurrentFrameFile();
        if (file.bmpAndPng) report.framesWithBmpAndPng.emplace_back(action, frame);
        return FrameInHand{bitmap, file};
      };
      const std::size_t blockStart = EncodeAction(type, action, frameCount, centers, data,
                                                  report.problemCount, *work, nextFrame);
      if (reduce) kept.Keep(*frames);
      if (reduce && work->palette.LostColors() > 0) {
        report.problemCount = problemsBefore;
        EncodeReduced(contents, type, action, frameCount, centers, blockStart, data, report, *work,
                      kept, frames, files, shape);
      }
      record = FinishBlock(*work, data, blockStart);
      const Palette& palette = work->palette;
      if (palette.LostColors() > 0) {
        report.actionsOutOfSlots.push_back({action, palette.count - 1 + palette.LostColors(),
                                            report.problemCount - problemsBefore});
      }
    }
    WriteRecord(index, action, record, options.actionStored);
  }
}

}  // namespace

namespace {

// Encodes `action` from the frames `frameNumbers` of `animation`, with the centre each frame
// carries or else the one in `centers`; returns where its block starts.
std::size_t EncodeFileAction(AnimationFile& animation, const fs::path& path,
                             const AnimationType& type, int action,
                             const std::vector<std::uint32_t>& frameNumbers,
                             const CenterMap& centers, DataStream& data, LoadReport& report,
                             Workspace& work, const LoadOptions& options,
                             const ColorReduction* reduction) {
  Bitmap bitmap;
  SourceFolder::FoundFrame file{path};
  file.displayPath = DisplayPath(path);
  return EncodeAction(type, action, static_cast<int>(frameNumbers.size()), centers, data,
                      report.problemCount, work, [&](int frame) {
                        StopIfCancelled(options);
                        const std::uint32_t number = frameNumbers[static_cast<std::size_t>(frame)];
                        animation.RenderFrame(number, bitmap);
                        if (reduction) ApplyReduction(*reduction, bitmap);
                        file.center.reset();
                        if (const std::optional<AsepritePoint> c = animation.Center(number)) {
                          file.center = std::pair{c->x, c->y};
                        }
                        return FrameInHand{bitmap, file};
                      });
}

void LoadFileFrames(const fs::path& path, const AnimationType& type, IndexStream& index,
                    DataStream& data, const ProgressSink& progress, Files& files,
                    const LoadOptions& options, LoadReport& report) {
  std::vector<std::uint8_t> bytes;
  files.ReadAll(path, bytes);
  const std::unique_ptr<AnimationFile> animation =
      OpenAnimationFile(std::move(bytes), DisplayPath(path));
  const std::vector<AsepriteAction> actions = animation->Actions(type.actionCount);
  const SourceFolder beside = SourceFolder::FromPath(path.parent_path());
  CenterMap centers;
  if (!animation->HasCenters()) {
    if (files.IsFile(beside.CenterListPath())) {
      centers = ReadCenters(beside, type.actionCount, files);
    } else {
      report.centersNotice = DisplayPath(path) + " has no centre slice and no " +
                             std::string(SourceFolder::kCenterListName) +
                             " lies beside it: every centre is (0, 0)";
    }
  }
  const auto work = std::make_unique<Workspace>();
  std::size_t next = 0;
  for (int action = 0; action < type.actionCount; ++action) {
    if (progress) progress((action + 1) * 100 / type.actionCount);
    IndexRecord record;
    if (next < actions.size() && actions[next].action == action) {
      const std::vector<std::uint32_t>& frames = actions[next++].frames;
      const std::uint64_t problemsBefore = report.problemCount;
      std::size_t blockStart = EncodeFileAction(*animation, path, type, action, frames, centers,
                                                data, report, *work, options, nullptr);
      if (options.reduceColors && work->palette.LostColors() > 0) {
        ColorHistogram histogram;
        Bitmap bitmap;
        for (const std::uint32_t number : frames) {
          animation->RenderFrame(number, bitmap);
          histogram.AddPixels(bitmap);
        }
        const ColorReduction reduction = ReduceColors(histogram);
        report.problemCount = problemsBefore;
        data.Truncate(blockStart);
        blockStart = EncodeFileAction(*animation, path, type, action, frames, centers, data, report,
                                      *work, options, &reduction);
        report.reducedActions.push_back({action, histogram.Distinct(),
                                         static_cast<int>(reduction.colors.size()),
                                         reduction.meanError, reduction.maxError});
      }
      record = FinishBlock(*work, data, blockStart);
      const Palette& palette = work->palette;
      if (palette.LostColors() > 0) {
        report.actionsOutOfSlots.push_back({action, palette.count - 1 + palette.LostColors(),
                                            report.problemCount - problemsBefore});
      }
    }
    WriteRecord(index, action, record, options.actionStored);
  }
}

}  // namespace

LoadReport LoadAnimationFile(const std::filesystem::path& file, const AnimationType& type,
                             IndexStream& index, DataStream& data, const ProgressSink& progress,
                             const MessageSink& message, Files& files, const LoadOptions& options) {
  LoadReport report;
  try {
    LoadFileFrames(file, type, index, data, progress, files, options, report);
  } catch (const LoadCancelled&) {
    report.cancelled = true;
    return report;
  }
  if (report.problemCount > 0 && message) message(ColorProblemMessage(report.problemCount));
  return report;
}

LoadReport LoadAnimation(const SourceFolder& folder, const AnimationType& type, IndexStream& index,
                         DataStream& data, const ProgressSink& progress, const MessageSink& message,
                         Files& files, const LoadOptions& options) {
  const fs::path path = PathFromUtf8(folder.Directory());
  if (files.IsFile(path)) {
    return LoadAnimationFile(path, type, index, data, progress, message, files, options);
  }
  return LoadAnimation(folder.Scan(files), type, index, data, progress, message, files, options);
}

LoadReport LoadAnimation(const SourceContents& contents, const AnimationType& type,
                         IndexStream& index, DataStream& data, const ProgressSink& progress,
                         const MessageSink& message, Files& files, const LoadOptions& options) {
  LoadReport report;
  try {
    LoadFrames(contents, type, index, data, progress, files, options, report);
  } catch (const LoadCancelled&) {
    report.cancelled = true;
    return report;
  }
  if (report.problemCount > 0 && message) message(ColorProblemMessage(report.problemCount));
  return report;
}

}  // namespace orvane
