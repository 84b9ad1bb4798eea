/*
 * Exercises the document commands (open, revalidate, search, sample, undo/redo and export) against
 * a fake engine and the real PDFium renderer, and then against the real engine jar when one can be
 * found. Each reply is checked as JSON: Session records byte for byte as compact text, other
 * replies by field. The open tests run two opens, or an open and a render, at once on separate
 * threads. The fake engine holds an "analyze" call until released, and a spin on the store's open
 * sequence number fixes the order in which the threads act. The engine tests skip a step whenever
 * the engine answers that it does not know a method.
 */
#include "document_commands.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "../support/prerequisite.hpp"
#include "../support/temp_dir.hpp"
#include "command_args.hpp"
#include "document_fixture.hpp"
#include "engine_bridge.hpp"
#include "fake_engine.hpp"
#include "pdf_fixtures.hpp"
#include "pdfium_renderer.hpp"
#include "render_commands.hpp"
#include "reply_tree.hpp"
#include "snapshot_store.hpp"

namespace ovra {
namespace {

namespace fs = std::filesystem;
using testing::make_pdf;
using testing::read_file;
using testing::write_file;

// ---- Session -------------------------------------------------------------------------------------

TEST(SessionRecord, WritesFieldsInOrderAndTheAnalysisAsTheEngineWroteIt) {
    Session s;
    s.display_name = "x.pdf";
    s.original_path = "/d/x.pdf";
    // Passed on byte for byte: neither re-sorted nor re-spelled.
    s.analysis = JsonText{R"({"b":1.0E-5,"a":{"d":2,"c":"\u00e9"}})"};
    s.can_undo = true;
    s.revision = 3;
    s.snapshot_id = "abc";
    // No "inspection" object is in this analysis, and the expected record still names "vector" for
    // both settings.
    s.ocr_way = ocr_way_of(s.analysis);
    // Keys come out in a fixed order. canRedo appears as false although it was never set, and
    // editSummary is left out entirely while it is unset.
    EXPECT_EQ(to_json_text(s).text,
              R"({"displayName":"x.pdf","originalPath":"/d/x.pdf","analysis":{"b":1.0E-5,"a":{"d":2,"c":"\u00e9"}},)"
              R"("canUndo":true,"canRedo":false,"revision":3,"snapshotId":"abc",)"
              R"("ocrWay":{"keepTags":"vector","rebuildAll":"vector"}})");
    // Once set, editSummary is written last. Its keys come out sorted (applied, taggedApplied,
    // tooltipApplied) because it is held as nlohmann::json, whose objects sort keys, unlike the
    // analysis text, which is passed on byte for byte.
    s.edit_summary = json{{"tooltipApplied", 2}, {"applied", 3}, {"taggedApplied", 0}};
    EXPECT_EQ(to_json_text(s).text,
              R"({"displayName":"x.pdf","originalPath":"/d/x.pdf","analysis":{"b":1.0E-5,"a":{"d":2,"c":"\u00e9"}},)"
              R"("canUndo":true,"canRedo":false,"revision":3,"snapshotId":"abc",)"
              R"("ocrWay":{"keepTags":"vector","rebuildAll":"vector"},)"
              R"("editSummary":{"applied":3,"taggedApplied":0,"tooltipApplied":2}})");
}

// The session names the way OCR-and-tag would take, from the analysis' inspection, for either setting of
// "rebuild all pages".
TEST(SessionRecord, OcrWayFollowsTheInspection) {
    // Worked cases: a tagged file with no scanned pages is "skip" when keeping tags but "vector"
    // when rebuilding all pages. Scanned page 2 of 3 is "ocr" with a structure tree and "hybrid"
    // without one. All pages scanned gives "ocr", and zero pages gives "vector".
    struct Case {
        json inspection;
        std::string keep_tags;
        std::string rebuild_all;
    } cases[] = {
        {{{"hasStructTree", true}, {"pageCount", 3}, {"scannedPages", json::array()}}, "skip", "vector"},
        {{{"hasStructTree", true}, {"pageCount", 3}, {"scannedPages", {2}}}, "ocr", "ocr"},
        {{{"hasStructTree", false}, {"pageCount", 3}, {"scannedPages", {2}}}, "hybrid", "hybrid"},
        {{{"hasStructTree", false}, {"pageCount", 2}, {"scannedPages", {1, 2}}}, "ocr", "ocr"},
        {{{"hasStructTree", false}, {"pageCount", 0}, {"scannedPages", json::array()}}, "vector", "vector"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inspection.dump());
        // The analysis is built with the inspection under "inspection" beside an empty
        // "validation" object, the shape ocr_way_of is given here.
        const JsonText analysis{json_compact(json{{"inspection", c.inspection}, {"validation", json::object()}})};
        EXPECT_EQ(json_compact(ocr_way_of(analysis)),
                  R"({"keepTags":")" + c.keep_tags + R"(","rebuildAll":")" + c.rebuild_all + R"("})");
    }
}

// ---- open ----------------------------------------------------------------------------------------

TEST_F(DocumentCommandsTest, OpenReturnsTheSessionOfTheStagedCopy) {
    const std::string path = user_file("a.pdf");
    auto r = tree(open_document(state_, path, std::nullopt));
    ASSERT_TRUE(r) << r.error();
    // The open makes the staged copy the current snapshot, whose id must be 32 lowercase hex
    // digits.
    const auto token = state_.snapshots->current_token().value();
    EXPECT_TRUE(std::regex_match(token.id, std::regex("[0-9a-f]{32}")));
    // The fake engine answers analyze by echoing its params, so the expected analysis names the
    // staged copy's path rather than the user's file. With no flavour passed, "ua1" is sent.
    const std::string expected = R"({"displayName":"a.pdf","originalPath":)" + json(path).dump() +
                                 R"(,"analysis":{"flavour":"ua1","path":)" + json(token.path).dump() +
                                 R"(},"canUndo":false,"canRedo":false,"revision":0,"snapshotId":")" + token.id +
                                 R"(","ocrWay":{"keepTags":"vector","rebuildAll":"vector"}})";
    EXPECT_EQ(json_compact(r.value()), expected);
    EXPECT_EQ(json_compact(engine_.last("analyze")->params),
              R"({"flavour":"ua1","path":)" + json(token.path).dump() + "}");
}

TEST_F(DocumentCommandsTest, OpenDropsAVerbatimPrefix) {
    const std::string path = user_file("b.pdf");
    // The "\\?\" prefix is stripped both from the reply's originalPath and from the path the store
    // keeps. The explicit "ua2" reaches the engine unchanged.
    auto r = tree(open_document(state_, "\\\\?\\" + path, std::string("ua2")));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r.value()["originalPath"], path);
    EXPECT_EQ(state_.snapshots->original_path(), path);
    EXPECT_EQ(r.value()["analysis"]["flavour"], "ua2");
}

TEST_F(DocumentCommandsTest, FailedOpensLeaveThePreviousDocumentAndNoFiles) {
    // A document is already open, so each failure below must leave it current and add no files.
    const auto before = open("previous.pdf");
    const auto files_before = session_files();
    fs::create_directory(dir_ + "/folder");
    // From here on every analyze fails. Only the third case reaches the engine: the directory and
    // the missing file fail with the existence error instead of this text.
    engine_.on("analyze", [](const json&) -> Result<json> { return err("Not a PDF: header missing"); });
    struct Case {
        std::string name;
        std::string path;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"directory", dir_ + "/folder", "PDF file does not exist: " + quoted_path(dir_ + "/folder")},
        {"missing", dir_ + "/nope.pdf", "PDF file does not exist: " + quoted_path(dir_ + "/nope.pdf")},
        {"not a PDF (the engine refuses it)", user_file("text.pdf", "hello"), "Not a PDF: header missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = tree(open_document(state_, c.path, std::nullopt));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.error);
        // session_files lists every file name under the session folder, so any staged copy left
        // behind would show up here.
        EXPECT_EQ(session_files(), files_before) << "no copy of a failed open remains";
        EXPECT_EQ(flags().snapshot_id, before["snapshotId"]);
    }
}

TEST_F(DocumentCommandsTest, OverlappingOpensOnlyTheNewestWins) {
    open("previous.pdf");
    struct Case {
        std::string name;
        bool newer_fails;
    };
    for (const Case& c : {Case{"newer succeeds", false}, Case{"newer fails", true}}) {
        SCOPED_TRACE(c.name);
        const auto current_before = flags().snapshot_id;
        const auto files_before = session_files();
        const std::string a = user_file("A.pdf");
        const std::string b = user_file("B.pdf");
        // A's analyze will block, so A has staged its copy and is waiting when B starts.
        engine_.hold_next("analyze");
        Result<ordered_json> result_a = err("not run");
        Result<ordered_json> result_b = err("not run");
        std::thread ta([&] { result_a = tree(open_document(state_, a, std::nullopt)); });
        engine_.wait_until_held();
        // A's staged copy is read from the held call, so the test can check later that it was
        // deleted.
        const std::string staged_a = engine_.last("analyze")->params["path"];
        if (c.newer_fails) {
            // When B is to fail, A's analysis still succeeds by echoing. A then loses only because
            // B took a newer number, not through its own error.
            engine_.on("analyze", [staged_a](const json& p) -> Result<json> {
                if (p["path"] == staged_a) return json{{"path", p["path"]}, {"flavour", p["flavour"]}};
                return err("B is broken");
            });
        }
        // Read before B starts. B taking the next open number is what makes A stale.
        const std::uint64_t seq_before = state_.snapshots->open_seq();
        std::thread tb([&] { result_b = tree(open_document(state_, b, std::nullopt)); });
        while (state_.snapshots->open_seq() == seq_before) std::this_thread::yield();  // B has its number
        engine_.release();
        ta.join();
        tb.join();
        // Clears the handler so later opens get the default answer again.
        engine_.on("analyze", nullptr);

        // In both cases the older open reports kStaleOpen and its staged copy is removed.
        ASSERT_FALSE(result_a);
        EXPECT_EQ(result_a.error(), std::string(kStaleOpen));
        EXPECT_FALSE(fs::exists(staged_a));
        if (c.newer_fails) {
            ASSERT_FALSE(result_b);
            EXPECT_EQ(result_b.error(), "B is broken");
            // B's failure does not bring A forward: the document open before both stays current,
            // and the file set is unchanged.
            EXPECT_EQ(flags().snapshot_id, current_before) << "the document open before both stays";
            EXPECT_EQ(session_files(), files_before);
        } else {
            ASSERT_TRUE(result_b) << result_b.error();
            EXPECT_EQ(result_b.value()["originalPath"], b);
            EXPECT_EQ(flags().snapshot_id, result_b.value()["snapshotId"]);
            // Exactly one file was added, B's copy, so A's copy is gone.
            EXPECT_EQ(session_files().size(), files_before.size() + 1) << "only B's copy was added";
        }
    }
}

// Page 1 of a long document is drawn from the open's copy while the engine still analyses it: the event names
// the open, and a render under that name draws the copy of that open only, never a superseded or failed one.
class RecordingSink final : public EventSink {
public:
    // Events arrive from the opener thread while the test thread reads them, hence the mutex.
    void emit_text(std::string_view name, std::string_view payload) override {
        std::lock_guard lock(m_);
        events_.emplace_back(std::string(name), std::string(payload));
    }
    // Returns a copy taken under the lock, so callers can index it without holding the mutex.
    std::vector<std::pair<std::string, std::string>> events() {
        std::lock_guard lock(m_);
        return events_;
    }

private:
    std::mutex m_;
    std::vector<std::pair<std::string, std::string>> events_;
};

TEST_F(DocumentCommandsTest, TheNewestOpensCopyRendersBeforeItsAnalysisEnds) {
    enum class End { analysed, failed, superseded };
    struct Case {
        std::string name;
        End end;
    };
    for (const Case& c : {Case{"analysed", End::analysed}, Case{"the analysis fails", End::failed},
                          Case{"a newer open starts", End::superseded}}) {
        SCOPED_TRACE(c.name);
        const auto previous = open("previous.pdf");
        // A three-page document, so page 4 is out of range for the copy.
        const std::string path = user_file("Long Report.pdf", make_pdf({"", "", ""}));
        RecordingSink events;
        engine_.hold_next("analyze");
        Result<JsonText> opened = err("not run");
        // This overload takes the event sink that receives "document-staged".
        std::thread opener([&] { opened = open_document(state_, events, path, std::nullopt); });
        engine_.wait_until_held();

        // While analyze is held, exactly one event has been sent. It carries the open's number,
        // the user's path and the display name.
        ASSERT_EQ(events.events().size(), 1u);
        EXPECT_EQ(events.events()[0].first, "document-staged");
        const json staged = json::parse(events.events()[0].second);
        // This number names the open, and render_page is given it to draw from the open's staged
        // copy.
        const std::uint64_t seq = staged["openSeq"].get<std::uint64_t>();
        EXPECT_EQ(events.events()[0].second, R"({"openSeq":)" + std::to_string(seq) + R"(,"path":)" +
                                                 json(path).dump() + R"(,"displayName":"Long Report.pdf"})");
        const std::string copy = engine_.last("analyze")->params["path"];

        // Page 1 is drawn from the copy while the previous document is still current.
        auto early = render_page(state_, 1, 200, std::nullopt, seq);
        ASSERT_TRUE(early.ok()) << early.error();
        EXPECT_EQ(early.value()["page"], 1);
        EXPECT_EQ(render_page(state_, 4, 200, std::nullopt, seq).error().rfind("PDFium page 4 out of bounds: ", 0), 0u)
            << "pages past the copy's end fail as the document's do";
        EXPECT_EQ(flags().snapshot_id, previous["snapshotId"]) << "the document is still the previous one";
        // seq + 1 names no open yet, so nothing is there to draw.
        EXPECT_EQ(render_page(state_, 1, 200, std::nullopt, seq + 1).error(), std::string(kNoDocumentOpen));

        Result<ordered_json> newer = err("not run");
        std::thread newer_opener;
        if (c.end == End::failed) engine_.on("analyze", [](const json&) -> Result<json> { return err("Broken"); });
        if (c.end == End::superseded) {
            // Wait until the newer open has its number. From then on, seq names a superseded open.
            const std::uint64_t before = state_.snapshots->open_seq();
            newer_opener =
                std::thread([&] { newer = tree(open_document(state_, user_file("Other.pdf"), std::nullopt)); });
            while (state_.snapshots->open_seq() == before) std::this_thread::yield();
            EXPECT_EQ(render_page(state_, 1, 200, std::nullopt, seq).error(), std::string(kStaleOpen))
                << "an older open's copy is not drawn once a newer open has its number";
        }
        engine_.release();
        opener.join();
        if (newer_opener.joinable()) newer_opener.join();
        engine_.on("analyze", nullptr);

        // Rendered again under the same number after every thread has finished.
        auto after = render_page(state_, 1, 200, std::nullopt, seq);
        switch (c.end) {
            case End::analysed:
                ASSERT_TRUE(opened.ok()) << opened.error();
                ASSERT_TRUE(after.ok()) << "the copy is now the document: " << after.error();
                // After a successful analysis, the copy that was drawn early is the current
                // snapshot's file.
                EXPECT_EQ(state_.snapshots->current_token().value().path, copy);
                break;
            case End::failed:
                EXPECT_EQ(opened.error(), "Broken");
                EXPECT_EQ(after.error(), std::string(kNoDocumentOpen)) << "a failed open leaves nothing to draw";
                // The failed open's copy is deleted, and the previous document stays current.
                EXPECT_FALSE(fs::exists(copy));
                EXPECT_EQ(flags().snapshot_id, previous["snapshotId"]);
                break;
            case End::superseded:
                EXPECT_EQ(opened.error(), std::string(kStaleOpen));
                ASSERT_TRUE(newer.ok()) << newer.error();
                EXPECT_EQ(after.error(), std::string(kStaleOpen));
                EXPECT_FALSE(fs::exists(copy));
                break;
        }
        // The document's own renders are unaffected.
        EXPECT_TRUE(render_page(state_, 1, 200).ok());
    }
}

// ---- revalidate, search, sample ----------------------------------------------------------------

TEST_F(DocumentCommandsTest, RevalidateAnalysesTheSameSnapshotWithAnotherProfile) {
    // Revalidating with nothing open fails before the engine is asked.
    EXPECT_EQ(tree(revalidate(state_, "ua2")).error(), "No PDF document is currently open");
    const auto opened = open();
    auto r = tree(revalidate(state_, "ua2"));
    ASSERT_TRUE(r) << r.error();
    // Same snapshot and revision 0: only the analysis changes, now under flavour "ua2".
    EXPECT_EQ(r.value()["snapshotId"], opened["snapshotId"]);
    EXPECT_EQ(r.value()["revision"], 0);
    EXPECT_EQ(r.value()["analysis"]["flavour"], "ua2");
    EXPECT_EQ(r.value()["displayName"], "Report.pdf");
}

TEST_F(DocumentCommandsTest, SearchSendsDefaultsAndPassesTheResultThrough) {
    EXPECT_EQ(search_document_text(state_, "x", std::nullopt, std::nullopt).error(),
              "No PDF document is currently open");
    open();
    const std::string path = state_.snapshots->current_token().value().path;
    // The engine's reply has "z" before "matches". The result holds the same content and compacts
    // with sorted keys.
    engine_.on("searchText",
               [](const json&) -> Result<json> { return json::parse(R"({"z":1,"matches":[{"page":1}]})"); });
    auto r = search_document_text(state_, "hello", std::nullopt, std::nullopt);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(json_compact(r.value()), R"({"matches":[{"page":1}],"z":1})");
    // Omitted options are sent as caseSensitive false and maxMatches 200, with the path of the
    // current snapshot.
    EXPECT_EQ(json_compact(engine_.last("searchText")->params),
              R"({"caseSensitive":false,"maxMatches":200,"path":)" + json(path).dump() + R"(,"query":"hello"})");
    ASSERT_TRUE(search_document_text(state_, "Hi", true, 5));
    EXPECT_EQ(json_compact(engine_.last("searchText")->params),
              R"({"caseSensitive":true,"maxMatches":5,"path":)" + json(path).dump() + R"(,"query":"Hi"})");
}

TEST_F(DocumentCommandsTest, SampleIsWrittenPrivatelyAndOpenedAsANewDocumentEachTime) {
    auto first = tree(create_sample_document(state_, std::nullopt));
    ASSERT_TRUE(first) << first.error();
    // The sample is written inside the session folder, in a "sample" subfolder.
    const std::string sample = state_.snapshots->session_dir() + "/sample/Syllabus_Fall2026_Sample.pdf";
    EXPECT_EQ(json_compact(engine_.last("createSamplePdf")->params), R"({"outputPath":)" + json(sample).dump() + "}");
    EXPECT_EQ(first.value()["displayName"], "Syllabus_Fall2026_Sample.pdf");
    EXPECT_EQ(first.value()["originalPath"], sample);
    struct stat st {};
    ASSERT_EQ(::stat((state_.snapshots->session_dir() + "/sample").c_str(), &st), 0);
    // The sample folder is owner-only: 0700, with no group or other bits.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    auto second = tree(create_sample_document(state_, std::string("wcag22")));
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(second.value()["originalPath"], sample);
    // A second sample, written to the same path, still opens as a new snapshot with a new id.
    EXPECT_NE(second.value()["snapshotId"], first.value()["snapshotId"]);
    EXPECT_EQ(second.value()["analysis"]["flavour"], "wcag22");

    engine_.on("createSamplePdf", [](const json&) -> Result<json> { return err("sample failed"); });
    // A failing sample returns the engine's error and leaves the second sample current.
    EXPECT_EQ(tree(create_sample_document(state_, std::nullopt)).error(), "sample failed");
    EXPECT_EQ(flags().snapshot_id, second.value()["snapshotId"]);

    // The auto-fix of the sample names it by its file name.
    auto fixed = tree(run_autofix(state_, std::nullopt, std::nullopt));
    ASSERT_TRUE(fixed) << fixed.error();
    // Autofix passes the sample's file name as sourceFileName and sends no other option.
    EXPECT_EQ(json_compact(engine_.last("autofix")->params["options"]),
              R"({"sourceFileName":"Syllabus_Fall2026_Sample.pdf"})");
}

// ---- undo, redo, export -----------------------------------------------------------------------

TEST_F(DocumentCommandsTest, UndoAndRedoMoveThroughTheHistory) {
    // With no document open, both undo and redo fail the same way as on a fresh document.
    EXPECT_EQ(tree(undo_edit(state_, std::nullopt)).error(), "Nothing to undo");
    EXPECT_EQ(tree(redo_edit(state_, std::nullopt)).error(), "Nothing to redo");
    const auto opened = open();
    EXPECT_EQ(tree(undo_edit(state_, std::nullopt)).error(), "Nothing to undo");
    // One edit makes revision 1 and leaves nothing to redo.
    auto edited = tree(change_node_tag(state_, "n1", "H1", std::nullopt));
    ASSERT_TRUE(edited);
    EXPECT_EQ(tree(redo_edit(state_, std::nullopt)).error(), "Nothing to redo");

    // Undo goes back to the opened snapshot: revision 0 with the same id and path. It re-analyses
    // with the flavour passed, here "ua2", and makes redo possible.
    auto undone = tree(undo_edit(state_, std::string("ua2")));
    ASSERT_TRUE(undone) << undone.error();
    EXPECT_EQ(undone.value()["revision"], 0);
    EXPECT_EQ(undone.value()["canUndo"], false);
    EXPECT_EQ(undone.value()["canRedo"], true);
    EXPECT_EQ(undone.value()["snapshotId"], opened["snapshotId"]);
    EXPECT_EQ(undone.value()["analysis"]["flavour"], "ua2");
    EXPECT_EQ(undone.value()["analysis"]["path"], opened["analysis"]["path"]);

    auto redone = tree(redo_edit(state_, std::nullopt));
    ASSERT_TRUE(redone) << redone.error();
    EXPECT_EQ(redone.value()["revision"], 1);
    EXPECT_EQ(redone.value()["snapshotId"], edited.value()["snapshotId"]);

    // Undo, then a new edit (update_figures with an empty list) drops the redo entry.
    ASSERT_TRUE(tree(undo_edit(state_, std::nullopt)));
    ASSERT_TRUE(tree(update_figures(state_, {}, std::nullopt)));
    EXPECT_EQ(tree(redo_edit(state_, std::nullopt)).error(), "Nothing to redo");
}

TEST_F(DocumentCommandsTest, ExportWritesTheCurrentSnapshot) {
    const std::string dest = dir_ + "/exported.pdf";
    EXPECT_EQ(export_pdf(state_, dest).error(), "No PDF document is currently open");
    open();
    // The fake edit writes a one-square page to the output path, so the edited snapshot's bytes
    // differ from the blank page that was opened.
    engine_.on("changeNodeTag", [](const json& p) -> Result<json> {
        write_file(p["outputPath"], make_pdf({testing::kSquare}));
        return json::object();
    });
    ASSERT_TRUE(tree(change_node_tag(state_, "n1", "H1", std::nullopt)));
    auto r = export_pdf(state_, dest);
    ASSERT_TRUE(r) << r.error();
    // A successful export replies with the destination path as a JSON string.
    EXPECT_EQ(json_compact(r.value()), json(dest).dump());
    EXPECT_EQ(read_file(dest), make_pdf({testing::kSquare}));
    ASSERT_TRUE(tree(undo_edit(state_, std::nullopt)));
    ASSERT_TRUE(export_pdf(state_, dest));
    // After undo, export writes the opened blank page again, overwriting the earlier file.
    EXPECT_EQ(read_file(dest), make_pdf({""}));

    const std::string bad = dir_ + "/missing/out.pdf";
    // A destination in a missing folder fails, quoting the path and the OS text for ENOENT.
    EXPECT_EQ(export_pdf(state_, bad).error(),
              "Failed exporting PDF to " + quoted_path(bad) + ": " + os_error_text(ENOENT));
}

// ---- the real engine and renderer ---------------------------------------------------------------

std::optional<std::string> engine_jar() {
    // A non-empty OVRA_ENGINE_JAR overrides the build's jar path. If neither exists, the engine
    // tests do not run.
    if (const char* env = std::getenv("OVRA_ENGINE_JAR"); env && *env) return std::string(env);
    if (fs::exists(OVRA_TEST_ENGINE_JAR)) return std::string(OVRA_TEST_ENGINE_JAR);
    return std::nullopt;
}

// The engine's answer for a method it does not implement contains "Unknown method", and that text
// is what the tests use to skip instead of fail.
bool engine_lacks(const std::string& error) { return error.find("Unknown method") != std::string::npos; }

TEST(DocumentCommandsWithTheEngine, SampleOpenEditUndoRedoExport) {
    const auto jar = engine_jar();
    OVRA_REQUIRE_PREREQUISITE(jar, "no engine jar: set OVRA_ENGINE_JAR or build engine/target/ovra-engine-all.jar");
    const testsupport::TempDir scratch("ovra-doc-engine");
    const std::string& dir = scratch.path();

    AppState state;
    state.snapshots = SnapshotStore::create_in(dir).value();
    state.engine = std::make_shared<EngineBridge>(*jar);
    state.renderer = std::make_shared<PdfiumRenderer>(OVRA_TEST_PDFIUM_DIR);

    auto sample = tree(create_sample_document(state, std::nullopt));
    if (sample) {
        EXPECT_EQ(sample.value()["displayName"], "Syllabus_Fall2026_Sample.pdf");
    } else {
        // Until the engine can make the sample, a tagged file of the corpus stands in for it.
        ASSERT_TRUE(engine_lacks(sample.error())) << sample.error();
        // A numbered-headings file from the PDF/UA-1 corpus stands in for the sample and is opened
        // instead.
        const std::string tagged =
            (testsupport::pdf_ua1_corpus() / "7.4 Headings/7.4.2 Numbered headings/7.4.2-t01-pass-a.pdf").string();
        OVRA_REQUIRE_PREREQUISITE(fs::exists(tagged), "engine has no sample yet and the corpus is missing: " + tagged);
        sample = tree(open_document(state, tagged, std::nullopt));
        // An engine that cannot analyze yet skips the test; any other failure fails it.
        if (!sample && engine_lacks(sample.error())) GTEST_SKIP() << "engine cannot analyze yet: " << sample.error();
        ASSERT_TRUE(sample) << sample.error();
        EXPECT_EQ(sample.value()["displayName"], "7.4.2-t01-pass-a.pdf");
    }
    ASSERT_TRUE(sample.value()["analysis"].is_object());
    // Revalidating must keep the same snapshot id. The path read next is the opened snapshot's
    // file.
    auto again = tree(revalidate(state, "ua2"));
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again.value()["snapshotId"], sample.value()["snapshotId"]);
    const std::string original = state.snapshots->current_token().value().path;

    auto search = search_document_text(state, "Syllabus", std::nullopt, std::nullopt);
    // Search is asserted only when the engine knows the method.
    if (search || !engine_lacks(search.error())) {
        EXPECT_TRUE(search) << search.error();
    }

    // Export before any edit gives the opened bytes.
    const std::string dest = dir + "/out.pdf";
    ASSERT_TRUE(export_pdf(state, dest));
    // Before any edit, the export must equal the opened snapshot's bytes.
    EXPECT_EQ(read_file(dest), read_file(original));

    // An edit that needs no ids from the analysis: the document title.
    auto edited =
        tree(update_metadata(state, std::string("Ovra integration title"), std::nullopt, std::nullopt, std::nullopt));
    if (!edited && engine_lacks(edited.error())) GTEST_SKIP() << "engine cannot edit yet: " << edited.error();
    ASSERT_TRUE(edited) << edited.error();
    // A metadata edit makes revision 1 and a new snapshot file whose bytes differ from the opened
    // one.
    EXPECT_EQ(edited.value()["revision"], 1);
    const std::string changed = state.snapshots->current_token().value().path;
    EXPECT_NE(read_file(changed), read_file(original));

    ASSERT_TRUE(tree(undo_edit(state, std::nullopt)));
    ASSERT_TRUE(export_pdf(state, dest));
    // Undo restores the opened bytes, and redo then restores the edited snapshot's id and bytes.
    EXPECT_EQ(read_file(dest), read_file(original));
    auto redone = tree(redo_edit(state, std::nullopt));
    ASSERT_TRUE(redone) << redone.error();
    EXPECT_EQ(redone.value()["snapshotId"], edited.value()["snapshotId"]);
    ASSERT_TRUE(export_pdf(state, dest));
    EXPECT_EQ(read_file(dest), read_file(changed));
}

TEST(DocumentCommandsWithTheEngine, AutofixOfTheSamplePassesTheGuard) {
    const auto jar = engine_jar();
    OVRA_REQUIRE_PREREQUISITE(jar, "no engine jar: set OVRA_ENGINE_JAR or build engine/target/ovra-engine-all.jar");
    const testsupport::TempDir scratch("ovra-doc-engine");

    AppState state;
    auto store = SnapshotStore::create_in(scratch.path());
    ASSERT_TRUE(store) << store.error();
    state.snapshots = store.value();
    state.engine = std::make_shared<EngineBridge>(*jar);
    state.renderer = std::make_shared<PdfiumRenderer>(OVRA_TEST_PDFIUM_DIR);

    auto sample = tree(create_sample_document(state, std::nullopt));
    if (!sample && engine_lacks(sample.error())) GTEST_SKIP() << "engine has no sample yet: " << sample.error();
    ASSERT_TRUE(sample) << sample.error();
    auto fixed = tree(run_autofix(state, std::nullopt, json{{"language", "en-US"}, {"targetPart", "1"}}));
    if (!fixed && engine_lacks(fixed.error())) GTEST_SKIP() << "engine cannot auto-fix yet: " << fixed.error();
    ASSERT_TRUE(fixed) << fixed.error();
    // Autofix of the sample must change no pixels and create revision 1.
    EXPECT_EQ(fixed.value()["visualDiff"]["totalChangedPixels"], 0);
    EXPECT_EQ(fixed.value()["visualDiff"]["zeroPixelDiff"], true);
    EXPECT_EQ(fixed.value()["session"]["revision"], 1);
}

}  // namespace
}  // namespace ovra
