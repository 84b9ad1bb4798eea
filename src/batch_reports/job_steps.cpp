/*
 * Implements the steps that the batch scan and auto-fix jobs share. A row from a report is first
 * passed through refuse_untrusted, which resolves links against the scanned folder and builds the
 * row's output folders one level at a time. prepare_row_output then names a temporary file in that
 * folder, and guard_and_commit either runs the visual guard and commits the file or deletes it and
 * fails the row. before_job and describe_if_new_copy bracket a job, so a row that got a new copy
 * ends up listing only that job's actions and the analysis of that copy. record_scan and
 * refuse_unlisted_rows work as a pair to fail rows whose resolved file the scan did not find, and
 * recount rebuilds the totals from the rows afterwards.
 */
#include "job_steps.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <system_error>

#include "engine_bridge.hpp"
#include "paths.hpp"
#include "rows.hpp"

namespace ovra::batch_reports {

unsigned __int128 elapsed_ms(Clock::time_point start) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    // The sign is checked before the cast because a negative count cast to an unsigned type would
    // wrap to a huge value.
    return ms > 0 ? static_cast<unsigned __int128>(ms) : 0;
}

void send(const ProgressSink& progress, BatchProgress notice) {
    if (progress) progress(notice);
}

Result<Unit> create_output_folder(const std::string& output_dir) {
    std::error_code ec;
    // The error_code overload reports failure instead of throwing, and a folder that already
    // exists is not an error.
    std::filesystem::create_directories(output_dir, ec);
    if (ec) {
        return err("Failed creating output directory " + quoted_path(output_dir) + ": " + os_error_text(ec.value()));
    }
    // Once for the folder, instead of every row failing on a temporary file the user never chose.
    const std::string probe = join_path(output_dir, ".ovra-write-check-" + uuid_v4_hex());
    // O_EXCL with a fresh random name makes the open fail rather than reuse an existing file, so
    // the probe can never truncate a file of the user's.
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

namespace {

// Either a resolved path with error 0, or an empty path with the errno of the failed resolution;
// callers test error, not the path.
struct RealPath {
    std::string path;
    int error = 0;
};

// The path with every link and dot resolved, or the errno of the first step that failed.
RealPath real_path_of(const std::string& path) {
    // Passing nullptr makes realpath allocate the result, which is why it is copied into a
    // std::string and then released with std::free.
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) return {std::string(), errno};
    RealPath out{real, 0};
    std::free(real);
    return out;
}

// Refuses a file that lies outside the folder, first by its text and then with links resolved (a link in
// the folder may name any file).
std::optional<std::string> refuse_outside(const std::string& file, const std::string& folder) {
    // The textual check comes first, so a plainly outside path is refused without touching the
    // filesystem.
    if (!lies_inside(file, folder)) {
        return "Refused: " + quoted_path(file) + " is not inside the scanned folder " + quoted_path(folder);
    }
    const RealPath real_file = real_path_of(file);
    if (real_file.error != 0) return "Failed reading " + quoted_path(file) + ": " + os_error_text(real_file.error);
    // The folder is resolved as well, because it may itself be or contain a link; a resolved file
    // compared with an unresolved folder could be refused for no reason.
    const RealPath real_folder = real_path_of(folder);
    if (real_folder.error != 0) {
        return "Failed reading the scanned folder " + quoted_path(folder) + ": " + os_error_text(real_folder.error);
    }
    if (!lies_inside(real_file.path, real_folder.path)) {
        return "Refused: " + quoted_path(file) + " leads out of the scanned folder " + quoted_path(folder) +
               " through a symbolic link";
    }
    return std::nullopt;
}

// Makes the folders of `relative` inside `root` one at a time, each opened without following a link, so
// that a link inside the output folder never takes a copy somewhere else.
std::optional<std::string> make_folders_inside(const std::string& root, std::string_view relative) {
    const auto failed = [](const std::string& path, int code) {
        return "Failed creating output directory " + quoted_path(path) + ": " + os_error_text(code);
    };
    // The descriptor is held in std::optional so that emplace can swap in the next folder's
    // descriptor as the walk goes down.
    std::optional<UniqueFd> dir(std::in_place, ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir->valid()) return failed(root, errno);
    std::string walked = root;
    std::size_t at = 0;
    // Walks the components: for "a/b", the first pass takes "a" and sets at to 2, and the second
    // finds no slash, takes "b" up to size 3 and sets at to 4, which ends the loop; the <= lets a
    // last component without a trailing slash be handled.
    while (at <= relative.size()) {
        const std::size_t slash = std::min(relative.find('/', at), relative.size());
        const std::string part(relative.substr(at, slash - at));
        at = slash + 1;
        // Empty parts from doubled or trailing slashes are skipped, and so are "." parts; walked
        // is only used in messages.
        if (part.empty() || part == ".") continue;
        walked = join_path(walked, part);
        // EEXIST is accepted so that folders made for earlier rows, or already present, are
        // reused; whether that entry is really a folder is settled by the openat below.
        if (::mkdirat(dir->get(), part.c_str(), 0777) != 0 && errno != EEXIST) return failed(walked, errno);
        // Opening relative to the already opened parent, with O_NOFOLLOW and O_DIRECTORY, refuses
        // a link or a non-folder at this level.
        const int next = ::openat(dir->get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            // errno is saved before fstatat can overwrite it.
            const int code = errno;
            struct stat st {};
            // The entry is only inspected after the open failed, so that a link can be reported as
            // such rather than by its bare error code.
            if (::fstatat(dir->get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
                return "Refused: " + quoted_path(walked) +
                       " is a symbolic link; copies are only written into folders inside the output folder";
            }
            return failed(walked, code);
        }
        dir.emplace(next);  // the folder above is closed
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> refuse_untrusted(const BatchFileSummary& row, const std::string& folder,
                                            const std::string& output_dir) {
    if (auto refusal = refuse_outside(row.filePath, folder)) return refusal;
    // relPath decides where the copy lands below the output folder, so it is checked on its own,
    // apart from filePath.
    if (!stays_below(row.relPath)) {
        return "Refused: relative path " + quoted_path(row.relPath) + " leaves the output folder";
    }
    const auto parent = parent_path(row.relPath);
    // Only the parent folders are made here; a relPath that is just a file name gives an empty or
    // absent parent, and nothing is created.
    if (parent && !parent->empty()) return make_folders_inside(output_dir, *parent);
    return std::nullopt;
}

// If the folder cannot be resolved, the record comes back empty, and refuse_unlisted_rows will
// then fail every row that has no error yet.
ScanRecord record_scan(const std::string& folder, const BatchScanReport& report) {
    ScanRecord record;
    const RealPath real_folder = real_path_of(folder);
    if (real_folder.error != 0) return record;
    record.folder = real_folder.path;
    for (const BatchFileSummary& row : report.files) {
        const RealPath real = real_path_of(row.filePath);
        // Rows that cannot be resolved, or that resolve outside the folder, are left out of the
        // record, so they are refused later.
        if (real.error == 0 && lies_inside(real.path, record.folder)) record.files.insert(real.path);
    }
    return record;
}

void refuse_unlisted_rows(BatchScanReport& report, const ScanRecord& record) {
    for (BatchFileSummary& row : report.files) {
        if (row.error) continue;  // no job works on it
        // This checks against the report's own folderPath; the lookup by resolved path below also
        // catches a report whose folder differs from the one recorded.
        if (auto refusal = refuse_outside(row.filePath, report.folderPath)) {
            mark_failed(row, std::move(*refusal));
            continue;
        }
        const RealPath real = real_path_of(row.filePath);
        if (real.error != 0 || record.files.count(real.path) == 0) {
            mark_failed(row, "Refused: " + quoted_path(row.filePath) + " is not one of the files the scan of " +
                                 quoted_path(report.folderPath) + " found");
        }
    }
}

// Failed checks come from current_failed_checks, so a repaired row counts what remains. Likely
// scanned files are counted only among failing rows here, whereas add_scan_totals counts them for
// every row without an error.
void recount(BatchScanReport& report) {
    // Zeroed first, because the report arrives still holding the totals of the scan.
    report.compliantFiles = report.failingFiles = report.errorFiles = report.scannedFiles = 0;
    report.totalFailedChecks = report.totalAutoFixableChecks = 0;
    for (const BatchFileSummary& row : report.files) {
        if (row.error) {
            ++report.errorFiles;
            continue;
        }
        report.totalFailedChecks += current_failed_checks(row);
        report.totalAutoFixableChecks += row.autoFixableChecks;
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
    // The same set is later passed by reference to every commit of the job.
    for (const BatchFileSummary& row : report.files) reserved.insert(output_path_key(row.filePath));
    return reserved;
}

RowOutput prepare_row_output(const BatchFileSummary& row, const std::string& output_dir,
                             const std::string& temp_prefix) {
    RowOutput out;
    // A path with no stem falls back to "document".
    out.stem = file_stem(row.filePath).value_or("document");
    const auto parent = parent_path(row.relPath);
    out.folder = parent && !parent->empty() ? join_path(output_dir, *parent) : output_dir;
    // A random hex name per call keeps two rows with the same stem in one folder from sharing a
    // temporary file.
    out.temp = join_path(out.folder, temp_prefix + uuid_v4_hex() + ".tmp.pdf");
    return out;
}

std::optional<CommittedOutput> guard_and_commit(BatchFileSummary& row, const RowOutput& out, const std::string& title,
                                                const std::string& suffix, const VisualGuard& guard,
                                                std::set<std::string>& reserved) {
    // The guard compares the row's input with the rewritten temporary file.
    const GuardVerdict verdict = guard(row.filePath, out.temp, title);
    if (!verdict.identical) {
        ::unlink(out.temp.c_str());
        // The copy from an earlier job is cleared as well, so the row shows no copy after a
        // rejection.
        row.fixedOutputPath.reset();
        row.visualDiffZero = false;
        // The rejected rewrite's count, so the row never claims a clean comparison it did not have.
        row.visualDiffChangedPixels = verdict.changedPixels;
        mark_failed(row, verdict.error);
        return std::nullopt;
    }
    // reserved is shared across all the rows of one job, so the commit can take it into account
    // when choosing a name.
    auto committed = commit_temp_to_safe_output_path(out.temp, out.folder, out.stem, suffix, reserved);
    if (!committed) {
        ::unlink(out.temp.c_str());
        mark_failed(row, committed.error());
        return std::nullopt;
    }
    // The path is converted with utf8_lossy because the row field is text.
    row.fixedOutputPath = utf8_lossy(committed.value().path);
    row.visualDiffZero = true;
    // An identical verdict that carries no pixel count is recorded as 0 changed pixels.
    row.visualDiffChangedPixels = verdict.changedPixels.value_or(0);
    return std::move(committed).value();
}

RowBeforeJob before_job(const BatchFileSummary& row) { return {row.fixedOutputPath, row.actionsApplied.size()}; }

void describe_if_new_copy(BatchFileSummary& row, const RowBeforeJob& before, const std::string& flavour,
                          const EngineCall& engine) {
    // No copy, or the same copy as before, means this job made nothing new, and the row is left as
    // it is.
    if (!row.fixedOutputPath || row.fixedOutputPath == before.copy) return;
    // Clamped so that erase never runs past the end; for example, with 3 actions before and 5 now,
    // the first 3 are erased and this job's 2 remain.
    const auto earlier = static_cast<std::ptrdiff_t>(std::min(before.actions, row.actionsApplied.size()));
    row.actionsApplied.erase(row.actionsApplied.begin(), row.actionsApplied.begin() + earlier);
    auto analysis = engine(engine_method::analyze, json{{"path", *row.fixedOutputPath}, {"flavour", flavour}});
    // If the analysis fails, the row records the copy as unchecked, together with the engine's
    // error.
    if (analysis) return describe_copy(row, analysis.value());
    describe_unchecked_copy(row, analysis.error());
}

std::optional<std::string> safe_save_note(const CommittedOutput& committed) {
    if (!committed.nameChanged) return std::nullopt;
    // A path without a file name gives an empty name in the note.
    return "[SAFE_SAVE] Existing file preserved; saved as " + utf8_lossy(file_name(committed.path).value_or(""));
}

}  // namespace ovra::batch_reports
