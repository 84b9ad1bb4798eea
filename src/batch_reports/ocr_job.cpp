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

constexpr std::uint16_t kOcrPageWidth = 1800;
constexpr const char* kSkipNote =
    "[OCR] Skipped: all pages already contain digital text (preserved existing tags/tables)";
constexpr const char* kNoTextNote = "[OCR] No readable text detected on scanned pages";

bool is_worked(const BatchFileSummary& row) {
    return !row.error && !effectively_compliant(row) && (row.isLikelyScanned || !row.hasStructTree);
}

std::string trimmed(std::string_view s) {
    constexpr std::string_view kSpace = " \t\n\v\f\r";
    const std::size_t first = s.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return {};
    return std::string(s.substr(first, s.find_last_not_of(kSpace) - first + 1));
}

const json& member(const json& object, const char* key) {
    static const json null_value;
    if (!object.is_object()) return null_value;
    const auto it = object.find(key);
    return it == object.end() ? null_value : *it;
}

// What the engine's inspection says about one input, with the row's values where it says nothing.
struct Inspection {
    bool tagged = true;
    std::uint64_t pageCount = 0;
    std::string baseLanguage;
    std::vector<std::uint64_t> scannedPages;  // 1..pageCount, in reply order, repeats kept
};

Inspection read_inspection(const json& reply, const BatchFileSummary& row) {
    Inspection in;
    const json& tagged = member(reply, "hasStructTree");
    in.tagged = tagged.is_boolean() ? tagged.get<bool>() : row.hasStructTree;
    in.pageCount = non_negative_integer(member(reply, "pageCount")).value_or(0);
    const json& language = member(reply, "language");
    in.baseLanguage = trimmed(language.is_string() ? language.get<std::string>() : row.language);
    const json& scanned = member(reply, "scannedPages");
    if (scanned.is_array()) {
        for (const json& page : scanned) {
            const auto n = non_negative_integer(page);
            if (n && *n >= 1 && *n <= in.pageCount) in.scannedPages.push_back(*n);
        }
    }
    return in;
}

enum class Way { skip, vector, ocr, hybrid };

struct Choice {
    Way way = Way::skip;
    bool everyPage = false;  // recognise every page rather than the scanned ones
};

Choice choose_way(const Inspection& in) {
    const bool all_digital = in.pageCount != 0 && in.scannedPages.empty();
    const bool all_scanned = in.scannedPages.size() >= in.pageCount;
    if (in.tagged) {
        if (all_digital) return {Way::skip, false};
        return {Way::ocr, all_scanned};
    }
    if (all_digital) return {Way::vector, false};
    if (in.scannedPages.empty() || all_scanned) return {Way::ocr, true};
    return {Way::hybrid, false};
}

// The recognised pages of one document.
struct Recognised {
    std::string engineName = "Native OS Offline OCR";
    std::vector<ocr::OcrPageResult> pages;
    std::uint64_t lines = 0;
    std::string language;
    std::string layoutName = "single_column";
};

Result<Recognised> recognise_pages(const BatchFileSummary& row, const Inspection& in, bool every_page,
                                   const std::optional<std::string>& hint, const std::optional<std::string>& layout,
                                   const OcrTools& tools) {
    auto count = tools.pageCount(row.filePath);
    if (!count) return err(count.error());
    const std::uint64_t n = count.value();
    if (n == 0) return err("PDF has 0 pages");
    std::vector<std::uint64_t> list;
    if (every_page) {
        for (std::uint64_t p = 1; p <= n; ++p) list.push_back(p);
    } else {
        for (std::uint64_t p : in.scannedPages) {
            if (p <= n) list.push_back(p);
        }
    }
    Recognised out;
    bool columns = false;
    const std::optional<std::string_view> hint_view = hint ? std::optional<std::string_view>(*hint) : std::nullopt;
    const std::optional<std::string_view> layout_view =
        layout ? std::optional<std::string_view>(*layout) : std::nullopt;
    for (std::uint64_t page : list) {
        // One page image at a time: rendered, recognised and released before the next.
        auto png = tools.renderPage(row.filePath, page);
        if (!png) return err(png.error());
        auto recognition = tools.recognise(png.value(), hint_view);
        if (!recognition) return err(recognition.error());
        out.engineName = recognition.value().engine;
        ocr::OcrPageResult result{page, std::move(recognition).value().lines};
        columns = ocr::sort_ocr_lines(result.lines, layout_view) || columns;
        out.lines += result.lines.size();
        out.pages.push_back(std::move(result));
    }
    out.language = ocr::detect_language_from_pages(out.pages, hint_view);
    if (columns) out.layoutName = "multi_column";
    return out;
}

struct WayText {
    std::string_view method;
    const char* title;
    const char* suffix;
};

WayText way_text(Way way) {
    switch (way) {
        case Way::vector:
            return {engine_method::vector_auto_tag, "Batch Vector Auto-Tag", "_Tagged_PDFUA"};
        case Way::ocr:
            return {engine_method::ocr_tag, "Batch Offline OCR", "_OCR_PDFUA"};
        case Way::hybrid:
            return {engine_method::vector_auto_tag, "Batch Hybrid Auto-Tag", "_Hybrid_PDFUA"};
        case Way::skip:
            break;
    }
    return {"", "", ""};
}

struct JobInputs {
    const BatchScanReport& report;
    const std::string& outputDir;
    const std::optional<std::string>& hint;
    const std::optional<std::string>& layout;
    const EngineCall& engine;
    const OcrTools& tools;
    const VisualGuard& guard;
    std::set<std::string>& reserved;
};

void tag_row(BatchFileSummary& row, const JobInputs& job) {
    if (auto refusal = refuse_untrusted(row, job.report.folderPath)) return mark_failed(row, std::move(*refusal));
    const RowOutput where = prepare_row_output(row, job.outputDir, ".ovra-ocr-");
    auto inspected = job.engine(engine_method::inspect, json{{"path", row.filePath}});
    if (!inspected) {
        return mark_failed(row, "Pre-check inspect failed (" + inspected.error() +
                                    "); skipped to avoid overwriting existing tags/tables.");
    }
    const Inspection in = read_inspection(inspected.value(), row);

    // The values that go to the engine and into the row; the recogniser gets the user's texts as they are.
    const std::string hint_trimmed = job.hint ? trimmed(*job.hint) : std::string();
    std::string resolved_language = "en-US";
    if (!hint_trimmed.empty() && ascii_lower(hint_trimmed) != "auto") {
        resolved_language = hint_trimmed;
    } else if (!in.baseLanguage.empty()) {
        resolved_language = in.baseLanguage;
    }
    const std::string layout_trimmed = job.layout ? trimmed(*job.layout) : std::string();
    const std::string layout = layout_trimmed.empty() ? "auto" : layout_trimmed;

    const Choice choice = choose_way(in);
    if (choice.way == Way::skip) {
        row.actionsApplied.push_back(kSkipNote);
        return;
    }
    Recognised recognised;
    if (choice.way != Way::vector) {
        auto pages = recognise_pages(row, in, choice.everyPage, job.hint, job.layout, job.tools);
        if (!pages) return mark_failed(row, pages.error());
        recognised = std::move(pages).value();
        if (choice.way == Way::ocr && recognised.lines == 0) {
            row.actionsApplied.push_back(kNoTextNote);
            return;
        }
    }

    const WayText text = way_text(choice.way);
    json params = {{"inputPath", row.filePath}, {"outputPath", where.temp}, {"flavour", job.report.flavour}};
    switch (choice.way) {
        case Way::vector:
            params["language"] = resolved_language;
            params["layoutMode"] = layout;
            break;
        case Way::ocr:
            params["language"] = recognised.language;
            params["rebuildAll"] = choice.everyPage;
            params["pages"] = ocr::ocr_pages_to_json(recognised.pages);
            break;
        case Way::hybrid:
            params["language"] = recognised.language;
            params["layoutMode"] = layout;
            params["ocrPages"] = ocr::ocr_pages_to_json(recognised.pages);
            break;
        case Way::skip:
            break;
    }
    auto result = job.engine(text.method, params);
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
    const json& reply_language = member(reply, "language");
    const auto language_or = [&](const std::string& fallback) {
        return choice.way != Way::ocr && reply_language.is_string() ? reply_language.get<std::string>() : fallback;
    };
    std::string note;
    switch (choice.way) {
        case Way::vector: {
            row.language = language_or(resolved_language);
            row.ocrLinesAdded = 0;
            row.isLikelyScanned = false;
            const auto elements = non_negative_integer(member(reply, "elementsCreated")).value_or(0);
            note = "[VECTOR_TAG] Native Vector Auto-Tag (0 OCR) · " + std::to_string(elements) +
                   " structure elements (" + row.language + ")";
            break;
        }
        case Way::ocr:
            row.language = recognised.language;
            row.ocrLinesAdded = recognised.lines;
            if (*row.afterCompliant) row.isLikelyScanned = false;
            note = "[OCR] " + recognised.engineName + " · " + std::to_string(recognised.lines) + " lines (" +
                   recognised.language + ", " + recognised.layoutName + ")";
            break;
        case Way::hybrid:
            row.language = language_or(recognised.language);
            row.ocrLinesAdded = recognised.lines;
            if (*row.afterCompliant) row.isLikelyScanned = false;
            note = "[HYBRID_TAG] Vector + " + recognised.engineName + " · " + std::to_string(recognised.lines) +
                   " OCR lines (" + row.language + ")";
            break;
        case Way::skip:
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
    if (auto made = create_output_folder(output_dir); !made) return err(made.error());
    const auto start = Clock::now();
    std::uint64_t total = 0;
    for (const BatchFileSummary& row : report.files) total += is_worked(row) ? 1u : 0u;
    std::set<std::string> reserved = reserved_input_keys(report);
    const JobInputs job{report, output_dir, language_hint, layout_mode, engine, tools, guard, reserved};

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
