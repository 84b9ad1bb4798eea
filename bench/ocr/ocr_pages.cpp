// Recognises the pages of a PDF the way the OCR job does: each page rendered 1800 pixels wide by the
// renderer, recognised through the bridge, its lines put into reading order; then prints the pages as the
// JSON the engine's "ocrTag" takes as "pages". Each page image is also written to OUT_DIR/p<N>.png, so that
// Tesseract's own command line can be run on the very same pixels.
//
// Usage: ocr_pages FILE OUT_DIR [LANGUAGE_HINT]
//        ocr_pages --diff ORIGINAL REWRITTEN   prints the renderer's visual-diff report of the two files (the
//                                              comparison the zero-pixel guard makes) as JSON
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ocr.hpp"
#include "pdfium_renderer.hpp"

int main(int argc, char** argv) {
    // As the application does before any thread starts: Tesseract's OpenMP threads stay at one.
    setenv("OMP_THREAD_LIMIT", "1", 1);
    if (argc < 3) {
        std::fprintf(stderr, "usage: ocr_pages FILE OUT_DIR [LANGUAGE_HINT] | ocr_pages --diff ORIGINAL REWRITTEN\n");
        return 2;
    }
    auto lib_dir = ovra::PdfiumRenderer::resolve_lib_dir(std::nullopt);
    if (!lib_dir.ok()) {
        std::fprintf(stderr, "%s\n", lib_dir.error().c_str());
        return 1;
    }
    ovra::PdfiumRenderer renderer(lib_dir.value());
    if (std::string(argv[1]) == "--diff" && argc == 4) {
        auto report = renderer.verify_visual_diff(argv[2], argv[3]);
        if (!report.ok()) {
            std::fprintf(stderr, "%s\n", report.error().c_str());
            return 1;
        }
        std::printf("%s\n", ovra::to_json(report.value()).dump().c_str());
        return 0;
    }
    const std::string pdf = argv[1], out_dir = argv[2];
    std::optional<std::string> hint;
    if (argc > 3) hint = argv[3];
    std::filesystem::create_directories(out_dir);
    auto count = renderer.page_count(pdf);
    if (!count.ok()) {
        std::fprintf(stderr, "%s\n", count.error().c_str());
        return 1;
    }
    std::vector<ovra::ocr::OcrPageResult> pages;
    for (std::uint64_t page = 1; page <= count.value(); ++page) {
        auto png = renderer.render_page_png_bytes(pdf, page, 1800);
        if (!png.ok()) {
            std::fprintf(stderr, "page %llu: %s\n", static_cast<unsigned long long>(page), png.error().c_str());
            return 1;
        }
        const auto& bytes = png.value().png;
        std::ofstream(out_dir + "/p" + std::to_string(page) + ".png", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        auto rec = ovra::ocr::platform::ocr_png(bytes, hint);
        if (!rec.ok()) {
            std::fprintf(stderr, "page %llu: %s\n", static_cast<unsigned long long>(page), rec.error().c_str());
            return 1;
        }
        ovra::ocr::OcrPageResult result{page, std::move(rec.value().lines)};
        ovra::ocr::sort_ocr_lines(result.lines, std::nullopt);
        pages.push_back(std::move(result));
    }
    std::printf(
        "%s\n",
        ovra::ocr::ocr_pages_to_json(pages).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    return 0;
}
