#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "task_pool.hpp"

namespace ovra {
namespace {

// Jobs that block must not hold back later jobs while the pool is below its cap.
TEST(TaskPool, BlockedJobsDoNotStarveNewOnes) {
    TaskPool pool(16);
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    for (int i = 0; i < 8; ++i) pool.submit([gate] { gate.wait(); });
    std::promise<int> quick;
    pool.submit([&quick] { quick.set_value(42); });
    auto f = quick.get_future();
    EXPECT_EQ(f.get(), 42);  // would hang if the quick job waited for a blocked thread
    release.set_value();
    pool.wait_idle();
    EXPECT_LE(pool.thread_count(), 16u);
}

TEST(TaskPool, ThrowingJobDoesNotStopThePool) {
    TaskPool pool(1);
    std::atomic<int> ran{0};
    pool.submit([] { throw std::runtime_error("boom"); });
    for (int i = 0; i < 10; ++i) pool.submit([&ran] { ran.fetch_add(1); });
    pool.wait_idle();
    EXPECT_EQ(ran.load(), 10);
    EXPECT_EQ(pool.thread_count(), 1u);
}

TEST(TaskPool, DestructionRunsQueuedJobs) {
    std::atomic<int> ran{0};
    {
        TaskPool pool(2);
        for (int i = 0; i < 50; ++i) pool.submit([&ran] { ran.fetch_add(1); });
    }
    EXPECT_EQ(ran.load(), 50);
}

}  // namespace
}  // namespace ovra
