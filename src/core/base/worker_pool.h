// A small fixed pool of threads that runs queued tasks in order of arrival; the asynchronous
// commands run on one, so that a slow network call never holds up the caller.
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
  explicit WorkerPool(std::size_t threads, WorkerPriority priority = WorkerPriority::normal);
  // Runs what is still queued, then joins the threads.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues `task`. A task that throws is dropped; its worker carries on.
  void submit(std::function<void()> task);

 private:
  void work(WorkerPriority priority);

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// The process pool of the asynchronous commands, four threads made on first use. It is never
// destroyed: like every core thread its workers end with the process, so a call still waiting
// on the network never holds up the exit.
WorkerPool& command_pool();

}  // namespace orbanel
