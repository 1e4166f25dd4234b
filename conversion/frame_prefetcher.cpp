#include "conversion/frame_prefetcher.h"

#include <limits>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "conversion/anims.h"

namespace orvane {

FramePrefetcher::FramePrefetcher(std::string directory, int actionCount, Files& files)
    : directory_(std::move(directory)), actionCount_(actionCount), files_(files) {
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
      frameCount_ = 0;
      while (frameCount_ < std::numeric_limits<int>::max() &&
             files_.IsFile(FrameFilePath(directory_, action_, frameCount_))) {
        ++frameCount_;
      }
      step.frameCount = frameCount_;
    } else {
      step.frameCount = -1;
      LoadBitmapFile(files_, FrameFilePath(directory_, action_, frame_), step.bitmap, fileBytes_);
      ++frame_;
    }
  } catch (...) {
    step.failure = std::current_exception();
    walkOver_ = true;
  }
  return true;
}

void FramePrefetcher::ReadAhead() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (producedCount_ - releasedCount_ == kSteps) {
      // All steps are taken: sleep until half of them are free again, so that the thread wakes
      // once per few frames rather than once per frame.
      readerWaiting_ = true;
      released_.wait(lock,
                     [this] { return stopping_ || producedCount_ - releasedCount_ <= kSteps / 2; });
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
    ++producedCount_;
    produced_.notify_one();
  }
  readerDone_ = true;
  produced_.notify_one();
}

FramePrefetcher::Step& FramePrefetcher::Take() {
  std::unique_lock lock(mutex_);
  if (takenCount_ > releasedCount_) {  // give back the step held since the last call
    ++releasedCount_;
    if (readerWaiting_ && producedCount_ - releasedCount_ == kSteps / 2) released_.notify_one();
  }
  if (threaded_) {
    produced_.wait(lock, [this] { return producedCount_ > takenCount_ || readerDone_; });
  } else if (producedCount_ == takenCount_ && Produce(steps_[producedCount_ % kSteps])) {
    ++producedCount_;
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

}  // namespace orvane
