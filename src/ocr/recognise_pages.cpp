#include "ocr.hpp"
#include "pdfium_renderer.hpp"

namespace ovra::ocr {

namespace {

constexpr std::uint16_t kRenderWidth = 1800;

}  // namespace

Result<OfflineOcrResult> recognise_pdf_pages(PdfiumRenderer& renderer, const std::string& pdf_path,
                                             const std::optional<std::vector<std::uint64_t>>& pages,
                                             std::optional<std::string_view> language_hint,
                                             std::optional<std::string_view> layout_mode, const Recogniser& recognise,
                                             const PageProgress& progress) {
    auto count = renderer.page_count(pdf_path);
    if (!count) return err(count.error());
    const std::uint64_t total = count.value();
    if (total == 0) return err("PDF has 0 pages");
    std::vector<std::uint64_t> list;
    if (pages) {
        for (std::uint64_t p : *pages)
            if (p >= 1 && p <= total) list.push_back(p);
    } else {
        for (std::uint64_t p = 1; p <= total; ++p) list.push_back(p);
    }

    OfflineOcrResult out;
    out.engine = "Native OS Offline OCR";
    bool multi_column = false;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (progress) progress(i + 1, list.size());
        // One page image at a time: rendered, recognised and released before the next.
        auto png = renderer.render_page_png_bytes(pdf_path, list[i], kRenderWidth);
        if (!png) return err(png.error());
        auto found = recognise(png.value().png, language_hint);
        if (!found) return err(found.error());
        out.engine = std::move(found.value().engine);
        OcrPageResult page{list[i], std::move(found.value().lines)};
        multi_column = sort_ocr_lines(page.lines, layout_mode) || multi_column;
        out.total_lines += page.lines.size();
        out.pages.push_back(std::move(page));
    }
    out.detected_language = detect_language_from_pages(out.pages, language_hint);
    out.detected_layout = multi_column ? "multi_column" : "single_column";
    return out;
}

Result<OfflineOcrResult> run_offline_ocr_on_pdf(PdfiumRenderer& renderer, const std::string& pdf_path,
                                                const std::vector<std::uint64_t>& pages,
                                                std::optional<std::string_view> language_hint) {
    return recognise_pdf_pages(renderer, pdf_path, pages.empty() ? std::nullopt : std::optional(pages), language_hint,
                               std::nullopt, Recogniser(&platform::ocr_png));
}

}  // namespace ovra::ocr
