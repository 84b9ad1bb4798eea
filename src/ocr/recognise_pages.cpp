#include "ocr.hpp"
#include "pdfium_renderer.hpp"

namespace ovra::ocr {

namespace {

// Wide enough for small print, small enough to keep one page image in memory at a time.
constexpr std::uint16_t kRenderWidth = 1800;

}  // namespace

PageSource renderer_pages(std::shared_ptr<PdfiumRenderer> renderer) {
    static constexpr std::string_view kNoRenderer = "PDFium renderer is not available";
    PageSource source;
    source.page_count = [renderer](const std::string& pdf) -> Result<std::uint64_t> {
        if (!renderer) return err(std::string(kNoRenderer));
        auto count = renderer->page_count(pdf);
        if (!count) return err(count.error());
        return std::uint64_t{count.value()};
    };
    source.render_png = [renderer](const std::string& pdf, std::uint64_t page,
                                   std::uint16_t width) -> Result<std::vector<std::uint8_t>> {
        if (!renderer) return err(std::string(kNoRenderer));
        auto png = renderer->render_page_png_bytes(pdf, page, width);
        if (!png) return err(png.error());
        return std::move(png).value().png;
    };
    return source;
}

Result<OfflineOcrResult> recognise_pages(const PageSource& source, const std::string& pdf_path,
                                         const std::optional<std::vector<std::uint64_t>>& pages,
                                         const std::optional<std::string>& language, std::string_view layout,
                                         const Recogniser& recognise, const PageProgress& progress) {
    auto count = source.page_count(pdf_path);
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

    const std::optional<std::string_view> hint = language ? std::optional<std::string_view>(*language) : std::nullopt;
    OfflineOcrResult out;
    bool multi_column = false;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (progress) progress(i + 1, list.size());
        // One page image at a time: rendered, recognised and released before the next.
        auto png = source.render_png(pdf_path, list[i], kRenderWidth);
        if (!png) return err(png.error());
        auto found = recognise(png.value(), hint);
        if (!found) return err(found.error());
        out.engine = std::move(found.value().engine);
        OcrPageResult page{list[i], std::move(found.value().lines)};
        multi_column = sort_ocr_lines(page.lines, layout) || multi_column;
        out.total_lines += page.lines.size();
        out.pages.push_back(std::move(page));
    }
    out.detected_language = detect_language_from_pages(out.pages, hint);
    out.detected_layout = multi_column ? "multi_column" : "single_column";
    return out;
}

Result<OfflineOcrResult> run_offline_ocr_on_pdf(PdfiumRenderer& renderer, const std::string& pdf_path,
                                                const std::vector<std::uint64_t>& pages,
                                                std::optional<std::string_view> language_hint) {
    auto options = read_ocr_options(language_hint, std::nullopt, false);
    if (!options) return err(options.error());
    // Shares nothing: the caller keeps the renderer for the call.
    const std::shared_ptr<PdfiumRenderer> borrowed(std::shared_ptr<PdfiumRenderer>(), &renderer);
    return recognise_pages(renderer_pages(borrowed), pdf_path, pages.empty() ? std::nullopt : std::optional(pages),
                           options.value().language, options.value().layout, Recogniser(&platform::ocr_png));
}

}  // namespace ovra::ocr
