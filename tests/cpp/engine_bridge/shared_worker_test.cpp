// The folder scan's lanes: one shared worker serving several calls at once, and how many lanes a machine holds.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../support/eventually.hpp"
#include "bridge_fixture.hpp"
#include "engine_bridge.hpp"

namespace ovra {
namespace {

using namespace bridge_test;

// The lanes of a folder scan share one worker of their own, which serves their calls at once: replies come in the
// order the calls finish and each reaches its own call. A file that brings the worker down fails alone; the calls
// under way beside it are sent again. The bridge's shutdown stops the worker, and its folder goes with the lanes.
TEST_F(BridgeTest, SpreadLanesShareOneWorkerOfTheirOwn) {
    mode("concurrent");
    const fs::path tmp = dir_ / "engine-tmp";
    EngineBridge bridge(jar_.string());
    bridge.set_temp_dir(tmp.string());
    auto lanes = bridge.spread(3, 512);
    ASSERT_EQ(lanes.size(), 3u);

    std::optional<Result<json>> slow;
    std::thread first([&] { slow = lanes[0]->call("analyze", {{"path", "/in/slow.pdf"}, {"delay", 1}}); });
    ASSERT_TRUE(testsupport::eventually([&] { return read_file(log_).find("slow.pdf") != std::string::npos; }));
    auto quick = lanes[1]->call("analyze", {{"path", "/in/quick.pdf"}, {"delay", 0}});
    first.join();
    ASSERT_TRUE(quick.ok()) << quick.error();
    EXPECT_EQ(quick.value()["params"]["path"], "/in/quick.pdf");
    ASSERT_TRUE(slow->ok()) << slow->error();
    EXPECT_EQ(slow->value()["params"]["path"], "/in/slow.pdf");
    std::string log = read_file(log_);
    const std::string quick_id = quick.value()["id"].get<std::string>();
    EXPECT_EQ(log.find("reply "), log.find("reply " + quick_id + "\n")) << "the later call was answered first: " << log;
    EXPECT_EQ(starts(), 1);
    EXPECT_NE(log.find("start -Xmx512m -XX:TieredStopAtLevel=1 -Djava.io.tmpdir=" + tmp.string() + "-spread"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(" --daemon --threads 3 LC_ALL="), std::string::npos) << log;
    EXPECT_NE(log.find(" -XX:GCTimeRatio=19 "), std::string::npos) << log;
    EXPECT_EQ(log.find("-Xmx768m"), std::string::npos) << "the document's worker is not started";

    std::optional<Result<json>> results[3];
    const char* paths[] = {"/in/a.pdf", "/in/crash.pdf", "/in/b.pdf"};
    std::vector<std::thread> calls;
    for (int i = 0; i < 3; ++i) {
        calls.emplace_back([&, i] { results[i] = lanes[i]->call("analyze", {{"path", paths[i]}}); });
    }
    for (auto& t : calls) t.join();
    ASSERT_FALSE(results[1]->ok());
    EXPECT_EQ(results[1]->error(), "ovra-engine worker exited unexpectedly: worker crashed on a hostile file");
    for (int i : {0, 2}) {
        ASSERT_TRUE(results[i]->ok()) << paths[i] << ": " << results[i]->error();
        EXPECT_EQ(results[i]->value()["params"]["path"], paths[i]);
    }
    EXPECT_GE(starts(), 2) << "a fresh worker after the crash";

    bridge.shutdown();
    auto after = lanes[1]->call("analyze", {{"path", "/in/fine.pdf"}});
    ASSERT_FALSE(after.ok());
    EXPECT_EQ(after.error(), "The engine has been stopped because Ovra is quitting");
    EXPECT_TRUE(fs::exists(tmp.string() + "-spread"));
    lanes.clear();
    EXPECT_FALSE(fs::exists(tmp.string() + "-spread")) << "the lanes' folder goes with them";
    EXPECT_EQ(zombie_children(), 0);

    // Spread after the shutdown: stopped from the start.
    const int started_before = starts();
    auto late = bridge.spread(1, 256);
    EXPECT_FALSE(late[0]->call("ping", json::object()).ok());
    EXPECT_EQ(starts(), started_before);

    // An in-process bridge is its own one lane.
    auto fake = EngineBridge::with_handler([](const std::string&, const json&) -> Result<json> { return json(1); });
    const auto own = fake->spread(4, 256);
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(own[0].get(), fake.get());
}

// A call on the shared worker that passes its time limit stops the worker; the calls beside it are sent again on a
// fresh one and keep their results.
TEST_F(BridgeTest, ASharedWorkerStoppedForOneCallsTimeCostsOnlyThatCall) {
    mode("concurrent");
    // A one-page document gets a second, a longer one ten.
    const std::string stuck_pdf = (dir_ / "stuck.pdf").string(), long_pdf = (dir_ / "long.pdf").string();
    std::ofstream(stuck_pdf) << "%PDF-1.7";
    std::ofstream(long_pdf) << std::string(10000, 'x');
    EngineBridge bridge(jar_.string());
    bridge.set_time_limits([](std::string_view, std::optional<std::uint64_t> pages) {
        return std::chrono::seconds(pages.value_or(1) > 1 ? 10 : 1);
    });
    auto lanes = bridge.spread(2, 256);
    std::optional<Result<json>> stuck;
    std::thread first([&] { stuck = lanes[0]->call("analyze", {{"path", stuck_pdf}, {"delay", 30}}); });
    ASSERT_TRUE(testsupport::eventually([&] { return read_file(log_).find("stuck.pdf") != std::string::npos; }));
    auto fine = lanes[1]->call("analyze", {{"path", long_pdf}, {"delay", 2}});
    first.join();
    ASSERT_FALSE(stuck->ok());
    EXPECT_EQ(stuck->error().rfind("The engine did not finish checking the document within 1 second", 0), 0u)
        << stuck->error();
    ASSERT_TRUE(fine.ok()) << fine.error();
    EXPECT_EQ(fine.value()["params"]["path"], long_pdf);
    EXPECT_EQ(starts(), 2);
}

TEST(SpreadWidth, OneLanePerProcessorWithinTheSharedHeap) {
    constexpr std::uint64_t GiB = 1ull << 30;
    const struct Case {
        unsigned cores;
        std::uint64_t available;
        std::size_t width;
    } cases[] = {
        {8, 16 * GiB, 8},
        {2, 16 * GiB, 2},
        {1, 16 * GiB, 1},
        {0, 16 * GiB, 1},
        // The shared heap holds eight documents under way however many processors there are.
        {32, 64 * GiB, 8},
        // Half of what the machine has to spare.
        {8, 1 * GiB, 4},
        {8, 200ull << 20, 1},
        {8, 0, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EngineBridge::spread_width(c.cores, c.available), c.width) << c.cores << " " << c.available;
    }
}

}  // namespace
}  // namespace ovra
