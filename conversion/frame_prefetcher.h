#pragma once
// Reading a load's frames ahead of the encoder, on a second thread.
//
// A load walks actions 0..N-1 in order and the frames of each action in order. The reading part
// of that walk (counting each action's frame files, reading and decoding each frame) runs here
// on a thread of its own, a few frames ahead, while the calling thread encodes. The caller gets
// everything in the walk's order: an action's frame count, then its frames, then the next
// action's count. A failure met while counting or reading is handed over in place of what it
// stopped and raised on the calling thread when the caller gets there; the reading thread stops
// at its first failure, so nothing after it is read or reported.

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "image/bitmap.h"
#include "conversion/source_folder.h"
#include "platform/files.h"

namespace orvane {

class FramePrefetcher {
 public:
  // Starts the walk over actions 0..actionCount-1 of `folder`.
  // `files` is used by the reading thread only, and only until this object is destroyed.
  // REQUIRES: `files` outlives this object and nothing else uses it meanwhile.
  FramePrefetcher(SourceFolder folder, int actionCount, Files& files);
  // Stops the reading thread (which ends after the file it is reading) and waits for it.
  ~FramePrefetcher();
  FramePrefetcher(const FramePrefetcher&) = delete;
  FramePrefetcher& operator=(const FramePrefetcher&) = delete;

  // The frame count of the next action: F when its frame files 0..F-1 exist and F does not.
  // REQUIRES: called for actions 0, 1, ... in turn, each after all frames of the one before.
  int NextFrameCount();

  // The next frame of the current action, decoded. Raises what reading its file raised
  // (FileError, BitmapError, ...). The bitmap stays valid until the next call on this object.
  // REQUIRES: fewer calls since the last NextFrameCount() than the count it returned.
  const Bitmap& NextFrame();
  // The file the frame NextFrame() last returned was read from.
  // REQUIRES: NextFrame() returned a frame since the last NextFrameCount().
  const SourceFolder::FoundFrame& CurrentFrameFile() const;

 private:
  // One step of the walk: an action's frame count, or one frame, or the failure that stopped it.
  // Each step has cache lines of its own, so that the reading thread filling one step does not
  // slow down the encoder reading its neighbour.
  struct alignas(64) Step {
    int frameCount = -1;  // the count, or -1 for a frame
    Bitmap bitmap;
    SourceFolder::FoundFrame file;  // of a frame
    std::exception_ptr failure;
    std::size_t pixelBytes = 0;  // of a frame, counted in aheadBytes_ while it is ahead
  };
  // Steps the reading thread may be ahead of the caller (including the one the caller holds).
  static constexpr std::size_t kSteps = 8;
  // Decoded pixel bytes it may be ahead, so that large frames do not multiply the memory a load
  // needs: beyond this it waits, unless the caller would otherwise have nothing to take next.
  static constexpr std::size_t kAheadBytes = std::size_t{8} << 20;
  // Steps the caller, once it had to wait, waits for before it goes on (fewer when the walk
  // ends or the reading thread cannot go further).
  static constexpr std::size_t kCallerBatch = 2;

  // Fills `step` with the walk's next step (on the reading thread, or on the calling thread when
  // no thread could be started). Returns false when the walk is over.
  bool Produce(Step& step);
  void ReadAhead();
  // The next step, once the reading thread has produced it; gives back the step held before.
  Step& Take();
  // Whether the reading thread may fill another step now; and, once it had to wait, whether it
  // may go on (when half the steps are free, so that it wakes once per few frames).
  // REQUIRES: the lock is held.
  bool RoomForOne() const;
  bool RoomToGoOn() const;
  // Whether the caller, waiting for a step, may go on. REQUIRES: the lock is held.
  bool ReadyToGoOn() const;
  // Hands the step just filled over to the caller's side. REQUIRES: the lock is held.
  void Publish(Step& step);

  const SourceFolder folder_;
  const int actionCount_;
  Files& files_;

  // The walk's position; used by the producing side only.
  int action_ = -1;
  int frame_ = 0;
  int frameCount_ = 0;
  bool walkOver_ = false;
  std::vector<std::uint8_t> fileBytes_;

  std::array<Step, kSteps> steps_;  // a ring: step i lives in steps_[i % kSteps]
  std::mutex mutex_;
  std::condition_variable produced_;  // the caller waits here for a new step
  std::condition_variable released_;  // the reading thread waits here for room
  std::size_t producedCount_ = 0;     // steps produced so far
  std::size_t releasedCount_ = 0;     // steps the caller is done with
  std::size_t takenCount_ = 0;        // steps handed to the caller (caller's side only)
  std::size_t aheadBytes_ = 0;        // pixel bytes of the steps produced and not released
  bool readerDone_ = false;           // the reading thread has ended
  bool readerWaiting_ = false;        // the reading thread waits for free steps
  bool callerWaiting_ = false;        // the caller waits for steps
  bool stopping_ = false;
  bool threaded_ = false;
  std::thread reader_;  // last: started once everything above exists
};

}  // namespace orvane
