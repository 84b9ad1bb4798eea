/*
 * Turns renderer calls into requests that a separate render child serves with pdfium, and serves
 * them there. Each public PdfiumRenderer method packs a Request with encode_request and hands it
 * to run, which waits for a turn, takes the lock, and passes the bytes with memory and per-page
 * time limits to the RenderServer. On the other side, serve decodes the bytes, binds pdfium and
 * loads the document for that one operation only, runs the page, crop, thumbnail or diff work, and
 * returns the encoded result. The library directory is chosen once, beforehand, from an ordered
 * list of candidate folders.
 */
#include "pdfium_renderer.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <unordered_set>

#include "image_codec.hpp"
#include "isolated_render.hpp"
#include "pdfium_library.hpp"
#include "renderer_internal.hpp"

#ifndef OVRA_SOURCE_DIR
// When the build gives no source directory, the empty string makes library_dir_candidates skip the
// source-tree folders.
#define OVRA_SOURCE_DIR ""
#endif

namespace ovra {
namespace {

constexpr std::uint32_t kOcrMaxHeight = 2400;
// Crops always render at this width, whatever width was asked for, so the crop box is scaled
// against a bitmap 1100 pixels wide.
constexpr std::uint32_t kCropRenderWidth = 1100;
constexpr std::uint32_t kThumbnailMaxHeight = 520;
constexpr std::uint16_t kThumbnailMinWidth = 100;
constexpr std::uint16_t kThumbnailMaxWidth = 320;
// Only this many entries of the page list are looked at; zeros, out-of-range numbers and
// duplicates still use up places.
constexpr std::size_t kThumbnailBatchLimit = 48;
constexpr int kThumbnailQuality = 82;

std::string join(const std::string& dir, const char* tail) { return (std::filesystem::path(dir) / tail).string(); }

// stat follows symbolic links, so a link to a regular file also counts as present.
bool is_regular_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The page index for a page number from 1; 0 asks for the first page.
std::uint64_t page_index(std::uint64_t page) { return page == 0 ? 0 : page - 1; }

// Why a page could not be opened: a number past the last page, or a page the file cannot give.
std::string page_failure(const pdfium::Document& doc, std::uint64_t page, const std::string& why) {
    // A page within the count that still fails is reported with the library's text alone; for page
    // 5 of a 3-page file the text reads "PDFium page 5 out of bounds: ...".
    if (page_index(page) < doc.page_count()) return "PDFium " + why;
    return "PDFium page " + std::to_string(page) + " out of bounds: " + why;
}

// Opens and renders one page to RGB and encodes it as a PNG without row filters.
Result<PngPageBytes> render_rgb_png(const pdfium::Library& lib, const pdfium::Document& doc, std::uint64_t page,
                                    std::uint16_t width, std::uint32_t max_height) {
    // A max_height of 0 puts no cap on the height. The PNG is encoded straight from the library's
    // BGRA bitmap, without an Image copy.
    auto opened = pdfium::open_page(lib, doc, page_index(page));
    if (!opened.ok()) return err(page_failure(doc, page, opened.error()));
    auto rendered = pdfium::render_bitmap(lib, *opened.value(), width, max_height);
    if (!rendered.ok()) return err("PDFium render failed: " + rendered.error());
    const pdfium::Bitmap& bitmap = *rendered.value();
    auto png = image_codec::encode_png_rgb(bitmap);
    if (!png.ok()) return err("PNG encode error: " + png.error());
    // The sizes are those of the bitmap, which can be narrower than the requested width when
    // max_height lowers the scale.
    return PngPageBytes{std::move(png).value(), bitmap.width(), bitmap.height()};
}

// Clamps a crop edge into 0..limit-1 and truncates it to a whole pixel.
std::uint32_t clamp_edge(double edge, std::uint32_t limit) {
    // The edge is clamped to 0..limit-1 as a double before truncation, so -5 gives 0 and 1200.7
    // with limit 1100 gives 1099.
    edge = std::clamp(edge, 0.0, static_cast<double>(limit) - 1.0);
    return static_cast<std::uint32_t>(edge);
}

// Clamps a crop extent into 16..remaining (remaining wins when smaller) and truncates it.
std::uint32_t clamp_extent(double extent, std::uint32_t remaining) {
    // An extent of 10 with 500 remaining gives 16; an extent of 40 with 5 remaining gives 5.
    extent = std::min(std::max(extent, 16.0), static_cast<double>(remaining));
    return static_cast<std::uint32_t>(extent);
}

}  // namespace

// ordered_json keeps the keys in insertion order: page, width, height, dataUrl.
ordered_json to_json(const RenderedPage& page) {
    ordered_json out = ordered_json::object();
    out["page"] = page.page;
    out["width"] = page.width;
    out["height"] = page.height;
    out["dataUrl"] = page.data_url;
    return out;
}

namespace renderer_internal {

// The candidates are ordered from first choice to last: the OVRA_PDFIUM_DIR variable (ignored when
// it is not valid UTF-8), three folders under the resource directory, then, outside a bundle only,
// the source tree and the working directory.
std::vector<std::string> library_dir_candidates(const std::optional<std::string>& resource_dir, bool bundled) {
    std::vector<std::string> candidates;
    if (const char* env = std::getenv("OVRA_PDFIUM_DIR"); env && is_valid_utf8(env))
        candidates.push_back(strip_windows_verbatim_prefix(env));
    if (resource_dir) {
        std::string base = strip_windows_verbatim_prefix(*resource_dir);
        candidates.push_back(join(base, "pdfium"));
        candidates.push_back(join(base, "resources/pdfium"));
        candidates.push_back(join(base, "libs/pdfium/lib"));
    }
    // A bundle never loads a library from the working directory or the machine it was built on.
    if (bundled) return candidates;
    // The source tree's resources folder, where the install step puts the library during development.
    if (std::string source_dir = OVRA_SOURCE_DIR; !source_dir.empty()) {
        std::string base = strip_windows_verbatim_prefix(join(source_dir, "resources"));
        candidates.push_back(join(base, "libs/pdfium/lib"));
        candidates.push_back(join(base, "libs/pdfium/bin"));
    }
    // This overload of current_path reports failure through ec and does not throw; when it fails,
    // the working-directory candidates are simply left out.
    std::error_code ec;
    std::filesystem::path cwd = std::filesystem::current_path(ec);
    if (!ec) {
        std::string base = strip_windows_verbatim_prefix(cwd.string());
        candidates.push_back(join(base, "resources/libs/pdfium/lib"));
        candidates.push_back(join(base, "libs/pdfium/lib"));
    }
    return candidates;
}

// Returns the first candidate that holds a regular file named libpdfium.so. The file is only
// looked for here, not loaded. An empty list also ends in the error.
Result<std::string> pick_library_dir(const std::vector<std::string>& candidates) {
    for (const auto& dir : candidates)
        if (is_regular_file(join(dir, pdfium::kLibraryFileName))) return strip_windows_verbatim_prefix(dir);
    return err(std::string("Could not find ") + pdfium::kLibraryFileName +
               " in any candidate directory: " + quoted_path_list(candidates));
}

}  // namespace renderer_internal

Result<std::string> PdfiumRenderer::resolve_lib_dir(const std::optional<std::string>& resource_dir) {
    return renderer_internal::pick_library_dir(
        renderer_internal::library_dir_candidates(resource_dir, running_from_bundle()));
}

namespace {

// The page is opened before the box is checked, so a bad page number is reported ahead of a
// non-finite box. The box values are scaled by the rendered width and height, as left, top, width
// and height.
Result<std::string> crop_png(const pdfium::Library& lib, const pdfium::Document& doc, std::uint64_t page,
                             const std::array<double, 4>& box) {
    auto opened = pdfium::open_page(lib, doc, page_index(page));
    if (!opened.ok()) return err(page_failure(doc, page, opened.error()));
    if (!std::all_of(box.begin(), box.end(), [](double v) { return std::isfinite(v); }))
        return err("PDFium render failed: the crop box holds a number that is not finite");
    // Four channels (RGBA) at kCropRenderWidth, with no height cap.
    auto rendered = pdfium::render_page(lib, *opened.value(), kCropRenderWidth, 0, 4);
    if (!rendered.ok()) return err("PDFium render failed: " + rendered.error());
    const pdfium::Image& image = rendered.value();

    const double W = image.width;
    const double H = image.height;
    // Padding is 1.5% of each side, but at least 8 pixels. For a 1100x1424 render and box (0.1,
    // 0.2, 0.5, 0.3): pad 16.5 and 21.36, left 93, top 263, width 583, height 469.
    const double pad_x = std::max(0.015 * W, 8.0);
    const double pad_y = std::max(0.015 * H, 8.0);
    const std::uint32_t left = clamp_edge(box[0] * W - pad_x, image.width);
    const std::uint32_t top = clamp_edge(box[1] * H - pad_y, image.height);
    // Near the right or bottom border the crop is the strip that remains, which may be under 16 pixels.
    const std::uint32_t crop_w = clamp_extent(2.0 * pad_x + box[2] * W, image.width - left);
    const std::uint32_t crop_h = clamp_extent(2.0 * pad_y + box[3] * H, image.height - top);

    pdfium::Image crop;
    crop.width = crop_w;
    crop.height = crop_h;
    crop.channels = 4;
    // The clamps keep left+crop_w within the image width and top+crop_h within its height, so each
    // row copy stays inside the source image.
    crop.pixels.resize(static_cast<std::size_t>(crop_w) * crop_h * 4);
    const std::size_t src_row = static_cast<std::size_t>(image.width) * 4;
    const std::size_t dst_row = static_cast<std::size_t>(crop_w) * 4;
    for (std::size_t y = 0; y < crop_h; ++y)
        std::copy_n(image.pixels.data() + (top + y) * src_row + static_cast<std::size_t>(left) * 4, dst_row,
                    crop.pixels.data() + y * dst_row);
    auto png = image_codec::encode_png(crop);
    if (!png.ok()) return err("PNG crop encode error: " + png.error());
    // The PNG is returned as a data URL string, not as raw bytes.
    return image_codec::data_url("image/png", png.value());
}

}  // namespace

namespace {

// Page numbers here start at 1. Zeros, numbers past the last page and repeats are skipped without
// error, and output follows request order. A failure on any page that is kept fails the whole
// batch.
Result<std::vector<RenderedPage>> thumbnails(const pdfium::Library& lib, const pdfium::Document& doc,
                                             const std::vector<std::uint64_t>& pages, std::uint16_t width) {
    const std::uint64_t count = doc.page_count();
    // Widths are clamped to 100..320, so a request for 50 renders at 100.
    const std::uint16_t target = std::clamp(width, kThumbnailMinWidth, kThumbnailMaxWidth);

    std::vector<RenderedPage> out;
    std::unordered_set<std::uint64_t> taken;
    const std::size_t considered = std::min(pages.size(), kThumbnailBatchLimit);
    for (std::size_t i = 0; i < considered; ++i) {
        const std::uint64_t page = pages[i];
        // insert returns false in .second for a page already taken. For pages [3, 0, 3, 9] of a
        // 5-page file, only page 3 is rendered.
        if (page == 0 || page > count || !taken.insert(page).second) continue;
        const std::string number = std::to_string(page);
        auto opened = pdfium::open_page(lib, doc, page - 1);
        // open_page's messages already name the page, so no number is added here.
        if (!opened.ok()) return err("PDFium thumbnail " + opened.error());
        auto image = pdfium::render_page(lib, *opened.value(), target, kThumbnailMaxHeight, 3);
        if (!image.ok()) return err("PDFium thumbnail render failed on p." + number + ": " + image.error());
        auto jpeg = image_codec::encode_jpeg(image.value(), kThumbnailQuality);
        if (!jpeg.ok()) return err("JPEG thumbnail encode error on p." + number + ": " + jpeg.error());
        out.push_back(RenderedPage{page, image.value().width, image.value().height,
                                   image_codec::data_url("image/jpeg", jpeg.value())});
    }
    return out;
}

}  // namespace

// ---- operations in the render child ----------------------------------------------------------------

namespace {

// The values start at 1 and travel as one byte. decode_request casts any byte to Op, and values
// outside the enum fall through to the final error in serve.
enum class Op : std::uint8_t { PageCount = 1, Page, PageBytes, Crop, Thumbnails, VisualDiff };

// One operation as the child receives it; fields an operation does not use stay empty.
struct Request {
    Op op = Op::PageCount;
    std::string lib_dir{};
    std::string path{};
    std::string second_path{};
    std::uint64_t page = 0;
    std::uint16_t width = 0;
    std::array<double, 4> box{};
    std::vector<std::uint64_t> pages{};
};

// The field order must match decode_request exactly: op, three strings, page, width, four box
// values, page count, pages. Every field is written even when the operation does not use it.
std::string encode_request(const Request& q) {
    renderer_internal::ByteWriter w;
    w.number(static_cast<std::uint8_t>(q.op));
    for (const std::string* text : {&q.lib_dir, &q.path, &q.second_path}) w.bytes(text->data(), text->size());
    w.number(q.page);
    w.number(q.width);
    for (double v : q.box) w.number(v);
    w.number<std::uint64_t>(q.pages.size());
    for (std::uint64_t page : q.pages) w.number(page);
    return w.take();
}

// Any field cut short fails the decode, and so does a false r.done() at the end. q may be partly
// filled when false is returned.
bool decode_request(const std::string& bytes, Request& q) {
    renderer_internal::ByteReader r(bytes);
    std::uint8_t op = 0;
    std::uint64_t count = 0;
    if (!(r.number(op) && r.bytes(q.lib_dir) && r.bytes(q.path) && r.bytes(q.second_path) && r.number(q.page) &&
          r.number(q.width) && r.number(q.box[0]) && r.number(q.box[1]) && r.number(q.box[2]) && r.number(q.box[3]) &&
          r.number(count)))
        return false;
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint64_t page = 0;
        if (!r.number(page)) return false;
        q.pages.push_back(page);
    }
    q.op = static_cast<Op>(op);
    return r.done();
}

// Binds pdfium, loads the request's document and runs `body(lib, doc)` while both are open. The binding
// ends with the operation: no library state is carried from one operation to the next.
template <typename T, typename Body>
std::string serve_with_document(const Request& q, const char* purpose, Body&& body) {
    // lib is declared before doc, so doc is destroyed first. Pages opened inside body are
    // destroyed before either. This keeps Library's rule that its documents and pages are gone
    // before it is.
    return renderer_internal::serve_operation<T>([&]() -> Result<T> {
        auto lib = pdfium::bind_pdfium(q.lib_dir);
        if (!lib.ok()) return err(lib.error());
        auto doc = pdfium::load_pdf_document(*lib.value(), q.path, purpose);
        if (!doc.ok()) return err(doc.error());
        return body(*lib.value(), *doc.value());
    });
}

// What the render child runs for each request.
std::string serve(const std::string& bytes) {
    // An unreadable request is answered as a failed uint32_t result, since the operation is
    // unknown.
    Request q;
    if (!decode_request(bytes, q))
        return renderer_internal::encode_result<std::uint32_t>(
            err("PDFium render failed: the request could not be read"));
    switch (q.op) {
        case Op::PageCount:
            return serve_with_document<std::uint32_t>(q, "for page count",
                                                      [](const pdfium::Library&, const pdfium::Document& doc) {
                                                          return Result<std::uint32_t>(doc.page_count());
                                                      });
        case Op::Page:
            return serve_with_document<RenderedPage>(
                q, "for page render",
                [&](const pdfium::Library& lib, const pdfium::Document& doc) -> Result<RenderedPage> {
                    auto png = render_rgb_png(lib, doc, q.page, q.width, 0);
                    if (!png.ok()) return err(png.error());
                    return RenderedPage{q.page, png.value().width, png.value().height,
                                        image_codec::data_url("image/png", png.value().png)};
                });
        case Op::PageBytes:
            return serve_with_document<PngPageBytes>(
                q, "for OCR", [&](const pdfium::Library& lib, const pdfium::Document& doc) {
                    return render_rgb_png(lib, doc, q.page, q.width, kOcrMaxHeight);
                });
        case Op::Crop:
            return serve_with_document<std::string>(q, "for figure crop",
                                                    [&](const pdfium::Library& lib, const pdfium::Document& doc) {
                                                        return crop_png(lib, doc, q.page, q.box);
                                                    });
        case Op::Thumbnails:
            return serve_with_document<std::vector<RenderedPage>>(
                q, "for thumbnails", [&](const pdfium::Library& lib, const pdfium::Document& doc) {
                    return thumbnails(lib, doc, q.pages, q.width);
                });
        // No document is loaded here; compare_in_process receives both paths and the bound
        // library.
        case Op::VisualDiff:
            return renderer_internal::serve_operation<VisualDiffReport>([&]() -> Result<VisualDiffReport> {
                auto lib = pdfium::bind_pdfium(q.lib_dir);
                if (!lib.ok()) return err(lib.error());
                return renderer_internal::compare_in_process(*lib.value(), q.path, q.second_path);
            });
    }
    // Reached only for an op byte outside the enum, because the switch has no default.
    return renderer_internal::encode_result<std::uint32_t>(err("PDFium render failed: unknown request"));
}

}  // namespace

// The server is given serve as the function to run for each request, and the limits start from the
// defaults.
PdfiumRenderer::PdfiumRenderer(std::string lib_dir)
    : lib_dir_(strip_windows_verbatim_prefix(lib_dir)),
      memory_bytes_(renderer_internal::kDefaultRenderLimits.memory_bytes),
      time_per_page_(renderer_internal::kDefaultRenderLimits.per_page),
      server_(std::make_unique<renderer_internal::RenderServer>(&serve)),
      turns_(std::make_unique<renderer_internal::TurnQueue>()) {}

PdfiumRenderer::~PdfiumRenderer() = default;

// Waits for the turn before taking the mutex. The Release guard gives the turn back on every
// return after take succeeds, including a poisoned mutex. A refused turn returns at once and has
// nothing to release.
template <class T>
Result<T> PdfiumRenderer::run(const std::string& request, const RenderTurn& turn) {
    if (!turns_->take(turn)) return err(std::string(kRenderSuperseded));
    struct Release {
        renderer_internal::TurnQueue& turns;
        ~Release() { turns.release(); }
    } release{*turns_};
    auto guard = lock_.lock();
    if (!guard) return err("PDFium mutex poisoned");
    // Running out of memory fails this operation only; it must not poison the lock for the session.
    return renderer_internal::failing_on_out_of_memory<T>([&]() -> Result<T> {
        // The current memory and per-page time limits go with each call, and the child's bytes are
        // decoded as T.
        return renderer_internal::decode_result<T>(server_->call({memory_bytes_, time_per_page_}, request));
    });
}

// No turn is passed here, unlike render_page_png and the thumbnail batch.
Result<std::uint32_t> PdfiumRenderer::page_count(const std::string& pdf_path) {
    return run<std::uint32_t>(encode_request(Request{.op = Op::PageCount, .lib_dir = lib_dir_, .path = pdf_path}));
}

Result<RenderedPage> PdfiumRenderer::render_page_png(const std::string& pdf_path, std::uint64_t page,
                                                     std::uint16_t width, const RenderTurn& turn) {
    return run<RenderedPage>(
        encode_request(Request{.op = Op::Page, .lib_dir = lib_dir_, .path = pdf_path, .page = page, .width = width}),
        turn);
}

// OCR renders are capped at kOcrMaxHeight pixels tall, while render_page_png is not capped.
Result<PngPageBytes> PdfiumRenderer::render_page_png_bytes(const std::string& pdf_path, std::uint64_t page,
                                                           std::uint16_t width) {
    return run<PngPageBytes>(encode_request(
        Request{.op = Op::PageBytes, .lib_dir = lib_dir_, .path = pdf_path, .page = page, .width = width}));
}

// No width is sent, because crop_png always renders at kCropRenderWidth.
Result<std::string> PdfiumRenderer::render_crop_png(const std::string& pdf_path, std::uint64_t page,
                                                    const std::array<double, 4>& box) {
    return run<std::string>(
        encode_request(Request{.op = Op::Crop, .lib_dir = lib_dir_, .path = pdf_path, .page = page, .box = box}));
}

Result<std::vector<RenderedPage>> PdfiumRenderer::render_thumbnails_batch(const std::string& pdf_path,
                                                                          const std::vector<std::uint64_t>& pages,
                                                                          std::uint16_t width, const RenderTurn& turn) {
    return run<std::vector<RenderedPage>>(
        encode_request(
            Request{.op = Op::Thumbnails, .lib_dir = lib_dir_, .path = pdf_path, .width = width, .pages = pages}),
        turn);
}

void PdfiumRenderer::recheck_waiting() { turns_->recheck(); }

// The original goes in path and the rewritten file in second_path, which compare_in_process
// receives in that order.
Result<VisualDiffReport> PdfiumRenderer::verify_visual_diff(const std::string& original_path,
                                                            const std::string& rewritten_path) {
    return run<VisualDiffReport>(encode_request(
        Request{.op = Op::VisualDiff, .lib_dir = lib_dir_, .path = original_path, .second_path = rewritten_path}));
}

}  // namespace ovra
