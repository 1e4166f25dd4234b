#pragma once
// When the frames of a playing action are due. The n-th frame after Play is due n delays after
// it, whatever the window's timer and drawing take: a timer that fires late (a system timer's
// tick is about 16 ms on Windows) or a frame slow to draw shortens the wait for the next frame
// instead of adding to it, so frames come at the delay on average. A window late by a whole
// delay or more (held up by a dialog, a slow disk) starts over from then instead of showing the
// frames it missed in a burst. No clock of its own: the window passes the time.

#include <chrono>

namespace orvane::viewer {

class PlaybackSchedule {
 public:
  using Clock = std::chrono::steady_clock;
  using Milliseconds = std::chrono::milliseconds;

  // Playing starts, or its delay changes, at `now`: the next frame is due `delay` later.
  // REQUIRES: delay > 0.
  void Start(Clock::time_point now, Milliseconds delay);

  // The timer fired at `now` and the window shows the next frame: how long to wait for the one
  // after it (0 when it is due already).
  Milliseconds Next(Clock::time_point now);

  Clock::time_point Due() const { return due_; }

 private:
  Clock::time_point due_{};
  Milliseconds delay_{1};
};

}  // namespace orvane::viewer
