// Renderer benchmark: every page of a 50-page text-and-image document at 150 DPI through the renderer
// and through `pdftoppm -r 150 -png`, the zero-pixel guard on a 100-page document, and the cost of
// binding and releasing the library, which every renderer operation pays.
//
// Build: ninja -C <build dir> render_bench; run <build dir>/bin/render_bench with an optional number of
// runs (default 5).
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "pdf_writer.hpp"
#include "pdfium_renderer.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

int run_command(const std::string& command) {
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    auto lib_dir = ovra::PdfiumRenderer::resolve_lib_dir(std::nullopt);
    if (!lib_dir.ok()) {
        std::fprintf(stderr, "%s\n", lib_dir.error().c_str());
        return 1;
    }
    ovra::PdfiumRenderer renderer(lib_dir.value());

    std::string scratch = (std::filesystem::temp_directory_path() / "ovra-render-bench").string();
    std::filesystem::remove_all(scratch);
    std::filesystem::create_directories(scratch + "/ppm");
    const std::string doc50 = scratch + "/doc50.pdf";
    const std::string doc100 = scratch + "/doc100.pdf";
    const std::string doc100_copy = scratch + "/doc100-copy.pdf";
    const std::string one_page = scratch + "/one.pdf";
    ovra::testpdf::write_file(doc50, ovra::testpdf::build_pdf(ovra::testpdf::text_and_image_document(50)));
    const std::string bytes100 = ovra::testpdf::build_pdf(ovra::testpdf::text_and_image_document(100));
    ovra::testpdf::write_file(doc100, bytes100);
    ovra::testpdf::write_file(one_page,
                              ovra::testpdf::build_pdf(ovra::testpdf::doc_of({ovra::testpdf::solid_page(1, 1, 1)})));

    // 1. 50 pages at 150 DPI: US Letter is 1275 pixels wide.
    std::vector<double> ours, theirs, theirs_raw;
    for (int run = 0; run < runs; ++run) {
        auto start = Clock::now();
        for (std::uint64_t page = 1; page <= 50; ++page) {
            auto rendered = renderer.render_page_png(doc50, page, 1275);
            if (!rendered.ok()) {
                std::fprintf(stderr, "render failed: %s\n", rendered.error().c_str());
                return 1;
            }
        }
        ours.push_back(ms_since(start));

        start = Clock::now();
        if (run_command("pdftoppm -r 150 -png '" + doc50 + "' '" + scratch + "/ppm/page'") != 0) {
            std::fprintf(stderr, "pdftoppm failed\n");
            return 1;
        }
        theirs.push_back(ms_since(start));

        // The same rasterisation written as PPM, to separate pdftoppm's PNG encoding from its rendering.
        start = Clock::now();
        if (run_command("pdftoppm -r 150 '" + doc50 + "' '" + scratch + "/ppm/raw'") != 0) return 1;
        theirs_raw.push_back(ms_since(start));
    }
    const double ours_ms = median(ours), theirs_ms = median(theirs);
    std::printf("50 pages at 150 DPI (median of %d runs)\n", runs);
    std::printf("  renderer (PNG data URLs, one operation per page): %9.1f ms  (%.1f ms/page)\n", ours_ms,
                ours_ms / 50);
    std::printf("  pdftoppm -r 150 -png (one process, files):        %9.1f ms  (%.1f ms/page)\n", theirs_ms,
                theirs_ms / 50);
    std::printf("  ratio renderer / pdftoppm:                        %9.2f\n", ours_ms / theirs_ms);
    const double raw_ms = median(theirs_raw);
    std::printf("  pdftoppm -r 150 (PPM, no PNG encoding):           %9.1f ms  (%.1f ms/page)\n", raw_ms, raw_ms / 50);
    std::printf("  ratio renderer / pdftoppm PPM:                    %9.2f\n", ours_ms / raw_ms);

    // 2. The guard on 100 identical pages.
    std::vector<double> guard;
    for (int run = 0; run < runs; ++run) {
        ovra::testpdf::write_file(doc100_copy, bytes100);
        auto start = Clock::now();
        auto report = renderer.enforce_zero_pixel_diff(doc100, doc100_copy, "Auto-Fix");
        guard.push_back(ms_since(start));
        if (!report.ok()) {
            std::fprintf(stderr, "guard failed: %s\n", report.error().c_str());
            return 1;
        }
    }
    const double guard_ms = median(guard);
    std::printf("zero-pixel guard, 100 pages (median of %d runs): %.1f ms  (%.1f ms/page)\n", runs, guard_ms,
                guard_ms / 100);

    // 3. Binding and releasing the library alone (an operation on a missing file binds, initialises,
    //    fails to read, destroys and unloads), and a whole page-count operation on one page.
    const std::string missing = scratch + "/missing.pdf";
    std::vector<double> bind, count;
    for (int i = 0; i < 50; ++i) {
        auto start = Clock::now();
        if (renderer.page_count(missing).ok()) {
            std::fprintf(stderr, "page_count of a missing file succeeded\n");
            return 1;
        }
        bind.push_back(ms_since(start));
        start = Clock::now();
        if (!renderer.page_count(one_page).ok()) return 1;
        count.push_back(ms_since(start));
    }
    std::printf("bind + init + destroy + unload (median of 50): %.3f ms\n", median(bind));
    std::printf("page_count of a one-page file, whole operation (median of 50): %.3f ms\n", median(count));

    std::filesystem::remove_all(scratch);
    return 0;
}
