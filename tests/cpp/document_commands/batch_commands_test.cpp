// The batch commands with the real renderer behind the visual guard and an in-process engine.
#include "batch_commands.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "../support/temp_dir.hpp"
#include "batch_control_commands.hpp"
#include "document_commands.hpp"
#include "engine_bridge.hpp"
#include "pdf_fixtures.hpp"
#include "pdfium_renderer.hpp"
#include "reply_tree.hpp"
#include "snapshot_store.hpp"

namespace ovra {
namespace {

namespace fs = std::filesystem;
namespace br = batch_reports;
using testing::kSquare;
using testing::make_pdf;
using testing::read_file;
using testing::write_file;

// Collects every emitted event as a (name, payload) pair in emission order; emit_text takes the
// lock so emits from more than one thread do not race on the vector.
class RecordingSink final : public EventSink {
public:
    void emit_text(std::string_view name, std::string_view payload) override {
        std::lock_guard lock(m_);
        events.emplace_back(std::string(name), std::string(payload));
    }
    // Read without the lock, so the tests look at it only after the command that emits has
    // returned.
    std::vector<std::pair<std::string, std::string>> events;

private:
    std::mutex m_;
};

// Builds an "analyze" reply: failedRules is 1 whenever any check failed, else 0. For example,
// analysis_of(false, 4) gives failedRules 1, failedChecks 4 and autoFixableCheckCount 4. The
// Engine always passes 4, so only the compliant flag varies with the file.
json analysis_of(bool compliant, int failed) {
    return {{"inspection", {{"pageCount", 1}, {"language", "en-US"}}},
            {"validation",
             {{"compliant", compliant},
              {"failedRules", failed > 0 ? 1 : 0},
              {"failedChecks", failed},
              {"autoFixableCheckCount", failed}}}};
}

// An engine whose "autofix" copies its input (identical pages) unless the file is named "shifted",
// whose rewrite draws a square; "analyze" of a file named "clean" is compliant. One call can be held.
class Engine {
public:
    // The handler captures this, so the Engine must outlive every bridge it hands out; the fixture
    // declares engine_ before state_ so the bridge held in state_ is destroyed first.
    std::shared_ptr<EngineBridge> bridge() {
        return EngineBridge::with_handler([this](const std::string& method, const json& params) -> Result<json> {
            {
                std::unique_lock lock(m_);
                // Every call is logged here, before the hold, so a held call is already counted.
                calls.push_back(method);
                // While hold stays set, each call that reaches this point marks held, wakes
                // wait_held and blocks until release clears hold; the lock is dropped before the
                // reply is built, so held calls do not block each other's answers once released.
                if (hold) {
                    held = true;
                    cv_.notify_all();
                    cv_.wait(lock, [&] { return !hold; });
                }
            }
            // Compliance depends only on the path: "/in/clean.pdf" gives compliant true, every
            // other name false with 4 failed checks.
            if (method == "analyze") {
                const std::string path = params["path"];
                return analysis_of(path.find("clean") != std::string::npos, 4);
            }
            if (method == "inspect") return inspection;
            // Any method other than "analyze" and "inspect" is answered as a rewrite of inputPath
            // into outputPath.
            const std::string in = params["inputPath"];
            const std::string out = params["outputPath"];
            // A "shifted" input is rewritten as a page with a square, so the visual guard sees
            // changed pixels; any other input is copied byte for byte, so the guard sees none.
            // copy_file with default options throws if outputPath already exists.
            if (in.find("shifted") != std::string::npos) {
                write_file(out, make_pdf({kSquare}));
            } else {
                fs::copy_file(in, out);
            }
            // The same reply for every rewrite: no failures left and one applied action.
            return json{{"afterFailedRules", 0},
                        {"afterFailedChecks", 0},
                        {"actionsApplied", json::array({{{"code", "LANG"}, {"title", "Set language"}}})}};
        });
    }
    // Blocks until some call has reached the hold; held is never reset, so after the first time
    // this returns at once.
    void wait_held() {
        std::unique_lock lock(m_);
        cv_.wait(lock, [&] { return held; });
    }
    // Clears hold under the lock and wakes every blocked call; held stays true.
    void release() {
        std::lock_guard lock(m_);
        hold = false;
        cv_.notify_all();
    }
    // Returned unchanged for "inspect"; the OCR test sets it before each run.
    json inspection = json::object();
    // Written by the test without the lock, so it is set before the thread that calls the bridge
    // is started.
    bool hold = false;
    bool held = false;
    // Appended under the lock; read only once no job is running.
    std::vector<std::string> calls;

private:
    std::mutex m_;
    std::condition_variable cv_;
};

// Member order matters: scratch_ comes first because in_ and out_ are built from it, and engine_
// precedes state_ for the bridge's captured pointer.
class BatchCommandsTest : public ::testing::Test {
protected:
    // Replaces the engine with the in-process handler and uses the real renderer; only the input
    // folder is created, so out_ is absent until a command makes it.
    void SetUp() override {
        state_.engine = engine_.bridge();
        state_.renderer = std::make_shared<PdfiumRenderer>(OVRA_TEST_PDFIUM_DIR);
        fs::create_directories(in_);
    }
    br::BatchScanReport scan() {
        // Scans in_ with profile "ua1"; each file found costs one "analyze" call and one progress
        // event.
        auto r = batch_scan_folder(state_, sink_, in_, std::string("ua1"), true);
        EXPECT_TRUE(r) << r.error();
        // On a failed scan "null" is parsed, its read fails too, and an empty report is returned,
        // so the caller's own size checks stop the test.
        auto report = br::read_scan_report(json::parse(r ? r.value().text : "null"));
        EXPECT_TRUE(report) << report.error();
        return report ? report.value() : br::BatchScanReport{};
    }

    testsupport::TempDir scratch_{"ovra-batch-cmd"};
    std::string in_ = scratch_.file("in");
    std::string out_ = scratch_.file("out");
    Engine engine_;
    RecordingSink sink_;
    AppState state_;
};

TEST_F(BatchCommandsTest, ScanThenAutoFixThroughTheRealGuard) {
    const std::string blank = make_pdf({""});
    write_file(in_ + "/clean.pdf", blank);
    write_file(in_ + "/plain.pdf", blank);
    fs::create_directories(in_ + "/sub");
    write_file(in_ + "/sub/shifted.pdf", blank);
    const br::BatchScanReport scanned = scan();
    // clean.pdf is compliant, plain.pdf and sub/shifted.pdf fail with 4 checks each, so 2 of 3
    // files are failing; rows and events come in this path order.
    ASSERT_EQ(scanned.files.size(), 3u);
    EXPECT_EQ(scanned.failingFiles, 2u);
    ASSERT_EQ(sink_.events.size(), 3u);
    EXPECT_EQ(sink_.events[0].first, "batch-progress");
    EXPECT_EQ(sink_.events[0].second,
              R"({"job":"scan","current":1,"total":3,"fileName":"clean.pdf","cancelled":false})");

    // Fixes each failing row into out_, mirroring the input's sub-folders and naming the copy
    // <stem>_PDFUA_Fixed.pdf.
    auto fixed = batch_autofix_folder(state_, sink_, scanned, out_);
    ASSERT_TRUE(fixed) << fixed.error();
    auto report = br::read_scan_report(json::parse(fixed.value().text));
    ASSERT_TRUE(report) << report.error();
    const auto& rows = report.value().files;

    EXPECT_EQ(rows[0].afterCompliant, true) << "compliant row reset";
    EXPECT_FALSE(rows[0].fixedOutputPath);

    // plain.pdf was copied by the engine, so the guard counts 0 changed pixels and the output
    // keeps the input's bytes.
    EXPECT_EQ(rows[1].fixedOutputPath, out_ + "/plain_PDFUA_Fixed.pdf");
    EXPECT_EQ(rows[1].visualDiffZero, true);
    EXPECT_EQ(rows[1].visualDiffChangedPixels, 0u);
    EXPECT_EQ(read_file(out_ + "/plain_PDFUA_Fixed.pdf"), blank);

    // The rewrite of "shifted" draws a square: rejected, nothing left, the rejected count kept.
    EXPECT_EQ(rows[2].visualDiffZero, false);
    ASSERT_TRUE(rows[2].visualDiffChangedPixels);
    EXPECT_GT(*rows[2].visualDiffChangedPixels, 0u);
    ASSERT_TRUE(rows[2].error);
    EXPECT_NE(rows[2].error->find("Batch Auto-Fix aborted"), std::string::npos) << *rows[2].error;
    EXPECT_FALSE(fs::exists(out_ + "/sub/shifted_PDFUA_Fixed.pdf"));
    // directory_iterator throws on a missing folder, so this also needs out_/sub to exist; any
    // entry in it fails the test.
    for (const auto& e : fs::directory_iterator(out_ + "/sub")) ADD_FAILURE() << "left behind: " << e.path();
    EXPECT_EQ(read_file(in_ + "/sub/shifted.pdf"), blank) << "inputs never change";
}

// The first scan is held inside its first engine call, so it is still registered as running while
// the cancel and the two other commands arrive.
TEST_F(BatchCommandsTest, SecondBatchIsRefusedWhileOneRunsAndKeepsItsCancel) {
    write_file(in_ + "/a.pdf", make_pdf({""}));
    write_file(in_ + "/b.pdf", make_pdf({""}));
    const br::BatchScanReport scanned = scan();
    engine_.hold = true;
    Result<JsonText> first = err("not run");
    // first is written by the thread and read only after join.
    std::thread running([&] { first = batch_scan_folder(state_, sink_, in_, std::nullopt, std::nullopt); });
    engine_.wait_held();
    // The cancel is requested while the first file's engine call is blocked.
    ASSERT_TRUE(cancel_batch_job(state_));

    auto second = batch_autofix_folder(state_, sink_, scanned, out_);
    auto third = batch_scan_folder(state_, sink_, in_, std::nullopt, std::nullopt);
    EXPECT_EQ(second.error(), kBatchJobRunning);
    EXPECT_EQ(third.error(), kBatchJobRunning);
    // batch_cancel points to the running job's flag; a refused command must leave it set.
    EXPECT_TRUE(state_.batch_cancel->load()) << "the refused command must not clear the running job's cancel";

    // With hold cleared the held call returns, the scan sees the flag and stops before b.pdf, so
    // only 1 of 2 files is counted.
    engine_.release();
    running.join();
    ASSERT_TRUE(first) << first.error();
    const json reply = json::parse(first.value().text);
    EXPECT_EQ(reply["cancelled"], true);
    EXPECT_EQ(reply["totalFiles"], 1);
    // Free again once the job ended.
    EXPECT_TRUE(batch_scan_folder(state_, sink_, in_, std::nullopt, std::nullopt));
}

// The scan through a real worker process (a stand-in launcher) of its own beside the document's engine, which is
// never started, serving several files at once: a file that kills the worker costs that one row, and the files
// are announced and listed in file order whichever finishes first.
TEST_F(BatchCommandsTest, ScanOnAWorkerOfItsOwnLosesOneRowToAFileThatKillsIt) {
    // The environment makes the bridge start FAKE_WORKER in place of Java, log each launch's
    // arguments to log, and answer several files at once; the jar need only exist.
    const std::string log = scratch_.file("workers.log");
    ::setenv("OVRA_JAVA_BIN", FAKE_WORKER, 1);
    ::setenv("FAKE_ENGINE_LOG", log.c_str(), 1);
    ::setenv("FAKE_ENGINE_MODE", "concurrent", 1);
    const std::string jar = scratch_.file("ovra-engine-all.jar");
    write_file(jar, "not really a jar");
    // Built from a jar path, not a handler, so the scan starts worker processes of its own.
    state_.engine = std::make_shared<EngineBridge>(jar);
    const std::vector<std::string> names = {"a.pdf", "b.pdf", "crash.pdf", "d.pdf", "e.pdf", "f.pdf"};
    for (const auto& name : names) write_file(in_ + "/" + name, make_pdf({""}));

    const br::BatchScanReport report = scan();
    ::unsetenv("OVRA_JAVA_BIN");
    ::unsetenv("FAKE_ENGINE_MODE");
    ASSERT_EQ(report.files.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(report.files[i].fileName, names[i]);
        // Only crash.pdf, the file that kills its worker, carries an error; every other row keeps
        // its file-order place.
        EXPECT_EQ(report.files[i].error.has_value(), names[i] == "crash.pdf") << names[i];
    }
    EXPECT_EQ(report.errorFiles, 1u);
    ASSERT_EQ(sink_.events.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_NE(sink_.events[i].second.find("\"fileName\":\"" + names[i] + "\""), std::string::npos);
    }
    // -Xmx768m marks a launch of the document's engine; the other two arguments mark the scan's
    // workers.
    const std::string started = read_file(log);
    EXPECT_NE(started.find("-XX:TieredStopAtLevel=1"), std::string::npos) << started;
    EXPECT_NE(started.find("--threads"), std::string::npos) << started;
    EXPECT_EQ(started.find("-Xmx768m"), std::string::npos) << "the document's engine is not used: " << started;
}

// A file that runs the scan's worker out of heap is analysed again on the document's engine.
TEST_F(BatchCommandsTest, AFileTooLargeForASpreadWorkerIsAnalysedOnTheDocumentsEngine) {
    const std::string log = scratch_.file("workers.log");
    ::setenv("OVRA_JAVA_BIN", FAKE_WORKER, 1);
    ::setenv("FAKE_ENGINE_LOG", log.c_str(), 1);
    ::setenv("FAKE_ENGINE_MODE", "oom_in_spread_heap", 1);
    const std::string jar = scratch_.file("ovra-engine-all.jar");
    write_file(jar, "not really a jar");
    state_.engine = std::make_shared<EngineBridge>(jar);
    // large.pdf is the file the "oom_in_spread_heap" mode runs out of heap on, per the test's own
    // comment.
    for (const char* name : {"a.pdf", "large.pdf", "c.pdf"}) write_file(in_ + "/" + name, make_pdf({""}));

    const br::BatchScanReport report = scan();
    ::unsetenv("OVRA_JAVA_BIN");
    ::unsetenv("FAKE_ENGINE_MODE");
    ASSERT_EQ(report.files.size(), 3u);
    // The streamed message is built only on failure, so *row.error is read only when an error is
    // set.
    for (const auto& row : report.files) EXPECT_FALSE(row.error) << row.fileName << ": " << *row.error;
    EXPECT_EQ(report.errorFiles, 0u);
    EXPECT_NE(read_file(log).find("-Xmx768m"), std::string::npos) << "the document's engine took the large file";
}

TEST_F(BatchCommandsTest, ReportsFromThePageAreCheckedAgainstWhatWasScanned) {
    write_file(in_ + "/a.pdf", make_pdf({""}));
    write_file(scratch_.file("outside.pdf"), make_pdf({""}));
    // The link sits inside the folder but points to a file outside it; the scan lists it, giving
    // two rows.
    fs::create_symlink(scratch_.file("outside.pdf"), in_ + "/link.pdf");
    br::BatchScanReport scanned = scan();
    ASSERT_EQ(scanned.files.size(), 2u);

    br::BatchScanReport other_folder = scanned;
    other_folder.folderPath = "/";
    // The unary + turns each capture-less lambda into a function pointer, so both fit one
    // initializer list and the same refusal is checked for autofix and OCR.
    for (auto* job : {+[](AppState&s, EventSink&e, const br::BatchScanReport&r, const std::string&o) {
                          return batch_autofix_folder(s, e, r, o);
                      },
                      +[](AppState&s, EventSink&e, const br::BatchScanReport&r, const std::string&o) {
                          return batch_ocr_folder(s, e, r, o, std::nullopt, std::nullopt);
                      }}) {
        auto refused = job(state_, sink_, other_folder, out_);
        ASSERT_FALSE(refused);
        // A report whose folder was not scanned is refused whole, before any file is touched.
        EXPECT_EQ(refused.error(), "Refused: the report's folder \"/\" was not scanned in this session");
    }
    EXPECT_FALSE(fs::exists(out_)) << "nothing done for a refused report";

    // Each case edits the first row's paths; the command itself succeeds but that row must carry
    // an error starting with error_start and no output.
    struct Case {
        std::string name;
        std::string filePath;
        std::string relPath;
        std::string error_start;
    } cases[] = {
        {"file outside the folder", scratch_.file("outside.pdf"), "a.pdf",
         "Refused: \"" + scratch_.file("outside.pdf")},
        {"climbing out of the folder", in_ + "/../outside.pdf", "a.pdf", "Refused: \""},
        {"a link leading out of the folder", in_ + "/link.pdf", "link.pdf",
         "Refused: \"" + in_ + "/link.pdf\" leads out of the scanned folder"},
        {"relPath climbing", in_ + "/a.pdf", "../../escaped.pdf", "Refused: relative path \"../../escaped.pdf\""},
        {"absolute relPath", in_ + "/a.pdf", "/tmp/escaped.pdf", "Refused: relative path \"/tmp/escaped.pdf\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        br::BatchScanReport edited = scanned;
        edited.files[0].filePath = c.filePath;
        edited.files[0].relPath = c.relPath;
        auto r = batch_autofix_folder(state_, sink_, edited, out_);
        ASSERT_TRUE(r) << r.error();
        const json row = json::parse(r.value().text)["files"][0];
        ASSERT_TRUE(row["error"].is_string()) << row.dump();
        // rfind(prefix, 0) == 0 is a prefix test: it searches only from position 0.
        EXPECT_EQ(row["error"].get<std::string>().rfind(c.error_start, 0), 0u) << row["error"];
        EXPECT_EQ(row["fixedOutputPath"], nullptr);
    }
    // Neither relPath case may write outside out_, whether next to the scratch folder or in /tmp.
    EXPECT_FALSE(fs::exists(scratch_.file("escaped.pdf")));
    EXPECT_FALSE(fs::exists("/tmp/escaped.pdf"));
    // fs::is_empty throws on a missing path, so out_ must exist here and still be empty.
    EXPECT_TRUE(fs::is_empty(out_));
}

// A scan remembers the files it found: one that found nothing (as a scan of "/" cancelled at once does)
// makes no file below its folder workable, whatever report the page sends back.
TEST_F(BatchCommandsTest, OnlyTheFilesAScanOfThisSessionFoundAreWorkedOn) {
    const std::string parent = scratch_.path();
    // When scanned, the scratch root holds only the empty input folder, so the scan finds no file
    // and calls no engine method.
    auto empty = batch_scan_folder(state_, sink_, parent, std::string("ua1"), false);
    ASSERT_TRUE(empty) << empty.error();
    // Written after the scan, so the scan never found it even though it lies in the scanned
    // folder.
    write_file(parent + "/secret.pdf", make_pdf({""}));
    // Built from the real empty reply, so its folderPath is one this session scanned and only the
    // per-file check can refuse the row.
    auto forged = br::read_scan_report(json::parse(empty.value().text));
    ASSERT_TRUE(forged) << forged.error();
    br::BatchFileSummary row;
    row.filePath = parent + "/secret.pdf";
    row.relPath = "secret.pdf";
    row.fileName = "secret.pdf";
    row.hasStructTree = false;
    row.failedRules = 1;
    row.failedChecks = 4;
    row.triageTier = "needs_ocr";
    forged.value().files = {row};
    // Chained assignment: both counts become 1.
    forged.value().totalFiles = forged.value().failingFiles = 1;

    for (auto* job : {+[](AppState&s, EventSink&e, const br::BatchScanReport&r, const std::string&o) {
                          return batch_autofix_folder(s, e, r, o);
                      },
                      +[](AppState&s, EventSink&e, const br::BatchScanReport&r, const std::string&o) {
                          return batch_ocr_folder(s, e, r, o, std::nullopt, std::nullopt);
                      }}) {
        auto r = job(state_, sink_, forged.value(), out_);
        ASSERT_TRUE(r) << r.error();
        const json reply = json::parse(r.value().text)["files"][0];
        EXPECT_EQ(reply["error"], "Refused: " + quoted_path(row.filePath) + " is not one of the files the scan of " +
                                      quoted_path(parent) + " found");
    }
    EXPECT_TRUE(engine_.calls.empty()) << "the empty scan asked nothing, and the jobs nothing either";
    // Whether out_ gets created for refused rows is left open; only its contents are checked.
    EXPECT_TRUE(!fs::exists(out_) || fs::is_empty(out_));
}

TEST_F(BatchCommandsTest, BatchOcrThroughTheRendererRecogniserAndGuard) {
    write_file(in_ + "/untagged.pdf", make_pdf({""}));
    br::BatchScanReport scanned = scan();
    // The real analysis of an untagged file reports no structure tree; set by hand because the
    // handler's reply has no such field.
    scanned.files[0].hasStructTree = false;  // as the analysis of an untagged file says

    // Digital pages: tagged from vector content, the copy checked by the real guard.
    engine_.inspection = {{"hasStructTree", false}, {"pageCount", 1}, {"scannedPages", json::array()}};
    auto vector = batch_ocr_folder(state_, sink_, scanned, out_, std::nullopt, std::nullopt);
    ASSERT_TRUE(vector) << vector.error();
    json row = json::parse(vector.value().text)["files"][0];
    EXPECT_EQ(row["fixedOutputPath"], out_ + "/untagged_Tagged_PDFUA.pdf") << row.dump();
    EXPECT_EQ(row["visualDiffZero"], true);
    // The last event is the OCR job's progress for its only file.
    EXPECT_EQ(sink_.events.back().second,
              R"({"job":"ocr","current":1,"total":1,"fileName":"untagged.pdf","cancelled":false})");

    // A blank scanned page: rendered and recognised for real, no text found, no copy.
    engine_.inspection = {{"hasStructTree", true}, {"pageCount", 1}, {"scannedPages", {1}}};
    scanned.files[0].hasStructTree = true;
    scanned.files[0].isLikelyScanned = true;
    auto blank = batch_ocr_folder(state_, sink_, scanned, out_, std::string("en-US"), std::nullopt);
    ASSERT_TRUE(blank) << blank.error();
    row = json::parse(blank.value().text)["files"][0];
    EXPECT_EQ(row["error"], nullptr) << row.dump();
    EXPECT_EQ(row["actionsApplied"].back(), "[OCR] No readable text detected on scanned pages");
    EXPECT_EQ(row["fixedOutputPath"], nullptr);
}

TEST_F(BatchCommandsTest, SingleAuditReportOfTheOpenDocument) {
    const std::string dest = scratch_.file("reports/Syllabus_Compliance_Audit.html");
    // With no document open the export fails with kNoDocumentOpen and writes nothing.
    auto none = export_single_audit_report(state_, dest, "html", std::nullopt);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), kNoDocumentOpen);
    EXPECT_FALSE(fs::exists(dest));

    auto store = SnapshotStore::create_in(scratch_.file("session"));
    ASSERT_TRUE(store) << store.error();
    state_.snapshots = store.value();
    write_file(scratch_.file("Syllabus.pdf"), make_pdf({""}));
    // Opening needs a snapshot store in the state, so one is created first.
    ASSERT_TRUE(tree(open_document(state_, scratch_.file("Syllabus.pdf"), std::nullopt)));

    // The profile argument "ua2" shows up as UA2; on success the reply is the destination path.
    auto html = export_single_audit_report(state_, dest, "html", std::string("ua2"));
    ASSERT_TRUE(html) << html.error();
    EXPECT_EQ(html.value(), dest);
    const std::string page = read_file(dest);
    EXPECT_NE(page.find("<title>PDF/UA Compliance Audit — Syllabus.pdf — Ovra"), std::string::npos);
    EXPECT_NE(page.find("<td class='mono'>Syllabus.pdf</td><td>—</td>"), std::string::npos);
    EXPECT_NE(page.find("Profile: <strong>UA2</strong>"), std::string::npos);

    const std::string csv_dest = scratch_.file("reports/a.CSV");
    // The format is given as "CSV" here and "csv" further down; both are accepted.
    ASSERT_TRUE(export_single_audit_report(state_, csv_dest, "CSV", std::nullopt));
    const std::string csv = read_file(csv_dest);
    EXPECT_EQ(csv.rfind("File,Output Artifact,", 0), 0u);
    // Before any fix the file as opened is reported: no output artifact, status NEEDS_FIX, and
    // visual diff N/A.
    EXPECT_NE(csv.find("\nSyllabus.pdf,,NEEDS_FIX,"), std::string::npos) << csv;
    EXPECT_NE(csv.find(",N/A,"), std::string::npos);
    EXPECT_NE(csv.find(",Input Document\n"), std::string::npos) << "the file as opened";
    // page is the first HTML export, of the file as opened: it carries no "Describes:" line and
    // counts 0 verified rewrites.
    EXPECT_EQ(page.find("Describes:"), std::string::npos);
    EXPECT_NE(page.find("<span>0px Visual Diff Verified</span><strong>0</strong>"), std::string::npos);

    // Rewrites the guard verified, not exported: the report is of unsaved edits, not of the file on disk.
    ASSERT_TRUE(run_autofix(state_, std::nullopt, std::nullopt));
    ASSERT_TRUE(run_autofix(state_, std::nullopt, std::nullopt));
    ASSERT_TRUE(export_single_audit_report(state_, dest, "html", std::nullopt));
    const std::string unsaved = read_file(dest);
    EXPECT_NE(unsaved.find("<title>PDF/UA Compliance Audit — Syllabus.pdf (unsaved edits) — Ovra"), std::string::npos);
    EXPECT_NE(unsaved.find("<td class='mono'>Syllabus.pdf</td><td>—</td>"), std::string::npos);
    EXPECT_NE(unsaved.find("Describes: Unsaved Edits (not exported)"), std::string::npos);
    EXPECT_NE(unsaved.find("<span>0px Visual Diff Verified</span><strong>2</strong>"), std::string::npos);
    EXPECT_NE(unsaved.find("<span class='badge pass'>0px Diff</span>"), std::string::npos);

    // Exported: the report names the file that holds what it describes.
    const std::string exported = scratch_.file("out/Syllabus_fixed.pdf");
    fs::create_directories(scratch_.file("out"));
    // After export the report names the exported file's base name, keeps the count of 2 verified
    // rewrites, and drops the "(unsaved edits)" title.
    ASSERT_TRUE(export_pdf(state_, exported));
    ASSERT_TRUE(export_single_audit_report(state_, dest, "html", std::nullopt));
    const std::string saved = read_file(dest);
    EXPECT_NE(saved.find("<title>PDF/UA Compliance Audit — Syllabus.pdf — Ovra"), std::string::npos);
    EXPECT_NE(saved.find("<td class='mono'>Syllabus.pdf</td><td><span class='mono'>Syllabus_fixed.pdf</span></td>"),
              std::string::npos);
    EXPECT_NE(saved.find("Describes: Output Artifact"), std::string::npos);
    EXPECT_NE(saved.find("<span>0px Visual Diff Verified</span><strong>2</strong>"), std::string::npos);
    ASSERT_TRUE(export_single_audit_report(state_, csv_dest, "csv", std::nullopt));
    const std::string saved_csv = read_file(csv_dest);
    EXPECT_NE(saved_csv.find("\nSyllabus.pdf,Syllabus_fixed.pdf,NEEDS_FIX,"), std::string::npos) << saved_csv;
    EXPECT_NE(saved_csv.find(",0px Verified,"), std::string::npos) << saved_csv;
    EXPECT_NE(saved_csv.find(",Output Artifact\n"), std::string::npos) << saved_csv;
}

}  // namespace
}  // namespace ovra
