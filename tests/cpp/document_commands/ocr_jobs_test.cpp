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

namespace br = batch_reports;
using testing::FakeEngine;
using testing::make_pdf;
using testing::write_file;

using testing::FakeRecogniser;
using testing::kSkip;
using testing::RecordingSink;

// ---- the document command and the folder job, one table ----------------------------------------------
//
// For the same input, inspection and options both jobs take the same way, send the engine the same language and
// layout and give the recogniser the same hint.

constexpr std::string_view kFolderSkip =
    "[OCR] Skipped: all pages already contain digital text (preserved existing tags/tables)";

// What one job did with one document.
struct Outcome {
    std::string way;  // the engine method that wrote the copy, "skip", or "error: {message}"
    json language;    // as sent with that method; null when none was called
    json layout;      // "layoutMode" as sent; null when not sent
    std::vector<std::optional<std::string>> hints;  // what the recogniser got, page by page

    bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
    os << o.way << " language=" << o.language.dump() << " layout=" << o.layout.dump() << " hints=[";
    for (const auto& h : o.hints) os << (h ? json(*h).dump() : "none") << " ";
    return os << "]";
}

struct Case {
    const char* name;
    std::size_t pages;  // of the file, as the renderer counts them
    json inspected;
    std::optional<std::string> hint;
    std::optional<std::string> layout;
    Outcome expected;
};

json inspection(bool tagged, std::uint64_t pages, json scanned, std::string language = "") {
    return {{"hasStructTree", tagged}, {"pageCount", pages}, {"scannedPages", scanned}, {"language", language}};
}

const std::string kRefusal = "error: Invalid OCR language hint ";
const std::string kRefusalEnd = ": expected a language tag such as en-US, or auto to detect the language";

class OcrJobs : public ::testing::Test {
protected:
    void SetUp() override { renderer_ = std::make_shared<PdfiumRenderer>(OVRA_TEST_PDFIUM_DIR); }

    // The method after "inspect" that wrote a copy, with its language and layout.
    static void engine_side(FakeEngine& engine, Outcome& out) {
        for (const auto& call : engine.calls()) {
            if (call.method != "vectorAutoTag" && call.method != "ocrTag") continue;
            out.way = call.method;
            out.language = call.params.value("language", json());
            out.layout = call.params.value("layoutMode", json());
        }
    }

    Outcome run_document_command(const Case& c) {
        testsupport::TempDir dir{"ovra-ocr-jobs-doc"};
        auto store = SnapshotStore::create_in(dir.path() + "/session");
        EXPECT_TRUE(store) << store.error();
        FakeEngine engine;
        AppState state;
        state.snapshots = store.value();
        state.renderer = renderer_;
        state.engine = engine.bridge();
        write_file(dir.file("Doc.pdf"), make_pdf(std::vector<std::string>(c.pages, "")));
        auto opened = open_document(state, dir.file("Doc.pdf"), std::nullopt);
        EXPECT_TRUE(opened) << opened.error();
        engine.on("inspect", [&](const json&) -> Result<json> { return c.inspected; });
        recogniser_.reset();
        RecordingSink sink;
        auto r = run_offline_ocr_and_tag_with(state, sink, recogniser_.fn(), std::nullopt, c.hint, c.layout, false);
        Outcome out;
        engine_side(engine, out);
        if (!r) out.way = r.error() == kSkip ? "skip" : "error: " + r.error();
        out.hints = recogniser_.hints();
        return out;
    }

    Outcome run_folder_job(const Case& c) {
        testsupport::TempDir folder{"ovra-ocr-jobs-in"};
        testsupport::TempDir output{"ovra-ocr-jobs-out"};
        write_file(folder.file("Doc.pdf"), make_pdf(std::vector<std::string>(c.pages, "")));
        br::BatchFileSummary row;
        row.filePath = folder.file("Doc.pdf");
        row.relPath = row.fileName = "Doc.pdf";
        row.isLikelyScanned = true;
        row.hasStructTree = c.inspected.value("hasStructTree", true);
        row.failedRules = row.failedChecks = 1;
        br::BatchScanReport report;
        report.folderPath = folder.path();
        report.flavour = "ua1";
        report.files = {row};

        FakeEngine engine;
        engine.on("inspect", [&](const json&) -> Result<json> { return c.inspected; });
        auto bridge = engine.bridge();
        const br::EngineCall call = [&](std::string_view method, const json& params) {
            return bridge->call(method, params);
        };
        const br::VisualGuard guard = [](const std::string&, const std::string&, const std::string&) {
            return br::GuardVerdict{true, 0, ""};
        };
        const br::OcrTools tools{ocr::renderer_pages(renderer_), recogniser_.fn()};
        std::atomic<bool> cancel{false};
        recogniser_.reset();
        auto r = br::run_batch_ocr(report, output.path(), c.hint, c.layout, call, tools, guard, cancel, nullptr);
        Outcome out;
        engine_side(engine, out);
        if (!r) {
            out.way = "error: " + r.error();
        } else if (const auto& done = r.value().files[0]; done.error) {
            out.way = "error: " + *done.error;
        } else if (done.actionsApplied.back() == kFolderSkip) {
            out.way = "skip";
        }
        out.hints = recogniser_.hints();
        return out;
    }

    std::shared_ptr<PdfiumRenderer> renderer_;
    FakeRecogniser recogniser_;
};

TEST_F(OcrJobs, BothJobsFollowTheSamePlan) {
    const json none;
    const std::vector<Case> cases = {
        // No language known (no hint, none in the document, Latin text): none is sent, never an assumed one.
        // A document without pages has none scanned: nothing to recognise, so vector tagging, or nothing
        // at all when its tags are kept.
        {"no pages, untagged",
         0,
         inspection(false, 0, json::array()),
         std::nullopt,
         std::nullopt,
         {"vectorAutoTag", none, "auto", {}}},
        {"no pages, tagged",
         0,
         inspection(true, 0, json::array()),
         std::nullopt,
         std::nullopt,
         {"skip", none, none, {}}},
        // Unicode white space is trimmed from the hint, the layout and the document's language alike.
        {"hint in no-break and ideographic spaces",
         1,
         inspection(false, 1, json::array()),
         "\xC2\xA0"
         "de-DE"
         "\xE3\x80\x80",
         std::nullopt,
         {"vectorAutoTag", "de-DE", "auto", {}}},
        {"layout in em spaces",
         1,
         inspection(false, 1, json::array()),
         std::nullopt,
         "\xE2\x80\x83"
         "columns"
         "\xE2\x80\x83",
         {"vectorAutoTag", none, "columns", {}}},
        {"document language in a no-break space",
         1,
         inspection(false, 1, json::array(), " fr-FR\xC2\xA0"),
         std::string("auto"),
         std::nullopt,
         {"vectorAutoTag", "fr-FR", "auto", {}}},
        // The recogniser gets the checked tag, or none for detection.
        {"hint trimmed for recognition",
         1,
         inspection(true, 1, {1}),
         " de-DE ",
         std::nullopt,
         {"ocrTag", "de-DE", none, {"de-DE"}}},
        {"auto detects",
         2,
         inspection(false, 2, {2}),
         "\xE3\x80\x80"
         "AUTO",
         std::nullopt,
         {"vectorAutoTag", none, "auto", {std::nullopt}}},
        // A hint that is not a language tag would become the document's /Lang: refused before any work.
        {"hint that is a path",
         1,
         inspection(false, 1, json::array()),
         "../x",
         std::nullopt,
         {kRefusal + "\"../x\"" + kRefusalEnd, none, none, {}}},
        {"hint with a space inside",
         1,
         inspection(true, 1, {1}),
         "en US",
         std::nullopt,
         {kRefusal + "\"en US\"" + kRefusalEnd, none, none, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run_document_command(c), c.expected) << "the document command";
        EXPECT_EQ(run_folder_job(c), c.expected) << "the folder job";
    }
}

}  // namespace
}  // namespace ovra
