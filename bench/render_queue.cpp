// The render queue on a slow document, driven through the command dispatcher the way the front end drives it: a
// document whose every page inflates a large content stream opens at page 1 (its page and the rail's first eight
// thumbnails asked for), and one second later the user jumps to page 30 (its page and the thumbnails around it).
// Prints when each reply came, how long the page the user looks at took, and how many pages the render child drew.
//
// Usage: render_queue [GIB_PER_PAGE]   (default 0.5; run where the renderer finds pdfium, or set OVRA_PDFIUM_DIR)
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "app_state.hpp"
#include "dispatcher.hpp"
#include "pdf_writer.hpp"
#include "pdfium_renderer.hpp"
#include "snapshot_store.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// `pages` pages that all draw one content stream inflating to `inflated` bytes.
std::string slow_document(int pages, std::uint64_t inflated) {
    using ovra::testpdf::PdfBuilder;
    const std::string twice = PdfBuilder::deflate(ovra::testpdf::deflate_repeated(' ', inflated), Z_BEST_COMPRESSION);
    PdfBuilder b;
    const int catalog = b.reserve();
    const int tree = b.reserve();
    const int content = b.add_stream("/Filter [/FlateDecode /FlateDecode]", twice);
    std::string kids;
    for (int i = 0; i < pages; ++i) {
        kids += std::to_string(b.add("<< /Type /Page /Parent " + std::to_string(tree) +
                                     " 0 R /MediaBox [0 0 612 792] /Resources << >> /Contents " +
                                     std::to_string(content) + " 0 R >>")) +
                " 0 R ";
    }
    b.set(tree, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
    b.set(catalog, "<< /Type /Catalog /Pages " + std::to_string(tree) + " 0 R >>");
    return b.finish(catalog);
}

struct Log {
    std::mutex m;
    std::condition_variable cv;
    int open = 0;
    int drawn = 0;
    Clock::time_point start = Clock::now();
    double page30 = -1;
    double last = 0;

    double now() { return std::chrono::duration<double>(Clock::now() - start).count(); }
};

void send(ovra::Dispatcher& d, Log& log, const std::string& name, const std::string& cmd, const std::string& args) {
    {
        std::lock_guard lock(log.m);
        ++log.open;
    }
    auto call = ovra::make_command_call(cmd, args);
    const bool known = d.dispatch(std::move(call).value(), [&log, name, cmd](std::string reply) {
        std::lock_guard lock(log.m);
        const double t = log.now();
        const auto value = ovra::json::parse(reply);
        int drawn = 0;
        if (value["ok"] == true) drawn = cmd == "render_page" ? 1 : static_cast<int>(value["value"].size());
        if (cmd != "set_pages_in_view") {
            std::printf("%6.1f s  %-26s %s\n", t, name.c_str(),
                        value["ok"] == true ? ("drew " + std::to_string(drawn)).c_str()
                                            : value["error"].get<std::string>().substr(0, 40).c_str());
            log.last = t;
        }
        log.drawn += drawn;
        if (name == "page 30") log.page30 = t;
        --log.open;
        log.cv.notify_all();
    });
    if (!known) {  // a core without this command
        std::lock_guard lock(log.m);
        --log.open;
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const double gib = argc > 1 ? std::atof(argv[1]) : 0.5;
    auto lib = ovra::PdfiumRenderer::resolve_lib_dir(std::nullopt);
    if (!lib.ok()) {
        std::fprintf(stderr, "%s\n", lib.error().c_str());
        return 1;
    }
    const std::string dir = ovra::temp_dir() + "/ovra-render-queue-" + ovra::uuid_v4_hex();
    std::filesystem::create_directories(dir);
    const std::string pdf = dir + "/slow.pdf";
    ovra::testpdf::write_file(pdf, slow_document(40, static_cast<std::uint64_t>(gib * (1ull << 30))));

    auto state = std::make_shared<ovra::AppState>();
    state->renderer = std::make_shared<ovra::PdfiumRenderer>(lib.value());
    auto store = ovra::SnapshotStore::create_in(dir + "/sessions");
    if (!store.ok() || !store.value()->open(pdf).ok()) {
        std::fprintf(stderr, "cannot open the document\n");
        return 1;
    }
    state->snapshots = store.value();
    {
        const auto t0 = Clock::now();
        (void)state->renderer->render_page_png(state->snapshots->current_token().value().path, 1, 860);
        std::printf("one page takes %.1f s\n", std::chrono::duration<double>(Clock::now() - t0).count());
    }
    Log log;
    {
        ovra::Dispatcher d(state, nullptr);
        log.start = Clock::now();
        send(d, log, "view", "set_pages_in_view", R"({"area":"pages","seq":1,"pages":[1,2]})");
        send(d, log, "view", "set_pages_in_view", R"({"area":"thumbnails","seq":2,"pages":[1,2,3,4,5,6,7,8]})");
        send(d, log, "page 1", "render_page", R"({"page":1,"width":860,"viewSeq":1})");
        send(d, log, "thumbnails 1-8", "render_thumbnails", R"({"pages":[1,2,3,4,5,6,7,8],"width":176,"viewSeq":2})");
        std::this_thread::sleep_for(std::chrono::seconds(1));
        std::printf("%6.1f s  the user jumps to page 30\n", log.now());
        send(d, log, "view", "set_pages_in_view", R"({"area":"pages","seq":3,"pages":[30,31]})");
        send(d, log, "view", "set_pages_in_view", R"({"area":"thumbnails","seq":4,"pages":[27,28,29,30,31,32,33,34]})");
        send(d, log, "page 30", "render_page", R"({"page":30,"width":860,"viewSeq":3})");
        send(d, log, "thumbnails 27-34", "render_thumbnails",
             R"({"pages":[27,28,29,30,31,32,33,34],"width":176,"viewSeq":4})");
        std::unique_lock lock(log.m);
        log.cv.wait(lock, [&] { return log.open == 0; });
    }
    std::printf("page 30 shown after %.1f s; last reply after %.1f s; %d pages drawn\n", log.page30 - 1.0, log.last,
                log.drawn);
    state.reset();
    std::filesystem::remove_all(dir);
    return 0;
}
