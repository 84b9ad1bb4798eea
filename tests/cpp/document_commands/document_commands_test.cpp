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
using testing::EngineCall;
using testing::FakeEngine;
using testing::make_pdf;
using testing::read_file;
using testing::write_file;

// ---- fixture -----------------------------------------------------------------------------------

class DocumentCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = scratch_.path();
        auto store = SnapshotStore::create_in(dir_ + "/tmp");
        ASSERT_TRUE(store) << store.error();
        state_.snapshots = store.value();
        state_.engine = engine_.bridge();
        state_.renderer = std::make_shared<PdfiumRenderer>(OVRA_TEST_PDFIUM_DIR);
    }
    void TearDown() override { state_ = AppState{}; }

    std::string user_file(const std::string& name, const std::string& bytes = make_pdf({""})) {
        const std::string p = dir_ + "/" + name;
        write_file(p, bytes);
        return p;
    }
    // Opens a blank one-page document and returns its Session.
    ordered_json open(const std::string& name = "Report.pdf") {
        auto r = tree(open_document(state_, user_file(name), std::nullopt));
        EXPECT_TRUE(r) << r.error();
        return r ? r.value() : ordered_json();
    }
    std::vector<std::string> session_files() {
        std::vector<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(state_.snapshots->session_dir())) {
            if (e.path().filename() == kSessionOwnerFile) continue;
            names.push_back(e.path().filename());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    HistoryFlags flags() { return state_.snapshots->undo_redo_flags_with_id(); }

    testsupport::TempDir scratch_{"ovra-doc-test"};
    std::string dir_;
    FakeEngine engine_;
    AppState state_;
};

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
    s.ocr_way = ocr_way_of(s.analysis);
    EXPECT_EQ(to_json_text(s).text,
              R"({"displayName":"x.pdf","originalPath":"/d/x.pdf","analysis":{"b":1.0E-5,"a":{"d":2,"c":"\u00e9"}},)"
              R"("canUndo":true,"canRedo":false,"revision":3,"snapshotId":"abc",)"
              R"("ocrWay":{"keepTags":"vector","rebuildAll":"vector"}})");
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
    const auto token = state_.snapshots->current_token().value();
    EXPECT_TRUE(std::regex_match(token.id, std::regex("[0-9a-f]{32}")));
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
    auto r = tree(open_document(state_, "\\\\?\\" + path, std::string("ua2")));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r.value()["originalPath"], path);
    EXPECT_EQ(state_.snapshots->original_path(), path);
    EXPECT_EQ(r.value()["analysis"]["flavour"], "ua2");
}

TEST_F(DocumentCommandsTest, FailedOpensLeaveThePreviousDocumentAndNoFiles) {
    const auto before = open("previous.pdf");
    const auto files_before = session_files();
    fs::create_directory(dir_ + "/folder");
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
        engine_.hold_next("analyze");
        Result<ordered_json> result_a = err("not run");
        Result<ordered_json> result_b = err("not run");
        std::thread ta([&] { result_a = tree(open_document(state_, a, std::nullopt)); });
        engine_.wait_until_held();
        const std::string staged_a = engine_.last("analyze")->params["path"];
        if (c.newer_fails) {
            engine_.on("analyze", [staged_a](const json& p) -> Result<json> {
                if (p["path"] == staged_a) return json{{"path", p["path"]}, {"flavour", p["flavour"]}};
                return err("B is broken");
            });
        }
        const std::uint64_t seq_before = state_.snapshots->open_seq();
        std::thread tb([&] { result_b = tree(open_document(state_, b, std::nullopt)); });
        while (state_.snapshots->open_seq() == seq_before) std::this_thread::yield();  // B has its number
        engine_.release();
        ta.join();
        tb.join();
        engine_.on("analyze", nullptr);

        ASSERT_FALSE(result_a);
        EXPECT_EQ(result_a.error(), std::string(kStaleOpen));
        EXPECT_FALSE(fs::exists(staged_a));
        if (c.newer_fails) {
            ASSERT_FALSE(result_b);
            EXPECT_EQ(result_b.error(), "B is broken");
            EXPECT_EQ(flags().snapshot_id, current_before) << "the document open before both stays";
            EXPECT_EQ(session_files(), files_before);
        } else {
            ASSERT_TRUE(result_b) << result_b.error();
            EXPECT_EQ(result_b.value()["originalPath"], b);
            EXPECT_EQ(flags().snapshot_id, result_b.value()["snapshotId"]);
            EXPECT_EQ(session_files().size(), files_before.size() + 1) << "only B's copy was added";
        }
    }
}

// Page 1 of a long document is drawn from the open's copy while the engine still analyses it: the event names
// the open, and a render under that name draws the copy of that open only, never a superseded or failed one.
class RecordingSink final : public EventSink {
public:
    void emit_text(std::string_view name, std::string_view payload) override {
        std::lock_guard lock(m_);
        events_.emplace_back(std::string(name), std::string(payload));
    }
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
        const std::string path = user_file("Long Report.pdf", make_pdf({"", "", ""}));
        RecordingSink events;
        engine_.hold_next("analyze");
        Result<JsonText> opened = err("not run");
        std::thread opener([&] { opened = open_document(state_, events, path, std::nullopt); });
        engine_.wait_until_held();

        ASSERT_EQ(events.events().size(), 1u);
        EXPECT_EQ(events.events()[0].first, "document-staged");
        const json staged = json::parse(events.events()[0].second);
        const std::uint64_t seq = staged["openSeq"].get<std::uint64_t>();
        EXPECT_EQ(events.events()[0].second, R"({"openSeq":)" + std::to_string(seq) + R"(,"path":)" +
                                                 json(path).dump() + R"(,"displayName":"Long Report.pdf"})");
        const std::string copy = engine_.last("analyze")->params["path"];

        auto early = render_page(state_, 1, 200, std::nullopt, seq);
        ASSERT_TRUE(early.ok()) << early.error();
        EXPECT_EQ(early.value()["page"], 1);
        EXPECT_EQ(render_page(state_, 4, 200, std::nullopt, seq).error().rfind("PDFium page 4 out of bounds: ", 0), 0u)
            << "pages past the copy's end fail as the document's do";
        EXPECT_EQ(flags().snapshot_id, previous["snapshotId"]) << "the document is still the previous one";
        EXPECT_EQ(render_page(state_, 1, 200, std::nullopt, seq + 1).error(), std::string(kNoDocumentOpen));

        Result<ordered_json> newer = err("not run");
        std::thread newer_opener;
        if (c.end == End::failed) engine_.on("analyze", [](const json&) -> Result<json> { return err("Broken"); });
        if (c.end == End::superseded) {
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

        auto after = render_page(state_, 1, 200, std::nullopt, seq);
        switch (c.end) {
            case End::analysed:
                ASSERT_TRUE(opened.ok()) << opened.error();
                ASSERT_TRUE(after.ok()) << "the copy is now the document: " << after.error();
                EXPECT_EQ(state_.snapshots->current_token().value().path, copy);
                break;
            case End::failed:
                EXPECT_EQ(opened.error(), "Broken");
                EXPECT_EQ(after.error(), std::string(kNoDocumentOpen)) << "a failed open leaves nothing to draw";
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
    EXPECT_EQ(tree(revalidate(state_, "ua2")).error(), "No PDF document is currently open");
    const auto opened = open();
    auto r = tree(revalidate(state_, "ua2"));
    ASSERT_TRUE(r) << r.error();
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
    engine_.on("searchText",
               [](const json&) -> Result<json> { return json::parse(R"({"z":1,"matches":[{"page":1}]})"); });
    auto r = search_document_text(state_, "hello", std::nullopt, std::nullopt);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(json_compact(r.value()), R"({"matches":[{"page":1}],"z":1})");
    EXPECT_EQ(json_compact(engine_.last("searchText")->params),
              R"({"caseSensitive":false,"maxMatches":200,"path":)" + json(path).dump() + R"(,"query":"hello"})");
    ASSERT_TRUE(search_document_text(state_, "Hi", true, 5));
    EXPECT_EQ(json_compact(engine_.last("searchText")->params),
              R"({"caseSensitive":true,"maxMatches":5,"path":)" + json(path).dump() + R"(,"query":"Hi"})");
}

TEST_F(DocumentCommandsTest, SampleIsWrittenPrivatelyAndOpenedAsANewDocumentEachTime) {
    auto first = tree(create_sample_document(state_, std::nullopt));
    ASSERT_TRUE(first) << first.error();
    const std::string sample = state_.snapshots->session_dir() + "/sample/Syllabus_Fall2026_Sample.pdf";
    EXPECT_EQ(json_compact(engine_.last("createSamplePdf")->params), R"({"outputPath":)" + json(sample).dump() + "}");
    EXPECT_EQ(first.value()["displayName"], "Syllabus_Fall2026_Sample.pdf");
    EXPECT_EQ(first.value()["originalPath"], sample);
    struct stat st {};
    ASSERT_EQ(::stat((state_.snapshots->session_dir() + "/sample").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    auto second = tree(create_sample_document(state_, std::string("wcag22")));
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(second.value()["originalPath"], sample);
    EXPECT_NE(second.value()["snapshotId"], first.value()["snapshotId"]);
    EXPECT_EQ(second.value()["analysis"]["flavour"], "wcag22");

    engine_.on("createSamplePdf", [](const json&) -> Result<json> { return err("sample failed"); });
    EXPECT_EQ(tree(create_sample_document(state_, std::nullopt)).error(), "sample failed");
    EXPECT_EQ(flags().snapshot_id, second.value()["snapshotId"]);

    // The auto-fix of the sample names it by its file name.
    auto fixed = tree(run_autofix(state_, std::nullopt, std::nullopt));
    ASSERT_TRUE(fixed) << fixed.error();
    EXPECT_EQ(json_compact(engine_.last("autofix")->params["options"]),
              R"({"sourceFileName":"Syllabus_Fall2026_Sample.pdf"})");
}

// ---- edits: what each command sends ------------------------------------------------------------

struct EditCase {
    std::string name;
    std::function<Result<ordered_json>(AppState&)> run;
    std::string method;
    std::string label;
    std::string params;             // compact, with "IN" and "OUT" for the two paths
    std::string edit_summary = "";  // compact, "" when the reply has none
};

std::vector<EditCase> edit_cases() {
    const auto none = std::nullopt;
    FormFieldUpdateInput field;
    field.field_id = "f1";
    field.page = 2;
    field.annot_index = 0;
    FormFieldUpdateInput field2 = field;
    field2.tooltip = "Name";
    field2.update_tooltip = true;
    field2.ensure_form_tag = false;
    return {
        {"mark_node_as_artifact", [=](AppState& s) { return tree(mark_node_as_artifact(s, "n1", none)); },
         "markArtifact", "artifact", R"({"inputPath":"IN","nodeId":"n1","outputPath":"OUT"})"},
        {"mark_nodes_as_artifact one id", [=](AppState& s) { return tree(mark_nodes_as_artifact(s, {"n1"}, none)); },
         "markArtifact", "artifact_batch", R"({"inputPath":"IN","nodeIds":["n1"],"outputPath":"OUT"})"},
        {"change_node_tag", [=](AppState& s) { return tree(change_node_tag(s, "n1", "H1", none)); }, "changeNodeTag",
         "retag", R"({"inputPath":"IN","newTag":"H1","nodeId":"n1","outputPath":"OUT"})"},
        {"reorder_nodes",
         [=](AppState& s) {
             return tree(reorder_nodes(s, "p", {"c2", "c1"}, none));
         },
         "reorder", "reorder", R"({"inputPath":"IN","orderedChildIds":["c2","c1"],"outputPath":"OUT","parentId":"p"})"},
        {"reorder_nodes empty", [=](AppState& s) { return tree(reorder_nodes(s, "root", {}, none)); }, "reorder",
         "reorder", R"({"inputPath":"IN","orderedChildIds":[],"outputPath":"OUT","parentId":"root"})"},
        {"update_table_cells",
         [=](AppState& s) {
             return tree(update_table_cells(
                 s, {{"c1", "TH", "Column", std::nullopt, -2}, {"c2", "TD", "Row", 3, std::nullopt}}, none));
         },
         "updateTables", "tables",
         R"({"inputPath":"IN","outputPath":"OUT","updates":[{"cellId":"c1","colSpan":-2,"scope":"Column","tag":"TH"},)"
         R"({"cellId":"c2","rowSpan":3,"scope":"Row","tag":"TD"}]})"},
        {"update_table_cells empty", [=](AppState& s) { return tree(update_table_cells(s, {}, none)); }, "updateTables",
         "tables", R"({"inputPath":"IN","outputPath":"OUT","updates":[]})"},
        {"unwrap_layout_table", [=](AppState& s) { return tree(unwrap_layout_table(s, "t1", none)); }, "unwrapTable",
         "unwrap_table", R"({"inputPath":"IN","outputPath":"OUT","tableId":"t1"})", R"({"unwrappedNodes":0})"},
        {"update_figures",
         [=](AppState& s) {
             return tree(update_figures(s, {{"f1", "A chart", false}}, none));
         },
         "updateFigures", "figures",
         R"({"inputPath":"IN","outputPath":"OUT","updates":[{"altText":"A chart","figureId":"f1","markAsArtifact":false}]})"},
        {"update_figures empty", [=](AppState& s) { return tree(update_figures(s, {}, none)); }, "updateFigures",
         "figures", R"({"inputPath":"IN","outputPath":"OUT","updates":[]})"},
        {"update_form_fields",
         [=](AppState& s) {
             return tree(update_form_fields(s, {field, field2}, none));
         },
         "updateFormFields", "forms",
         R"({"inputPath":"IN","outputPath":"OUT","updates":[{"annotIndex":0,"ensureFormTag":true,"fieldId":"f1","page":2},)"
         R"({"annotIndex":0,"ensureFormTag":false,"fieldId":"f1","page":2,"tooltip":"Name","updateTooltip":true}]})",
         R"({"applied":0,"taggedApplied":0,"tooltipApplied":0})"},
        {"update_form_fields empty", [=](AppState& s) { return tree(update_form_fields(s, {}, none)); },
         "updateFormFields", "forms", R"({"inputPath":"IN","outputPath":"OUT","updates":[]})",
         R"({"applied":0,"taggedApplied":0,"tooltipApplied":0})"},
        {"update_metadata without title",
         [=](AppState& s) { return tree(update_metadata(s, std::nullopt, std::string("en-US"), true, none)); },
         "updateMetadata", "metadata",
         R"({"displayDocTitle":true,"inputPath":"IN","language":"en-US","outputPath":"OUT","targetPart":"1","title":null})"},
        {"update_metadata ua2",
         [=](AppState& s) {
             return tree(update_metadata(s, std::string("T"), std::nullopt, std::nullopt, std::string("ua2")));
         },
         "updateMetadata", "metadata",
         R"({"displayDocTitle":null,"inputPath":"IN","language":null,"outputPath":"OUT","targetPart":"2","title":"T"})"},
        {"update_metadata wcag22",
         [=](AppState& s) {
             return tree(update_metadata(s, std::string("T"), std::nullopt, false, std::string("wcag22")));
         },
         "updateMetadata", "metadata",
         R"({"displayDocTitle":false,"inputPath":"IN","language":null,"outputPath":"OUT","targetPart":"1","title":"T"})"},
        {"mark_untagged_as_artifact all pages",
         [=](AppState& s) { return tree(mark_untagged_as_artifact(s, std::nullopt, none)); }, "markUntaggedArtifact",
         "untagged_artifact", R"({"inputPath":"IN","outputPath":"OUT","page":null})", R"({"wrappedUntagged":0})"},
        {"mark_untagged_as_artifact page 3", [=](AppState& s) { return tree(mark_untagged_as_artifact(s, 3, none)); },
         "markUntaggedArtifact", "untagged_artifact", R"({"inputPath":"IN","outputPath":"OUT","page":3})",
         R"({"wrappedUntagged":0})"},
        {"run_autofix with options",
         [=](AppState& s) {
             return tree(run_autofix(s, std::string("ua2"), json{{"targetPart", "2"}, {"language", "de"}}));
         },
         "autofix", "autofix",
         R"({"flavour":"ua2","inputPath":"IN","options":{"language":"de","sourceFileName":"Report.pdf","targetPart":"2"},"outputPath":"OUT"})"},
        {"run_autofix options not an object", [=](AppState& s) { return tree(run_autofix(s, none, json::array({1}))); },
         "autofix", "autofix",
         R"({"flavour":"ua1","inputPath":"IN","options":{"sourceFileName":"Report.pdf"},"outputPath":"OUT"})"},
        {"run_autofix without options", [=](AppState& s) { return tree(run_autofix(s, none, none)); }, "autofix",
         "autofix",
         R"({"flavour":"ua1","inputPath":"IN","options":{"sourceFileName":"Report.pdf"},"outputPath":"OUT"})"},
        {"run_autofix keeps a given sourceFileName",
         [=](AppState& s) {
             return tree(run_autofix(s, none, json{{"sourceFileName", 5}}));
         },
         "autofix", "autofix",
         R"({"flavour":"ua1","inputPath":"IN","options":{"sourceFileName":5},"outputPath":"OUT"})"},
    };
}

TEST_F(DocumentCommandsTest, EveryEditSendsItsParamsAndCommitsOneSnapshot) {
    for (const EditCase& c : edit_cases()) {
        SCOPED_TRACE(c.name);
        const auto opened = open();
        const std::string input = state_.snapshots->current_token().value().path;
        auto r = c.run(state_);
        ASSERT_TRUE(r) << r.error();

        auto call = engine_.last(c.method);
        ASSERT_TRUE(call);
        json params = call->params;
        EXPECT_EQ(params["inputPath"], input);
        const std::string out = params["outputPath"];
        EXPECT_TRUE(
            std::regex_match(out, std::regex(std::regex_replace(state_.snapshots->session_dir(),
                                                                std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                                             "/" + c.label + "-[0-9a-f]{32}\\.pdf")))
            << out;
        params["inputPath"] = "IN";
        params["outputPath"] = "OUT";
        EXPECT_EQ(json_compact(params), c.params);

        const bool autofix = c.method == "autofix";
        const ordered_json session = autofix ? r.value()["session"] : r.value();
        EXPECT_EQ(session["revision"], 1);
        EXPECT_EQ(session["canUndo"], true);
        EXPECT_EQ(session["canRedo"], false);
        EXPECT_NE(session["snapshotId"], opened["snapshotId"]);
        EXPECT_EQ(state_.snapshots->current_token().value().path, out);
        EXPECT_EQ(engine_.last("analyze")->params["path"], out) << "the session is rebuilt from the new snapshot";
        if (c.edit_summary.empty()) {
            EXPECT_FALSE(session.contains("editSummary"));
        } else {
            EXPECT_EQ(json_compact(session["editSummary"]), c.edit_summary);
        }
    }
}

// A profile id is exact, as the engine takes it: one it does not know has no PDF/UA part to declare.
TEST_F(DocumentCommandsTest, MetadataEditUnderAnUnknownProfileIsRefusedBeforeTheFileChanges) {
    const auto opened = open();
    for (const std::string id : {"UA2", "pdfua2", "", "wcag"}) {
        auto r = update_metadata(state_, std::string("T"), std::nullopt, std::nullopt, id);
        ASSERT_FALSE(r) << id;
        EXPECT_EQ(r.error(), "Unknown validation flavour \"" + id + "\" (expected \"ua1\", \"ua2\" or \"wcag22\")");
    }
    EXPECT_FALSE(engine_.last("updateMetadata"));
    EXPECT_EQ(flags().snapshot_id, opened["snapshotId"]);
}

TEST_F(DocumentCommandsTest, AutofixReplyHoldsSessionEngineResultAndZeroDiff) {
    open();
    engine_.on("autofix", [](const json& p) -> Result<json> {
        auto copied = FakeEngine::copy_input(p);
        if (!copied) return copied;
        return json::parse(R"({"warnings":[],"fixed":2})");
    });
    auto r = tree(run_autofix(state_, std::nullopt, std::nullopt));
    ASSERT_TRUE(r) << r.error();
    std::vector<std::string> keys;
    for (const auto& [k, v] : r.value().items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"session", "autofix", "visualDiff"}));
    EXPECT_EQ(json_compact(r.value()["autofix"]), R"({"fixed":2,"warnings":[]})");
    EXPECT_EQ(r.value()["visualDiff"]["totalChangedPixels"], 0);
    EXPECT_EQ(r.value()["visualDiff"]["zeroPixelDiff"], true);
    EXPECT_FALSE(r.value()["session"].contains("editSummary"));
}

TEST_F(DocumentCommandsTest, EditSummariesCountOnlyNonNegativeIntegers) {
    struct Case {
        std::string engine_result;
        std::string summary;
    };
    const std::vector<Case> unwrap = {
        {R"({"unwrappedNodes":4})", R"({"unwrappedNodes":4})"},
        {R"({"unwrappedNodes":4.0})", R"({"unwrappedNodes":0})"},
        {R"({"unwrappedNodes":-1})", R"({"unwrappedNodes":0})"},
        {R"({"unwrappedNodes":"4"})", R"({"unwrappedNodes":0})"},
        {R"([4])", R"({"unwrappedNodes":0})"},
    };
    const std::vector<Case> forms = {
        {R"({"updated":3,"tooltipApplied":2})", R"({"applied":3,"taggedApplied":0,"tooltipApplied":2})"},
        {R"({"updated":1e2,"taggedApplied":true,"tooltipApplied":null})",
         R"({"applied":0,"taggedApplied":0,"tooltipApplied":0})"},
    };
    const std::vector<Case> untagged = {
        {R"({"wrappedCount":7})", R"({"wrappedUntagged":7})"},
        {R"({})", R"({"wrappedUntagged":0})"},
        {R"({"wrappedCount":-3})", R"({"wrappedUntagged":0})"},
    };
    open();
    const auto run_all = [&](const std::string& method, const std::vector<Case>& cases,
                             const std::function<Result<ordered_json>()>& run) {
        for (const Case& c : cases) {
            SCOPED_TRACE(method + " " + c.engine_result);
            engine_.on(method, [text = c.engine_result](const json& p) -> Result<json> {
                auto copied = FakeEngine::copy_input(p);
                if (!copied) return copied;
                return json::parse(text);
            });
            auto r = run();
            ASSERT_TRUE(r) << r.error();
            EXPECT_EQ(json_compact(r.value()["editSummary"]), c.summary);
        }
    };
    run_all("unwrapTable", unwrap, [&] { return tree(unwrap_layout_table(state_, "t", std::nullopt)); });
    run_all("updateFormFields", forms, [&] { return tree(update_form_fields(state_, {}, std::nullopt)); });
    run_all("markUntaggedArtifact", untagged,
            [&] { return tree(mark_untagged_as_artifact(state_, std::nullopt, std::nullopt)); });
}

// ---- edits: what goes wrong ----------------------------------------------------------------------

TEST_F(DocumentCommandsTest, EditsWithoutADocumentWriteNothing) {
    EXPECT_EQ(tree(mark_nodes_as_artifact(state_, {}, std::nullopt)).error(),
              "Select at least one structure block to mark as /Artifact.");
    for (const EditCase& c : edit_cases()) {
        SCOPED_TRACE(c.name);
        auto r = c.run(state_);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "No PDF document is currently open");
    }
    EXPECT_TRUE(session_files().empty());
    EXPECT_TRUE(engine_.calls().empty());

    open();
    EXPECT_EQ(tree(mark_nodes_as_artifact(state_, {}, std::nullopt)).error(),
              "Select at least one structure block to mark as /Artifact.");
    state_.snapshots->poison_for_test();
    EXPECT_EQ(tree(change_node_tag(state_, "n", "P", std::nullopt)).error(), "Snapshot mutex poisoned");
}

TEST_F(DocumentCommandsTest, EngineFailuresCommitNothing) {
    struct Case {
        std::string name;
        FakeEngine::Behaviour engine;
        std::function<std::string(const std::string& out)> error;
        bool output_remains;
    };
    const std::vector<Case> cases = {
        {"engine reports an error", [](const json&) -> Result<json> { return err("Node not found: n1"); },
         [](const std::string&) { return std::string("Node not found: n1"); }, false},
        {"engine dies after writing part of the file",
         [](const json& p) -> Result<json> {
             write_file(p["outputPath"], "%PDF-1.7 partial");
             return err("Engine worker exited while handling changeNodeTag");
         },
         [](const std::string&) { return std::string("Engine worker exited while handling changeNodeTag"); }, true},
        {"engine says ok but writes nothing", [](const json&) -> Result<json> { return json::object(); },
         [](const std::string& out) { return "Engine reported success but wrote no output file: " + quoted_path(out); },
         false},
        {"engine says ok but writes an empty file",
         [](const json& p) -> Result<json> {
             write_file(p["outputPath"], "");
             return json::object();
         },
         [](const std::string& out) { return "Engine reported success but wrote no output file: " + quoted_path(out); },
         false},
    };
    const auto opened = open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine_.on("changeNodeTag", c.engine);
        auto r = tree(change_node_tag(state_, "n1", "H2", std::nullopt));
        ASSERT_FALSE(r);
        const std::string out = engine_.last("changeNodeTag")->params["outputPath"];
        EXPECT_EQ(r.error(), c.error(out));
        EXPECT_EQ(fs::exists(out), c.output_remains);
        const HistoryFlags f = flags();
        EXPECT_EQ(f.snapshot_id, opened["snapshotId"]);
        EXPECT_EQ(f.cursor, 0u);
        EXPECT_FALSE(f.can_redo);
    }
}

// Another command changes the document while the engine works on an edit.
TEST_F(DocumentCommandsTest, EditsOverlappedByOtherChangesAreStale) {
    struct Case {
        std::string name;
        std::function<void(SnapshotStore&, const std::string& other_file)> meanwhile;
    };
    const std::vector<Case> cases = {
        {"another edit committed first",
         [](SnapshotStore& s, const std::string&) {
             const std::string out = s.new_snapshot_path("retag");
             write_file(out, make_pdf({""}));
             ASSERT_TRUE(s.commit_if_current(s.current_token().value(), out));
         }},
        {"undo", [](SnapshotStore& s, const std::string&) { ASSERT_TRUE(s.undo()); }},
        {"a new open", [](SnapshotStore& s, const std::string& other) { ASSERT_TRUE(s.open(other)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open();
        ASSERT_TRUE(tree(change_node_tag(state_, "n0", "P", std::nullopt)));
        const std::string other = user_file("other.pdf");
        HistoryFlags after_meanwhile;
        engine_.on("markArtifact", [&](const json& p) -> Result<json> {
            c.meanwhile(*state_.snapshots, other);
            after_meanwhile = flags();
            return FakeEngine::copy_input(p);
        });
        auto r = tree(mark_node_as_artifact(state_, "n1", std::nullopt));
        engine_.on("markArtifact", nullptr);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), std::string(kStaleSession));
        EXPECT_FALSE(fs::exists(engine_.last("markArtifact")->params["outputPath"].get<std::string>()));
        const HistoryFlags f = flags();
        EXPECT_EQ(f.snapshot_id, after_meanwhile.snapshot_id) << "nothing was committed";
        EXPECT_EQ(f.cursor, after_meanwhile.cursor);
        EXPECT_EQ(f.can_redo, after_meanwhile.can_redo);
    }
}

TEST_F(DocumentCommandsTest, TwoEditsInFlightOnOneSnapshotTheFirstToCommitWins) {
    const auto opened = open();
    // The first edit is held inside its engine call. The second runs on the same snapshot through a
    // second engine (the bridge would otherwise queue it behind the first) and commits first.
    FakeEngine other_engine;
    AppState other = state_;
    other.engine = other_engine.bridge();
    engine_.hold_next("changeNodeTag");
    Result<ordered_json> first = err("not run");
    std::thread t1([&] { first = tree(change_node_tag(state_, "n1", "H1", std::nullopt)); });
    engine_.wait_until_held();
    auto second = tree(change_node_tag(other, "n2", "H2", std::nullopt));
    engine_.release();
    t1.join();

    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(other_engine.last("changeNodeTag")->params["inputPath"],
              engine_.last("changeNodeTag")->params["inputPath"])
        << "both edits started from one snapshot";
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error(), std::string(kStaleSession));
    EXPECT_FALSE(fs::exists(engine_.last("changeNodeTag")->params["outputPath"].get<std::string>()));
    EXPECT_EQ(flags().snapshot_id, second.value()["snapshotId"]);
    EXPECT_EQ(flags().cursor, 1u);
    EXPECT_NE(second.value()["snapshotId"], opened["snapshotId"]);
}

TEST_F(DocumentCommandsTest, GuardRejectsAContentRewriteThatChangesTheRendering) {
    struct Case {
        std::string name;
        std::string method;
        std::function<Result<ordered_json>(AppState&)> run;
        std::string title;
    };
    const std::vector<Case> cases = {
        {"autofix", "autofix", [](AppState& s) { return tree(run_autofix(s, std::nullopt, std::nullopt)); },
         "Auto-Fix"},
        {"untagged", "markUntaggedArtifact",
         [](AppState& s) { return tree(mark_untagged_as_artifact(s, std::nullopt, std::nullopt)); },
         "Mark Untagged as Artifact"},
    };
    const auto opened = open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine_.on(c.method, [](const json& p) -> Result<json> {
            write_file(p["outputPath"], make_pdf({testing::kSquare}));
            return json::object();
        });
        auto r = c.run(state_);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().rfind(c.title + " aborted: ", 0), 0u) << r.error();
        EXPECT_FALSE(fs::exists(engine_.last(c.method)->params["outputPath"].get<std::string>()));
        EXPECT_EQ(flags().snapshot_id, opened["snapshotId"]);
        EXPECT_EQ(flags().cursor, 0u);
    }
}

TEST_F(DocumentCommandsTest, AFailedRebuildAfterTheCommitLeavesTheStoreAdvanced) {
    open();
    engine_.on("analyze", [](const json&) -> Result<json> { return err("analysis crashed"); });
    auto r = tree(change_node_tag(state_, "n1", "H1", std::nullopt));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "analysis crashed");
    EXPECT_EQ(flags().cursor, 1u);
}

// ---- edit records --------------------------------------------------------------------------------

TEST(EditRecords, DecodeAndEngineForm) {
    enum class Kind { Table, Figure, Form };
    struct Case {
        Kind kind;
        std::string input;
        std::string expected;  // engine JSON, or the error text
    };
    const std::vector<Case> cases = {
        {Kind::Table, R"({"cellId":"c","tag":"TH","scope":"Row"})", R"({"cellId":"c","scope":"Row","tag":"TH"})"},
        {Kind::Table, R"({"cellId":"c","tag":"TH","scope":"Row","rowSpan":2,"colSpan":null,"extra":[1]})",
         R"({"cellId":"c","rowSpan":2,"scope":"Row","tag":"TH"})"},
        {Kind::Table, R"({"cellId":"c","tag":"TD","scope":"None","rowSpan":-2147483648,"colSpan":2147483647})",
         R"({"cellId":"c","colSpan":2147483647,"rowSpan":-2147483648,"scope":"None","tag":"TD"})"},
        {Kind::Table, R"({"cellId":"c","tag":"TH","scope":"Row","rowSpan":2147483648})",
         "invalid value: integer `2147483648`, expected i32"},
        {Kind::Table, R"({"cellId":"c","tag":"TH","scope":"Row","colSpan":-2147483649})",
         "invalid value: integer `-2147483649`, expected i32"},
        {Kind::Table, R"({"cellId":"c","tag":"TH","scope":"Row","rowSpan":1.5})",
         "invalid type: floating point `1.5`, expected i32"},
        {Kind::Table, R"({"cellId":"c","tag":"TH"})", "missing field `scope`"},
        {Kind::Table, R"({"cellId":5,"tag":"TH","scope":"Row"})", "invalid type: integer `5`, expected a string"},
        {Kind::Table, R"({"cellId":null,"tag":"TH","scope":"Row"})", "invalid type: null, expected a string"},
        {Kind::Table, R"("c")", "invalid type: string \"c\", expected struct TableCellUpdateInput"},
        {Kind::Figure, R"({"figureId":"f","altText":"","markAsArtifact":true,"page":3})",
         R"({"altText":"","figureId":"f","markAsArtifact":true})"},
        {Kind::Figure, R"({"figureId":"f","altText":"x"})", "missing field `markAsArtifact`"},
        {Kind::Figure, R"({"figureId":"f","altText":"x","markAsArtifact":"yes"})",
         "invalid type: string \"yes\", expected a boolean"},
        {Kind::Figure, R"(null)", "invalid type: null, expected struct FigureUpdateInput"},
        {Kind::Form, R"({"fieldId":"f","page":2,"annotIndex":0})",
         R"({"annotIndex":0,"ensureFormTag":true,"fieldId":"f","page":2})"},
        {Kind::Form,
         R"({"fieldId":"f","page":2,"annotIndex":1,"tooltip":null,"updateTooltip":false,"ensureFormTag":false})",
         R"({"annotIndex":1,"ensureFormTag":false,"fieldId":"f","page":2,"updateTooltip":false})"},
        {Kind::Form, R"({"fieldId":"f","page":-1,"annotIndex":0})", "invalid value: integer `-1`, expected u64"},
        {Kind::Form, R"({"fieldId":"f","page":1,"annotIndex":0.5})",
         "invalid type: floating point `0.5`, expected u64"},
        {Kind::Form, R"({"fieldId":"f","page":1,"annotIndex":0,"ensureFormTag":null})",
         "invalid type: null, expected a boolean"},
        {Kind::Form, R"({"fieldId":"f","annotIndex":0})", "missing field `page`"},
        {Kind::Form, R"([])", "invalid type: sequence, expected struct FormFieldUpdateInput"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const json input = json::parse(c.input);
        std::string got;
        if (c.kind == Kind::Table) {
            auto r = decode_table_cell_update(input);
            got = r ? json_compact(to_engine_json(r.value())) : r.error();
        } else if (c.kind == Kind::Figure) {
            auto r = decode_figure_update(input);
            got = r ? json_compact(to_engine_json(r.value())) : r.error();
        } else {
            auto r = decode_form_field_update(input);
            got = r ? json_compact(to_engine_json(r.value())) : r.error();
        }
        EXPECT_EQ(got, c.expected);
    }
}

TEST(EditRecords, ListsNameTheFailingElement) {
    EXPECT_EQ(decode_form_field_updates(json::object()).error(), "invalid type: map, expected a sequence");
    auto r = decode_figure_updates(
        json::parse(R"([{"figureId":"a","altText":"","markAsArtifact":false},{"figureId":"b"}])"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "missing field `altText` at element 1");
    auto ok = decode_table_cell_updates(json::parse(R"([{"cellId":"a","tag":"TD","scope":"Row"}])"));
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok.value().size(), 1u);
}

TEST(EditRecords, DuplicateFieldsAreRejectedThroughTheDispatchersArguments) {
    const char* text = R"({"updates":[{"cellId":"a","tag":"TD","cellId":"b","scope":"Row"}]})";
    StrictParse parsed = parse_json_recording_duplicates(text);
    CommandArgs args("update_table_cells", parsed.value, parsed.duplicate_keys);
    try {
        (void)args.record("updates", decode_table_cell_updates);
        FAIL() << "a duplicate field was accepted";
    } catch (const ArgumentError& e) {
        EXPECT_NE(e.message().find("duplicate field `cellId`"), std::string::npos) << e.message();
    }
}

// ---- undo, redo, export -----------------------------------------------------------------------

TEST_F(DocumentCommandsTest, UndoAndRedoMoveThroughTheHistory) {
    EXPECT_EQ(tree(undo_edit(state_, std::nullopt)).error(), "Nothing to undo");
    EXPECT_EQ(tree(redo_edit(state_, std::nullopt)).error(), "Nothing to redo");
    const auto opened = open();
    EXPECT_EQ(tree(undo_edit(state_, std::nullopt)).error(), "Nothing to undo");
    auto edited = tree(change_node_tag(state_, "n1", "H1", std::nullopt));
    ASSERT_TRUE(edited);
    EXPECT_EQ(tree(redo_edit(state_, std::nullopt)).error(), "Nothing to redo");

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

    ASSERT_TRUE(tree(undo_edit(state_, std::nullopt)));
    ASSERT_TRUE(tree(update_figures(state_, {}, std::nullopt)));
    EXPECT_EQ(tree(redo_edit(state_, std::nullopt)).error(), "Nothing to redo");
}

TEST_F(DocumentCommandsTest, ExportWritesTheCurrentSnapshot) {
    const std::string dest = dir_ + "/exported.pdf";
    EXPECT_EQ(export_pdf(state_, dest).error(), "No PDF document is currently open");
    open();
    engine_.on("changeNodeTag", [](const json& p) -> Result<json> {
        write_file(p["outputPath"], make_pdf({testing::kSquare}));
        return json::object();
    });
    ASSERT_TRUE(tree(change_node_tag(state_, "n1", "H1", std::nullopt)));
    auto r = export_pdf(state_, dest);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(json_compact(r.value()), json(dest).dump());
    EXPECT_EQ(read_file(dest), make_pdf({testing::kSquare}));
    ASSERT_TRUE(tree(undo_edit(state_, std::nullopt)));
    ASSERT_TRUE(export_pdf(state_, dest));
    EXPECT_EQ(read_file(dest), make_pdf({""}));

    const std::string bad = dir_ + "/missing/out.pdf";
    EXPECT_EQ(export_pdf(state_, bad).error(),
              "Failed exporting PDF to " + quoted_path(bad) + ": " + os_error_text(ENOENT));
}

// ---- the real engine and renderer ---------------------------------------------------------------

std::optional<std::string> engine_jar() {
    if (const char* env = std::getenv("OVRA_ENGINE_JAR"); env && *env) return std::string(env);
    if (fs::exists(OVRA_TEST_ENGINE_JAR)) return std::string(OVRA_TEST_ENGINE_JAR);
    return std::nullopt;
}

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
        const std::string tagged =
            (testsupport::pdf_ua1_corpus() / "7.4 Headings/7.4.2 Numbered headings/7.4.2-t01-pass-a.pdf").string();
        OVRA_REQUIRE_PREREQUISITE(fs::exists(tagged), "engine has no sample yet and the corpus is missing: " + tagged);
        sample = tree(open_document(state, tagged, std::nullopt));
        if (!sample && engine_lacks(sample.error())) GTEST_SKIP() << "engine cannot analyze yet: " << sample.error();
        ASSERT_TRUE(sample) << sample.error();
        EXPECT_EQ(sample.value()["displayName"], "7.4.2-t01-pass-a.pdf");
    }
    ASSERT_TRUE(sample.value()["analysis"].is_object());
    auto again = tree(revalidate(state, "ua2"));
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again.value()["snapshotId"], sample.value()["snapshotId"]);
    const std::string original = state.snapshots->current_token().value().path;

    auto search = search_document_text(state, "Syllabus", std::nullopt, std::nullopt);
    if (search || !engine_lacks(search.error())) {
        EXPECT_TRUE(search) << search.error();
    }

    // Export before any edit gives the opened bytes.
    const std::string dest = dir + "/out.pdf";
    ASSERT_TRUE(export_pdf(state, dest));
    EXPECT_EQ(read_file(dest), read_file(original));

    // An edit that needs no ids from the analysis: the document title.
    auto edited =
        tree(update_metadata(state, std::string("Ovra integration title"), std::nullopt, std::nullopt, std::nullopt));
    if (!edited && engine_lacks(edited.error())) GTEST_SKIP() << "engine cannot edit yet: " << edited.error();
    ASSERT_TRUE(edited) << edited.error();
    EXPECT_EQ(edited.value()["revision"], 1);
    const std::string changed = state.snapshots->current_token().value().path;
    EXPECT_NE(read_file(changed), read_file(original));

    ASSERT_TRUE(tree(undo_edit(state, std::nullopt)));
    ASSERT_TRUE(export_pdf(state, dest));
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
    EXPECT_EQ(fixed.value()["visualDiff"]["totalChangedPixels"], 0);
    EXPECT_EQ(fixed.value()["visualDiff"]["zeroPixelDiff"], true);
    EXPECT_EQ(fixed.value()["session"]["revision"], 1);
}

}  // namespace
}  // namespace ovra
