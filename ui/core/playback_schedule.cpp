#include "ui/core/playback_schedule.h"

#include <algorithm>

namespace orvane::viewer {

void PlaybackSchedule::Start(Clock::time_point now, Milliseconds delay) {
  delay_ = std::max(delay, Milliseconds{1});
  due_ = now + delay_;
}

PlaybackSchedule::Milliseconds PlaybackSchedule::Next(Clock::time_point now) {
  due_ += delay_;
  if (due_ <= now) due_ = now + delay_;  // a whole delay late: no burst of missed frames
  // Rounded up: a timer that fires a fraction early would find the frame not yet due.
  return std::chrono::ceil<Milliseconds>(due_ - now);
}

}  // namespace orvane::viewer
