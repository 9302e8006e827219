#include "core/base/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

namespace orbanel {
namespace {

TEST(WorkerPool, RunsEveryQueuedTaskBeforeItGoes) {
  std::atomic<int> done{0};
  {
    WorkerPool pool(3);
    for (int i = 0; i < 200; ++i) pool.submit([&done, i] {
        if (i % 50 == 0) throw std::runtime_error("dropped");
        ++done;
      });
  }
  EXPECT_EQ(done, 196);
}

}  // namespace
}  // namespace orbanel
