// Files per minute of the batch scan (from its start, on the worker it starts for itself), the batch auto-fix and
// (when the engine serves "inspect") the batch OCR over one folder (through the document's warm engine), with the
// resident memory of this process and its workers along the way and their peaks.
//
//   batch_bench <folder> <output folder> [flavour]
// With BENCH_SCANS=n, n one-page scans (image only, no structure tree) are first written into <folder>/scans so
// that the OCR job has files to work.
// Prints one "key value" line per figure; run.sh compares them with a fresh veraPDF process per file.
#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "batch_reports.hpp"
#include "engine_bridge.hpp"
#include "pdfium_renderer.hpp"
#include "scan_writer.hpp"

using namespace ovra;
namespace br = ovra::batch_reports;

namespace {

// "VmHWM" or "VmRSS" of a process in KiB; 0 when unknown.
long status_kib(const std::string& pid, const std::string& key) {
    std::ifstream in("/proc/" + pid + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
    }
    return 0;
}

// The engine workers: the children of this process that run Java (the renderer keeps a child of its own too).
std::vector<std::string> worker_pids() {
    std::vector<std::string> found;
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks) return found;
    while (const dirent* e = ::readdir(tasks)) {
        std::ifstream in(std::string("/proc/self/task/") + e->d_name + "/children");
        for (std::string pid; in >> pid;) {
            std::ifstream comm("/proc/" + pid + "/comm");
            std::string name;
            if (comm >> name && name == "java") found.push_back(pid);
        }
    }
    ::closedir(tasks);
    return found;
}

std::string worker_pid() {
    const auto pids = worker_pids();
    return pids.empty() ? std::string() : pids.back();
}

double per_minute(std::size_t files, std::chrono::steady_clock::duration d) {
    const double s = std::chrono::duration<double>(d).count();
    return s > 0 ? 60.0 * static_cast<double>(files) / s : 0.0;
}

// Resident memory sampled at every progress notice: this process and every engine worker it runs, together.
struct Samples {
    std::vector<long> rss;
    void take() {
        long total = status_kib("self", "VmRSS");
        for (const std::string& pid : worker_pids()) total += status_kib(pid, "VmRSS");
        rss.push_back(total);
    }
    std::string summary() const {
        if (rss.empty()) return "none";
        const std::size_t n = rss.size();
        std::ostringstream s;
        s << "first " << rss[std::min<std::size_t>(n - 1, 4)] / 1024 << " MiB, middle " << rss[n / 2] / 1024
          << " MiB, last " << rss.back() / 1024 << " MiB, peak " << *std::max_element(rss.begin(), rss.end()) / 1024
          << " MiB";
        return s.str();
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: batch_bench <folder> <output folder> [flavour]\n";
        return 2;
    }
    const std::string folder = argv[1];
    const std::string out = argv[2];
    const std::string flavour = argc > 3 ? argv[3] : "ua1";
    auto jar = EngineBridge::resolve_jar_path(std::nullopt);
    auto lib = PdfiumRenderer::resolve_lib_dir(std::nullopt);
    if (!jar || !lib) {
        std::cerr << (jar ? lib.error() : jar.error()) << "\n";
        return 1;
    }
    EngineBridge engine(jar.value());
    PdfiumRenderer renderer(lib.value());
    const br::EngineCall call = [&](std::string_view m, const json& p) { return engine.call(m, p); };
    const br::VisualGuard guard = [&](const std::string& a, const std::string& b, const std::string& title) {
        VisualDiffReport seen;
        auto r = renderer.enforce_zero_pixel_diff(a, b, title, &seen);
        if (r) return br::GuardVerdict{true, r.value().totalChangedPixels, ""};
        return br::GuardVerdict{false, seen.totalChangedPixels, r.error()};
    };
    std::atomic<bool> cancel{false};

    if (const char* scans = std::getenv("BENCH_SCANS")) {
        std::filesystem::create_directories(folder + "/scans");
        const std::string scan =
            ovra::testpdf::scanned_document(renderer, out + ".scratch.pdf", ovra::testpdf::body_text_page(), 1);
        for (int i = 0; i < std::atoi(scans); ++i) {
            ovra::testpdf::write_file(folder + "/scans/scan-" + std::to_string(i) + ".pdf", scan);
        }
    }

    std::vector<std::string> files;
    br::collect_pdfs(folder, folder, true, files, br::kScanLimit);
    if (files.empty()) return 1;

    // The scan as the command runs it: from the click, on a worker of its own started by it with as many lanes as
    // this machine gives a scan, no warm-up before the clock.
    Samples scan_rss;
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<br::EngineCall> lanes;
    for (auto& lane : engine.spread(EngineBridge::spread_width(), EngineBridge::kSpreadHeapMib)) {
        lanes.push_back([lane](std::string_view m, const json& p) { return lane->call(m, p); });
    }
    auto scan =
        br::run_batch_scan(folder, flavour, true, lanes, cancel, [&](const br::BatchProgress&) { scan_rss.take(); });
    const auto t1 = std::chrono::steady_clock::now();
    const std::size_t width = lanes.size();
    lanes.clear();
    if (!scan) {
        std::cerr << scan.error() << "\n";
        return 1;
    }
    const br::BatchScanReport& report = scan.value();
    std::printf("files %zu\n", report.files.size());
    std::printf("scan_lanes %zu\n", width);
    std::printf("scan_files_per_minute %.1f\n", per_minute(report.files.size(), t1 - t0));
    std::printf("scan_errors %llu\n", static_cast<unsigned long long>(report.errorFiles));
    std::printf("scan_core_and_workers_rss %s\n", scan_rss.summary().c_str());

    // The jobs below run on the document's engine, warmed first.
    if (auto ping = engine.call(engine_method::ping, json::object()); !ping) {
        std::cerr << "engine: " << ping.error() << "\n";
        return 1;
    }

    Samples fix_rss;
    const auto t2 = std::chrono::steady_clock::now();
    auto fixed = br::run_batch_autofix(report, out + "/autofix", call, guard, cancel,
                                       [&](const br::BatchProgress&) { fix_rss.take(); });
    const auto t3 = std::chrono::steady_clock::now();
    if (!fixed) {
        std::cerr << fixed.error() << "\n";
        return 1;
    }
    const std::size_t worked = fix_rss.rss.size();
    std::printf("autofix_worked %zu\n", worked);
    std::printf("autofix_files_per_minute %.1f\n", per_minute(worked, t3 - t2));
    std::printf("autofix_now_compliant %llu of %zu\n", static_cast<unsigned long long>(fixed.value().compliantFiles),
                fixed.value().files.size());
    std::printf("autofix_worker_rss %s\n", fix_rss.summary().c_str());

    if (auto probe = engine.call(engine_method::inspect, json{{"path", files.front()}}); !probe) {
        std::printf("ocr skipped (%s)\n", probe.error().c_str());
    } else {
        // The renderer is the bench's own; the source only borrows it.
        const br::OcrTools tools{
            ocr::renderer_pages(std::shared_ptr<PdfiumRenderer>(std::shared_ptr<void>(), &renderer)),
            ocr::Recogniser(&ocr::platform::ocr_png)};
        Samples ocr_rss;
        const auto t4 = std::chrono::steady_clock::now();
        auto tagged = br::run_batch_ocr(report, out + "/ocr", std::nullopt, std::nullopt, call, tools, guard, cancel,
                                        [&](const br::BatchProgress&) { ocr_rss.take(); });
        const auto t5 = std::chrono::steady_clock::now();
        std::printf("ocr_worked %zu\n", ocr_rss.rss.size());
        std::printf("ocr_files_per_minute %.1f\n", per_minute(ocr_rss.rss.size(), t5 - t4));
        std::printf("ocr_errors %llu\n", tagged ? static_cast<unsigned long long>(tagged.value().errorFiles) : 0ull);
    }

    std::printf("peak_core_kib %ld\n", status_kib("self", "VmHWM"));
    std::printf("peak_worker_kib %ld\n", status_kib(worker_pid(), "VmHWM"));
    return 0;
}
