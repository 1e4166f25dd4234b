#include "conversion/frame_prefetcher.h"

#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "conversion/anims.h"
#include "image/image_reader.h"
#include "platform/errors.h"
#include "platform/spin_wait.h"

namespace orvane {

FramePrefetcher::FramePrefetcher(const SourceContents& contents, int firstAction, int endAction,
                                 Files& files, PipelineShape shape)
    : contents_(contents),
      endAction_(endAction),
      callerFinishesPng_(shape == PipelineShape::kReadAhead),
      files_(files),
      action_(firstAction - 1) {
  if (shape == PipelineShape::kOneThread) return;
  // Set before the thread starts, which reads it: the start orders the write before its reads.
  threaded_ = true;
  try {
    reader_ = std::thread([this] { ReadAhead(); });
  } catch (const std::system_error&) {
    // No second thread to be had: the calling thread reads each step when it asks for it.
    threaded_ = false;
  }
}

FramePrefetcher::~FramePrefetcher() {
  if (!threaded_) return;
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  released_.notify_one();
  reader_.join();
}

bool FramePrefetcher::WaitToDecodeLarge() {
  if (!threaded_) return true;  // the caller holds nothing while it reads
  std::unique_lock lock(mutex_);
  released_.wait(lock, [this] { return stopping_ || largeFrames_ == 0; });
  return !stopping_;
}

void FramePrefetcher::OpenWholeActionFile() {
  animation_.reset();
  const std::optional<SourceContents::ActionFile> file = contents_.WholeActionFile(action_);
  if (!file) return;
  std::vector<std::uint8_t> bytes;
  files_.ReadAll(file->path, bytes);
  const std::string displayPath = DisplayPath(file->path);
  animation_ = OpenAnimationFile(std::move(bytes), displayPath);
  for (std::uint32_t frame = 0; frame < animation_->FrameCount(); ++frame) {
    SourceFolder::FoundFrame found{file->path};
    found.displayPath = displayPath;
    if (const std::optional<AsepritePoint> center = animation_->Center(frame)) {
      found.center = std::pair{center->x, center->y};
    }
    found_.push_back(std::move(found));
  }
}

void FramePrefetcher::ReadFrame(Step& step) {
  // The file found when the action's frames were counted (one gone since then fails to open).
  // Each is read once: it is moved, not copied.
  step.file = std::move(found_[static_cast<std::size_t>(frame_)]);
  step.unfinished.reset();
  if (animation_) {
    animation_->RenderFrame(static_cast<std::uint32_t>(frame_), step.bitmap);
    return;
  }
  const std::filesystem::path& path = step.file.path;
  if (step.file.displayPath.empty()) step.file.displayPath = DisplayPath(path);
  const std::string_view name = step.file.displayPath;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  const auto checkSize = [&](std::uint32_t w, std::uint32_t h) {
    CheckFrameSize(w, h, name);
    width = w;
    height = h;
    if (IsLarge(static_cast<std::size_t>(width * height * sizeof(std::uint32_t)))) {
      step.bitmap = Bitmap{};  // no reused buffer beside the large one
      if (!WaitToDecodeLarge()) throw std::runtime_error("the walk was stopped");
    }
  };
  try {
    const bool leaveToCaller = callerFinishesPng_ && FewAhead();
    LoadImageFile(files_, path, name, step.bitmap, fileBytes_, checkSize,
                  leaveToCaller ? &step.unfinished : nullptr);
  } catch (const std::bad_alloc&) {
    fileBytes_ = {};
    step.bitmap = Bitmap{};
    std::string text = std::string(name) + ": out of memory while reading the frame";
    if (width != 0)
      text += " (" + std::to_string(width) + " x " + std::to_string(height) + " pixels)";
    throw Error(text);
  }
  // A large file's bytes are not kept for the next frame.
  if (fileBytes_.capacity() > kAheadBytes) fileBytes_ = {};
}

bool FramePrefetcher::Produce(Step& step) {
  if (walkOver_) return false;
  step.failure = nullptr;
  try {
    if (frame_ == frameCount_) {
      // The previous action's frames are all read: count the next action's.
      if (action_ + 1 >= endAction_) {
        walkOver_ = true;
        return false;
      }
      ++action_;
      frame_ = 0;
      found_ = contents_.FindFrames(action_);
      animation_.reset();
      if (found_.empty()) OpenWholeActionFile();
      frameCount_ = static_cast<int>(found_.size());
      step.frameCount = frameCount_;
    } else {
      step.frameCount = -1;
      ReadFrame(step);
      ++frame_;
    }
  } catch (...) {
    step.failure = std::current_exception();
    walkOver_ = true;
  }
  return true;
}

bool FramePrefetcher::FewAhead() {
  const std::lock_guard lock(mutex_);
  return ahead_.size() < kMaxSteps / 2 && aheadBytes_ < kAheadBytes / 2;
}

bool FramePrefetcher::RoomForOne() const {
  return ahead_.empty() || (ahead_.size() < kMaxSteps && aheadBytes_ < kAheadBytes);
}

bool FramePrefetcher::RoomForBatch() const {
  return ahead_.empty() ||
         (ahead_.size() + kBatch <= kMaxSteps && aheadBytes_ < kAheadBytes - kAheadBytes / 4);
}

void FramePrefetcher::ReadAhead() {
  for (;;) {
    Step step;
    {
      std::unique_lock lock(mutex_);
      if (!RoomForOne()) released_.wait(lock, [this] { return stopping_ || RoomForBatch(); });
      if (stopping_) break;
      if (!spare_.empty()) {
        step.bitmap = std::move(spare_.back());
        spare_.pop_back();
      }
    }
    const bool more = Produce(step);
    bool wake = false;
    {
      const std::lock_guard lock(mutex_);
      if (!more) break;
      aheadBytes_ += step.pixelBytes();
      if (IsLarge(step.pixelBytes())) ++largeFrames_;
      ahead_.push_back(std::move(step));
      published_.fetch_add(1, std::memory_order_release);
      wake = callerSleeps_;
    }
    if (wake) readied_.notify_one();  // no system call while the caller is awake
  }
  {
    const std::lock_guard lock(mutex_);
    readerDone_ = true;
    published_.fetch_add(1, std::memory_order_release);
  }
  readied_.notify_one();
}

FramePrefetcher::Step& FramePrefetcher::Take() {
  std::unique_lock lock(mutex_);
  if (holding_) {  // give back the step held since the last call
    holding_ = false;
    aheadBytes_ -= heldBytes_;
    bool lastLargeGone = false;
    if (IsLarge(heldBytes_)) {
      --largeFrames_;
      lastLargeGone = largeFrames_ == 0;
      held_.bitmap = Bitmap{};
    } else if (IsLarge(held_.pixelBytes())) {
      held_.bitmap = Bitmap{};  // a large frame given back through HandOver
    } else if (IsReusable(held_.bitmap)) {
      spare_.push_back(std::move(held_.bitmap));
    }
    // The reading thread waits either for room for a batch or for the last large frame to go.
    if (threaded_ && (lastLargeGone || RoomForBatch())) {
      lock.unlock();
      released_.notify_one();
      lock.lock();
    }
  }
  while (threaded_ && ahead_.empty() && !readerDone_) {
    // The reading thread is most likely busy with this very step on the other core: look again
    // for a while before going to sleep (a sleep and its wake-up cost both threads system calls).
    // Everything the reading thread hands over changes `published_`. The sleep is on a
    // condition variable, under the lock the reading thread hands over under, and that thread
    // wakes the caller only when `callerSleeps_` says it sleeps. (Not std::atomic::wait: the
    // MinGW-w64 build's one, without a futex, lost a wake-up and left both threads waiting.)
    const std::uint32_t seen = published_.load(std::memory_order_relaxed);
    lock.unlock();
    const auto changed = [&] { return published_.load(std::memory_order_acquire) != seen; };
    const bool handedOver = SpinUntil(changed, kSpinBeforeSleep);
    lock.lock();
    if (handedOver) continue;
    callerSleeps_ = true;
    readied_.wait(lock, [this] { return !ahead_.empty() || readerDone_; });
    callerSleeps_ = false;
  }
  if (!threaded_ && ahead_.empty()) {
    Step step;
    if (!spare_.empty()) {
      step.bitmap = std::move(spare_.back());
      spare_.pop_back();
    }
    if (Produce(step)) {
      aheadBytes_ += step.pixelBytes();
      if (IsLarge(step.pixelBytes())) ++largeFrames_;
      ahead_.push_back(std::move(step));
    }
  }
  if (ahead_.empty()) {
    throw std::logic_error("frame prefetcher: asked for a step after the end of the walk");
  }
  held_ = std::move(ahead_.front());
  ahead_.pop_front();
  heldBytes_ = held_.pixelBytes();
  holding_ = true;
  return held_;
}

int FramePrefetcher::NextFrameCount() {
  const Step& step = Take();
  if (step.failure) std::rethrow_exception(step.failure);
  if (step.frameCount < 0)
    throw std::logic_error("frame prefetcher: a frame where a count was due");
  return step.frameCount;
}

const Bitmap& FramePrefetcher::NextFrame() {
  Step& step = Take();
  if (step.failure) std::rethrow_exception(step.failure);
  if (step.frameCount >= 0)
    throw std::logic_error("frame prefetcher: a count where a frame was due");
  if (step.unfinished) {
    const PngRowsToFinish rows = std::move(*step.unfinished);
    step.unfinished.reset();
    FinishPngRows(rows, step.bitmap);
  }
  return step.bitmap;
}

void FramePrefetcher::HandOver(Bitmap& keep) { std::swap(held_.bitmap, keep); }

const SourceFolder::FoundFrame& FramePrefetcher::CurrentFrameFile() const { return held_.file; }

}  // namespace orvane
