// A small pool of threads that runs queued tasks in order of arrival; the asynchronous commands
// run on such pools, so that a slow network call never holds up the caller.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace orbanel {

// Low: the threads run at the lowest scheduling priority (nice 19), for work nobody waits on
// that must not take the processor from the sampling or the window.
enum class WorkerPriority { normal, low };

class WorkerPool {
 public:
  // Threads are made when tasks wait and none is free, up to `max_threads`; past that, tasks
  // wait their turn. A pool that is never used costs no thread.
  explicit WorkerPool(std::size_t max_threads, WorkerPriority priority = WorkerPriority::normal);
  // Runs what is still queued, then joins the threads.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues `task`. A task that throws is dropped; its worker carries on.
  void submit(std::function<void()> task);

  // Threads made so far (never more than the maximum).
  [[nodiscard]] std::size_t threads() const;

 private:
  void work();

  const std::size_t max_threads_;
  const WorkerPriority priority_;
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  std::size_t idle_ = 0;  // workers waiting for a task
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace orbanel
