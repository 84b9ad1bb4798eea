// Page rendering and the zero-pixel visual guard on top of the pdfium library.
//
// Each operation runs in a child process with a memory ceiling and a time limit per page: a file that
// would exhaust memory, hang or crash the library fails that operation with a message instead, and the
// next operation gets a fresh child. Inside the child the library is bound by name for every operation
// and released again afterwards, so no pdfium state outlives an operation. Operations take turns at the
// one child, in the order of their rank.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common.hpp"

namespace ovra {

namespace renderer_internal {
class RenderServer;
class TurnQueue;
}  // namespace renderer_internal

// A rendered page or thumbnail as the front end receives it.
struct RenderedPage {
    std::uint64_t page = 0;  // the page number as requested (0 stays 0)
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::string data_url;  // "data:image/png;base64,..." or "data:image/jpeg;base64,..."
};
// {"page","width","height","dataUrl"} in that order.
ordered_json to_json(const RenderedPage& page);

// Outcome of comparing an original with a rewritten file at 150 DPI.
struct VisualDiffReport {
    std::uint64_t pagesCompared = 0;
    std::uint64_t totalChangedPixels = 0;  // UINT64_MAX alone means the page counts differ
    double maxPageRmse = 0.0;
    bool zeroPixelDiff = false;
};
// {"pagesCompared","totalChangedPixels","maxPageRmse","zeroPixelDiff"} in that order.
ordered_json to_json(const VisualDiffReport& report);

// A page rendered to PNG bytes (the OCR input).
struct PngPageBytes {
    std::vector<std::uint8_t> png;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Where an operation stands in the queue in front of the render child. The next turn goes to the waiting
// operation of the lowest rank, then the one that came first; an operation whose `wanted` says no while
// it waits (the user scrolled on, another document opened) leaves without reaching the child.
struct RenderTurn {
    int rank = 1;
    std::function<bool()> wanted;  // none: always wanted
};
inline constexpr int kRankPageInView = 0;
inline constexpr int kRankDefault = 1;
inline constexpr int kRankThumbnail = 2;

// What an operation that left the queue unserved answers.
inline constexpr std::string_view kRenderSuperseded =
    "RENDER_SUPERSEDED: The page is no longer shown, so it was not rendered.";
static_assert(classify_error(kRenderSuperseded) == ErrorCode::render_superseded);

class PdfiumRenderer {
public:
    // lib_dir: the directory holding libpdfium.so (normally from resolve_lib_dir).
    explicit PdfiumRenderer(std::string lib_dir);
    ~PdfiumRenderer();  // ends the render child

    PdfiumRenderer(const PdfiumRenderer&) = delete;
    PdfiumRenderer& operator=(const PdfiumRenderer&) = delete;

    // Finds the directory holding libpdfium.so: $OVRA_PDFIUM_DIR, then the resource directory, then the
    // development locations (never in a bundle). Fails with "Could not find libpdfium.so in any candidate directory:
    // [...]".
    static Result<std::string> resolve_lib_dir(const std::optional<std::string>& resource_dir);

    const std::string& lib_dir() const { return lib_dir_; }

    // Number of pages of the PDF at pdf_path.
    Result<std::uint32_t> page_count(const std::string& pdf_path);

    // Page n (from 1; 0 means the first page) as a PNG data URL, `width` pixels wide; kRenderSuperseded
    // when `turn` is no longer wanted before its turn comes.
    Result<RenderedPage> render_page_png(const std::string& pdf_path, std::uint64_t page, std::uint16_t width,
                                         const RenderTurn& turn = {});

    // Page n as PNG bytes, `width` pixels wide and at most 2400 pixels high.
    Result<PngPageBytes> render_page_png_bytes(const std::string& pdf_path, std::uint64_t page, std::uint16_t width);

    // A padded crop of page n as a PNG data URL (RGBA). box = x, y, w, h as fractions of the page,
    // origin at the top-left corner.
    Result<std::string> render_crop_png(const std::string& pdf_path, std::uint64_t page,
                                        const std::array<double, 4>& box);

    // JPEG thumbnails of up to the first 48 entries of `pages`, skipping 0, pages past the end and repeats.
    Result<std::vector<RenderedPage>> render_thumbnails_batch(const std::string& pdf_path,
                                                              const std::vector<std::uint64_t>& pages,
                                                              std::uint16_t width, const RenderTurn& turn = {});

    // Asks the waiting operations again whether they are still wanted (after what they depend on changed).
    void recheck_waiting();

    // Renders every page of both files at 150 DPI and counts the pixels that differ.
    Result<VisualDiffReport> verify_visual_diff(const std::string& original_path, const std::string& rewritten_path);

    // Passes only an output without a single changed pixel. On any other outcome the file at
    // rewritten_path is deleted and the error names operation_title (e.g. "Auto-Fix"). `compared`,
    // when given, receives the comparison whenever one ran, also for a rejected output.
    Result<VisualDiffReport> enforce_zero_pixel_diff(const std::string& original_path,
                                                     const std::string& rewritten_path,
                                                     const std::string& operation_title,
                                                     VisualDiffReport* compared = nullptr);

    // Marks the renderer's lock as left by a failed holder (tests of the poisoned path).
    void poison_lock_for_testing() { lock_.poison(); }

    // Lowers the memory an operation may add and the time a page may take (tests of the limits).
    void set_limits_for_testing(std::uint64_t memory_bytes, std::chrono::milliseconds per_page) {
        memory_bytes_ = memory_bytes;
        time_per_page_ = per_page;
    }

private:
    // Sends one encoded request to the render child under the lock and decodes its result.
    template <class T>
    Result<T> run(const std::string& request, const RenderTurn& turn = {});

    std::string lib_dir_;
    std::uint64_t memory_bytes_;
    std::chrono::milliseconds time_per_page_;
    std::unique_ptr<renderer_internal::RenderServer> server_;
    std::unique_ptr<renderer_internal::TurnQueue> turns_;
    PoisonableMutex<Unit> lock_;
};

}  // namespace ovra
