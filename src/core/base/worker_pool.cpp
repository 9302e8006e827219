#include "core/base/worker_pool.h"

#include <sys/resource.h>
#include <unistd.h>

namespace orbanel {

WorkerPool::WorkerPool(std::size_t threads, WorkerPriority priority) {
  threads_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this, priority] { work(priority); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  for (auto& t : threads_) t.join();
}

void WorkerPool::submit(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
  }
  ready_.notify_one();
}

void WorkerPool::work(WorkerPriority priority) {
  // On Linux a nice value belongs to the thread, not the process. Raising it needs no
  // privilege; a refusal leaves the thread at normal priority, which is still correct.
  if (priority == WorkerPriority::low) (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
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

WorkerPool& command_pool() {
  static WorkerPool* pool = new WorkerPool(4);
  return *pool;
}

}  // namespace orbanel
