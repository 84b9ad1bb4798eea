#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "../support/eventually.hpp"
#include "../support/prerequisite.hpp"
#include "../support/temp_dir.hpp"
#include "engine_bridge.hpp"
#include "setup.hpp"
#include "snapshot_store.hpp"

namespace ovra {
namespace {

namespace fs = std::filesystem;

class BuildAppState : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = scratch_.path();
        fs::create_directories(root_ / "pdfium");
        fs::create_directories(root_ / "tmp");
        fs::create_directories(root_ / "empty-resources");
        std::ofstream(root_ / "engine.jar") << "jar";
        std::ofstream(root_ / "pdfium" / "libpdfium.so") << "lib";
        for (const char* name :
             {"OVRA_ENGINE_JAR", "OVRA_PDFIUM_DIR", "TMPDIR", "OVRA_JAVA_BIN", "FAKE_ENGINE_LOG", "FAKE_ENGINE_MODE"}) {
            const char* v = std::getenv(name);
            saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
        }
        ::setenv("TMPDIR", (root_ / "tmp").c_str(), 1);
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    testsupport::TempDir scratch_{"ovra-setup-test"};
    fs::path root_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(BuildAppState, AssemblesTheStateAroundTheGivenQueue) {
    ::setenv("OVRA_ENGINE_JAR", (root_ / "engine.jar").c_str(), 1);
    ::setenv("OVRA_PDFIUM_DIR", (root_ / "pdfium").c_str(), 1);
    auto queue = make_shared_open_queue({"/a.pdf"});
    auto state = build_app_state((root_ / "empty-resources").string(), queue);
    ASSERT_TRUE(state.ok()) << state.error();
    const auto& s = *state.value();
    EXPECT_EQ(s.open_queue, queue);
    ASSERT_TRUE(s.engine && s.renderer && s.snapshots && s.batch_cancel);
    EXPECT_FALSE(s.batch_cancel->load());
    const fs::path session = s.snapshots->session_dir();
    EXPECT_EQ(session.parent_path(), root_ / "tmp");
    EXPECT_TRUE(fs::is_directory(session));
    state.value().reset();
    EXPECT_FALSE(fs::exists(session));  // releasing the state removes the session directory
}

// The engine's temporary files: a private folder in the session directory, gone with the session.
TEST_F(BuildAppState, EngineTemporaryFilesStayInTheSession) {
    ::signal(SIGPIPE, SIG_IGN);
    ::setenv("OVRA_ENGINE_JAR", (root_ / "engine.jar").c_str(), 1);
    ::setenv("OVRA_PDFIUM_DIR", (root_ / "pdfium").c_str(), 1);
    ::setenv("OVRA_JAVA_BIN", OVRA_TEST_FAKE_WORKER, 1);
    ::setenv("FAKE_ENGINE_LOG", (root_ / "fake.log").c_str(), 1);
    ::setenv("FAKE_ENGINE_MODE", "echo", 1);
    auto state = build_app_state((root_ / "empty-resources").string(), nullptr);
    ASSERT_TRUE(state.ok()) << state.error();
    const fs::path session = state.value()->snapshots->session_dir();
    ASSERT_TRUE(state.value()->engine->call("ping", json::object()).ok());

    std::ifstream log(root_ / "fake.log");
    std::stringstream text;
    text << log.rdbuf();
    EXPECT_NE(text.str().find("start -Xmx768m -Djava.io.tmpdir=" + (session / "engine-tmp").string() +
                              " -XX:-UsePerfData -XX:+UseParallelGC -XX:GCTimeRatio=4 -XX:MetaspaceSize=64m"
                              " -Djava.awt.headless=true"),
              std::string::npos)
        << text.str();
    struct stat st {};
    ASSERT_EQ(::stat((session / "engine-tmp").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    state.value().reset();
    EXPECT_FALSE(fs::exists(session));
}

// veraPDF copies embedded font programs to temporary files while it validates: with the real engine,
// they are made in the session's folder (watched as they come and go), which the session takes along.
TEST_F(BuildAppState, RealEngineWritesItsTemporaryCopiesInsideTheSession) {
    const fs::path fonts = testsupport::pdf_ua1_corpus() / "7.21 Fonts";
    OVRA_REQUIRE_PREREQUISITE(fs::exists(OVRA_TEST_ENGINE_JAR), "no engine jar at " OVRA_TEST_ENGINE_JAR);
    OVRA_REQUIRE_PREREQUISITE(fs::is_directory(fonts), "no test corpus at " + fonts.string());
    ::signal(SIGPIPE, SIG_IGN);
    ::setenv("OVRA_ENGINE_JAR", OVRA_TEST_ENGINE_JAR, 1);
    ::setenv("OVRA_PDFIUM_DIR", (root_ / "pdfium").c_str(), 1);
    auto state = build_app_state((root_ / "empty-resources").string(), nullptr);
    ASSERT_TRUE(state.ok()) << state.error();
    const fs::path session = state.value()->snapshots->session_dir();
    ASSERT_TRUE(state.value()->engine->call("ping", json::object()).ok());  // the folder exists once it runs

    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, (session / "engine-tmp").c_str(), IN_CREATE), 0);
    int analysed = 0;
    for (const auto& e : fs::recursive_directory_iterator(fonts)) {
        if (e.path().extension() != ".pdf" || analysed == 12) continue;
        (void)state.value()->engine->call("analyze", {{"path", e.path().string()}, {"flavour", "ua1"}});
        ++analysed;
    }
    int created = 0;
    alignas(inotify_event) char buf[65536];
    for (ssize_t n; (n = ::read(watch, buf, sizeof buf)) > 0;) {
        for (char* p = buf; p < buf + n; p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len) {
            ++created;
        }
    }
    ::close(watch);
    EXPECT_GT(created, 0) << "no temporary file was made in " << session / "engine-tmp";
    state.value().reset();
    EXPECT_FALSE(fs::exists(session));
}

// Termination signals reach the watch's handler in order and numbered, on a thread of the watch's own,
// and none ends the process while the watch lives; afterwards they are handled as before it.
TEST(TerminationWatch, HandsSignalsOverInOrderThenGivesThemBack) {
    static std::atomic<int> former{0};
    const int signals[] = {SIGTERM, SIGINT, SIGHUP};
    struct sigaction counting {};
    counting.sa_handler = [](int) { ++former; };
    sigemptyset(&counting.sa_mask);
    struct sigaction saved[3] = {};
    for (int i = 0; i < 3; ++i) ASSERT_EQ(::sigaction(signals[i], &counting, &saved[i]), 0);

    std::mutex m;
    std::vector<std::pair<int, int>> seen;
    std::thread::id handler_thread;
    {
        TerminationWatch watch([&](int signal, int count) {
            std::lock_guard lock(m);
            seen.emplace_back(signal, count);
            handler_thread = std::this_thread::get_id();
        });
        EXPECT_FALSE(watch.first_signal());
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(::raise(signals[i]), 0);
            ASSERT_TRUE(testsupport::eventually([&] {
                std::lock_guard lock(m);
                return seen.size() == static_cast<std::size_t>(i + 1);
            }));
        }
        EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{SIGTERM, 1}, {SIGINT, 2}, {SIGHUP, 3}}));
        EXPECT_NE(handler_thread, std::this_thread::get_id());
        EXPECT_EQ(watch.first_signal(), SIGTERM);
        EXPECT_EQ(former.load(), 0);
    }
    for (int signal : signals) ASSERT_EQ(::raise(signal), 0);
    EXPECT_TRUE(testsupport::eventually([] { return former.load() == 3; }));
    EXPECT_EQ(seen.size(), 3u);
    for (int i = 0; i < 3; ++i) ::sigaction(signals[i], &saved[i], nullptr);
}

}  // namespace
}  // namespace ovra
