// Times the OCR-and-tag command on generated scans through the real engine, renderer and recogniser: for each
// size, a document of N image-only pages (each a rendered page of body text at 1800 pixels wide) is opened and
// run through run_offline_ocr_and_tag; the "ocr-progress" events split the run into recognition (render and
// Tesseract, per page), tagging (the engine's "ocrTag") and verifying (the zero-pixel guard, then the commit
// and the fresh analysis).
//
// Usage: ocr_job_bench [PAGES...]   (default 1 5 10; the engine jar from OVRA_ENGINE_JAR or the usual places)
//        ocr_job_bench --file IN.pdf OUT.pdf [LANGUAGE]
//            one document the way the application takes it: opened, recognised and tagged with the language
//            (none: detected), exported to OUT.pdf; prints the reply's engine, language and line count. For
//            timing the whole process from outside (bench/ocr/ocr_speed.py).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app_state.hpp"
#include "document_commands.hpp"
#include "engine_bridge.hpp"
#include "events.hpp"
#include "ocr_commands.hpp"
#include "scan_writer.hpp"
#include "snapshot_store.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Remembers when each phase was first announced.
class PhaseClock final : public ovra::EventSink {
public:
    void emit_text(std::string_view name, std::string_view payload) override {
        if (name != "ocr-progress") return;
        const auto phase = ovra::json::parse(payload).value("phase", std::string());
        std::lock_guard lock(m_);
        first_.try_emplace(phase, Clock::now());
    }
    Clock::time_point at(const std::string& phase) {
        std::lock_guard lock(m_);
        return first_.at(phase);
    }

private:
    std::mutex m_;
    std::map<std::string, Clock::time_point> first_;
};

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

}  // namespace

// Open, OCR and tag, export: the path of one scan through the application's commands.
int run_file(ovra::AppState& state, const std::string& in, const std::string& out,
             const std::optional<std::string>& language) {
    auto opened = ovra::open_document(state, in, std::nullopt);
    if (!opened.ok()) {
        std::fprintf(stderr, "open: %s\n", opened.error().c_str());
        return 1;
    }
    PhaseClock phases;
    auto r = ovra::run_offline_ocr_and_tag(state, phases, std::nullopt, language, std::nullopt, std::nullopt);
    if (!r.ok()) {
        std::fprintf(stderr, "ocr: %s\n", r.error().c_str());
        return 1;
    }
    auto exported = ovra::export_pdf(state, out);
    if (!exported.ok()) {
        std::fprintf(stderr, "export: %s\n", exported.error().c_str());
        return 1;
    }
    const auto reply = nlohmann::json::parse(r.value().text);
    std::printf("%s\n", nlohmann::json{{"ocrEngine", reply["ocrEngine"]},
                                       {"detectedLanguage", reply["detectedLanguage"]},
                                       {"totalLines", reply["totalLines"]}}
                            .dump()
                            .c_str());
    return 0;
}

int main(int argc, char** argv) {
    const bool one_file = argc >= 4 && std::string(argv[1]) == "--file";
    std::vector<int> sizes;
    for (int i = 1; i < argc && !one_file; ++i) sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty()) sizes = {1, 5, 10};
    setenv("OMP_THREAD_LIMIT", "1", 0);

    auto jar = ovra::EngineBridge::resolve_jar_path(std::nullopt);
    auto lib = ovra::PdfiumRenderer::resolve_lib_dir(std::nullopt);
    if (!jar.ok() || !lib.ok()) {
        std::fprintf(stderr, "%s\n", (!jar.ok() ? jar.error() : lib.error()).c_str());
        return 1;
    }
    const std::string dir = ovra::temp_dir() + "/ovra-ocr-job-bench-" + ovra::uuid_v4_hex();
    std::filesystem::create_directories(dir);
    ovra::AppState state;
    state.engine = std::make_shared<ovra::EngineBridge>(jar.value());
    state.renderer = std::make_shared<ovra::PdfiumRenderer>(lib.value());
    auto store = ovra::SnapshotStore::create_in(dir + "/session");
    if (!store.ok()) {
        std::fprintf(stderr, "%s\n", store.error().c_str());
        return 1;
    }
    state.snapshots = store.value();
    if (one_file) {
        const int status =
            run_file(state, argv[2], argv[3], argc > 4 ? std::optional<std::string>(argv[4]) : std::nullopt);
        state = ovra::AppState{};
        std::filesystem::remove_all(dir);
        return status;
    }

    std::printf("pages  total s  s/page  recognise s/page  ocrTag s  guard+commit+analysis s  lines\n");
    int status = 0;
    for (int pages : sizes) {
        const std::string pdf = dir + "/scan-" + std::to_string(pages) + ".pdf";
        ovra::testpdf::write_file(
            pdf, ovra::testpdf::scanned_document(*state.renderer, dir + "/source.pdf", ovra::testpdf::body_text_page(),
                                                 pages, {}, 1800));
        auto opened = ovra::open_document(state, pdf, std::nullopt);
        if (!opened.ok()) {
            std::fprintf(stderr, "open: %s\n", opened.error().c_str());
            return 1;
        }
        PhaseClock phases;
        const auto start = Clock::now();
        auto r = ovra::run_offline_ocr_and_tag(state, phases, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
        const auto end = Clock::now();
        if (!r.ok()) {
            std::fprintf(stderr, "%d pages: %s\n", pages, r.error().c_str());
            status = 1;
            continue;
        }
        const double total = seconds(start, end);
        std::printf(
            "%5d  %7.2f  %6.2f  %16.2f  %8.2f  %23.2f  %5llu\n", pages, total, total / pages,
            seconds(phases.at("ocr"), phases.at("tagging")) / pages,
            seconds(phases.at("tagging"), phases.at("verifying")), seconds(phases.at("verifying"), end),
            static_cast<unsigned long long>(nlohmann::json::parse(r.value().text)["totalLines"].get<std::uint64_t>()));
    }
    state = ovra::AppState{};
    std::filesystem::remove_all(dir);
    return status;
}
