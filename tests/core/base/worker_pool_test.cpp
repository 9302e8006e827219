/*
 * Tests WorkerPool. Every queued task runs before the pool is destroyed, even when some tasks
 * throw. Threads start only as tasks wait, up to the bound given. WorkerPriority::low lowers the
 * nice value of the workers and not of the caller.
 */
#include "core/base/worker_pool.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>

namespace orbanel {
namespace {

TEST(WorkerPool, RunsEveryQueuedTaskBeforeItGoes) {
  std::atomic<int> done{0};
  {
    WorkerPool pool(3);
    for (int i = 0; i < 200; ++i)
      pool.submit([&done, i] {
        // i = 0, 50, 100 and 150 throw, four of the 200 tasks, so 196 finish. The throws do not
        // stop the pool from running the rest.
        if (i % 50 == 0) throw std::runtime_error("dropped");
        ++done;
      });
  }
  // The pool's scope has closed, so its destructor has already run every queued task.
  EXPECT_EQ(done, 196);
}

// Threads come as tasks wait, never more than the bound; the rest wait their turn.
TEST(WorkerPool, MakesThreadsOnDemandUpToItsBound) {
  struct Row {
    const char* name;
    std::size_t bound;
    int tasks;
    std::size_t threads;
  } rows[] = {
      {"unused pool", 3, 0, 0},
      {"fewer tasks than the bound", 8, 3, 3},
      {"more tasks than the bound", 2, 6, 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::atomic<bool> go{false};
    std::atomic<int> done{0};
    {
      WorkerPool pool(row.bound);
      // Each task spins until go is set. When threads() is read no task has finished, so every
      // task is still holding a thread or waiting for one.
      for (int i = 0; i < row.tasks; ++i)
        pool.submit([&] {
          while (!go) std::this_thread::yield();
          ++done;
        });
      EXPECT_EQ(pool.threads(), row.threads);
      // This has to come before the pool leaves its scope. The destructor runs every queued task,
      // and the spinning tasks would never end.
      go = true;
    }
    EXPECT_EQ(done, row.tasks);
  }
}

TEST(WorkerPool, LowPriorityThreadsRunAtTheLowestNiceValueAndLeaveTheCallerAlone) {
  // gettid reads the nice value of this thread alone, which the low-priority case must leave
  // untouched.
  const int caller = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  const struct {
    const char* name;
    WorkerPriority priority;
    int nice;
  } cases[] = {{"normal", WorkerPriority::normal, caller}, {"low", WorkerPriority::low, 19}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::promise<int> seen;
    {
      WorkerPool pool(1, c.priority);
      pool.submit([&seen] { seen.set_value(getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()))); });
    }
    // The pool is already destroyed here, so the task has run and the value is set.
    EXPECT_EQ(seen.get_future().get(), c.nice);
    EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())), caller);
  }
}

}  // namespace
}  // namespace orbanel
