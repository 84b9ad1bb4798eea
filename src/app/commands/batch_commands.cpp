#include "batch_commands.hpp"

#include <unistd.h>

#include <set>

#include "document_commands.hpp"
#include "engine_bridge.hpp"
#include "pdfium_renderer.hpp"
#include "snapshot_store.hpp"

namespace ovra {

namespace br = batch_reports;

namespace {

// Holds the one batch slot of the application for the life of a job.
class BatchSlot {
public:
    static std::optional<BatchSlot> take(AppState& state) {
        bool expected = false;
        if (!state.batch_running->compare_exchange_strong(expected, true)) return std::nullopt;
        return BatchSlot(state.batch_running);
    }
    BatchSlot(BatchSlot&& other) noexcept : flag_(std::move(other.flag_)) {}
    BatchSlot(const BatchSlot&) = delete;
    BatchSlot& operator=(const BatchSlot&) = delete;
    BatchSlot& operator=(BatchSlot&&) = delete;
    ~BatchSlot() {
        if (flag_) flag_->store(false);
    }

private:
    explicit BatchSlot(std::shared_ptr<std::atomic<bool>> flag) : flag_(std::move(flag)) {}
    std::shared_ptr<std::atomic<bool>> flag_;
};

// The engine as the jobs call it.
br::EngineCall engine_call(const std::shared_ptr<EngineBridge>& engine) {
    return [engine](std::string_view method, const json& params) -> Result<json> {
        if (!engine) return err("Engine is not available");
        return engine->call(method, params);
    };
}

// The lanes of a folder scan: one worker of their own beside the document's engine, serving as many files at once as
// the processors and the memory allow, stopped when the scan ends. The document's engine stays free for opening
// documents, except for a file that runs the shared heap out: it is analysed again there, alone, so the scan loses
// no row that one engine would have given.
std::vector<br::EngineCall> scan_lanes(const std::shared_ptr<EngineBridge>& engine) {
    if (!engine) return {engine_call(engine)};
    std::vector<br::EngineCall> lanes;
    for (auto& lane : engine->spread(EngineBridge::spread_width(), EngineBridge::kSpreadHeapMib)) {
        if (lane == engine) {
            lanes.push_back(engine_call(lane));
            continue;
        }
        lanes.push_back([lane, engine](std::string_view method, const json& params) -> Result<json> {
            auto result = lane->call(method, params);
            if (!result && EngineBridge::ran_out_of_memory(result.error())) return engine->call(method, params);
            return result;
        });
    }
    return lanes;
}

br::ProgressSink progress_sink(EventSink& events) {
    return [&events](const br::BatchProgress& p) { events.emit_text("batch-progress", br::to_json_text(p)); };
}

// The zero-pixel guard of the renderer; a rejection keeps the rejected comparison's pixel count.
br::VisualGuard visual_guard(const std::shared_ptr<PdfiumRenderer>& renderer) {
    return [renderer](const std::string& original, const std::string& rewritten,
                      const std::string& title) -> br::GuardVerdict {
        if (!renderer) {
            ::unlink(rewritten.c_str());
            return {false, std::nullopt, title + " aborted: PDFium renderer is not available"};
        }
        VisualDiffReport compared;
        compared.totalChangedPixels = UINT64_MAX;
        auto r = renderer->enforce_zero_pixel_diff(original, rewritten, title, &compared);
        if (r) return {true, r.value().totalChangedPixels, ""};
        std::optional<std::uint64_t> changed;
        // UINT64_MAX stands for "no comparison" or "page counts differ": no pixel count to report.
        if (compared.totalChangedPixels != UINT64_MAX) changed = compared.totalChangedPixels;
        return {false, changed, r.error()};
    };
}

br::OcrTools ocr_tools(const std::shared_ptr<PdfiumRenderer>& renderer) {
    return {ocr::renderer_pages(renderer), ocr::Recogniser(&ocr::platform::ocr_png)};
}

// A report from the page is trusted only for a folder that a scan of this run produced, and only for
// the files that scan found; the other rows fail before the job starts, and the jobs check the rest.
Result<br::BatchScanReport> trusted_report(AppState& state, br::BatchScanReport report) {
    std::shared_ptr<const br::ScanRecord> record;
    {
        auto folders = state.scanned_folders->lock_ignoring_poison();
        if (auto it = folders->find(report.folderPath); it != folders->end()) record = it->second;
    }
    if (!record) {
        return err("Refused: the report's folder " + quoted_path(report.folderPath) +
                   " was not scanned in this session");
    }
    br::refuse_unlisted_rows(report, *record);
    return report;
}

// The inspection's facts an audit row reads; the rest of the inspection (the structure, the reading
// order) is the bulk of a long document's analysis.
bool is_row_fact(const std::string& key) {
    static const std::set<std::string> facts = {"filePath",  "pageCount",       "title",        "language",
                                                "pdfUaPart", "isLikelyScanned", "hasStructTree"};
    return facts.count(key) != 0;
}

Result<JsonText> as_reply(Result<br::BatchScanReport> report) {
    if (!report) return err(report.error());
    return JsonText{br::to_json_text(report.value())};
}

}  // namespace

Result<JsonText> batch_scan_folder(AppState& state, EventSink& events, const std::string& folder_path,
                                   const std::optional<std::string>& flavour, std::optional<bool> recursive) {
    const std::string folder = strip_windows_verbatim_prefix(folder_path);
    auto slot = BatchSlot::take(state);
    if (!slot) return err(std::string(kBatchJobRunning));
    state.batch_cancel->store(false);
    auto report = br::run_batch_scan(folder, flavour.value_or("ua1"), recursive.value_or(true),
                                     scan_lanes(state.engine), *state.batch_cancel, progress_sink(events));
    if (report) {
        auto record = std::make_shared<const br::ScanRecord>(br::record_scan(folder, report.value()));
        (*state.scanned_folders->lock_ignoring_poison())[report.value().folderPath] = std::move(record);
    }
    return as_reply(std::move(report));
}

Result<JsonText> batch_autofix_folder(AppState& state, EventSink& events, const br::BatchScanReport& report,
                                      const std::string& output_dir) {
    const std::string out = strip_windows_verbatim_prefix(output_dir);
    auto trusted = trusted_report(state, report);
    if (!trusted) return err(trusted.error());
    auto slot = BatchSlot::take(state);
    if (!slot) return err(std::string(kBatchJobRunning));
    state.batch_cancel->store(false);
    return as_reply(br::run_batch_autofix(std::move(trusted).value(), out, engine_call(state.engine),
                                          visual_guard(state.renderer), *state.batch_cancel, progress_sink(events)));
}

Result<JsonText> batch_ocr_folder(AppState& state, EventSink& events, const br::BatchScanReport& report,
                                  const std::string& output_dir, const std::optional<std::string>& lang_hint,
                                  const std::optional<std::string>& layout_mode) {
    const std::string out = strip_windows_verbatim_prefix(output_dir);
    auto trusted = trusted_report(state, report);
    if (!trusted) return err(trusted.error());
    auto slot = BatchSlot::take(state);
    if (!slot) return err(std::string(kBatchJobRunning));
    state.batch_cancel->store(false);
    return as_reply(br::run_batch_ocr(std::move(trusted).value(), out, lang_hint, layout_mode,
                                      engine_call(state.engine), ocr_tools(state.renderer),
                                      visual_guard(state.renderer), *state.batch_cancel, progress_sink(events)));
}

Result<std::string> export_compliance_report(AppState&, const std::string& dest_path, const std::string& format,
                                             const std::string& report_title, const std::string& flavour,
                                             const std::vector<br::BatchFileSummary>& rows) {
    return br::export_compliance_report(dest_path, format, report_title, flavour, rows);
}

Result<std::string> export_single_audit_report(AppState& state, const std::string& dest_path, const std::string& format,
                                               const std::optional<std::string>& flavour) {
    const std::string profile = flavour.value_or("ua1");
    if (!state.snapshots) return err(std::string(kNoDocumentOpen));
    auto lineage = state.snapshots->current_lineage();
    if (!lineage) return err(lineage.error());
    auto session = build_session_analysis(state, profile);
    if (!session) return err(session.error());
    // The report says which file it describes: an edit that lands meanwhile would make that untrue.
    if (session.value().snapshot_id != lineage.value().id) return err(std::string(kStaleSession));
    // The report's row needs the validation and the document's own facts, not its structure.
    auto analysis = read_json_parts(session.value().analysis.text, [](const std::vector<std::string>& path) {
        if (path.size() == 1) return path[0] == "inspection" ? Take::inside : Take::whole;
        return is_row_fact(path[1]) ? Take::whole : Take::nothing;
    });
    if (!analysis) return err("Unreadable analysis from ovra-engine: " + analysis.error());
    br::SingleReportSubject subject;
    subject.verifiedRewrites = lineage.value().verified_rewrites;
    if (lineage.value().exported_to) {
        subject.describes = "output";
        subject.exportedPath = lineage.value().exported_to;
    } else if (lineage.value().edits > 0) {
        subject.describes = "unsaved";
    }
    return br::export_single_audit_report(dest_path, format, session.value().display_name, profile, analysis.value(),
                                          subject);
}

}  // namespace ovra
