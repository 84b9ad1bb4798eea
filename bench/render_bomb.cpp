// A decompression bomb against the renderer: a one-page PDF of a few kilobytes whose content stream
// inflates to GiBs. Renders its page once at 1275 pixels and prints the outcome, the wall time and the
// peak resident memory of this process and of its children (a forked render shows there).
//
// Usage: render_bomb [GIB]   (default 4; run from a folder where the renderer finds pdfium, e.g.
// build/tests/cpp/pdfium_renderer, or set OVRA_PDFIUM_DIR)
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "pdf_writer.hpp"
#include "pdfium_renderer.hpp"

int main(int argc, char** argv) {
    const double gib = argc > 1 ? std::atof(argv[1]) : 4.0;
    const auto inflated = static_cast<std::uint64_t>(gib * 1024 * 1024 * 1024);
    const std::string path = (std::filesystem::temp_directory_path() / "ovra-render-bomb.pdf").string();
    const std::string bytes = ovra::testpdf::decompression_bomb(inflated);
    ovra::testpdf::write_file(path, bytes);
    std::printf("bomb: %zu bytes on disk, %.2f GiB inflated\n", bytes.size(), gib);

    auto lib_dir = ovra::PdfiumRenderer::resolve_lib_dir(std::nullopt);
    if (!lib_dir.ok()) {
        std::fprintf(stderr, "%s\n", lib_dir.error().c_str());
        return 1;
    }
    ovra::PdfiumRenderer renderer(lib_dir.value());
    const auto t0 = std::chrono::steady_clock::now();
    auto rendered = renderer.render_page_png(path, 1, 1275);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::filesystem::remove(path);
    std::printf("outcome: %s\n", rendered.ok() ? "rendered" : rendered.error().c_str());
    rusage self{}, children{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    std::printf("time %.2f s, peak RSS self %.0f MiB, children %.0f MiB\n", seconds, self.ru_maxrss / 1024.0,
                children.ru_maxrss / 1024.0);
    return 0;
}
