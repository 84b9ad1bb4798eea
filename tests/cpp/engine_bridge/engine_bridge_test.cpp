#include "engine_bridge.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <thread>

#include "../support/eventually.hpp"
#include "../support/prerequisite.hpp"
#include "bridge_fixture.hpp"
#include "worker_process.hpp"

namespace fs = std::filesystem;

namespace ovra {
namespace {

using bridge_test::BridgeTest;
using bridge_test::read_file;
using bridge_test::zombie_children;

// Each reply read both ways: as a tree (call) and as the result's text (call_text).
TEST_F(BridgeTest, ReplyHandling) {
    struct Case {
        const char* mode;
        bool ok;
        std::string expected;   // compact result, or the error text (prefix when it ends with '*')
        std::string text = "";  // the result's text when it differs from `expected`
    };
    const std::string echoed = R"({"id":"1","method":"m","params":{"a":[1,{"x":"é","y":null}],"b":"\n"}})";
    const Case cases[] = {
        {"echo", true, echoed},
        // A success in the engine's form keeps its text: neither re-sorted nor re-spelled.
        {"as_written", true, R"({"a":[{"x":"é","y":null}],"b":1e-05,"c":"}"})",
         R"({"b":1.0E-5,"a":[{"y":null,"x":"\u00e9"}],"c":"}"})"},
        // Replies of another shape are read as a whole.
        {"no_id", true, echoed},
        {"no_result", true, "null"},
        {"ok_string", false, "Unknown ovra-engine error"},
        {"error", false, "bad thing \xE2\x80\x94 here"},
        {"error_not_string", false, "Unknown ovra-engine error"},
        {"array", false, "Unknown ovra-engine error"},
        {"empty_line", false, "Invalid JSON from ovra-engine: *"},
        {"broken_result", false, "Invalid JSON from ovra-engine: *"},
        {"trailing_result", false, "Invalid JSON from ovra-engine: *"},
        {"invalid_utf8", false, "Failed reading response from ovra-engine: stream did not contain valid UTF-8"},
        {"die_mid_request", false, "ovra-engine worker exited unexpectedly: worker crashed: out of luck"},
        {"wrong_id", false, "ovra-engine answered out of step*"},
    };
    // Keys are given out of order: the wire form sorts them at every depth.
    const json params = {{"b", "\n"}, {"a", json::array({1, {{"y", nullptr}, {"x", "é"}}})}};
    for (const auto& c : cases) {
        mode(c.mode);
        auto tree = EngineBridge(jar_.string()).call("m", params);
        auto text = EngineBridge(jar_.string()).call_text("m", params);
        const auto error = [&](const std::string& got) {
            if (c.expected.back() == '*') {
                EXPECT_EQ(got.rfind(c.expected.substr(0, c.expected.size() - 1), 0), 0u) << c.mode << ": " << got;
            } else {
                EXPECT_EQ(got, c.expected) << c.mode;
            }
        };
        ASSERT_EQ(tree.ok(), c.ok) << c.mode << ": " << (tree.ok() ? json_compact(tree.value()) : tree.error());
        ASSERT_EQ(text.ok(), c.ok) << c.mode << ": " << (text.ok() ? text.value().text : text.error());
        if (c.ok) {
            EXPECT_EQ(json_compact(tree.value()), c.expected) << c.mode;
            EXPECT_EQ(text.value().text, c.text.empty() ? c.expected : c.text) << c.mode;
        } else {
            error(tree.error());
            error(text.error());
        }
    }
}

TEST(JsonParts, OnlyWhatTheChooserTakesIsBuilt) {
    const std::string text =
        R"({"inspection":{"pageCount":3,"tree":[{"kids":[1,2]}],"title":"T"},"validation":{"issues":[{"n":1}]},"x":7})";
    struct Case {
        const char* name;
        TakeChooser choose;
        const char* expected;
    };
    const Case cases[] = {
        {"nothing", [](const std::vector<std::string>&) { return Take::nothing; }, "{}"},
        {"all", [](const std::vector<std::string>&) { return Take::whole; },
         R"({"inspection":{"pageCount":3,"title":"T","tree":[{"kids":[1,2]}]},"validation":{"issues":[{"n":1}]},"x":7})"},
        {"one count",
         [](const std::vector<std::string>& at) {
             if (at == std::vector<std::string>{"inspection"}) return Take::inside;
             return at == std::vector<std::string>{"inspection", "pageCount"} ? Take::whole : Take::nothing;
         },
         R"({"inspection":{"pageCount":3}})"},
        // Inside a list there are no members to choose: the list is taken whole.
        {"inside a list",
         [](const std::vector<std::string>& at) {
             if (at.size() == 1) return at[0] == "validation" ? Take::inside : Take::nothing;
             return Take::inside;
         },
         R"({"validation":{"issues":[{"n":1}]}})"},
    };
    for (const auto& c : cases) {
        auto r = read_json_parts(text, c.choose);
        ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
        EXPECT_EQ(json_compact(r.value()), c.expected) << c.name;
    }
    const auto all = [](const std::vector<std::string>&) { return Take::whole; };
    EXPECT_EQ(json_compact(read_json_parts("[1,{\"a\":2}]", all).value()), R"([1,{"a":2}])");
    EXPECT_EQ(json_compact(read_json_parts("\"x\"", all).value()), R"("x")");
    for (const char* bad : {"", "{", R"({"a":1} 2)", R"({"a":})", "[1,]"}) {
        EXPECT_FALSE(read_json_parts(bad, all).ok()) << bad;
    }
}

TEST_F(BridgeTest, EmptyReplyLineQuotesTheRawLine) {
    mode("empty_line");
    EngineBridge bridge(jar_.string());
    auto r = bridge.call("m", json::object());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().substr(r.error().size() - 8), "(raw: \n)");
}

TEST_F(BridgeTest, LaunchLineIsExact) {
    mode("echo");
    EngineBridge bridge(jar_.string());
    ASSERT_TRUE(bridge.call("ping", json::object()).ok());
    const std::string log = read_file(log_);
    EXPECT_NE(log.find("start -Xmx768m -XX:+UseParallelGC -XX:GCTimeRatio=4 -XX:MetaspaceSize=64m "
                       "-Djava.awt.headless=true -Dfile.encoding=UTF-8 -Dstdout.encoding=UTF-8 "
                       "-Dstdin.encoding=UTF-8 -Duser.language=en -Duser.country=US -Xlog:disable "
                       "-Xlog:all=warning:stderr -jar " +
                       jar_.string() + " --daemon"),
              std::string::npos)
        << log;
}

// The class-data archive the build writes beside the jar is used when it is there, also through a link to the
// jar; an empty one is not.
TEST_F(BridgeTest, TheClassDataArchiveBesideTheJarIsUsedWhenPresent) {
    mode("echo");
    const fs::path archive = dir_ / "ovra-engine-all.jsa";
    const fs::path link = dir_ / "linked" / "ovra-engine-all.jar";
    fs::create_directories(link.parent_path());
    fs::create_symlink(jar_, link);
    const std::string used = " -XX:SharedArchiveFile=" + archive.string() + " -Xlog:disable";
    const struct Case {
        const char* name;
        std::optional<std::string> archive_bytes;  // none: no archive
        fs::path jar;
        bool used;
    } cases[] = {
        {"no archive", std::nullopt, jar_, false},
        {"an empty archive", "", jar_, false},
        {"an archive", "archive", jar_, true},
        {"an archive beside the linked jar", "archive", link, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(archive);
        fs::remove(log_);
        if (c.archive_bytes) std::ofstream(archive) << *c.archive_bytes;
        EngineBridge bridge(c.jar.string());
        ASSERT_TRUE(bridge.call("ping", json::object()).ok());
        EXPECT_EQ(read_file(log_).find(used) != std::string::npos, c.used) << read_file(log_);
    }
}

TEST_F(BridgeTest, TemporaryFolderIsMadePrivateAndKeptAcrossWorkers) {
    mode("die_mid_request");
    const fs::path tmp = dir_ / "engine-tmp";
    EngineBridge bridge(jar_.string());
    bridge.set_temp_dir(tmp.string());
    EXPECT_FALSE(bridge.call("a", json::object()).ok());
    struct stat st {};
    ASSERT_EQ(::stat(tmp.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    std::ofstream(tmp / "left") << "x";
    mode("echo");
    ASSERT_TRUE(bridge.call("b", json::object()).ok());  // the replacement reuses the folder
    EXPECT_TRUE(fs::exists(tmp / "left"));
    EXPECT_NE(read_file(log_).find("-Djava.io.tmpdir=" + tmp.string() + " -XX:-UsePerfData"), std::string::npos);

    // A folder that cannot be made fails the call with its path.
    EngineBridge nowhere(jar_.string());
    nowhere.set_temp_dir((dir_ / "missing" / "engine-tmp").string());
    auto r = nowhere.call("c", json::object());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Failed creating the engine's temporary folder " +
                             quoted_path((dir_ / "missing" / "engine-tmp").string()) +
                             ": No such file or directory (os error 2)");
}

TEST_F(BridgeTest, NonUtf8LocaleGetsUtf8ForTheWorker) {
    mode("echo");
    const char* old = std::getenv("LC_ALL");
    const std::string saved = old ? old : "";
    ::setenv("LC_ALL", "C", 1);
    {
        EngineBridge bridge(jar_.string());
        ASSERT_TRUE(bridge.call("ping", json::object()).ok());
    }
    if (old)
        ::setenv("LC_ALL", saved.c_str(), 1);
    else
        ::unsetenv("LC_ALL");
    EXPECT_NE(read_file(log_).find("LC_ALL=C.UTF-8"), std::string::npos);
}

TEST_F(BridgeTest, IdsCountFromOneAcrossRestartsAndSkipFailedStarts) {
    mode("exit_after_first_on_first_start");
    EngineBridge bridge(jar_.string());
    auto first = bridge.call("a", json::object());
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_EQ(first.value()["id"], "1");
    // Once the first worker has exited, the write fails and a new worker gets the same line.
    ASSERT_TRUE(testsupport::eventually([] { return zombie_children() == 1; })) << "the first worker never exited";
    auto second = bridge.call("b", json::object());
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_EQ(second.value()["id"], "2");
    EXPECT_EQ(starts(), 2);

    ::setenv("OVRA_JAVA_BIN", (dir_ / "missing-java").c_str(), 1);
    const char* old_path = std::getenv("PATH");
    const std::string saved_path = old_path ? old_path : "";
    ::setenv("PATH", dir_.c_str(), 1);  // no "java" to be found either
    EngineBridge failing(jar_.string());
    auto r = failing.call("c", json::object());
    if (old_path)
        ::setenv("PATH", saved_path.c_str(), 1);
    else
        ::unsetenv("PATH");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Failed to spawn ovra-engine JVM (\"java\" -jar " + quoted_path(jar_.string()) +
                             "): No such file or directory (os error 2)");

    // The failed start used no number: the first request that reaches a worker is still "1".
    mode("echo");
    ::setenv("OVRA_JAVA_BIN", FAKE_WORKER, 1);
    auto after = failing.call("d", json::object());
    ASSERT_TRUE(after.ok()) << after.error();
    EXPECT_EQ(after.value()["id"], "1");
}

TEST_F(BridgeTest, WorkerThatExitsIsReplacedOnTheNextCall) {
    mode("die_mid_request");
    EngineBridge bridge(jar_.string());
    EXPECT_FALSE(bridge.call("a", json::object()).ok());
    mode("echo");
    auto r = bridge.call("b", json::object());
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.value()["id"], "2");
    EXPECT_EQ(starts(), 2);
}

TEST_F(BridgeTest, WorkerThatRanOutOfMemoryIsReplacedBeforeTheNextCall) {
    mode("oom_on_first_start");
    EngineBridge bridge(jar_.string());
    auto r = bridge.call("analyze", {{"path", "/big.pdf"}});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "The engine ran out of memory while processing this document");
    // Killed and reaped at once, not left to hold its heap until the next call.
    const pid_t first = logged_pid();
    ASSERT_GT(first, 0);
    EXPECT_EQ(::kill(first, 0), -1);
    EXPECT_EQ(zombie_children(), 0);

    auto next = bridge.call("analyze", {{"path", "/small.pdf"}});
    ASSERT_TRUE(next.ok()) << next.error();
    EXPECT_EQ(next.value()["params"]["path"], "/small.pdf");
    EXPECT_EQ(starts(), 2);
    // A fresh worker keeps answering.
    EXPECT_TRUE(bridge.call("ping", json::object()).ok());
    EXPECT_EQ(starts(), 2);
}

// A worker that is stopped (out of memory, out of time, dead or out of step) leaves its scratch files
// behind; they go with it. A worker that lives on after a failed call keeps its folder as it is.
TEST_F(BridgeTest, WhatAStoppedWorkerLeftInItsTemporaryFolderGoesWithIt) {
    ::setenv("FAKE_ENGINE_SCRATCH", "1", 1);
    const struct Case {
        const char* mode;
        bool stopped;
    } cases[] = {
        {"oom_on_first_start", true}, {"silent", true}, {"die_mid_request", true},
        {"wrong_id", true},           {"error", false}, {"echo", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        mode(c.mode);
        fs::remove(log_);
        const fs::path tmp = dir_ / (std::string("tmp-") + c.mode);
        EngineBridge bridge(jar_.string());
        bridge.set_temp_dir(tmp.string());
        bridge.set_time_limits(
            [](std::string_view, std::optional<std::uint64_t>) { return std::chrono::milliseconds(300); });
        (void)bridge.call("analyze", {{"path", "/big.pdf"}});
        ASSERT_TRUE(fs::is_directory(tmp));
        std::size_t left = 0;
        for (const auto& entry : fs::recursive_directory_iterator(tmp)) left += entry.is_regular_file() ? 1u : 0u;
        EXPECT_EQ(left, c.stopped ? 0u : 2u);
    }
}

// ---- time limits ---------------------------------------------------------------------------------

TEST(TimeLimit, TableScalesByPagesWhereThatFits) {
    struct Case {
        const char* method;
        std::optional<std::uint64_t> pages;
        long long seconds;
    };
    const Case cases[] = {
        {"ping", std::nullopt, 30},
        {"ping", 5000, 30},
        {"analyze", std::nullopt, 120},
        {"analyze", 1, 121},
        {"analyze", 100, 170},
        {"analyze", 3, 122},  // 121.5 rounds up
        {"autofix", 1000, 1180},
        {"searchText", 50, 65},
        {"updateMetadata", 10, 62},
        {"markUntaggedArtifact", 10, 95},
        {"createSamplePdf", 2, 60},
        {"notAMethod", 0, 120},
        {"inspect", 100, 170},
        {"vectorAutoTag", 100, 280},
        {"ocrTag", 40, 220},
        {"ocrTag", std::nullopt, 180},
        {"analyze", 1'000'000, 1800},  // never longer than half an hour
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EngineBridge::time_limit(c.method, c.pages), std::chrono::seconds(c.seconds))
            << c.method << " " << (c.pages ? std::to_string(*c.pages) : "unknown");
    }
}

TEST_F(BridgeTest, StuckCallIsStoppedAndTheNextCallGetsAFreshWorker) {
    mode("silent_on_first_start");
    EngineBridge bridge(jar_.string());
    // Only the stuck call has a short limit: the next one starts a fresh worker, which a busy machine may take a
    // while to do.
    bridge.set_time_limits([](std::string_view method, std::optional<std::uint64_t>) {
        return std::chrono::milliseconds(method == "analyze" ? 300 : 60'000);
    });
    auto stuck = bridge.call("analyze", {{"path", "/hostile.pdf"}});
    ASSERT_FALSE(stuck.ok());
    EXPECT_EQ(stuck.error(),
              "The engine did not finish checking the document within 300 milliseconds and was stopped; the document "
              "may be too large or damaged. Other documents can still be opened.");
    const pid_t first = logged_pid();
    ASSERT_GT(first, 0);
    EXPECT_EQ(::kill(first, 0), -1);
    EXPECT_EQ(zombie_children(), 0);

    auto next = bridge.call("inspect", {{"path", "/other.pdf"}});
    ASSERT_TRUE(next.ok()) << next.error();
    EXPECT_EQ(next.value()["params"]["path"], "/other.pdf");
    EXPECT_EQ(starts(), 2);
}

TEST_F(BridgeTest, EveryMethodStoppedForTimeSaysWhatItWasDoing) {
    mode("silent");
    EngineBridge bridge(jar_.string());
    bridge.set_time_limits(
        [](std::string_view, std::optional<std::uint64_t>) { return std::chrono::milliseconds(100); });
    const std::map<std::string_view, std::string_view> tagging = {
        {engine_method::inspect, "examining the document before tagging it"},
        {engine_method::vector_auto_tag, "tagging the document"},
        {engine_method::ocr_tag, "tagging the recognised text"},
    };
    for (std::string_view method : engine_method::all) {
        auto r = bridge.call(method, json::object());
        ASSERT_FALSE(r.ok()) << method;
        // The fallback words belong to no method the core sends.
        EXPECT_EQ(r.error().find("finishing its work"), std::string::npos) << r.error();
        if (auto it = tagging.find(method); it != tagging.end()) {
            EXPECT_EQ(
                r.error().rfind("The engine did not finish " + std::string(it->second) + " within 100 milliseconds", 0),
                0u)
                << r.error();
        }
    }
}

TEST_F(BridgeTest, CallsQueuedBehindAStuckOneRunOnceItsLimitEnds) {
    mode("silent_on_first_start");
    EngineBridge bridge(jar_.string());
    bridge.set_time_limits([](std::string_view method, std::optional<std::uint64_t>) {
        return std::chrono::milliseconds(method == "autofix" ? 500 : 60'000);
    });
    std::optional<Result<json>> stuck, queued;
    std::thread first([&] { stuck = bridge.call("autofix", json::object()); });
    ASSERT_GT(logged_pid(), 0);  // the first call holds the worker
    std::thread second([&] { queued = bridge.call("searchText", {{"query", "x"}}); });
    first.join();
    second.join();
    ASSERT_FALSE(stuck->ok());
    EXPECT_EQ(stuck->error().rfind("The engine did not finish running Auto-Fix within 500 milliseconds", 0), 0u)
        << stuck->error();
    ASSERT_TRUE(queued->ok()) << queued->error();
    EXPECT_EQ(queued->value()["method"], "searchText");
}

TEST_F(BridgeTest, AbandonedCallStopsTheWorkerSoTheNextCallNeedNotWait) {
    mode("silent_on_first_start");
    EngineBridge bridge(jar_.string());
    std::atomic<bool> superseded{false};
    std::optional<Result<json>> old_open, new_open;
    std::thread first([&] {
        old_open = bridge.call(
            "analyze", {{"path", "/huge.pdf"}}, [&] { return superseded.load(); }, "superseded");
    });
    const pid_t stuck = logged_pid();
    ASSERT_GT(stuck, 0);
    std::thread second([&] {
        superseded = true;  // a newer open starts, then asks the engine
        new_open = bridge.call("analyze", {{"path", "/small.pdf"}});
    });
    first.join();
    second.join();
    ASSERT_FALSE(old_open->ok());
    EXPECT_EQ(old_open->error(), "superseded");
    EXPECT_EQ(::kill(stuck, 0), -1);
    ASSERT_TRUE(new_open->ok()) << new_open->error();
    EXPECT_EQ(new_open->value()["params"]["path"], "/small.pdf");
    EXPECT_EQ(starts(), 2);

    // A call that is never abandoned answers as usual.
    auto kept = bridge.call(
        "ping", json::object(), [] { return false; }, "superseded");
    EXPECT_TRUE(kept.ok()) << kept.error();
}

TEST_F(BridgeTest, WorkerThatStopsReadingCannotHoldAWriteForever) {
    mode("deaf");
    EngineBridge bridge(jar_.string());
    bridge.set_time_limits(
        [](std::string_view, std::optional<std::uint64_t>) { return std::chrono::milliseconds(300); });
    // Far more than a pipe holds.
    auto r = bridge.call("updateMetadata", {{"title", std::string(1 << 20, 't')}});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind("The engine did not finish applying the change within 300 milliseconds", 0), 0u)
        << r.error();
    const pid_t pid = logged_pid();
    ASSERT_GT(pid, 0);
    EXPECT_EQ(::kill(pid, 0), -1);
}

TEST_F(BridgeTest, LimitsUseThePageCountsOfEarlierAnalyses) {
    mode("page_count");
    const fs::path doc = dir_ / "doc.pdf";
    std::ofstream(doc) << std::string(10'000, 'x');  // three estimated pages of 4 KiB
    EngineBridge bridge(jar_.string());
    std::vector<std::pair<std::string, std::optional<std::uint64_t>>> asked;
    bridge.set_time_limits([&](std::string_view method, std::optional<std::uint64_t> pages) {
        asked.emplace_back(std::string(method), pages);
        return std::chrono::milliseconds(10'000);
    });
    const std::string edited = (dir_ / "edited.pdf").string();
    ASSERT_TRUE(bridge.call("analyze", {{"path", doc.string()}, {"flavour", "ua1"}}).ok());
    ASSERT_TRUE(bridge.call("reorder", {{"inputPath", doc.string()}, {"outputPath", edited}}).ok());
    ASSERT_TRUE(bridge.call("analyze", {{"path", edited}, {"flavour", "ua1"}}).ok());
    ASSERT_TRUE(bridge.call("analyze", {{"path", (dir_ / "missing.pdf").string()}}).ok());
    ASSERT_TRUE(bridge.call("ping", json::object()).ok());
    const std::vector<std::pair<std::string, std::optional<std::uint64_t>>> expected = {
        {"analyze", 3},             // from the size before any analysis
        {"reorder", 1234},          // what the analysis reported
        {"analyze", 1234},          // an edit's output has its input's pages
        {"analyze", std::nullopt},  // no file, nothing known
        {"ping", std::nullopt},
    };
    EXPECT_EQ(asked, expected);
}

TEST_F(BridgeTest, AnswerWithoutLineFeedIsAcceptedThenTheWorkerIsRestarted) {
    {
        mode("answer_then_exit");
        EngineBridge bridge(jar_.string());
        auto r = bridge.call("a", json::object());
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(r.value(), "bye");
        mode("echo");
        // The first worker exits on its own, so the next write fails.
        ASSERT_TRUE(testsupport::eventually([] { return zombie_children() == 1; })) << "the worker never exited";
        auto r2 = bridge.call("b", json::object());
        ASSERT_TRUE(r2.ok()) << r2.error();
        EXPECT_EQ(starts(), 2);
        // The request went again, whole, to the new worker.
        EXPECT_EQ(r2.value()["id"], "2");
        EXPECT_EQ(r2.value()["method"], "b");
    }
    // The worker that exited on its own was collected when it was replaced, the second one when the
    // bridge went away.
    EXPECT_EQ(zombie_children(), 0);
}

TEST_F(BridgeTest, StrayLineFailsOnceThenTheReplacedWorkerAnswersCorrectly) {
    mode("stray_then_echo");
    EngineBridge bridge(jar_.string());
    auto r = bridge.call("a", json::object());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind("Invalid JSON from ovra-engine: ", 0), 0u) << r.error();
    auto r2 = bridge.call("b", json::object());
    ASSERT_TRUE(r2.ok()) << r2.error();
    EXPECT_EQ(r2.value()["id"], "2");
    EXPECT_EQ(r2.value()["method"], "b");
}

TEST_F(BridgeTest, StderrTailIsBoundedAndStartsAtACharacter) {
    mode("big_stderr");
    EngineBridge bridge(jar_.string());
    auto r = bridge.call("a", json::object());
    ASSERT_FALSE(r.ok());
    const std::string prefix = "ovra-engine worker exited unexpectedly: ";
    ASSERT_EQ(r.error().rfind(prefix, 0), 0u);
    const std::string tail = r.error().substr(prefix.size());
    // The last 4096 bytes start one byte into an "é", so the tail starts after it.
    EXPECT_EQ(tail, std::string(4095, 'y'));
}

TEST_F(BridgeTest, MegabytesOfErrorOutputNeverBlockTheWorker) {
    mode("flood_stderr_then_echo");
    EngineBridge bridge(jar_.string());
    auto r = bridge.call("a", json::object());
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.value(), "after flood");
}

TEST(StderrTail, CutKeepsWholeCharacters) {
    std::string tail;
    engine_detail::append_to_tail(tail, std::string(4095, 'a'));
    engine_detail::append_to_tail(tail, "\xC3\xA9");  // 4097 bytes: cutting 1 byte would split nothing
    EXPECT_EQ(tail.size(), 4096u);
    EXPECT_EQ(tail.substr(4094), "\xC3\xA9");
    std::string t2 = "\xC3\xA9" + std::string(4095, 'c');  // 4097 bytes, cut would start mid-character
    std::string acc;
    engine_detail::append_to_tail(acc, t2);
    EXPECT_EQ(acc, std::string(4095, 'c'));
}

TEST_F(BridgeTest, ConcurrentCallsNeverInterleave) {
    mode("slow_echo");
    EngineBridge bridge(jar_.string());
    std::vector<std::thread> threads;
    std::vector<Result<json>> results(4, err(""));
    for (int k = 0; k < 4; ++k) {
        threads.emplace_back([&, k] {
            results[static_cast<size_t>(k)] = bridge.call("m" + std::to_string(k), {{"k", k}});
        });
    }
    for (auto& t : threads) t.join();
    for (int k = 0; k < 4; ++k) {
        ASSERT_TRUE(results[static_cast<size_t>(k)].ok());
        EXPECT_EQ(results[static_cast<size_t>(k)].value()["method"], "m" + std::to_string(k));
        EXPECT_EQ(results[static_cast<size_t>(k)].value()["params"]["k"], k);
    }
    EXPECT_EQ(starts(), 1);
}

TEST_F(BridgeTest, ShutdownEndsACallBlockedOnASilentWorkerAndStartsNoOther) {
    mode("silent");
    EngineBridge bridge(jar_.string());
    std::optional<Result<json>> blocked;
    std::thread caller([&] { blocked = bridge.call("analyze", json::object()); });
    // The worker has read the request and will never answer.
    const pid_t pid = logged_pid();
    ASSERT_GT(pid, 0) << read_file(log_);

    const auto t0 = std::chrono::steady_clock::now();
    bridge.shutdown();  // must not wait for the lock the blocked call holds
    caller.join();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
    ASSERT_TRUE(blocked.has_value());
    ASSERT_FALSE(blocked->ok());
    EXPECT_EQ(blocked->error(), "The engine has been stopped because Ovra is quitting");
    // Reaped by the call that owned it.
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(zombie_children(), 0);

    auto later = bridge.call("ping", json::object());
    ASSERT_FALSE(later.ok());
    EXPECT_EQ(later.error(), "The engine has been stopped because Ovra is quitting");
    EXPECT_EQ(starts(), 1);
    bridge.shutdown();  // twice is harmless
}

TEST_F(BridgeTest, ShutdownBeforeAnyCallAndOnAnInProcessBridge) {
    EngineBridge bridge(jar_.string());
    bridge.shutdown();
    EXPECT_FALSE(bridge.call("ping", json::object()).ok());
    EXPECT_EQ(starts(), 0);
    auto fake = EngineBridge::with_handler([](const std::string&, const json&) -> Result<json> { return json(1); });
    fake->shutdown();
    EXPECT_FALSE(fake->call("ping", json::object()).ok());
}

TEST_F(BridgeTest, PoisonedBridgeAndInProcessHandler) {
    auto fake = EngineBridge::with_handler([](const std::string& method, const json& params) -> Result<json> {
        if (method == "boom") throw std::runtime_error("handler failed");
        return json{{"method", method}, {"params", params}};
    });
    auto r = fake->call("x", {{"a", 1}});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(json_compact(r.value()), R"({"method":"x","params":{"a":1}})");
    EXPECT_THROW((void)fake->call("boom", json::object()), std::runtime_error);
    auto after = fake->call("x", json::object());
    ASSERT_FALSE(after.ok());
    EXPECT_EQ(after.error(), "Engine mutex poisoned");
}

// ---- the real engine ------------------------------------------------------------------------------

TEST(RealEngine, PingThroughTheRealJar) {
    // A jar named by the environment (a private build) is preferred over the tree's default one.
    const char* env_jar = std::getenv("OVRA_ENGINE_JAR");
    const std::string jar = env_jar && *env_jar ? env_jar : ENGINE_JAR;
    OVRA_REQUIRE_PREREQUISITE(fs::exists(jar), "engine jar not built: " + jar);
    ::unsetenv("OVRA_JAVA_BIN");
    EngineBridge bridge(jar);
    auto r = bridge.call("ping", json::object());
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.value()["engine"], "ovra-engine");
    EXPECT_EQ(r.value()["locale"], "en-US");
    // A non-ASCII path travels intact: the engine's error names it unchanged.
    auto bad = bridge.call("analyze", {{"path", "/nonexistent/Zürich — 日本.pdf"}, {"flavour", "ua1"}});
    ASSERT_FALSE(bad.ok());
    auto again = bridge.call("ping", json::object());
    EXPECT_TRUE(again.ok());
}

}  // namespace
}  // namespace ovra
