// The packaged self-test: proves on the machine where it runs that the engine, its locale, files under a
// non-ASCII folder, analysis, rendering, thumbnails and offline OCR work from the installed layout. Needs
// no window toolkit and no display.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common.hpp"
#include "pdfium_renderer.hpp"

namespace ovra {

struct SelfTestInput {
    std::optional<std::string> raw_resource_dir;  // as the executable's location gave it
    std::optional<std::string> resource_dir;      // normalised
    std::optional<std::string> report_path;       // "--self-test-report"
    bool strict_packaged = false;                 // "--strict-packaged"
    std::string version;                          // the application's version
};

// What the probes use, so that tests can stand in for the engine, the store, the renderer and the OCR.
struct SelfTestParts {
    std::function<Result<json>(std::string_view method, const json& params)> engine_call;
    std::function<Result<std::string>(const std::string& source)> open_in_store;  // returns the working copy
    std::function<Result<RenderedPage>(const std::string& pdf, std::uint64_t page, std::uint16_t width)> render_page;
    std::function<Result<std::vector<RenderedPage>>(const std::string& pdf, const std::vector<std::uint64_t>& pages,
                                                    std::uint16_t width)>
        render_thumbnails;
    // Recognises the given pages with no language hint: (engine name, detected language, total lines).
    struct OcrSummary {
        std::string engine;
        std::string detected_language;
        std::uint64_t total_lines = 0;
    };
    std::function<Result<OcrSummary>(const std::string& pdf, const std::vector<std::uint64_t>& pages)> offline_ocr;
};

// What the success report carries besides the probes' own results.
struct SelfTestContext {
    SelfTestInput input;
    std::string jar_path;
    std::string java_bin;
    std::string pdfium_dir;
    json ping;
    std::chrono::steady_clock::time_point started;
};

// Runs the probes in order on the sample path; the first failure's message is the result, else the
// success report.
Result<json> self_test_probes(const SelfTestParts& parts, const std::string& sample_path,
                              const SelfTestContext& context);

// The failure report for `message`.
json self_test_failure_report(const SelfTestInput& input, const std::string& message);

// "<label> ... resolved JAR outside resource_dir ..." and the other strict checks; nothing when all pass.
std::optional<std::string> strict_packaged_failure(const std::optional<std::string>& resource_dir,
                                                   const std::string& jar_path, const std::string& java_bin,
                                                   const std::string& pdfium_dir);

// The engine's "ping" reply checked for identity and locale; nothing when it passes.
std::optional<std::string> ping_failure(const json& ping);

// The whole self-test with the real components, its files kept in a session folder: the folder is
// removed and every private component released before it returns. Writes the report file (when
// asked) and the one marker line, and returns the exit status (0 pass, 1 fail). A termination signal
// stops the engine and the run, which cleans up, reports the failure and ends the process by that
// signal; a second signal removes the folder and ends it at once.
int run_self_test(const SelfTestInput& input);

// The report in the pretty form of the report file: two spaces per level, keys in byte order.
std::string self_test_report_text(const json& report);

}  // namespace ovra
