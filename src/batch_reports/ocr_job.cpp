// The batch OCR and tagging job: for each scanned or untagged failing row, one of four ways (leave
// it, tag its vector text, tag it from recognised text, or both), chosen from the engine's
// inspection of the input.
#include <unistd.h>
#include <nlohmann/json.hpp>

#include "batch_reports.hpp"
#include "engine_bridge.hpp"
#include "job_steps.hpp"
#include "paths.hpp"
#include "rows.hpp"

namespace ovra::batch_reports {

namespace {

constexpr const char* kSkipNote =
    "[OCR] Skipped: all pages already contain digital text (preserved existing tags/tables)";
constexpr const char* kNoTextNote = "[OCR] No readable text detected on scanned pages";

bool is_worked(const BatchFileSummary& row) {
    return !row.error && !effectively_compliant(row) && (row.isLikelyScanned || !row.hasStructTree);
}

const json& member(const json& object, const char* key) {
    static const json null_value;
    if (!object.is_object()) return null_value;
    const auto it = object.find(key);
    return it == object.end() ? null_value : *it;
}

// The guard's title and the copy's suffix for each way.
struct WayText {
    const char* title;
    const char* suffix;
};

WayText way_text(ocr::Way way) {
    switch (way) {
        case ocr::Way::vector:
            return {"Batch Vector Auto-Tag", "_Tagged_PDFUA"};
        case ocr::Way::ocr:
            return {"Batch Offline OCR", "_OCR_PDFUA"};
        case ocr::Way::hybrid:
            return {"Batch Hybrid Auto-Tag", "_Hybrid_PDFUA"};
        case ocr::Way::skip:
            break;
    }
    return {"", ""};
}

struct JobInputs {
    const BatchScanReport& report;
    const std::string& outputDir;
    const ocr::OcrOptions& options;
    const EngineCall& engine;
    const OcrTools& tools;
    const VisualGuard& guard;
    std::set<std::string>& reserved;
};

void tag_row(BatchFileSummary& row, const JobInputs& job) {
    if (auto refusal = refuse_untrusted(row, job.report.folderPath, job.outputDir)) {
        return mark_failed(row, std::move(*refusal));
    }
    const RowOutput where = prepare_row_output(row, job.outputDir, ".ovra-ocr-");
    auto inspected = job.engine(engine_method::inspect, json{{"path", row.filePath}});
    if (!inspected) {
        return mark_failed(row, "Pre-check inspect failed (" + inspected.error() +
                                    "); skipped to avoid overwriting existing tags/tables.");
    }
    const ocr::Inspection in = ocr::read_inspection(inspected.value(), {row.hasStructTree, 0, row.language, {}});
    const ocr::OcrPlan plan = ocr::plan_ocr(in, job.options);
    if (plan.way == ocr::Way::skip) {
        row.actionsApplied.push_back(kSkipNote);
        return;
    }
    ocr::OfflineOcrResult recognised;
    if (plan.way != ocr::Way::vector) {
        auto pages = ocr::recognise_pages(job.tools.pages, row.filePath, plan.pages, plan.recognition_language,
                                          plan.layout, job.tools.recognise);
        if (!pages) return mark_failed(row, pages.error());
        recognised = std::move(pages).value();
        if (ocr::found_no_text(plan, recognised)) {
            row.actionsApplied.push_back(kNoTextNote);
            return;
        }
    }

    const WayText text = way_text(plan.way);
    const ocr::TagRequest request =
        ocr::tag_request(plan, recognised, row.filePath, where.temp, job.report.flavour, row.fileName);
    auto result = job.engine(request.method, request.params);
    if (!result) {
        ::unlink(where.temp.c_str());
        return mark_failed(row, result.error());
    }
    const auto committed = guard_and_commit(row, where, text.title, text.suffix, job.guard, job.reserved);
    if (!committed) return;

    const json& reply = result.value();
    row.afterFailedRules = non_negative_integer(member(reply, "afterFailedRules")).value_or(row.failedRules);
    row.afterFailedChecks = non_negative_integer(member(reply, "afterFailedChecks")).value_or(row.failedChecks);
    const json& compliant = member(reply, "compliant");
    row.afterCompliant =
        compliant.is_boolean() ? compliant.get<bool>() : *row.afterFailedRules == 0 && *row.afterFailedChecks == 0;
    row.language = ocr::tagged_language(plan, recognised, reply);
    std::string note;
    switch (plan.way) {
        case ocr::Way::vector: {
            row.ocrLinesAdded = 0;
            row.isLikelyScanned = false;
            const auto elements = non_negative_integer(member(reply, "elementsCreated")).value_or(0);
            note = "[VECTOR_TAG] Native Vector Auto-Tag (0 OCR) · " + std::to_string(elements) +
                   " structure elements (" + ocr::language_words(row.language) + ")";
            break;
        }
        case ocr::Way::ocr:
            row.ocrLinesAdded = recognised.total_lines;
            if (*row.afterCompliant) row.isLikelyScanned = false;
            note = "[OCR] " + recognised.engine + " · " + std::to_string(recognised.total_lines) + " lines (" +
                   ocr::language_words(row.language) + ", " + ocr::layout_words(recognised.detected_layout) + ")";
            break;
        case ocr::Way::hybrid:
            row.ocrLinesAdded = recognised.total_lines;
            if (*row.afterCompliant) row.isLikelyScanned = false;
            note = "[HYBRID_TAG] Vector + " + recognised.engine + " · " + std::to_string(recognised.total_lines) +
                   " OCR lines (" + ocr::language_words(row.language) + ")";
            break;
        case ocr::Way::skip:
            break;
    }
    row.hasStructTree = true;
    const Triage triage =
        compute_triage(*row.afterCompliant, row.isLikelyScanned, true, *row.afterFailedChecks, 0, false);
    row.triageTier = triage.tier;
    row.effortScore = triage.effortScore;
    row.actionsApplied.push_back(std::move(note));
    if (auto saved = safe_save_note(*committed)) row.actionsApplied.push_back(std::move(*saved));
}

}  // namespace

Result<BatchScanReport> run_batch_ocr(BatchScanReport report, const std::string& output_dir,
                                      const std::optional<std::string>& language_hint,
                                      const std::optional<std::string>& layout_mode, const EngineCall& engine,
                                      const OcrTools& tools, const VisualGuard& guard, const std::atomic<bool>& cancel,
                                      const ProgressSink& progress) {
    const auto view = [](const std::optional<std::string>& text) {
        return text ? std::optional<std::string_view>(*text) : std::nullopt;
    };
    // One hint serves every file: a bad one fails the job before anything is made.
    auto options = ocr::read_ocr_options(view(language_hint), view(layout_mode), false);
    if (!options) return err(options.error());
    if (auto made = create_output_folder(output_dir); !made) return err(made.error());
    const auto start = Clock::now();
    std::uint64_t total = 0;
    for (const BatchFileSummary& row : report.files) total += is_worked(row) ? 1u : 0u;
    std::set<std::string> reserved = reserved_input_keys(report);
    const JobInputs job{report, output_dir, options.value(), engine, tools, guard, reserved};

    bool cancelled = false;
    std::uint64_t started = 0;
    for (BatchFileSummary& row : report.files) {
        if (!is_worked(row)) continue;
        if (cancel.load()) {
            send(progress, {"ocr", started, total, "", true});
            cancelled = true;
            break;
        }
        ++started;
        send(progress, {"ocr", started, total, row.fileName, false});
        const RowBeforeJob before = before_job(row);
        tag_row(row, job);
        describe_if_new_copy(row, before, report.flavour, engine);
    }

    report.elapsedMs = elapsed_ms(start);
    report.cancelled = cancelled;
    recount(report);
    return report;
}

}  // namespace ovra::batch_reports
