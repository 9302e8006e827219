#include "core/base/worker_pool.h"

#include <sys/resource.h>
#include <unistd.h>

namespace orbanel {

WorkerPool::WorkerPool(std::size_t max_threads, WorkerPriority priority)
    : max_threads_(max_threads == 0 ? 1 : max_threads), priority_(priority) {}

WorkerPool::~WorkerPool() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    threads = std::move(threads_);
  }
  ready_.notify_all();
  for (auto& t : threads) t.join();
}

void WorkerPool::submit(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
    // Every waiting task beyond the free workers gets a thread of its own while the bound allows.
    if (queue_.size() > idle_ && threads_.size() < max_threads_) threads_.emplace_back([this] { work(); });
  }
  ready_.notify_one();
}

std::size_t WorkerPool::threads() const {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

void WorkerPool::work() {
  // On Linux a nice value belongs to the thread, not the process. Raising it needs no
  // privilege; a refusal leaves the thread at normal priority, which is still correct.
  if (priority_ == WorkerPriority::low) (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      ++idle_;
      ready_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      --idle_;
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    try {
      task();
    } catch (...) {
      // The task's owner answers its own failures; a worker must outlive any one task.
    }
  }
}

}  // namespace orbanel
