#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>

#include <gtest/gtest.h>

#include "batch_reports.hpp"
#include "files.hpp"
#include "temp_dir.hpp"

namespace ovra::batch_reports {
namespace {

using testsupport::TempDir;
using namespace testfiles;
namespace fs = std::filesystem;

// An engine that answers from a table keyed by the file it is asked about, and records every call.
// "autofix" writes its output file as the real engine does.
struct FakeEngine {
    std::map<std::string, Result<json>> answers;  // by file name
    std::vector<std::pair<std::string, json>> calls;
    std::function<void(std::size_t call_count)> on_call;

    EngineCall call() {
        return [this](std::string_view method, const json& params) -> Result<json> {
            calls.emplace_back(std::string(method), params);
            if (on_call) on_call(calls.size());
            const std::string input = params.contains("path") ? params["path"] : params["inputPath"];
            const std::string name = input.substr(input.rfind('/') + 1);
            const auto it = answers.find(name);
            if (it == answers.end()) return err("no answer for " + name);
            if (it->second.ok() && method == "autofix") write(params["outputPath"], "FIXED " + name);
            return it->second;
        };
    }
};

struct Events {
    std::vector<BatchProgress> seen;
    ProgressSink sink() {
        return [this](const BatchProgress& p) { seen.push_back(p); };
    }
};

json analysis(bool compliant, std::uint64_t failed, std::uint64_t fixable, bool scanned = false) {
    return {{"inspection", {{"pageCount", 2}, {"title", "T"}, {"language", "en"}, {"isLikelyScanned", scanned}}},
            {"validation",
             {{"compliant", compliant},
              {"profileName", "PDF/UA-1"},
              {"failedRules", failed > 0 ? 1 : 0},
              {"failedChecks", failed},
              {"autoFixableCheckCount", fixable},
              {"issues", json::array({{{"matterhornCode", "01-004"}, {"title", "Tagged content"}, {"failedChecks", 3}},
                                      {{"title", "Untitled"}, {"failedChecks", 1}},
                                      {{"title", "c"}},
                                      {{"title", "d"}},
                                      {{"title", "fifth"}}})}}}};
}

// ---------------------------------------------------------------------------------------------
// Scan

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

// ---------------------------------------------------------------------------------------------
// Auto-fix

class BatchAutofix : public ::testing::Test {
protected:
    BatchFileSummary row(const std::string& rel, bool compliant, std::uint64_t failed) {
        BatchFileSummary r;
        r.filePath = in_.file(rel);
        r.relPath = rel;
        r.fileName = rel.substr(rel.rfind('/') == std::string::npos ? 0 : rel.rfind('/') + 1);
        r.compliant = compliant;
        r.profileName = "PDF/UA-1";
        r.failedRules = failed > 0 ? 2 : 0;
        r.failedChecks = failed;
        r.autoFixableChecks = failed;
        const Triage t = compute_triage(compliant, false, true, failed, failed, false);
        r.triageTier = t.tier;
        r.effortScore = t.effortScore;
        r.topIssues = {"[01-004] Tagged content (3x)"};
        write(r.filePath, "ORIGINAL " + rel);
        return r;
    }

    BatchScanReport report_of(std::vector<BatchFileSummary> rows, const std::string& flavour = "ua1") {
        BatchScanReport r;
        r.folderPath = in_.path();
        r.flavour = flavour;
        r.totalFiles = rows.size();
        r.totalAutoFixableChecks = 99;
        r.files = std::move(rows);
        return r;
    }

    // Passes every output except those of the inputs named in `reject`, which it deletes as the real
    // guard does, reporting 57 changed pixels.
    VisualGuard guard() {
        return [this](const std::string& original, const std::string& rewritten, const std::string& title) {
            guarded.push_back(title);
            if (reject.count(original.substr(original.rfind('/') + 1)) != 0) {
                ::unlink(rewritten.c_str());
                return GuardVerdict{false, 57, title + " aborted: 57 changed pixel(s)"};
            }
            return GuardVerdict{true, 0, ""};
        };
    }

    TempDir in_{"ovra-fix-in"};
    TempDir out_{"ovra-fix-out"};
    FakeEngine engine;
    Events events;
    std::atomic<bool> cancel{false};
    std::set<std::string> reject;
    std::vector<std::string> guarded;
};

TEST_F(BatchAutofix, WorksFailingRowsIntoNonClobberingCopiesAndRecounts) {
    BatchFileSummary compliant = row("ok.pdf", true, 0);
    BatchFileSummary repaired_before = row("done.pdf", false, 4);
    repaired_before.afterCompliant = true;
    BatchFileSummary deep = row("sub/deep/a.pdf", false, 5);
    deep.language = "";
    BatchFileSummary taken = row("b.pdf", false, 3);
    taken.language = "fr";
    BatchFileSummary erred = row("err.pdf", false, 3);
    erred.error = "earlier failure";
    BatchFileSummary engine_fails = row("crash.pdf", false, 2);
    BatchFileSummary rejected = row("pixels.pdf", false, 2);
    rejected.fixedOutputPath = "/out/older copy.pdf";
    BatchFileSummary worse_after_fix = row("again.pdf", true, 0);
    worse_after_fix.afterCompliant = false;
    worse_after_fix.afterFailedChecks = 6;

    write(out_.file("b_PDFUA_Fixed.pdf"), "SOMEONE ELSE'S");
    engine.answers.emplace(
        "a.pdf",
        json{{"afterFailedRules", 0},
             {"afterFailedChecks", 0},
             {"actionsApplied", json::array({{{"code", "LANG"}, {"title", "Set language"}}, {{"title", 5}}})}});
    engine.answers.emplace("b.pdf", json{{"afterFailedRules", 2}, {"afterFailedChecks", 0}});
    engine.answers.emplace("crash.pdf", err("Engine worker exited"));
    engine.answers.emplace("pixels.pdf", json::object());
    engine.answers.emplace("again.pdf", json{{"afterFailedRules", 1}, {"afterFailedChecks", 1.0}});
    reject.insert("pixels.pdf");
    // The scans of the copies: a.pdf's now has a language; b.pdf's still fails one rule.
    json a_copy = analysis(true, 0, 0);
    a_copy["inspection"]["language"] = "en-US";
    a_copy["validation"]["issues"] = json::array();
    engine.answers.emplace("a_PDFUA_Fixed.pdf", a_copy);
    json b_copy = analysis(false, 2, 0);
    b_copy["inspection"]["title"] = "B";
    b_copy["validation"]["issues"] =
        json::array({{{"matterhornCode", "06-001"}, {"title", "Title"}, {"failedChecks", 2}}});
    engine.answers.emplace("b_PDFUA_Fixed_2.pdf", b_copy);

    BatchScanReport sent =
        report_of({compliant, repaired_before, deep, taken, erred, engine_fails, rejected, worse_after_fix});
    auto r = run_batch_autofix(sent, out_.path(), engine.call(), guard(), cancel, events.sink());
    ASSERT_TRUE(r.ok()) << r.error();
    const BatchScanReport& report = r.value();
    const auto& rows = report.files;

    const std::vector<BatchProgress> expected_events = {{"autofix", 1, 5, "a.pdf", false},
                                                        {"autofix", 2, 5, "b.pdf", false},
                                                        {"autofix", 3, 5, "crash.pdf", false},
                                                        {"autofix", 4, 5, "pixels.pdf", false},
                                                        {"autofix", 5, 5, "again.pdf", false}};
    EXPECT_EQ(events.seen, expected_events);

    // The engine request of the first worked row; each accepted copy is analysed after it is committed.
    ASSERT_EQ(engine.calls.size(), 8u);
    const json& p = engine.calls[0].second;
    EXPECT_EQ(engine.calls[0].first, "autofix");
    EXPECT_EQ(p["inputPath"], deep.filePath);
    EXPECT_EQ(p["flavour"], "ua1");
    // The engine declares the profile's part itself; a row without a language sends none (the engine takes it from
    // the text when that is sure).
    EXPECT_EQ(p["options"], (json{{"sourceFileName", "a.pdf"}}));
    const std::string temp = p["outputPath"];
    EXPECT_EQ(temp.rfind(out_.file("sub/deep/.ovra-autofix-"), 0), 0u) << temp;
    EXPECT_EQ(engine.calls[1].first, "analyze");
    EXPECT_EQ(engine.calls[1].second, (json{{"path", out_.file("sub/deep/a_PDFUA_Fixed.pdf")}, {"flavour", "ua1"}}));
    EXPECT_EQ(engine.calls[2].second["options"]["language"], "fr");
    EXPECT_EQ(guarded, std::vector<std::string>(4, "Batch Auto-Fix"));

    // Compliant, never repaired: reset without work.
    EXPECT_EQ(rows[0].afterCompliant, true);
    EXPECT_EQ(rows[0].afterFailedChecks, 0u);
    EXPECT_EQ(rows[0].visualDiffZero, true);
    EXPECT_EQ(rows[0].visualDiffChangedPixels, 0u);
    EXPECT_FALSE(rows[0].fixedOutputPath);
    // Repaired earlier, and an earlier error: untouched.
    EXPECT_EQ(rows[1], repaired_before);
    EXPECT_EQ(rows[4], erred);

    // Copied into the mirrored folder, fully repaired: the row tells of the copy, whose language is set
    // and which has no issue left; the scan's counts stay as the "before".
    EXPECT_EQ(rows[2].fixedOutputPath, out_.file("sub/deep/a_PDFUA_Fixed.pdf"));
    EXPECT_EQ(rows[2].describes, "output");
    EXPECT_EQ(rows[2].afterCompliant, true);
    EXPECT_EQ((Triage{rows[2].triageTier, rows[2].effortScore}), (Triage{"pass", 0}));
    EXPECT_EQ(rows[2].language, "en-US");
    EXPECT_EQ(rows[2].topIssues, std::vector<std::string>{});
    EXPECT_EQ(rows[2].failedChecks, 5u);
    EXPECT_FALSE(rows[2].compliant);
    EXPECT_EQ(rows[2].actionsApplied, (std::vector<std::string>{"[LANG] Set language", "[] "}));
    EXPECT_EQ(rows[2].visualDiffZero, true);
    EXPECT_EQ(read(out_.file("sub/deep/a_PDFUA_Fixed.pdf")), "FIXED a.pdf");

    // A rule left, as the copy's scan finds it (not the engine's reply); the existing copy is kept.
    EXPECT_EQ(rows[3].fixedOutputPath, out_.file("b_PDFUA_Fixed_2.pdf"));
    EXPECT_EQ(rows[3].afterCompliant, false);
    EXPECT_EQ(rows[3].afterFailedRules, 1u);
    EXPECT_EQ(rows[3].afterFailedChecks, 2u);
    EXPECT_EQ(rows[3].topIssues, std::vector<std::string>{"[06-001] Title (2x)"});
    EXPECT_EQ(rows[3].title, "B");
    EXPECT_EQ((Triage{rows[3].triageTier, rows[3].effortScore}), (Triage{"manual_review", 57}))
        << "what Auto-Fix could do is done: no quick win";
    EXPECT_EQ(rows[3].actionsApplied,
              std::vector<std::string>{"[SAFE_SAVE] Existing file preserved; saved as b_PDFUA_Fixed_2.pdf"});
    EXPECT_EQ(read(out_.file("b_PDFUA_Fixed.pdf")), "SOMEONE ELSE'S");

    EXPECT_EQ(rows[5].error, "Engine worker exited");
    EXPECT_EQ((Triage{rows[5].triageTier, rows[5].effortScore}), (Triage{"error", 100}));

    // Rejected by the guard: the rejected rewrite's count, and no copy.
    EXPECT_EQ(rows[6].error, "Batch Auto-Fix aborted: 57 changed pixel(s)");
    EXPECT_FALSE(rows[6].fixedOutputPath);
    EXPECT_EQ(rows[6].visualDiffZero, false);
    EXPECT_EQ(rows[6].visualDiffChangedPixels, 57u);

    // A copy that could not be analysed: nothing is known of it, which the row says instead of the input's findings.
    EXPECT_EQ(rows[7].describes, "output");
    EXPECT_TRUE(rows[7].validationIncomplete);
    EXPECT_EQ(rows[7].validationError, "the copy could not be checked (no answer for again_PDFUA_Fixed.pdf)");
    EXPECT_EQ(rows[7].afterCompliant, false);
    EXPECT_EQ(rows[7].topIssues, std::vector<std::string>{});
    EXPECT_EQ((Triage{rows[7].triageTier, rows[7].effortScore}), (Triage{"incomplete", 100}));
    EXPECT_EQ(rows[7].compliant, true) << "the scan's verdict never changes";
    for (std::size_t i : {0u, 1u, 4u, 5u, 6u}) EXPECT_EQ(rows[i].describes, "input") << i;

    EXPECT_EQ(report.errorFiles, 3u);
    EXPECT_EQ(report.compliantFiles, 3u);  // ok, done, a
    EXPECT_EQ(report.failingFiles, 2u);    // b (a rule left), again (unchecked)
    EXPECT_EQ(report.scannedFiles, 0u);
    EXPECT_EQ(report.totalFailedChecks, 6u) << "done.pdf has no after-count: its scan-time 4; b's copy 2";
    EXPECT_EQ(report.totalFiles, 8u);
    EXPECT_EQ(report.totalAutoFixableChecks, 4u) << "done.pdf's own 4; the copies have none; errors count none";
    EXPECT_FALSE(report.cancelled);

    // Inputs keep their bytes; only the copies and the pre-existing file are in the output folder.
    EXPECT_EQ(read(in_.file("sub/deep/a.pdf")), "ORIGINAL sub/deep/a.pdf");
    EXPECT_EQ(files_below(out_.path()),
              (std::vector<std::string>{"again_PDFUA_Fixed.pdf", "b_PDFUA_Fixed.pdf", "b_PDFUA_Fixed_2.pdf",
                                        "sub/deep/a_PDFUA_Fixed.pdf"}));
}

TEST_F(BatchAutofix, CancelDuringTheSecondOfFiveLeavesTheRestAsTheyWere) {
    std::vector<BatchFileSummary> rows;
    for (int i = 0; i < 5; ++i) {
        const std::string name = "f" + std::to_string(i) + ".pdf";
        rows.push_back(row(name, false, 2));
        engine.answers.emplace(name, json{{"afterFailedRules", 0}, {"afterFailedChecks", 0}});
    }
    rows.insert(rows.begin() + 3, row("compliant.pdf", true, 0));
    // Calls: autofix f0, analyze its copy, autofix f1 (the cancel comes in here), analyze its copy.
    engine.on_call = [&](std::size_t n) {
        if (n == 3) cancel.store(true);
    };
    for (int i = 0; i < 5; ++i)
        engine.answers.emplace("f" + std::to_string(i) + "_PDFUA_Fixed.pdf", analysis(true, 0, 0));
    const BatchScanReport sent = report_of(rows);
    auto r = run_batch_autofix(sent, out_.path(), engine.call(), guard(), cancel, events.sink());
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_EQ(events.seen.size(), 3u);
    EXPECT_EQ(events.seen.back(), (BatchProgress{"autofix", 2, 5, "", true}));
    EXPECT_TRUE(r.value().cancelled);
    EXPECT_EQ(r.value().files[1].afterCompliant, true) << "the file being worked is finished";
    for (std::size_t i = 2; i < sent.files.size(); ++i) EXPECT_EQ(r.value().files[i], sent.files[i]) << i;
}

TEST_F(BatchAutofix, RowsPointingOutsideTheFoldersAreRefused) {
    TempDir elsewhere("ovra-fix-elsewhere");
    BatchFileSummary outside = row("x.pdf", false, 2);
    outside.filePath = elsewhere.file("x.pdf");
    BatchFileSummary climbing_input = row("y.pdf", false, 2);
    climbing_input.filePath = in_.path() + "/../" + fs::path(elsewhere.path()).filename().string() + "/y.pdf";
    BatchFileSummary climbing = row("z.pdf", false, 2);
    climbing.relPath = "../escape/z.pdf";
    BatchFileSummary absolute = row("w.pdf", false, 2);
    absolute.relPath = elsewhere.file("w.pdf");
    for (const char* name : {"x.pdf", "y.pdf", "z.pdf", "w.pdf"}) engine.answers.emplace(name, json::object());

    auto r = run_batch_autofix(report_of({outside, climbing_input, climbing, absolute}), out_.path(), engine.call(),
                               guard(), cancel, events.sink());
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(engine.calls.empty());
    for (const BatchFileSummary& row : r.value().files) {
        ASSERT_TRUE(row.error) << row.relPath;
        EXPECT_EQ(row.error->rfind("Refused: ", 0), 0u) << *row.error;
        EXPECT_EQ(row.triageTier, "error");
        EXPECT_FALSE(row.fixedOutputPath);
    }
    EXPECT_EQ(*r.value().files[0].error, "Refused: " + quoted_path(outside.filePath) +
                                             " is not inside the scanned folder " + quoted_path(in_.path()));
    EXPECT_EQ(*r.value().files[2].error, "Refused: relative path \"../escape/z.pdf\" leaves the output folder");
    EXPECT_EQ(r.value().errorFiles, 4u);
    EXPECT_TRUE(files_below(out_.path()).empty());
    EXPECT_FALSE(fs::exists(fs::path(out_.path()).parent_path() / "escape"));
}

// Links are resolved before any work: a file that a link in the scanned folder leads to elsewhere is not
// read, and no copy goes through a link in the output folder to another place. Links that stay inside
// the scanned folder work as before.
TEST_F(BatchAutofix, SymbolicLinksLeadNowhereOutsideTheFolders) {
    TempDir elsewhere("ovra-fix-elsewhere");
    write(elsewhere.file("secret.pdf"), "SECRET");
    fs::create_directories(elsewhere.file("dir"));

    BatchFileSummary linked = row("linked.pdf", false, 2);
    fs::remove(linked.filePath);
    fs::create_symlink(elsewhere.file("secret.pdf"), linked.filePath);
    BatchFileSummary through_output = row("sub/a.pdf", false, 2);
    fs::create_symlink(elsewhere.file("dir"), out_.file("sub"));
    BatchFileSummary deeper = row("deep/er/b.pdf", false, 2);
    fs::create_directories(out_.file("deep"));
    fs::create_symlink(elsewhere.file("dir"), out_.file("deep/er"));
    BatchFileSummary alias = row("real/c.pdf", false, 2);
    fs::create_directory_symlink(in_.file("real"), in_.file("alias"));
    alias.filePath = in_.file("alias/c.pdf");
    alias.relPath = "alias/c.pdf";
    for (const char* name : {"linked.pdf", "a.pdf", "b.pdf", "c.pdf"}) engine.answers.emplace(name, json::object());

    auto r = run_batch_autofix(report_of({linked, through_output, deeper, alias}), out_.path(), engine.call(), guard(),
                               cancel, nullptr);
    ASSERT_TRUE(r.ok()) << r.error();
    const auto& rows = r.value().files;
    const std::string link_refusal =
        " is a symbolic link; copies are only written into folders inside the output folder";
    EXPECT_EQ(rows[0].error, "Refused: " + quoted_path(linked.filePath) + " leads out of the scanned folder " +
                                 quoted_path(in_.path()) + " through a symbolic link");
    EXPECT_EQ(rows[1].error, "Refused: " + quoted_path(out_.file("sub")) + link_refusal);
    EXPECT_EQ(rows[2].error, "Refused: " + quoted_path(out_.file("deep/er")) + link_refusal);
    EXPECT_FALSE(rows[3].error) << *rows[3].error;
    EXPECT_EQ(rows[3].fixedOutputPath, out_.file("alias/c_PDFUA_Fixed.pdf"));
    ASSERT_EQ(engine.calls.size(), 2u) << "the repair of c.pdf and the analysis of its copy";
    EXPECT_EQ(engine.calls[0].second["inputPath"], alias.filePath);
    EXPECT_EQ(engine.calls[1].second["path"], *rows[3].fixedOutputPath);
    EXPECT_EQ(files_below(elsewhere.path()), (std::vector<std::string>{"secret.pdf"}));
    EXPECT_EQ(read(elsewhere.file("secret.pdf")), "SECRET");
}

// What a scan found decides which rows of a report sent back later are worked on, whatever paths the
// report carries by then.
TEST_F(BatchAutofix, OnlyTheFilesTheScanFoundAreWorkedOn) {
    TempDir elsewhere("ovra-fix-elsewhere");
    write(elsewhere.file("outside.pdf"), "OUTSIDE");
    BatchFileSummary listed = row("a.pdf", false, 2);
    BatchFileSummary nested = row("sub/b.pdf", false, 2);
    BatchFileSummary linked = row("linked.pdf", false, 2);
    fs::remove(linked.filePath);
    fs::create_symlink(elsewhere.file("outside.pdf"), linked.filePath);
    BatchFileSummary failed = row("broken.pdf", false, 0);
    failed.error = "Not a PDF file";
    const ScanRecord record = record_scan(in_.path(), report_of({listed, nested, linked, failed}));
    EXPECT_EQ(record.folder, fs::canonical(in_.path()).string());
    EXPECT_EQ(record.files,
              (std::set<std::string>{fs::canonical(listed.filePath).string(), fs::canonical(nested.filePath).string(),
                                     fs::canonical(failed.filePath).string()}))
        << "a file a link leads to outside the folder is not one of its files";

    BatchFileSummary later = row("later.pdf", false, 2);  // made after the scan
    BatchFileSummary outside = listed;
    outside.filePath = elsewhere.file("outside.pdf");
    BatchFileSummary dotted = listed;
    dotted.filePath = in_.path() + "/sub/../a.pdf";
    BatchScanReport sent = report_of({listed, nested, later, outside, linked, failed, dotted});
    refuse_unlisted_rows(sent, record);
    const auto& rows = sent.files;
    EXPECT_FALSE(rows[0].error);
    EXPECT_FALSE(rows[1].error);
    EXPECT_EQ(rows[2].error, "Refused: " + quoted_path(later.filePath) + " is not one of the files the scan of " +
                                 quoted_path(in_.path()) + " found");
    EXPECT_EQ(rows[2].triageTier, "error");
    EXPECT_EQ(rows[3].error, "Refused: " + quoted_path(outside.filePath) + " is not inside the scanned folder " +
                                 quoted_path(in_.path()));
    EXPECT_EQ(rows[4].error, "Refused: " + quoted_path(linked.filePath) + " leads out of the scanned folder " +
                                 quoted_path(in_.path()) + " through a symbolic link");
    EXPECT_EQ(rows[5].error, "Not a PDF file") << "an error row is left as it was";
    EXPECT_FALSE(rows[6].error) << "the same file by another name";

    // Nothing scanned: nothing is worked on.
    BatchScanReport unknown = report_of({listed});
    refuse_unlisted_rows(unknown, ScanRecord{});
    EXPECT_TRUE(unknown.files[0].error);
}

// Copies written into the scanned folder itself are found again by the next scan; working them again never
// touches an input or an earlier copy.
TEST_F(BatchAutofix, AnOutputFolderInsideTheScannedFolder) {
    engine.answers.emplace("a.pdf", json{{"afterFailedRules", 1}, {"afterFailedChecks", 1}});
    engine.answers.emplace("a_PDFUA_Fixed.pdf", json{{"afterFailedRules", 1}, {"afterFailedChecks", 1}});
    const std::string inside = in_.file("fixed");
    auto first =
        run_batch_autofix(report_of({row("a.pdf", false, 3)}), inside, engine.call(), guard(), cancel, nullptr);
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_EQ(first.value().files[0].fixedOutputPath, in_.file("fixed/a_PDFUA_Fixed.pdf"));

    // The next scan lists the copy as a file of the folder; both still fail and are worked again.
    BatchFileSummary copy_row = row("fixed/a_PDFUA_Fixed.pdf", false, 1);
    write(copy_row.filePath, "FIXED a.pdf");
    const std::string copy_before = read(copy_row.filePath);
    auto second = run_batch_autofix(report_of({row("a.pdf", false, 3), copy_row}), inside, engine.call(), guard(),
                                    cancel, nullptr);
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_EQ(second.value().files[0].fixedOutputPath, in_.file("fixed/a_PDFUA_Fixed_2.pdf"))
        << "the first name is an input of this run";
    EXPECT_EQ(second.value().files[1].fixedOutputPath, in_.file("fixed/fixed/a_PDFUA_Fixed_PDFUA_Fixed.pdf"));
    EXPECT_EQ(read(in_.file("a.pdf")), "ORIGINAL a.pdf");
    EXPECT_EQ(read(copy_row.filePath), copy_before);
    EXPECT_EQ(files_below(in_.path()),
              (std::vector<std::string>{"a.pdf", "fixed/a_PDFUA_Fixed.pdf", "fixed/a_PDFUA_Fixed_2.pdf",
                                        "fixed/fixed/a_PDFUA_Fixed_PDFUA_Fixed.pdf"}));
}

// An output folder its user may not write in fails the job once, naming the folder, before any file is worked.
TEST_F(BatchAutofix, AnOutputFolderThatMayNotBeWrittenFailsTheJobNamingIt) {
    const std::string locked = out_.file("locked");
    fs::create_directory(locked);
    for (const std::string& d : {in_.path(), out_.path()}) ::chmod(d.c_str(), 0777);
    ::chmod(locked.c_str(), 0555);
    const BatchScanReport sent = report_of({row("a.pdf", false, 2)});
    for (const std::string& below : {locked, locked + "/sub"}) {
        const std::string seen = as_unprivileged([&] {
            FakeEngine e;
            e.answers.emplace("a.pdf", json::object());
            std::atomic<bool> stop{false};
            auto fixed = run_batch_autofix(sent, below, e.call(), guard(), stop, nullptr);
            OcrTools tools;
            auto tagged =
                run_batch_ocr(sent, below, std::nullopt, std::nullopt, e.call(), tools, guard(), stop, nullptr);
            return (fixed.ok() ? "fixed" : fixed.error()) + "\n" + (tagged.ok() ? "tagged" : tagged.error()) + "\n" +
                   std::to_string(e.calls.size()) + " call(s)";
        });
        const std::string expected =
            below == locked ? "Cannot write to " + quoted_path(locked) + ": " + os_error_text(EACCES)
                            : "Failed creating output directory " + quoted_path(below) + ": " + os_error_text(EACCES);
        EXPECT_EQ(seen, expected + "\n" + expected + "\n0 call(s)");
    }
    EXPECT_EQ(files_below(locked), std::vector<std::string>{}) << "no probe is left behind";
}

TEST_F(BatchAutofix, TheEngineGetsTheReportsFlavourAndAnUncreatableOutputFails) {
    // The engine declares the profile's PDF/UA part itself; the options name no part to disagree with it.
    for (const std::string flavour : {"ua2", "ua1", "wcag22"}) {
        FakeEngine e;
        e.answers.emplace("a.pdf", json::object());
        BatchFileSummary a = row("a.pdf", false, 1);
        auto r = run_batch_autofix(report_of({a}, flavour), out_.file(flavour), e.call(), guard(), cancel, nullptr);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_FALSE(e.calls.at(0).second["options"].contains("targetPart")) << flavour;
        EXPECT_EQ(e.calls.at(0).second["flavour"], flavour);
    }

    write(out_.file("plain-file"), "x");
    const std::string bad = out_.file("plain-file/sub");
    auto r = run_batch_autofix(report_of({row("a.pdf", false, 1)}), bad, engine.call(), guard(), cancel, events.sink());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Failed creating output directory " + quoted_path(bad) + ": " + os_error_text(ENOTDIR));
    EXPECT_TRUE(events.seen.empty());
}

}  // namespace
}  // namespace ovra::batch_reports
