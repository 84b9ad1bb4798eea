// The 150 DPI comparison of an original with a rewritten file, and the guard that discards a rewrite
// that changes a single pixel.
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "pdfium_library.hpp"
#include "pdfium_renderer.hpp"
#include "renderer_internal.hpp"

namespace ovra {
namespace {

// The largest counter value doubles as the marker that the two files have different page counts;
// enforce_zero_pixel_diff tests totalChangedPixels against it to pick its message.
constexpr std::uint64_t kPageCountChanged = std::numeric_limits<std::uint64_t>::max();
// A page whose two renders differ in size counts as this flat number of changed pixels, since its
// pixels cannot be paired.
constexpr std::uint64_t kSizeMismatchPixels = 1'000'000;
// The largest RMSE 8-bit channels allow, reported whenever a page cannot be compared pixel by
// pixel.
constexpr double kMaxRmse = 255.0;

// Clamps at the maximum instead of wrapping: with a = max - 1 and b = 5, max - 5 < a, so the
// result is max.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > kPageCountChanged - b ? kPageCountChanged : a + b;
}

}  // namespace

namespace renderer_internal {

std::string three_decimals(double value) {
    // printf would follow LC_NUMERIC, which GTK sets from the user's environment ("0,001" in German).
    char text[400];  // room for any double in fixed form
    // to_chars ignores the locale; fixed with precision 3 turns 12.3456 into "12.346".
    auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 3);
    // to_chars writes no terminator, so the string is built from the range up to result.ptr.
    return std::string(text, result.ptr);
}

Result<std::uint32_t> comparison_width(float width_pt) {
    // Points are 1/72 inch, so a 612 pt page gives 612 / 72 * 150 = 1275 pixels, computed in
    // float.
    float pixels = std::round(width_pt / 72.0f * 150.0f);
    // Checked before clamping: fmax returns its other operand for NaN, so a NaN width would
    // otherwise silently become 300.
    if (!std::isfinite(pixels)) return err("page width is not a finite number of points");
    // For example, 100 pt gives 208 and is raised to 300; 2000 pt gives 4167 and is lowered to
    // 2400.
    pixels = std::fmin(std::fmax(pixels, 300.0f), 2400.0f);
    return static_cast<std::uint32_t>(pixels);
}

}  // namespace renderer_internal

// ordered_json keeps the keys in insertion order.
ordered_json to_json(const VisualDiffReport& report) {
    ordered_json out = ordered_json::object();
    out["pagesCompared"] = report.pagesCompared;
    out["totalChangedPixels"] = report.totalChangedPixels;
    out["maxPageRmse"] = report.maxPageRmse;
    out["zeroPixelDiff"] = report.zeroPixelDiff;
    return out;
}

namespace renderer_internal {

Result<VisualDiffReport> compare_in_process(const pdfium::Library& lib, const std::string& original_path,
                                            const std::string& rewritten_path) {
    auto before = pdfium::load_pdf_document(lib, original_path, "before");
    if (!before.ok()) return err(before.error());
    auto after = pdfium::load_pdf_document(lib, rewritten_path, "after");
    if (!after.ok()) return err(after.error());

    const std::uint32_t pages = before.value()->page_count();
    const std::uint32_t pages_after = after.value()->page_count();
    // No page is rendered: the report names the smaller count as compared, the sentinel as changed
    // pixels and the maximum RMSE.
    if (pages != pages_after) return VisualDiffReport{std::min(pages, pages_after), kPageCountChanged, kMaxRmse, false};

    std::uint64_t total = 0;
    double max_rmse = 0.0;
    for (std::uint32_t index = 0; index < pages; ++index) {
        auto page_before = pdfium::open_page(lib, *before.value(), index);
        if (!page_before.ok()) return err(page_before.error());
        auto page_after = pdfium::open_page(lib, *after.value(), index);
        if (!page_after.ok()) return err(page_after.error());
        // Only the original page's width is used, and both pages render at it; if the rewrite
        // changed the page's proportions, the heights differ and the check below catches it.
        auto width = renderer_internal::comparison_width(page_before.value()->width_pt());
        if (!width.ok()) return err(width.error());
        auto image_before = pdfium::render_page(lib, *page_before.value(), width.value(), 0, 4);
        if (!image_before.ok()) return err(image_before.error());
        auto image_after = pdfium::render_page(lib, *page_after.value(), width.value(), 0, 4);
        if (!image_after.ok()) return err(image_after.error());
        const pdfium::Image& a = image_before.value();
        const pdfium::Image& b = image_after.value();

        if (a.width != b.width || a.height != b.height) {
            total = saturating_add(total, kSizeMismatchPixels);
            max_rmse = kMaxRmse;
            continue;
        }
        // Identical pages are the rule; one block compare settles them.
        if (a.pixels == b.pixels) continue;
        // Each pixel is read as four bytes, matching the i * 4 stride below.
        const std::size_t pixel_count = static_cast<std::size_t>(a.width) * a.height;
        double sum = 0.0;
        for (std::size_t i = 0; i < pixel_count; ++i) {
            const std::uint8_t* p = a.pixels.data() + i * 4;
            const std::uint8_t* q = b.pixels.data() + i * 4;
            // A pixel counts as changed if any of its four bytes differ, but only the first three
            // enter the RMSE, so a change in the fourth byte alone adds 0 to the sum.
            if (p[0] == q[0] && p[1] == q[1] && p[2] == q[2] && p[3] == q[3]) continue;
            total = saturating_add(total, 1);
            const int dr = p[0] - q[0];
            const int dg = p[1] - q[1];
            const int db = p[2] - q[2];
            // Mean squared channel difference: differences (3, 0, 0) add 9 / 3 = 3.
            sum += static_cast<double>(dr * dr + dg * dg + db * db) / 3.0;
        }
        // Averaged over every pixel of the page, unchanged ones included: a sum of 3 over 1000
        // pixels gives sqrt(0.003) ≈ 0.055.
        const double rmse = std::sqrt(sum / static_cast<double>(pixel_count));
        if (rmse > max_rmse) max_rmse = rmse;
    }
    // maxPageRmse is rounded to three decimals; zeroPixelDiff holds only when no pixel changed on
    // any page.
    return VisualDiffReport{pages, total, std::round(max_rmse * 1000.0) / 1000.0, total == 0};
}

}  // namespace renderer_internal

Result<VisualDiffReport> PdfiumRenderer::enforce_zero_pixel_diff(const std::string& original_path,
                                                                 const std::string& rewritten_path,
                                                                 const std::string& operation_title,
                                                                 VisualDiffReport* compared) {
    auto report = verify_visual_diff(original_path, rewritten_path);
    // The report is copied out before the verdict, so the caller also sees the numbers of a
    // rejected rewrite.
    if (report.ok() && compared != nullptr) *compared = report.value();
    if (!report.ok()) {
        ::unlink(rewritten_path.c_str());
        return err(operation_title + " aborted: 150 DPI visual safety verification failed (" + report.error() +
                   "). Output was discarded and original document was preserved.");
    }
    const VisualDiffReport& r = report.value();
    // Only this outcome keeps the rewritten file; every other path has unlinked it.
    if (r.zeroPixelDiff && r.totalChangedPixels == 0) return r;
    ::unlink(rewritten_path.c_str());
    // The sentinel separates a page-count change from ordinary pixel changes.
    if (r.totalChangedPixels == kPageCountChanged)
        return err(operation_title +
                   " aborted: output page count changed compared to the original PDF. Original document was "
                   "preserved untouched.");
    return err(operation_title + " aborted: 150 DPI visual safety check detected " +
               std::to_string(r.totalChangedPixels) + " changed pixel(s) (max RMSE " +
               renderer_internal::three_decimals(r.maxPageRmse) +
               "). Output was discarded to preserve visual fidelity.");
}

}  // namespace ovra
