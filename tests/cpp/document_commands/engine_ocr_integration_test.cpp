// OCR and auto-tagging through the real engine, renderer and recogniser, from the sample syllabus and scans.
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

// ---- OCR and auto-tagging ----------------------------------------------------------------------------

// Skips while the engine lacks the tagging methods; true when it has them.
#define SKIP_WITHOUT_TAGGING_METHODS(result)                                       \
    if (!(result) && (result).error().find("Unknown method") != std::string::npos) \
    GTEST_SKIP() << "the engine cannot inspect or auto-tag yet: " << (result).error()

TEST_F(DocumentCommandsThroughTheEngine, OcrAndTagLeavesATaggedDigitalDocumentAlone) {
    NullEventSink events;
    auto r = tree(run_offline_ocr_and_tag(state(), events, std::nullopt, std::nullopt, std::nullopt, std::nullopt));
    SKIP_WITHOUT_TAGGING_METHODS(r);
    ASSERT_FALSE(r) << r.value().dump();
    EXPECT_EQ(r.error().rfind("All pages in this tagged PDF already contain searchable digital text.", 0), 0u)
        << r.error();
    EXPECT_EQ(state().snapshots->undo_redo_flags_with_id().cursor, 0u);
}

TEST_F(DocumentCommandsThroughTheEngine, RebuildingAllTagsVectorTagsTheSampleWithoutAChangedPixel) {
    NullEventSink events;
    auto r = tree(run_offline_ocr_and_tag(state(), events, std::nullopt, std::string("en-US"), std::nullopt, true));
    SKIP_WITHOUT_TAGGING_METHODS(r);
    const json reply = r ? plain(r.value()) : json::object();
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(reply["ocrEngine"], "Native Vector Auto-Tag (0 OCR)");
    EXPECT_EQ(reply["visualDiff"]["zeroPixelDiff"], true);
    EXPECT_EQ(reply["visualDiff"]["pagesCompared"], 3);
    EXPECT_TRUE(reply["ocrTag"].is_object());
    EXPECT_EQ(reply["session"]["canUndo"], true);
    EXPECT_EQ(reply["session"]["revision"], 1);
    const json& after = inspection_of(reply["session"]);
    EXPECT_EQ(after["hasStructTree"], true);
    EXPECT_EQ(after["pageCount"], 3);
    EXPECT_FALSE(after["readingOrder"].empty());
}

// A page of two text lines, rendered and put back as the only content of an image-only page: a scan. With
// `with_digital_page`, a page of vector text comes first.
std::string scanned_text_pdf(PdfiumRenderer& renderer, const std::string& scratch, bool with_digital_page = false) {
    const testpdf::PageSpec text{
        612,
        200,
        0,
        "BT /F1 40 Tf 40 120 Td (Invoice 12345) Tj ET\nBT /F1 28 Tf 40 50 Td (Total amount due) Tj ET\n",
        {}};
    std::vector<testpdf::PageSpec> digital;
    if (with_digital_page) {
        digital.push_back(testpdf::PageSpec{
            612,
            200,
            0,
            "BT /F1 24 Tf 40 120 Td (Terms of payment) Tj ET\nBT /F1 14 Tf 40 80 Td (Within thirty days.) Tj ET\n",
            {}});
    }
    const std::string path = scratch + (with_digital_page ? "/Invoice with scan.pdf" : "/Scanned invoice.pdf");
    testpdf::write_file(path, testpdf::scanned_document(renderer, scratch + "/text-source.pdf", text, 1, digital));
    return path;
}

TEST_F(DocumentCommandsThroughTheEngine, AScannedPageGetsASearchableTextLayerAndTags) {
    const std::string dir = scratch_file("scan");
    fs::create_directories(dir);
    const std::string scan = scanned_text_pdf(*state().renderer, dir);
    auto opened = tree(open_document(state(), scan, std::nullopt));
    ASSERT_TRUE(opened) << opened.error();
    // Until the engine inspects for itself, the page is declared scanned here; everything else is real.
    AppState with_inspection = state();
    with_inspection.engine =
        EngineBridge::with_handler([&](const std::string& method, const json& params) -> Result<json> {
            if (method == "inspect") {
                auto real = state().engine->call(method, params);
                if (real || real.error().find("Unknown method") == std::string::npos) return real;
                return json{{"hasStructTree", false}, {"pageCount", 1}, {"scannedPages", {1}}, {"language", ""}};
            }
            return state().engine->call(method, params);
        });
    NullEventSink events;
    auto r =
        tree(run_offline_ocr_and_tag(with_inspection, events, std::nullopt, std::nullopt, std::nullopt, std::nullopt));
    SKIP_WITHOUT_TAGGING_METHODS(r);
    ASSERT_TRUE(r) << r.error();
    const json reply = plain(r.value());
    EXPECT_EQ(reply["ocrEngine"].get<std::string>().rfind("Tesseract 5", 0), 0u) << reply["ocrEngine"];
    EXPECT_EQ(reply["totalLines"], 2);
    EXPECT_EQ(reply["detectedLanguage"], "") << "two recognised lines do not tell the language surely: none is set";
    EXPECT_EQ(reply["visualDiff"]["zeroPixelDiff"], true);
    EXPECT_EQ(inspection_of(reply["session"])["hasStructTree"], true);
    auto found = search_document_text(state(), "Invoice 12345", std::nullopt, std::nullopt);
    ASSERT_TRUE(found) << found.error();
    ASSERT_EQ(found.value()["matches"].size(), 1u) << found.value().dump();
    EXPECT_EQ(found.value()["matches"][0]["page"], 1);
}

TEST_F(DocumentCommandsThroughTheEngine, AnUntaggedDocumentWithOneScannedPageIsTaggedFromBoth) {
    const std::string dir = scratch_file("hybrid");
    fs::create_directories(dir);
    auto opened = tree(open_document(state(), scanned_text_pdf(*state().renderer, dir, true), std::nullopt));
    ASSERT_TRUE(opened) << opened.error();
    NullEventSink events;
    auto r = tree(run_offline_ocr_and_tag(state(), events, std::nullopt, std::nullopt, std::nullopt, std::nullopt));
    SKIP_WITHOUT_TAGGING_METHODS(r);
    ASSERT_TRUE(r) << r.error();
    const json reply = plain(r.value());
    EXPECT_EQ(reply["ocrEngine"].get<std::string>().rfind("Hybrid Vector + Tesseract 5", 0), 0u) << reply["ocrEngine"];
    EXPECT_EQ(reply["visualDiff"]["zeroPixelDiff"], true);
    const json& after = inspection_of(reply["session"]);
    EXPECT_EQ(after["hasStructTree"], true);
    // The vector text and the recognised text are both found, each on its own page.
    for (const auto& [query, page] : {std::pair{"Terms of payment", 1}, std::pair{"Invoice 12345", 2}}) {
        auto found = search_document_text(state(), query, std::nullopt, std::nullopt);
        ASSERT_TRUE(found) << found.error();
        ASSERT_EQ(found.value()["matches"].size(), 1u) << query << ": " << found.value().dump();
        EXPECT_EQ(found.value()["matches"][0]["page"], page) << query;
    }
}

}  // namespace
}  // namespace ovra
