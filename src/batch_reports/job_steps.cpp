#include "job_steps.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>

#include <filesystem>
#include <system_error>

#include "engine_bridge.hpp"
#include "paths.hpp"
#include "rows.hpp"

namespace ovra::batch_reports {

unsigned __int128 elapsed_ms(Clock::time_point start) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    return ms > 0 ? static_cast<unsigned __int128>(ms) : 0;
}

void send(const ProgressSink& progress, BatchProgress notice) {
    if (progress) progress(notice);
}

Result<Unit> create_output_folder(const std::string& output_dir) {
    std::error_code ec;
    std::filesystem::create_directories(output_dir, ec);
    if (ec) {
        return err("Failed creating output directory " + quoted_path(output_dir) + ": " + os_error_text(ec.value()));
    }
    // Once for the folder, instead of every row failing on a temporary file the user never chose.
    const std::string probe = join_path(output_dir, ".ovra-write-check-" + uuid_v4_hex());
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return err("Cannot write to " + quoted_path(output_dir) + ": " + os_error_text(errno));
    ::close(fd);
    ::unlink(probe.c_str());
    return Unit{};
}

void mark_failed(BatchFileSummary& row, std::string error) {
    row.error = std::move(error);
    row.triageTier = "error";
    row.effortScore = 100;
}

std::optional<std::string> refuse_untrusted(const BatchFileSummary& row, const std::string& folder) {
    if (!lies_inside(row.filePath, folder)) {
        return "Refused: " + quoted_path(row.filePath) + " is not inside the scanned folder " + quoted_path(folder);
    }
    if (!stays_below(row.relPath)) {
        return "Refused: relative path " + quoted_path(row.relPath) + " leaves the output folder";
    }
    return std::nullopt;
}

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

std::set<std::string> reserved_input_keys(const BatchScanReport& report) {
    std::set<std::string> reserved;
    for (const BatchFileSummary& row : report.files) reserved.insert(output_path_key(row.filePath));
    return reserved;
}

RowOutput prepare_row_output(const BatchFileSummary& row, const std::string& output_dir,
                             const std::string& temp_prefix) {
    RowOutput out;
    out.stem = file_stem(row.filePath).value_or("document");
    const auto parent = parent_path(row.relPath);
    out.folder = parent && !parent->empty() ? join_path(output_dir, *parent) : output_dir;
    std::error_code ignored;
    std::filesystem::create_directories(out.folder, ignored);  // a failure shows in the engine or the commit
    out.temp = join_path(out.folder, temp_prefix + uuid_v4_hex() + ".tmp.pdf");
    return out;
}

std::optional<CommittedOutput> guard_and_commit(BatchFileSummary& row, const RowOutput& out, const std::string& title,
                                                const std::string& suffix, const VisualGuard& guard,
                                                std::set<std::string>& reserved) {
    const GuardVerdict verdict = guard(row.filePath, out.temp, title);
    if (!verdict.identical) {
        ::unlink(out.temp.c_str());
        row.fixedOutputPath.reset();
        row.visualDiffZero = false;
        // The rejected rewrite's count, so the row never claims a clean comparison it did not have.
        row.visualDiffChangedPixels = verdict.changedPixels;
        mark_failed(row, verdict.error);
        return std::nullopt;
    }
    auto committed = commit_temp_to_safe_output_path(out.temp, out.folder, out.stem, suffix, reserved);
    if (!committed) {
        ::unlink(out.temp.c_str());
        mark_failed(row, committed.error());
        return std::nullopt;
    }
    row.fixedOutputPath = utf8_lossy(committed.value().path);
    row.visualDiffZero = true;
    row.visualDiffChangedPixels = verdict.changedPixels.value_or(0);
    return std::move(committed).value();
}

RowBeforeJob before_job(const BatchFileSummary& row) { return {row.fixedOutputPath, row.actionsApplied.size()}; }

void describe_if_new_copy(BatchFileSummary& row, const RowBeforeJob& before, const std::string& flavour,
                          const EngineCall& engine) {
    if (!row.fixedOutputPath || row.fixedOutputPath == before.copy) return;
    const auto earlier = static_cast<std::ptrdiff_t>(std::min(before.actions, row.actionsApplied.size()));
    row.actionsApplied.erase(row.actionsApplied.begin(), row.actionsApplied.begin() + earlier);
    auto analysis = engine(engine_method::analyze, json{{"path", *row.fixedOutputPath}, {"flavour", flavour}});
    if (analysis) return describe_copy(row, analysis.value());
    describe_unchecked_copy(row, analysis.error());
}

std::optional<std::string> safe_save_note(const CommittedOutput& committed) {
    if (!committed.nameChanged) return std::nullopt;
    return "[SAFE_SAVE] Existing file preserved; saved as " + utf8_lossy(file_name(committed.path).value_or(""));
}

}  // namespace ovra::batch_reports
