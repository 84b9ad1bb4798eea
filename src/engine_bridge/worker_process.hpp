// A running engine worker: the child process, its pipes and the tail of its error output.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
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

    using Deadline = std::chrono::steady_clock::time_point;

    // Writes all bytes to the worker's stdin. Returns an os error text on failure; `timed_out` is set
    // when the worker stopped reading until the deadline passed.
    std::optional<std::string> write_all(std::string_view bytes, Deadline deadline, bool& timed_out);

    // Reads one line (through its line feed, or up to end of file). Empty result = end of file;
    // nothing = the deadline passed or `give_up` (asked every tenth of a second) said so first.
    Result<std::optional<std::string>> read_line(Deadline deadline, const std::function<bool()>& give_up = {});
};

// Where the engine jar is looked for, in order (the environment, the resource directory, the working
// directory, the executable's directory, the source tree); a bundle skips the working directory and
// the source tree.
std::vector<std::string> jar_candidates(const std::optional<std::string>& resource_dir, bool bundled);

// The Java launcher: $OVRA_JAVA_BIN, else jre/bin/java beside the jar, else "java" from the search
// path, or in a bundle the bundle's own runtime.
std::string java_bin_for(const std::string& jar_path, bool bundled);
std::string jar_not_found_message(const std::vector<std::string>& candidates);

// How a worker is launched: its heap cap, and for a folder scan's worker how many requests it serves at once
// (replies then come as requests finish, matched by id); 0 for the document's worker, one request at a time.
struct LaunchShape {
    std::size_t heap_mib = 768;
    std::size_t threads = 0;
};

// The class-data archive the build wrote beside the jar (the jar's links resolved, ".jar" made ".jsa"), when it is
// there and not empty. The JVM itself checks that it matches the jar and runs without it otherwise.
std::optional<std::string> class_archive_for(const std::string& jar_path);

// Starts `java_bin` with the engine's launch arguments for `jar_path` (and its class-data archive, if any); with
// `temp_dir`, the JVM's temporary files go there.
Result<std::unique_ptr<WorkerProcess>> spawn(const std::string& java_bin, const std::string& jar_path,
                                             const std::optional<std::string>& temp_dir = std::nullopt,
                                             const LaunchShape& shape = {});

// Removes what is inside `dir`, keeping the folder: what a dead worker left there is nobody's now.
void empty_folder(const std::string& dir);

// One request line (with its line feed) carrying `id_text`.
std::string request_line(const std::string& id_text, std::string_view method, const json& params);

// What one reply line says to the request `id_text`: its result as JSON text, or its error. `drop`: the worker
// must not serve again (the stream is out of step, or its heap ran out).
struct ReplyVerdict {
    Result<std::string> result;
    bool drop = false;
};
ReplyVerdict read_reply(std::string raw, const std::string& id_text);

// The failure of a call of `method` that passed its time limit, and of one whose worker died (with the tail of its
// error output, read after a moment).
std::string timed_out_message(std::string_view method, std::chrono::milliseconds limit);
std::string exited_message(const WorkerProcess& worker);

}  // namespace ovra::engine_detail
