// The batch Auto-Fix job against a fake engine and guard: copies of the failing files, worked and recounted.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>

#include <gtest/gtest.h>

#include "batch_reports.hpp"
#include "jobs_fixture.hpp"

namespace ovra::batch_reports {
namespace {

using namespace testjobs;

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
