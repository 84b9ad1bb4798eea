// The queue in front of the render child: who goes next, and who leaves without being served.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "../support/eventually.hpp"
#include "isolated_render.hpp"

namespace ovra {
namespace {

using renderer_internal::TurnQueue;

TEST(TurnQueue, LowestRankGoesFirstThenArrivalAndTheUnwantedLeaveUnserved) {
    TurnQueue queue;
    ASSERT_TRUE(queue.take({}));  // an operation holds the child
    std::mutex m;
    std::vector<std::string> order;
    std::atomic<bool> page_two_shown{true};
    // `queued` turns true once the turn is in line: its question is first asked inside take().
    const auto wait_for = [&](std::string name, RenderTurn turn, std::atomic<bool>& queued) {
        turn.wanted = [&queued, wanted = turn.wanted] {
            queued = true;
            return !wanted || wanted();
        };
        return std::thread([&, name, turn] {
            const bool served = queue.take(turn);
            {
                std::lock_guard lock(m);
                order.push_back((served ? "served " : "left ") + name);
            }
            if (served) queue.release();
        });
    };
    std::vector<std::thread> threads;
    // Arrival order: thumbnail, default work, page 2, page 3; each queued before the next arrives.
    const std::vector<std::pair<std::string, RenderTurn>> arrivals = {
        {"thumbnail", RenderTurn{kRankThumbnail, {}}},
        {"crop", RenderTurn{kRankDefault, {}}},
        {"page 2", RenderTurn{kRankPageInView, [&] { return page_two_shown.load(); }}},
        {"page 3", RenderTurn{kRankPageInView, {}}},
    };
    std::atomic<bool> queued[4] = {false, false, false, false};
    for (std::size_t i = 0; i < arrivals.size(); ++i) {
        threads.push_back(wait_for(arrivals[i].first, arrivals[i].second, queued[i]));
        ASSERT_TRUE(testsupport::eventually([&] { return queued[i].load(); }));
    }
    // The user scrolls past page 2 while the child is still busy: it leaves at once.
    page_two_shown = false;
    queue.recheck();
    ASSERT_TRUE(testsupport::eventually([&] {
        std::lock_guard lock(m);
        return order.size() == 1;
    }));
    queue.release();
    for (auto& t : threads) t.join();
    EXPECT_EQ(order, (std::vector<std::string>{"left page 2", "served page 3", "served crop", "served thumbnail"}));
}

}  // namespace
}  // namespace ovra
