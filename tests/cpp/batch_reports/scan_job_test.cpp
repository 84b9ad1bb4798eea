// The batch scan job against a fake engine: one analysis per file, alone or several at once.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "batch_reports.hpp"
#include "jobs_fixture.hpp"

namespace ovra::batch_reports {
namespace {

using namespace testjobs;

TEST(BatchScan, OneAnalysisPerFileInOrderWithProgressRowsAndTotals) {
    TempDir dir("ovra-scan");
    for (const char* f : {"a.pdf", "b.pdf", "sub/c.pdf", "sub/d.pdf", "notes.txt"}) write(dir.file(f), "%PDF");
    FakeEngine engine;
    engine.answers.emplace("a.pdf", analysis(true, 0, 0));
    engine.answers.emplace("b.pdf", analysis(false, 7, 5));
    engine.answers.emplace("c.pdf", err("Failed to parse PDF: bad xref"));
    engine.answers.emplace("d.pdf", analysis(false, 39, 0, /*scanned=*/true));
    Events events;
    std::atomic<bool> cancel{false};

    auto r = run_batch_scan(dir.path(), "ua2", true, engine.call(), cancel, events.sink());
    ASSERT_TRUE(r.ok()) << r.error();
    const BatchScanReport& report = r.value();

    const std::vector<BatchProgress> expected_events = {{"scan", 1, 4, "a.pdf", false},
                                                        {"scan", 2, 4, "b.pdf", false},
                                                        {"scan", 3, 4, "c.pdf", false},
                                                        {"scan", 4, 4, "d.pdf", false}};
    EXPECT_EQ(events.seen, expected_events);
    ASSERT_EQ(engine.calls.size(), 4u);
    EXPECT_EQ(engine.calls[2].first, "analyze");
    EXPECT_EQ(engine.calls[2].second, (json{{"path", dir.file("sub/c.pdf")}, {"flavour", "ua2"}}));

    EXPECT_EQ(report.folderPath, dir.path());
    EXPECT_EQ(report.flavour, "ua2");
    EXPECT_FALSE(report.cancelled);
    EXPECT_EQ(report.totalFiles, 4u);
    EXPECT_EQ(report.compliantFiles, 1u);
    EXPECT_EQ(report.failingFiles, 2u);
    EXPECT_EQ(report.errorFiles, 1u);
    EXPECT_EQ(report.scannedFiles, 1u);
    EXPECT_EQ(report.totalFailedChecks, 46u);
    EXPECT_EQ(report.totalAutoFixableChecks, 5u);
    ASSERT_EQ(report.files.size(), 4u);

    const BatchFileSummary& b = report.files[1];
    EXPECT_EQ(b.relPath, "b.pdf");
    EXPECT_EQ(b.manualChecks, 2u);
    EXPECT_EQ((Triage{b.triageTier, b.effortScore}), (Triage{"quick_win", 36}));
    const std::vector<std::string> issues = {"[01-004] Tagged content (3x)", "Untitled (1x)", "c (0x)", "d (0x)"};
    EXPECT_EQ(b.topIssues, issues) << "four lines at most";
    EXPECT_TRUE(b.hasStructTree) << "not in the analysis: true";

    const BatchFileSummary& c = report.files[2];
    EXPECT_EQ(c.relPath, "sub/c.pdf");
    EXPECT_EQ(c.fileName, "c.pdf");
    EXPECT_EQ(c.error, "Failed to parse PDF: bad xref");
    EXPECT_EQ(c.profileName, "ua2");
    EXPECT_FALSE(c.hasStructTree);
    EXPECT_EQ((Triage{c.triageTier, c.effortScore}), (Triage{"error", 100}));

    EXPECT_EQ((Triage{report.files[3].triageTier, report.files[3].effortScore}), (Triage{"needs_ocr", 64}));
}

// The validation records of files veraPDF could not read (a page-tree loop, a cut file) or that it stopped on: no
// row of them passes or counts as compliant, and each says why.
TEST(BatchScan, ValidationsThatDidNotCompleteNeverPass) {
    TempDir dir("ovra-scan-incomplete");
    const auto validation = [](json extra) {
        json v = {{"compliant", false}, {"profileName", "PDF/UA-1"},  {"failedRules", 0},
                  {"failedChecks", 0},  {"autoFixableCheckCount", 0}, {"issues", json::array()}};
        v.update(extra);
        return json{{"inspection", {{"pageCount", 2}, {"hasStructTree", true}}}, {"validation", v}};
    };
    FakeEngine engine;
    engine.answers.emplace("cycle.pdf", validation({{"parserFailed", true}, {"parserError", "Page tree loop found"}}));
    engine.answers.emplace("cut.pdf", validation({{"parserFailed", true}}));
    json stopped = validation({{"validationIncomplete", true},
                               {"validationError", "veraPDF stopped: out of memory"},
                               {"failedRules", 1},
                               {"failedChecks", 3},
                               {"autoFixableCheckCount", 3}});
    engine.answers.emplace("stopped.pdf", stopped);
    json claims_pass = validation({{"compliant", true}, {"validationIncomplete", true}});
    engine.answers.emplace("claims.pdf", claims_pass);
    for (const auto& [name, answer] : engine.answers) write(dir.file(name), "%PDF");
    std::atomic<bool> cancel{false};

    auto r = run_batch_scan(dir.path(), "ua1", true, engine.call(), cancel, nullptr);
    ASSERT_TRUE(r.ok()) << r.error();
    std::map<std::string, BatchFileSummary> rows;
    for (const BatchFileSummary& row : r.value().files) rows[row.fileName] = row;
    const std::map<std::string, std::string> why = {{"cycle.pdf", "Page tree loop found"},
                                                    {"cut.pdf", "the validator stopped before a verdict"},
                                                    {"stopped.pdf", "veraPDF stopped: out of memory"},
                                                    {"claims.pdf", "the validator stopped before a verdict"}};
    for (const auto& [name, reason] : why) {
        SCOPED_TRACE(name);
        const BatchFileSummary& row = rows.at(name);
        EXPECT_TRUE(row.validationIncomplete);
        EXPECT_EQ(row.validationError, reason);
        EXPECT_FALSE(row.compliant);
        EXPECT_FALSE(row.error);
        EXPECT_EQ((Triage{row.triageTier, row.effortScore}), (Triage{"incomplete", 100}));
    }
    EXPECT_EQ(r.value().compliantFiles, 0u);
    EXPECT_EQ(r.value().failingFiles, 4u);
}

// A file its user may not read is named as such, not as a file that is no PDF (what the engine would make of it).
TEST(BatchScan, AFileThatMayNotBeReadSaysSo) {
    TempDir dir("ovra-scan-locked");
    write(dir.file("locked.pdf"), "%PDF");
    write(dir.file("open.pdf"), "%PDF");
    ::chmod(dir.path().c_str(), 0755);
    ::chmod(dir.file("locked.pdf").c_str(), 0);
    const std::string seen = as_unprivileged([&] {
        FakeEngine engine;
        engine.answers.emplace("locked.pdf", err("Not a PDF file (no PDF header found)"));
        engine.answers.emplace("open.pdf", analysis(true, 0, 0));
        std::atomic<bool> cancel{false};
        auto r = run_batch_scan(dir.path(), "ua1", false, engine.call(), cancel, nullptr);
        if (!r.ok()) return r.error();
        std::string out = std::to_string(engine.calls.size()) + " call(s)";
        for (const BatchFileSummary& row : r.value().files) out += "\n" + row.fileName + ": " + row.error.value_or("-");
        return out;
    });
    EXPECT_EQ(seen, "1 call(s)\nlocked.pdf: Cannot read " + quoted_path(dir.file("locked.pdf")) + ": " +
                        os_error_text(EACCES) + "\nopen.pdf: -");
}

TEST(BatchScan, CancelDuringTheThirdFileFinishesItAndStops) {
    TempDir dir("ovra-scan-cancel");
    FakeEngine engine;
    for (int i = 0; i < 10; ++i) {
        const std::string name = "f" + std::to_string(i) + ".pdf";
        write(dir.file(name), "%PDF");
        engine.answers.emplace(name, analysis(false, 1, 1));
    }
    std::atomic<bool> cancel{false};
    engine.on_call = [&](std::size_t n) {
        if (n == 3) cancel.store(true);
    };
    Events events;
    auto r = run_batch_scan(dir.path(), "ua1", true, engine.call(), cancel, events.sink());
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(events.seen.size(), 4u);
    EXPECT_EQ(events.seen[2], (BatchProgress{"scan", 3, 10, "f2.pdf", false}));
    EXPECT_EQ(events.seen[3], (BatchProgress{"scan", 3, 10, "", true}));
    EXPECT_EQ(engine.calls.size(), 3u);
    EXPECT_TRUE(r.value().cancelled);
    EXPECT_EQ(r.value().totalFiles, 3u);
    EXPECT_EQ(r.value().files.size(), 3u);
}

// Lanes that each serve one call at a time, recording how many calls were under way at once. The first `held` calls
// wait until all of them are under way, then end last first; the file named `dies` fails as a worker that died.
struct Lanes {
    std::size_t held = 3;
    std::string dies;
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> started;  // file names, in the order their calls began
    std::size_t in_flight = 0;
    std::size_t most_at_once = 0;
    std::vector<std::string> held_ended;  // the first `held` files, in the order their calls ended

    std::vector<EngineCall> calls(std::size_t count) {
        std::vector<EngineCall> lanes;
        for (std::size_t i = 0; i < count; ++i) {
            lanes.push_back([this, busy = std::make_shared<std::atomic<bool>>(false)](
                                std::string_view, const json& params) -> Result<json> {
                EXPECT_FALSE(busy->exchange(true)) << "a lane was given a second call while one was under way";
                const std::string path = params["path"];
                const std::string name = path.substr(path.rfind('/') + 1);
                std::unique_lock lock(m);
                const std::size_t order = started.size();
                started.push_back(name);
                most_at_once = std::max(most_at_once, ++in_flight);
                cv.notify_all();
                if (order < held) {
                    cv.wait(lock, [&] { return started.size() >= held; });
                    // The first held calls end last first: the rows must still come out in file order.
                    cv.wait(lock, [&] { return held_ended.size() == held - 1 - order; });
                    held_ended.push_back(name);
                }
                --in_flight;
                cv.notify_all();
                busy->store(false);
                if (name == dies) return err("ovra-engine worker exited unexpectedly: killed");
                return analysis(name.find("clean") != std::string::npos, 2, 1);
            });
        }
        return lanes;
    }
};

std::vector<std::string> names_of(const std::vector<BatchFileSummary>& rows) {
    std::vector<std::string> names;
    for (const auto& row : rows) names.push_back(row.fileName);
    return names;
}

// Several files analysed at once, one per lane: rows and progress in file order however the analyses end, a
// lane whose worker died costs its one file, and a cancel lets the files under way finish but starts none.
TEST(BatchScan, SeveralFilesAtOnceKeepFileOrderAndACancelStartsNoMore) {
    TempDir dir("ovra-scan-lanes");
    std::vector<std::string> names;
    for (int i = 0; i < 9; ++i) {
        names.push_back("f" + std::to_string(i) + (i == 2 ? "-clean" : "") + ".pdf");
        write(dir.file(names.back()), "%PDF");
    }
    {
        Lanes lanes;
        lanes.dies = "f4.pdf";
        Events events;
        std::atomic<bool> cancel{false};
        auto r = run_batch_scan(dir.path(), "ua1", true, lanes.calls(3), cancel, events.sink());
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(lanes.most_at_once, 3u);
        EXPECT_EQ(lanes.held_ended, (std::vector<std::string>(lanes.started.rbegin() + 6, lanes.started.rend())))
            << "the first three end last first";
        std::vector<BatchProgress> expected;
        for (std::size_t i = 0; i < names.size(); ++i) expected.push_back({"scan", i + 1, 9, names[i], false});
        EXPECT_EQ(events.seen, expected);
        EXPECT_EQ(names_of(r.value().files), names);
        EXPECT_EQ(r.value().errorFiles, 1u);
        EXPECT_EQ(r.value().compliantFiles, 1u);
        EXPECT_EQ(r.value().failingFiles, 7u);
        for (const auto& row : r.value().files) {
            EXPECT_EQ(row.error.has_value(), row.fileName == "f4.pdf") << row.fileName;
        }
        EXPECT_EQ(r.value().files[4].error, "ovra-engine worker exited unexpectedly: killed");
    }
    {
        // The cancel comes as the fifth file is announced: it and the files under way finish, none starts after.
        Lanes lanes;
        Events events;
        std::atomic<bool> cancel{false};
        const ProgressSink sink = [&](const BatchProgress& p) {
            events.seen.push_back(p);
            if (p.current == 5 && !p.cancelled) cancel.store(true);
        };
        auto r = run_batch_scan(dir.path(), "ua1", true, lanes.calls(3), cancel, sink);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(lanes.started.size(), 5u);
        ASSERT_EQ(events.seen.size(), 6u);
        EXPECT_EQ(events.seen[4], (BatchProgress{"scan", 5, 9, "f4.pdf", false}));
        EXPECT_EQ(events.seen[5], (BatchProgress{"scan", 5, 9, "", true}));
        EXPECT_TRUE(r.value().cancelled);
        EXPECT_EQ(names_of(r.value().files), (std::vector<std::string>(names.begin(), names.begin() + 5)));
    }
    std::atomic<bool> cancel{false};
    EXPECT_EQ(run_batch_scan(dir.path(), "ua1", true, std::vector<EngineCall>{}, cancel, Events().sink()).error(),
              "No engine to analyse the files with");
}

// Quotes, line feeds and bytes that are not UTF-8 in names: the first two go to the engine as they are; a
// name that is not UTF-8 would reach the engine as different text (naming another file, or none), so it
// becomes an error row without an engine call, and the file whose name is that text is still audited once.
TEST(BatchScan, NamesWithQuotesLineFeedsAndBytesThatAreNotUtf8) {
    TempDir dir("ovra-scan-names");
    const std::string quoted = "say \"hi\"\nthere.pdf";
    const std::string raw = "caf\xe9.pdf";                // Latin-1
    const std::string lookalike = "caf\xEF\xBF\xBD.pdf";  // its replaced text, a real file
    for (const std::string& n : {quoted, raw, lookalike}) write(dir.file(n), "%PDF");
    FakeEngine engine;
    engine.answers.emplace(quoted, analysis(true, 0, 0));
    engine.answers.emplace(lookalike, analysis(false, 7, 5));
    Events events;
    std::atomic<bool> cancel{false};
    auto r = run_batch_scan(dir.path(), "ua1", true, engine.call(), cancel, events.sink());
    ASSERT_TRUE(r.ok());
    const auto& rows = r.value().files;
    ASSERT_EQ(rows.size(), 3u);
    std::map<std::string, const BatchFileSummary*> by_name;
    for (const auto& row : rows) by_name[row.relPath + (row.error ? " (error)" : "")] = &row;
    ASSERT_EQ(by_name.size(), 3u) << "the replaced name and the real file stay two rows";
    ASSERT_TRUE(by_name.count(quoted));
    EXPECT_TRUE(by_name[quoted]->compliant);
    ASSERT_TRUE(by_name.count(lookalike));
    EXPECT_EQ(by_name[lookalike]->failedChecks, 7u);
    ASSERT_TRUE(by_name.count(lookalike + " (error)"));
    EXPECT_EQ(*by_name[lookalike + " (error)"]->error,
              "The file name is not valid UTF-8, so it cannot be passed to the validator; rename the file to audit "
              "it: " +
                  quoted_path(dir.file(raw)));
    ASSERT_EQ(engine.calls.size(), 2u) << "no engine call for the name that is not UTF-8";
    const auto sent_path = [&](std::size_t i) { return engine.calls[i].second["path"].get<std::string>(); };
    EXPECT_TRUE(sent_path(0) == dir.file(quoted) || sent_path(1) == dir.file(quoted)) << "sent as it is";
    EXPECT_EQ(r.value().errorFiles, 1u);
}

TEST(BatchScan, FolderProblemsAndEmptyFolders) {
    TempDir dir("ovra-scan-empty");
    write(dir.file("file.pdf"), "%PDF");
    FakeEngine engine;
    Events events;
    std::atomic<bool> cancel{true};  // a job that never reaches a file sends no cancel notice

    auto not_dir = run_batch_scan(dir.file("file.pdf"), "ua1", true, engine.call(), cancel, events.sink());
    ASSERT_FALSE(not_dir.ok());
    EXPECT_EQ(not_dir.error(), "Selected path is not a directory: " + dir.file("file.pdf"));
    auto missing = run_batch_scan(dir.file("nope"), "ua1", true, engine.call(), cancel, events.sink());
    EXPECT_EQ(missing.error(), "Selected path is not a directory: " + dir.file("nope"));

    fs::create_directory(dir.file("empty"));
    auto empty = run_batch_scan(dir.file("empty"), "ua1", false, engine.call(), cancel, events.sink());
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(empty.value().totalFiles, 0u);
    EXPECT_FALSE(empty.value().cancelled);
    EXPECT_TRUE(events.seen.empty());
    EXPECT_TRUE(engine.calls.empty());
}

}  // namespace
}  // namespace ovra::batch_reports
