// Quitting while a command waits for the engine: the process must not wait for the engine's answer,
// and the session directory and the worker must not outlive the application.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "app_state.hpp"
#include "dispatcher.hpp"
#include "engine_bridge.hpp"
#include "external_open_queue.hpp"
#include "shutdown.hpp"
#include "snapshot_store.hpp"

namespace fs = std::filesystem;
using namespace ovra;
using namespace std::chrono_literals;

namespace {

const bool kSigpipeIgnored = [] {
    ::signal(SIGPIPE, SIG_IGN);
    return true;
}();

class WindDownTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("ovra-wind-down-" + uuid_v4_hex());
        fs::create_directories(dir_);
        log_ = dir_ / "fake.log";
        ::setenv("OVRA_JAVA_BIN", FAKE_WORKER, 1);
        ::setenv("FAKE_ENGINE_LOG", log_.c_str(), 1);
        ::setenv("FAKE_ENGINE_MODE", "silent", 1);
    }
    void TearDown() override {
        ::unsetenv("FAKE_ENGINE_MODE");
        ::unsetenv("OVRA_JAVA_BIN");
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    std::shared_ptr<AppState> make_state(std::shared_ptr<EngineBridge> engine) {
        auto state = std::make_shared<AppState>();
        state->engine = std::move(engine);
        auto store = SnapshotStore::create_in((dir_ / "tmp").string());
        EXPECT_TRUE(store.ok());
        state->snapshots = std::move(store).value();
        state->open_queue = make_shared_open_queue({});
        return state;
    }

    // The fake worker's process id once it has read a request it will never answer.
    pid_t silent_worker_pid() {
        for (int i = 0; i < 250; ++i) {
            std::ifstream in(log_);
            for (std::string line; std::getline(in, line);) {
                if (line.rfind("pid ", 0) == 0) return std::stoi(line.substr(4));
            }
            std::this_thread::sleep_for(20ms);
        }
        return -1;
    }

    fs::path dir_, log_;
};

TEST_F(WindDownTest, ACommandBlockedOnASilentEngineDoesNotHoldUpQuitting) {
    auto state = make_state(std::make_shared<EngineBridge>((dir_ / "ovra-engine-all.jar").string()));
    const std::string session = state->snapshots->session_dir();
    auto dispatcher = std::make_shared<Dispatcher>(state, nullptr);
    std::promise<std::string> reply;
    ASSERT_TRUE(dispatcher->dispatch(CommandCall{"engine_ping", json::object(), {}},
                                     [&](std::string text) { reply.set_value(std::move(text)); }));
    const pid_t pid = silent_worker_pid();
    ASSERT_GT(pid, 0) << "the engine call never reached the worker";

    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(wind_down(*state, *dispatcher, 5s));
    dispatcher.reset();
    state.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);

    EXPECT_EQ(reply.get_future().get(),
              R"({"ok":false,"error":"The engine has been stopped because Ovra is quitting"})");
    EXPECT_FALSE(fs::exists(session));
    EXPECT_EQ(::kill(pid, 0), -1) << "the worker is still running or was never reaped";
}

TEST_F(WindDownTest, ACommandThatStaysBusyIsNotWaitedForButTheSessionDirectoryGoes) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> entered{false};
    auto engine = EngineBridge::with_handler([&](const std::string&, const json&) -> Result<json> {
        entered = true;
        released.wait();  // stands in for work that no kill can interrupt
        return json(nullptr);
    });
    auto state = make_state(engine);
    const std::string session = state->snapshots->session_dir();
    auto dispatcher = std::make_shared<Dispatcher>(state, nullptr);
    std::promise<std::string> reply;
    ASSERT_TRUE(dispatcher->dispatch(CommandCall{"engine_ping", json::object(), {}},
                                     [&](std::string text) { reply.set_value(std::move(text)); }));
    for (int i = 0; i < 250 && !entered; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(entered);

    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(wind_down(*state, *dispatcher, 300ms));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
    EXPECT_FALSE(fs::exists(session));
    EXPECT_TRUE(state->batch_cancel->load());

    // The application would end here with _exit; the test lets the command finish instead.
    release.set_value();
    EXPECT_TRUE(dispatcher->wait_idle_for(5s));
    EXPECT_EQ(reply.get_future().get(), R"({"ok":true,"value":null})");
}

}  // namespace
