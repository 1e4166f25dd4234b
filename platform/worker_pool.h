#pragma once
// A fixed set of worker threads that run tasks in the order they were handed in.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace orvane {

class WorkerPool {
 public:
  // Starts `threads` worker threads (fewer when the system gives fewer; with none, Submit runs
  // each task itself). REQUIRES: threads >= 1.
  explicit WorkerPool(int threads);
  // Drops the tasks no worker has started, waits for the running ones and ends the threads.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues `task` for the next free worker. A task must not throw: whatever it produces,
  // failures included, it hands over itself.
  void Submit(std::function<void()> task);

 private:
  void Work();

  std::mutex mutex_;
  std::condition_variable queued_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;  // last: started once everything above exists
};

}  // namespace orvane
