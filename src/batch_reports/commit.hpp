// The moves behind commit_temp_to_safe_output_path, with the hard-link call replaceable so that the
// copying fallback can be exercised on any file system.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>

#include "batch_reports.hpp"

namespace ovra::batch_reports {

// link(2)'s shape: 0, or -1 with errno set.
using LinkFunction = std::function<int(const char* existing, const char* new_path)>;

struct MoveFailure {
    int code = 0;  // errno, or kWriteZero; EEXIST when the destination exists
    std::string text() const { return io_error_text(code); }
};

// Moves `source` to `destination`, which must not exist: a hard link and the removal of the source,
// else an exclusive copy synced to disk. On failure nothing new is left at the destination.
std::optional<MoveFailure> move_without_overwrite(const std::string& source, const std::string& destination,
                                                  const LinkFunction& link);

Result<CommittedOutput> commit_temp_with(const std::string& temp, const std::string& folder, const std::string& stem,
                                         const std::string& suffix, std::set<std::string>& reserved,
                                         const LinkFunction& link);

}  // namespace ovra::batch_reports
