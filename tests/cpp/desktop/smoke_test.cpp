// The real shell window under a virtual display (the test command wraps this binary in xvfb-run and
// dbus-run-session): the embedded page loads, its calls reach the native side, events arrive intact,
// foreign navigations are refused, localStorage survives a restart, and a second launch hands its
// PDF to the first instance.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include <glib.h>

#include "../support/prerequisite.hpp"
#include "common.hpp"
#include "version.hpp"

extern char** environ;

using namespace ovra;
namespace fs = std::filesystem;

namespace {

const std::string kTricky = "quote\" back\\slash\nnewline \u00fc \U0001F642 </script>";

class Probe {
public:
    Probe(const std::vector<std::string>& args, const std::vector<std::string>& env_extra,
          const std::string& program = OVRA_SHELL_PROBE, bool with_stderr = false) {
        int fds[2];
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        if (with_stderr) posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
        // A variable given here replaces the inherited one: the first of two with one name wins.
        auto name_of = [](const std::string& e) { return e.substr(0, e.find('=') + 1); };
        std::vector<std::string> env_strings;
        for (char** e = environ; *e; ++e) {
            std::string inherited = *e;
            bool replaced = std::any_of(env_extra.begin(), env_extra.end(),
                                        [&](const std::string& x) { return name_of(x) == name_of(inherited); });
            if (!replaced) env_strings.push_back(std::move(inherited));
        }
        for (const auto& e : env_extra) env_strings.push_back(e);
        std::vector<char*> envp;
        for (auto& e : env_strings) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> argv_strings = {program};
        argv_strings.insert(argv_strings.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : argv_strings) argv.push_back(a.data());
        argv.push_back(nullptr);
        EXPECT_EQ(posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        out_ = fds[0];
    }
    ~Probe() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
    }

    // The next JSON line the probe prints, or null after the time-out.
    json next_line(std::chrono::seconds timeout = std::chrono::seconds(60)) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            auto nl = buffer_.find('\n');
            if (nl != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                json j = json::parse(line, nullptr, false);
                if (!j.is_discarded()) return j;
                continue;
            }
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return nullptr;
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buf[4096];
            ssize_t n = ::read(out_, buf, sizeof buf);
            if (n <= 0) return nullptr;
            buffer_.append(buf, static_cast<std::size_t>(n));
        }
    }

    // Everything the process writes until it closes its output, as raw text.
    std::string all_output(std::chrono::seconds timeout = std::chrono::seconds(30)) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, 200) <= 0) continue;
            char buf[4096];
            ssize_t n = ::read(out_, buf, sizeof buf);
            if (n <= 0) break;
            buffer_.append(buf, static_cast<std::size_t>(n));
        }
        return buffer_;
    }

    pid_t pid() const { return pid_; }

    // The exit status, or -1 when the probe did not end in time.
    int wait(std::chrono::seconds timeout = std::chrono::seconds(30)) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            pid_t r = ::waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            ::usleep(50 * 1000);
        }
        return -1;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffer_;
};

class TempDir {
public:
    TempDir() {
        std::string t = (fs::temp_directory_path() / "ovra-smoke-XXXXXX").string();
        path = ::mkdtemp(t.data());
    }
    ~TempDir() { fs::remove_all(path); }
    fs::path path;
};

json run_storage_probe(const fs::path& data) {
    Probe probe({}, {"OVRA_PROBE_MODE=storage", "OVRA_PROBE_DATA=" + data.string()});
    json line = probe.next_line();
    EXPECT_EQ(probe.wait(), 0);
    return line;
}

}  // namespace

TEST(DesktopSmoke, PageCallsEventsPolicyAndStorageAcrossRestarts) {
    TempDir data;
    json first = run_storage_probe(data.path);
    ASSERT_TRUE(first.is_object()) << "the page never reported back";
    ASSERT_EQ(first["probe"], "probe_done");
    const json& a = first["args"];
    EXPECT_TRUE(a["before"].is_null());
    EXPECT_EQ(a["version"], (json{{"ok", true}, {"value", std::string(kOvraVersion)}}));
    EXPECT_EQ(a["unknown"]["ok"], false);
    EXPECT_NE(a["unknown"]["error"].get<std::string>().find("no_such_command"), std::string::npos);
    EXPECT_EQ(a["refusedShell"]["ok"], false);
    EXPECT_EQ(a["tricky"], (json{{"ok", true}, {"value", {{"text", kTricky}}}}));
    json expected_event = {{"name", "probe-event"}, {"payload", {{"text", kTricky}}}};
    EXPECT_NE(std::find(a["received"].begin(), a["received"].end(), expected_event), a["received"].end())
        << a["received"].dump();
    EXPECT_EQ(a["href"].get<std::string>().rfind("ovra://localhost/", 0), 0u) << a["href"];

    json second = run_storage_probe(data.path);
    ASSERT_TRUE(second.is_object()) << "the page never reported back after the restart";
    EXPECT_EQ(second["args"]["before"], "stored-by-probe");
}

// A folder scan or a batch job answers its call long after it was made, with progress events meanwhile.
TEST(DesktopSmoke, LateRepliesArriveIntactBetweenPromptOnes) {
    TempDir dir;
    Probe probe({}, {"OVRA_PROBE_MODE=late", "OVRA_PROBE_DATA=" + (dir.path / "data").string()});
    json done = probe.next_line();
    ASSERT_TRUE(done.is_object()) << "the page never reported back";
    const json late = {{"ok", true}, {"value", {{"rows", {"a", "b \u00fc", "c"}}}}};
    EXPECT_EQ(done["args"]["answers"],
              json::array({late, {{"ok", true}, {"value", {{"i", 0}}}}, late, {{"ok", true}, {"value", {{"i", 1}}}}}));
    EXPECT_EQ(done["args"]["progress"], 24);
    EXPECT_EQ(probe.wait(), 0);
}

TEST(DesktopSmoke, OutsideRequestsReachTheRunningInstance) {
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "needs a session bus (dbus-run-session)";
    TempDir dir;
    const fs::path pdf = dir.path / "we\"ird\nname \u00fc.PDF";
    std::ofstream(pdf) << "%PDF-1.7\n";
    const fs::path missing = dir.path / "gone.pdf";
    const std::string id = "com.halverbrook.ovra.probe" + std::to_string(::getpid());
    const std::string object_path = "/com/halverbrook/ovra/probe" + std::to_string(::getpid());
    std::vector<std::string> env = {"OVRA_PROBE_MODE=second", "OVRA_PROBE_DATA=" + (dir.path / "data").string(),
                                    "OVRA_PROBE_ID=" + id};
    Probe first({}, env);
    json ready = first.next_line();
    ASSERT_TRUE(ready.is_object()) << "first instance never became ready";
    EXPECT_EQ(ready["args"]["pending"], (json{{"ok", true}, {"value", json::array()}}));

    // A second launch: only its existing PDF is handed over; one without PDFs just raises the window.
    Probe second({pdf.string(), "--not-a-pdf", missing.string(), (dir.path / "notes.txt").string()}, env);
    EXPECT_EQ(second.wait(), 0);
    Probe third({}, env);
    EXPECT_EQ(third.wait(), 0);

    auto gdbus = [&](const std::string& method, const std::string& args) {
        std::string cmd = "gdbus call --session --dest " + id + " --object-path " + object_path + " --method " +
                          method + " " + args + " >/dev/null";
        return std::system(cmd.c_str());
    };
    // The file manager's open request: no existence check, non-file and non-PDF addresses dropped.
    gchar* missing_uri = g_filename_to_uri(missing.c_str(), nullptr, nullptr);
    EXPECT_EQ(gdbus("org.freedesktop.Application.Open", "\"['https://example.com/a.pdf', 'file:///tmp/readme.txt', '" +
                                                            std::string(missing_uri) + "']\" {}"),
              0);
    g_free(missing_uri);
    // A menu click, then Quit, which must ask the page instead of closing.
    EXPECT_EQ(gdbus("org.gtk.Actions.Activate", "menu-action \"[<'file_sample'>]\" {}"), 0);
    EXPECT_EQ(gdbus("org.gtk.Actions.Activate", "quit [] {}"), 0);

    json done = first.next_line();
    ASSERT_TRUE(done.is_object()) << "the page never saw the quit request";
    json expected = json::array({
        {{"name", "open-external-pdf"}, {"payload", {{"id", 1}, {"path", pdf.string()}}}},
        {{"name", "open-external-pdf"}, {"payload", {{"id", 2}, {"path", missing.string()}}}},
        {{"name", "menu-action"}, {"payload", "file_sample"}},
        {{"name", "shell:close-requested"}, {"payload", json::object()}},
    });
    EXPECT_EQ(done["args"]["received"], expected);
    // The page's "shell:close_window" then ends the process normally.
    EXPECT_EQ(first.wait(), 0);
}

#ifdef OVRA_EXECUTABLE
namespace {

// Why the real executable cannot be driven here, or empty when it can.
std::string real_executable_unavailable() {
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) return "needs a session bus (dbus-run-session)";
    const fs::path exe = OVRA_EXECUTABLE;
    if (!fs::exists(exe.parent_path() / "resources/engine/ovra-engine-all.jar") ||
        !fs::exists(exe.parent_path() / "resources/libs/pdfium/lib/libpdfium.so")) {
        return "the engine jar or pdfium is not in place";
    }
    return {};
}

const std::string kAppCall = "gdbus call --session --dest com.halverbrook.ovra --object-path /com/halverbrook/ovra ";

// Private data, cache and temporary folders for one run of the application.
struct AppSandbox {
    TempDir dir;
    fs::path tmp = dir.path / "tmp";
    AppSandbox() { fs::create_directories(tmp); }
    std::vector<std::string> env() const {
        return {"XDG_DATA_HOME=" + (dir.path / "data").string(), "XDG_CACHE_HOME=" + (dir.path / "cache").string(),
                "TMPDIR=" + tmp.string()};
    }
};

// The engine worker's process id once the fake worker has logged it (it does on the request it keeps
// busy with), or -1 after thirty seconds.
pid_t logged_worker(const fs::path& log) {
    for (int i = 0; i < 300; ++i) {
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("pid ", 0) == 0) return std::stoi(line.substr(4));
        }
        ::usleep(100 * 1000);
    }
    return -1;
}

// Ends the application the way the user ("quit" from the desktop) or the system (SIGTERM) would.
void end_app(const std::string& ending, const Probe& app) {
    if (ending == "quit") {
        EXPECT_EQ(std::system((kAppCall + "--method org.gtk.Actions.Activate quit [] {} >/dev/null").c_str()), 0);
    } else {
        ::kill(app.pid(), SIGTERM);
    }
}

}  // namespace

// The self-test of the build tree's layout: one pass line on standard output, nothing left behind.
TEST(DesktopSmoke, SelfTestPassesAndLeavesNothingBehind) {
    const fs::path exe = OVRA_EXECUTABLE;
    OVRA_REQUIRE_PREREQUISITE(fs::exists(exe.parent_path() / "resources/engine/ovra-engine-all.jar"),
                              "no engine jar in place beside " + exe.string());
    AppSandbox box;
    Probe app({"--self-test"}, box.env(), OVRA_EXECUTABLE);
    const std::string out = app.all_output(std::chrono::seconds(120));
    EXPECT_EQ(app.wait(), 0);
    EXPECT_EQ(out.rfind("OVRA_SELF_TEST_PASS {", 0), 0u) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_TRUE(fs::is_empty(box.tmp));
}

// A self-test ended by a signal while the engine works: the run stops at once, reports why, ends by
// that signal and leaves neither its files (the sample and the session's copy of it) nor the worker.
TEST(DesktopSmoke, ASelfTestEndedBySignalLeavesNothingBehind) {
    const fs::path exe = OVRA_EXECUTABLE;
    OVRA_REQUIRE_PREREQUISITE(fs::exists(exe.parent_path() / "resources/engine/ovra-engine-all.jar"),
                              "no engine jar in place beside " + exe.string());
    AppSandbox box;
    const fs::path log = box.dir.path / "engine.log";
    std::vector<std::string> env = box.env();
    env.insert(env.end(),
               {"OVRA_JAVA_BIN=" FAKE_WORKER, "FAKE_ENGINE_MODE=selftest", "FAKE_ENGINE_LOG=" + log.string()});
    Probe app({"--self-test"}, env, OVRA_EXECUTABLE, true);
    // The sample is written and copied; the engine then works on its analysis without end.
    const pid_t worker = logged_worker(log);
    ASSERT_GT(worker, 0) << "the self-test never reached the analysis";
    bool copied = false;
    for (const auto& e : fs::recursive_directory_iterator(box.tmp)) {
        copied = copied || e.path().filename().string().rfind("orig-", 0) == 0;
    }
    EXPECT_TRUE(copied) << "the sample was never copied into the session";

    ::kill(app.pid(), SIGTERM);
    const std::string out = app.all_output(std::chrono::seconds(20));
    EXPECT_EQ(app.wait(std::chrono::seconds(10)), 128 + SIGTERM);
    EXPECT_NE(out.find("OVRA_SELF_TEST_FAIL: The self-test was stopped by signal 15"), std::string::npos) << out;
    EXPECT_EQ(::kill(worker, 0), -1) << "the engine worker outlived the self-test";
    for (const auto& e : fs::directory_iterator(box.tmp)) ADD_FAILURE() << "left behind: " << e.path();
}

// The session's copies of the user's documents must not outlive the application, however it ends.
TEST(DesktopSmoke, TheRealExecutableRemovesItsSessionWhenItQuitsOrIsTerminated) {
    const std::string why = real_executable_unavailable();
    OVRA_REQUIRE_PREREQUISITE(why.empty(), why);
    for (const char* ending : {"quit", "SIGTERM"}) {
        SCOPED_TRACE(ending);
        AppSandbox box;
        const fs::path& tmp = box.tmp;
        auto sessions = [&] {
            int n = 0;
            for (const auto& e : fs::directory_iterator(tmp))
                n += e.path().filename().string().rfind("ovra-session-", 0) == 0;
            return n;
        };
        Probe app({}, box.env(), OVRA_EXECUTABLE);
        bool up = false;
        for (int i = 0; i < 200 && !up; ++i) {
            up = std::system((kAppCall + "--method org.gtk.Actions.List >/dev/null 2>&1").c_str()) == 0;
            if (!up) ::usleep(100 * 1000);
        }
        ASSERT_TRUE(up) << "the application never registered";
        EXPECT_EQ(sessions(), 1);
        ::usleep(1500 * 1000);  // let the page load; an unloaded page is closed natively all the same
        end_app(ending, app);
        EXPECT_EQ(app.wait(), 0);
        EXPECT_EQ(sessions(), 0);
    }
}

// Quitting while the engine works on the document named on the command line: the process must not
// wait for the engine's answer, and neither the worker nor the session's copies may stay behind.
TEST(DesktopSmoke, TheRealExecutableQuitsPromptlyWhileTheEngineIsBusy) {
    const std::string why = real_executable_unavailable();
    OVRA_REQUIRE_PREREQUISITE(why.empty(), why);
    for (const char* ending : {"quit", "SIGTERM"}) {
        SCOPED_TRACE(ending);
        AppSandbox box;
        const fs::path& tmp = box.tmp;
        const fs::path pdf = box.dir.path / "a.pdf";
        std::ofstream(pdf) << "%PDF-1.7\n";
        const fs::path log = box.dir.path / "engine.log";
        std::vector<std::string> env = box.env();
        env.insert(env.end(),
                   {"OVRA_JAVA_BIN=" FAKE_WORKER, "FAKE_ENGINE_MODE=silent", "FAKE_ENGINE_LOG=" + log.string()});
        Probe app({pdf.string()}, env, OVRA_EXECUTABLE);
        // The page opens the document; the engine reads the request and never answers.
        const pid_t worker = logged_worker(log);
        ASSERT_GT(worker, 0) << "the document never reached the engine";
        end_app(ending, app);
        EXPECT_EQ(app.wait(std::chrono::seconds(10)), 0);
        EXPECT_EQ(::kill(worker, 0), -1) << "the engine worker outlived the application";
        for (const auto& e : fs::directory_iterator(tmp)) ADD_FAILURE() << "left behind: " << e.path();
    }
}
#endif

#ifdef OVRA_X_DRIVER
TEST(DesktopSmoke, FilesDroppedFromOutsideReachThePageAsPaths) {
    TempDir dir;
    const fs::path pdf = dir.path / "drop \"me\"\n\u00fc.pdf";
    std::ofstream(pdf) << "%PDF-1.7\n";
    Probe probe({}, {"OVRA_PROBE_MODE=drag", "OVRA_PROBE_DATA=" + (dir.path / "data").string()});
    ASSERT_TRUE(probe.next_line().is_object()) << "the page never became ready";

    gchar* uri = g_filename_to_uri(pdf.c_str(), nullptr, nullptr);
    Probe source({"700", "400", uri, "https://example.com/remote.pdf"}, {}, OVRA_X_DRIVER);
    g_free(uri);
    EXPECT_EQ(source.wait(), 0) << "the drag did not complete";

    json done = probe.next_line();
    ASSERT_TRUE(done.is_object()) << "no drop reached the page";
    const json& events = done["args"]["received"];
    ASSERT_GE(events.size(), 2u) << events.dump();
    EXPECT_EQ(events.front()["payload"]["type"], "enter");
    EXPECT_EQ(events.front()["payload"]["paths"], json::array({pdf.string()}));
    const json& drop = events.back()["payload"];
    EXPECT_EQ(drop["type"], "drop") << events.dump();
    EXPECT_EQ(drop["paths"], json::array({pdf.string()}));
    EXPECT_TRUE(drop["position"]["x"].is_number() && drop["position"]["y"].is_number());
    for (const auto& e : events) EXPECT_NE(e["payload"]["type"], "leave") << "a drop is not a leave";
    // The view did not navigate to the dropped file.
    EXPECT_EQ(done["args"]["href"].get<std::string>().rfind("ovra://localhost/", 0), 0u);
    EXPECT_EQ(probe.wait(), 0);
}

TEST(DesktopSmoke, ADragThatLeavesAgainIsReportedAsLeave) {
    TempDir dir;
    const fs::path pdf = dir.path / "a.pdf";
    std::ofstream(pdf) << "%PDF-1.7\n";
    Probe probe({}, {"OVRA_PROBE_MODE=drag", "OVRA_PROBE_DATA=" + (dir.path / "data").string()});
    ASSERT_TRUE(probe.next_line().is_object()) << "the page never became ready";
    gchar* uri = g_filename_to_uri(pdf.c_str(), nullptr, nullptr);
    Probe source({"--back", "700", "400", uri}, {}, OVRA_X_DRIVER);
    g_free(uri);
    source.wait();  // the drag is refused at its end; only the page's view matters

    json done = probe.next_line();
    ASSERT_TRUE(done.is_object()) << "the page never saw the drag end";
    const json& events = done["args"]["received"];
    ASSERT_GE(events.size(), 2u) << events.dump();
    EXPECT_EQ(events.front()["payload"]["type"], "enter");
    EXPECT_EQ(events.back()["payload"], (json{{"type", "leave"}, {"paths", json::array()}}));
    for (const auto& e : events) EXPECT_NE(e["payload"]["type"], "drop");
    EXPECT_EQ(probe.wait(), 0);
}

TEST(DesktopSmoke, ShortcutsClipboardAndWindowCloseFromRealInput) {
    TempDir dir;
    Probe probe({}, {"OVRA_PROBE_MODE=keys", "OVRA_PROBE_DATA=" + (dir.path / "data").string()});
    ASSERT_TRUE(probe.next_line().is_object()) << "the page never became ready";
    Probe keys({"--keys", "700", "400"}, {}, OVRA_X_DRIVER);
    EXPECT_EQ(keys.wait(), 0);
    json done = probe.next_line();
    ASSERT_TRUE(done.is_object()) << "no shortcut reached the page";
    // Ctrl+C and Ctrl+V are the web view's own Copy and Paste: no event, and the text arrives. In
    // the text field Ctrl+Z and Ctrl+Shift+Z undo and redo the paste; outside it they belong to the
    // document's history.
    EXPECT_EQ(done["args"]["values"], json::array({"copied \u00fc text", "", "copied \u00fc text"}));
    // The window manager's close goes to the page's unsaved-changes check, which then closes.
    EXPECT_EQ(done["args"]["received"], json::parse(R"([{"name":"menu-action","payload":"edit_undo"},
                                                        {"name":"menu-action","payload":"edit_redo"},
                                                        {"name":"shell:close-requested","payload":{}}])"));
    EXPECT_EQ(probe.wait(), 0);
}
#endif

#ifdef OVRA_X_DRIVER
// The folder dialogs from the keyboard alone: a folder path typed after Ctrl+L is accepted with
// Enter, the same question asked again starts in the folder chosen last, and another question
// starts in the home folder, not on "Recent".
TEST(DesktopSmoke, FolderDialogsTakeATypedPathAndStartInTheLastFolderChosen) {
    TempDir dir;
    const fs::path home = dir.path / "home";
    const fs::path typed = dir.path / "Typed in";
    fs::create_directories(home);
    fs::create_directories(typed);
    Probe probe({}, {"OVRA_PROBE_MODE=folders", "OVRA_PROBE_DATA=" + (dir.path / "data").string(),
                     "HOME=" + home.string(), "GSETTINGS_BACKEND=memory"});
    struct Step {
        const char* title;
        std::string typed;
        fs::path expected;
    };
    const Step steps[] = {
        {"Probe Folder To Scan", typed.string(), typed},
        {"Probe Folder To Scan", "", typed},
        {"Probe Output Folder", "", home},
    };
    json answers;
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        Probe keys({"--location", steps[i].title, steps[i].typed}, {}, OVRA_X_DRIVER);
        ASSERT_EQ(keys.wait(), 0) << "no dialog titled " << steps[i].title << " came up";
        json line = probe.next_line(std::chrono::seconds(20));
        ASSERT_TRUE(line.is_object()) << "the dialog did not answer: Open stayed disabled or did nothing";
        answers = line["args"]["answers"];
        ASSERT_EQ(answers.size(), i + 1) << line.dump();
        EXPECT_EQ(answers[i], (json{{"ok", true}, {"value", steps[i].expected.string()}}));
    }
    json done = probe.next_line();
    ASSERT_TRUE(done.is_object());
    EXPECT_EQ(done["args"]["answers"], answers);
    EXPECT_EQ(probe.wait(), 0);
}
#endif
