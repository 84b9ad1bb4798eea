// The folder audit commands: the scan, the batch auto-fix and the batch OCR (each reporting
// "batch-progress" and stopping on cancel_batch_job), and the compliance reports of a folder and of
// the open document. One batch job runs at a time.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app_state.hpp"
#include "batch_reports.hpp"
#include "common.hpp"
#include "engine_bridge.hpp"
#include "events.hpp"

namespace ovra {

// Replies that are already JSON text (JsonText): the batch report, whose elapsedMs may pass 64 bits.

// While a batch job runs, every other batch command fails with this text and leaves the running
// job's cancel request alone.
inline constexpr std::string_view kBatchJobRunning =
    "Another batch job is still running. Cancel it or wait for it to finish before starting a new one.";

Result<JsonText> batch_scan_folder(AppState& state, EventSink& events, const std::string& folder_path,
                                   const std::optional<std::string>& flavour, std::optional<bool> recursive);
Result<JsonText> batch_autofix_folder(AppState& state, EventSink& events, const batch_reports::BatchScanReport& report,
                                      const std::string& output_dir);
Result<JsonText> batch_ocr_folder(AppState& state, EventSink& events, const batch_reports::BatchScanReport& report,
                                  const std::string& output_dir, const std::optional<std::string>& lang_hint,
                                  const std::optional<std::string>& layout_mode);

// Reply: the written path.
Result<std::string> export_compliance_report(AppState& state, const std::string& dest_path, const std::string& format,
                                             const std::string& report_title, const std::string& flavour,
                                             const std::vector<batch_reports::BatchFileSummary>& rows);
Result<std::string> export_single_audit_report(AppState& state, const std::string& dest_path, const std::string& format,
                                               const std::optional<std::string>& flavour);

}  // namespace ovra
