#include "test_host.hpp"

#include <libsoup/soup.h>

#include <atomic>
#include <deque>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string_view>
#include <vector>

#include "content_security_policy.hpp"
#include "dispatcher.hpp"
#include "events.hpp"
#include "shell_facilities.hpp"
#include "startup.hpp"

namespace ovra {

namespace {

constexpr std::string_view kApiPrefix = "/__ovra/";

bool equal_constant_time(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

std::string content_type_for(const std::string& path) {
    static const std::pair<std::string_view, std::string_view> types[] = {
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".map", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".ttf", "font/ttf"},
        {".txt", "text/plain; charset=utf-8"},
        {".wasm", "application/wasm"},
    };
    for (const auto& [ext, type] : types) {
        if (path.size() >= ext.size() && path.compare(path.size() - ext.size(), ext.size(), ext) == 0) {
            return std::string(type);
        }
    }
    return "application/octet-stream";
}

void respond(SoupServerMessage* msg, guint status, const std::string& content_type, const std::string& body) {
    soup_server_message_set_status(msg, status, nullptr);
    auto* headers = soup_server_message_get_response_headers(msg);
    soup_message_headers_replace(headers, "Cache-Control", "no-store");
    soup_server_message_set_response(msg, content_type.c_str(), SOUP_MEMORY_COPY, body.data(), body.size());
}

void respond_json(SoupServerMessage* msg, const std::string& json_text) {
    respond(msg, SOUP_STATUS_OK, "application/json", json_text);
}

std::string request_body(SoupServerMessage* msg) {
    SoupMessageBody* body = soup_server_message_get_request_body(msg);
    GBytes* bytes = soup_message_body_flatten(body);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    std::string out(data ? data : "", size);
    g_bytes_unref(bytes);
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

class HostEventSink;

struct TestHost::Impl {
    TestHostOptions options;
    std::shared_ptr<AppState> state;
    SharedOpenQueue queue;
    std::shared_ptr<HostEventSink> events;
    std::unique_ptr<Dispatcher> dispatcher;

    GMainContext* context = nullptr;
    bool owns_context = false;
    GMainLoop* loop = nullptr;
    SoupServer* server = nullptr;
    // Cleared when the host goes; replies and events still queued for the main context then only
    // release what they hold.
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);

    // Touched only on the main context's thread.
    std::set<SoupServerMessage*> pending_invokes;
    std::vector<SoupServerMessage*> sse_clients;
    std::deque<json> dialog_answers;
    std::optional<std::string> title;
    bool close_requested = false;
    bool restart_requested = false;
    bool frontend_ready_hint = false;
    json dialog_calls = json::array();

    void handle(SoupServerMessage* msg, const char* path, GHashTable* query);
    void handle_invoke(SoupServerMessage* msg);
    void handle_events(SoupServerMessage* msg);
    void handle_static(SoupServerMessage* msg, std::string_view path);
    Result<json> shell_facility(const std::string& cmd, const json& args);
    bool has_header_token(SoupServerMessage* msg) const;
    void broadcast(const std::string& frame);
    json state_json() const;
};

// Events from any thread, forwarded to the main context in the order they were emitted there.
class HostEventSink final : public EventSink {
public:
    explicit HostEventSink(TestHost::Impl* host) : host_(host), context_(host->context), alive_(host->alive) {}
    void emit_text(std::string_view name, std::string_view payload_json) override {
        std::string frame = "data: {\"event\":" + json_compact(json(std::string(name))) +
                            ",\"payload\":" + std::string(payload_json.empty() ? "null" : payload_json) + "}\n\n";
        struct Job {
            TestHost::Impl* host;
            std::shared_ptr<std::atomic<bool>> alive;
            std::string frame;
        };
        g_main_context_invoke_full(
            context_, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                auto* job = static_cast<Job*>(data);
                if (job->alive->load()) job->host->broadcast(job->frame);
                return G_SOURCE_REMOVE;
            },
            new Job{host_, alive_, std::move(frame)}, [](gpointer data) { delete static_cast<Job*>(data); });
    }

private:
    TestHost::Impl* host_;
    GMainContext* context_;
    std::shared_ptr<std::atomic<bool>> alive_;
};

bool TestHost::Impl::has_header_token(SoupServerMessage* msg) const {
    const char* token = soup_message_headers_get_one(soup_server_message_get_request_headers(msg), "X-Ovra-Token");
    return token && equal_constant_time(token, options.token);
}

void TestHost::Impl::broadcast(const std::string& frame) {
    for (SoupServerMessage* client : sse_clients) {
        soup_message_body_append(soup_server_message_get_response_body(client), SOUP_MEMORY_COPY, frame.data(),
                                 frame.size());
        soup_server_message_unpause(client);
    }
}

json TestHost::Impl::state_json() const {
    json j = json::object();
    j["title"] = title ? json(*title) : json(nullptr);
    j["closeRequested"] = close_requested;
    j["restartRequested"] = restart_requested;
    j["frontendReadyHint"] = frontend_ready_hint;
    j["dialogs"] = dialog_calls;
    j["pendingDialogAnswers"] = dialog_answers.size();
    j["eventClients"] = sse_clients.size();
    return j;
}

Result<json> TestHost::Impl::shell_facility(const std::string& cmd, const json& args) {
    const ShellFacilityRow* facility = find_shell_facility(cmd);
    if (!facility) return err(Dispatcher::command_not_found_error(cmd));
    auto next_answer = [this](json fallback) {
        if (dialog_answers.empty()) return fallback;
        json answer = std::move(dialog_answers.front());
        dialog_answers.pop_front();
        return answer;
    };
    switch (facility->id) {
        case ShellFacility::open_dialog:
        case ShellFacility::save_dialog:
        case ShellFacility::message:
            dialog_calls.push_back(json{{"cmd", cmd}, {"args", args}});
            return next_answer(facility->id == ShellFacility::message ? json(true) : json(nullptr));
        case ShellFacility::set_title: {
            auto it = args.find("title");
            if (it == args.end() || !it->is_string()) {
                return err("invalid args `title` for command `" + cmd + "`: expected a string");
            }
            title = it->get<std::string>();
            return json(nullptr);
        }
        case ShellFacility::close_window:
            close_requested = true;
            return json(nullptr);
        case ShellFacility::restart:
            restart_requested = true;
            return json(nullptr);
        case ShellFacility::frontend_ready:
            frontend_ready_hint = true;
            return json(nullptr);
        case ShellFacility::app_version:
            return json(options.version);
        case ShellFacility::check_update:
            return json{{"available", false}};
        case ShellFacility::install_update:
            return err("Updates cannot be installed from the test host");
    }
    return err(Dispatcher::command_not_found_error(cmd));
}

void TestHost::Impl::handle_invoke(SoupServerMessage* msg) {
    auto call = parse_command_call(request_body(msg));
    if (!call) {
        respond_json(msg, error_reply_text(call.error()));
        return;
    }
    const std::string cmd = call.value().cmd;
    if (is_shell_call(cmd)) {
        if (!call.value().duplicate_keys.empty()) {
            respond_json(msg, error_reply_text("invalid args for command `" + cmd + "`: duplicate key `" +
                                               call.value().duplicate_keys.front().back() + "`"));
            return;
        }
        auto r = shell_facility(cmd, call.value().args);
        respond_json(msg, r ? ok_reply_text(json_compact(r.value())) : error_reply_text(r.error()));
        return;
    }

    // The reply arrives on a pool thread; the message waits, paused, until the main context
    // delivers it. A client that went away meanwhile is skipped.
    soup_server_message_pause(msg);
    pending_invokes.insert(msg);
    g_signal_connect(msg, "finished", G_CALLBACK(+[](SoupServerMessage* m, gpointer data) {
                         static_cast<TestHost::Impl*>(data)->pending_invokes.erase(m);
                     }),
                     this);
    g_object_ref(msg);
    struct Delivery {
        TestHost::Impl* host;
        std::shared_ptr<std::atomic<bool>> alive;
        SoupServerMessage* msg;
        std::string reply;
    };
    auto deliver = [this, msg, ctx = context, alive_flag = alive](std::string reply) {
        g_main_context_invoke_full(
            ctx, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                auto* d = static_cast<Delivery*>(data);
                if (d->alive->load() && d->host->pending_invokes.erase(d->msg) != 0) {
                    respond_json(d->msg, d->reply);
                    soup_server_message_unpause(d->msg);
                }
                return G_SOURCE_REMOVE;
            },
            new Delivery{this, alive_flag, msg, std::move(reply)},
            [](gpointer data) {
                auto* d = static_cast<Delivery*>(data);
                g_object_unref(d->msg);
                delete d;
            });
    };
    CommandCall moved = std::move(call).value();
    if (!dispatcher->dispatch(std::move(moved), deliver)) {
        deliver(error_reply_text(Dispatcher::command_not_found_error(cmd)));
    }
}

void TestHost::Impl::handle_events(SoupServerMessage* msg) {
    soup_server_message_set_status(msg, SOUP_STATUS_OK, nullptr);
    auto* headers = soup_server_message_get_response_headers(msg);
    soup_message_headers_set_content_type(headers, "text/event-stream", nullptr);
    soup_message_headers_replace(headers, "Cache-Control", "no-store");
    soup_message_headers_set_encoding(headers, SOUP_ENCODING_CHUNKED);
    SoupMessageBody* body = soup_server_message_get_response_body(msg);
    soup_message_body_set_accumulate(body, FALSE);
    // A comment line makes the headers go out at once, so the page sees the stream open.
    static constexpr std::string_view hello = ": connected\n\n";
    soup_message_body_append(body, SOUP_MEMORY_STATIC, hello.data(), hello.size());
    sse_clients.push_back(msg);
    g_signal_connect(msg, "finished", G_CALLBACK(+[](SoupServerMessage* m, gpointer data) {
                         auto& clients = static_cast<TestHost::Impl*>(data)->sse_clients;
                         std::erase(clients, m);
                     }),
                     this);
}

void TestHost::Impl::handle_static(SoupServerMessage* msg, std::string_view path) {
    const char* method = soup_server_message_get_method(msg);
    if (method != SOUP_METHOD_GET && method != SOUP_METHOD_HEAD) {
        respond(msg, SOUP_STATUS_METHOD_NOT_ALLOWED, "text/plain", "method not allowed");
        return;
    }
    namespace fs = std::filesystem;
    char* decoded_raw = g_uri_unescape_string(std::string(path).c_str(), nullptr);
    const bool decodable = decoded_raw != nullptr;
    std::string decoded = decodable ? decoded_raw : "";
    g_free(decoded_raw);
    // Only names inside the front end's folder: no "..", no NUL, no escape through links.
    if (!decodable || decoded.find('\0') != std::string::npos || decoded.find("/../") != std::string::npos ||
        (decoded.size() >= 3 && decoded.compare(decoded.size() - 3, 3, "/..") == 0)) {
        respond(msg, SOUP_STATUS_NOT_FOUND, "text/plain", "not found");
        return;
    }
    std::error_code ec;
    const fs::path root = fs::weakly_canonical(options.dist_dir, ec);
    const std::string rel = decoded.empty() || decoded == "/" ? std::string() : decoded.substr(1);
    std::vector<fs::path> candidates;
    if (!rel.empty()) {
        candidates.push_back(root / rel);
        candidates.push_back(root / (rel + ".html"));
        candidates.push_back(root / rel / "index.html");
    }
    candidates.push_back(root / "index.html");  // the single-page front end handles its own routes
    for (const auto& candidate : candidates) {
        const fs::path real = fs::weakly_canonical(candidate, ec);
        if (ec || !fs::is_regular_file(real, ec)) continue;
        const std::string real_text = real.string();
        const std::string root_text = root.string() + "/";
        if (real_text.rfind(root_text, 0) != 0) continue;
        gchar* contents = nullptr;
        gsize length = 0;
        if (!g_file_get_contents(real_text.c_str(), &contents, &length, nullptr)) continue;
        soup_server_message_set_status(msg, SOUP_STATUS_OK, nullptr);
        auto* headers = soup_server_message_get_response_headers(msg);
        soup_message_headers_replace(headers, "Cache-Control", "no-store");
        // The window's policy, so the browser tests fail where the window would refuse something.
        soup_message_headers_replace(headers, "Content-Security-Policy", std::string(kContentSecurityPolicy).c_str());
        soup_server_message_set_response(msg, content_type_for(real_text).c_str(), SOUP_MEMORY_TAKE, contents, length);
        return;
    }
    respond(msg, SOUP_STATUS_NOT_FOUND, "text/plain", "not found");
}

void TestHost::Impl::handle(SoupServerMessage* msg, const char* path_c, GHashTable* query) {
    const std::string path = path_c ? path_c : "/";
    const char* method = soup_server_message_get_method(msg);
    if (path.rfind(kApiPrefix, 0) != 0) {
        handle_static(msg, path);
        return;
    }
    const bool post = method == SOUP_METHOD_POST;
    const bool get = method == SOUP_METHOD_GET;

    if (path == "/__ovra/events" && get) {
        const char* token = query ? static_cast<const char*>(g_hash_table_lookup(query, "token")) : nullptr;
        if (!token || !equal_constant_time(token, options.token)) {
            respond(msg, SOUP_STATUS_FORBIDDEN, "text/plain", "forbidden");
            return;
        }
        handle_events(msg);
        return;
    }
    if (!has_header_token(msg)) {
        respond(msg, SOUP_STATUS_FORBIDDEN, "text/plain", "forbidden");
        return;
    }
    if (path == "/__ovra/invoke" && post) {
        handle_invoke(msg);
        return;
    }
    if (path == "/__ovra/test/state" && get) {
        respond_json(msg, json_compact(state_json()));
        return;
    }
    if (post &&
        (path == "/__ovra/test/dialog-answers" || path == "/__ovra/test/open-files" || path == "/__ovra/test/emit")) {
        json body;
        try {
            body = json::parse(request_body(msg));
        } catch (const json::exception& e) {
            respond(msg, SOUP_STATUS_BAD_REQUEST, "text/plain", std::string("malformed JSON: ") + e.what());
            return;
        }
        if (path == "/__ovra/test/dialog-answers") {
            // Sets the queue of answers for the next dialogs and messages, in order.
            if (!body.is_object() || !body.contains("answers") || !body["answers"].is_array()) {
                respond(msg, SOUP_STATUS_BAD_REQUEST, "text/plain", "expected {answers: [...]}");
                return;
            }
            dialog_answers.assign(body["answers"].begin(), body["answers"].end());
            respond_json(msg, "null");
            return;
        }
        if (path == "/__ovra/test/open-files") {
            // An operating-system open request: PDF names only, no existence check.
            if (!body.is_object() || !body.contains("paths") || !body["paths"].is_array()) {
                respond(msg, SOUP_STATUS_BAD_REQUEST, "text/plain", "expected {paths: [...]}");
                return;
            }
            std::vector<std::string> paths;
            for (const auto& p : body["paths"]) {
                if (!p.is_string()) continue;
                std::string normalised = strip_windows_verbatim_prefix(p.get<std::string>());
                if (has_pdf_extension(normalised)) paths.push_back(utf8_lossy(normalised));
            }
            auto announced = queue_external_paths(*queue, paths);
            announce_open_items(*events, announced);
            respond_json(msg, json_compact(json{{"queued", paths.size()}, {"announced", announced.size()}}));
            return;
        }
        // "/__ovra/test/emit": an event as the native side would send it (menu, close, drag and drop).
        if (!body.is_object() || !body.contains("event") || !body["event"].is_string()) {
            respond(msg, SOUP_STATUS_BAD_REQUEST, "text/plain", "expected {event, payload}");
            return;
        }
        events->emit(body["event"].get<std::string>(), body.contains("payload") ? body["payload"] : json(nullptr));
        respond_json(msg, "null");
        return;
    }
    respond(msg, SOUP_STATUS_NOT_FOUND, "text/plain", "not found");
}

// ---------------------------------------------------------------------------------------------

TestHost::TestHost(TestHostOptions options, std::shared_ptr<AppState> state, SharedOpenQueue queue)
    : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
    if (impl_->options.token.empty()) impl_->options.token = uuid_v4_hex();
    impl_->state = std::move(state);
    impl_->queue = queue ? std::move(queue) : make_shared_open_queue({});
    impl_->context = g_main_context_ref(g_main_context_default());
    // Held for the host's whole life, so replies and events from the command pools always queue for
    // this thread instead of running on the pool thread whenever the loop is not iterating.
    impl_->owns_context = g_main_context_acquire(impl_->context) != FALSE;
    impl_->loop = g_main_loop_new(impl_->context, FALSE);
    impl_->events = std::make_shared<HostEventSink>(impl_.get());
    impl_->dispatcher = std::make_unique<Dispatcher>(impl_->state, impl_->events);
}

TestHost::~TestHost() {
    impl_->alive->store(false);
    for (SoupServerMessage* msg : impl_->pending_invokes) g_signal_handlers_disconnect_by_data(msg, impl_.get());
    for (SoupServerMessage* msg : impl_->sse_clients) g_signal_handlers_disconnect_by_data(msg, impl_.get());
    impl_->pending_invokes.clear();
    impl_->sse_clients.clear();
    if (impl_->server) soup_server_disconnect(impl_->server);
    // Commands still running finish before the state goes; their replies are dropped.
    impl_->dispatcher.reset();
    if (impl_->server) g_object_unref(impl_->server);
    g_main_loop_unref(impl_->loop);
    if (impl_->owns_context) g_main_context_release(impl_->context);
    g_main_context_unref(impl_->context);
}

Result<std::string> TestHost::start() {
    impl_->server = soup_server_new("server-header", "ovra-test-host", nullptr);
    soup_server_add_handler(
        impl_->server, nullptr,
        [](SoupServer*, SoupServerMessage* msg, const char* path, GHashTable* query, gpointer data) {
            static_cast<Impl*>(data)->handle(msg, path, query);
        },
        impl_.get(), nullptr);
    GError* error = nullptr;
    GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    GSocketAddress* address = g_inet_socket_address_new(loopback, impl_->options.port);
    g_object_unref(loopback);
    const gboolean listening =
        soup_server_listen(impl_->server, address, static_cast<SoupServerListenOptions>(0), &error);
    g_object_unref(address);
    if (!listening) {
        std::string message = error ? error->message : "unknown error";
        g_clear_error(&error);
        return err("Failed to listen on 127.0.0.1:" + std::to_string(impl_->options.port) + ": " + message);
    }
    GSList* uris = soup_server_get_uris(impl_->server);
    int port = uris ? g_uri_get_port(static_cast<GUri*>(uris->data)) : -1;
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    if (port <= 0) return err("Failed to read the listening port");
    return "http://127.0.0.1:" + std::to_string(port) + "/?token=" + impl_->options.token;
}

void TestHost::run() { g_main_loop_run(impl_->loop); }

void TestHost::quit() {
    // Queued on the loop's context, so a quit that comes before the loop runs still ends it.
    g_main_context_invoke_full(
        impl_->context, G_PRIORITY_DEFAULT,
        [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        g_main_loop_ref(impl_->loop), [](gpointer loop) { g_main_loop_unref(static_cast<GMainLoop*>(loop)); });
}

}  // namespace ovra
