#include "util/running_tasks.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace qm::util {
namespace {

// The exit waits for the count: a task that throws must not leave it up.
TEST(RunningTasks, ATaskThatThrowsStillEndsItsCount) {
  WorkerPool pool;
  RunningTasks tasks;
  tasks.spawn_blocking(pool, [] { throw std::runtime_error("failed"); });
  int ran = 0;
  tasks.spawn_blocking(pool, [&ran] { ++ran; });
  tasks.wait_idle();
  EXPECT_EQ(ran, 1);
}

}  // namespace
}  // namespace qm::util
