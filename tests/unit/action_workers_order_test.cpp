// Actions worked on by several workers and handed over in action order: every action is worked
// on once and comes out in turn whatever the number of workers, and the workers keep within how
// far ahead they may be (in actions, and in bytes of results waiting).

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "conversion/action_workers.h"

namespace orvane {
namespace {

struct Numbered {
  int action = -1;
};

struct Case {
  const char* name;
  int workers;
  int ahead;
  std::size_t byteBudget;
  std::size_t bytesEach;  // what each result holds
  // How far an action started may be past the results the caller asked for so far.
  int maxLead;
};

TEST(ActionWorkers, HandEveryActionOverOnceInOrderWithinTheirLead) {
  constexpr int kActions = 300;
  const Case cases[] = {
      {"one worker: the calling thread", 1, 2, 1000, 1, 1},
      {"two workers", 2, 4, 1000, 1, 3},
      {"four workers, a short lead", 4, 2, 1000, 1, 1},
      {"four workers, the byte budget binds before the lead", 4, 16, 10, 10, 4 + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::atomic<int>> worked(kActions);
    std::atomic<int> calls{0};  // calls of Next begun
    std::atomic<int> furthestLead{0};
    std::atomic<int> finished{0};
    {
      ActionWorkers<Numbered> workers(
          c.workers, kActions, c.ahead, c.byteBudget,
          [&](int worker, int action, Numbered& result, const std::atomic<bool>&) {
            EXPECT_GE(worker, 0);
            EXPECT_LT(worker, c.workers);
            // Results given back so far: calls - 1 at most (the caller holds the last one).
            const int lead = action - std::max(calls.load() - 1, 0);
            int seen = furthestLead.load();
            while (lead > seen && !furthestLead.compare_exchange_weak(seen, lead)) {
            }
            ++worked[static_cast<std::size_t>(action)];
            result.action = action;
            ++finished;
            return c.bytesEach;
          });
      // The threads besides the caller get a start: each finishes an action before the first
      // result is asked for (a generous bound on the wait, no fixed sleep).
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (finished.load() < c.workers - 1 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
      }
      for (int action = 0; action < kActions; ++action) {
        ++calls;
        EXPECT_EQ(workers.Next().action, action);
      }
    }
    for (int action = 0; action < kActions; ++action) {
      EXPECT_EQ(worked[static_cast<std::size_t>(action)].load(), 1) << "action " << action;
    }
    EXPECT_LE(furthestLead.load(), c.maxLead);
  }
}

TEST(ActionWorkers, StopWorkingWhenDroppedPartWay) {
  constexpr int kActions = 1000;
  std::atomic<int> worked{0};
  {
    ActionWorkers<Numbered> workers(
        3, kActions, 6, 1000, [&](int, int action, Numbered& result, const std::atomic<bool>&) {
          ++worked;
          result.action = action;
          return std::size_t{1};
        });
    for (int action = 0; action < 10; ++action) EXPECT_EQ(workers.Next().action, action);
  }
  // Dropped after 10 results, the workers end: at most a lead's worth of actions more.
  EXPECT_LE(worked.load(), 10 + 6);
}

}  // namespace
}  // namespace orvane
