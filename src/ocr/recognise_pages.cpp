#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <fstream>
#include <mutex>
#include <thread>

#include "ocr.hpp"
#include "pdfium_renderer.hpp"

namespace ovra::ocr {

namespace {

// Wide enough for small print, small enough to keep one page image per worker in memory.
constexpr std::uint16_t kRenderWidth = 1800;

// One core is left to the render child, which serves the pages one at a time, and to the window. Beyond eight
// recognisers the render child can no longer keep up (a scanned page takes it about a tenth of a page's
// recognition); each recogniser with Chinese data and a page holds up to about 400 MB.
constexpr std::size_t kMaxWorkers = 8;
constexpr std::uint64_t kMemoryPerWorker = 512ull * 1024 * 1024;

// MemAvailable of /proc/meminfo in bytes, when it can be read.
std::optional<std::uint64_t> available_memory() {
    std::ifstream meminfo("/proc/meminfo");
    for (std::string line; std::getline(meminfo, line);) {
        unsigned long long kib = 0;
        if (std::sscanf(line.c_str(), "MemAvailable: %llu kB", &kib) == 1) return std::uint64_t{kib} * 1024;
    }
    return std::nullopt;
}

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

std::size_t recognition_workers(unsigned cores, std::optional<std::uint64_t> available_memory, std::size_t pages) {
    std::size_t workers = std::min<std::size_t>(cores > 1 ? cores - 1 : 1, kMaxWorkers);
    if (available_memory) workers = std::min<std::size_t>(workers, *available_memory / kMemoryPerWorker);
    workers = std::min(workers, pages);
    return std::max<std::size_t>(workers, 1);
}

Result<OfflineOcrResult> recognise_pages(const PageSource& source, const std::string& pdf_path,
                                         const std::optional<std::vector<std::uint64_t>>& pages,
                                         const std::optional<std::string>& language, std::string_view layout,
                                         const Recogniser& recognise, const PageProgress& progress,
                                         std::size_t workers) {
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
    if (workers == 0)
        workers = recognition_workers(std::thread::hardware_concurrency(), available_memory(), list.size());
    workers = std::min(workers, list.size());

    const std::optional<std::string_view> hint = language ? std::optional<std::string_view>(*language) : std::nullopt;
    struct Done {
        std::string engine;
        bool multi_column = false;
    };
    std::vector<std::optional<OcrPageResult>> recognised(list.size());
    std::vector<Done> done(list.size());

    // The calling thread announces and renders the pages in list order (the render child serves one page at
    // a time anyway); the workers recognise them. At most `workers` rendered pages wait, so page images in
    // memory stay below twice the workers.
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::pair<std::size_t, std::vector<std::uint8_t>>> waiting;
    bool closed = false;
    std::optional<std::size_t> failed_at;
    std::string failure;
    std::exception_ptr thrown;
    // Keeps the failure of the page first in the list: the one a loop over the list would have stopped at.
    const auto fail = [&](std::size_t i, std::string message, std::exception_ptr exception) {
        std::lock_guard held(lock);
        if (!failed_at || i < *failed_at) {
            failed_at = i;
            failure = std::move(message);
            thrown = std::move(exception);
        }
        changed.notify_all();
    };
    const auto work = [&] {
        for (;;) {
            std::pair<std::size_t, std::vector<std::uint8_t>> page;
            {
                std::unique_lock held(lock);
                changed.wait(held, [&] { return closed || !waiting.empty(); });
                if (waiting.empty()) return;
                page = std::move(waiting.front());
                waiting.pop_front();
                changed.notify_all();
                if (failed_at && page.first > *failed_at) continue;  // past a failed page: never reached
            }
            const std::size_t i = page.first;
            try {
                auto found = recognise(page.second, hint);
                page.second = {};
                if (!found) {
                    fail(i, found.error(), nullptr);
                    continue;
                }
                OcrPageResult result{list[i], std::move(found.value().lines)};
                done[i].multi_column = sort_ocr_lines(result.lines, layout);
                done[i].engine = std::move(found.value().engine);
                recognised[i] = std::move(result);
            } catch (...) {
                fail(i, "", std::current_exception());
            }
        }
    };
    const auto close = [&] {
        std::lock_guard held(lock);
        closed = true;
        changed.notify_all();
    };

    // Always on threads of their own, also for one worker: a recogniser keeps its language data for as long as
    // its thread lives, which for the caller's thread may be the whole session.
    std::vector<std::thread> threads;
    threads.reserve(workers);
    std::size_t at = list.size();  // the page being announced and rendered
    try {
        for (std::size_t w = 0; w < workers; ++w) threads.emplace_back(work);
        for (std::size_t i = 0; i < list.size(); ++i) {
            at = i;
            {
                std::unique_lock held(lock);
                changed.wait(held, [&] { return failed_at || waiting.size() < workers; });
                if (failed_at) break;
            }
            if (progress) progress(i + 1, list.size());
            auto png = source.render_png(pdf_path, list[i], kRenderWidth);
            if (!png) {
                fail(i, png.error(), nullptr);
                break;
            }
            std::lock_guard held(lock);
            waiting.emplace_back(i, std::move(png).value());
            changed.notify_all();
        }
    } catch (...) {
        // Out of the source, `progress`, or no thread to be had: the workers finish what they took.
        fail(at, "", std::current_exception());
    }
    close();
    for (std::thread& t : threads) t.join();

    if (thrown) std::rethrow_exception(thrown);
    if (failed_at) return err(failure);

    OfflineOcrResult out;
    bool multi_column = false;
    for (std::size_t i = 0; i < list.size(); ++i) {
        out.engine = std::move(done[i].engine);
        multi_column = done[i].multi_column || multi_column;
        out.total_lines += recognised[i]->lines.size();
        out.pages.push_back(std::move(*recognised[i]));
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
