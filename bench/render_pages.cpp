// Renders every page of a PDF at 150 DPI through the renderer's page path (PNG, then the base64 data URL the
// window receives) and writes each data URL to a file, so the whole path can be timed as one process beside
// `mutool draw -r 150 -o DIR/p%d.png FILE` (see render_vs_mutool.sh). Also writes the generated benchmark
// documents: `render_pages --make DIR` writes DIR/mixed50.pdf and DIR/mixed200.pdf.
//
// Usage: render_pages FILE OUT_DIR [PAGES]   (pages are assumed US Letter: 1275 pixels at 150 DPI)
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "pdf_writer.hpp"
#include "pdfium_renderer.hpp"

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--make") {
        const std::string dir = argv[2];
        std::filesystem::create_directories(dir);
        ovra::testpdf::write_file(dir + "/mixed50.pdf",
                                  ovra::testpdf::build_pdf(ovra::testpdf::text_and_image_document(50)));
        ovra::testpdf::write_file(dir + "/mixed200.pdf",
                                  ovra::testpdf::build_pdf(ovra::testpdf::text_and_image_document(200)));
        return 0;
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: render_pages FILE OUT_DIR [PAGES] | render_pages --make DIR\n");
        return 2;
    }
    auto lib_dir = ovra::PdfiumRenderer::resolve_lib_dir(std::nullopt);
    if (!lib_dir.ok()) {
        std::fprintf(stderr, "%s\n", lib_dir.error().c_str());
        return 1;
    }
    ovra::PdfiumRenderer renderer(lib_dir.value());
    const std::string pdf = argv[1], out_dir = argv[2];
    std::filesystem::create_directories(out_dir);
    auto count = renderer.page_count(pdf);
    if (!count.ok()) {
        std::fprintf(stderr, "%s\n", count.error().c_str());
        return 1;
    }
    std::uint64_t pages = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : count.value();
    std::uint64_t png_bytes = 0;
    for (std::uint64_t page = 1; page <= pages; ++page) {
        auto rendered = renderer.render_page_png(pdf, page, 1275);
        if (!rendered.ok()) {
            std::fprintf(stderr, "page %llu: %s\n", static_cast<unsigned long long>(page), rendered.error().c_str());
            return 1;
        }
        const std::string& url = rendered.value().data_url;
        std::ofstream(out_dir + "/p" + std::to_string(page) + ".png.b64", std::ios::binary) << url;
        png_bytes += (url.size() - url.find(',') - 1) / 4 * 3;
    }
    std::printf("%llu pages, %llu PNG bytes\n", static_cast<unsigned long long>(pages),
                static_cast<unsigned long long>(png_bytes));
    return 0;
}
