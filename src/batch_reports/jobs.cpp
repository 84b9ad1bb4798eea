// The folder scan and the batch auto-fix.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <system_error>
#include <thread>

#include "batch_reports.hpp"
#include "engine_bridge.hpp"
#include "job_steps.hpp"
#include "paths.hpp"
#include "rows.hpp"

namespace ovra::batch_reports {

namespace {

// The suffix handed to guard_and_commit for every auto-fixed copy.
constexpr const char* kFixedSuffix = "_PDFUA_Fixed";

// Builds the row of a file that could not be analysed; the error, error tier and effort score come
// from mark_failed.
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
    // Adds onto the report's counters without resetting them, so it suits a report built fresh, as
    // run_batch_scan does.
    for (const BatchFileSummary& row : report.files) {
        if (row.error) {
            ++report.errorFiles;
            continue;
        }
        // The conditional picks which counter is incremented: compliant or failing.
        ++(effectively_compliant(row) ? report.compliantFiles : report.failingFiles);
        if (row.isLikelyScanned || !row.hasStructTree) ++report.scannedFiles;
        report.totalFailedChecks += row.failedChecks;
        report.totalAutoFixableChecks += row.autoFixableChecks;
    }
}

// Why a regular file cannot be read by this process, if it cannot: the engine would only call it a file that
// is not a PDF. Anything else (a missing file, a folder) is the engine's to name.
std::optional<std::string> unreadable(const std::string& path) {
    struct stat st {};
    // stat follows links; missing files and anything that is not a regular file are left for the
    // engine to report.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    // The read-only open tests the permissions the process really has; nothing is read, and the
    // descriptor is closed at once.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return "Cannot read " + quoted_path(utf8_lossy(path)) + ": " + os_error_text(errno);
    ::close(fd);
    return std::nullopt;
}

// A compliant row that no repair has looked at yet counts as repaired without any work.
void reset_as_compliant(BatchFileSummary& row) {
    // afterCompliant set to true is what makes later auto-fix runs skip this row.
    row.afterCompliant = true;
    row.afterFailedRules = 0;
    row.afterFailedChecks = 0;
    row.visualDiffZero = true;
    row.visualDiffChangedPixels = 0;
    row.triageTier = "pass";
    row.effortScore = 0;
}

// Repairs one row; on failure the row carries the error and the temporary output is gone.
void autofix_row(BatchFileSummary& row, const BatchScanReport& report, const std::string& output_dir,
                 const EngineCall& engine, const VisualGuard& guard, std::set<std::string>& reserved) {
    if (auto refusal = refuse_untrusted(row, report.folderPath, output_dir)) {
        return mark_failed(row, std::move(*refusal));
    }
    // The prefix begins with a dot, so the temporary file is hidden until it is committed.
    const RowOutput where = prepare_row_output(row, output_dir, ".ovra-autofix-");
    // The engine declares the PDF/UA part of the report's profile itself, and without a language of the row's own it
    // takes the language from the text when that is sure: it never assumes one.
    json options = {{"sourceFileName", row.fileName}};
    // The language is only sent when the row has one of its own.
    if (!row.language.empty()) options["language"] = row.language;
    json params = {{"inputPath", row.filePath},
                   {"outputPath", where.temp},
                   {"flavour", report.flavour},
                   {"options", std::move(options)}};
    // The engine writes its rewrite to the temporary path; the row's input is only read.
    auto result = engine(engine_method::autofix, params);
    if (!result) {
        ::unlink(where.temp.c_str());
        // The temporary file is removed before the row is failed, so a failed engine call leaves
        // nothing behind in the output folder.
        return mark_failed(row, result.error());
    }
    const auto committed = guard_and_commit(row, where, "Batch Auto-Fix", kFixedSuffix, guard, reserved);
    // On failure guard_and_commit has already put the error on the row and removed the temporary
    // file.
    if (!committed) return;

    const json& out = result.value();
    // Each field is checked before use, so an action with a missing or non-text code or title
    // still yields an entry, with empty text in its place.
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
    // The safe-save note is appended after the engine's actions, and only when the commit had to
    // choose a different name.
    if (auto note = safe_save_note(*committed)) row.actionsApplied.push_back(std::move(*note));
}

}  // namespace

Result<BatchScanReport> run_batch_scan(const std::string& folder, const std::string& flavour, bool recursive,
                                       const EngineCall& engine, const std::atomic<bool>& cancel,
                                       const ProgressSink& progress) {
    // A single engine becomes a single lane, so files are analysed one at a time.
    return run_batch_scan(folder, flavour, recursive, std::vector<EngineCall>{engine}, cancel, progress);
}

Result<BatchScanReport> run_batch_scan(const std::string& folder, const std::string& flavour, bool recursive,
                                       const std::vector<EngineCall>& lanes, const std::atomic<bool>& cancel,
                                       const ProgressSink& progress) {
    struct stat st {};
    // stat follows links, so a link that points to a folder is accepted as the folder.
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return err("Selected path is not a directory: " + utf8_lossy(folder));
    }
    // Without at least one lane, the scan below would never find a free lane and would wait
    // forever.
    if (lanes.empty()) return err("No engine to analyse the files with");
    const auto start = Clock::now();
    std::vector<std::string> paths;
    // kScanLimit is passed along with the output vector, so this call decides which files the scan
    // covers.
    collect_pdfs(folder, folder, recursive, paths, kScanLimit);
    const std::uint64_t total = paths.size();

    BatchScanReport report;
    report.folderPath = utf8_lossy(folder);
    report.flavour = flavour;

    // Each file's row lands in its own slot, so the rows come out in file order whichever lane finishes first.
    std::vector<std::optional<BatchFileSummary>> rows(total);
    // The mutex guards rows and busy, lane_freed wakes the dispatch loop when a lane finishes, and
    // running holds the thread of each lane.
    std::mutex mutex;
    std::condition_variable lane_freed;
    std::vector<bool> busy(lanes.size(), false);
    std::vector<std::thread> running(lanes.size());
    // Runs on a lane's thread, or on the calling thread as a fallback; an exception derived from
    // std::exception becomes an error row instead of leaving the thread.
    const auto analyse = [&](std::size_t lane, std::uint64_t i, RowSource source) {
        BatchFileSummary row;
        try {
            auto analysis = lanes[lane](engine_method::analyze, json{{"path", source.filePath}, {"flavour", flavour}});
            row = analysis ? row_from_analysis(analysis.value(), source)
                           : error_row(source.filePath, source.relPath, source.fileName, flavour, analysis.error());
        } catch (const std::exception& e) {
            row = error_row(source.filePath, source.relPath, source.fileName, flavour,
                            std::string("Failed reading the engine's analysis: ") + e.what());
        }
        // The lock is taken only after the engine call, so the lanes run the engine at the same
        // time and only the stores are serialised.
        std::lock_guard lock(mutex);
        rows[i] = std::move(row);
        busy[lane] = false;
        lane_freed.notify_all();
    };

    // started marks how many files were taken; after a cancel, the slots beyond it stay empty and
    // are not read.
    std::uint64_t started = 0;
    for (std::uint64_t i = 0; i < total; ++i) {
        // A lane is free before the cancel is asked and the file announced: no file starts after a cancel.
        std::size_t lane = 0;
        {
            std::unique_lock lock(mutex);
            // Waits until at least one lane is free; the predicate also guards against spurious
            // wakeups.
            lane_freed.wait(lock, [&] { return std::find(busy.begin(), busy.end(), false) != busy.end(); });
            // Takes the first free lane.
            lane = static_cast<std::size_t>(std::find(busy.begin(), busy.end(), false) - busy.begin());
        }
        if (cancel.load()) {
            // The cancel notice carries i, the number of files taken before it.
            send(progress, {"scan", i, total, "", true});
            report.cancelled = true;
            break;
        }
        started = i + 1;
        const std::string& path = paths[i];
        const std::string file_path = utf8_lossy(path);
        // If the folder prefix cannot be stripped, the full path is used as the relative path.
        const std::string rel_path = utf8_lossy(strip_path_prefix(path, folder).value_or(path));
        const auto name = file_name(path);
        const std::string display_name = name ? utf8_lossy(*name) : rel_path;
        send(progress, {"scan", i + 1, total, display_name, false});
        if (!is_valid_utf8(path)) {
            // The engine takes paths as text: the replaced name would reach another file, or none.
            rows[i] = error_row(file_path, rel_path, display_name, flavour,
                                "The file name is not valid UTF-8, so it cannot be passed to the validator; rename "
                                "the file to audit it: " +
                                    quoted_path(path));
            continue;
        }
        // Unreadable files get an error row without an engine call, with the exact reason.
        if (auto why = unreadable(path)) {
            rows[i] = error_row(file_path, rel_path, display_name, flavour, std::move(*why));
            continue;
        }
        RowSource source{file_path, rel_path, display_name, flavour, kRowIssueLines};
        // The lane's previous thread is joined before reuse, because assigning over a joinable
        // std::thread calls std::terminate.
        if (running[lane].joinable()) running[lane].join();
        {
            std::lock_guard lock(mutex);
            // busy is set before the thread starts, so the next wait cannot hand the same lane out
            // again.
            busy[lane] = true;
        }
        try {
            // std::thread reports a failure to start with std::system_error, which is caught
            // below.
            running[lane] = std::thread(analyse, lane, i, std::move(source));
        } catch (const std::system_error&) {
            analyse(lane, i, std::move(source));  // no thread to spare: this file on this one
        }
    }
    // Every lane is joined before rows is read, so no worker still writes to it.
    for (auto& thread : running) {
        if (thread.joinable()) thread.join();
    }
    // Each file below started has its slot filled, either by the loop or by its lane, and the rows
    // are gathered in file order.
    for (std::uint64_t i = 0; i < started; ++i) {
        if (rows[i]) report.files.push_back(std::move(*rows[i]));
    }
    report.totalFiles = report.files.size();
    add_scan_totals(report);
    report.elapsedMs = elapsed_ms(start);
    return report;
}

Result<BatchScanReport> run_batch_autofix(BatchScanReport report, const std::string& output_dir,
                                          const EngineCall& engine, const VisualGuard& guard,
                                          const std::atomic<bool>& cancel, const ProgressSink& progress) {
    // If the output folder cannot be made or written to, the whole job fails before any row is
    // touched.
    if (auto made = create_output_folder(output_dir); !made) return err(made.error());
    const auto start = Clock::now();
    std::uint64_t total = 0;
    std::set<std::string> reserved = reserved_input_keys(report);
    for (const BatchFileSummary& row : report.files) {
        // total counts the rows without an error that are not effectively compliant, and is used
        // only for the progress notices.
        if (!row.error && !effectively_compliant(row)) ++total;
    }

    bool cancelled = false;
    std::uint64_t done = 0;
    for (BatchFileSummary& row : report.files) {
        // Rows that carry an error, or that a repair has already made compliant, are skipped.
        if (row.error || row.afterCompliant.value_or(false)) continue;
        // An unset afterCompliant means no repair has looked at the row yet, so a compliant row is
        // marked as repaired without calling the engine.
        if (!row.afterCompliant && effectively_compliant(row)) {
            reset_as_compliant(row);
            continue;
        }
        // The cancel is checked before each row, so the row being worked on is always finished.
        if (cancel.load()) {
            send(progress, {"autofix", done, total, "", true});
            cancelled = true;
            break;
        }
        ++done;
        send(progress, {"autofix", done, total, row.fileName, false});
        // The snapshot is taken before the job, so describe_if_new_copy can tell whether this job
        // made a new copy and which actions are its own.
        const RowBeforeJob before = before_job(row);
        autofix_row(row, report, output_dir, engine, guard, reserved);
        describe_if_new_copy(row, before, report.flavour, engine);
    }

    report.elapsedMs = elapsed_ms(start);
    report.cancelled = cancelled;
    // The totals are rebuilt from what the rows say after the repair.
    recount(report);
    return report;
}

}  // namespace ovra::batch_reports
