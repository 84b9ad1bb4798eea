// Steps shared by the batch jobs: failing a row, the untrusted-row check, the recount, the output
// location of a row, and the guarded commit of its rewritten copy.
#pragma once

#include <chrono>
#include <optional>
#include <set>
#include <string>

#include "batch_reports.hpp"

namespace ovra::batch_reports {

using Clock = std::chrono::steady_clock;

// Whole milliseconds since `start`; 0 when the clock went backwards.
unsigned __int128 elapsed_ms(Clock::time_point start);

// Sends one notice when there is a sink.
void send(const ProgressSink& progress, BatchProgress notice);

// Creates the output folder with its missing parents and makes sure a file can be written in it.
// Errors: "Failed creating output directory {}: {}", "Cannot write to {}: {}".
Result<Unit> create_output_folder(const std::string& output_dir);

// Sets the row's error and the error tier.
void mark_failed(BatchFileSummary& row, std::string error);

// The report comes back from the page, so a row may name any file and any folder: copies are only
// made of files inside the scanned folder (links resolved), and only into folders below the output
// folder that no link leads out of. Makes the row's folders below the output folder. The refusal or
// failure, if any.
std::optional<std::string> refuse_untrusted(const BatchFileSummary& row, const std::string& folder,
                                            const std::string& output_dir);

// The totals after a repair job, by what the rows say now.
void recount(BatchScanReport& report);

// The comparison keys of every row's input, so that no copy can land on an input.
std::set<std::string> reserved_input_keys(const BatchScanReport& report);

// Where one row's copy is made: the row's folder below the output folder (made by refuse_untrusted),
// the file stem, and a fresh hidden temporary name in that folder.
struct RowOutput {
    std::string folder;
    std::string stem;
    std::string temp;
};
RowOutput prepare_row_output(const BatchFileSummary& row, const std::string& output_dir,
                             const std::string& temp_prefix);

// The guard and the commit of a rewritten temporary file. On failure the row carries the error (a
// guard rejection also clears the copy and records the rejected comparison) and the temporary file
// is gone; on success the row's visual-guard fields are set and the committed copy is returned.
std::optional<CommittedOutput> guard_and_commit(BatchFileSummary& row, const RowOutput& out, const std::string& title,
                                                const std::string& suffix, const VisualGuard& guard,
                                                std::set<std::string>& reserved);

// What a row said before a job worked it: its copy and how many actions made that copy.
struct RowBeforeJob {
    std::optional<std::string> copy;
    std::size_t actions = 0;
};
RowBeforeJob before_job(const BatchFileSummary& row);

// After a job worked the row: when the job gave it a new copy (always made from the input), the row
// describes that copy, with one "analyze" of it against `flavour`, and lists only the actions of this
// job, since those of an earlier copy are not in it. After a job, every column tells of the file the
// user keeps.
void describe_if_new_copy(BatchFileSummary& row, const RowBeforeJob& before, const std::string& flavour,
                          const EngineCall& engine);

// The note of a commit that had to take another name than the first; none otherwise.
std::optional<std::string> safe_save_note(const CommittedOutput& committed);

}  // namespace ovra::batch_reports
