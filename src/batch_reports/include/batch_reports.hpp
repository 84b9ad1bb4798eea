// Folder audits: the batch records, folder collection and triage, the scan and auto-fix jobs, the
// non-clobbering commit of repaired copies, and the CSV and HTML compliance reports.
//
// The jobs reach the engine, the visual guard and the front end only through the functions they are
// given, so the caller decides which engine, renderer and event channel serve them.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common.hpp"
#include "ocr.hpp"

namespace ovra::batch_reports {

// ---------------------------------------------------------------------------------------------
// Records. Declared in the order of their JSON keys.

// One PDF of an audited folder.
struct BatchFileSummary {
    std::string filePath;  // full path as text (invalid UTF-8 replaced)
    std::string relPath;   // path inside the scanned folder
    std::string fileName;
    std::uint64_t pageCount = 0;
    std::string title;
    std::string language;
    std::string pdfUaPart;
    bool isLikelyScanned = false;
    bool hasStructTree = true;
    bool compliant = false;
    std::string profileName;
    std::uint64_t failedRules = 0;
    std::uint64_t failedChecks = 0;
    std::uint64_t autoFixableChecks = 0;
    std::uint64_t manualChecks = 0;
    std::string triageTier;
    std::uint8_t effortScore = 0;
    std::vector<std::string> topIssues;
    std::optional<std::string> error;
    std::optional<std::string> fixedOutputPath;
    std::optional<bool> afterCompliant;
    std::optional<std::uint64_t> afterFailedRules;
    std::optional<std::uint64_t> afterFailedChecks;
    std::vector<std::string> actionsApplied;
    std::optional<std::uint64_t> ocrLinesAdded;
    std::optional<bool> visualDiffZero;
    std::optional<std::uint64_t> visualDiffChangedPixels;
    // The validator could not read the file or stopped before a verdict: zero failures then say
    // nothing, and the row never passes.
    bool validationIncomplete = false;
    std::optional<std::string> validationError;  // why, when it did not complete
    // The file that the row's findings describe: "input" (the scanned file) or "output" (the copy a job
    // made, which the user keeps; failedRules, failedChecks and compliant stay the input's). The report
    // of an open document also knows "unsaved" (edits not exported yet).
    std::string describes = "input";

    bool operator==(const BatchFileSummary&) const = default;
};

// One audit of a folder: totals and one row per PDF.
struct BatchScanReport {
    std::string folderPath;
    std::string flavour;
    std::uint64_t totalFiles = 0;
    std::uint64_t compliantFiles = 0;
    std::uint64_t failingFiles = 0;
    std::uint64_t errorFiles = 0;
    std::uint64_t scannedFiles = 0;
    std::uint64_t totalFailedChecks = 0;
    std::uint64_t totalAutoFixableChecks = 0;
    unsigned __int128 elapsedMs = 0;
    bool cancelled = false;
    std::vector<BatchFileSummary> files;

    bool operator==(const BatchScanReport&) const = default;
};

// Compact JSON with every key in declaration order; unset optional fields are written as null.
std::string to_json_text(const BatchFileSummary& row);
std::string to_json_text(const BatchScanReport& report);  // elapsedMs with all its digits

// Readers for what the page sends: an object (keys in any order, unknown keys ignored, defaults for
// hasStructTree, manualChecks, triageTier, effortScore, validationIncomplete, describes and cancelled) or an array
// giving every field by position. Errors name the field or describe the mismatch ("missing field `relPath`", "invalid
// type: ..., expected ...", "invalid length 11, expected struct BatchScanReport with 12 elements"). Repeated keys are
// refused before these readers see the value (the argument parser).
Result<BatchScanReport> read_scan_report(const json& value);
Result<BatchFileSummary> read_file_summary(const json& value);
Result<std::vector<BatchFileSummary>> read_file_summaries(const json& value);  // a JSON array of rows

// ---------------------------------------------------------------------------------------------
// Triage.

struct Triage {
    std::string tier;  // "pass", "quick_win", "needs_ocr", "manual_review", "incomplete" or "error"
    std::uint8_t effortScore = 0;
    bool operator==(const Triage&) const = default;
};

// A failing verdict without a single failed check is no verdict: such a file, like one whose
// validation is `incomplete`, is "incomplete", never "pass".
Triage compute_triage(bool compliant, bool likely_scanned, bool has_struct_tree, std::uint64_t failed_checks,
                      std::uint64_t auto_fixable_checks, bool is_error, bool incomplete = false);

// The tier's label in the reports; "Review" for any other text.
std::string_view triage_label(std::string_view tier);

// ---------------------------------------------------------------------------------------------
// Folder collection.

inline constexpr std::size_t kScanLimit = 500;

// Appends the PDF paths (".pdf" in any letter case) found in `dir`, and below it when `recursive`,
// to `out`: entries in byte order of their names, each subfolder walked where its name sorts, never
// letting `out` grow past `limit`. Symbolic links are followed, but a folder already on the way down
// from `root` is not entered again. Folders that cannot be listed are skipped. Never fails.
void collect_pdfs(const std::string& root, const std::string& dir, bool recursive, std::vector<std::string>& out,
                  std::size_t limit);

// ---------------------------------------------------------------------------------------------
// What the jobs use.

// One "batch-progress" event: a file about to be processed, or the stop on a cancel request.
struct BatchProgress {
    std::string job;  // "scan", "autofix" or "ocr"
    std::uint64_t current = 0;
    std::uint64_t total = 0;
    std::string fileName;
    bool cancelled = false;
    bool operator==(const BatchProgress&) const = default;
};
// {"job","current","total","fileName","cancelled"} in that order, compact.
std::string to_json_text(const BatchProgress& progress);

// A call to the engine: method and parameters to the result or the engine's error text.
using EngineCall = std::function<Result<json>(std::string_view method, const json& params)>;
// Delivers one progress event; failures are the sender's to drop.
using ProgressSink = std::function<void(const BatchProgress&)>;

// What the zero-pixel guard decided about a rewritten file.
struct GuardVerdict {
    bool identical = false;                      // passed; the output is still on disk
    std::optional<std::uint64_t> changedPixels;  // the comparison's total, when the comparison ran
    std::string error;                           // the rejection text; the output has been deleted
};
// (original path, rewritten path, operation title) -> verdict.
using VisualGuard =
    std::function<GuardVerdict(const std::string& original, const std::string& rewritten, const std::string& title)>;

// ---------------------------------------------------------------------------------------------
// Jobs. Each checks `cancel` before every file it is about to work on and stops there when it is set,
// sending one cancel notice. Per-file failures become error rows; the job goes on.

// Audits every PDF of `folder` (at most kScanLimit) with one "analyze" engine call each; a file this process
// may not read is an error row ("Cannot read {}: {}") without one. Error: "Selected path is not a directory: {}".
Result<BatchScanReport> run_batch_scan(const std::string& folder, const std::string& flavour, bool recursive,
                                       const EngineCall& engine, const std::atomic<bool>& cancel,
                                       const ProgressSink& progress);

// The same with the analyses spread over `lanes`, each serving one call at a time: as many files are analysed at
// once as there are lanes. Files are started in order, each announced by its progress event when a lane takes it;
// rows come out in file order. After a cancel no file is started; the files under way finish and keep their rows.
// A lane that fails a file (its worker died or ran out of time) costs that file's row only.
Result<BatchScanReport> run_batch_scan(const std::string& folder, const std::string& flavour, bool recursive,
                                       const std::vector<EngineCall>& lanes, const std::atomic<bool>& cancel,
                                       const ProgressSink& progress);

// Repairs the failing rows of `report` into copies under `output_dir` (mirroring relPath's folders,
// never replacing a file), each accepted only when the guard finds it identical, and returns the
// updated report, whose rows then describe their copies as a scan of them finds them. A row whose filePath
// lies outside the report's folder (also through a symbolic link), whose relPath leaves the output folder
// or whose folder there is a symbolic link fails with an error. Errors: "Failed creating output directory
// {}: {}", "Cannot write to {}: {}".
Result<BatchScanReport> run_batch_autofix(BatchScanReport report, const std::string& output_dir,
                                          const EngineCall& engine, const VisualGuard& guard,
                                          const std::atomic<bool>& cancel, const ProgressSink& progress);

// What a scan found, kept by its caller: a report the page sends back later is worked on only where
// it names these files, whatever paths it carries by then.
struct ScanRecord {
    std::string folder;           // the scanned folder, links resolved; empty when it cannot be resolved
    std::set<std::string> files;  // the listed files, links resolved, each inside `folder`
};

// The record of a scan of `folder` that produced `report`.
ScanRecord record_scan(const std::string& folder, const BatchScanReport& report);

// Fails every row of `report` that does not name one of the record's files (links resolved), so that
// no job works on it: "Refused: {file} is not one of the files the scan of {folder} found", or the
// refusal of a file outside the folder. Rows that carry an error already are left as they are.
void refuse_unlisted_rows(BatchScanReport& report, const ScanRecord& record);

// What the OCR job uses besides the engine: the page images and the recogniser.
struct OcrTools {
    ocr::PageSource pages;
    ocr::Recogniser recognise;
};

// Makes a tagged copy of every scanned or untagged failing row under `output_dir`: from the
// document's own vector text, from recognised text, or both for a partly scanned document, as the
// engine's "inspect" finds it and ocr::plan_ocr decides; each copy accepted only when the guard finds
// it identical. Returns the updated report, whose rows then describe their copies as a scan of them finds
// them. The same refusals as the auto-fix. Errors: the options' ("Invalid OCR language hint ..."),
// "Failed creating output directory {}: {}", "Cannot write to {}: {}".
Result<BatchScanReport> run_batch_ocr(BatchScanReport report, const std::string& output_dir,
                                      const std::optional<std::string>& language_hint,
                                      const std::optional<std::string>& layout_mode, const EngineCall& engine,
                                      const OcrTools& tools, const VisualGuard& guard, const std::atomic<bool>& cancel,
                                      const ProgressSink& progress);

// ---------------------------------------------------------------------------------------------
// Non-clobbering commit of a finished temporary file.

// The comparison key of a path: canonical when it exists, backslashes as slashes, lower case.
std::string output_path_key(const std::string& path);

struct CommittedOutput {
    std::string path;
    bool nameChanged = false;  // not the first candidate name
};

// Moves `temp` into `folder` as "{stem}{suffix}.pdf", else "{stem}{suffix}_2.pdf" ... "_9999", else
// with a random 32-hex UUID in place of the number: the first name whose key is not in `reserved`
// and that does not exist. An existing file is never replaced. The key of the committed copy joins
// `reserved`. On failure `temp` stays where it was. Error: "Failed saving fixed copy to {}: {}".
Result<CommittedOutput> commit_temp_to_safe_output_path(const std::string& temp, const std::string& folder,
                                                        const std::string& stem, const std::string& suffix,
                                                        std::set<std::string>& reserved);

// ---------------------------------------------------------------------------------------------
// Compliance reports.

// Writes the rows as a CSV table ("csv" in any letter case) or a printable HTML page (any other
// format) to `destination` through a temporary file renamed over it. Returns the destination as
// text. Error: "Failed writing compliance report to {}: {}".
Result<std::string> export_compliance_report(const std::string& destination, const std::string& format,
                                             const std::string& title, const std::string& flavour,
                                             const std::vector<BatchFileSummary>& rows);

// The report row of an open document from its display name and the engine's analysis.
BatchFileSummary single_analysis_to_row(const std::string& display_name, const json& analysis);

// The title of the single-document report.
std::string single_audit_title(const std::string& display_name);

// Which file the report of an open document describes.
struct SingleReportSubject {
    std::string describes = "input";          // "input" (as opened), "output" (as exported) or "unsaved"
    std::optional<std::string> exportedPath;  // the export that holds the document as analysed
    std::uint64_t verifiedRewrites = 0;       // rewrites of its pages the zero-pixel guard passed
};

// Writes the report of an open document, as export_compliance_report writes a folder's: its one row from
// the analysis, saying which file it describes, naming the export, counting the verified rewrites.
Result<std::string> export_single_audit_report(const std::string& destination, const std::string& format,
                                               const std::string& display_name, const std::string& flavour,
                                               const json& analysis, const SingleReportSubject& subject);

}  // namespace ovra::batch_reports
