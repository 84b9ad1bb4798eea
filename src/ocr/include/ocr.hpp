// Text recognition of page images, the reading order of the recognised lines and the document language.
//
// Recognition goes through the native bridge (Tesseract); everything else here is pure and keeps no state.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common.hpp"

namespace ovra {
class PdfiumRenderer;
}

namespace ovra::ocr {

// One recognised line of text.
struct OcrLine {
    std::string text;             // UTF-8, trimmed
    std::array<double, 4> box{};  // x, y, width, height as fractions of the page image, origin top left
    double confidence = 0.0;      // 0..1
    // Where the line's words stand far apart (the cells of a table row): per piece, its characters (code points
    // of `text`, the pieces parted by one space each), x and width as fractions of the page image. Empty for a
    // line of one piece.
    std::vector<double> pieces{};
};

// The recognised lines of one page, in reading order once sorted.
struct OcrPageResult {
    std::uint64_t page = 0;  // 1-based
    std::vector<OcrLine> lines;
};

// What recognising one page image yields.
struct Recognition {
    std::string engine;          // name of the recogniser
    std::vector<OcrLine> lines;  // in the recogniser's order, not yet sorted
};

namespace platform {

// Recognises the text of one PNG page image. png is only read during the call; language_hint is passed on
// exactly as given (an empty hint, "auto" or one holding a NUL character means none). Blocks until
// recognition ends, so never call it on the main thread; calls may overlap. The calling thread keeps its
// initialised recognisers for its next calls until it ends. Fails with a message.
Result<Recognition> ocr_png(std::span<const std::uint8_t> png, std::optional<std::string_view> language_hint);

}  // namespace platform

// Recognises one PNG page image with a language tag, or none to detect: platform::ocr_png, or a stand-in in
// tests. Called from several threads at once.
using Recogniser =
    std::function<Result<Recognition>(std::span<const std::uint8_t> png, std::optional<std::string_view> hint)>;

// The recognised pages of one document.
struct OfflineOcrResult {
    std::string engine = "Native OS Offline OCR";   // of the last page recognised
    std::string detected_language;                  // detect_language_from_pages with the hint
    std::string detected_layout = "single_column";  // "multi_column" when any page came out in columns
    std::vector<OcrPageResult> pages;
    std::uint64_t total_lines = 0;
};

// Called before each page is rendered, on the loop's calling thread, with its 1-based position in the list and
// the list's length.
using PageProgress = std::function<void(std::size_t position, std::size_t count)>;

// The page images recognition reads: the renderer's, or stand-ins in tests. recognise_pages calls them on its
// calling thread only.
struct PageSource {
    std::function<Result<std::uint64_t>(const std::string& pdf)> page_count;
    // Page n (from 1) as PNG bytes, `width` pixels wide.
    std::function<Result<std::vector<std::uint8_t>>(const std::string& pdf, std::uint64_t page, std::uint16_t width)>
        render_png;
};

// The renderer's pages; the source shares the renderer. With none, every call fails with "PDFium renderer is not
// available".
PageSource renderer_pages(std::shared_ptr<PdfiumRenderer> renderer);

// How many pages are recognised at once: one a core but one, at most 8, at most one per 512 MiB of
// `available_memory` (bytes; unknown when absent), at most one a page, and at least one. Each recogniser holds
// its language data (up to a few hundred MB with Chinese) and one page image.
std::size_t recognition_workers(unsigned cores, std::optional<std::uint64_t> available_memory, std::size_t pages);

// The page loop of both OCR jobs: renders each page 1800 pixels wide, recognises it with `language` (a tag, or
// none to detect) and puts its lines into reading order (layout as for sort_ocr_lines). `pages`: those within the
// document, in order, repeats kept (the list may end up empty); every page when absent. The document's language is
// detect_language_from_pages with `language`.
//
// The calling thread announces and renders the pages in list order; `workers` threads of the loop's own
// (0: recognition_workers for this machine) recognise them, the recogniser being called from those threads at
// once, each page image released once recognised (at most twice `workers` of them in memory). The result keeps
// the list's order. Fails with the source's or the recogniser's message for the first page in the list that
// failed (no page after it is rendered once it has), or "PDF has 0 pages"; an exception out of the source, the
// callbacks or the recogniser reaches the caller. Blocks; never call it on the main thread.
Result<OfflineOcrResult> recognise_pages(const PageSource& source, const std::string& pdf_path,
                                         const std::optional<std::vector<std::uint64_t>>& pages,
                                         const std::optional<std::string>& language, std::string_view layout,
                                         const Recogniser& recognise, const PageProgress& progress = {},
                                         std::size_t workers = 0);

// The same with the renderer, the platform's recogniser, the options' reading of `language_hint` and automatic
// layout; an empty `pages` means every page.
Result<OfflineOcrResult> run_offline_ocr_on_pdf(PdfiumRenderer& renderer, const std::string& pdf_path,
                                                const std::vector<std::uint64_t>& pages,
                                                std::optional<std::string_view> language_hint);

// ---- making a document searchable and tagged: the plan both OCR jobs follow ---------------------------------
//
// The open document's command and the folder job take the same steps: check the user's options, read the
// engine's inspection, plan (way, pages, language, layout), recognise the planned pages, and send the engine one
// request. Each job keeps only its own messages and records.

// The user's options, checked.
struct OcrOptions {
    std::optional<std::string> language;  // a language tag; none asks for detection
    std::string layout = "auto";          // trimmed; "auto" when blank
    bool rebuild_all = false;             // replace the existing tags rather than keep them
};

// A language hint that is absent, blank or "auto" in any letter case asks for detection; any other, trimmed of
// Unicode white space, must be a language tag, since it becomes the document's /Lang. Fails with "Invalid OCR
// language hint "...": expected a language tag such as en-US, or auto to detect the language".
Result<OcrOptions> read_ocr_options(std::optional<std::string_view> language_hint,
                                    std::optional<std::string_view> layout_mode, bool rebuild_all);

// What the engine's inspection says about a document.
struct Inspection {
    bool has_struct_tree = false;
    std::uint64_t page_count = 0;
    std::string language;                      // trimmed of Unicode white space; "" when none
    std::vector<std::uint64_t> scanned_pages;  // in reply order, repeats kept, each in 1..page_count
};

// Reads an "inspect" reply or an analysis record's "inspection". A member that is missing or of another type
// reads as `unsaid`'s; of "scannedPages", only the integers within 1..pageCount count.
Inspection read_inspection(const json& reply, const Inspection& unsaid = {});

// The ways of making a document searchable and tagged.
enum class Way {
    skip,    // tagged, and no page to recognise: the tags are kept and nothing is written
    vector,  // no page to recognise: tagged from the document's own text
    hybrid,  // untagged with some pages scanned: tagged from its text and the recognised scanned pages
    ocr,     // tagged from recognised text
};

// "skip", "vector", "hybrid" or "ocr": the names the front end knows the ways by.
std::string_view way_name(Way way);

// Only pages the inspection found scanned are recognised. With none (as in a document without pages) the way is
// skip when the tags are kept (tagged, not rebuilding), else vector; otherwise hybrid for an untagged document
// with some digital pages, else ocr.
Way choose_way(const Inspection& inspected, bool rebuild_all);

// {"keepTags": way, "rebuildAll": way}: the way for each setting of "rebuild all", by name.
json ways_json(const Inspection& inspected);

// What to do with one document.
struct OcrPlan {
    Way way = Way::skip;
    // For hybrid and ocr: the pages to recognise. Every page (absent) when the tags are replaced or every page is
    // scanned, else the scanned ones.
    std::optional<std::vector<std::uint64_t>> pages;
    std::optional<std::string> recognition_language;  // the options' tag; none to detect
    std::string language;  // for the vector way: the options' tag, else the inspected language, else ""
    std::string layout;    // the options' layout
};

OcrPlan plan_ocr(const Inspection& inspected, const OcrOptions& options);

// True when the ocr way recognised no line: there is nothing to write.
bool found_no_text(const OcrPlan& plan, const OfflineOcrResult& recognised);

// The engine request that writes the tagged copy, for every way but skip: "vectorAutoTag" with the plan's
// language and layout (and the recognised pages as "ocrPages" for hybrid), or "ocrTag" with the recognised pages
// and language, "rebuildAll" when every page was recognised.
struct TagRequest {
    std::string_view method;
    json params;
};
// `source_file_name` is the user's file name, the title of last resort (the input may be a working copy).
TagRequest tag_request(const OcrPlan& plan, const OfflineOcrResult& recognised, const std::string& input_path,
                       const std::string& output_path, const std::string& flavour, const std::string& source_file_name);

// How a run's language and layout are named to the user, in the batch row's note as in the document view's notice:
// an empty language is "no language set"; "multi_column" is "2-column", any other layout "single-column".
std::string language_words(const std::string& language);
std::string layout_words(const std::string& layout);

// The document's language after tagging: the reply's "language" (what the engine set) when it is text, else the
// plan's (vector) or the recognised one (hybrid, ocr).
std::string tagged_language(const OcrPlan& plan, const OfflineOcrResult& recognised, const json& reply);

// Puts one page's lines into reading order in place: rows top to bottom and left to right, or, for a page
// in two columns, each band between full-width lines as its left column and then its right column.
// layout_mode: "rows"/"single_column" never uses columns, "columns"/"multi_column" uses them whenever the
// best gutter has lines on both sides, anything else (or none) decides automatically. Returns true when
// the two-column order was applied.
bool sort_ocr_lines(std::vector<OcrLine>& lines, std::optional<std::string_view> layout_mode);

// Top to bottom, left to right, with lines whose tops differ by less than 0.012 on one row. Stable.
void sort_row_major(std::vector<OcrLine>& lines);

// The language tag for the document: the hint when given (read_ocr_options has made it a tag), else what the scripts
// of all recognised text say for sure ("ja-JP", "ko-KR" or "zh-CN"); "" when they do not tell it (Latin text and
// others): the engine then takes the language from the text's words, or leaves it for the user. Never a guess.
std::string detect_language_from_pages(const std::vector<OcrPageResult>& pages,
                                       std::optional<std::string_view> language_hint);

// True for a well-formed BCP 47 language tag ("en", "en-US", "zh-Hant-TW", "x-private", "i-klingon"), in any
// letter case; whether its subtags are registered is not asked. The text is not trimmed.
// contracts/language-tags.json lists examples both ways, which the engine's rule answers the same.
bool is_language_tag(std::string_view text);

// [{"lines":[{"box":[...],"confidence":...,"text":...}],"page":n}, ...]; a number that is not finite is null.
json ocr_pages_to_json(const std::vector<OcrPageResult>& pages);

}  // namespace ovra::ocr
