#include "conversion/frame_prefetcher.h"

#include <limits>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "conversion/anims.h"
#include "image/image_reader.h"

namespace orvane {

FramePrefetcher::FramePrefetcher(SourceFolder folder, int actionCount, Files& files)
    : folder_(std::move(folder)), actionCount_(actionCount), files_(files) {
  try {
    reader_ = std::thread([this] { ReadAhead(); });
    threaded_ = true;
  } catch (const std::system_error&) {
    // No second thread to be had: the calling thread reads each step when it asks for it.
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

bool FramePrefetcher::Produce(Step& step) {
  if (walkOver_) return false;
  step.failure = nullptr;
  try {
    if (frame_ == frameCount_) {
      // The previous action's frames are all read: count the next action's.
      if (action_ + 1 >= actionCount_) {
        walkOver_ = true;
        return false;
      }
      ++action_;
      frame_ = 0;
      frameCount_ = folder_.CountFrames(files_, action_);
      step.frameCount = frameCount_;
    } else {
      step.frameCount = -1;
      // A file gone since the count is reported under the BMP file's name.
      step.file = folder_.FrameFile(files_, action_, frame_)
                      .value_or(SourceFolder::FoundFrame{folder_.FramePath(action_, frame_)});
      LoadImageFile(files_, step.file.path, step.bitmap, fileBytes_);
      ++frame_;
    }
  } catch (...) {
    step.failure = std::current_exception();
    walkOver_ = true;
  }
  return true;
}

bool FramePrefetcher::RoomForOne() const {
  const std::size_t ahead = producedCount_ - releasedCount_;
  return ahead < kSteps && (aheadBytes_ < kAheadBytes || ahead < 2);
}

bool FramePrefetcher::RoomToGoOn() const {
  const std::size_t ahead = producedCount_ - releasedCount_;
  return ahead <= kSteps / 2 && (aheadBytes_ < kAheadBytes / 2 || ahead < 2);
}

bool FramePrefetcher::ReadyToGoOn() const {
  const std::size_t ready = producedCount_ - takenCount_;
  return readerDone_ || ready >= kCallerBatch || (ready > 0 && readerWaiting_);
}

void FramePrefetcher::Publish(Step& step) {
  const bool frame = step.frameCount < 0 && !step.failure;
  step.pixelBytes = frame ? step.bitmap.pixels.size() * sizeof(std::uint32_t) : 0;
  aheadBytes_ += step.pixelBytes;
  ++producedCount_;
}

// Each side wakes the other only after letting go of the lock, so that the woken thread does
// not at once wait for the lock in turn.
void FramePrefetcher::ReadAhead() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!RoomForOne()) {
      readerWaiting_ = true;
      if (callerWaiting_) {
        lock.unlock();
        produced_.notify_one();
        lock.lock();
      }
      released_.wait(lock, [this] { return stopping_ || RoomToGoOn(); });
      readerWaiting_ = false;
    }
    if (stopping_) break;
    // The caller never touches a step that is neither produced nor held, so it is filled
    // without the lock.
    Step& step = steps_[producedCount_ % kSteps];
    lock.unlock();
    const bool more = Produce(step);
    lock.lock();
    if (!more) break;
    Publish(step);
    if (callerWaiting_ && ReadyToGoOn()) {
      lock.unlock();
      produced_.notify_one();
      lock.lock();
    }
  }
  readerDone_ = true;
  lock.unlock();
  produced_.notify_one();
}

FramePrefetcher::Step& FramePrefetcher::Take() {
  std::unique_lock lock(mutex_);
  if (takenCount_ > releasedCount_) {  // give back the step held since the last call
    Step& held = steps_[releasedCount_ % kSteps];
    aheadBytes_ -= held.pixelBytes;
    // A large frame's pixels are not kept for reuse: every step could end up holding one.
    if (held.bitmap.pixels.capacity() * sizeof(std::uint32_t) > kAheadBytes / kSteps) {
      held.bitmap = Bitmap{};
    }
    ++releasedCount_;
    if (readerWaiting_ && RoomToGoOn()) {
      lock.unlock();
      released_.notify_one();
      lock.lock();
    }
  }
  if (threaded_) {
    if (producedCount_ == takenCount_) {
      // Nothing to take: sleep until a few steps are ready, so that this thread too wakes once
      // per few frames when the reading is the slower side.
      callerWaiting_ = true;
      produced_.wait(lock, [this] { return ReadyToGoOn(); });
      callerWaiting_ = false;
    }
  } else if (Step& next = steps_[producedCount_ % kSteps];
             producedCount_ == takenCount_ && Produce(next)) {
    Publish(next);
  }
  if (producedCount_ == takenCount_) {
    throw std::logic_error("frame prefetcher: asked for a step after the end of the walk");
  }
  return steps_[takenCount_++ % kSteps];
}

int FramePrefetcher::NextFrameCount() {
  const Step& step = Take();
  if (step.failure) std::rethrow_exception(step.failure);
  if (step.frameCount < 0) throw std::logic_error("frame prefetcher: a frame where a count was due");
  return step.frameCount;
}

const Bitmap& FramePrefetcher::NextFrame() {
  const Step& step = Take();
  if (step.failure) std::rethrow_exception(step.failure);
  if (step.frameCount >= 0) throw std::logic_error("frame prefetcher: a count where a frame was due");
  return step.bitmap;
}

const SourceFolder::FoundFrame& FramePrefetcher::CurrentFrameFile() const {
  return steps_[(takenCount_ - 1) % kSteps].file;
}

}  // namespace orvane
