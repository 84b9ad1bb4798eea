// The folder scan and the batch auto-fix.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <system_error>
#include <nlohmann/json.hpp>

#include "batch_reports.hpp"
#include "engine_bridge.hpp"
#include "paths.hpp"
#include "rows.hpp"

namespace ovra::batch_reports {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kScanIssueLines = 4;
constexpr const char* kFixedSuffix = "_PDFUA_Fixed";

unsigned __int128 elapsed_ms(Clock::time_point start) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    return ms > 0 ? static_cast<unsigned __int128>(ms) : 0;
}

void send(const ProgressSink& progress, BatchProgress notice) {
    if (progress) progress(notice);
}

void mark_failed(BatchFileSummary& row, std::string error) {
    row.error = std::move(error);
    row.triageTier = "error";
    row.effortScore = 100;
}

BatchFileSummary error_row(std::string file_path, std::string rel_path, std::string file_name,
                           const std::string& flavour, std::string error) {
    BatchFileSummary row;
    row.filePath = std::move(file_path);
    row.relPath = std::move(rel_path);
    row.fileName = std::move(file_name);
    row.hasStructTree = false;
    row.profileName = flavour;
    mark_failed(row, std::move(error));
    return row;
}

// The totals of a freshly scanned report.
void add_scan_totals(BatchScanReport& report) {
    for (const BatchFileSummary& row : report.files) {
        if (row.error) {
            ++report.errorFiles;
            continue;
        }
        ++(row.compliant ? report.compliantFiles : report.failingFiles);
        if (row.isLikelyScanned || !row.hasStructTree) ++report.scannedFiles;
        report.totalFailedChecks += row.failedChecks;
        report.totalAutoFixableChecks += row.autoFixableChecks;
    }
}

// The totals after a repair job: by what the rows say now.
void recount(BatchScanReport& report) {
    report.compliantFiles = report.failingFiles = report.errorFiles = report.scannedFiles = 0;
    report.totalFailedChecks = 0;
    for (const BatchFileSummary& row : report.files) {
        if (row.error) {
            ++report.errorFiles;
            continue;
        }
        report.totalFailedChecks += current_failed_checks(row);
        if (effectively_compliant(row)) {
            ++report.compliantFiles;
            continue;
        }
        ++report.failingFiles;
        if (row.isLikelyScanned || !row.hasStructTree) ++report.scannedFiles;
    }
}

std::string target_part(const std::string& flavour) {
    return ascii_lower(flavour).find("ua2") != std::string::npos ? "2" : "1";
}

// A compliant row that no repair has looked at yet counts as repaired without any work.
void reset_as_compliant(BatchFileSummary& row) {
    row.afterCompliant = true;
    row.afterFailedRules = 0;
    row.afterFailedChecks = 0;
    row.visualDiffZero = true;
    row.visualDiffChangedPixels = 0;
    row.triageTier = "pass";
    row.effortScore = 0;
}

// The report comes back from the page: a row may name any file and any folder. Copies are only made
// of the scanned folder's files and only below the output folder.
std::optional<std::string> refuse_untrusted(const BatchFileSummary& row, const std::string& folder) {
    if (!lies_inside(row.filePath, folder)) {
        return "Refused: " + quoted_path(row.filePath) + " is not inside the scanned folder " + quoted_path(folder);
    }
    if (!stays_below(row.relPath)) {
        return "Refused: relative path " + quoted_path(row.relPath) + " leaves the output folder";
    }
    return std::nullopt;
}

// Repairs one row; on failure the row carries the error and the temporary output is gone.
void autofix_row(BatchFileSummary& row, const BatchScanReport& report, const std::string& output_dir,
                 const std::string& part, const EngineCall& engine, const VisualGuard& guard,
                 std::set<std::string>& reserved) {
    if (auto refusal = refuse_untrusted(row, report.folderPath)) return mark_failed(row, std::move(*refusal));
    const std::string stem = file_stem(row.filePath).value_or("document");
    const auto parent = parent_path(row.relPath);
    const std::string row_folder = parent && !parent->empty() ? join_path(output_dir, *parent) : output_dir;
    std::error_code ignored;
    std::filesystem::create_directories(row_folder, ignored);  // a failure shows in the engine or the commit
    const std::string temp = join_path(row_folder, ".ovra-autofix-" + uuid_v4_hex() + ".tmp.pdf");

    json options = {{"language", row.language.empty() ? "en-US" : row.language},
                    {"targetPart", part},
                    {"sourceFileName", row.fileName}};
    json params = {{"inputPath", row.filePath}, {"outputPath", temp}, {"flavour", report.flavour},
                   {"options", std::move(options)}};
    auto result = engine(engine_method::autofix, params);
    if (!result) {
        ::unlink(temp.c_str());
        return mark_failed(row, result.error());
    }
    const GuardVerdict verdict = guard(row.filePath, temp, "Batch Auto-Fix");
    if (!verdict.identical) {
        ::unlink(temp.c_str());
        row.fixedOutputPath.reset();
        row.visualDiffZero = false;
        // The rejected rewrite's count, so the row never claims a clean comparison it did not have.
        row.visualDiffChangedPixels = verdict.changedPixels;
        return mark_failed(row, verdict.error);
    }
    auto committed = commit_temp_to_safe_output_path(temp, row_folder, stem, kFixedSuffix, reserved);
    if (!committed) {
        ::unlink(temp.c_str());
        return mark_failed(row, committed.error());
    }

    const json& out = result.value();
    const auto count = [&](const char* key) {
        return out.is_object() && out.contains(key) ? non_negative_integer(out.at(key)) : std::nullopt;
    };
    row.afterFailedRules = count("afterFailedRules").value_or(row.failedRules);
    row.afterFailedChecks = count("afterFailedChecks").value_or(row.failedChecks);
    row.afterCompliant = *row.afterFailedRules == 0 && *row.afterFailedChecks == 0;
    row.fixedOutputPath = utf8_lossy(committed.value().path);
    const Triage triage =
        compute_triage(*row.afterCompliant, row.isLikelyScanned, row.hasStructTree, *row.afterFailedChecks, 0, false);
    row.triageTier = triage.tier;
    row.effortScore = triage.effortScore;
    row.actionsApplied.clear();
    if (out.is_object() && out.contains("actionsApplied") && out.at("actionsApplied").is_array()) {
        for (const json& action : out.at("actionsApplied")) {
            const auto text = [&](const char* key) {
                return action.is_object() && action.contains(key) && action.at(key).is_string()
                           ? action.at(key).get<std::string>()
                           : std::string();
            };
            row.actionsApplied.push_back("[" + text("code") + "] " + text("title"));
        }
    }
    if (committed.value().nameChanged) {
        row.actionsApplied.push_back("[SAFE_SAVE] Existing file preserved; saved as " +
                                     utf8_lossy(file_name(committed.value().path).value_or("")));
    }
    row.visualDiffZero = true;
    row.visualDiffChangedPixels = verdict.changedPixels.value_or(0);
}

}  // namespace

Result<BatchScanReport> run_batch_scan(const std::string& folder, const std::string& flavour, bool recursive,
                                       const EngineCall& engine, const std::atomic<bool>& cancel,
                                       const ProgressSink& progress) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return err("Selected path is not a directory: " + utf8_lossy(folder));
    }
    const auto start = Clock::now();
    std::vector<std::string> paths;
    collect_pdfs(folder, folder, recursive, paths, kScanLimit);
    const std::uint64_t total = paths.size();

    BatchScanReport report;
    report.folderPath = utf8_lossy(folder);
    report.flavour = flavour;
    for (std::uint64_t i = 0; i < total; ++i) {
        if (cancel.load()) {
            send(progress, {"scan", i, total, "", true});
            report.cancelled = true;
            break;
        }
        const std::string& path = paths[i];
        const std::string file_path = utf8_lossy(path);
        const std::string rel_path = utf8_lossy(strip_path_prefix(path, folder).value_or(path));
        const auto name = file_name(path);
        const std::string display_name = name ? utf8_lossy(*name) : rel_path;
        send(progress, {"scan", i + 1, total, display_name, false});
        auto analysis = engine(engine_method::analyze, json{{"path", file_path}, {"flavour", flavour}});
        if (analysis) {
            report.files.push_back(row_from_analysis(
                analysis.value(), RowSource{file_path, rel_path, display_name, flavour, kScanIssueLines}));
        } else {
            report.files.push_back(error_row(file_path, rel_path, display_name, flavour, analysis.error()));
        }
    }
    report.totalFiles = report.files.size();
    add_scan_totals(report);
    report.elapsedMs = elapsed_ms(start);
    return report;
}

Result<BatchScanReport> run_batch_autofix(BatchScanReport report, const std::string& output_dir,
                                          const EngineCall& engine, const VisualGuard& guard,
                                          const std::atomic<bool>& cancel, const ProgressSink& progress) {
    std::error_code ec;
    std::filesystem::create_directories(output_dir, ec);
    if (ec) {
        return err("Failed creating output directory " + quoted_path(output_dir) + ": " + os_error_text(ec.value()));
    }
    const auto start = Clock::now();
    const std::string part = target_part(report.flavour);
    std::uint64_t total = 0;
    std::set<std::string> reserved;
    for (const BatchFileSummary& row : report.files) {
        if (!row.error && !effectively_compliant(row)) ++total;
        reserved.insert(output_path_key(row.filePath));
    }

    bool cancelled = false;
    std::uint64_t done = 0;
    for (BatchFileSummary& row : report.files) {
        if (row.error || row.afterCompliant.value_or(false)) continue;
        if (!row.afterCompliant && row.compliant) {
            reset_as_compliant(row);
            continue;
        }
        if (cancel.load()) {
            send(progress, {"autofix", done, total, "", true});
            cancelled = true;
            break;
        }
        ++done;
        send(progress, {"autofix", done, total, row.fileName, false});
        autofix_row(row, report, output_dir, part, engine, guard, reserved);
    }

    report.elapsedMs = elapsed_ms(start);
    report.cancelled = cancelled;
    recount(report);
    return report;
}

}  // namespace ovra::batch_reports
