#include "engine_bridge.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <signal.h>
#include <chrono>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <system_error>
#include <thread>
#include <vector>

#include "bridge_state.hpp"

namespace ovra {

namespace {

constexpr const char* kJarName = "ovra-engine-all.jar";

// The engine's reply when a request ran it out of memory. Such a worker may keep what filled its heap
// (caches, half-built records), so every later request would fail too: it is replaced.
constexpr std::string_view kOutOfMemoryReply = "The engine ran out of memory";

// A path is present when stat (following links) succeeds and reports a regular file.
bool is_present(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Environment values that are not valid UTF-8 count as unset.
std::optional<std::string> env_utf8(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr || !is_valid_utf8(v)) return std::nullopt;
    return std::string(v);
}

std::string join(std::string base, std::string_view rest) {
    if (!base.empty() && base.back() != '/') base += '/';
    base += rest;
    return base;
}

// The folder that holds `path`, trailing slashes aside: "a.jar" has the empty parent (the current folder),
// "/" and "" have none.
std::optional<std::string> parent_dir(const std::string& path) {
    if (path.empty() || path == "/") return std::nullopt;
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    const size_t slash = p.rfind('/');
    if (slash == std::string::npos) return std::string();
    if (slash == 0) return std::string("/");
    return p.substr(0, slash);
}

std::optional<std::string> current_dir() {
    std::vector<char> buf(PATH_MAX);
    if (::getcwd(buf.data(), buf.size()) == nullptr) return std::nullopt;
    return std::string(buf.data());
}

// ---- time limits ----------------------------------------------------------------------------------

// One row of the time-limit table: a fixed part, a part per page, and what the method does in the
// words of the message a user sees when it runs out of time.
struct MethodLimit {
    std::string_view method;
    int base_seconds;
    double seconds_per_page;
    std::string_view activity;
};

constexpr std::string_view kEditActivity = "applying the change";

// Generous for real documents (veraPDF checks tens of pages a second; edits rewrite the file once), so
// only a stuck or runaway call reaches them.
constexpr MethodLimit kMethodLimits[] = {
    {"ping", 30, 0.0, "answering"},
    {"createSamplePdf", 60, 0.0, "creating the sample document"},
    {"analyze", 120, 0.5, "checking the document"},
    {"autofix", 180, 1.0, "running Auto-Fix"},
    {"searchText", 60, 0.1, "searching the document"},
    // The tagging job reads the document first, then writes every page's structure anew.
    {"inspect", 120, 0.5, "examining the document before tagging it"},
    {"vectorAutoTag", 180, 1.0, "tagging the document"},
    {"ocrTag", 180, 1.0, "tagging the recognised text"},
    {"markUntaggedArtifact", 90, 0.5, kEditActivity},
    {"changeNodeTag", 60, 0.2, kEditActivity},
    {"markArtifact", 60, 0.2, kEditActivity},
    {"reorder", 60, 0.2, kEditActivity},
    {"unwrapTable", 60, 0.2, kEditActivity},
    {"updateFigures", 60, 0.2, kEditActivity},
    {"updateFormFields", 60, 0.2, kEditActivity},
    {"updateMetadata", 60, 0.2, kEditActivity},
    {"updateTables", 60, 0.2, kEditActivity},
};
constexpr MethodLimit kUnlistedMethodLimit = {"", 120, 0.5, "finishing its work"};
constexpr int kLongestLimitSeconds = 30 * 60;

// Without a page count from an earlier analysis, the file's size stands in: one page per 4 KiB errs
// on the long side for text documents and far on it for scans.
constexpr std::uint64_t kBytesPerEstimatedPage = 4096;
// Page counts remembered by path; cleared when full (a session names a few files at a time).
constexpr std::size_t kRememberedPageCounts = 256;

const MethodLimit& limit_row(std::string_view method) {
    for (const auto& row : kMethodLimits) {
        if (row.method == method) return row;
    }
    return kUnlistedMethodLimit;
}

std::string duration_text(std::chrono::milliseconds limit) {
    const auto ms = limit.count();
    const auto plural = [](long long n, const char* unit) {
        return std::to_string(n) + " " + unit + (n == 1 ? "" : "s");
    };
    if (ms >= 120'000 && ms % 60'000 == 0) return plural(ms / 60'000, "minute");
    if (ms >= 1000 && ms % 1000 == 0) return plural(ms / 1000, "second");
    return plural(ms, "millisecond");
}

std::optional<std::uint64_t> non_negative_integer(const json& v) {
    if (v.is_number_unsigned()) return v.get<std::uint64_t>();
    if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
    return std::nullopt;
}

std::optional<std::string> string_member(const json& obj, const char* key) {
    if (!obj.is_object()) return std::nullopt;
    const auto it = obj.find(key);
    if (it == obj.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::string trim(std::string_view s) {
    const auto is_space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return std::string(s);
}

}  // namespace

namespace engine_detail {

std::vector<std::string> jar_candidates(const std::optional<std::string>& resource_dir, bool bundled) {
    std::vector<std::string> candidates;
    if (const char* raw = std::getenv("OVRA_ENGINE_JAR"); raw != nullptr && is_valid_utf8(raw)) {
        candidates.push_back(strip_windows_verbatim_prefix(raw));
    }
    if (resource_dir) {
        const std::string r = strip_windows_verbatim_prefix(*resource_dir);
        candidates.push_back(join(join(r, "engine"), kJarName));
        candidates.push_back(join(join(join(r, "resources"), "engine"), kJarName));
    }
    // A bundle never runs an engine from the working directory or the machine it was built on.
    if (!bundled) {
        if (auto cwd = current_dir()) {
            const std::string c = strip_windows_verbatim_prefix(*cwd);
            candidates.push_back(join(c, "engine/target/ovra-engine-all.jar"));
            candidates.push_back(join(c, "../engine/target/ovra-engine-all.jar"));
        }
    }
    if (auto dir = executable_dir()) {
        const std::string d = strip_windows_verbatim_prefix(*dir);
        candidates.push_back(join(d, "resources/engine/ovra-engine-all.jar"));
        candidates.push_back(join(d, "../Resources/engine/ovra-engine-all.jar"));
    }
    // Last, the source tree the program was built from (development runs).
    if (!bundled) {
        candidates.push_back(
            join(strip_windows_verbatim_prefix(OVRA_SOURCE_DIR "/src"), "../engine/target/ovra-engine-all.jar"));
    }
    return candidates;
}

std::string java_bin_for(const std::string& jar_path, bool bundled) {
    if (auto v = env_utf8("OVRA_JAVA_BIN")) {
        const std::string p = strip_windows_verbatim_prefix(*v);
        if (is_present(p)) return p;
    }
    if (auto dir = parent_dir(jar_path)) {
        const std::string beside = strip_windows_verbatim_prefix(join(*dir, "jre/bin/java"));
        if (is_present(beside)) return beside;
    }
    if (!bundled) return "java";
    // The bundle's own runtime, even when missing: its path then names what is broken, and no other
    // Java on the search path is run instead.
    const auto exe = executable_dir();
    return join(exe ? strip_windows_verbatim_prefix(*exe) : std::string("."), "resources/engine/jre/bin/java");
}

std::string jar_not_found_message(const std::vector<std::string>& candidates) {
    return "Could not locate ovra-engine-all.jar. Checked: " + quoted_path_list(candidates);
}

}  // namespace engine_detail

Result<std::string> EngineBridge::resolve_jar_path(const std::optional<std::string>& resource_dir) {
    const auto candidates = engine_detail::jar_candidates(resource_dir, running_from_bundle());
    for (const auto& c : candidates) {
        if (is_present(c)) return strip_windows_verbatim_prefix(c);
    }
    return err(engine_detail::jar_not_found_message(candidates));
}

EngineBridge::EngineBridge(std::string jar_path) : state_(std::make_unique<State>()) {
    state_->jar_path = strip_windows_verbatim_prefix(jar_path);
}

EngineBridge::~EngineBridge() = default;

const std::string& EngineBridge::jar_path() const { return state_->jar_path; }

std::string EngineBridge::resolve_java_bin() const {
    return engine_detail::java_bin_for(state_->jar_path, running_from_bundle());
}

constexpr const char* kShutDownMessage = "The engine has been stopped because Ovra is quitting";

Result<std::unique_ptr<WorkerProcess>> EngineBridge::State::start_worker() {
    if (is_shut_down()) return err(kShutDownMessage);
    if (temp_dir) {
        // Private to this user; an existing folder is kept (a replaced worker reuses it).
        if (::mkdir(temp_dir->c_str(), 0700) != 0 && errno != EEXIST) {
            return err("Failed creating the engine's temporary folder " + quoted_path(*temp_dir) + ": " +
                       os_error_text(errno));
        }
    }
    auto started = engine_detail::spawn(engine_detail::java_bin_for(jar_path, running_from_bundle()),
                                        strip_windows_verbatim_prefix(jar_path), temp_dir);
    if (!started) return started;
    std::lock_guard lock(pid_mutex);
    if (shut_down) return err(kShutDownMessage);  // the new worker dies with its record
    live_pid = started.value()->pid;
    return started;
}

void EngineBridge::State::drop_worker(std::unique_ptr<WorkerProcess>& slot) {
    if (!slot) return;
    {
        std::lock_guard lock(pid_mutex);
        if (live_pid == slot->pid) live_pid = -1;
    }
    slot.reset();
    // A call that ran out of memory or out of time leaves its scratch copies of the document there.
    if (temp_dir) engine_detail::empty_folder(*temp_dir);
}

void EngineBridge::shutdown() {
    std::vector<std::weak_ptr<EngineBridge>> spread_out;
    {
        std::lock_guard lock(state_->pid_mutex);
        state_->shut_down = true;
        // Killed but not reaped here: the process stays a zombie until the call that owns its record
        // reaps it, so the id cannot be reused in between.
        if (state_->live_pid > 0) ::kill(state_->live_pid, SIGKILL);
        state_->live_pid = -1;
        spread_out.swap(state_->spread_out);
    }
    if (state_->shared) state_->shared->shutdown(kShutDownMessage);
    for (const auto& weak : spread_out) {
        if (auto bridge = weak.lock()) bridge->shutdown();
    }
}

std::shared_ptr<EngineBridge> EngineBridge::with_handler(Handler handler) {
    auto bridge = std::make_shared<EngineBridge>(std::string());
    bridge->state_->handler = std::move(handler);
    return bridge;
}

std::chrono::milliseconds EngineBridge::time_limit(std::string_view method, std::optional<std::uint64_t> pages) {
    const MethodLimit& row = limit_row(method);
    double seconds = row.base_seconds;
    if (pages) seconds += row.seconds_per_page * static_cast<double>(*pages);
    seconds = std::min(std::ceil(seconds), static_cast<double>(kLongestLimitSeconds));
    return std::chrono::seconds(static_cast<std::int64_t>(seconds));
}

void EngineBridge::set_time_limits(TimeLimits limits) {
    auto guard = state_->worker.lock_ignoring_poison();
    state_->time_limits = std::move(limits);
}

void EngineBridge::set_temp_dir(std::string dir) {
    auto guard = state_->worker.lock_ignoring_poison();
    state_->temp_dir = std::move(dir);
}

std::optional<std::uint64_t> EngineBridge::State::pages_for(const json& params) const {
    auto path = string_member(params, "path");
    if (!path) path = string_member(params, "inputPath");
    if (!path) return std::nullopt;
    if (auto it = page_counts.find(*path); it != page_counts.end()) return it->second;
    struct stat st {};
    if (::stat(path->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    const auto bytes = static_cast<std::uint64_t>(st.st_size);
    return std::max<std::uint64_t>(1, (bytes + kBytesPerEstimatedPage - 1) / kBytesPerEstimatedPage);
}

void EngineBridge::State::remember_pages(std::string_view method, const json& params, std::string_view result) {
    std::optional<std::string> path;
    std::optional<std::uint64_t> pages;
    if (method == "analyze") {
        path = string_member(params, "path");
        // Only the count is read: an analysis of a long document runs to tens of megabytes.
        const auto count = read_json_parts(result, [](const std::vector<std::string>& at) {
            if (at.size() == 1 && at[0] == "inspection") return Take::inside;
            if (at.size() == 2 && at[1] == "pageCount") return Take::whole;
            return Take::nothing;
        });
        if (count && count.value().is_object()) {
            if (auto it = count.value().find("inspection"); it != count.value().end() && it->is_object()) {
                if (auto n = it->find("pageCount"); n != it->end()) pages = non_negative_integer(*n);
            }
        }
    } else if (auto output = string_member(params, "outputPath")) {
        // An edit keeps the pages of its input.
        path = output;
        if (auto input = string_member(params, "inputPath")) {
            if (auto it = page_counts.find(*input); it != page_counts.end()) pages = it->second;
        }
    }
    if (!path || !pages) return;
    if (page_counts.size() >= kRememberedPageCounts) page_counts.clear();
    page_counts[*path] = *pages;
}

Result<json> EngineBridge::call(std::string_view method, const json& params) { return call(method, params, {}, {}); }

Result<json> EngineBridge::call(std::string_view method, const json& params, const std::function<bool()>& abandoned,
                                const std::string& abandoned_message) {
    if (state_->handler) {
        auto guard = state_->worker.lock();
        if (!guard) return err("Engine mutex poisoned");
        if (state_->is_shut_down()) return err(kShutDownMessage);
        return state_->handler(std::string(method), params);
    }
    auto text = call_text(method, params, abandoned, abandoned_message);
    if (!text) return err(text.error());
    return json::parse(text.value().text);
}

Result<JsonText> EngineBridge::call_text(std::string_view method, const json& params) {
    return call_text(method, params, {}, {});
}

Result<JsonText> EngineBridge::call_text(std::string_view method, const json& params,
                                         const std::function<bool()>& abandoned, const std::string& abandoned_message) {
    auto guard = state_->worker.lock();
    if (!guard) return err("Engine mutex poisoned");
    if (state_->is_shut_down()) return err(kShutDownMessage);
    if (state_->handler) {
        auto result = state_->handler(std::string(method), params);
        if (!result) return err(result.error());
        return JsonText{json_compact(result.value())};
    }

    const auto pages = state_->pages_for(params);
    auto limit = state_->time_limits ? state_->time_limits(method, pages) : time_limit(method, pages);
    auto result = [&]() -> Result<std::string> {
        if (state_->shared) return state_->shared->call(method, params, limit, abandoned, abandoned_message);
        std::unique_ptr<WorkerProcess>& slot = **guard;
        if (!slot) {
            auto started = state_->start_worker();
            if (!started) return err(started.error());
            slot = std::move(started).value();
            if (!state_->time_limits) limit += kStartAllowance;
        }
        return state_->exchange(slot, method, params, limit, abandoned, abandoned_message);
    }();
    if (!result) return err(result.error());
    state_->remember_pages(method, params, result.value());
    return JsonText{std::move(result).value()};
}

Result<std::string> EngineBridge::State::exchange(std::unique_ptr<WorkerProcess>& slot, std::string_view method,
                                                  const json& params, std::chrono::milliseconds limit,
                                                  const std::function<bool()>& abandoned,
                                                  const std::string& abandoned_message) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const auto timed_out = [&] {
        drop_worker(slot);
        return err(engine_detail::timed_out_message(method, limit));
    };
    const std::string id_text = std::to_string(next_request_id.fetch_add(1));
    const std::string line = engine_detail::request_line(id_text, method, params);

    bool write_timed_out = false;
    if (auto first_error = slot->write_all(line, deadline, write_timed_out)) {
        if (write_timed_out) return timed_out();
        // The worker is gone (typically a broken pipe): start a fresh one and send the same line once.
        drop_worker(slot);
        auto restarted = start_worker();
        if (!restarted) return err(restarted.error());
        slot = std::move(restarted).value();
        if (auto second_error = slot->write_all(line, deadline, write_timed_out)) {
            if (write_timed_out) return timed_out();
            return err("Failed writing to ovra-engine (" + *first_error + "; retry: " + *second_error + ")");
        }
    }

    auto read = slot->read_line(deadline, abandoned);
    if (!read) return err("Failed reading response from ovra-engine: " + read.error());
    if (!read.value()) {
        if (abandoned && abandoned()) {
            drop_worker(slot);
            return err(abandoned_message);
        }
        return timed_out();
    }
    std::string raw = std::move(*read.value());
    if (!is_valid_utf8(raw)) return err("Failed reading response from ovra-engine: stream did not contain valid UTF-8");

    if (raw.empty()) {
        if (is_shut_down()) {
            drop_worker(slot);
            return err(kShutDownMessage);
        }
        std::string message = engine_detail::exited_message(*slot);
        drop_worker(slot);
        return err(std::move(message));
    }

    auto verdict = engine_detail::read_reply(std::move(raw), id_text);
    if (verdict.drop) drop_worker(slot);
    return std::move(verdict.result);
}

namespace engine_detail {

void empty_folder(const std::string& dir) {
    std::vector<std::filesystem::path> left;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        left.push_back(it->path());
    }
    for (const auto& path : left) std::filesystem::remove_all(path, ec);
}

std::string timed_out_message(std::string_view method, std::chrono::milliseconds limit) {
    return "The engine did not finish " + std::string(limit_row(method).activity) + " within " + duration_text(limit) +
           " and was stopped; the document may be too large or damaged. Other documents can still be opened.";
}

std::string request_line(const std::string& id_text, std::string_view method, const json& params) {
    json request = json::object();
    request["id"] = id_text;
    request["method"] = std::string(method);
    request["params"] = params;
    return json_compact(request) + "\n";
}

std::string exited_message(const WorkerProcess& worker) {
    // The worker's last words reach its error output just after it closes its replies.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    std::string tail;
    if (worker.stderr_tail) {
        if (auto t = worker.stderr_tail->lock()) tail = trim(**t);
    }
    if (tail.empty()) return "ovra-engine worker exited unexpectedly";
    return "ovra-engine worker exited unexpectedly: " + tail;
}

ReplyVerdict read_reply(std::string raw, const std::string& id_text) {
    const auto fail = [](std::string message, bool drop = false) {
        return ReplyVerdict{err(std::move(message)), drop};
    };

    // The engine writes a success as {"id":...,"ok":true,"result":...}: the result's text is cut out and
    // checked without building a tree of it, since the core mostly passes it on unread.
    const std::string head = "{\"id\":" + json_compact(json(id_text)) + ",\"ok\":true,\"result\":";
    if (raw.size() > head.size() && raw.compare(0, head.size(), head) == 0) {
        std::size_t end = raw.size();
        if (raw[end - 1] == '\n') --end;
        if (end > head.size() && raw[end - 1] == '}') {
            const std::string_view result(raw.data() + head.size(), end - 1 - head.size());
            const auto checked = read_json_parts(result, [](const std::vector<std::string>&) { return Take::nothing; });
            if (checked) {
                raw.erase(end - 1);
                raw.erase(0, head.size());
                return {std::move(raw), false};
            }
        }
    }

    json reply;
    try {
        reply = json::parse(raw);
    } catch (const json::parse_error& e) {
        // A line that is not a reply means the stream is out of step: never reuse it.
        return fail("Invalid JSON from ovra-engine: " + std::string(e.what()) + " (raw: " + raw + ")", true);
    }
    if (!reply.is_object()) return fail("Unknown ovra-engine error");

    // A reply carrying another request's id would attach the wrong result: drop the worker.
    if (auto it = reply.find("id"); it != reply.end() && !(it->is_string() && it->get<std::string>() == id_text)) {
        return fail("ovra-engine answered out of step (expected reply " + id_text + ", got " + json_compact(*it) +
                        "); the engine was restarted, please try again",
                    true);
    }

    const auto ok = reply.find("ok");
    if (ok != reply.end() && ok->is_boolean() && ok->get<bool>()) {
        const auto result = reply.find("result");
        return {result == reply.end() ? std::string("null") : json_compact(*result), false};
    }
    const auto error = reply.find("error");
    if (error != reply.end() && error->is_string()) {
        std::string text = error->get<std::string>();
        const bool drop = EngineBridge::ran_out_of_memory(text);
        return fail(std::move(text), drop);
    }
    return fail("Unknown ovra-engine error");
}

}  // namespace engine_detail

bool EngineBridge::ran_out_of_memory(const std::string& error) {
    return error.find(kOutOfMemoryReply) != std::string::npos;
}

}  // namespace ovra
