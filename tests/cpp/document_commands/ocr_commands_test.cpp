/*
 * Tests the offline OCR-and-tag document command. A FakeEngine records every method call and
 * answers with scripted replies, a FakeRecogniser answers by call index, and a real PdfiumRenderer
 * reads generated PDFs. Each test resets the engine, opens a file into a fresh SnapshotStore
 * session, scripts the "inspect" reply and then runs the command. That order matters because
 * reset_engine throws away any handlers registered earlier. The checks cover which engine methods
 * ran and in what order, the params they got, the ordered reply keys, the progress events the sink
 * recorded and whether the job added a snapshot or left an "ocr-" file behind.
 */
#include "ocr_commands.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "../pdfium_renderer/pdf_writer.hpp"
#include "../support/temp_dir.hpp"
#include "batch_reports.hpp"
#include "dispatcher.hpp"
#include "engine_bridge.hpp"
#include "events.hpp"
#include "fake_engine.hpp"
#include "ocr_stand_ins.hpp"
#include "pdf_fixtures.hpp"
#include "pdfium_renderer.hpp"
#include "reply_tree.hpp"
#include "snapshot_store.hpp"

namespace ovra {
namespace {

namespace fs = std::filesystem;
using testing::FakeEngine;
using testing::kSquare;
using testing::make_pdf;
using testing::write_file;

using testing::FakeRecogniser;
using testing::kNoText;
using testing::kSkip;
using testing::line;
using testing::page_numbers;
using testing::RecordingSink;

// ---- fixture ---------------------------------------------------------------------------------------

class OcrCommandTest : public ::testing::Test {
protected:
    // The store lives under this test's scratch directory, so sessions never mix between tests. A
    // failed creation stops the test before state_.snapshots is used.
    void SetUp() override {
        auto store = SnapshotStore::create_in(scratch_.path() + "/tmp");
        ASSERT_TRUE(store) << store.error();
        state_.snapshots = store.value();
        state_.renderer = std::make_shared<PdfiumRenderer>(OVRA_TEST_PDFIUM_DIR);
        reset_engine();
    }

    // Called again for each table row, so call records and scripted handlers from an earlier row
    // don't carry over. Handlers registered before a reset are lost, which is why inspect_replies
    // must come after it.
    void reset_engine() {
        engine_ = std::make_unique<FakeEngine>();
        state_.engine = engine_->bridge();
    }

    // Opens a document of `pages` blank pages (or the given bytes) with the fake engine.
    void open(std::size_t pages, std::optional<std::string> bytes = std::nullopt) {
        // The fixed name is why the vector path sends "sourceFileName":"Scan.pdf". When bytes are
        // given, `pages` is ignored.
        const std::string path = scratch_.path() + "/Scan.pdf";
        write_file(path, bytes ? *bytes : make_pdf(std::vector<std::string>(pages, "")));
        // Opening is the first engine traffic: every expected method list below starts with this
        // "analyze".
        auto r = tree(open_document(state_, path, std::nullopt));
        ASSERT_TRUE(r) << r.error();
    }

    void inspect_replies(json reply) {
        // The reply is captured by value, so it outlives the caller's json and is returned for
        // each later "inspect" call on this engine.
        engine_->on("inspect", [reply](const json&) -> Result<json> { return reply; });
    }

    // Every option defaults to unset. The arguments are passed to the command in a different order
    // (flavour first), and recogniser_.fn() routes recognition through recogniser_ so its hints
    // can be checked afterwards.
    Result<ordered_json> run(std::optional<std::string> lang_hint = std::nullopt,
                             std::optional<std::string> layout = std::nullopt,
                             std::optional<bool> rebuild = std::nullopt,
                             std::optional<std::string> flavour = std::nullopt) {
        // One page at a time: the fake answers by the order of its calls.
        return tree(
            run_offline_ocr_and_tag_with(state_, sink_, recogniser_.fn(), flavour, lang_hint, layout, rebuild, 1));
    }

    std::vector<std::string> methods() {
        std::vector<std::string> out;
        // Method names in the order the engine received them.
        for (const auto& c : engine_->calls()) out.push_back(c.method);
        return out;
    }

    // Files of the session directory other than snapshots that existed at open.
    std::vector<std::string> ocr_files() {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(state_.snapshots->session_dir())) {
            const std::string name = e.path().filename();
            // rfind with position 0 is a starts-with test. Job output is named "ocr-…" (see the
            // vector-path test), so an empty list means no output file was left.
            if (name.rfind("ocr-", 0) == 0) names.push_back(name);
        }
        return names;
    }

    // Declared first, so it is destroyed last, after state_ and its snapshot store that point into
    // this directory.
    testsupport::TempDir scratch_{"ovra-ocr-cmd-test"};
    // Held by pointer so reset_engine can swap in a fresh engine with an empty call log.
    std::unique_ptr<FakeEngine> engine_;
    FakeRecogniser recogniser_;
    RecordingSink sink_;
    AppState state_;
};

// ---- the path table ----------------------------------------------------------------------------------

struct PathCase {
    const char* name;
    // has_struct_tree, page_count and scanned form the scripted "inspect" reply; document_pages
    // only sizes the generated file.
    bool has_struct_tree;
    bool rebuild_all;
    std::uint64_t page_count;  // as inspected
    json scanned;
    std::size_t document_pages;  // as the renderer counts them
    std::string method;          // "" for the skip outcome
    // Pages expected to reach the recogniser, in the order they are sent as "pages" or "ocrPages".
    std::vector<std::uint64_t> recognised;
    bool rebuild_param = false;  // "rebuildAll" sent to "ocrTag"
};

TEST_F(OcrCommandTest, ChoosesThePathFromTheInspection) {
    // From the rows: tagged, no rebuild and nothing scanned is a skip. Untagged with only some
    // pages scanned goes hybrid, meaning vectorAutoTag with "ocrPages". Every inspected page
    // scanned runs ocrTag over 1..n with rebuildAll true. For example, tagged with rebuild and {3}
    // of 3 scanned recognises {1, 2, 3}.
    const std::vector<PathCase> cases = {
        {"tagged, all digital", true, false, 3, json::array(), 3, "", {}},
        // No page found scanned, none among none: nothing is recognised, whatever the renderer counts.
        {"tagged, no page count", true, false, 0, json::array(), 2, "", {}},
        {"untagged, no page count", false, false, 0, json::array(), 2, "vectorAutoTag", {}},
        {"tagged, some scanned", true, false, 3, {2}, 3, "ocrTag", {2}, false},
        {"tagged, all scanned", true, false, 2, {1, 2}, 2, "ocrTag", {1, 2}, true},
        {"tagged, rebuild, all digital", true, true, 2, json::array(), 2, "vectorAutoTag", {}},
        {"tagged, rebuild, some scanned", true, true, 3, {3}, 3, "ocrTag", {1, 2, 3}, true},
        {"untagged, all digital", false, false, 2, json::array(), 2, "vectorAutoTag", {}},
        {"untagged, rebuild, all digital", false, true, 2, json::array(), 2, "vectorAutoTag", {}},
        {"untagged, some scanned", false, false, 3, {3, 1}, 3, "vectorAutoTag", {3, 1}},
        {"untagged, rebuild, some scanned", false, true, 3, {2}, 3, "vectorAutoTag", {2}},
        {"untagged, all scanned", false, false, 2, {2, 1}, 2, "ocrTag", {1, 2}, true},
        // Entries count only as integers within 1..pageCount, in reply order, repeats kept.
        {"untagged, odd entries", false, false, 3, {3, 0, -1, "2", 1.5, 9, 3}, 3, "vectorAutoTag", {3, 3}},
        {"tagged, repeated scanned page", true, false, 3, {2, 2}, 3, "ocrTag", {2, 2}, false},
        // Scanned pages the renderer does not have are left out; hybrid accepts the empty result.
        {"untagged, inspected pages beyond the file", false, false, 5, {4}, 2, "vectorAutoTag", {}},
    };
    // The snapshot store is shared by all rows, so snapshot counts are compared with a cursor read
    // after each open.
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.name);
        reset_engine();
        open(c.document_pages);
        const std::size_t snapshots_before = state_.snapshots->undo_redo_flags_with_id().cursor;
        inspect_replies(
            json{{"hasStructTree", c.has_struct_tree}, {"pageCount", c.page_count}, {"scannedPages", c.scanned}});
        // Recogniser hints pile up across rows because recogniser_ is never reset here, so the
        // images for this row are a difference.
        const std::size_t images_before = recogniser_.hints().size();
        auto r = run(std::nullopt, std::nullopt, c.rebuild_all);
        const std::size_t images = recogniser_.hints().size() - images_before;

        // A skip fails with kSkip after only "analyze" and "inspect", recognises nothing and adds
        // no snapshot.
        if (c.method.empty()) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), kSkip);
            EXPECT_EQ(methods(), (std::vector<std::string>{"analyze", "inspect"}));
            EXPECT_EQ(images, 0u);
            EXPECT_EQ(state_.snapshots->undo_redo_flags_with_id().cursor, snapshots_before);
            continue;
        }
        ASSERT_TRUE(r) << r.error();
        // The second "analyze" runs on the newly written copy, after the writing method.
        EXPECT_EQ(methods(), (std::vector<std::string>{"analyze", "inspect", c.method, "analyze"}));
        EXPECT_EQ(images, c.recognised.size());
        const auto sent = engine_->last(c.method)->params;
        if (c.method == "ocrTag") {
            EXPECT_EQ(page_numbers(sent["pages"]), c.recognised);
            // Rows that don't name it default to false.
            EXPECT_EQ(sent["rebuildAll"], c.rebuild_param);
            EXPECT_EQ(r.value()["ocrEngine"], "Fake OCR");
        } else if (sent.contains("ocrPages")) {
            EXPECT_EQ(page_numbers(sent["ocrPages"]), c.recognised);
            // Without a recognised page the engine name is the job's own.
            EXPECT_EQ(r.value()["ocrEngine"],
                      c.recognised.empty() ? "Hybrid Vector + Native OS Offline OCR" : "Hybrid Vector + Fake OCR");
        } else {
            EXPECT_TRUE(c.recognised.empty());
            EXPECT_EQ(r.value()["ocrEngine"], "Native Vector Auto-Tag (0 OCR)");
        }
        // Success adds exactly one snapshot, whichever path ran.
        EXPECT_EQ(state_.snapshots->undo_redo_flags_with_id().cursor, snapshots_before + 1);
    }
}

// ---- what each path sends and reports ----------------------------------------------------------------

TEST_F(OcrCommandTest, VectorPathSendsItsParamsAndReportsTheEngineReply) {
    open(2);
    // The padded inspected language shows up trimmed as "fr-FR" in the params checked below.
    inspect_replies(json{{"hasStructTree", false}, {"pageCount", 2}, {"language", " fr-FR "}});
    engine_->on("vectorAutoTag", [](const json& p) -> Result<json> {
        // If copying the input fails, that error becomes the engine's reply.
        if (auto copied = FakeEngine::copy_input(p); !copied) return copied;
        return json{{"elementsCreated", 14}, {"language", "fr-CA"}, {"compliant", true}};
    });
    // The padded layout is also trimmed; flavour "ua2" must reach both vectorAutoTag and the
    // following "analyze".
    auto r = run(std::nullopt, std::string(" multi_column "), std::nullopt, std::string("ua2"));
    ASSERT_TRUE(r) << r.error();

    // After success, the current token is the new snapshot, and its path is the outputPath the
    // engine was given.
    const auto token = state_.snapshots->current_token().value();
    const json sent = engine_->last("vectorAutoTag")->params;
    const std::string input = engine_->last("inspect")->params["path"];
    // json_compact of a plain json prints keys sorted, which fixes this expected string. inputPath
    // must equal the path sent to "inspect".
    EXPECT_EQ(json_compact(sent), R"({"flavour":"ua2","inputPath":)" + json(input).dump() +
                                      R"(,"language":"fr-FR","layoutMode":"multi_column","outputPath":)" +
                                      json(token.path).dump() + R"(,"sourceFileName":"Scan.pdf"})");
    EXPECT_EQ(fs::path(token.path).filename().string().substr(0, 4), "ocr-");
    EXPECT_EQ(engine_->last("analyze")->params["flavour"], "ua2");

    // ordered_json keeps insertion order, so the key list checks the reply's layout as well as its
    // contents.
    const ordered_json& reply = r.value();
    std::vector<std::string> keys;
    for (const auto& [k, v] : reply.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"session", "ocrEngine", "detectedLanguage", "detectedLayout",
                                              "totalLines", "ocrTag", "visualDiff"}));
    EXPECT_EQ(reply["session"]["snapshotId"], token.id);
    EXPECT_EQ(reply["session"]["canUndo"], true);
    // The detected language is the engine's "fr-CA", not the "fr-FR" that was sent.
    EXPECT_EQ(reply["detectedLanguage"], "fr-CA");
    EXPECT_EQ(reply["detectedLayout"], "multi_column");
    // totalLines comes from the engine's elementsCreated of 14.
    EXPECT_EQ(reply["totalLines"], 14);
    EXPECT_EQ(json_compact(reply["ocrTag"]), R"({"compliant":true,"elementsCreated":14,"language":"fr-CA"})");
    // The visual check rendered both pages and found no pixel changed.
    EXPECT_EQ(json_compact(reply["visualDiff"]),
              R"({"pagesCompared":2,"totalChangedPixels":0,"maxPageRmse":0.0,"zeroPixelDiff":true})");
    // The vector path has no "ocr" phase; tagging and verifying both report the last page of the
    // inspected count.
    EXPECT_EQ(sink_.events(),
              (std::vector<std::string>{R"(ocr-progress {"currentPage":2,"phase":"tagging","totalPages":2})",
                                        R"(ocr-progress {"currentPage":2,"phase":"verifying","totalPages":2})"}));
}

TEST_F(OcrCommandTest, ResolvedLanguageAndLayoutForTheVectorPath) {
    struct Case {
        std::optional<std::string> hint;
        std::string inspected;
        std::optional<std::string> layout;
        std::string language;
        std::string layout_sent;
    };
    // Traced rows: hint " de-DE " beats inspected "fr-FR", and an empty layout becomes "auto".
    // Hint "AUTO" falls back to the inspected " it-IT\n", trimmed to "it-IT". Layout "Rows" keeps
    // its case.
    const std::vector<Case> cases = {
        // With no language known none is sent: the engine takes it from the text when sure, never assumes one.
        {std::nullopt, "", std::nullopt, "", "auto"},
        {std::string(" de-DE "), "fr-FR", std::string(""), "de-DE", "auto"},
        {std::string("AUTO"), " it-IT\n", std::string("  "), "it-IT", "auto"},
        {std::string(""), "", std::string("Rows"), "", "Rows"},
        {std::string(" auto "), "", std::string("grid"), "", "grid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hint.value_or("(none)") + " / " + c.inspected);
        reset_engine();
        open(1);
        inspect_replies(json{{"pageCount", 1}, {"language", c.inspected}});
        // A reply without "language" or with a count that is not an unsigned integer.
        engine_->on("vectorAutoTag", [](const json& p) -> Result<json> {
            if (auto copied = FakeEngine::copy_input(p); !copied) return copied;
            // A negative count and a non-string language are both ignored: totalLines becomes 0
            // and detectedLanguage falls back to the language sent.
            return json{{"elementsCreated", -3}, {"language", 7}};
        });
        auto r = run(c.hint, c.layout);
        ASSERT_TRUE(r) << r.error();
        const json sent = engine_->last("vectorAutoTag")->params;
        // value() returns "" when the key is missing, so an expected "" accepts a missing or empty
        // language.
        EXPECT_EQ(sent.value("language", ""), c.language);
        EXPECT_EQ(sent["layoutMode"], c.layout_sent);
        EXPECT_EQ(r.value()["detectedLanguage"], c.language);
        EXPECT_EQ(r.value()["detectedLayout"], c.layout_sent);
        EXPECT_EQ(r.value()["totalLines"], 0);
    }
}

TEST_F(OcrCommandTest, OcrPathRecognisesEachPageInReadingOrderAndReports) {
    open(2);
    inspect_replies(json{{"hasStructTree", false}, {"pageCount", 2}, {"scannedPages", {1, 2}}});
    // Page 1 in two columns, given in the recogniser's own order; page 2 a single line of kana.
    recogniser_.answer = [](std::size_t call) -> Result<ocr::Recognition> {
        if (call == 0) {
            return ocr::Recognition{
                "Tesseract 5 (first)",
                {line("R1", 0.55, 0.10), line("L1", 0.05, 0.10), line("R2", 0.55, 0.20), line("L2", 0.05, 0.20),
                 line("R3", 0.55, 0.30), line("L3", 0.05, 0.30), line("Title", 0.1, 0.02, 0.8)}};
        }
        return ocr::Recognition{"Tesseract 5 (last)", {line("ひらがなのぶん", 0.1, 0.1)}};
    };
    // The leading blank is trimmed, and "auto" asks for detection.
    auto r = run(std::string(" auto"), std::nullopt, std::nullopt);
    ASSERT_TRUE(r) << r.error();

    // "auto" asks for detection: the recogniser gets no language.
    EXPECT_EQ(recogniser_.hints(), (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt}));
    const json sent = engine_->last("ocrTag")->params;
    // With no hint and no inspected language, the language comes from the recognised kana text.
    EXPECT_EQ(sent["language"], "ja-JP");
    // Both pages are scanned, so the whole tree is rebuilt.
    EXPECT_EQ(sent["rebuildAll"], true);
    // With no flavour given, "ua1" is sent.
    EXPECT_EQ(sent["flavour"], "ua1");
    // The OCR path sends no layout; the layout is only reported.
    EXPECT_FALSE(sent.contains("layoutMode"));
    std::vector<std::string> order;
    for (const json& l : sent["pages"][0]["lines"]) order.push_back(l["text"]);
    // Reading order puts the title first, then the left column top to bottom, then the right
    // column, whatever order the recogniser gave.
    EXPECT_EQ(order, (std::vector<std::string>{"Title", "L1", "L2", "L3", "R1", "R2", "R3"}));
    EXPECT_EQ(json_compact(sent["pages"][1]),
              R"({"lines":[{"box":[0.1,0.1,0.3,0.02],"confidence":0.9,"text":"ひらがなのぶん"}],"page":2})");

    const ordered_json& reply = r.value();
    // The engine name comes from the last recognition.
    EXPECT_EQ(reply["ocrEngine"], "Tesseract 5 (last)");
    EXPECT_EQ(reply["detectedLanguage"], "ja-JP");
    // Reported from the two columns on page 1 even though no layout was requested.
    EXPECT_EQ(reply["detectedLayout"], "multi_column");
    // 7 lines on page 1 plus 1 line on page 2.
    EXPECT_EQ(reply["totalLines"], 8);
    EXPECT_EQ(sink_.events(), (std::vector<std::string>{
                                  R"(ocr-progress {"currentPage":1,"phase":"ocr","totalPages":2})",
                                  R"(ocr-progress {"currentPage":2,"phase":"ocr","totalPages":2})",
                                  R"(ocr-progress {"currentPage":2,"phase":"tagging","totalPages":2})",
                                  R"(ocr-progress {"currentPage":2,"phase":"verifying","totalPages":2})",
                              }));
}

TEST_F(OcrCommandTest, HybridPathSendsTheRecognisedPagesToVectorTagging) {
    // Untagged with only page 2 of 3 scanned is the hybrid case.
    open(3);
    inspect_replies(json{{"hasStructTree", false}, {"pageCount", 3}, {"scannedPages", {2}}, {"language", "de-DE"}});
    auto r = run(std::string("es-ES"), std::string("single_column"));
    ASSERT_TRUE(r) << r.error();
    const json sent = engine_->last("vectorAutoTag")->params;
    // The detected language (the hint here), not the inspected one.
    EXPECT_EQ(sent["language"], "es-ES");
    EXPECT_EQ(sent["layoutMode"], "single_column");
    // The default FakeRecogniser answer names the first image it was given, here the only one.
    EXPECT_EQ(json_compact(sent["ocrPages"]),
              R"([{"lines":[{"box":[0.1,0.1,0.3,0.02],"confidence":0.9,"text":"Line of page image 1"}],"page":2}])");
    // The fake engine's reply has no "elementsCreated": the recognised lines count instead.
    EXPECT_EQ(r.value()["totalLines"], 1);
    EXPECT_EQ(r.value()["detectedLanguage"], "es-ES");
    EXPECT_EQ(r.value()["detectedLayout"], "single_column");
    // Tagging and verifying count the inspected pages, recognition the recognised ones.
    EXPECT_EQ(sink_.events(), (std::vector<std::string>{
                                  R"(ocr-progress {"currentPage":1,"phase":"ocr","totalPages":1})",
                                  R"(ocr-progress {"currentPage":3,"phase":"tagging","totalPages":3})",
                                  R"(ocr-progress {"currentPage":3,"phase":"verifying","totalPages":3})",
                              }));
}

// ---- failures ----------------------------------------------------------------------------------------

TEST_F(OcrCommandTest, FailuresLeaveTheSnapshotAndNoOutput) {
    struct Case {
        const char* name;
        json inspect;  // null: "inspect" fails
        std::function<void(FakeEngine&, FakeRecogniser&)> arrange;
        std::string message;  // the whole message, or its start when it ends in "…"
        std::vector<std::string> events;
    };
    const json untagged = {{"hasStructTree", false}, {"pageCount", 1}};
    const json scanned = {{"hasStructTree", false}, {"pageCount", 1}, {"scannedPages", {1}}};
    // Writes a page with a square, so the visual check finds changed pixels.
    const auto changes_pixels = [](const json& p) -> Result<json> {
        write_file(p["outputPath"].get<std::string>(), make_pdf({kSquare}));
        return json::object();
    };
    const std::vector<Case> cases = {
        {"inspect fails",
         nullptr,
         {},
         "Document pre-check failed (Input PDF not found). Aborted to avoid overwriting existing tags/tables.",
         {}},
        {"vector tagging fails",
         untagged,
         [](FakeEngine& e, FakeRecogniser&) {
             e.on("vectorAutoTag", [](const json& p) -> Result<json> {
                 // A partial output is written before the failure; the empty ocr_files check shows
                 // it is not left behind.
                 write_file(p["outputPath"].get<std::string>(), "partial");
                 return err("The PDF is encrypted and cannot be edited; remove its security settings first");
             });
         },
         "The PDF is encrypted and cannot be edited; remove its security settings first",
         {R"({"currentPage":1,"phase":"tagging","totalPages":1})"}},
        {"vector tagging changes pixels",
         untagged,
         [&](FakeEngine& e, FakeRecogniser&) { e.on("vectorAutoTag", changes_pixels); },
         "Vector Auto-Tag aborted: …",
         {R"({"currentPage":1,"phase":"tagging","totalPages":1})",
          R"({"currentPage":1,"phase":"verifying","totalPages":1})"}},
        {"engine writes nothing",
         untagged,
         [](FakeEngine& e, FakeRecogniser&) {
             // Success without an output file is still a failure.
             e.on("vectorAutoTag", [](const json&) -> Result<json> { return json::object(); });
         },
         "Engine reported success but wrote no output file: …",
         {R"({"currentPage":1,"phase":"tagging","totalPages":1})"}},
        {"recognition fails",
         scanned,
         [](FakeEngine&, FakeRecogniser& r) {
             r.answer = [](std::size_t) -> Result<ocr::Recognition> { return err("Empty image buffer"); };
         },
         "Empty image buffer",
         {R"({"currentPage":1,"phase":"ocr","totalPages":1})"}},
        {"blank scan",
         scanned,
         [](FakeEngine&, FakeRecogniser& r) {
             // No lines at all is reported as kNoText.
             r.answer = [](std::size_t) -> Result<ocr::Recognition> { return ocr::Recognition{"Fake", {}}; };
         },
         std::string(kNoText),
         {R"({"currentPage":1,"phase":"ocr","totalPages":1})"}},
        {"ocr tagging fails",
         scanned,
         [](FakeEngine& e, FakeRecogniser&) {
             e.on("ocrTag", [](const json&) -> Result<json> { return err("ocrTag: bad page"); });
         },
         "ocrTag: bad page",
         {R"({"currentPage":1,"phase":"ocr","totalPages":1})",
          R"({"currentPage":1,"phase":"tagging","totalPages":1})"}},
        {"ocr tagging changes pixels",
         scanned,
         [&](FakeEngine& e, FakeRecogniser&) { e.on("ocrTag", changes_pixels); },
         "Offline OCR & Auto-Tag aborted: …",
         {R"({"currentPage":1,"phase":"ocr","totalPages":1})", R"({"currentPage":1,"phase":"tagging","totalPages":1})",
          R"({"currentPage":1,"phase":"verifying","totalPages":1})"}},
        {"hybrid tagging changes pixels",
         json{{"pageCount", 2}, {"scannedPages", {2}}},
         [&](FakeEngine& e, FakeRecogniser&) { e.on("vectorAutoTag", changes_pixels); },
         "Hybrid Vector + Offline OCR Auto-Tag aborted: …",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_engine();
        recogniser_.reset();
        sink_.clear();
        // Only the hybrid row needs a second page to exist in the rendered file.
        open(c.name == std::string("hybrid tagging changes pixels") ? 2 : 1);
        const auto before = state_.snapshots->current_token().value();
        if (c.inspect.is_null()) {
            engine_->on("inspect", [](const json&) -> Result<json> { return err("Input PDF not found"); });
        } else {
            inspect_replies(c.inspect);
        }
        if (c.arrange) c.arrange(*engine_, recogniser_);
        auto r = run();
        ASSERT_FALSE(r);
        // "…" is three bytes in UTF-8, so dropping three bytes leaves the expected start of the
        // message.
        if (c.message.size() > 3 && c.message.substr(c.message.size() - 3) == "…") {
            const std::string start = c.message.substr(0, c.message.size() - 3);
            EXPECT_EQ(r.error().substr(0, start.size()), start) << r.error();
        } else {
            EXPECT_EQ(r.error(), c.message);
        }
        if (!c.events.empty()) {
            std::vector<std::string> expected;
            for (const auto& e : c.events) expected.push_back("ocr-progress " + e);
            EXPECT_EQ(sink_.events(), expected);
        }
        // After every failure: same current snapshot, nothing to undo, no "ocr-" file, and no
        // re-analysis beyond the one from open.
        EXPECT_EQ(state_.snapshots->current_token().value().id, before.id);
        EXPECT_FALSE(state_.snapshots->undo_redo_flags_with_id().can_undo);
        EXPECT_EQ(ocr_files(), std::vector<std::string>{});
        const auto called = methods();
        EXPECT_EQ(std::count(called.begin(), called.end(), "analyze"), 1);
    }
}

TEST_F(OcrCommandTest, LanguageHintsThatAreNotTagsAreRefusedBeforeAnyWork) {
    open(1);
    inspect_replies(json{{"pageCount", 1}, {"scannedPages", {1}}});
    using std::string_literals::operator""s;
    // Refused examples: a path, an embedded NUL, inner spaces, one letter, leading, trailing or
    // double hyphens, a 10-letter tag, a 9-letter subtag and invalid UTF-8. The s suffix keeps the
    // NUL inside "a\0b".
    for (const std::string& hint : {"../x"s, "a\0b"s, "en US"s, "e"s, "de-"s, "-de"s, "toolongtag"s, "de--DE"s,
                                    "zh-Hans-CN-abcdefghi"s, "\xff\xfe"s}) {
        SCOPED_TRACE(hint);
        auto r = run(hint);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().rfind("Invalid OCR language hint \"", 0), 0u) << r.error();
        EXPECT_NE(r.error().find("expected a language tag such as en-US, or auto"), std::string::npos);
    }
    // Only open's "analyze" ran: each refusal came before "inspect", recognition or any event.
    EXPECT_EQ(methods(), (std::vector<std::string>{"analyze"}));
    EXPECT_TRUE(recogniser_.hints().empty());
    EXPECT_TRUE(sink_.events().empty());

    // "", blanks and "auto" in any case ask for detection; tags are passed to recognition trimmed.
    for (const std::string hint : {"", "   ", "Auto", " en-GB ", "zh-Hant-TW", "sgn-BE-FR"}) {
        SCOPED_TRACE(hint);
        auto r = run(hint);
        EXPECT_TRUE(r) << r.error();
    }
    EXPECT_EQ(recogniser_.hints(), (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt, std::nullopt,
                                                                            "en-GB", "zh-Hant-TW", "sgn-BE-FR"}));
}

TEST_F(OcrCommandTest, FileThatPdfiumCannotOpen) {
    // The fake engine reads anything; the renderer does not.
    open(0, std::string("%PDF-1.7\nthis is no PDF at all\n"));
    // Both the plain-vector and the OCR inspection fail with a PDFium error, and neither reaches
    // the recogniser.
    for (const json& inspected : {json{{"pageCount", 1}}, json{{"pageCount", 1}, {"scannedPages", {1}}}}) {
        inspect_replies(inspected);
        auto r = run();
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().find("PDFium"), std::string::npos) << r.error();
        EXPECT_EQ(ocr_files(), std::vector<std::string>{});
        EXPECT_FALSE(state_.snapshots->undo_redo_flags_with_id().can_undo);
    }
    EXPECT_TRUE(recogniser_.hints().empty());
}

// Scanned pages the renderer does not find at all: the page loop refuses rather than tag nothing.
TEST_F(OcrCommandTest, RendererWithoutPages) {
    // A zero-page file while inspection claims page 1 is scanned.
    open(0);
    inspect_replies(json{{"hasStructTree", true}, {"pageCount", 1}, {"scannedPages", {1}}});
    auto r = run();
    ASSERT_FALSE(r);
    // The run fails with a page-count error instead of tagging an empty set.
    EXPECT_EQ(r.error(), "PDF has 0 pages");
    EXPECT_TRUE(recogniser_.hints().empty());
}

TEST_F(OcrCommandTest, NoDocumentOpen) {
    // Nothing was opened, so the command fails before any engine call, not even "analyze".
    auto r = run();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), kNoDocumentOpen);
    EXPECT_TRUE(engine_->calls().empty());
}

// ---- an edit while the job runs ------------------------------------------------------------------------

TEST_F(OcrCommandTest, AnEditDuringTheRunMakesItStale) {
    open(2);
    inspect_replies(json{{"hasStructTree", false}, {"pageCount", 2}, {"scannedPages", {1, 2}}});
    // While page 2 is being recognised, the user changes a tag.
    recogniser_.before = [&](std::size_t call) {
        if (call != 1) return;
        // The edit adds its own snapshot, which the running job must notice.
        auto edited = tree(change_node_tag(state_, "n1", "H1", std::nullopt));
        ASSERT_TRUE(edited) << edited.error();
    };
    auto r = run();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), kStaleSession);
    EXPECT_EQ(ocr_files(), std::vector<std::string>{});
    // The edit is the current state; the job added nothing after it.
    EXPECT_EQ(state_.snapshots->undo_redo_flags_with_id().cursor, 1u);
    // The edit's file prefix shows it, not a job output, is current.
    EXPECT_EQ(fs::path(state_.snapshots->current_token().value().path).filename().string().substr(0, 6), "retag-");
}

// ---- with the real recogniser ---------------------------------------------------------------------------

TEST_F(OcrCommandTest, RecognisesARenderedPageWithTheBridge) {
    // The page holds real text, but inspection calls it scanned, so its rendered image goes
    // through the built-in recogniser.
    testpdf::PageSpec page{
        612, 200, 0, "BT /F1 28 Tf 40 120 Td (Invoice 12345) Tj 0 -70 Td (Total amount due) Tj ET", {}};
    open(0, testpdf::build_pdf(testpdf::doc_of({page})));
    inspect_replies(json{{"hasStructTree", false}, {"pageCount", 1}, {"scannedPages", {1}}});
    auto r =
        tree(run_offline_ocr_and_tag(state_, sink_, std::nullopt, std::string("en-US"), std::nullopt, std::nullopt));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r.value()["ocrEngine"].get<std::string>().rfind("Tesseract 5", 0), 0u) << r.value()["ocrEngine"];
    const json pages = engine_->last("ocrTag")->params["pages"];
    ASSERT_EQ(pages.size(), 1u);
    std::vector<std::string> texts;
    for (const json& l : pages[0]["lines"]) texts.push_back(l["text"]);
    // Both text lines are recognised, top to bottom.
    EXPECT_EQ(texts, (std::vector<std::string>{"Invoice 12345", "Total amount due"}));
    EXPECT_EQ(r.value()["totalLines"], 2);
    EXPECT_EQ(r.value()["detectedLanguage"], "en-US");

    // A blank scan: recognition finds nothing, and nothing is written.
    reset_engine();
    open(1);
    // The first run's "ocr-" output is still in this session, so the check compares against the
    // list taken before this run.
    const auto snapshots = ocr_files();
    inspect_replies(json{{"hasStructTree", false}, {"pageCount", 1}, {"scannedPages", {1}}});
    auto blank = tree(run_offline_ocr_and_tag(state_, sink_, std::nullopt, std::nullopt, std::nullopt, std::nullopt));
    ASSERT_FALSE(blank);
    EXPECT_EQ(blank.error(), kNoText);
    // A blank scan stops before ocrTag and writes nothing.
    EXPECT_EQ(methods(), (std::vector<std::string>{"analyze", "inspect"}));
    EXPECT_EQ(ocr_files(), snapshots);
}

// ---- through the dispatcher ------------------------------------------------------------------------------

TEST_F(OcrCommandTest, DispatcherRunsTheCommandAndForwardsProgress) {
    open(1);
    inspect_replies(json{{"hasStructTree", false}, {"pageCount", 1}});
    auto events = std::make_shared<RecordingSink>();
    // The dispatcher gets a shared AppState copied from the fixture's state after open.
    auto shared = std::make_shared<AppState>(state_);
    Dispatcher dispatcher(shared, events);
    std::string reply;
    std::mutex m;
    std::condition_variable cv;
    // The reply arrives through the callback, possibly on another thread, so it is written under
    // the mutex and signalled.
    dispatcher.invoke(
        R"({"cmd":"run_offline_ocr_and_tag","args":{"flavour":"ua1","langHint":null,"layoutMode":"auto","rebuildAll":false}})",
        [&](std::string text) {
            std::lock_guard lock(m);
            reply = std::move(text);
            cv.notify_all();
        });
    std::unique_lock lock(m);
    // The predicate covers a reply that arrived before the wait as well as spurious wakeups.
    cv.wait(lock, [&] { return !reply.empty(); });
    const json parsed = json::parse(reply);
    ASSERT_EQ(parsed["ok"], true) << reply;
    EXPECT_EQ(parsed["value"]["ocrEngine"], "Native Vector Auto-Tag (0 OCR)");
    // An untagged file with no scanned pages takes the vector path: one tagging and one verifying
    // event.
    EXPECT_EQ(events->events().size(), 2u);
}

}  // namespace
}  // namespace ovra
