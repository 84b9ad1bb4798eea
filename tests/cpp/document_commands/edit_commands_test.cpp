/*
 * Tests the edit commands against a fake engine and a real snapshot store, using the fixture's
 * open() before each edit. edit_cases() is one table of every command with its expected engine
 * method, output label, params and summary. Several tests share that table: one checks what each
 * command sends and that it commits exactly one snapshot, and another checks that each case fails
 * while nothing is open. The remaining tests cover what must leave the history untouched: engine
 * failures, stale snapshots, racing edits and the rendering guard. The last group decodes edit
 * records and checks the engine JSON or the exact error text they produce.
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
using testing::FakeEngine;
using testing::make_pdf;
using testing::write_file;

// ---- edits: what each command sends ------------------------------------------------------------

struct EditCase {
    // Label shown by SCOPED_TRACE, so a failing loop iteration names its case.
    std::string name;
    // Runs the command on the given state and wraps it with tree so the reply is ordered JSON; the
    // same callable must work with and without an open document.
    std::function<Result<ordered_json>(AppState&)> run;
    // Engine method the command must call, looked up afterwards with engine_.last.
    std::string method;
    // Prefix of the new snapshot's file name; the test expects session_dir/label-<32 hex
    // digits>.pdf.
    std::string label;
    // The expected text lists keys alphabetically because the recorded params are a json, whose
    // object keys are sorted, not kept in insertion order.
    std::string params;             // compact, with "IN" and "OUT" for the two paths
    // Only unwrap, form-field and untagged-artifact cases expect one here, and with the fake
    // engine's default reply every count in it comes out 0.
    std::string edit_summary = "";  // compact, "" when the reply has none
};

// Shared by the params test and the no-document test, so every case must reach the engine only
// through the open document.
std::vector<EditCase> edit_cases() {
    const auto none = std::nullopt;
    // field leaves tooltip, update_tooltip and ensure_form_tag at their defaults; the expected
    // params show the default ensureFormTag is true and that an unset tooltip is left out.
    FormFieldUpdateInput field;
    field.field_id = "f1";
    field.page = 2;
    field.annot_index = 0;
    // field2 is a copy that sets a tooltip and turns ensureFormTag off, so one call carries both
    // forms of a form-field update.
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
             // Child ids are sent in the order given as orderedChildIds; the empty-list case below
             // shows an empty order is passed on, not refused.
             return tree(reorder_nodes(s, "p", {"c2", "c1"}, none));
         },
         "reorder", "reorder", R"({"inputPath":"IN","orderedChildIds":["c2","c1"],"outputPath":"OUT","parentId":"p"})"},
        {"reorder_nodes empty", [=](AppState& s) { return tree(reorder_nodes(s, "root", {}, none)); }, "reorder",
         "reorder", R"({"inputPath":"IN","orderedChildIds":[],"outputPath":"OUT","parentId":"root"})"},
        {"update_table_cells",
         [=](AppState& s) {
             // The first cell sets only colSpan, and -2 passes through unchanged, while the second
             // sets only rowSpan; an unset span is left out of the engine params rather than sent
             // as null.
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
             // markAsArtifact false is still sent, since it is a plain bool and not optional.
             return tree(update_figures(s, {{"f1", "A chart", false}}, none));
         },
         "updateFigures", "figures",
         R"({"inputPath":"IN","outputPath":"OUT","updates":[{"altText":"A chart","figureId":"f1","markAsArtifact":false}]})"},
        {"update_figures empty", [=](AppState& s) { return tree(update_figures(s, {}, none)); }, "updateFigures",
         "figures", R"({"inputPath":"IN","outputPath":"OUT","updates":[]})"},
        {"update_form_fields",
         [=](AppState& s) {
             // The first update has no tooltip or updateTooltip keys, while the second has both;
             // ensureFormTag appears in both, true then false.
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
             // Under ua2 targetPart becomes "2", and the unset language and displayDocTitle go out
             // as explicit nulls; the case above, with no profile, sends targetPart "1".
             return tree(update_metadata(s, std::string("T"), std::nullopt, std::nullopt, std::string("ua2")));
         },
         "updateMetadata", "metadata",
         R"({"displayDocTitle":null,"inputPath":"IN","language":null,"outputPath":"OUT","targetPart":"2","title":"T"})"},
        {"update_metadata wcag22",
         [=](AppState& s) {
             // wcag22 also maps to targetPart "1", so ua2 is the only profile here that selects
             // part 2; displayDocTitle false is sent as false, not null.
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
             // The flavour string becomes flavour, and the caller's options are kept with
             // sourceFileName added; Report.pdf is the name of the file the fixture's open() uses.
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
             // A sourceFileName the caller gives wins even when it is not a string. The key is
             // only filled in when absent, and the cases above show that a non-object options
             // value is replaced by an object holding just sourceFileName, with flavour defaulting
             // to ua1.
             return tree(run_autofix(s, none, json{{"sourceFileName", 5}}));
         },
         "autofix", "autofix",
         R"({"flavour":"ua1","inputPath":"IN","options":{"sourceFileName":5},"outputPath":"OUT"})"},
    };
}

// For each case: open, run the command, then check the recorded engine call and the session the
// reply describes.
TEST_F(DocumentCommandsTest, EveryEditSendsItsParamsAndCommitsOneSnapshot) {
    for (const EditCase& c : edit_cases()) {
        SCOPED_TRACE(c.name);
        // open() starts a new history each iteration, which is why revision 1 is expected for
        // every case.
        const auto opened = open();
        // Captured before the edit, so inputPath can be matched against the snapshot the edit
        // read.
        const std::string input = state_.snapshots->current_token().value().path;
        auto r = c.run(state_);
        ASSERT_TRUE(r) << r.error();

        // The fake engine records calls; last returns the most recent call of that method, or
        // nothing.
        auto call = engine_.last(c.method);
        ASSERT_TRUE(call);
        json params = call->params;
        EXPECT_EQ(params["inputPath"], input);
        const std::string out = params["outputPath"];
        // The session directory is regex-escaped first so characters such as . or + in the temp
        // path match literally, and the file must be label-, then 32 hex digits, then .pdf.
        EXPECT_TRUE(
            std::regex_match(out, std::regex(std::regex_replace(state_.snapshots->session_dir(),
                                                                std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                                             "/" + c.label + "-[0-9a-f]{32}\\.pdf")))
            << out;
        // Both paths differ from run to run, so they are swapped for IN and OUT before the rest of
        // the params text is compared.
        params["inputPath"] = "IN";
        params["outputPath"] = "OUT";
        EXPECT_EQ(json_compact(params), c.params);

        // run_autofix nests the session under "session", while every other command returns the
        // session itself.
        const bool autofix = c.method == "autofix";
        const ordered_json session = autofix ? r.value()["session"] : r.value();
        EXPECT_EQ(session["revision"], 1);
        EXPECT_EQ(session["canUndo"], true);
        EXPECT_EQ(session["canRedo"], false);
        // A new snapshot id shows the edit committed a new file instead of overwriting the opened
        // one.
        EXPECT_NE(session["snapshotId"], opened["snapshotId"]);
        EXPECT_EQ(state_.snapshots->current_token().value().path, out);
        EXPECT_EQ(engine_.last("analyze")->params["path"], out) << "the session is rebuilt from the new snapshot";
        // Commands without a summary must leave the key out entirely, not send an empty object.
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
    // Upper case, a prefix, a near name and the empty string are all refused, so profile matching
    // is exact and case-sensitive.
    for (const std::string id : {"UA2", "pdfua2", "", "wcag"}) {
        auto r = update_metadata(state_, std::string("T"), std::nullopt, std::nullopt, id);
        ASSERT_FALSE(r) << id;
        EXPECT_EQ(r.error(), "Unknown validation flavour \"" + id + "\" (expected \"ua1\", \"ua2\" or \"wcag22\")");
    }
    // The engine never saw the call, so the refusal happens before any output path is chosen or
    // written.
    EXPECT_FALSE(engine_.last("updateMetadata"));
    // flags() reports the store's current snapshot, which must still be the opened one.
    EXPECT_EQ(flags().snapshot_id, opened["snapshotId"]);
}

TEST_F(DocumentCommandsTest, AutofixReplyHoldsSessionEngineResultAndZeroDiff) {
    open();
    // The handler copies the input to the output path, so the commit sees a valid file with
    // identical pages, then returns a result of its own.
    engine_.on("autofix", [](const json& p) -> Result<json> {
        auto copied = FakeEngine::copy_input(p);
        if (!copied) return copied;
        return json::parse(R"({"warnings":[],"fixed":2})");
    });
    auto r = tree(run_autofix(state_, std::nullopt, std::nullopt));
    ASSERT_TRUE(r) << r.error();
    // Keys are collected in order, which holds because the reply is ordered_json: session, then
    // autofix, then visualDiff.
    std::vector<std::string> keys;
    for (const auto& [k, v] : r.value().items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"session", "autofix", "visualDiff"}));
    // The engine result is passed on unchanged (compact text sorts its keys).
    EXPECT_EQ(json_compact(r.value()["autofix"]), R"({"fixed":2,"warnings":[]})");
    // Since the output is a copy of the input, the render comparison finds zero changed pixels.
    EXPECT_EQ(r.value()["visualDiff"]["totalChangedPixels"], 0);
    EXPECT_EQ(r.value()["visualDiff"]["zeroPixelDiff"], true);
    // The engine result goes under autofix; the session gets no editSummary.
    EXPECT_FALSE(r.value()["session"].contains("editSummary"));
}

TEST_F(DocumentCommandsTest, EditSummariesCountOnlyNonNegativeIntegers) {
    struct Case {
        std::string engine_result;
        std::string summary;
    };
    // Only a non-negative JSON integer counts: 4 gives 4, while 4.0, -1, "4" and a non-object
    // result all give 0 rather than an error.
    const std::vector<Case> unwrap = {
        {R"({"unwrappedNodes":4})", R"({"unwrappedNodes":4})"},
        {R"({"unwrappedNodes":4.0})", R"({"unwrappedNodes":0})"},
        {R"({"unwrappedNodes":-1})", R"({"unwrappedNodes":0})"},
        {R"({"unwrappedNodes":"4"})", R"({"unwrappedNodes":0})"},
        {R"([4])", R"({"unwrappedNodes":0})"},
    };
    // The engine's updated becomes applied, and missing keys give 0; 1e2 parses as a float and is
    // not counted, and neither are true or null.
    const std::vector<Case> forms = {
        {R"({"updated":3,"tooltipApplied":2})", R"({"applied":3,"taggedApplied":0,"tooltipApplied":2})"},
        {R"({"updated":1e2,"taggedApplied":true,"tooltipApplied":null})",
         R"({"applied":0,"taggedApplied":0,"tooltipApplied":0})"},
    };
    // wrappedCount is renamed to wrappedUntagged; an absent or negative count gives 0.
    const std::vector<Case> untagged = {
        {R"({"wrappedCount":7})", R"({"wrappedUntagged":7})"},
        {R"({})", R"({"wrappedUntagged":0})"},
        {R"({"wrappedCount":-3})", R"({"wrappedUntagged":0})"},
    };
    // One open serves every case; each run commits, so later runs start from later snapshots,
    // which the summaries do not depend on.
    open();
    const auto run_all = [&](const std::string& method, const std::vector<Case>& cases,
                             const std::function<Result<ordered_json>()>& run) {
        for (const Case& c : cases) {
            SCOPED_TRACE(method + " " + c.engine_result);
            // Each case installs a handler that still writes a valid output file, so the commit
            // succeeds and only the returned summary differs.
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
    // Each helper runs all its cases against the method it overrides, so the method name must
    // match what the command calls.
    run_all("unwrapTable", unwrap, [&] { return tree(unwrap_layout_table(state_, "t", std::nullopt)); });
    run_all("updateFormFields", forms, [&] { return tree(update_form_fields(state_, {}, std::nullopt)); });
    run_all("markUntaggedArtifact", untagged,
            [&] { return tree(mark_untagged_as_artifact(state_, std::nullopt, std::nullopt)); });
}

// ---- edits: what goes wrong ----------------------------------------------------------------------

TEST_F(DocumentCommandsTest, EditsWithoutADocumentWriteNothing) {
    // The empty-selection check comes before the document check: with nothing open the error is
    // still about the selection.
    EXPECT_EQ(tree(mark_nodes_as_artifact(state_, {}, std::nullopt)).error(),
              "Select at least one structure block to mark as /Artifact.");
    // Every table case must fail with the same no-document message.
    for (const EditCase& c : edit_cases()) {
        SCOPED_TRACE(c.name);
        auto r = c.run(state_);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "No PDF document is currently open");
    }
    // Nothing was written into the session directory, and the engine received no call at all.
    EXPECT_TRUE(session_files().empty());
    EXPECT_TRUE(engine_.calls().empty());

    // With a document open the empty-selection message is the same, so that check does not depend
    // on the document.
    open();
    EXPECT_EQ(tree(mark_nodes_as_artifact(state_, {}, std::nullopt)).error(),
              "Select at least one structure block to mark as /Artifact.");
    // After the store's mutex is marked poisoned, an edit reports that state instead of going on.
    state_.snapshots->poison_for_test();
    EXPECT_EQ(tree(change_node_tag(state_, "n", "P", std::nullopt)).error(), "Snapshot mutex poisoned");
}

TEST_F(DocumentCommandsTest, EngineFailuresCommitNothing) {
    struct Case {
        std::string name;
        FakeEngine::Behaviour engine;
        std::function<std::string(const std::string& out)> error;
        // Whether the engine's output file is expected to still exist after the failed command.
        bool output_remains;
    };
    const std::vector<Case> cases = {
        {"engine reports an error", [](const json&) -> Result<json> { return err("Node not found: n1"); },
         [](const std::string&) { return std::string("Node not found: n1"); }, false},
        {"engine dies after writing part of the file",
         [](const json& p) -> Result<json> {
             // The partial file is left in place: the command returns the engine's error, and the
             // test expects the file to remain.
             write_file(p["outputPath"], "%PDF-1.7 partial");
             return err("Engine worker exited while handling changeNodeTag");
         },
         [](const std::string&) { return std::string("Engine worker exited while handling changeNodeTag"); }, true},
        {"engine says ok but writes nothing", [](const json&) -> Result<json> { return json::object(); },
         [](const std::string& out) { return "Engine reported success but wrote no output file: " + quoted_path(out); },
         false},
        {"engine says ok but writes an empty file",
         [](const json& p) -> Result<json> {
             // A zero-length file counts as no output, just like a missing one, and is not
             // committed.
             write_file(p["outputPath"], "");
             return json::object();
         },
         [](const std::string& out) { return "Engine reported success but wrote no output file: " + quoted_path(out); },
         false},
    };
    // All cases run on one open document, so each must leave the history exactly as open left it.
    const auto opened = open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // on replaces the changeNodeTag handler, so each case overrides the one before it.
        engine_.on("changeNodeTag", c.engine);
        auto r = tree(change_node_tag(state_, "n1", "H2", std::nullopt));
        ASSERT_FALSE(r);
        // The output path is read back from the recorded call, because the command chose it.
        const std::string out = engine_.last("changeNodeTag")->params["outputPath"];
        EXPECT_EQ(r.error(), c.error(out));
        EXPECT_EQ(fs::exists(out), c.output_remains);
        // After every failure the store still shows the opened snapshot, cursor 0 and no redo.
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
             // Commits a snapshot against the current token, moving the store on while the edit's
             // engine call is still running.
             const std::string out = s.new_snapshot_path("retag");
             write_file(out, make_pdf({""}));
             ASSERT_TRUE(s.commit_if_current(s.current_token().value(), out));
         }},
        {"undo", [](SnapshotStore& s, const std::string&) { ASSERT_TRUE(s.undo()); }},
        {"a new open", [](SnapshotStore& s, const std::string& other) { ASSERT_TRUE(s.open(other)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case reopens and commits one retag first, so the history has a step for the undo
        // case to go back from.
        open();
        ASSERT_TRUE(tree(change_node_tag(state_, "n0", "P", std::nullopt)));
        const std::string other = user_file("other.pdf");
        HistoryFlags after_meanwhile;
        // The handler changes the store mid-call and records the flags that result; copy_input
        // still writes a valid output, so only the staleness check can refuse it.
        engine_.on("markArtifact", [&](const json& p) -> Result<json> {
            c.meanwhile(*state_.snapshots, other);
            after_meanwhile = flags();
            return FakeEngine::copy_input(p);
        });
        auto r = tree(mark_node_as_artifact(state_, "n1", std::nullopt));
        // The handler is cleared so the next iteration's retag and mark calls use the default
        // behaviour again.
        engine_.on("markArtifact", nullptr);
        ASSERT_FALSE(r);
        // kStaleSession is the refusal returned when the token the edit started from is no longer
        // current.
        EXPECT_EQ(r.error(), std::string(kStaleSession));
        // The stale output is deleted, not left behind in the session directory.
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
    // This copy of the state shares the snapshot store but sends its calls to its own fake engine.
    AppState other = state_;
    other.engine = other_engine.bridge();
    // The next changeNodeTag call on engine_ blocks inside the fake engine until release is
    // called.
    engine_.hold_next("changeNodeTag");
    Result<ordered_json> first = err("not run");
    // The first edit runs on a thread because it blocks while held.
    std::thread t1([&] { first = tree(change_node_tag(state_, "n1", "H1", std::nullopt)); });
    // Waiting here ensures the first edit has already read its input snapshot before the second
    // starts.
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
    // The store holds the second edit's snapshot at cursor 1, and the first edit's output was
    // discarded.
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
        // The handler writes a new PDF built from testing::kSquare in place of a copy, so the
        // rendered pages differ and the guard refuses the commit.
        engine_.on(c.method, [](const json& p) -> Result<json> {
            write_file(p["outputPath"], make_pdf({testing::kSquare}));
            return json::object();
        });
        auto r = c.run(state_);
        ASSERT_FALSE(r);
        // rfind at position 0 tests that the error starts with the command's title followed by
        // "aborted: ".
        EXPECT_EQ(r.error().rfind(c.title + " aborted: ", 0), 0u) << r.error();
        EXPECT_FALSE(fs::exists(engine_.last(c.method)->params["outputPath"].get<std::string>()));
        EXPECT_EQ(flags().snapshot_id, opened["snapshotId"]);
        EXPECT_EQ(flags().cursor, 0u);
    }
}

// analyze fails after the commit: the error is returned, but the store stays at cursor 1, so the
// failed rebuild does not roll back the edit.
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
    // Table spans accept the whole i32 range, from -2147483648 to 2147483647, and reject
    // 2147483648 and -2147483649, one step outside it, as well as 1.5; unknown keys and null spans
    // are dropped from the engine form.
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
    // Each input is parsed first, so only decoding errors, not JSON syntax, can appear as expected
    // text.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const json input = json::parse(c.input);
        std::string got;
        // Each branch decodes and then converts with to_engine_json, so got is either the compact
        // engine JSON or the decoder's error text.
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
    // A map given where a list is expected is rejected with the sequence error.
    EXPECT_EQ(decode_form_field_updates(json::object()).error(), "invalid type: map, expected a sequence");
    auto r = decode_figure_updates(
        json::parse(R"([{"figureId":"a","altText":"","markAsArtifact":false},{"figureId":"b"}])"));
    ASSERT_FALSE(r);
    // The failing element is named by its zero-based index: the second item is element 1.
    EXPECT_EQ(r.error(), "missing field `altText` at element 1");
    // A valid list decodes to one record per element.
    auto ok = decode_table_cell_updates(json::parse(R"([{"cellId":"a","tag":"TD","scope":"Row"}])"));
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok.value().size(), 1u);
}

TEST(EditRecords, DuplicateFieldsAreRejectedThroughTheDispatchersArguments) {
    // cellId appears twice in one update; parse_json_recording_duplicates notes the repeated key
    // next to the parsed value.
    const char* text = R"({"updates":[{"cellId":"a","tag":"TD","cellId":"b","scope":"Row"}]})";
    StrictParse parsed = parse_json_recording_duplicates(text);
    // CommandArgs carries the duplicate list, and record throws ArgumentError naming the field
    // when it decodes the updates.
    CommandArgs args("update_table_cells", parsed.value, parsed.duplicate_keys);
    try {
        (void)args.record("updates", decode_table_cell_updates);
        FAIL() << "a duplicate field was accepted";
    } catch (const ArgumentError& e) {
        EXPECT_NE(e.message().find("duplicate field `cellId`"), std::string::npos) << e.message();
    }
}

}  // namespace
}  // namespace ovra
