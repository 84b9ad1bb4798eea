// The batch OCR and tagging job against a fake engine, renderer, recogniser and guard.
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <map>
#include <mutex>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "batch_reports.hpp"
#include "files.hpp"
#include "temp_dir.hpp"

namespace ovra::batch_reports {
namespace {

using testsupport::TempDir;
using namespace testfiles;

// Takes everything after the last '/'; for a path with no '/', rfind gives npos and npos + 1 wraps
// to 0, so the whole string is returned. The fakes key all their tables by this base name, so
// "sub/o.pdf" and a copy written elsewhere are found by "o.pdf" or the copy's own name.
std::string name_of(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Fixture whose fakes (engine, page tools, recogniser and visual guard) answer from the maps a
// test fills before calling the job, and record every call into vectors the test checks
// afterwards; each test gets fresh input and output folders.
class BatchOcr : public ::testing::Test {
protected:
    // A scanned (or untagged) failing row whose input exists.
    BatchFileSummary row(const std::string& rel, bool scanned = true, bool tagged = true) {
        BatchFileSummary r;
        r.filePath = in_.file(rel);
        r.relPath = rel;
        r.fileName = name_of(rel);
        r.isLikelyScanned = scanned;
        r.hasStructTree = tagged;
        r.profileName = "PDF/UA-1";
        r.failedRules = 3;
        r.failedChecks = 9;
        r.language = "de-DE";
        // The tier and effort score come from the row's own scanned and tagged flags and its 9
        // failed checks, so the row enters the job looking like the scan left it.
        const Triage t = compute_triage(false, scanned, tagged, 9, 0, false);
        r.triageTier = t.tier;
        r.effortScore = t.effortScore;
        // Stands for an action of an earlier run; the tests check that it survives when no copy is
        // made and is dropped when a new copy is made.
        r.actionsApplied = {"earlier"};
        // Gives each input known contents so a test can show the job never rewrites the original.
        write(r.filePath, "ORIGINAL " + rel);
        return r;
    }

    BatchScanReport report_of(std::vector<BatchFileSummary> rows) {
        BatchScanReport r;
        r.folderPath = in_.path();
        r.flavour = "UA2";
        r.totalFiles = rows.size();
        // A nonzero scan figure, so a test can show that the job replaces it with the copies'
        // counts.
        r.totalAutoFixableChecks = 7;
        r.files = std::move(rows);
        return r;
    }

    // Every call is recorded before it is answered. "inspect" and "analyze" answer from their maps
    // by the base name of "path" and fail when the name is missing; any other method is treated as
    // a tagging call on "inputPath".
    EngineCall engine() {
        return [this](std::string_view method, const json& params) -> Result<json> {
            calls.emplace_back(std::string(method), params);
            if (method == "inspect") {
                const auto it = inspections.find(name_of(params["path"]));
                if (it == inspections.end()) return err("cannot inspect");
                return it->second;
            }
            if (method == "analyze") {
                const auto it = analyses.find(name_of(params["path"]));
                if (it == analyses.end()) return err("cannot analyse");
                return it->second;
            }
            const std::string name = name_of(params["inputPath"]);
            // A listed name fails before any output is written, so nothing is left at outputPath
            // for that file.
            if (failing_tag.count(name) != 0) return err("tagging failed for " + name);
            // Writes the copy the job asked for, then replies with the canned json for that name,
            // or an empty object, so reply fields the job reads are simply absent by default.
            write(params["outputPath"], "TAGGED " + name);
            const auto it = replies.find(name);
            return it == replies.end() ? json::object() : it->second;
        };
    }

    OcrTools tools() {
        OcrTools t;
        // Answers from page_counts, independent of the inspection's "pageCount", so a test can
        // make the renderer disagree with the inspection.
        t.pages.page_count = [this](const std::string& pdf) -> Result<std::uint64_t> {
            const auto it = page_counts.find(name_of(pdf));
            if (it == page_counts.end()) return err("Failed to load PDF document");
            return it->second;
        };
        t.pages.render_png = [this](const std::string& pdf, std::uint64_t page,
                                    std::uint16_t width) -> Result<std::vector<std::uint8_t>> {
            // Records "name#page" in render order and each width asked for; the one-byte image
            // carries the page number on to the recogniser, which holds as long as page numbers
            // stay below 256.
            rendered.push_back(name_of(pdf) + "#" + std::to_string(page));
            widths.insert(width);
            return std::vector<std::uint8_t>{static_cast<std::uint8_t>(page)};
        };
        t.recognise = [this](std::span<const std::uint8_t> png,
                             std::optional<std::string_view> hint) -> Result<ocr::Recognition> {
            {
                // Pages are recognised on several threads at once.
                std::lock_guard held(hints_lock);
                hints.push_back(hint ? std::string(*hint) : std::string("<none>"));
            }
            // The hint is recorded before the failure, so hints show every call even when
            // recognition fails.
            if (recogniser_fails) return err("OCR failed");
            ocr::Recognition r;
            r.engine = "Tesseract OCR";
            const std::uint64_t page = png[0];
            // With lines_per_page unset, page n yields n lines, so line totals identify the pages:
            // pages 1 and 2 give 3, pages 2 and 3 give 5, page 2 twice gives 4.
            for (std::uint64_t i = 0; i < lines_per_page.value_or(page); ++i) {
                r.lines.push_back(
                    {"line " + std::to_string(i), {0.1, 0.1 + 0.1 * static_cast<double>(i), 0.5, 0.05}, 0.9});
            }
            return r;
        };
        return t;
    }

    VisualGuard guard() {
        // Records the title of every check; for a rejected input it deletes the rewritten file
        // itself and reports 12 changed pixels with a message built from the title, otherwise it
        // passes with zero.
        return [this](const std::string& original, const std::string& rewritten, const std::string& title) {
            guarded.push_back(title);
            if (reject.count(name_of(original)) != 0) {
                ::unlink(rewritten.c_str());
                return GuardVerdict{false, 12, title + " aborted: 12 changed pixel(s)"};
            }
            return GuardVerdict{true, 0, ""};
        };
    }

    // Runs the job into out_ with all fakes. The progress callback keeps every notice and raises
    // the cancel flag right after the notice whose current count equals cancel_after_notice, so
    // the file named in that notice is already under way.
    Result<BatchScanReport> run(const BatchScanReport& report, std::optional<std::string> hint = std::nullopt,
                                std::optional<std::string> layout = std::nullopt) {
        return run_batch_ocr(report, out_.path(), hint, layout, engine(), tools(), guard(), cancel,
                             [this](const BatchProgress& p) {
                                 seen.push_back(p);
                                 if (cancel_after_notice && p.current == *cancel_after_notice) cancel = true;
                             });
    }

    // Lists, in call order, the methods of every recorded call whose "path" (inspect and analyze)
    // or "inputPath" (tagging) has the given base name.
    std::vector<std::string> methods_for(const std::string& name) {
        std::vector<std::string> out;
        for (const auto& [method, params] : calls) {
            const std::string path = params.contains("path") ? params["path"] : params["inputPath"];
            if (name_of(path) == name) out.push_back(method);
        }
        return out;
    }
    // Returns the parameters of the first recorded call of that method on that input. If there is
    // none, it adds a test failure and returns a static null json so the caller can go on
    // comparing. The reference points into calls and holds until calls is cleared or grown.
    const json& params_of(const std::string& method, const std::string& name) {
        for (const auto& [m, params] : calls) {
            if (m == method && params.contains("inputPath") && name_of(params["inputPath"]) == name) return params;
        }
        static const json none;
        ADD_FAILURE() << "no " << method << " for " << name;
        return none;
    }

    TempDir in_{"ovra-ocr-in"};
    TempDir out_{"ovra-ocr-out"};
    // Keyed by input base name.
    std::map<std::string, json> inspections;
    // Tagging replies, keyed by input base name.
    std::map<std::string, json> replies;
    std::map<std::string, json> analyses;  // of the copies, by name
    std::map<std::string, std::uint64_t> page_counts;
    std::set<std::string> failing_tag;
    std::set<std::string> reject;
    // Unset means each page yields as many lines as its page number.
    std::optional<std::uint64_t> lines_per_page;
    bool recogniser_fails = false;
    // Every engine call with its parameters, in order.
    std::vector<std::pair<std::string, json>> calls;
    std::vector<std::string> rendered;
    std::set<std::uint16_t> widths;
    // Guards hints only, the one record written from the recogniser.
    std::mutex hints_lock;
    std::vector<std::string> hints;
    std::vector<std::string> guarded;
    std::vector<BatchProgress> seen;
    // Atomic because the job reads it while the progress callback may set it.
    std::atomic<bool> cancel{false};
    std::optional<std::uint64_t> cancel_after_notice;
};

// Builds an inspection reply. A nullopt leaves the key out entirely, so the job sees a missing
// field rather than false or 0. "scannedPages" is always present, and its entries are json so
// tests can put in non-integers and out-of-range values.
json inspection(std::optional<bool> tagged, std::optional<std::uint64_t> pages, std::vector<json> scanned,
                std::optional<std::string> language = std::nullopt) {
    json j = json::object();
    if (tagged) j["hasStructTree"] = *tagged;
    if (pages) j["pageCount"] = *pages;
    j["scannedPages"] = scanned;
    if (language) j["language"] = *language;
    return j;
}

// The way chosen from the inspection: which engine method, which pages are recognised, the
// "rebuildAll" flag, the suffix of the copy and the note.
TEST_F(BatchOcr, TheWayFollowsTheInspection) {
    // One inspection and what must follow from it for a single input "doc.pdf".
    struct Case {
        std::string name;
        json inspected;
        // What the fake renderer reports, which may differ from the inspection's page count.
        std::uint64_t rendererPages;
        std::vector<std::string> methods;  // after "inspect"
        // Suffixes of the "name#page" render records, in order; duplicates are kept.
        std::vector<std::string> recognised;
        // Checked only when the way is "ocrTag": true in these cases exactly when every page of
        // the document is listed scanned.
        std::optional<bool> rebuildAll;
        std::string copy;  // "" = none
        std::string note;
    } cases[] = {
        {"tagged digital",
         inspection(true, 4, {}),
         4,
         {},
         {},
         std::nullopt,
         "",
         "[OCR] Skipped: all pages already contain digital text (preserved existing tags/tables)"},
        {"tagged all scanned",
         inspection(true, 2, {1, 2}),
         2,
         {"ocrTag"},
         {"#1", "#2"},
         true,
         "_OCR_PDFUA.pdf",
         "[OCR] Tesseract OCR · 3 lines (de-DE, single-column)"},
        {"tagged some scanned",
         inspection(true, 5, {2, 3}),
         5,
         {"ocrTag"},
         {"#2", "#3"},
         false,
         "_OCR_PDFUA.pdf",
         "[OCR] Tesseract OCR · 5 lines (de-DE, single-column)"},
        // No page found scanned, none among none: nothing is recognised, whatever the renderer counts.
        {"tagged no page count",
         inspection(true, std::nullopt, {}),
         1,
         {},
         {},
         std::nullopt,
         "",
         "[OCR] Skipped: all pages already contain digital text (preserved existing tags/tables)"},
        {"untagged digital",
         inspection(false, 3, {}),
         3,
         {"vectorAutoTag"},
         {},
         std::nullopt,
         "_Tagged_PDFUA.pdf",
         "[VECTOR_TAG] Native Vector Auto-Tag (0 OCR) · 0 structure elements (de-DE)"},
        {"untagged no page count",
         inspection(false, std::nullopt, {}),
         2,
         {"vectorAutoTag"},
         {},
         std::nullopt,
         "_Tagged_PDFUA.pdf",
         "[VECTOR_TAG] Native Vector Auto-Tag (0 OCR) · 0 structure elements (de-DE)"},
        {"untagged all scanned",
         inspection(false, 2, {2, 1}),
         2,
         {"ocrTag"},
         {"#1", "#2"},
         true,
         "_OCR_PDFUA.pdf",
         "[OCR] Tesseract OCR · 3 lines (de-DE, single-column)"},
        {"untagged partly scanned",
         inspection(false, 6, {1, 4}),
         6,
         {"vectorAutoTag"},
         {"#1", "#4"},
         std::nullopt,
         "_Hybrid_PDFUA.pdf",
         "[HYBRID_TAG] Vector + Tesseract OCR · 5 OCR lines (de-DE)"},
        {"page listed twice",
         inspection(true, 3, {2, 2}),
         3,
         {"ocrTag"},
         {"#2", "#2"},
         false,
         "_OCR_PDFUA.pdf",
         "[OCR] Tesseract OCR · 4 lines (de-DE, single-column)"},
        {"pages past the renderer's count dropped",
         inspection(true, 6, {2, 5}),
         3,
         {"ocrTag"},
         {"#2"},
         false,
         "_OCR_PDFUA.pdf",
         "[OCR] Tesseract OCR · 2 lines (de-DE, single-column)"},
        {"out-of-range and non-integer pages ignored",
         inspection(false, 3, {0, 7, 1.0, "2", 3}),
         3,
         {"vectorAutoTag"},
         {"#3"},
         std::nullopt,
         "_Hybrid_PDFUA.pdf",
         "[HYBRID_TAG] Vector + Tesseract OCR · 3 OCR lines (de-DE)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The recordings are cleared per case, so each case sees only its own calls and renders.
        calls.clear();
        rendered.clear();
        inspections["doc.pdf"] = c.inspected;
        page_counts["doc.pdf"] = c.rendererPages;
        // A fresh output folder per case, so an earlier case's copy never forces a renamed copy in
        // this one.
        TempDir fresh_out{"ovra-ocr-way"};
        // The row's tagged flag follows the inspection, true when the inspection omits it. The
        // hint "de-DE" is what each expected note names, and no progress callback is passed.
        auto r =
            run_batch_ocr(report_of({row("doc.pdf", true, c.inspected.value("hasStructTree", true))}), fresh_out.path(),
                          std::string("de-DE"), std::nullopt, engine(), tools(), guard(), cancel, nullptr);
        ASSERT_TRUE(r.ok()) << r.error();
        const BatchFileSummary& done = r.value().files[0];
        // Every worked row is inspected first; the cases list only what comes after.
        std::vector<std::string> expected_methods = {"inspect"};
        expected_methods.insert(expected_methods.end(), c.methods.begin(), c.methods.end());
        EXPECT_EQ(methods_for("doc.pdf"), expected_methods);
        std::vector<std::string> expected_pages;
        for (const auto& p : c.recognised) expected_pages.push_back("doc.pdf" + p);
        EXPECT_EQ(rendered, expected_pages);
        if (!c.methods.empty() && c.methods[0] == "ocrTag") {
            const json& params = params_of("ocrTag", "doc.pdf");
            EXPECT_EQ(params["rebuildAll"], *c.rebuildAll);
            // Duplicate scanned pages are sent twice, and pages past the renderer's count are not
            // sent at all.
            EXPECT_EQ(params["pages"].size(), c.recognised.size());
        }
        EXPECT_FALSE(done.error) << *done.error;
        // A new copy is made from the input: the actions of an earlier copy are not in it.
        const std::vector<std::string> actions =
            c.copy.empty() ? std::vector<std::string>{"earlier", c.note} : std::vector<std::string>{c.note};
        EXPECT_EQ(done.actionsApplied, actions);
        if (c.copy.empty()) {
            EXPECT_FALSE(done.fixedOutputPath);
            EXPECT_EQ(files_below(fresh_out.path()), std::vector<std::string>{});
        } else {
            // The copy name is the input stem plus the way's suffix, and it is the only file the
            // output folder holds.
            EXPECT_EQ(done.fixedOutputPath, fresh_out.file("doc" + c.copy));
            EXPECT_EQ(files_below(fresh_out.path()), std::vector<std::string>{"doc" + c.copy});
            EXPECT_TRUE(done.hasStructTree);
            EXPECT_EQ(done.visualDiffZero, true);
        }
    }
}

TEST_F(BatchOcr, ParametersSentAndRowUpdatesPerWay) {
    // Untagged and not scanned, the vector way.
    BatchFileSummary vector_row = row("v.pdf", false, false);
    // Tagged with a scanned page, the OCR way, in a subfolder.
    BatchFileSummary ocr_row = row("sub/o.pdf");
    // Untagged with a scanned page, the hybrid way.
    BatchFileSummary hybrid_row = row("h.pdf", true, false);
    // The padded language shows up trimmed as "fr-FR" in the tagging parameters and the row.
    inspections["v.pdf"] = inspection(false, 2, {}, "  fr-FR ");
    inspections["o.pdf"] = inspection(true, 1, {1});
    inspections["h.pdf"] = inspection(false, 3, {3});
    // No count for v.pdf: the vector way never renders a page.
    page_counts = {{"o.pdf", 1}, {"h.pdf", 3}};
    replies["v.pdf"] = {{"afterFailedRules", 0}, {"afterFailedChecks", 0}, {"elementsCreated", 14}};
    replies["o.pdf"] = {{"afterFailedRules", 1}, {"afterFailedChecks", 2}, {"language", "pt"}};
    replies["h.pdf"] = {{"compliant", true}, {"afterFailedRules", 1}, {"afterFailedChecks", 1}, {"language", "it-IT"}};
    // The scans of the copies, which the rows then describe.
    const auto copy = [](const char* language, std::uint64_t failed) {
        return json{{"inspection", {{"pageCount", 1}, {"language", language}, {"hasStructTree", true}}},
                    {"validation",
                     {{"compliant", failed == 0},
                      {"failedRules", failed > 0 ? 1 : 0},
                      {"failedChecks", failed},
                      {"issues", json::array({{{"title", "Alt text"}, {"failedChecks", failed}}})}}}};
    };
    analyses = {{"v_Tagged_PDFUA.pdf", copy("fr-FR", 0)},
                {"o_OCR_PDFUA.pdf", copy("pt", 2)},
                {"h_Hybrid_PDFUA.pdf", copy("it-IT", 0)}};

    // Padded hint and layout; the parameters show both trimmed, the layout as "columns".
    auto r = run(report_of({vector_row, ocr_row, hybrid_row}), std::string(" Auto "), std::string(" columns "));
    ASSERT_TRUE(r.ok()) << r.error();
    const auto& rows = r.value().files;

    // The trimmed hint "Auto" resolves from the inspection, and the recogniser detects the language itself.
    EXPECT_EQ(params_of("vectorAutoTag", "v.pdf"),
              (json{{"inputPath", in_.file("v.pdf")},
                    {"outputPath", params_of("vectorAutoTag", "v.pdf")["outputPath"]},
                    {"language", "fr-FR"},
                    {"flavour", "UA2"},
                    {"layoutMode", "columns"},
                    {"sourceFileName", "v.pdf"}}));
    // Two pages are recognised, page 1 of o.pdf and page 3 of h.pdf, and neither gets a language
    // hint.
    EXPECT_EQ(hints, (std::vector<std::string>{"<none>", "<none>"}));
    EXPECT_EQ(widths, std::set<std::uint16_t>{1800});
    // The tagging output goes to a temporary name: it starts with ".ovra-ocr-" and is 32
    // characters longer than that prefix plus ".tmp.pdf".
    const std::string temp = params_of("vectorAutoTag", "v.pdf")["outputPath"];
    EXPECT_EQ(name_of(temp).rfind(".ovra-ocr-", 0), 0u);
    EXPECT_EQ(name_of(temp).size(), std::string(".ovra-ocr-.tmp.pdf").size() + 32);

    EXPECT_EQ(rows[0].fixedOutputPath, out_.file("v_Tagged_PDFUA.pdf"));
    EXPECT_EQ(rows[0].language, "fr-FR");
    // The vector way recognises nothing, so it adds no OCR lines.
    EXPECT_EQ(rows[0].ocrLinesAdded, 0u);
    EXPECT_FALSE(rows[0].isLikelyScanned);
    EXPECT_EQ(rows[0].afterCompliant, true);
    EXPECT_EQ((Triage{rows[0].triageTier, rows[0].effortScore}), (Triage{"pass", 0}));
    EXPECT_EQ(rows[0].actionsApplied.back(),
              "[VECTOR_TAG] Native Vector Auto-Tag (0 OCR) · 14 structure elements (fr-FR)");

    const json& ocr_params = params_of("ocrTag", "o.pdf");
    EXPECT_FALSE(ocr_params.contains("language")) << "Latin text does not tell its language by its script";
    // Each entry in "pages" is an object carrying its page number.
    EXPECT_EQ(ocr_params["pages"][0]["page"], 1);
    // The copy keeps the input's subfolder below the output folder.
    EXPECT_EQ(rows[1].fixedOutputPath, out_.file("sub/o_OCR_PDFUA.pdf"));
    EXPECT_EQ(rows[1].language, "pt")
        << "the language the copy declares, which the engine set from the recognised words";
    // Page 1 yields one line.
    EXPECT_EQ(rows[1].ocrLinesAdded, 1u);
    EXPECT_EQ(rows[1].actionsApplied.back(), "[OCR] Tesseract OCR · 1 lines (pt, single-column)")
        << "the language the copy declares, which the recogniser did not name";
    EXPECT_FALSE(rows[1].isLikelyScanned) << "the copy has text now, though it still fails";
    EXPECT_EQ(rows[1].afterFailedChecks, 2u);
    EXPECT_EQ(rows[1].afterCompliant, false);
    EXPECT_EQ(rows[1].topIssues, std::vector<std::string>{"Alt text (2x)"});
    // Tier and score are recomputed from the copy's analysis, with its 2 failed checks.
    EXPECT_EQ((Triage{rows[1].triageTier, rows[1].effortScore}), (Triage{"manual_review", 57}));
    for (const BatchFileSummary& done : rows) EXPECT_EQ(done.describes, "output") << done.relPath;
    // Each copy is analysed once, by its own name, and nothing else is called on it.
    EXPECT_EQ(methods_for("o_OCR_PDFUA.pdf"), std::vector<std::string>{"analyze"});

    const json& hybrid_params = params_of("vectorAutoTag", "h.pdf");
    // The hybrid way sends its recognised pages as "ocrPages" instead of "pages"; page 3 gives the
    // 3 lines in its note.
    EXPECT_EQ(hybrid_params["ocrPages"].size(), 1u);
    EXPECT_FALSE(hybrid_params.contains("pages"));
    EXPECT_EQ(rows[2].language, "it-IT");
    EXPECT_EQ(rows[2].afterCompliant, true);
    EXPECT_FALSE(rows[2].isLikelyScanned);
    EXPECT_EQ(rows[2].actionsApplied.back(), "[HYBRID_TAG] Vector + Tesseract OCR · 3 OCR lines (it-IT)");

    // One guard check per copy, in row order, each titled by its way.
    EXPECT_EQ(guarded,
              (std::vector<std::string>{"Batch Vector Auto-Tag", "Batch Offline OCR", "Batch Hybrid Auto-Tag"}));
    // The totals are recounted from the rows as the copies left them.
    EXPECT_EQ(r.value().compliantFiles, 2u);
    EXPECT_EQ(r.value().failingFiles, 1u);
    EXPECT_EQ(r.value().scannedFiles, 0u);
    EXPECT_EQ(r.value().totalFailedChecks, 2u);
    EXPECT_EQ(r.value().totalAutoFixableChecks, 0u) << "the copies' counts, not the scan's 7";
    // The input is untouched; only the output folder receives files.
    EXPECT_EQ(read(in_.file("v.pdf")), "ORIGINAL v.pdf");

    // Every copy now has text and tags: a second run finds nothing to do.
    calls.clear();
    // Every row is now tagged and no longer scanned, so no row is worked and the report comes back
    // unchanged.
    auto again = run(r.value());
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(again.value().files, r.value().files);
}

TEST_F(BatchOcr, FailuresEndUpInTheirRowsAndTheJobGoesOn) {
    inspections = {{"guard.pdf", inspection(true, 1, {1})},
                   {"zero.pdf", inspection(true, 1, {1})},
                   {"tagfail.pdf", inspection(true, 1, {1})},
                   {"blank.pdf", inspection(true, 2, {1, 2})},
                   {"ok.pdf", inspection(true, 1, {1})}};
    // zero.pdf's renderer reports 0 pages, so its listed scanned page 1 is out of range and no
    // page can be recognised.
    page_counts = {{"guard.pdf", 1}, {"zero.pdf", 0}, {"tagfail.pdf", 1}, {"blank.pdf", 2}, {"ok.pdf", 1}};
    reject = {"guard.pdf"};
    failing_tag = {"tagfail.pdf"};
    BatchFileSummary guarded_row = row("guard.pdf");
    // A stale copy path, which the rejection must clear.
    guarded_row.fixedOutputPath = "/old/copy.pdf";
    BatchFileSummary blank = row("blank.pdf");
    // An existing file under the name ok.pdf's copy would take, so the job has to pick another.
    write(out_.file("ok_OCR_PDFUA.pdf"), "EARLIER RUN");

    // noinspect.pdf has no inspection entry, so its inspect call fails.
    std::vector<BatchFileSummary> rows = {row("noinspect.pdf"), guarded_row, row("zero.pdf"),
                                          row("tagfail.pdf"),   blank,       row("ok.pdf")};
    // No line on any page for blank.pdf: its recogniser returns page-number lines, so give it none.
    lines_per_page.reset();
    auto first = run(report_of(rows));
    ASSERT_TRUE(first.ok()) << first.error();
    const auto& out = first.value().files;

    EXPECT_EQ(out[0].error,
              "Pre-check inspect failed (cannot inspect); skipped to avoid overwriting existing tags/tables.");
    EXPECT_EQ(out[1].error, "Batch Offline OCR aborted: 12 changed pixel(s)");
    EXPECT_FALSE(out[1].fixedOutputPath);
    EXPECT_EQ(out[1].visualDiffZero, false);
    EXPECT_EQ(out[1].visualDiffChangedPixels, 12u);
    EXPECT_EQ(out[2].error, "PDF has 0 pages") << "the renderer finds none of the scanned pages";
    EXPECT_EQ(out[3].error, "tagging failed for tagfail.pdf");
    // The four failed rows share the error tier with effort 100; the job still works blank.pdf and
    // ok.pdf after them.
    for (std::size_t i : {0u, 1u, 2u, 3u})
        EXPECT_EQ((Triage{out[i].triageTier, out[i].effortScore}), (Triage{"error", 100}));
    // The taken name gets "_2" before the extension, and the earlier file keeps its contents.
    EXPECT_EQ(out[5].fixedOutputPath, out_.file("ok_OCR_PDFUA_2.pdf"));
    EXPECT_EQ(out[5].actionsApplied.back(), "[SAFE_SAVE] Existing file preserved; saved as ok_OCR_PDFUA_2.pdf");
    EXPECT_EQ(read(out_.file("ok_OCR_PDFUA.pdf")), "EARLIER RUN");
    // Only the copies: every temporary file is gone, the rejected one included.
    EXPECT_EQ(files_below(out_.path()),
              (std::vector<std::string>{"blank_OCR_PDFUA.pdf", "ok_OCR_PDFUA.pdf", "ok_OCR_PDFUA_2.pdf"}));
    // The four failed rows; blank.pdf and ok.pdf produced copies.
    EXPECT_EQ(first.value().errorFiles, 4u);

    // A recogniser that finds nothing: the OCR way ends with its note and no copy.
    lines_per_page = 0;
    calls.clear();
    auto second = run(report_of({row("blank.pdf")}));
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(second.value().files[0].actionsApplied.back(), "[OCR] No readable text detected on scanned pages");
    EXPECT_FALSE(second.value().files[0].fixedOutputPath);
    EXPECT_EQ(methods_for("blank.pdf"), std::vector<std::string>{"inspect"});

    // A recognition error becomes the row's error text.
    recogniser_fails = true;
    auto third = run(report_of({row("blank.pdf")}));
    EXPECT_EQ(third.value().files[0].error, "OCR failed");
}

TEST_F(BatchOcr, OnlyWorkedRowsAreTouchedCountedAndCancelled) {
    BatchFileSummary compliant = row("ok.pdf");
    compliant.compliant = true;
    BatchFileSummary digital_tagged = row("digital.pdf", false, true);
    BatchFileSummary erred = row("err.pdf");
    erred.error = "earlier";
    // Five rows are worked, a to e; the compliant row, the tagged digital row and the row with an
    // earlier error are passed over and do not count in the notices' total.
    std::vector<BatchFileSummary> rows = {compliant,    row("a.pdf"), digital_tagged, erred,
                                          row("b.pdf"), row("c.pdf"), row("d.pdf"),   row("e.pdf")};
    for (const char* n : {"a.pdf", "b.pdf", "c.pdf", "d.pdf", "e.pdf"}) {
        inspections[n] = inspection(true, 1, {1});
        page_counts[n] = 1;
    }
    const BatchScanReport sent = report_of(rows);

    // The cancel is raised after the third notice, which names c.pdf.
    cancel_after_notice = 3;
    auto r = run(sent);
    ASSERT_TRUE(r.ok());
    // One notice per worked row, then a final notice with no name, the last count and the
    // cancelled flag set.
    const std::vector<BatchProgress> expected = {{"ocr", 1, 5, "a.pdf", false},
                                                 {"ocr", 2, 5, "b.pdf", false},
                                                 {"ocr", 3, 5, "c.pdf", false},
                                                 {"ocr", 3, 5, "", true}};
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(r.value().cancelled);
    const auto& out = r.value().files;
    EXPECT_EQ(out[0], sent.files[0]);
    EXPECT_EQ(out[2], sent.files[2]) << "tagged and not scanned: never inspected";
    EXPECT_EQ(out[3], sent.files[3]);
    EXPECT_EQ(out[6], sent.files[6]) << "after the cancel";
    EXPECT_EQ(out[7], sent.files[7]);
    // c.pdf was announced before the cancel and still gets its copy; d.pdf and e.pdf are left as
    // sent.
    EXPECT_TRUE(out[5].fixedOutputPath) << "the file in progress is finished";
    EXPECT_EQ(methods_for("ok.pdf"), std::vector<std::string>{});
    EXPECT_EQ(methods_for("digital.pdf"), std::vector<std::string>{});

    // A cancel before the first worked row: only the notice.
    seen.clear();
    cancel_after_notice.reset();
    // Raised before the run: the job sends only the closing notice, with count 0, and changes no
    // row.
    cancel = true;
    auto stopped = run(sent);
    ASSERT_TRUE(stopped.ok());
    EXPECT_EQ(seen, (std::vector<BatchProgress>{{"ocr", 0, 5, "", true}}));
    EXPECT_EQ(stopped.value().files, sent.files);
    // The totals are still recounted from the rows: the one row with an earlier error.
    EXPECT_EQ(stopped.value().errorFiles, 1u) << "recounted";
}

TEST_F(BatchOcr, OutputFolderThatCannotBeMadeFailsTheJob) {
    // A plain file where the output folder's parent must be, so the folder cannot be created.
    write(out_.file("file"), "x");
    auto r = run_batch_ocr(report_of({row("a.pdf")}), out_.file("file/below"), std::nullopt, std::nullopt, engine(),
                           tools(), guard(), cancel, nullptr);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind("Failed creating output directory \"" + out_.file("file/below") + "\": ", 0), 0u)
        << r.error();
    // Creating the folder comes before any engine call, so the failure leaves no calls recorded.
    EXPECT_TRUE(calls.empty());
}

}  // namespace
}  // namespace ovra::batch_reports
