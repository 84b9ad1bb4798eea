// Recognises the pages of a PDF the way the OCR job does, through its page loop: each page rendered 1800 pixels
// wide by the renderer, recognised through the bridge, its lines put into reading order; then prints the pages as the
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
#include <memory>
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
    // The OCR job's page loop on the renderer, each page image also kept for the command line.
    const std::shared_ptr<ovra::PdfiumRenderer> borrowed(std::shared_ptr<ovra::PdfiumRenderer>(), &renderer);
    ovra::ocr::PageSource source = ovra::ocr::renderer_pages(borrowed);
    const auto render = source.render_png;
    source.render_png = [&](const std::string& file, std::uint64_t page,
                            std::uint16_t width) -> ovra::Result<std::vector<std::uint8_t>> {
        auto png = render(file, page, width);
        if (png.ok()) {
            std::ofstream(out_dir + "/p" + std::to_string(page) + ".png", std::ios::binary)
                .write(reinterpret_cast<const char*>(png.value().data()),
                       static_cast<std::streamsize>(png.value().size()));
        }
        return png;
    };
    auto recognised = ovra::ocr::recognise_pages(source, pdf, std::nullopt, hint, "auto",
                                                 ovra::ocr::Recogniser(&ovra::ocr::platform::ocr_png));
    if (!recognised.ok()) {
        std::fprintf(stderr, "%s\n", recognised.error().c_str());
        return 1;
    }
    const auto& pages = recognised.value().pages;
    std::printf(
        "%s\n",
        ovra::ocr::ocr_pages_to_json(pages).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    return 0;
}
