#include "ocr_commands.hpp"

#include <unistd.h>

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include "engine_bridge.hpp"
#include "events.hpp"
#include "snapshot_store.hpp"

namespace ovra {

namespace {

constexpr std::string_view kSkipMessage =
    "All pages in this tagged PDF already contain searchable digital text. Skipped to preserve existing tables, "
    "alt text, forms, and reading order; enable 'Rebuild all pages' if you explicitly want a full-document tag "
    "rebuild.";
constexpr std::string_view kNoTextMessage =
    "Offline OCR completed, but no readable text was detected on these pages (the scan may be blank or too "
    "low-resolution).";

std::optional<std::string_view> view(const std::optional<std::string>& text) {
    return text ? std::optional<std::string_view>(*text) : std::nullopt;
}

std::optional<std::uint64_t> elements_created(const json& reply) {
    if (!reply.is_object()) return std::nullopt;
    auto it = reply.find("elementsCreated");
    if (it == reply.end()) return std::nullopt;
    if (it->is_number_unsigned()) return it->get<std::uint64_t>();
    if (it->is_number_integer() && it->get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(it->get<std::int64_t>());
    return std::nullopt;
}

// The title the zero-pixel guard names the way by.
std::string guard_title(ocr::Way way) {
    switch (way) {
        case ocr::Way::vector:
            return "Vector Auto-Tag";
        case ocr::Way::hybrid:
            return "Hybrid Vector + Offline OCR Auto-Tag";
        case ocr::Way::ocr:
        case ocr::Way::skip:
            break;
    }
    return "Offline OCR & Auto-Tag";
}

// ---- the run ---------------------------------------------------------------------------------------

class Job {
public:
    Job(const OcrTagJobInputs& in, const ocr::Recogniser& recognise) : in_(in), recognise_(recognise) {}

    Result<OcrTagOutcome> run() {
        auto options = ocr::read_ocr_options(view(in_.lang_hint), view(in_.layout_mode), in_.rebuild_all);
        if (!options) return err(options.error());
        auto reply = in_.engine->call(engine_method::inspect, json{{"path", utf8_lossy(in_.input_path)}});
        if (!reply) {
            return err("Document pre-check failed (" + reply.error() +
                       "). Aborted to avoid overwriting existing tags/tables.");
        }
        const ocr::Inspection inspected = ocr::read_inspection(reply.value());
        const ocr::OcrPlan plan = ocr::plan_ocr(inspected, options.value());
        if (plan.way == ocr::Way::skip) return err(std::string(kSkipMessage));

        ocr::OfflineOcrResult recognised;
        if (plan.way != ocr::Way::vector) {
            auto pages = ocr::recognise_pages(
                ocr::renderer_pages(in_.renderer), in_.input_path, plan.pages, plan.recognition_language, plan.layout,
                recognise_, [this](std::size_t at, std::size_t count) { progress(at, count, "ocr"); },
                in_.recognition_workers);
            if (!pages) return err(pages.error());
            recognised = std::move(pages).value();
            if (ocr::found_no_text(plan, recognised)) return err(std::string(kNoTextMessage));
        }

        // Tagging and verifying count the document's pages, or the recognised ones when only those are tagged.
        const std::uint64_t shown = plan.way == ocr::Way::ocr      ? recognised.pages.size()
                                    : plan.way == ocr::Way::hybrid ? inspected.page_count
                                                                   : std::max<std::uint64_t>(inspected.page_count, 1);
        progress(shown, shown, "tagging");
        const ocr::TagRequest request =
            ocr::tag_request(plan, recognised, utf8_lossy(in_.input_path), utf8_lossy(in_.output_path), in_.flavour,
                             in_.source_file_name);
        auto written = in_.engine->call(request.method, request.params);
        if (!written) return err(written.error());
        if (auto exists = ensure_engine_output(in_.output_path); !exists) return err(exists.error());
        progress(shown, shown, "verifying");
        auto report = in_.renderer->enforce_zero_pixel_diff(in_.input_path, in_.output_path, guard_title(plan.way));
        if (!report) return err(report.error());

        OcrTagOutcome out;
        out.detected_language = ocr::tagged_language(plan, recognised, written.value());
        switch (plan.way) {
            case ocr::Way::vector:
                out.ocr_engine = "Native Vector Auto-Tag (0 OCR)";
                out.detected_layout = plan.layout;
                out.total_lines = elements_created(written.value()).value_or(0);
                break;
            case ocr::Way::hybrid:
                out.ocr_engine = "Hybrid Vector + " + recognised.engine;
                out.detected_layout = recognised.detected_layout;
                out.total_lines = elements_created(written.value()).value_or(recognised.total_lines);
                break;
            case ocr::Way::ocr:
            case ocr::Way::skip:
                out.ocr_engine = recognised.engine;
                out.detected_layout = recognised.detected_layout;
                out.total_lines = recognised.total_lines;
                break;
        }
        out.ocr_tag = std::move(written).value();
        out.visual_diff = report.value();
        return out;
    }

private:
    void progress(std::uint64_t current, std::uint64_t total, std::string_view phase) const {
        if (in_.events) emit_ocr_progress(*in_.events, current, total, phase);
    }

    const OcrTagJobInputs& in_;
    const ocr::Recogniser& recognise_;
};

// Removes the job's output unless it became a snapshot: no failure leaves an unreferenced copy of the
// user's document behind.
class OutputCleanup {
public:
    explicit OutputCleanup(std::string path) : path_(std::move(path)) {}
    ~OutputCleanup() {
        if (!kept_) ::unlink(path_.c_str());
    }
    OutputCleanup(const OutputCleanup&) = delete;
    OutputCleanup& operator=(const OutputCleanup&) = delete;
    void keep() { kept_ = true; }

private:
    std::string path_;
    bool kept_ = false;
};

}  // namespace

void emit_ocr_progress(EventSink& events, std::uint64_t current_page, std::uint64_t total_pages,
                       std::string_view phase) {
    events.emit("ocr-progress",
                json{{"currentPage", current_page}, {"totalPages", total_pages}, {"phase", std::string(phase)}});
}

Result<OcrTagOutcome> run_ocr_tag_job(const OcrTagJobInputs& inputs, const ocr::Recogniser& recognise) {
    OutputCleanup cleanup(inputs.output_path);
    auto outcome = Job(inputs, recognise).run();
    if (outcome) cleanup.keep();
    return outcome;
}

JsonText ocr_tag_response(const Session& session, const OcrTagOutcome& outcome) {
    ObjectText out;
    out.add("session", to_json_text(session));
    out.add("ocrEngine", outcome.ocr_engine);
    out.add("detectedLanguage", outcome.detected_language);
    out.add("detectedLayout", outcome.detected_layout);
    out.add("totalLines", outcome.total_lines);
    out.add("ocrTag", ordered_json(outcome.ocr_tag));
    out.add("visualDiff", to_json(outcome.visual_diff));
    return std::move(out).finish();
}

Result<JsonText> run_offline_ocr_and_tag_with(AppState& state, EventSink& events, const ocr::Recogniser& recognise,
                                              const std::optional<std::string>& flavour,
                                              const std::optional<std::string>& lang_hint,
                                              const std::optional<std::string>& layout_mode,
                                              std::optional<bool> rebuild_all, std::size_t workers) {
    if (!state.snapshots || !state.engine || !state.renderer) return err(std::string(kNoDocumentOpen));
    auto token = state.snapshots->current_token();
    if (!token) return err(token.error());
    OcrTagJobInputs inputs;
    inputs.events = &events;
    inputs.engine = state.engine;
    inputs.renderer = state.renderer;
    inputs.input_path = token.value().path;
    try {
        inputs.output_path = state.snapshots->new_snapshot_path("ocr");
    } catch (const std::exception& e) {
        return err(e.what());
    }
    inputs.flavour = flavour.value_or("ua1");
    if (auto original = state.snapshots->original_path()) {
        if (auto name = file_name(*original)) inputs.source_file_name = utf8_lossy(*name);
    }
    inputs.lang_hint = lang_hint;
    inputs.layout_mode = layout_mode;
    inputs.rebuild_all = rebuild_all.value_or(false);
    inputs.recognition_workers = workers;

    // Also covers an exception out of the job (the dispatcher reports it as the worker's failure).
    OutputCleanup cleanup(inputs.output_path);
    auto outcome = run_ocr_tag_job(inputs, recognise);
    if (!outcome) return err(outcome.error());
    // A document changed meanwhile refuses the commit and deletes the output.
    auto committed = state.snapshots->commit_if_current(token.value(), inputs.output_path, /*pixel_verified=*/true);
    cleanup.keep();
    if (!committed) return err(committed.error());
    auto session = build_session_analysis(state, inputs.flavour);
    if (!session) return err(session.error());
    return ocr_tag_response(session.value(), outcome.value());
}

Result<JsonText> run_offline_ocr_and_tag(AppState& state, EventSink& events, const std::optional<std::string>& flavour,
                                         const std::optional<std::string>& lang_hint,
                                         const std::optional<std::string>& layout_mode,
                                         std::optional<bool> rebuild_all) {
    return run_offline_ocr_and_tag_with(state, events, ocr::Recogniser(&ocr::platform::ocr_png), flavour, lang_hint,
                                        layout_mode, rebuild_all);
}

}  // namespace ovra
