// When a playing action's frames are due: from Play on at whole delays, with a late timer or a
// slow frame shortening the next wait, and a start over after a long hold-up.

#include "ui/core/playback_schedule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace orvane::viewer {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using Clock = PlaybackSchedule::Clock;

const Clock::time_point kPlay{};  // the fake clock's time of the Play click

Clock::time_point At(microseconds since) { return kPlay + since; }

TEST(PlaybackSchedule, TheNextWaitMakesUpForALateTick) {
  struct Case {
    const char* what;
    int delay;
    std::vector<int> ticks;  // when the timer fires, microseconds after Play
    std::vector<int> waits;  // what each tick asks to wait, milliseconds
  };
  const std::vector<Case> cases = {
      {"on time", 100, {100'000, 200'000, 300'000}, {100, 100, 100}},
      {"a late tick shortens the next wait", 100, {116'000, 200'000}, {84, 100}},
      {"a tick held up by slow drawing", 40, {40'000, 115'000, 120'000}, {40, 5, 40}},
      {"a part of a millisecond is waited out whole", 40, {40'400}, {40}},
      {"a whole delay late starts over from the tick", 100, {250'000, 350'000}, {100, 100}},
  };
  for (const Case& c : cases) {
    PlaybackSchedule schedule;
    schedule.Start(kPlay, milliseconds(c.delay));
    EXPECT_EQ(schedule.Due(), At(milliseconds(c.delay))) << c.what;
    for (std::size_t i = 0; i < c.ticks.size(); ++i) {
      EXPECT_EQ(schedule.Next(At(microseconds(c.ticks[i]))), milliseconds(c.waits[i]))
          << c.what << ", tick " << i;
    }
  }
}

TEST(PlaybackSchedule, ANewDelayCountsFromWhenItIsSet) {
  PlaybackSchedule schedule;
  schedule.Start(kPlay, milliseconds(100));
  schedule.Next(At(milliseconds(100)));
  schedule.Start(At(milliseconds(130)), milliseconds(40));
  EXPECT_EQ(schedule.Due(), At(milliseconds(170)));
  EXPECT_EQ(schedule.Next(At(milliseconds(170))), milliseconds(40));
}

// A timer that fires only on the system's ticks of 15.625 ms (as Windows' does), a few seconds
// of play: frames come at the delay on average (a periodic timer of that system gives 109 ms
// for 100 and 47 ms for 40), and none more than a tick late.
TEST(PlaybackSchedule, ACoarseTimerKeepsTheDelayOnAverage) {
  const microseconds tick(15'625);
  const auto nextTick = [&](microseconds t) { return (t + tick - microseconds(1)) / tick * tick; };
  for (const int delay : {40, 100}) {
    PlaybackSchedule schedule;
    schedule.Start(kPlay, milliseconds(delay));
    microseconds now(0);
    microseconds wait = milliseconds(delay);
    std::vector<microseconds> shown;
    for (int frame = 0; frame < 100; ++frame) {
      now = nextTick(now + wait);
      shown.push_back(now);
      wait = schedule.Next(At(now));
    }
    std::vector<double> intervals;
    for (std::size_t i = 1; i < shown.size(); ++i)
      intervals.push_back(static_cast<double>((shown[i] - shown[i - 1]).count()) / 1000);
    const double mean = (static_cast<double>((shown.back() - shown.front()).count()) / 1000) /
                        static_cast<double>(intervals.size());
    EXPECT_NEAR(mean, delay, delay * 0.01) << delay;
    EXPECT_LE(*std::max_element(intervals.begin(), intervals.end()), delay + 15.625) << delay;
  }
}

}  // namespace
}  // namespace orvane::viewer
