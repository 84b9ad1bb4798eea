#include <glib.h>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "main_thread.hpp"

using namespace ovra;

TEST(MainThreadQueue, RunsPostsInOrderAndPostsFromARunningItemLast) {
    std::vector<int> seen;
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    constexpr int kThreads = 4;
    constexpr int kEach = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &seen] {
            for (int i = 0; i < kEach; ++i) post_to_main_thread([t, i, &seen] { seen.push_back(t * kEach + i); });
        });
    }
    for (auto& th : threads) th.join();
    // Posted from a running item: must come after everything already queued.
    std::vector<int> tail;
    post_to_main_thread([&] {
        post_to_main_thread([&] { tail.push_back(2); });
        tail.push_back(1);
    });
    post_to_main_thread([&] { tail.push_back(0); });
    post_to_main_thread([&] { post_to_main_thread([loop] { g_main_loop_quit(loop); }); });
    g_main_loop_run(loop);
    g_main_loop_unref(loop);

    ASSERT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kEach));
    std::vector<int> last(static_cast<std::size_t>(kThreads), -1);
    for (int v : seen) {
        auto t = static_cast<std::size_t>(v / kEach);
        EXPECT_GT(v % kEach, last[t]) << "thread " << t << " overtaken";
        last[t] = v % kEach;
    }
    EXPECT_EQ(tail, (std::vector<int>{1, 0, 2}));
}
