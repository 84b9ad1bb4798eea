#include "self_test.hpp"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <system_error>

#include "engine_bridge.hpp"
#include "ocr.hpp"
#include "setup.hpp"
#include "snapshot_store.hpp"

namespace ovra {

namespace {

namespace fs = std::filesystem;

constexpr const char* kNonAsciiFolder = "测试中文目录";
constexpr const char* kSampleName = "前期开发样本.pdf";

constexpr const char* target_os() { return "linux"; }

json optional_text(const std::optional<std::string>& value) { return value ? json(utf8_lossy(*value)) : json(nullptr); }

// A count the engine reported: a JSON integer that is not negative, else 0.
std::uint64_t count_at(const json& result, const char* object, const char* key) {
    if (!result.is_object()) return 0;
    auto outer = result.find(object);
    if (outer == result.end() || !outer->is_object()) return 0;
    auto value = outer->find(key);
    if (value == outer->end()) return 0;
    if (value->is_number_unsigned()) return value->get<std::uint64_t>();
    if (value->is_number_integer() && value->get<std::int64_t>() >= 0) {
        return static_cast<std::uint64_t>(value->get<std::int64_t>());
    }
    return 0;
}

std::vector<std::string> components(const fs::path& path) {
    std::vector<std::string> parts;
    for (const auto& part : path) {
        if (!part.empty()) parts.push_back(part.string());
    }
    return parts;
}

// Whether `dir` is a leading sequence of the components of `path` (not a text prefix: "/a/bc" is not in "/a/b").
bool lies_inside(const std::string& path, const std::string& dir) {
    const auto inner = components(path);
    const auto outer = components(dir);
    if (outer.size() > inner.size()) return false;
    for (std::size_t i = 0; i < outer.size(); ++i) {
        if (inner[i] != outer[i]) return false;
    }
    return true;
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

std::int64_t elapsed_ms(std::chrono::steady_clock::time_point started) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
}

void write_report(const std::optional<std::string>& report_path, const json& report) {
    if (!report_path) return;
    const std::string text = self_test_report_text(report);
    // A report that cannot be written changes neither the outcome nor the exit status.
    (void)replace_file_atomically(*report_path, [&](int fd) { return write_fully(fd, text); });
}

int report_pass(const SelfTestInput& input, const json& report) {
    write_report(input.report_path, report);
    std::fputs(("OVRA_SELF_TEST_PASS " + json_compact(report) + "\n").c_str(), stdout);
    std::fflush(stdout);
    return 0;
}

int report_fail(const SelfTestInput& input, const std::string& message) {
    write_report(input.report_path, self_test_failure_report(input, message));
    std::fputs(("OVRA_SELF_TEST_FAIL: " + message + "\n").c_str(), stderr);
    std::fflush(stderr);
    return 1;
}

// What a termination signal stops while the self-test runs. The first stops the engine: its calls then
// fail at once, and the run ends and cleans up as after any failure. A later one removes the session
// folder, with everything the run made in it, and ends the process at once.
class SignalStop {
public:
    void use_engine(std::shared_ptr<EngineBridge> engine) {
        std::lock_guard lock(m_);
        engine_ = std::move(engine);
        if (stopping_) engine_->shutdown();
    }
    void use_session(std::string dir) {
        std::lock_guard lock(m_);
        session_dir_ = std::move(dir);
    }
    void on_signal(int signal, int count) {
        std::lock_guard lock(m_);
        stopping_ = true;
        if (engine_) engine_->shutdown();
        if (count == 1) return;
        if (session_dir_) {
            std::error_code ec;
            fs::remove_all(*session_dir_, ec);
        }
        end_by_signal(signal);
    }

private:
    std::mutex m_;
    bool stopping_ = false;
    std::shared_ptr<EngineBridge> engine_;
    std::optional<std::string> session_dir_;
};

// Steps 1 to 11 with the real components, each released before this returns.
Result<json> run_with_private_components(const SelfTestInput& input, std::chrono::steady_clock::time_point started,
                                         SignalStop& stop) {
    auto jar = EngineBridge::resolve_jar_path(input.resource_dir);
    if (!jar) return Error{jar.error()};
    auto lib_dir = PdfiumRenderer::resolve_lib_dir(input.resource_dir);
    if (!lib_dir) return Error{lib_dir.error()};

    auto bridge = std::make_shared<EngineBridge>(strip_windows_verbatim_prefix(jar.value()));
    stop.use_engine(bridge);
    const std::string java_bin = bridge->resolve_java_bin();
    const std::string pdfium_dir = strip_windows_verbatim_prefix(lib_dir.value());
    PdfiumRenderer renderer(pdfium_dir);

    // Everything the run writes stays in the session folder, which goes with the store, and which the
    // next start removes if this process is killed outright.
    auto store = SnapshotStore::create();
    if (!store) return Error{store.error()};
    stop.use_session(store.value()->session_dir());

    const std::pair<const char*, const std::string*> prefixed[] = {
        {"jar_path", &bridge->jar_path()}, {"java_bin", &java_bin}, {"pdfium_dir", &pdfium_dir}};
    for (const auto& [label, path] : prefixed) {
        if (starts_with(*path, "\\\\?\\")) {
            return err(std::string(label) + " still carries Windows verbatim prefix: " + *path);
        }
    }
    if (input.strict_packaged) {
        if (auto failure = strict_packaged_failure(input.resource_dir, bridge->jar_path(), java_bin, pdfium_dir)) {
            return err(*failure);
        }
    }

    auto ping = bridge->call(engine_method::ping, json::object());
    if (!ping) return Error{ping.error()};
    if (auto failure = ping_failure(ping.value())) return err(*failure);

    const fs::path sample_dir = fs::path(store.value()->session_dir()) / kNonAsciiFolder;
    std::error_code ec;
    fs::create_directories(sample_dir, ec);
    if (ec) return err("Failed creating self-test non-ASCII dir: " + os_error_text(ec.value()));

    SelfTestParts parts;
    parts.engine_call = [&](std::string_view method, const json& params) { return bridge->call(method, params); };
    parts.open_in_store = [&](const std::string& source) { return store.value()->open(source); };
    parts.render_page = [&](const std::string& pdf, std::uint64_t page, std::uint16_t width) {
        return renderer.render_page_png(pdf, page, width);
    };
    parts.render_thumbnails = [&](const std::string& pdf, const std::vector<std::uint64_t>& pages,
                                  std::uint16_t width) { return renderer.render_thumbnails_batch(pdf, pages, width); };
    parts.offline_ocr = [&](const std::string& pdf,
                            const std::vector<std::uint64_t>& pages) -> Result<SelfTestParts::OcrSummary> {
        auto result = ocr::run_offline_ocr_on_pdf(renderer, pdf, pages, std::nullopt);
        if (!result) return Error{result.error()};
        return SelfTestParts::OcrSummary{result.value().engine, result.value().detected_language,
                                         result.value().total_lines};
    };

    SelfTestContext context{input, bridge->jar_path(), java_bin, pdfium_dir, ping.value(), started};
    return self_test_probes(parts, (sample_dir / kSampleName).string(), context);
}

}  // namespace

std::optional<std::string> strict_packaged_failure(const std::optional<std::string>& resource_dir,
                                                   const std::string& jar_path, const std::string& java_bin,
                                                   const std::string& pdfium_dir) {
    if (!resource_dir) {
        return std::string(
            "Packaged self-test needs the application's resource directory in --strict-packaged mode, but none was "
            "found");
    }
    const std::string& root = *resource_dir;
    if (!lies_inside(jar_path, root)) {
        return "Packaged self-test resolved JAR outside resource_dir (jar=" + quoted_path(jar_path) +
               ", resource_dir=" + quoted_path(root) + ")";
    }
    std::error_code ec;
    if (!lies_inside(java_bin, root) || !fs::is_regular_file(java_bin, ec)) {
        return "Packaged self-test did not resolve bundled JRE inside resource_dir (java=" + quoted_path(java_bin) +
               ", resource_dir=" + quoted_path(root) + ")";
    }
    if (!lies_inside(pdfium_dir, root)) {
        return "Packaged self-test resolved PDFium outside resource_dir (pdfium=" + quoted_path(pdfium_dir) +
               ", resource_dir=" + quoted_path(root) + ")";
    }
    return std::nullopt;
}

std::optional<std::string> ping_failure(const json& ping) {
    auto engine = ping.is_object() ? ping.find("engine") : ping.end();
    if (!ping.is_object() || engine == ping.end() || *engine != "ovra-engine") {
        return "Unexpected ping response: " + json_compact(ping);
    }
    auto locale = ping.find("locale");
    if (locale == ping.end() || *locale != "en-US") {
        const std::string found = locale == ping.end() ? "no locale at all" : json_compact(*locale);
        return "Bundled JVM locale not pinned to en-US (got " + found + "; required to prevent veraPDF locale bugs)";
    }
    return std::nullopt;
}

Result<json> self_test_probes(const SelfTestParts& parts, const std::string& sample_path,
                              const SelfTestContext& context) {
    auto sample = parts.engine_call(engine_method::create_sample_pdf, json{{"outputPath", sample_path}});
    if (!sample) return Error{sample.error()};

    auto working_copy = parts.open_in_store(sample_path);
    if (!working_copy) return Error{working_copy.error()};

    auto analysis = parts.engine_call(engine_method::analyze, json{{"flavour", "ua1"}, {"path", sample_path}});
    if (!analysis) return Error{analysis.error()};
    const std::uint64_t page_count = count_at(analysis.value(), "inspection", "pageCount");
    const std::uint64_t failed_checks = count_at(analysis.value(), "validation", "failedChecks");
    if (page_count < 1 || failed_checks < 1) {
        return err("Unexpected analyze output: pageCount=" + std::to_string(page_count) +
                   ", failedChecks=" + std::to_string(failed_checks));
    }

    auto page = parts.render_page(sample_path, 1, 960);
    if (!page) return Error{page.error()};
    const RenderedPage& rendered = page.value();
    if (rendered.width != 960 || rendered.height < 500 || rendered.data_url.size() < 22 ||
        !starts_with(rendered.data_url, "data:image/png;base64,")) {
        return err("Unexpected PDFium render output: " + std::to_string(rendered.width) + "x" +
                   std::to_string(rendered.height) + " (data_url_len=" + std::to_string(rendered.data_url.size()) +
                   ")");
    }

    auto thumbnails = parts.render_thumbnails(sample_path, {1}, 180);
    if (!thumbnails) return Error{thumbnails.error()};
    const auto& thumbs = thumbnails.value();
    if (thumbs.size() != 1 || thumbs[0].data_url.size() < 23 ||
        !starts_with(thumbs[0].data_url, "data:image/jpeg;base64,")) {
        return err("Unexpected PDFium thumbnail batch output: count=" + std::to_string(thumbs.size()));
    }

    auto recognised = parts.offline_ocr(working_copy.value(), {1});
    if (!recognised) return Error{recognised.error()};
    if (recognised.value().total_lines <= 4) {
        return err("Offline OCR returned too few lines: " + std::to_string(recognised.value().total_lines) +
                   " (engine=" + recognised.value().engine + ")");
    }

    const SelfTestInput& input = context.input;
    json report = json::object();
    report["analyze"] = {{"failedChecks", failed_checks}, {"pageCount", page_count}};
    report["arch"] = build_target_arch();
    report["elapsedMs"] = elapsed_ms(context.started);
    report["jarPath"] = context.jar_path;
    report["javaBin"] = context.java_bin;
    report["ocr"] = {{"detectedLanguage", recognised.value().detected_language},
                     {"engine", recognised.value().engine},
                     {"totalLines", recognised.value().total_lines}};
    report["ok"] = true;
    report["os"] = target_os();
    report["pdfiumDir"] = context.pdfium_dir;
    report["ping"] = context.ping;
    report["rawResourceDir"] = optional_text(input.raw_resource_dir);
    report["render"] = {{"height", rendered.height}, {"width", rendered.width}};
    report["resourceDir"] = optional_text(input.resource_dir);
    report["strictPackaged"] = input.strict_packaged;
    report["version"] = input.version;
    return report;
}

json self_test_failure_report(const SelfTestInput& input, const std::string& message) {
    json report = json::object();
    report["arch"] = build_target_arch();
    report["error"] = message;
    report["ok"] = false;
    report["os"] = target_os();
    report["rawResourceDir"] = optional_text(input.raw_resource_dir);
    report["resourceDir"] = optional_text(input.resource_dir);
    report["strictPackaged"] = input.strict_packaged;
    report["version"] = input.version;
    return report;
}

std::string self_test_report_text(const json& report) {
    try {
        return report.dump(2, ' ', false, json::error_handler_t::replace);
    } catch (const json::exception&) {
        return json_compact(report);
    }
}

int run_self_test(const SelfTestInput& input) {
    const auto started = std::chrono::steady_clock::now();
    SignalStop stop;
    TerminationWatch watch([&stop](int signal, int count) { stop.on_signal(signal, count); });
    Result<json> outcome = err("self-test did not run");
    try {
        outcome = run_with_private_components(input, started, stop);
    } catch (const std::exception& e) {
        outcome = err(std::string("self-test failed unexpectedly: ") + e.what());
    }
    if (const auto signal = watch.first_signal()) {
        const char* name = ::strsignal(*signal);
        report_fail(input, "The self-test was stopped by signal " + std::to_string(*signal) +
                               (name ? std::string(" (") + name + ")" : std::string()));
        end_by_signal(*signal);
    }
    if (!outcome) return report_fail(input, outcome.error());
    return report_pass(input, outcome.value());
}

}  // namespace ovra
