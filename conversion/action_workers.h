#pragma once
// Actions 0..N-1 worked on whole, each by one of several worker threads, and handed to the
// calling thread in action order.
//
// A load's actions are independent: each is read, decoded and encoded into a block of its own,
// and only their places in the data store follow one another. Here each worker takes the next
// action not yet taken and fills that action's result (a `Result`, reused from action to action
// so that its buffers are too); the calling thread takes the results in action order and puts
// them in place. The calling thread is one of the workers: while the result it waits for is not
// ready it takes the next action itself (N workers are N - 1 threads besides it, which is also
// what keeps the threads' memory arenas and stacks down). The workers stay at most `ahead`
// actions ahead of the oldest result not yet given back, and start no action but the one the
// caller waits for while the filled results not yet given back hold `byteBudget` bytes or more,
// so memory holds the budget, the result being placed and one result per worker at most.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace orvane {

template <typename Result>
class ActionWorkers {
 public:
  // Fills the result of `action` on worker `worker` (0..Workers()-1; Workers()-1 is the calling
  // thread), reading `stopping` between steps (set: the rest of the action is not wanted), and
  // returns the bytes the result holds. Must not throw: a failure goes into the result.
  using Work = std::function<std::size_t(int worker, int action, Result& result,
                                         const std::atomic<bool>& stopping)>;

  // Starts up to `workers` - 1 threads (fewer when the system gives fewer: see Workers()) over
  // actions 0..actionCount-1. REQUIRES: workers >= 1, ahead >= 2.
  ActionWorkers(int workers, int actionCount, int ahead, std::size_t byteBudget, Work work)
      : actionCount_(actionCount),
        byteBudget_(byteBudget),
        work_(std::move(work)),
        results_(static_cast<std::size_t>(ahead)),
        done_(static_cast<std::size_t>(ahead), false),
        bytes_(static_cast<std::size_t>(ahead), 0) {
    threads_.reserve(static_cast<std::size_t>(workers - 1));
    for (int worker = 0; worker < workers - 1; ++worker) {
      try {
        threads_.emplace_back([this, worker] { Run(worker); });
      } catch (const std::system_error&) {
        break;  // no more threads to be had
      }
    }
  }

  // Stops the workers (each ends after its current step) and waits for them.
  ~ActionWorkers() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    stoppingFlag_.store(true, std::memory_order_relaxed);
    changed_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }

  ActionWorkers(const ActionWorkers&) = delete;
  ActionWorkers& operator=(const ActionWorkers&) = delete;

  // The workers: the threads started and the calling thread.
  int Workers() const { return static_cast<int>(threads_.size()) + 1; }

  // The next action's result (actions 0, 1, 2, ... in turn), once it is filled: meanwhile the
  // calling thread works on the next action not yet taken, or waits. The result stays the
  // caller's until the next call. REQUIRES: fewer calls than actionCount.
  Result& Next() {
    std::unique_lock lock(mutex_);
    if (taken_ > 0) {  // give back the result taken last: its slot may take a later action
      done_[Slot(taken_ - 1)] = false;
      heldBytes_ -= bytes_[Slot(taken_ - 1)];
      ++givenBack_;
      lock.unlock();
      changed_.notify_all();
      lock.lock();
    }
    const std::size_t slot = Slot(taken_);
    while (!done_[slot]) {
      if (!MayStart()) {
        changed_.wait(lock);
        continue;
      }
      const int action = started_++;
      lock.unlock();
      Fill(Workers() - 1, action);
      lock.lock();
    }
    ++taken_;
    return results_[slot];
  }

 private:
  std::size_t Slot(int action) const { return static_cast<std::size_t>(action) % results_.size(); }

  // Whether an action may be started now. REQUIRES: the lock is held.
  bool MayStart() const {
    if (started_ >= actionCount_) return false;
    if (started_ == taken_) return true;  // the one the caller waits for next (its slot is free)
    return started_ < givenBack_ + static_cast<int>(results_.size()) && heldBytes_ < byteBudget_;
  }

  // Works on `action` and marks its result filled. REQUIRES: the lock is not held.
  void Fill(int worker, int action) {
    const std::size_t bytes = work_(worker, action, results_[Slot(action)], stoppingFlag_);
    {
      const std::lock_guard lock(mutex_);
      done_[Slot(action)] = true;
      bytes_[Slot(action)] = bytes;
      heldBytes_ += bytes;
    }
    changed_.notify_all();
  }

  void Run(int worker) {
    for (;;) {
      int action = 0;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopping_ || started_ >= actionCount_ || MayStart(); });
        if (stopping_ || started_ >= actionCount_) return;
        action = started_++;
      }
      Fill(worker, action);
    }
  }

  const int actionCount_;
  const std::size_t byteBudget_;
  const Work work_;
  std::vector<Result> results_;  // action a's in slot a % ahead
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<bool> done_;          // by slot: its result is filled and not yet given back
  std::vector<std::size_t> bytes_;  // by slot: the bytes its filled result holds
  std::size_t heldBytes_ = 0;       // of the filled results not yet given back
  int started_ = 0;                 // actions taken by workers
  int taken_ = 0;                   // results taken by the caller
  int givenBack_ = 0;               // results the caller is done with
  bool stopping_ = false;
  std::atomic<bool> stoppingFlag_{false};  // stopping_, for the work to read without the lock
  std::vector<std::thread> threads_;       // last: started once everything above exists
};

}  // namespace orvane
