#include "dispatcher.hpp"

#include <malloc.h>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <nlohmann/json.hpp>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "app_state.hpp"
#include "command_args.hpp"
#include "commands/batch_commands.hpp"
#include "commands/batch_control_commands.hpp"
#include "commands/document_commands.hpp"
#include "commands/engine_commands.hpp"
#include "commands/ocr_commands.hpp"
#include "commands/queue_commands.hpp"
#include "commands/render_commands.hpp"
#include "events.hpp"
#include "task_pool.hpp"

namespace ovra {

// ---------------------------------------------------------------------------------------------
// Reply texts

std::string ok_reply_text(std::string_view value_json) {
    std::string out = "{\"ok\":true,\"value\":";
    out += value_json.empty() ? std::string_view("null") : value_json;
    out += '}';
    return out;
}

std::string error_reply_text(std::string_view message) {
    ordered_json j = ordered_json::object();
    j["ok"] = false;
    j["error"] = std::string(message);
    return json_compact(j);
}

// ---------------------------------------------------------------------------------------------
// Calls

namespace {

Result<CommandCall> call_from_parse(StrictParse parsed) {
    if (!parsed.value.is_object()) return err("Malformed command call: expected a JSON object {cmd, args}");
    CommandCall call;
    for (auto& path : parsed.duplicate_keys) {
        if (path.size() == 1) return err("Malformed command call: duplicate key `" + path.front() + "`");
        if (path.front() == "args") {
            path.erase(path.begin());
            call.duplicate_keys.push_back(std::move(path));
        }
    }
    auto cmd = parsed.value.find("cmd");
    if (cmd == parsed.value.end() || !cmd->is_string()) return err("Malformed command call: `cmd` must be a string");
    call.cmd = cmd->get<std::string>();
    auto args = parsed.value.find("args");
    if (args != parsed.value.end() && !args->is_null()) {
        if (!args->is_object()) {
            return err("invalid args for command `" + call.cmd + "`: " + invalid_type(*args, "an object of arguments"));
        }
        call.args = std::move(*args);
    }
    return call;
}

}  // namespace

Result<CommandCall> parse_command_call(std::string_view call_json) {
    try {
        return call_from_parse(parse_json_recording_duplicates(call_json));
    } catch (const json::exception& e) {
        return err(std::string("Malformed command call: ") + e.what());
    }
}

Result<CommandCall> make_command_call(std::string cmd, std::string_view args_json) {
    CommandCall call;
    call.cmd = std::move(cmd);
    if (args_json.find_first_not_of(" \t\r\n") == std::string_view::npos) return call;
    StrictParse parsed;
    try {
        parsed = parse_json_recording_duplicates(args_json);
    } catch (const json::exception& e) {
        return err("invalid args for command `" + call.cmd + "`: " + e.what());
    }
    if (!parsed.value.is_null()) {
        if (!parsed.value.is_object()) {
            return err("invalid args for command `" + call.cmd +
                       "`: " + invalid_type(parsed.value, "an object of arguments"));
        }
        call.args = std::move(parsed.value);
    }
    call.duplicate_keys = std::move(parsed.duplicate_keys);
    return call;
}

// ---------------------------------------------------------------------------------------------
// Routes

namespace {

enum class Pool { task, blocking };

// Stands in for the body of a command that this build does not include: the command still decodes its
// arguments, then answers "<command> is not available in this build".
struct NotBuilt {};

std::string missing_state_message(std::string_view command) {
    return "state not managed for command `" + std::string(command) +
           "`: the application state is not registered (self-test mode)";
}

std::string not_built_message(std::string_view command) {
    return std::string(command) + " is not available in this build";
}

std::string value_text(const JsonText& value) { return value.text; }
std::string value_text(const std::string& value) { return json_compact(json(value)); }
template <class T>
std::string value_text(const T& value) {
    return json_compact(value);
}

template <class T>
std::string reply_from(Result<T>&& result) {
    if (!result) return error_reply_text(result.error());
    return ok_reply_text(value_text(result.value()));
}

struct Route {
    std::string_view name;
    Pool pool;
    // Prefix of the error when the body ends by an exception ("Page render worker failed: ");
    // empty for the generic form.
    std::string_view worker_failure;
    // Decodes, then runs the body; returns the reply text. Throws ArgumentError while decoding.
    std::function<std::string(CommandArgs&, AppState*, EventSink&, std::string_view)> run;
};

// Decoding happens first, in argument order (braced initialisation evaluates left to right), then
// the state is borrowed, then the body runs. Bodies take (AppState&, args...), or with
// route_with_events (AppState&, EventSink&, args...) for jobs that report progress.
template <bool WithEvents, class Decode, class Body>
Route make_route(std::string_view name, Pool pool, std::string_view worker_failure, Decode decode, Body body) {
    return Route{
        name, pool, worker_failure,
        [decode, body](CommandArgs& a, AppState* state, EventSink& events, std::string_view command) -> std::string {
            auto args = decode(a);
            a.finish();
            if (!state) return error_reply_text(missing_state_message(command));
            if constexpr (std::is_same_v<Body, NotBuilt>) {
                (void)args;
                (void)body;
                (void)events;
                return error_reply_text(not_built_message(command));
            } else if constexpr (WithEvents) {
                return std::apply([&](auto&... xs) { return reply_from(body(*state, events, xs...)); }, args);
            } else {
                (void)events;
                return std::apply([&](auto&... xs) { return reply_from(body(*state, xs...)); }, args);
            }
        }};
}

template <class Decode, class Body>
Route route(std::string_view name, Pool pool, std::string_view worker_failure, Decode decode, Body body) {
    return make_route<false>(name, pool, worker_failure, decode, body);
}

template <class Decode, class Body>
[[maybe_unused]] Route route_with_events(std::string_view name, Pool pool, std::string_view worker_failure,
                                         Decode decode, Body body) {
    return make_route<true>(name, pool, worker_failure, decode, body);
}

constexpr auto no_args = [](CommandArgs&) { return std::tuple<>{}; };
constexpr Pool task = Pool::task;
constexpr Pool blocking = Pool::blocking;

// One line per command: name, pool, worker failure text, argument decoding, body.
// clang-format off
const std::vector<Route>& route_table() {
    static const std::vector<Route> routes = {
        route("engine_ping", task, "", no_args, engine_ping),
        route_with_events("open_document", task, "", [](CommandArgs& a) { return std::tuple{a.text("path"), a.opt_text("flavour")}; }, [](AppState& s, EventSink& e, const std::string& path, const std::optional<std::string>& flavour) { return open_document(s, e, path, flavour); }),
        route("create_sample_document", task, "", [](CommandArgs& a) { return std::tuple{a.opt_text("flavour")}; }, create_sample_document),
        route("revalidate", task, "", [](CommandArgs& a) { return std::tuple{a.text("flavour")}; }, revalidate),
        route("search_document_text", task, "", [](CommandArgs& a) { return std::tuple{a.text("query"), a.opt_bool("caseSensitive"), a.opt_u64("maxMatches")}; }, search_document_text),
        route("render_page", blocking, "Page render worker failed: ", [](CommandArgs& a) { return std::tuple{a.u64("page"), a.opt_u16("width"), a.opt_u64("viewSeq"), a.opt_u64("openSeq")}; }, render_page),
        route("render_thumbnails", blocking, "Thumbnail render worker failed: ", [](CommandArgs& a) { return std::tuple{a.u64_list("pages"), a.opt_u16("width"), a.opt_u64("viewSeq")}; }, render_thumbnails),
        route("set_pages_in_view", task, "", [](CommandArgs& a) { return std::tuple{a.text("area"), a.u64("seq"), a.u64_list("pages")}; }, set_pages_in_view),
        route("render_figure_crop", blocking, "Figure crop worker failed: ", [](CommandArgs& a) { return std::tuple{a.u64("page"), a.norm_box("normBox")}; }, render_figure_crop),
        route("mark_node_as_artifact", task, "", [](CommandArgs& a) { return std::tuple{a.text("nodeId"), a.opt_text("flavour")}; }, mark_node_as_artifact),
        route("mark_nodes_as_artifact", task, "", [](CommandArgs& a) { return std::tuple{a.text_list("nodeIds"), a.opt_text("flavour")}; }, mark_nodes_as_artifact),
        route("change_node_tag", task, "", [](CommandArgs& a) { return std::tuple{a.text("nodeId"), a.text("newTag"), a.opt_text("flavour")}; }, change_node_tag),
        route("reorder_nodes", task, "", [](CommandArgs& a) { return std::tuple{a.text("parentId"), a.text_list("orderedChildIds"), a.opt_text("flavour")}; }, reorder_nodes),
        route("update_table_cells", task, "", [](CommandArgs& a) { return std::tuple{a.record("updates", decode_table_cell_updates), a.opt_text("flavour")}; }, update_table_cells),
        route("unwrap_layout_table", task, "", [](CommandArgs& a) { return std::tuple{a.text("tableId"), a.opt_text("flavour")}; }, unwrap_layout_table),
        route("update_figures", task, "", [](CommandArgs& a) { return std::tuple{a.record("updates", decode_figure_updates), a.opt_text("flavour")}; }, update_figures),
        route("update_form_fields", task, "", [](CommandArgs& a) { return std::tuple{a.record("updates", decode_form_field_updates), a.opt_text("flavour")}; }, update_form_fields),
        route("update_metadata", task, "", [](CommandArgs& a) { return std::tuple{a.opt_text("title"), a.opt_text("language"), a.opt_bool("displayDocTitle"), a.opt_text("flavour")}; }, update_metadata),
        route("mark_untagged_as_artifact", task, "", [](CommandArgs& a) { return std::tuple{a.opt_u64("page"), a.opt_text("flavour")}; }, mark_untagged_as_artifact),
        route("run_autofix", task, "", [](CommandArgs& a) { return std::tuple{a.opt_text("flavour"), a.opt_any("options")}; }, run_autofix),
        route("undo_edit", task, "", [](CommandArgs& a) { return std::tuple{a.opt_text("flavour")}; }, undo_edit),
        route("redo_edit", task, "", [](CommandArgs& a) { return std::tuple{a.opt_text("flavour")}; }, redo_edit),
        route("export_pdf", task, "", [](CommandArgs& a) { return std::tuple{a.text("destPath")}; }, export_pdf),
        route("peek_pending_open_files", task, "", no_args, peek_pending_open_files),
        route("ack_pending_open_files", task, "", [](CommandArgs& a) { return std::tuple{a.u64("upToId")}; }, ack_pending_open_files),
        route("take_pending_open_files", task, "", no_args, take_pending_open_files),
        route_with_events("run_offline_ocr_and_tag", blocking, "Auto-Tag / Offline OCR worker failed: ", [](CommandArgs& a) { return std::tuple{a.opt_text("flavour"), a.opt_text("langHint"), a.opt_text("layoutMode"), a.opt_bool("rebuildAll")}; }, run_offline_ocr_and_tag),
        route("cancel_batch_job", task, "", no_args, cancel_batch_job),
        route_with_events("batch_scan_folder", blocking, "Batch scan worker failed: ", [](CommandArgs& a) { return std::tuple{a.text("folderPath"), a.opt_text("flavour"), a.opt_bool("recursive")}; }, batch_scan_folder),
        route_with_events("batch_autofix_folder", blocking, "Batch Auto-Fix worker failed: ", [](CommandArgs& a) { return std::tuple{a.record("report", batch_reports::read_scan_report), a.text("outputDir")}; }, batch_autofix_folder),
        route_with_events("batch_ocr_folder", blocking, "Batch OCR worker failed: ", [](CommandArgs& a) { return std::tuple{a.record("report", batch_reports::read_scan_report), a.text("outputDir"), a.opt_text("langHint"), a.opt_text("layoutMode")}; }, batch_ocr_folder),
        route("export_compliance_report", task, "", [](CommandArgs& a) { return std::tuple{a.text("destPath"), a.text("format"), a.text("reportTitle"), a.text("flavour"), a.record("rows", batch_reports::read_file_summaries)}; }, export_compliance_report),
        route("export_single_audit_report", task, "", [](CommandArgs& a) { return std::tuple{a.text("destPath"), a.text("format"), a.opt_text("flavour")}; }, export_single_audit_report),
    };
    return routes;
}
// clang-format on

const std::unordered_map<std::string_view, const Route*>& route_index() {
    static const auto index = [] {
        std::unordered_map<std::string_view, const Route*> m;
        for (const Route& r : route_table()) m.emplace(r.name, &r);
        return m;
    }();
    return index;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Dispatcher

namespace {

// A reply this large (an analysis of a long document) leaves the allocator holding many times its size
// in freed memory, which it would keep for the rest of the session: it is given back once sent.
constexpr std::size_t kLargeReply = 1u << 20;

void release_freed_memory() {
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

}  // namespace

struct Dispatcher::Impl {
    std::shared_ptr<AppState> state;
    std::shared_ptr<EventSink> events;  // never null
    // Commands that wait on the engine or the store; elastic so a queue or cancel command is never
    // stuck behind them.
    TaskPool tasks{256};
    // Renders, OCR and batch jobs.
    TaskPool blocking{512};
    // Commands started and not yet replied to, for the bounded wait at shutdown.
    std::mutex flight_mutex;
    std::condition_variable flight_cv;
    std::size_t in_flight = 0;

    void started() {
        std::lock_guard lock(flight_mutex);
        ++in_flight;
    }
    void finished() {
        std::lock_guard lock(flight_mutex);
        if (--in_flight == 0) flight_cv.notify_all();
    }
};

Dispatcher::Dispatcher(std::shared_ptr<AppState> state, std::shared_ptr<EventSink> events)
    : impl_(std::make_unique<Impl>()) {
    impl_->state = std::move(state);
    impl_->events = events ? std::move(events) : std::make_shared<NullEventSink>();
}

Dispatcher::~Dispatcher() {
    if (!impl_) return;
    impl_->tasks.wait_idle();
    impl_->blocking.wait_idle();
}

bool Dispatcher::is_command(std::string_view name) { return route_index().count(name) != 0; }

const std::vector<std::string>& Dispatcher::command_names() {
    static const auto names = [] {
        std::vector<std::string> v;
        for (const Route& r : route_table()) v.emplace_back(r.name);
        return v;
    }();
    return names;
}

const std::vector<CommandSignature>& Dispatcher::command_signatures() {
    static const auto signatures = [] {
        std::vector<CommandSignature> v;
        NullEventSink events;
        for (const Route& r : route_table()) {
            CommandSignature sig{std::string(r.name), {}};
            CommandArgs listing = CommandArgs::listing(r.name, sig.arguments);
            // Without a state only the decoding runs.
            (void)r.run(listing, nullptr, events, r.name);
            v.push_back(std::move(sig));
        }
        return v;
    }();
    return signatures;
}

std::string Dispatcher::command_not_found_error(std::string_view name) {
    return "command " + std::string(name) + " not found";
}

bool Dispatcher::dispatch(CommandCall call, ReplyFn reply) {
    auto it = route_index().find(call.cmd);
    if (it == route_index().end()) return false;
    const Route* route = it->second;
    // The reply goes through a shared slot so that a job that cannot be started is still answered.
    auto responder = std::make_shared<ReplyFn>(std::move(reply));
    Impl* impl = impl_.get();  // outlives every job: the destructor waits for them
    auto job = [route, state = impl_->state, events = impl_->events, call = std::move(call), responder,
                impl]() mutable {
        std::string text;
        try {
            CommandArgs args(route->name, call.args, std::move(call.duplicate_keys));
            text = route->run(args, state.get(), *events, route->name);
        } catch (const ArgumentError& e) {
            text = error_reply_text(e.message());
        } catch (const std::exception& e) {
            text = error_reply_text(route->worker_failure.empty()
                                        ? "Command " + std::string(route->name) + " failed: " + e.what()
                                        : std::string(route->worker_failure) + e.what());
        } catch (...) {
            text = error_reply_text(route->worker_failure.empty()
                                        ? "Command " + std::string(route->name) + " failed: unknown error"
                                        : std::string(route->worker_failure) + "unknown error");
        }
        const bool large = text.size() >= kLargeReply;
        try {
            (*responder)(std::move(text));
        } catch (...) {
            // A host that fails to deliver loses this one reply; the pool keeps serving.
        }
        if (large) release_freed_memory();
        impl->finished();
    };
    impl_->started();
    try {
        (route->pool == Pool::blocking ? impl_->blocking : impl_->tasks).submit(std::move(job));
    } catch (const std::exception& e) {
        impl_->finished();
        // Not queued, so never run: answer here rather than leave the page waiting forever.
        try {
            (*responder)(
                error_reply_text("Command " + std::string(route->name) + " could not be started: " + e.what()));
        } catch (...) {
        }
    }
    return true;
}

void Dispatcher::invoke(std::string_view call_json, ReplyFn reply) {
    auto call = parse_command_call(call_json);
    if (!call) {
        reply(error_reply_text(call.error()));
        return;
    }
    std::string name = call.value().cmd;
    if (!dispatch(std::move(call).value(), reply)) reply(error_reply_text(command_not_found_error(name)));
}

bool Dispatcher::wait_idle_for(std::chrono::milliseconds timeout) {
    std::unique_lock lock(impl_->flight_mutex);
    return impl_->flight_cv.wait_for(lock, timeout, [this] { return impl_->in_flight == 0; });
}

void Dispatcher::wait_idle() {
    // A task may hand work to the other pool; settle until both are quiet.
    for (int i = 0; i < 2; ++i) {
        impl_->tasks.wait_idle();
        impl_->blocking.wait_idle();
    }
}

}  // namespace ovra
