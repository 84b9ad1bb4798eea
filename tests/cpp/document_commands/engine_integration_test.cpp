// Every document command through the real engine and renderer, starting from the sample syllabus. Ids
// are taken from the analysis the engine returns, and each effect is read back from the fresh
// analysis in the command's reply.
#include "document_commands.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>

#include "../pdfium_renderer/scan_writer.hpp"
#include "../support/prerequisite.hpp"
#include "../support/temp_dir.hpp"
#include "engine_bridge.hpp"
#include "engine_fixture.hpp"
#include "events.hpp"
#include "ocr_commands.hpp"
#include "pdfium_renderer.hpp"
#include "reply_tree.hpp"
#include "snapshot_store.hpp"

namespace ovra {
namespace {

namespace fs = std::filesystem;

// ---- reading the document ------------------------------------------------------------------------

// Files that are no PDF fail to open with a message that names the file the user chose, never the
// private copy the engine read.
TEST_F(DocumentCommandsThroughTheEngine, FilesThatAreNoPdfNameTheFileTheUserOpened) {
    // The bytes of the sample's current snapshot, used below to make a file cut off after 300
    // bytes.
    const std::string sample_bytes = [&] {
        std::ifstream in(state().snapshots->current_token().value().path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    struct Case {
        const char* name;
        std::string bytes;
    };
    // Four inputs the engine cannot read as a PDF: an empty file, non-PDF binary bytes, plain text
    // and a truncated copy of the sample.
    const Case cases[] = {
        {"empty.pdf", ""},
        {"photo.pdf", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\1\0\0\0\1\x08\x02\0\0\0", 33)},
        {"notes.pdf", "Meeting notes, not a PDF at all.\n"},
        {"cut short.pdf", sample_bytes.substr(0, 300)},
    };
    for (const Case& c : cases) {
        const std::string path = scratch_file(c.name);
        // The file is written under the scratch directory, apart from the session directory, so a
        // path from either one in the error can be told apart.
        std::ofstream(path, std::ios::binary) << c.bytes;
        auto opened = tree(open_document(state(), path, std::nullopt));
        ASSERT_FALSE(opened) << c.name;
        // The error must quote the path the user chose and must mention neither the session
        // directory nor its copies.
        EXPECT_NE(opened.error().find(quoted_path(path)), std::string::npos) << c.name << ": " << opened.error();
        EXPECT_EQ(opened.error().find("ovra-session-"), std::string::npos) << c.name << ": " << opened.error();
        EXPECT_EQ(opened.error().find(state().snapshots->session_dir()), std::string::npos) << opened.error();
    }
}

// The edit tests below take their ids from this inspection, so the sample must have one table, one
// figure, one form field, untagged content and failing checks.
TEST_F(DocumentCommandsThroughTheEngine, SampleIsAnalysedWithEverythingTheEditsNeed) {
    const json& in = before();
    EXPECT_EQ(in["pageCount"], 3);
    EXPECT_FALSE(in["readingOrder"].empty());
    EXPECT_EQ(in["tables"].size(), 1u);
    EXPECT_EQ(in["figures"].size(), 1u);
    EXPECT_EQ(in["formFields"].size(), 1u);
    EXPECT_GT(in["untaggedTotalCount"].get<int>(), 0);
    EXPECT_GT(sample_["analysis"]["validation"]["failedChecks"].get<int>(), 0);
    EXPECT_EQ(sample_["canUndo"], false);
    EXPECT_EQ(sample_["canRedo"], false);
}

TEST_F(DocumentCommandsThroughTheEngine, RevalidateAnalysesTheSameSnapshotWithAnotherProfile) {
    // revalidate analyses again under ua2 without committing: same snapshot id and revision 0,
    // another profile name, and an identical inspection.
    auto again = tree(revalidate(state(), "ua2"));
    ASSERT_TRUE(again) << again.error();
    const json s = plain(again.value());
    EXPECT_EQ(s["snapshotId"], sample_["snapshotId"]);
    EXPECT_EQ(s["revision"], 0);
    EXPECT_NE(s["analysis"]["validation"]["profileName"], sample_["analysis"]["validation"]["profileName"]);
    EXPECT_EQ(inspection_of(s), before());
}

TEST_F(DocumentCommandsThroughTheEngine, SearchFindsTextWithItsPage) {
    // The first paragraph's own words, so the expected page comes from the analysis.
    const json paragraph = node_with_tag(before(), "P");
    // The query is taken from the first paragraph, so the first match's page must equal that
    // paragraph's page.
    auto found = search_document_text(state(), "ENVS 101", std::nullopt, std::nullopt);
    ASSERT_TRUE(found) << found.error();
    const json& matches = found.value()["matches"];
    ASSERT_FALSE(matches.empty()) << found.value().dump();
    EXPECT_EQ(matches[0]["page"], paragraph["page"]);
    EXPECT_EQ(matches[0]["matchText"], "ENVS 101");

    // Passing true as the third argument makes the lowercase query find nothing, so that argument
    // turns on exact matching.
    auto exact = search_document_text(state(), "envs 101", true, std::nullopt);
    ASSERT_TRUE(exact) << exact.error();
    EXPECT_TRUE(exact.value()["matches"].empty());
}

// ---- structural edits ----------------------------------------------------------------------------

struct EditCase {
    const char* name;
    // Builds the edit from ids read out of the sample's inspection, so no id is fixed in the test.
    std::function<Result<ordered_json>(AppState&, const json& inspection)> run;
    // Given the sample's inspection and the edit's reply.
    std::function<void(const json& before, const json& after)> check;
    // The validation failures ("{clause}-{testNumber}") the edit repairs.
    std::vector<std::string> repaired;
};

TEST_F(DocumentCommandsThroughTheEngine, EveryStructuralEditShowsInTheFreshAnalysis) {
    const std::vector<EditCase> cases = {
        {"mark_node_as_artifact",
         [](AppState& s, const json& in) {
             // Uses the first <P> in reading order; check expects the reading order to shrink by
             // exactly one.
             return tree(mark_node_as_artifact(s, node_with_tag(in, "P")["nodeId"], std::nullopt));
         },
         [](const json& in, const json& out) {
             const std::string id = node_with_tag(in, "P")["nodeId"];
             EXPECT_FALSE(contains(reading_ids(inspection_of(out)), id));
             EXPECT_EQ(inspection_of(out)["readingOrder"].size(), in["readingOrder"].size() - 1);
         },
         {}},
        {"mark_nodes_as_artifact",
         [](AppState& s, const json& in) {
             // skip 1 picks the second <P>, so two distinct nodes go and the reading order shrinks
             // by two.
             return tree(mark_nodes_as_artifact(
                 s, {node_with_tag(in, "P")["nodeId"], node_with_tag(in, "P", 1)["nodeId"]}, std::nullopt));
         },
         [](const json& in, const json& out) {
             const auto ids = reading_ids(inspection_of(out));
             EXPECT_FALSE(contains(ids, node_with_tag(in, "P")["nodeId"]));
             EXPECT_FALSE(contains(ids, node_with_tag(in, "P", 1)["nodeId"]));
             EXPECT_EQ(ids.size(), in["readingOrder"].size() - 2);
         },
         {}},
        {"change_node_tag",
         [](AppState& s, const json& in) {
             // Retags the first H3 as H2; check finds the node by id and expects headingLevel 2 as
             // well as the new tag.
             return tree(change_node_tag(s, node_with_tag(in, "H3")["nodeId"], "H2", std::nullopt));
         },
         [](const json& in, const json& out) {
             const std::string id = node_with_tag(in, "H3")["nodeId"];
             for (const auto& n : inspection_of(out)["readingOrder"]) {
                 if (n["nodeId"] == id) {
                     EXPECT_EQ(n["tag"], "H2");
                     EXPECT_EQ(n["headingLevel"], 2);
                     return;
                 }
             }
             ADD_FAILURE() << "the retagged node " << id << " is gone";
         },
         {"7.4.2-1"}},
        {"reorder_nodes",
         [](AppState& s, const json& in) {
             // Swaps the first two reading-order entries under the first entry's parent, which
             // works only while both share that parent.
             const json& order = in["readingOrder"];
             return tree(
                 reorder_nodes(s, order[0]["parentId"], {order[1]["nodeId"], order[0]["nodeId"]}, std::nullopt));
         },
         [](const json& in, const json& out) {
             auto expected = reading_ids(in);
             std::swap(expected[0], expected[1]);
             EXPECT_EQ(reading_ids(inspection_of(out)), expected);
         },
         {}},
        {"update_table_cells",
         [](AppState& s, const json& in) {
             // Only the first row's TH cells get scope Column, with spans left unset.
             std::vector<TableCellUpdateInput> updates;
             for (const auto& cell : in["tables"][0]["rows"][0]) {
                 if (cell["tag"] == "TH")
                     updates.push_back({cell["cellId"], "TH", "Column", std::nullopt, std::nullopt});
             }
             return tree(update_table_cells(s, updates, std::nullopt));
         },
         [](const json& in, const json& out) {
             const json& table = inspection_of(out)["tables"].at(0);
             EXPECT_EQ(table["tableId"], in["tables"][0]["tableId"]);
             // The sample must start with missing header scopes, or the drop to 0 would prove
             // nothing.
             EXPECT_GT(in["tables"][0]["missingHeaderScopeCount"].get<int>(), 0);
             EXPECT_EQ(table["missingHeaderScopeCount"], 0);
             for (const auto& cell : table["rows"][0]) {
                 EXPECT_EQ(cell["tag"], "TH");
                 EXPECT_EQ(cell["scope"], "Column") << cell.dump();
             }
         },
         {"7.5-1"}},
        {"unwrap_layout_table",
         [](AppState& s, const json& in) {
             return tree(unwrap_layout_table(s, in["tables"][0]["tableId"], std::nullopt));
         },
         [](const json& in, const json& out) {
             const std::string id = in["tables"][0]["tableId"];
             EXPECT_FALSE(contains(ids_of(inspection_of(out)["tables"], "tableId"), id));
             EXPECT_FALSE(contains(reading_ids(inspection_of(out)), id));
             // editSummary is read from the top level of the reply, beside analysis.
             EXPECT_GT(out["editSummary"]["unwrappedNodes"].get<int>(), 0);
         },
         {"7.5-1"}},
        {"update_figures alt text",
         [](AppState& s, const json& in) {
             return tree(
                 update_figures(s, {{in["figures"][0]["figureId"], "Bar chart of weekly hours", false}}, std::nullopt));
         },
         [](const json& in, const json& out) {
             const json& figure = inspection_of(out)["figures"].at(0);
             EXPECT_EQ(figure["figureId"], in["figures"][0]["figureId"]);
             EXPECT_EQ(figure["hasAlt"], true);
             EXPECT_EQ(figure["altText"], "Bar chart of weekly hours");
         },
         {"7.3-1"}},
        {"update_figures as artifact",
         [](AppState& s, const json& in) {
             // Empty alt text with markAsArtifact true takes the figure out of the structure
             // rather than giving it alt text.
             return tree(update_figures(s, {{in["figures"][0]["figureId"], "", true}}, std::nullopt));
         },
         [](const json& in, const json& out) {
             const std::string id = in["figures"][0]["figureId"];
             EXPECT_FALSE(contains(ids_of(inspection_of(out)["figures"], "figureId"), id));
             EXPECT_FALSE(contains(reading_ids(inspection_of(out)), id));
         },
         {"7.3-1"}},
        {"update_form_fields tooltip",
         [](AppState& s, const json& in) {
             const json& f = in["formFields"][0];
             // In order, the values are field id, page, annot index, tooltip, updateTooltip and
             // ensureFormTag.
             FormFieldUpdateInput u{f["fieldId"], f["page"], f["annotIndex"], "Student ID number", true, true};
             return tree(update_form_fields(s, {u}, std::nullopt));
         },
         [](const json& in, const json& out) {
             const json& field = inspection_of(out)["formFields"].at(0);
             EXPECT_EQ(field["fieldId"], in["formFields"][0]["fieldId"]);
             EXPECT_EQ(field["hasTooltip"], true);
             EXPECT_EQ(field["tooltip"], "Student ID number");
             EXPECT_EQ(field["isTaggedInForm"], true);
             // taggedApplied 0 here contrasts with the untagged-widget test below, where the same
             // kind of update yields 1.
             EXPECT_EQ(out["editSummary"], (json{{"applied", 1}, {"taggedApplied", 0}, {"tooltipApplied", 1}}));
         },
         {"7.18.1-3"}},
        {"update_metadata",
         [](AppState& s, const json&) {
             // With no profile given, the metadata edit sets title, language and displayDocTitle
             // together.
             return tree(update_metadata(s, std::string("Environmental Science Syllabus"), std::string("en-US"), true,
                                         std::nullopt));
         },
         [](const json& in, const json& out) {
             EXPECT_FALSE(in.contains("title"));
             EXPECT_EQ(inspection_of(out)["title"], "Environmental Science Syllabus");
             EXPECT_EQ(inspection_of(out)["language"], "en-US");
             EXPECT_EQ(inspection_of(out)["displayDocTitle"], true);
         },
         {"7.1-9", "7.1-10", "7.2-34"}},
    };
    // Every case after the first reopens the sample, so each edit starts at revision 0 and
    // before() describes the document it edits.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.name != std::string(cases.front().name)) {
            auto fresh = tree(create_sample_document(state(), std::nullopt));
            ASSERT_TRUE(fresh) << fresh.error();
            sample_ = plain(fresh.value());
        }
        // expect_committed has already reported any failure, and a reply without analysis skips
        // the checks instead of reading missing keys.
        const json out = expect_committed(c.run(state(), before()));
        if (!out.contains("analysis")) continue;
        c.check(before(), out);
        // Structure edits leave the page content as it was: nothing becomes untagged, and the only new
        // failures are about the language of text the edit added while the document has none.
        EXPECT_EQ(inspection_of(out)["untaggedTotalCount"], before()["untaggedTotalCount"]);
        const auto was = failures_of(sample_);
        const auto now = failures_of(out);
        // Each repaired key must fail in the sample and be gone afterwards.
        for (const auto& key : c.repaired) {
            EXPECT_EQ(was.count(key), 1u) << key;
            EXPECT_EQ(now.count(key), 0u) << key;
        }
        // No check may fail more often than before; a key absent from the sample is bounded by 0,
        // so a new failure with count 1 fails the test.
        for (const auto& [key, count] : now) {
            if (key.rfind("7.2-", 0) == 0 && !before().contains("language")) continue;
            EXPECT_LE(count, was.count(key) ? was.at(key) : 0) << key;
        }
    }
}

TEST_F(DocumentCommandsThroughTheEngine, AnUntaggedWidgetIsGivenAFormTag) {
    // Turning the sample's Form element into an artifact leaves its widget outside the structure.
    const std::string form = node_with_tag(before(), "Form")["nodeId"];
    // The Form element becomes an artifact first, which must leave the field reported as not
    // tagged in a form.
    auto untagged = tree(mark_node_as_artifact(state(), form, std::nullopt));
    ASSERT_TRUE(untagged) << untagged.error();
    const json field = inspection_of(plain(untagged.value()))["formFields"].at(0);
    ASSERT_EQ(field["isTaggedInForm"], false) << field.dump();

    // Only ensureFormTag is set, with tooltip and updateTooltip unset, so the update only tags the
    // widget.
    FormFieldUpdateInput u{field["fieldId"], field["page"], field["annotIndex"], std::nullopt, std::nullopt, true};
    auto tagged = tree(update_form_fields(state(), {u}, std::nullopt));
    ASSERT_TRUE(tagged) << tagged.error();
    const json s = plain(tagged.value());
    // Revision 2 counts the artifact edit and this one.
    EXPECT_EQ(s["revision"], 2);
    EXPECT_EQ(inspection_of(s)["formFields"].at(0)["isTaggedInForm"], true);
    EXPECT_EQ(s["editSummary"], (json{{"applied", 1}, {"taggedApplied", 1}, {"tooltipApplied", 0}}));
    // Back in a Form element, the widget passes again whatever checks the untagged one failed.
    EXPECT_EQ(failures_of(s), failures_of(sample_));
}

// ---- guarded edits -------------------------------------------------------------------------------

TEST_F(DocumentCommandsThroughTheEngine, UntaggedContentOfOnePageBecomesArtifactThenOfAllPages) {
    const auto pages_of = [](const json& inspection) {
        std::vector<int> pages;
        for (const auto& item : inspection["untaggedItems"]) pages.push_back(item["page"]);
        return pages;
    };
    const auto initial = pages_of(before());
    // Counts the untagged items on page 1; the single-page edit must wrap exactly these and no
    // others.
    const auto on_page_one = static_cast<std::uint64_t>(std::count(initial.begin(), initial.end(), 1));
    ASSERT_GT(on_page_one, 0u);
    ASSERT_GT(initial.size(), on_page_one) << "the sample should have untagged content beyond page 1";

    // Page numbers are 1-based, as the affected-page lists below show.
    const json one = expect_committed(tree(mark_untagged_as_artifact(state(), 1, std::nullopt)));
    ASSERT_TRUE(one.contains("analysis"));
    const auto left = pages_of(inspection_of(one));
    EXPECT_EQ(std::count(left.begin(), left.end(), 1), 0);
    EXPECT_EQ(left.size(), initial.size() - on_page_one);
    EXPECT_EQ(one["editSummary"]["wrappedUntagged"].get<std::uint64_t>(), on_page_one);
    const auto untagged_failures = [](const json& session) {
        for (const auto& issue : session["analysis"]["validation"]["issues"]) {
            if (issue["clause"] == "7.1" && issue["testNumber"] == 3) return issue["affectedPages"];
        }
        return json::array();
    };
    // Clause 7.1 test 3 lists its affected pages; page 1 drops out after the first edit and the
    // rest after the second.
    EXPECT_EQ(untagged_failures(sample_), (json{1, 2, 3}));
    EXPECT_EQ(untagged_failures(one), (json{2, 3}));

    auto all = tree(mark_untagged_as_artifact(state(), std::nullopt, std::nullopt));
    ASSERT_TRUE(all) << all.error();
    const json s = plain(all.value());
    EXPECT_EQ(s["revision"], 2);
    EXPECT_EQ(inspection_of(s)["untaggedTotalCount"], 0);
    EXPECT_TRUE(inspection_of(s)["untaggedItems"].empty());
    // The all-pages edit wraps exactly what the single-page edit left.
    EXPECT_EQ(s["editSummary"]["wrappedUntagged"].get<std::size_t>(), left.size());
    EXPECT_EQ(untagged_failures(s), json::array());
}

TEST_F(DocumentCommandsThroughTheEngine, AutofixPassesTheGuardAndLowersTheFailures) {
    // Options ask for language en-US and part 1, and the language shows up in the resulting
    // inspection.
    auto fixed = tree(run_autofix(state(), std::nullopt, json{{"language", "en-US"}, {"targetPart", "1"}}));
    ASSERT_TRUE(fixed) << fixed.error();
    const json reply = plain(fixed.value());
    EXPECT_EQ(reply["visualDiff"]["totalChangedPixels"], 0);
    EXPECT_EQ(reply["visualDiff"]["zeroPixelDiff"], true);
    // The guard compares every page of the document.
    EXPECT_EQ(reply["visualDiff"]["pagesCompared"], before()["pageCount"]);
    EXPECT_TRUE(reply["autofix"].is_object());
    const json& session = reply["session"];
    EXPECT_EQ(session["revision"], 1);
    EXPECT_FALSE(session.contains("editSummary"));
    // Autofix must lower the total failed checks, not merely change them.
    EXPECT_LT(session["analysis"]["validation"]["failedChecks"].get<int>(),
              sample_["analysis"]["validation"]["failedChecks"].get<int>());
    EXPECT_EQ(inspection_of(session)["language"], "en-US");
}

// ---- history and export --------------------------------------------------------------------------

TEST_F(DocumentCommandsThroughTheEngine, UndoAndRedoMoveBetweenTheSameSnapshots) {
    const json edited = expect_committed(
        tree(update_metadata(state(), std::string("Undo me"), std::nullopt, std::nullopt, std::nullopt)));
    ASSERT_EQ(inspection_of(edited)["title"], "Undo me");

    // Undo moves to the sample's own snapshot, so its analysis matches apart from timing.
    auto undone = tree(undo_edit(state(), std::nullopt));
    ASSERT_TRUE(undone) << undone.error();
    json s = plain(undone.value());
    EXPECT_EQ(s["revision"], 0);
    EXPECT_EQ(s["canUndo"], false);
    EXPECT_EQ(s["canRedo"], true);
    EXPECT_EQ(s["snapshotId"], sample_["snapshotId"]);
    EXPECT_EQ(comparable(s["analysis"]), comparable(sample_["analysis"]));

    // Redo returns to the edited snapshot id rather than making a new one.
    auto redone = tree(redo_edit(state(), std::nullopt));
    ASSERT_TRUE(redone) << redone.error();
    s = plain(redone.value());
    EXPECT_EQ(s["revision"], 1);
    EXPECT_EQ(s["canUndo"], true);
    EXPECT_EQ(s["canRedo"], false);
    EXPECT_EQ(s["snapshotId"], edited["snapshotId"]);
    EXPECT_EQ(comparable(s["analysis"]), comparable(edited["analysis"]));

    // A new edit after an undo drops the redo history.
    ASSERT_TRUE(tree(undo_edit(state(), std::nullopt)));
    const json other =
        plain(tree(update_metadata(state(), std::string("Other"), std::nullopt, std::nullopt, std::nullopt)).value());
    EXPECT_EQ(other["canRedo"], false);
    // After a new edit the redo step is gone, so redo reports that there is nothing to redo.
    EXPECT_EQ(tree(redo_edit(state(), std::nullopt)).error(), "Nothing to redo");
}

TEST_F(DocumentCommandsThroughTheEngine, ExportWritesAFileThatAnalysesLikeTheCurrentDocument) {
    const json edited =
        expect_committed(tree(change_node_tag(state(), node_with_tag(before(), "H3")["nodeId"], "H2", std::nullopt)));
    ASSERT_TRUE(edited.contains("analysis"));
    const std::string dest = scratch_file("Exported.pdf");
    // export_pdf returns the destination path on success.
    auto written = export_pdf(state(), dest);
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(written.value(), dest);

    // Reopening the export starts a new history at revision 0, named after the exported file.
    auto reopened = tree(open_document(state(), dest, std::nullopt));
    ASSERT_TRUE(reopened) << reopened.error();
    const json s = plain(reopened.value());
    EXPECT_EQ(s["displayName"], "Exported.pdf");
    EXPECT_EQ(s["originalPath"], dest);
    EXPECT_EQ(s["revision"], 0);
    EXPECT_EQ(comparable(s["analysis"]), comparable(edited["analysis"]));
}

// ---- errors --------------------------------------------------------------------------------------

TEST_F(DocumentCommandsThroughTheEngine, AnUnknownIdIsNamedAndCommitsNothing) {
    // An id the sample should not contain; every error must quote it.
    const std::string missing = "n9999-0";
    const json field = before()["formFields"][0];
    const std::vector<std::pair<const char*, std::function<Result<ordered_json>(AppState&)>>> cases = {
        {"mark_node_as_artifact", [&](AppState& s) { return tree(mark_node_as_artifact(s, missing, std::nullopt)); }},
        {"mark_nodes_as_artifact",
         [&](AppState& s) {
             // One valid id paired with the missing one: the whole batch is refused and nothing is
             // committed.
             return tree(mark_nodes_as_artifact(s, {node_with_tag(before(), "P")["nodeId"], missing}, std::nullopt));
         }},
        {"change_node_tag", [&](AppState& s) { return tree(change_node_tag(s, missing, "P", std::nullopt)); }},
        {"reorder_nodes", [&](AppState& s) { return tree(reorder_nodes(s, missing, {}, std::nullopt)); }},
        {"update_table_cells",
         [&](AppState& s) {
             return tree(update_table_cells(s, {{missing, "TH", "Column", std::nullopt, std::nullopt}}, std::nullopt));
         }},
        {"unwrap_layout_table", [&](AppState& s) { return tree(unwrap_layout_table(s, missing, std::nullopt)); }},
        {"update_figures",
         [&](AppState& s) {
             return tree(update_figures(s, {{missing, "alt", false}}, std::nullopt));
         }},
        {"update_form_fields",
         [&](AppState& s) {
             FormFieldUpdateInput u{missing, field["page"], field["annotIndex"], "tip", true, true};
             return tree(update_form_fields(s, {u}, std::nullopt));
         }},
    };
    for (const auto& [name, run] : cases) {
        SCOPED_TRACE(name);
        auto r = run(state());
        ASSERT_FALSE(r) << r.value().dump();
        EXPECT_NE(r.error().find(missing), std::string::npos) << r.error();
        // The history stays at the sample: cursor 0 and the sample's snapshot id.
        const HistoryFlags flags = state().snapshots->undo_redo_flags_with_id();
        EXPECT_EQ(flags.cursor, 0u);
        EXPECT_EQ(flags.snapshot_id, sample_["snapshotId"]);
    }
}

TEST_F(DocumentCommandsThroughTheEngine, AnEditOvertakenByAnotherIsStaleAndLeavesNoOutput) {
    // The engine answers the retag only after another edit has been committed on the same snapshot.
    std::string stale_output;
    // This copy's engine forwards each call to the real engine and, after the first retag's call
    // returns, commits a metadata edit through the original state, so the retag is overtaken
    // before it can commit.
    AppState racing = state();
    racing.engine = EngineBridge::with_handler([&](const std::string& method, const json& params) -> Result<json> {
        auto result = state().engine->call(method, params);
        // Only the first changeNodeTag triggers the competing edit; stale_output also serves as
        // the run-once flag.
        if (method == "changeNodeTag" && stale_output.empty()) {
            stale_output = params.at("outputPath").get<std::string>();
            auto other = tree(
                update_metadata(state(), std::string("Committed first"), std::nullopt, std::nullopt, std::nullopt));
            EXPECT_TRUE(other) << other.error();
        }
        return result;
    });

    auto r = tree(change_node_tag(racing, node_with_tag(before(), "H3")["nodeId"], "H2", std::nullopt));
    ASSERT_FALSE(r) << r.value().dump();
    EXPECT_EQ(r.error(),
              "STALE_SESSION: Active document or snapshot changed while this operation was running; stale output was "
              "discarded.");
    ASSERT_FALSE(stale_output.empty());
    // The retag's output is deleted and is not among the session files.
    EXPECT_FALSE(fs::exists(stale_output));
    const auto files = session_files();
    EXPECT_FALSE(contains(files, stale_output));

    // The edit that committed first is the current document.
    auto now = tree(revalidate(state(), "ua1"));
    ASSERT_TRUE(now) << now.error();
    EXPECT_EQ(now.value()["revision"], 1);
    EXPECT_EQ(now.value()["analysis"]["inspection"]["title"], "Committed first");
    EXPECT_EQ(plain(now.value()["analysis"]["inspection"]["readingOrder"]), before()["readingOrder"]);
}

}  // namespace
}  // namespace ovra
