#pragma once
// Reading a load's frames ahead of the encoder, on a second thread.
//
// A load walks actions 0..N-1 in order and the frames of each action in order. The reading part
// of that walk (each action's frame files as the folder's listing gives them, reading and
// decoding each frame) runs here on a thread of its own, ahead of the encoder, while the calling
// thread encodes. The caller gets everything in the walk's order: an action's frame count, then
// its frames, then the next action's count. A failure met while counting or reading is handed
// over in place of what it stopped and raised on the calling thread when the caller gets there;
// the reading thread stops at its first failure, so nothing after it is read or reported.
//
// Memory: the steps ahead are a bounded queue holding at most kAheadBytes of decoded pixels
// (a step is always allowed when the queue is empty). A frame whose pixels alone exceed that
// budget (a large frame) is read and decoded only while no other large frame is queued or held
// by the caller, so a load needs at most the largest frame, its file and the budget beside its
// output.
//
// A reading thread that found the queue full waits until there is room for kBatch more steps,
// so that while the encoder is the slower of the two it wakes the reader about once per kBatch
// frames rather than once per frame. (A caller that finds nothing ready takes the first step as
// soon as it is: waiting for a batch there left the encoder idle, and measured slower, when the
// reading thread shared its core with another program.) That caller first looks again for up
// to kSpinBeforeSleep before it goes to sleep: the reading thread, on the other core, is most
// often about to hand the step over, and a sleep and its wake-up cost each side a system call
// per frame where frames are small. With PipelineShape::kOneThread no
// thread is started and the caller reads each step when it asks for it.
//
// With the reading thread, the decoding of PNG frames of the common form (8-bit RGB or RGBA) is
// shared while the caller keeps up: when fewer than half the steps (and bytes) allowed are
// ahead, the reading thread only inflates a frame's rows and leaves undoing their filters and
// making them pixels to the caller, which does it when it takes the frame (png_reader.h,
// FinishPngRows); when more are ahead it decodes the frame whole, as it does other frames. The
// frames and their order are the same either way; a frame whose rows turn out unsound is refused
// when the caller takes it, with the same error, and the reading thread may by then have read
// the files after it.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "conversion/pipeline_shape.h"
#include "conversion/source_folder.h"
#include "image/animation_file.h"
#include "image/bitmap.h"
#include "image/png_reader.h"
#include "platform/files.h"

namespace orvane {

class FramePrefetcher {
 public:
  // Starts the walk over actions firstAction..endAction-1 of the folder `contents` lists.
  // `files` is used by the reading thread only, and only until this object is destroyed.
  // REQUIRES: `contents` and `files` outlive this object, nothing else uses `files` meanwhile
  // (unless it may be used from several threads at once); 0 <= firstAction <= endAction.
  FramePrefetcher(const SourceContents& contents, int firstAction, int endAction, Files& files,
                  PipelineShape shape = PipelineShape::kReadAhead);
  // Stops the reading thread (which ends after the file it is reading) and waits for it.
  ~FramePrefetcher();
  FramePrefetcher(const FramePrefetcher&) = delete;
  FramePrefetcher& operator=(const FramePrefetcher&) = delete;

  // The frame count of the next action: F when its frame files 0..F-1 exist and F does not.
  // REQUIRES: called for the actions in turn, each after all frames of the one before.
  int NextFrameCount();

  // The next frame of the current action, decoded. Raises what reading its file raised
  // (FileError, BitmapError, EncodeError for a frame too large to encode, Error when memory ran
  // out while reading it). The bitmap stays valid until the next call on this object.
  // REQUIRES: fewer calls since the last NextFrameCount() than the count it returned.
  const Bitmap& NextFrame();
  // Swaps the frame NextFrame() last returned into `keep`; what `keep` held becomes this
  // object's (its buffer may be reused for a later frame).
  // REQUIRES: NextFrame() returned a frame since the last call of NextFrame or NextFrameCount.
  void HandOver(Bitmap& keep);
  // The file the frame NextFrame() last returned was read from.
  // REQUIRES: NextFrame() returned a frame since the last NextFrameCount().
  const SourceFolder::FoundFrame& CurrentFrameFile() const;

  // Decoded pixel bytes the reading thread may hold ahead of the caller.
  static constexpr std::size_t kAheadBytes = std::size_t{8} << 20;

 private:
  // One step of the walk: an action's frame count, or one frame, or the failure that stopped it.
  struct Step {
    int frameCount = -1;  // the count, or -1 for a frame
    Bitmap bitmap;
    SourceFolder::FoundFrame file;              // of a frame
    std::optional<PngRowsToFinish> unfinished;  // the decoding left to the caller
    std::exception_ptr failure;
    std::size_t pixelBytes() const { return bitmap.pixels.size() * sizeof(std::uint32_t); }
  };
  // Steps the reading thread may be ahead (small frames; the byte budget usually binds first).
  static constexpr std::size_t kMaxSteps = 16;
  // Room a reading thread that found the queue full waits for (see above).
  static constexpr std::size_t kBatch = 4;
  // How long a caller that finds nothing ready looks again before it goes to sleep (see above).
  static constexpr std::chrono::microseconds kSpinBeforeSleep{50};

  static bool IsLarge(std::size_t pixelBytes) { return pixelBytes > kAheadBytes; }
  // Whether a given-back frame's buffer is kept for a later frame: small ones only, so that the
  // kept buffers stay within the budget however many there are.
  static bool IsReusable(const Bitmap& bitmap) {
    const std::size_t capacity = bitmap.pixels.capacity() * sizeof(std::uint32_t);
    return capacity > 0 && capacity <= kAheadBytes / kMaxSteps;
  }

  // Fills `step` with the walk's next step (on the reading thread, or on the calling thread when
  // no thread could be started). Returns false when the walk is over.
  bool Produce(Step& step);
  // Opens the current action's whole-action file, when it has one, and lists its frames.
  void OpenWholeActionFile();
  void ReadFrame(Step& step);
  // Whether fewer than half the steps and bytes allowed are ahead: the caller keeps up.
  bool FewAhead();
  // Waits until a large frame may be decoded (see above); false when the walk is being stopped.
  bool WaitToDecodeLarge();
  void ReadAhead();
  // Gives back the step the caller held and hands over the next one.
  Step& Take();
  // REQUIRES (both): the lock is held.
  bool RoomForOne() const;
  // Room for a batch of steps: what a reading thread that found no room waits for.
  bool RoomForBatch() const;

  const SourceContents& contents_;
  const int endAction_;
  // PNG frames' last decoding step left to NextFrame (with PipelineShape::kReadAhead).
  const bool callerFinishesPng_;
  Files& files_;

  // The walk's position; used by the producing side only.
  int action_;  // before the first call: firstAction - 1
  int frame_ = 0;
  int frameCount_ = 0;
  std::vector<SourceFolder::FoundFrame> found_;  // the current action's frame files, as counted
  // The current action's whole-action file (q.aseprite, q.gif) when it has no frame files.
  std::unique_ptr<AnimationFile> animation_;
  bool walkOver_ = false;
  std::vector<std::uint8_t> fileBytes_;

  std::mutex mutex_;
  std::condition_variable released_;  // the reading thread waits here for room
  std::deque<Step> ahead_;            // produced, not yet taken
  std::size_t aheadBytes_ = 0;        // pixel bytes in ahead_ and held_
  int largeFrames_ = 0;               // large frames in ahead_ and held_
  std::vector<Bitmap> spare_;         // small frames' buffers, for reuse
  bool readerDone_ = false;
  // Steps handed over so far, and 1 more once the reader is done (counting on, past its top):
  // what a caller waiting for a step spins on, without the lock. Changed under it.
  std::atomic<std::uint32_t> published_{0};
  std::condition_variable readied_;  // a caller that found nothing after its spin sleeps here
  bool callerSleeps_ = false;        // it does: the reading thread wakes it
  bool stopping_ = false;
  Step held_;                  // the caller's current step (caller's side only)
  std::size_t heldBytes_ = 0;  // its pixel bytes as counted in aheadBytes_
  bool holding_ = false;
  bool threaded_ = false;
  std::thread reader_;  // last: started once everything above exists
};

}  // namespace orvane
