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

bool ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// A hint that asks for detection: absent, blank or "auto" in any letter case.
bool is_detect_hint(const std::optional<std::string>& hint) {
    if (!hint) return true;
    const std::string_view trimmed = trim_unicode_whitespace(*hint);
    return trimmed.empty() || ascii_iequals(trimmed, "auto");
}

Status check_language_hint(const std::optional<std::string>& hint) {
    if (is_detect_hint(hint)) return ok_status();
    const std::string_view trimmed = trim_unicode_whitespace(*hint);
    // The hint ends up as the document's /Lang, so text of any other shape (a path, a control character) is
    // refused instead of being written into the file.
    if (ocr::is_language_tag(trimmed)) return ok_status();
    return err("Invalid OCR language hint " + quoted_path(*hint) +
               ": expected a language tag such as en-US, or auto to detect the language");
}

// ---- the engine's "inspect" reply -------------------------------------------------------------------

struct Inspection {
    bool has_struct_tree = false;
    std::uint64_t page_count = 0;
    std::string language;
    std::vector<std::uint64_t> scanned_pages;  // in reply order, duplicates kept, each in 1..page_count
};

std::optional<std::uint64_t> unsigned_member(const json& value) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(value.get<std::int64_t>());
    return std::nullopt;
}

// A missing key, or a value of another type, reads as the default.
Inspection read_inspection(const json& reply) {
    Inspection in;
    if (!reply.is_object()) return in;
    if (auto it = reply.find("hasStructTree"); it != reply.end() && it->is_boolean())
        in.has_struct_tree = it->get<bool>();
    if (auto it = reply.find("pageCount"); it != reply.end()) in.page_count = unsigned_member(*it).value_or(0);
    if (auto it = reply.find("language"); it != reply.end() && it->is_string())
        in.language = std::string(trim_unicode_whitespace(it->get_ref<const std::string&>()));
    if (auto it = reply.find("scannedPages"); it != reply.end() && it->is_array()) {
        for (const json& element : *it) {
            const auto page = unsigned_member(element);
            if (page && *page >= 1 && *page <= in.page_count) in.scanned_pages.push_back(*page);
        }
    }
    return in;
}

// ---- the run ---------------------------------------------------------------------------------------

enum class Path { Vector, Hybrid, Ocr };

class Job {
public:
    Job(const OcrTagJobInputs& in, const ocr::Recogniser& recognise) : in_(in), recognise_(recognise) {}

    Result<OcrTagOutcome> run() {
        if (auto hint = check_language_hint(in_.lang_hint); !hint) return err(hint.error());
        auto reply = in_.engine->call(engine_method::inspect, json{{"path", utf8_lossy(in_.input_path)}});
        if (!reply) {
            return err("Document pre-check failed (" + reply.error() +
                       "). Aborted to avoid overwriting existing tags/tables.");
        }
        const Inspection inspected = read_inspection(reply.value());
        const std::uint64_t n = inspected.page_count;
        const std::uint64_t s = inspected.scanned_pages.size();
        const bool keep_tags = inspected.has_struct_tree && !in_.rebuild_all;

        if (keep_tags && n != 0 && s == 0) return err(std::string(kSkipMessage));
        if (!keep_tags && s == 0) return vector_path(inspected);
        if (!inspected.has_struct_tree && s > 0 && s < n) return hybrid_path(inspected);
        return ocr_path(inspected, !keep_tags || s >= n);
    }

private:
    std::string resolved_language(const Inspection& inspected) const {
        if (!is_detect_hint(in_.lang_hint)) return std::string(trim_unicode_whitespace(*in_.lang_hint));
        if (!inspected.language.empty()) return inspected.language;
        return "en-US";
    }

    std::string layout() const {
        if (in_.layout_mode) {
            const std::string_view trimmed = trim_unicode_whitespace(*in_.layout_mode);
            if (!trimmed.empty()) return std::string(trimmed);
        }
        return "auto";
    }

    void progress(std::uint64_t current, std::uint64_t total, std::string_view phase) const {
        if (in_.events) emit_ocr_progress(*in_.events, current, total, phase);
    }

    json base_params(std::string language) const {
        return json{{"inputPath", utf8_lossy(in_.input_path)},
                    {"outputPath", utf8_lossy(in_.output_path)},
                    {"language", std::move(language)},
                    {"flavour", in_.flavour}};
    }

    // The engine call that writes the output, then "verifying", then the zero-pixel guard.
    Result<std::pair<json, VisualDiffReport>> write_and_verify(std::string_view method, const json& params,
                                                               std::uint64_t shown_pages, const std::string& title) {
        auto reply = in_.engine->call(method, params);
        if (!reply) return err(reply.error());
        if (auto written = ensure_engine_output(in_.output_path); !written) return err(written.error());
        progress(shown_pages, shown_pages, "verifying");
        auto report = in_.renderer->enforce_zero_pixel_diff(in_.input_path, in_.output_path, title);
        if (!report) return err(report.error());
        return std::pair{std::move(reply.value()), report.value()};
    }

    static std::string text_member_or(const json& reply, const char* key, const std::string& fallback) {
        if (reply.is_object()) {
            if (auto it = reply.find(key); it != reply.end() && it->is_string()) return it->get<std::string>();
        }
        return fallback;
    }

    static std::optional<std::uint64_t> elements_created(const json& reply) {
        if (!reply.is_object()) return std::nullopt;
        auto it = reply.find("elementsCreated");
        if (it == reply.end()) return std::nullopt;
        return unsigned_member(*it);
    }

    Result<OcrTagOutcome> vector_path(const Inspection& inspected) {
        const std::uint64_t shown = std::max<std::uint64_t>(inspected.page_count, 1);
        const std::string language = resolved_language(inspected);
        progress(shown, shown, "tagging");
        json params = base_params(language);
        params["layoutMode"] = layout();
        auto done = write_and_verify(engine_method::vector_auto_tag, params, shown, "Vector Auto-Tag");
        if (!done) return err(done.error());
        auto& [reply, report] = done.value();
        OcrTagOutcome out;
        out.ocr_engine = "Native Vector Auto-Tag (0 OCR)";
        out.detected_language = text_member_or(reply, "language", language);
        out.detected_layout = layout();
        out.total_lines = elements_created(reply).value_or(0);
        out.ocr_tag = std::move(reply);
        out.visual_diff = report;
        return out;
    }

    Result<OcrTagOutcome> hybrid_path(const Inspection& inspected) {
        auto recognised = recognise_pages(inspected.scanned_pages);
        if (!recognised) return err(recognised.error());
        ocr::OfflineOcrResult& r = recognised.value();
        const std::uint64_t n = inspected.page_count;
        progress(n, n, "tagging");
        json params = base_params(r.detected_language);
        params["layoutMode"] = layout();
        params["ocrPages"] = ocr::ocr_pages_to_json(r.pages);
        auto done = write_and_verify(engine_method::vector_auto_tag, params, n, "Hybrid Vector + Offline OCR Auto-Tag");
        if (!done) return err(done.error());
        auto& [reply, report] = done.value();
        OcrTagOutcome out;
        out.ocr_engine = "Hybrid Vector + " + r.engine;
        out.detected_language = text_member_or(reply, "language", r.detected_language);
        out.detected_layout = r.detected_layout;
        out.total_lines = elements_created(reply).value_or(r.total_lines);
        out.ocr_tag = std::move(reply);
        out.visual_diff = report;
        return out;
    }

    Result<OcrTagOutcome> ocr_path(const Inspection& inspected, bool all_pages) {
        auto recognised = recognise_pages(all_pages ? std::nullopt : std::optional(inspected.scanned_pages));
        if (!recognised) return err(recognised.error());
        ocr::OfflineOcrResult& r = recognised.value();
        if (r.total_lines == 0) return err(std::string(kNoTextMessage));
        const std::uint64_t k = r.pages.size();
        progress(k, k, "tagging");
        json params = base_params(r.detected_language);
        params["rebuildAll"] = all_pages;
        params["pages"] = ocr::ocr_pages_to_json(r.pages);
        auto done = write_and_verify(engine_method::ocr_tag, params, k, "Offline OCR & Auto-Tag");
        if (!done) return err(done.error());
        auto& [reply, report] = done.value();
        OcrTagOutcome out;
        out.ocr_engine = r.engine;
        out.detected_language = r.detected_language;
        out.detected_layout = r.detected_layout;
        out.total_lines = r.total_lines;
        out.ocr_tag = std::move(reply);
        out.visual_diff = report;
        return out;
    }

    // The pages recognised in reading order, each announced before it is rendered.
    Result<ocr::OfflineOcrResult> recognise_pages(const std::optional<std::vector<std::uint64_t>>& wanted) {
        const auto view = [](const std::optional<std::string>& text) {
            return text ? std::optional<std::string_view>(*text) : std::nullopt;
        };
        return ocr::recognise_pdf_pages(*in_.renderer, in_.input_path, wanted, view(in_.lang_hint),
                                        view(in_.layout_mode), recognise_,
                                        [this](std::size_t at, std::size_t count) { progress(at, count, "ocr"); });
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
                                              std::optional<bool> rebuild_all) {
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
    inputs.lang_hint = lang_hint;
    inputs.layout_mode = layout_mode;
    inputs.rebuild_all = rebuild_all.value_or(false);

    // Also covers an exception out of the job (the dispatcher reports it as the worker's failure).
    OutputCleanup cleanup(inputs.output_path);
    auto outcome = run_ocr_tag_job(inputs, recognise);
    if (!outcome) return err(outcome.error());
    // A document changed meanwhile refuses the commit and deletes the output.
    auto committed = state.snapshots->commit_if_current(token.value(), inputs.output_path);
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
