#include "ocr.hpp"

namespace ovra::ocr {

namespace {
constexpr std::uint16_t kRecognitionWidth = 1800;
}

Result<OfflineOcrResult> run_offline_ocr_on_pdf(PdfiumRenderer& renderer, const std::string& pdf_path,
                                                const std::vector<std::uint64_t>& pages,
                                                std::optional<std::string_view> language_hint,
                                                const Recogniser& recognise) {
    auto count = renderer.page_count(pdf_path);
    if (!count) return Error{count.error()};
    const std::uint64_t page_total = count.value();
    if (page_total == 0) return err("PDF has 0 pages");

    std::vector<std::uint64_t> wanted;
    if (pages.empty()) {
        for (std::uint64_t n = 1; n <= page_total; ++n) wanted.push_back(n);
    } else {
        for (std::uint64_t n : pages) {
            if (n >= 1 && n <= page_total) wanted.push_back(n);
        }
    }

    OfflineOcrResult result;
    result.engine = "Native OS Offline OCR";
    bool multi_column = false;
    for (std::uint64_t page : wanted) {
        auto image = renderer.render_page_png_bytes(pdf_path, page, kRecognitionWidth);
        if (!image) return Error{image.error()};
        auto recognition = recognise(image.value().png, language_hint);
        if (!recognition) return Error{recognition.error()};
        result.engine = recognition.value().engine;
        OcrPageResult recognised{page, std::move(recognition.value().lines)};
        if (sort_ocr_lines(recognised.lines, std::nullopt)) multi_column = true;
        result.total_lines += recognised.lines.size();
        result.pages.push_back(std::move(recognised));
    }
    result.detected_language = detect_language_from_pages(result.pages, language_hint);
    result.detected_layout = multi_column ? "multi_column" : "single_column";
    return result;
}

}  // namespace ovra::ocr
