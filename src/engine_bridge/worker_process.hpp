// A running engine worker: the child process, its pipes and the tail of its error output.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "common.hpp"

namespace ovra::engine_detail {

// The last bytes (at most kTailLimit) the worker wrote to its standard error, always starting at a
// whole character. Shared between the worker record and its drain thread.
using StderrTail = PoisonableMutex<std::string>;
inline constexpr size_t kTailLimit = 4096;

// Appends a decoded chunk and cuts the front back to kTailLimit bytes at a character boundary.
void append_to_tail(std::string& tail, std::string_view chunk);

struct WorkerProcess {
    pid_t pid = -1;
    bool reaped = false;
    int stdin_fd = -1;
    int stdout_fd = -1;
    std::string read_buffer;  // bytes read from stdout but not yet consumed
    std::shared_ptr<StderrTail> stderr_tail;

    WorkerProcess() = default;
    WorkerProcess(const WorkerProcess&) = delete;
    WorkerProcess& operator=(const WorkerProcess&) = delete;
    ~WorkerProcess();  // SIGKILL, reap, close

    // Writes all bytes to the worker's stdin. Returns an os error text on failure.
    std::optional<std::string> write_all(std::string_view bytes);

    // Reads one line (through its line feed, or up to end of file). Empty result = end of file.
    Result<std::string> read_line();
};

// Where the engine jar is looked for, in order (the environment, the resource directory, the working
// directory, the executable's directory, the source tree).
std::vector<std::string> jar_candidates(const std::optional<std::string>& resource_dir);
std::string jar_not_found_message(const std::vector<std::string>& candidates);

// Starts `java_bin` with the engine's launch arguments for `jar_path`.
Result<std::unique_ptr<WorkerProcess>> spawn(const std::string& java_bin, const std::string& jar_path);

}  // namespace ovra::engine_detail
