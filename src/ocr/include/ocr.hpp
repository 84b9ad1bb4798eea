// Text recognition of page images, the reading order of the recognised lines and the document language.
//
// Recognition goes through the native bridge (Tesseract); everything else here is pure and keeps no state.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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
// recognition ends, so never call it on the main thread; calls may overlap. Fails with a message.
Result<Recognition> ocr_png(std::span<const std::uint8_t> png, std::optional<std::string_view> language_hint);

}  // namespace platform

// Recognises one PNG page image with the language hint as the caller received it: platform::ocr_png, or
// a stand-in in tests.
using Recogniser =
    std::function<Result<Recognition>(std::span<const std::uint8_t> png, std::optional<std::string_view> hint)>;

// The recognised pages of one document.
struct OfflineOcrResult {
    std::string engine;             // of the last page recognised; "Native OS Offline OCR" when none was
    std::string detected_language;  // detect_language_from_pages with the hint
    std::string detected_layout;    // "multi_column" when any page came out in columns, else "single_column"
    std::vector<OcrPageResult> pages;
    std::uint64_t total_lines = 0;
};

// Called before each page is rendered, with its 1-based position in the list and the list's length.
using PageProgress = std::function<void(std::size_t position, std::size_t count)>;

// Renders each page 1800 pixels wide, recognises it and puts its lines into reading order (layout_mode
// as for sort_ocr_lines). `pages`: those within the document, in order, repeats kept (the list may end up
// empty); every page when absent. Fails with the renderer's or the recogniser's message, or "PDF has 0
// pages". Blocks; never call it on the main thread.
Result<OfflineOcrResult> recognise_pdf_pages(PdfiumRenderer& renderer, const std::string& pdf_path,
                                             const std::optional<std::vector<std::uint64_t>>& pages,
                                             std::optional<std::string_view> language_hint,
                                             std::optional<std::string_view> layout_mode, const Recogniser& recognise,
                                             const PageProgress& progress = {});

// The same with the platform's recogniser and automatic layout; an empty `pages` means every page.
Result<OfflineOcrResult> run_offline_ocr_on_pdf(PdfiumRenderer& renderer, const std::string& pdf_path,
                                                const std::vector<std::uint64_t>& pages,
                                                std::optional<std::string_view> language_hint);

// Puts one page's lines into reading order in place: rows top to bottom and left to right, or, for a page
// in two columns, each band between full-width lines as its left column and then its right column.
// layout_mode: "rows"/"single_column" never uses columns, "columns"/"multi_column" uses them whenever the
// best gutter has lines on both sides, anything else (or none) decides automatically. Returns true when
// the two-column order was applied.
bool sort_ocr_lines(std::vector<OcrLine>& lines, std::optional<std::string_view> layout_mode);

// Top to bottom, left to right, with lines whose tops differ by less than 0.012 on one row. Stable.
void sort_row_major(std::vector<OcrLine>& lines);

// The language tag for the document: the hint when it is neither blank nor "auto", else guessed from the
// scripts of all recognised text ("ja-JP", "ko-KR", "zh-CN" or "en-US"). Never empty.
std::string detect_language_from_pages(const std::vector<OcrPageResult>& pages,
                                       std::optional<std::string_view> language_hint);

// True for a well-formed BCP 47 language tag ("en", "en-US", "zh-Hant-TW", "x-private", "i-klingon"), in any
// letter case; whether its subtags are registered is not asked. The text is not trimmed.
// contracts/language-tags.json lists examples both ways, which the engine's rule answers the same.
bool is_language_tag(std::string_view text);

// [{"lines":[{"box":[...],"confidence":...,"text":...}],"page":n}, ...]; a number that is not finite is null.
json ocr_pages_to_json(const std::vector<OcrPageResult>& pages);

}  // namespace ovra::ocr
