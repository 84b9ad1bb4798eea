// The core's memory around a large analysis: opens a document through the command dispatcher (as the
// shells do), then a small scanned one (three pages, written here), then OCR-tags the small one with
// "Rebuild all pages". After each step it prints the peak resident size during that step and the
// resident size once the reply was handed over. Run through bench/core_memory.sh, which generates the
// large document.
//
//   core_memory LARGE.pdf
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include "dispatcher.hpp"
#include "pdfium_renderer.hpp"
#include "scan_writer.hpp"
#include "setup.hpp"

namespace {

// VmHWM or VmRSS of this process in MiB.
double status_mib(const std::string& field) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) / 1024.0;
    }
    return -1;
}

// Starts a new peak from the present resident size.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Sends one call and waits for its reply (and for the command to finish); returns the reply's size.
std::size_t run(ovra::Dispatcher& dispatcher, const std::string& call, std::string& error) {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::string reply;
    dispatcher.invoke(call, [&](std::string text) {
        std::lock_guard lock(m);
        reply = std::move(text);
        done = true;
        cv.notify_all();
    });
    {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return done; });
    }
    dispatcher.wait_idle();
    if (reply.rfind("{\"ok\":true", 0) != 0) error = reply.substr(0, 300);
    return reply.size();
}

bool step(ovra::Dispatcher& dispatcher, const char* name, const std::string& call) {
    reset_peak();
    std::string error;
    const std::size_t bytes = run(dispatcher, call, error);
    if (!error.empty()) {
        std::fprintf(stderr, "%s failed: %s\n", name, error.c_str());
        return false;
    }
    std::printf("%-28s reply %8.1f MB   peak %7.0f MiB   after %7.0f MiB\n", name, bytes / 1e6, status_mib("VmHWM"),
                status_mib("VmRSS"));
    std::fflush(stdout);
    return true;
}

std::string quoted(const std::string& text) { return ovra::json(text).dump(); }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s LARGE.pdf\n", argv[0]);
        return 2;
    }
    auto state = ovra::build_app_state(std::nullopt, nullptr);
    if (!state) {
        std::fprintf(stderr, "%s\n", state.error().c_str());
        return 1;
    }
    const std::string dir = ovra::temp_dir() + "/ovra-core-memory-" + ovra::uuid_v4_hex();
    std::filesystem::create_directories(dir);
    const std::string small = dir + "/small-scan.pdf";
    {
        ovra::PdfiumRenderer renderer(state.value()->renderer->lib_dir());
        ovra::testpdf::write_file(
            small, ovra::testpdf::scanned_document(renderer, dir + "/source.pdf", ovra::testpdf::body_text_page(), 3));
    }
    int status = 1;
    {
        ovra::Dispatcher dispatcher(state.value(), nullptr);
        std::printf("%-28s %55.0f MiB\n", "start", status_mib("VmRSS"));
        if (step(dispatcher, "engine started", R"({"cmd":"engine_ping","args":{}})") &&
            step(dispatcher, "open large document",
                 R"({"cmd":"open_document","args":{"path":)" + quoted(argv[1]) + "}}") &&
            step(dispatcher, "open small document",
                 R"({"cmd":"open_document","args":{"path":)" + quoted(small) + "}}") &&
            step(dispatcher, "OCR, rebuild all pages",
                 R"({"cmd":"run_offline_ocr_and_tag","args":{"rebuildAll":true}})"))
            status = 0;
    }
    std::filesystem::remove_all(dir);
    return status;
}
