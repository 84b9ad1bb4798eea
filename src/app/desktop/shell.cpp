#include "shell.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <clocale>
#include <csignal>
#include <thread>

#include "dialog_rules.hpp"
#include "main_thread.hpp"
#include "menu_table.hpp"
#include "shell_facilities.hpp"
#include "startup.hpp"
#include "updater.hpp"
#include "uri_policy.hpp"

namespace ovra {

namespace {

// Events reach the page through window.__ovraShell.emit, installed by the front end. The function
// body is constant; the name and payload are passed as arguments, never spliced into source.
constexpr const char* kEmitBody =
    "if (window.__ovraShell && typeof window.__ovraShell.emit === 'function') {"
    " window.__ovraShell.emit(name, payload); return true; }"
    " return false;";

constexpr std::string_view kCloseRequested = "shell:close-requested";

// True when the page's focus is in a field where text can be typed (followed into shadow roots).
constexpr const char* kFocusIsEditableBody =
    "let el = document.activeElement;"
    " while (el && el.shadowRoot && el.shadowRoot.activeElement) el = el.shadowRoot.activeElement;"
    " if (!el) return false;"
    " if (el.isContentEditable) return true;"
    " const tag = el.tagName;"
    " if (tag === 'TEXTAREA') return !el.readOnly && !el.disabled;"
    " if (tag !== 'INPUT') return false;"
    " const type = (el.getAttribute('type') || 'text').toLowerCase();"
    " return ['text', 'search', 'url', 'tel', 'email', 'password', 'number'].includes(type)"
    " && !el.readOnly && !el.disabled;";

std::string valid_utf8(std::string_view text) {
    if (is_valid_utf8(text)) return std::string(text);
    return utf8_lossy(text);
}

std::string json_string_arg(const json& args, const char* key, std::string fallback = {}) {
    auto it = args.find(key);
    return (it != args.end() && it->is_string()) ? it->get<std::string>() : fallback;
}

bool json_bool_arg(const json& args, const char* key) {
    auto it = args.find(key);
    return it != args.end() && it->is_boolean() && it->get<bool>();
}

// One pending reply to a call from the page. The WebKit objects are released on the main thread
// only, whichever thread drops the last reference.
struct PendingReply {
    WebKitScriptMessageReply* reply = nullptr;
    JSCContext* context = nullptr;

    PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
        : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
    ~PendingReply() {
        if (!reply) return;
        auto* r = reply;
        auto* c = context;
        post_to_main_thread([r, c] {
            webkit_script_message_reply_unref(r);
            g_object_unref(c);
        });
    }

    // Main thread only.
    void send(const std::string& reply_json) {
        if (!reply) return;
        JSCValue* value = jsc_value_new_from_json(context, reply_json.c_str());
        if (!value) value = jsc_value_new_from_json(context, error_reply_text("Malformed reply").c_str());
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
        reply = nullptr;
        context = nullptr;
    }
};

using PendingPtr = std::shared_ptr<PendingReply>;

struct DragState {
    bool active = false;
    bool have_paths = false;
    bool drop_pending = false;
    bool leave_pending = false;
    std::vector<std::string> paths;
    int x = 0;
    int y = 0;
};

struct MainWindow {
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    bool allow_close = false;
    bool page_alive = true;
    DragState drag;
};

}  // namespace

struct DesktopShell::Impl {
    ShellOptions opts;
    GtkApplication* app = nullptr;
    WebKitWebContext* context = nullptr;
    MainWindow* main = nullptr;
    CommandHandler commands;
    std::shared_ptr<EventSink> events;
    std::shared_ptr<Impl*> self;  // cleared on destruction; queued work checks it
    std::optional<std::string> setup_error;
    bool setup_done = false;
    bool restart = false;
    std::optional<UpdateInfo> pending_update;
    bool update_busy = false;
    std::string install_dir;

    ~Impl();

    // ---- events ---------------------------------------------------------------------------------
    void deliver_event(const std::string& name, const std::string& payload, bool close_fallback);

    // ---- windows --------------------------------------------------------------------------------
    void show_main_window();
    void build_main_window();
    WebKitWebContext* web_context();
    void close_main_window_now();
    void request_close();
    void hand_over(const std::vector<std::string>& paths);

    // ---- page calls ----------------------------------------------------------------------------
    void handle_call(WebKitWebView* view, JSCValue* value, WebKitScriptMessageReply* reply);
    void handle_shell_command(const CommandCall& call, const PendingPtr& pending);
    void open_dialog(const json& args, bool save, const PendingPtr& pending);
    void message_dialog(const json& args, const PendingPtr& pending);
    void check_update(const PendingPtr& pending);
    void install_update(const PendingPtr& pending);

    // ---- menu -----------------------------------------------------------------------------------
    void install_menu();
};

namespace {

class ShellEventSink final : public EventSink {
public:
    explicit ShellEventSink(std::shared_ptr<DesktopShell::Impl*> self) : self_(std::move(self)) {}
    void emit_text(std::string_view name, std::string_view payload_json) override {
        auto self = self_;
        post_to_main_thread([self, n = std::string(name), p = std::string(payload_json)] {
            if (*self) (*self)->deliver_event(n, p, false);
        });
    }

private:
    std::shared_ptr<DesktopShell::Impl*> self_;
};

void reply_ok(const PendingPtr& pending, const json& value) { pending->send(ok_reply_text(json_compact(value))); }
void reply_error(const PendingPtr& pending, const std::string& message) { pending->send(error_reply_text(message)); }

// ---- scheme ------------------------------------------------------------------------------------

void on_uri_scheme(WebKitURISchemeRequest* request, gpointer data) {
    auto* impl = static_cast<DesktopShell::Impl*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    if (!uri || !is_app_uri(uri)) {
        GError* e = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Unknown address");
        webkit_uri_scheme_request_finish_error(request, e);
        g_error_free(e);
        return;
    }
    const char* path = webkit_uri_scheme_request_get_path(request);
    const EmbeddedAsset* asset = impl->opts.assets ? lookup_asset(*impl->opts.assets, path ? path : "/") : nullptr;
    std::optional<std::string> body = asset ? decompress_asset(*asset) : std::nullopt;
    if (!body) {
        GError* e = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "The page is missing from this build");
        webkit_uri_scheme_request_finish_error(request, e);
        g_error_free(e);
        return;
    }
    auto size = static_cast<gint64>(body->size());
    auto* held = new std::string(std::move(*body));
    GBytes* bytes = g_bytes_new_with_free_func(held->data(), held->size(),
                                               [](gpointer p) { delete static_cast<std::string*>(p); }, held);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
    g_object_unref(stream);
    std::string type(content_type_for(asset->path));
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", type.c_str());
    soup_message_headers_append(headers, "Content-Security-Policy", impl->opts.config.content_security_policy.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

// ---- policy ------------------------------------------------------------------------------------

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    auto* impl = static_cast<DesktopShell::Impl*>(data);
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
            WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
            WebKitURIRequest* req = webkit_navigation_action_get_request(action);
            const char* uri = req ? webkit_uri_request_get_uri(req) : nullptr;
            if (uri && navigation_allowed(uri, impl->opts.dev_url)) {
                webkit_policy_decision_use(decision);
            } else {
                webkit_policy_decision_ignore(decision);
            }
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            webkit_policy_decision_ignore(decision);
            return TRUE;
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
            auto* resp = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            if (!webkit_response_policy_decision_is_mime_type_supported(resp)) {
                webkit_policy_decision_ignore(decision);  // never a download
                return TRUE;
            }
            return FALSE;
        }
        default:
            webkit_policy_decision_ignore(decision);
            return TRUE;
    }
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// ---- page calls --------------------------------------------------------------------------------

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
    auto* impl = static_cast<DesktopShell::Impl*>(data);
    WebKitWebView* view = impl->main ? impl->main->view : nullptr;
    impl->handle_call(view, value, reply);
    return TRUE;
}

// ---- drag and drop -----------------------------------------------------------------------------

GdkAtom uri_list_atom() { return gdk_atom_intern_static_string("text/uri-list"); }

// Files dragged in from outside. Drags that start inside the page stay the page's own.
bool is_external_file_drag(GdkDragContext* ctx) {
    if (gtk_drag_get_source_widget(ctx) != nullptr) return false;
    for (GList* t = gdk_drag_context_list_targets(ctx); t; t = t->next) {
        if (GDK_POINTER_TO_ATOM(t->data) == uri_list_atom()) return true;
    }
    return false;
}

json drag_payload(const char* type, const std::vector<std::string>& paths, std::optional<std::pair<int, int>> pos) {
    json payload = json::object();
    payload["type"] = type;
    json list = json::array();
    for (const auto& p : paths) list.push_back(valid_utf8(p));
    payload["paths"] = std::move(list);
    if (pos) payload["position"] = json{{"x", pos->first}, {"y", pos->second}};
    return payload;
}

gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* ctx, gint x, gint y, guint time, gpointer data) {
    auto* impl = static_cast<DesktopShell::Impl*>(data);
    if (!impl->main || !is_external_file_drag(ctx)) return FALSE;
    DragState& d = impl->main->drag;
    d.leave_pending = false;
    d.x = x;
    d.y = y;
    if (!d.active) {
        d.active = true;
        d.have_paths = false;
        gtk_drag_get_data(widget, ctx, uri_list_atom(), time);
    } else if (d.have_paths) {
        impl->events->emit("shell:drag-drop", drag_payload("over", d.paths, std::pair{x, y}));
    }
    gdk_drag_status(ctx, GDK_ACTION_COPY, time);
    return TRUE;
}

void on_drag_leave(GtkWidget* widget, GdkDragContext*, guint, gpointer data) {
    auto* impl = static_cast<DesktopShell::Impl*>(data);
    if (!impl->main || !impl->main->drag.active) return;
    g_signal_stop_emission_by_name(widget, "drag-leave");
    // GTK also sends a leave just before a drop; only a leave that no drop follows is reported.
    impl->main->drag.leave_pending = true;
    auto self = impl->self;
    post_to_main_thread([self] {
        auto* i = *self;
        if (!i || !i->main || !i->main->drag.leave_pending) return;
        i->main->drag = DragState{};
        i->events->emit("shell:drag-drop", drag_payload("leave", {}, std::nullopt));
    });
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* ctx, gint x, gint y, guint time, gpointer data) {
    auto* impl = static_cast<DesktopShell::Impl*>(data);
    if (!impl->main || !is_external_file_drag(ctx)) return FALSE;
    DragState& d = impl->main->drag;
    d.leave_pending = false;
    d.drop_pending = true;
    d.x = x;
    d.y = y;
    gtk_drag_get_data(widget, ctx, uri_list_atom(), time);
    return TRUE;
}

void on_drag_data_received(GtkWidget* widget, GdkDragContext* ctx, gint x, gint y, GtkSelectionData* sel, guint,
                           guint time, gpointer data) {
    auto* impl = static_cast<DesktopShell::Impl*>(data);
    if (!impl->main) return;
    DragState& d = impl->main->drag;
    if (!d.active && !d.drop_pending) return;
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    std::vector<std::string> uris;
    if (gchar** list = gtk_selection_data_get_uris(sel)) {
        for (gchar** u = list; *u; ++u) uris.emplace_back(*u);
        g_strfreev(list);
    }
    std::vector<std::string> paths = file_uris_to_paths(uris);
    if (d.drop_pending) {
        gtk_drag_finish(ctx, TRUE, FALSE, time);
        int px = d.x, py = d.y;
        impl->main->drag = DragState{};
        impl->events->emit("shell:drag-drop", drag_payload("drop", paths, std::pair{px, py}));
        return;
    }
    d.paths = std::move(paths);
    d.have_paths = true;
    (void)x;
    (void)y;
    impl->events->emit("shell:drag-drop", drag_payload("enter", d.paths, std::pair{d.x, d.y}));
}

// ---- window ------------------------------------------------------------------------------------

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
    auto* impl = static_cast<DesktopShell::Impl*>(data);
    if (!impl->main || impl->main->allow_close) return FALSE;
    impl->request_close();
    return TRUE;
}

void on_window_destroy(GtkWidget* widget, gpointer data) {
    auto* impl = static_cast<DesktopShell::Impl*>(data);
    if (impl->main && impl->main->window == widget) {
        delete impl->main;
        impl->main = nullptr;
    }
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* impl = static_cast<DesktopShell::Impl*>(data);
    if (impl->main && event == WEBKIT_LOAD_COMMITTED) impl->main->page_alive = true;
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer data) {
    auto* impl = static_cast<DesktopShell::Impl*>(data);
    if (!impl->main || impl->main->view != view) return;
    impl->main->page_alive = false;
    webkit_web_view_reload(view);
}

void on_emit_done(GObject* source, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<std::shared_ptr<DesktopShell::Impl*>*>(data);
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    bool delivered = value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
    if (value) g_object_unref(value);
    if (error) g_error_free(error);
    DesktopShell::Impl* impl = **self;
    delete self;
    // A page that cannot answer a close request (not loaded, or without the front end) must not
    // keep the window open forever.
    if (!delivered && impl && impl->main && impl->main->view == WEBKIT_WEB_VIEW(source)) {
        impl->close_main_window_now();
    }
}

// ---- undo and redo keys ------------------------------------------------------------------------

// The menu's accelerators for the document history, as (key, modifiers).
struct HistoryKey {
    const char* id;
    guint key = 0;
    GdkModifierType mods = GdkModifierType(0);
};

const std::vector<HistoryKey>& history_keys() {
    static const std::vector<HistoryKey> keys = [] {
        std::vector<HistoryKey> out;
        for (const auto& sub : menu_bar_table()) {
            for (const auto& e : sub.entries) {
                if (e.kind != MenuEntryKind::custom || (e.id != "edit_undo" && e.id != "edit_redo")) continue;
                HistoryKey k{e.id == "edit_undo" ? "edit_undo" : "edit_redo"};
                gtk_accelerator_parse(e.accelerator.c_str(), &k.key, &k.mods);
                if (k.key != 0) out.push_back(k);
            }
        }
        return out;
    }();
    return keys;
}

struct HistoryKeyPress {
    std::shared_ptr<DesktopShell::Impl*> self;
    std::string id;
};

void on_focus_checked(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<HistoryKeyPress> press(static_cast<HistoryKeyPress*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    bool editable = value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
    if (value) g_object_unref(value);
    if (error) g_error_free(error);
    DesktopShell::Impl* impl = *press->self;
    if (!impl || !impl->main || impl->main->view != WEBKIT_WEB_VIEW(source)) return;
    if (editable) {
        // Typing in a field is undone like in any text field; the document's history stays put.
        webkit_web_view_execute_editing_command(impl->main->view, press->id == "edit_undo" ? WEBKIT_EDITING_COMMAND_UNDO
                                                                                           : WEBKIT_EDITING_COMMAND_REDO);
    } else {
        g_action_group_activate_action(G_ACTION_GROUP(impl->app), "menu-action", g_variant_new_string(press->id.c_str()));
    }
}

// Runs before the window's accelerators: the undo and redo keys go to the text field that has the
// focus, and to the document's history only when no field has it.
gboolean on_window_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* impl = static_cast<DesktopShell::Impl*>(data);
    if (!impl->main || !impl->main->view || event->type != GDK_KEY_PRESS) return FALSE;
    const guint key = gdk_keyval_to_lower(event->keyval);
    const auto mods = GdkModifierType(event->state & static_cast<guint>(gtk_accelerator_get_default_mod_mask()));
    for (const auto& k : history_keys()) {
        if (key != gdk_keyval_to_lower(k.key) || mods != k.mods) continue;
        webkit_web_view_call_async_javascript_function(impl->main->view, kFocusIsEditableBody, -1, nullptr, nullptr,
                                                       nullptr, nullptr, on_focus_checked,
                                                       new HistoryKeyPress{impl->self, k.id});
        return TRUE;
    }
    return FALSE;
}

// ---- menu actions ------------------------------------------------------------------------------

void on_menu_action(GSimpleAction*, GVariant* parameter, gpointer data) {
    auto* impl = static_cast<DesktopShell::Impl*>(data);
    if (!parameter || !g_variant_is_of_type(parameter, G_VARIANT_TYPE_STRING)) return;
    impl->events->emit("menu-action", json(g_variant_get_string(parameter, nullptr)));
}

void on_quit_action(GSimpleAction*, GVariant*, gpointer data) {
    auto* impl = static_cast<DesktopShell::Impl*>(data);
    if (impl->main && !impl->main->allow_close) {
        impl->request_close();
    } else {
        g_application_quit(G_APPLICATION(impl->app));
    }
}

void on_about_action(GSimpleAction*, GVariant*, gpointer data) {
    auto* impl = static_cast<DesktopShell::Impl*>(data);
    GtkWindow* parent = impl->main ? GTK_WINDOW(impl->main->window) : nullptr;
    GdkPixbuf* logo = nullptr;
    if (!impl->opts.icon_path.empty()) logo = gdk_pixbuf_new_from_file(impl->opts.icon_path.c_str(), nullptr);
    gtk_show_about_dialog(parent, "program-name", impl->opts.config.product_name.c_str(), "version",
                          impl->opts.config.version.c_str(), "logo", logo, nullptr);
    if (logo) g_object_unref(logo);
}

void on_window_action(GSimpleAction* action, GVariant*, gpointer data) {
    auto* impl = static_cast<DesktopShell::Impl*>(data);
    if (!impl->main) return;
    std::string name = g_action_get_name(G_ACTION(action));
    WebKitWebView* view = impl->main->view;
    if (name == "close") {
        if (!impl->main->allow_close) impl->request_close();
    } else if (name == "hide") {
        gtk_window_iconify(GTK_WINDOW(impl->main->window));
    } else if (name == "cut") {
        webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_CUT);
    } else if (name == "copy") {
        webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_COPY);
    } else if (name == "paste") {
        webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_PASTE);
    } else if (name == "select_all") {
        webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_SELECT_ALL);
    }
}

// ---- application signals -----------------------------------------------------------------------

void on_startup(GApplication*, gpointer data) {
    auto* impl = static_cast<DesktopShell::Impl*>(data);
    // GTK has taken the locale from the environment by now; numbers we format or parse must keep
    // their decimal point whatever the user's language.
    std::setlocale(LC_NUMERIC, "C");
    if (impl->opts.setup) {
        auto handler = impl->opts.setup(impl->events);
        if (!handler) {
            impl->setup_error = handler.error();
            return;
        }
        impl->commands = std::move(handler.value());
    }
    impl->install_menu();
    impl->setup_done = true;
}

void on_activate(GApplication*, gpointer data) {
    auto* impl = static_cast<DesktopShell::Impl*>(data);
    if (!impl->setup_done) return;
    // A reopen request: bring the window back when none is visible.
    if (!impl->main || !gtk_widget_get_visible(impl->main->window)) impl->show_main_window();
}

gint on_command_line(GApplication* app, GApplicationCommandLine* cmdline, gpointer data) {
    auto* impl = static_cast<DesktopShell::Impl*>(data);
    if (!impl->setup_done) {
        g_application_quit(app);
        return 1;
    }
    if (!g_application_command_line_get_is_remote(cmdline)) {
        // This process's own arguments were queued at start already.
        impl->show_main_window();
        return 0;
    }
    gint argc = 0;
    gchar** argv = g_application_command_line_get_arguments(cmdline, &argc);
    std::vector<std::string> args;
    for (gint i = 0; i < argc; ++i) args.emplace_back(argv[i]);
    g_strfreev(argv);
    std::optional<std::string> cwd;
    if (const gchar* dir = g_application_command_line_get_cwd(cmdline)) cwd = strip_windows_verbatim_prefix(dir);
    impl->hand_over(extract_pdf_paths_from_argv(args, cwd));
    return 0;
}

void on_open(GApplication*, GFile** files, gint n_files, const gchar*, gpointer data) {
    auto* impl = static_cast<DesktopShell::Impl*>(data);
    if (!impl->setup_done) return;
    std::vector<std::string> paths;
    for (gint i = 0; i < n_files; ++i) {
        if (!g_file_has_uri_scheme(files[i], "file")) continue;
        gchar* path = g_file_get_path(files[i]);
        if (!path) continue;
        std::string p = strip_windows_verbatim_prefix(path);
        g_free(path);
        if (has_pdf_extension(p)) paths.push_back(utf8_lossy(p));
    }
    impl->hand_over(paths);
}

}  // namespace

// ---- Impl --------------------------------------------------------------------------------------

DesktopShell::Impl::~Impl() {
    *self = nullptr;
    if (context) g_object_unref(context);
    if (app) g_object_unref(app);
}

void DesktopShell::Impl::deliver_event(const std::string& name, const std::string& payload, bool close_fallback) {
    if (!main || !main->view) return;
    GVariantDict dict;
    g_variant_dict_init(&dict, nullptr);
    g_variant_dict_insert(&dict, "name", "s", valid_utf8(name).c_str());
    g_variant_dict_insert(&dict, "payload", "s", valid_utf8(payload).c_str());
    GVariant* args = g_variant_dict_end(&dict);
    if (close_fallback) {
        webkit_web_view_call_async_javascript_function(main->view, kEmitBody, -1, args, nullptr, nullptr, nullptr,
                                                       on_emit_done, new std::shared_ptr<Impl*>(self));
    } else {
        webkit_web_view_call_async_javascript_function(main->view, kEmitBody, -1, args, nullptr, nullptr, nullptr,
                                                       nullptr, nullptr);
    }
}

void DesktopShell::Impl::request_close() {
    if (!main) return;
    if (!main->page_alive || !webkit_web_view_get_is_web_process_responsive(main->view)) {
        close_main_window_now();
        return;
    }
    // The front end asks about unsaved changes and then calls "shell:close_window" itself.
    deliver_event(std::string(kCloseRequested), "{}", true);
}

void DesktopShell::Impl::close_main_window_now() {
    if (!main) return;
    main->allow_close = true;
    gtk_widget_destroy(main->window);
}

WebKitWebContext* DesktopShell::Impl::web_context() {
    if (context) return context;
    const std::string& id = opts.config.identifier;
    std::string data_dir = opts.data_dir;
    std::string cache_dir = opts.cache_dir;
    if (data_dir.empty()) {
        gchar* d = g_build_filename(g_get_user_data_dir(), id.c_str(), nullptr);
        data_dir = d;
        g_free(d);
    }
    if (cache_dir.empty()) {
        gchar* d = g_build_filename(g_get_user_cache_dir(), id.c_str(), nullptr);
        cache_dir = d;
        g_free(d);
    }
    // A persistent data manager: the front end's preferences live in localStorage across runs.
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
    context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_register_uri_scheme(context, "ovra", on_uri_scheme, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "ovra");
    return context;
}

void DesktopShell::Impl::build_main_window() {
    const WindowConfig& wc = opts.config.window;
    GtkWidget* window = gtk_application_window_new(app);
    gtk_window_set_title(GTK_WINDOW(window), wc.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), wc.width, wc.height);
    GdkGeometry geometry{};
    geometry.min_width = wc.min_width;
    geometry.min_height = wc.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
    if (opts.icon_path.empty() || !gtk_window_set_icon_from_file(GTK_WINDOW(window), opts.icon_path.c_str(), nullptr)) {
        gtk_window_set_icon_name(GTK_WINDOW(window), opts.config.package_name.c_str());
    }
    gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window), TRUE);

    std::vector<GActionEntry> window_actions;
    for (auto name : kWindowActions) {
        window_actions.push_back(GActionEntry{name.data(), on_window_action, nullptr, nullptr, nullptr, {}});
    }
    g_action_map_add_action_entries(G_ACTION_MAP(window), window_actions.data(),
                                    static_cast<gint>(window_actions.size()), this);

    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "ovra", nullptr);
    g_signal_connect(ucm, "script-message-with-reply-received::ovra", G_CALLBACK(on_script_message), this);
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context(),
                                              "user-content-manager", ucm, nullptr));
    g_object_unref(ucm);

    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
#ifndef NDEBUG
    webkit_settings_set_enable_developer_extras(settings, TRUE);
#endif

    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view, "create", G_CALLBACK(on_create), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
    g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), this);
    g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), this);
    g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), this);
    g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data_received), this);
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), this);
    g_signal_connect(window, "key-press-event", G_CALLBACK(on_window_key_press), this);
    g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroy), this);

    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

    main = new MainWindow;
    main->window = window;
    main->view = view;

    std::string start = opts.dev_url.empty() ? std::string(kAppOrigin) + "/" + wc.url : opts.dev_url;
    webkit_web_view_load_uri(view, start.c_str());
    gtk_widget_show_all(window);
}

void DesktopShell::Impl::show_main_window() {
    if (main) {
        gtk_window_deiconify(GTK_WINDOW(main->window));
        gtk_widget_show(main->window);
        gtk_window_present(GTK_WINDOW(main->window));
        return;
    }
    // The new page has not asked for its files yet: queued paths wait for its first peek.
    if (opts.open_queue) reset_frontend_ready(*opts.open_queue);
    build_main_window();
    if (main) gtk_window_present(GTK_WINDOW(main->window));
}

void DesktopShell::Impl::hand_over(const std::vector<std::string>& paths) {
    if (!main) {
        show_main_window();
        if (!paths.empty() && opts.open_queue) (void)queue_external_paths(*opts.open_queue, paths);
        return;
    }
    if (!paths.empty() && opts.open_queue) {
        auto items = queue_external_paths(*opts.open_queue, paths);
        announce_open_items(*events, items);
    }
    show_main_window();
}

void DesktopShell::Impl::handle_call(WebKitWebView* view, JSCValue* value, WebKitScriptMessageReply* reply) {
    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
    const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
    // WebKitGTK does not name the calling frame; every frame of this view is held to the app's own
    // origin by decide-policy and the content security policy, so the view's address stands for it.
    if (!uri || !navigation_allowed(uri, opts.dev_url)) {
        reply_error(pending, "Refused: only Ovra's own page may call the application");
        return;
    }
    if (!jsc_value_is_string(value)) {
        reply_error(pending, "Malformed call: expected the JSON text of {cmd, args}");
        return;
    }
    gchar* text = jsc_value_to_string(value);
    auto call = parse_command_call(text ? text : "");
    g_free(text);
    if (!call) {
        reply_error(pending, call.error());
        return;
    }
    if (is_shell_call(call.value().cmd)) {
        handle_shell_command(call.value(), pending);
        return;
    }
    std::string name = call.value().cmd;
    ReplyFn reply_fn = [pending](std::string reply_json) {
        post_to_main_thread([pending, reply_json = std::move(reply_json)] { pending->send(reply_json); });
    };
    if (!commands || !commands(std::move(call.value()), reply_fn)) {
        reply_error(pending, Dispatcher::command_not_found_error(name));
    }
}

void DesktopShell::Impl::handle_shell_command(const CommandCall& call, const PendingPtr& pending) {
    const std::string& cmd = call.cmd;
    const ShellFacilityRow* facility = find_shell_facility(cmd);
    if (!facility || !capability_allows(opts.config, cmd)) {
        reply_error(pending, Dispatcher::command_not_found_error(cmd));
        return;
    }
    const json& args = call.args;
    switch (facility->id) {
        case ShellFacility::open_dialog:
            open_dialog(args, false, pending);
            return;
        case ShellFacility::save_dialog:
            open_dialog(args, true, pending);
            return;
        case ShellFacility::message:
            message_dialog(args, pending);
            return;
        case ShellFacility::set_title:
            if (main) gtk_window_set_title(GTK_WINDOW(main->window), json_string_arg(args, "title").c_str());
            reply_ok(pending, nullptr);
            return;
        case ShellFacility::close_window: {
            reply_ok(pending, nullptr);
            auto self_ref = self;
            post_to_main_thread([self_ref] {
                if (*self_ref) (*self_ref)->close_main_window_now();
            });
            return;
        }
        case ShellFacility::app_version:
            reply_ok(pending, opts.config.version);
            return;
        case ShellFacility::check_update:
            check_update(pending);
            return;
        case ShellFacility::install_update:
            install_update(pending);
            return;
        case ShellFacility::restart: {
            reply_ok(pending, nullptr);
            restart = true;
            auto self_ref = self;
            post_to_main_thread([self_ref] {
                if (*self_ref) g_application_quit(G_APPLICATION((*self_ref)->app));
            });
            return;
        }
        case ShellFacility::frontend_ready:
            reply_ok(pending, nullptr);
            return;
    }
    reply_error(pending, Dispatcher::command_not_found_error(cmd));
}

namespace {

struct FileDialogState {
    DesktopShell::Impl* impl;
    PendingPtr pending;
    bool save;
    bool multiple;
    std::vector<DialogFilter> filters;
    std::vector<GtkFileFilter*> gtk_filters;
};

bool confirm_replace(GtkWindow* parent, const std::string& path) {
    std::string name = valid_utf8(file_name(path).value_or(path));
    GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_YES_NO,
                                               "A file named \u201c%s\u201d already exists. Do you want to replace it?",
                                               name.c_str());
    gint response = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    return response == GTK_RESPONSE_YES;
}

void on_file_dialog_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto* st = static_cast<FileDialogState*>(data);
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    json value = nullptr;
    if (response == GTK_RESPONSE_ACCEPT) {
        if (st->save) {
            gchar* f = gtk_file_chooser_get_filename(chooser);
            if (f) {
                std::string path = f;
                g_free(f);
                // The chosen filter's extension is added when the typed name lacks it.
                const DialogFilter* chosen = st->filters.empty() ? nullptr : &st->filters.front();
                GtkFileFilter* selected = gtk_file_chooser_get_filter(chooser);
                for (std::size_t i = 0; i < st->gtk_filters.size(); ++i) {
                    if (st->gtk_filters[i] == selected) chosen = &st->filters[i];
                }
                bool ok = true;
                std::string completed = with_default_extension(path, chosen);
                // The chooser confirmed the typed name only; the completed one may exist too.
                if (completed != path && g_file_test(completed.c_str(), G_FILE_TEST_EXISTS)) {
                    GtkWindow* parent = st->impl->main ? GTK_WINDOW(st->impl->main->window) : nullptr;
                    ok = confirm_replace(parent, completed);
                }
                path = completed;
                if (ok) value = valid_utf8(path);
            }
        } else if (st->multiple) {
            value = json::array();
            GSList* files = gtk_file_chooser_get_filenames(chooser);
            for (GSList* l = files; l; l = l->next) value.push_back(valid_utf8(static_cast<const char*>(l->data)));
            g_slist_free_full(files, g_free);
        } else {
            gchar* f = gtk_file_chooser_get_filename(chooser);
            if (f) {
                value = valid_utf8(f);
                g_free(f);
            }
        }
    }
    reply_ok(st->pending, value);
    for (auto* f : st->gtk_filters) g_object_unref(f);
    delete st;
    g_object_unref(dialog);
}

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
    auto* pending = static_cast<PendingPtr*>(data);
    reply_ok(*pending, response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES);
    delete pending;
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

}  // namespace

void DesktopShell::Impl::open_dialog(const json& args, bool save, const PendingPtr& pending) {
    bool directory = !save && json_bool_arg(args, "directory");
    bool multiple = !save && json_bool_arg(args, "multiple");
    GtkFileChooserAction action = save ? GTK_FILE_CHOOSER_ACTION_SAVE
                                       : (directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN);
    std::string title = json_string_arg(args, "title", save ? "Save" : "Open");
    GtkWindow* parent = main ? GTK_WINDOW(main->window) : nullptr;
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title.c_str(), parent, action, nullptr, nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, multiple);
    if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);

    auto* st = new FileDialogState{this, pending, save, multiple, directory ? std::vector<DialogFilter>{}
                                                                            : dialog_filters_from_args(args), {}};
    for (const auto& f : st->filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        g_object_ref_sink(filter);
        std::string label = f.name.empty() ? f.extensions.front() : f.name;
        gtk_file_filter_set_name(filter, label.c_str());
        for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, case_insensitive_pattern(ext).c_str());
        gtk_file_chooser_add_filter(chooser, filter);
        st->gtk_filters.push_back(filter);
    }

    std::string default_path = json_string_arg(args, "defaultPath");
    if (!default_path.empty()) {
        if (g_file_test(default_path.c_str(), G_FILE_TEST_IS_DIR)) {
            gtk_file_chooser_set_current_folder(chooser, default_path.c_str());
        } else if (save) {
            auto slash = default_path.rfind('/');
            if (slash != std::string::npos) {
                std::string folder = slash == 0 ? "/" : default_path.substr(0, slash);
                if (g_file_test(folder.c_str(), G_FILE_TEST_IS_DIR)) {
                    gtk_file_chooser_set_current_folder(chooser, folder.c_str());
                }
                gtk_file_chooser_set_current_name(chooser, default_path.substr(slash + 1).c_str());
            } else {
                gtk_file_chooser_set_current_name(chooser, default_path.c_str());
            }
        } else if (g_file_test(default_path.c_str(), G_FILE_TEST_EXISTS)) {
            gtk_file_chooser_set_filename(chooser, default_path.c_str());
        }
    }
    g_signal_connect(dialog, "response", G_CALLBACK(on_file_dialog_response), st);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void DesktopShell::Impl::message_dialog(const json& args, const PendingPtr& pending) {
    std::string kind = json_string_arg(args, "kind", "info");
    std::string buttons = json_string_arg(args, "buttons", "ok");
    GtkMessageType type = kind == "warning" ? GTK_MESSAGE_WARNING : kind == "error" ? GTK_MESSAGE_ERROR : GTK_MESSAGE_INFO;
    GtkButtonsType btns = buttons == "ok_cancel" ? GTK_BUTTONS_OK_CANCEL
                          : buttons == "yes_no"  ? GTK_BUTTONS_YES_NO
                                                 : GTK_BUTTONS_OK;
    GtkWindow* parent = main ? GTK_WINDOW(main->window) : nullptr;
    std::string message = valid_utf8(json_string_arg(args, "message"));
    GtkWidget* dialog = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                               type, btns, "%s", message.c_str());
    std::string title = valid_utf8(json_string_arg(args, "title", opts.config.product_name));
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), new PendingPtr(pending));
    gtk_widget_show(dialog);
}

void DesktopShell::Impl::check_update(const PendingPtr& pending) {
    if (update_busy) {
        reply_error(pending, "An update check or installation is already running");
        return;
    }
    update_busy = true;
    UpdateSettings settings = update_settings_from_config(opts.config, install_dir);
    auto self_ref = self;
    std::thread([settings, pending, self_ref] {
        auto result = check_for_update(settings);
        post_to_main_thread([result = std::move(result), pending, self_ref] {
            if (auto* impl = *self_ref) {
                impl->update_busy = false;
                if (result) impl->pending_update = result.value();
            }
            if (result) {
                reply_ok(pending, update_info_json(result.value()));
            } else {
                reply_error(pending, result.error());
            }
        });
    }).detach();
}

void DesktopShell::Impl::install_update(const PendingPtr& pending) {
    if (update_busy) {
        reply_error(pending, "An update check or installation is already running");
        return;
    }
    if (!pending_update || !pending_update->available) {
        reply_error(pending, "No update is available to install; check for updates first");
        return;
    }
    update_busy = true;
    UpdateSettings settings = update_settings_from_config(opts.config, install_dir);
    UpdateInfo info = *pending_update;
    auto self_ref = self;
    std::thread([settings, info, pending, self_ref] {
        Status status = download_and_install_update(settings, info);
        post_to_main_thread([status = std::move(status), pending, self_ref] {
            if (auto* impl = *self_ref) impl->update_busy = false;
            if (status) {
                reply_ok(pending, nullptr);
            } else {
                reply_error(pending, status.error());
            }
        });
    }).detach();
}

void DesktopShell::Impl::install_menu() {
    static const GActionEntry app_actions[] = {
        {"menu-action", on_menu_action, "s", nullptr, nullptr, {}},
        {"quit", on_quit_action, nullptr, nullptr, nullptr, {}},
        {"about", on_about_action, nullptr, nullptr, nullptr, {}},
    };
    g_action_map_add_action_entries(G_ACTION_MAP(app), app_actions, G_N_ELEMENTS(app_actions), this);

    GMenu* bar = g_menu_new();
    for (const auto& sub : menu_bar_table()) {
        GMenu* submenu = g_menu_new();
        GMenu* section = g_menu_new();
        auto flush = [&] {
            if (g_menu_model_get_n_items(G_MENU_MODEL(section)) > 0) {
                g_menu_append_section(submenu, nullptr, G_MENU_MODEL(section));
            }
            g_object_unref(section);
            section = g_menu_new();
        };
        for (const auto& e : sub.entries) {
            if (e.kind == MenuEntryKind::separator) {
                flush();
                continue;
            }
            GMenuItem* item = g_menu_item_new(e.label.c_str(), nullptr);
            std::string detailed;
            if (e.kind == MenuEntryKind::custom) {
                GVariant* target = g_variant_ref_sink(g_variant_new_string(e.id.c_str()));
                g_menu_item_set_action_and_target_value(item, "app.menu-action", target);
                gchar* d = g_action_print_detailed_name("app.menu-action", target);
                detailed = d;
                g_free(d);
                g_variant_unref(target);
            } else {
                detailed = standard_action_name(e.id);
                g_menu_item_set_detailed_action(item, detailed.c_str());
            }
            if (!e.accelerator.empty()) {
                const gchar* accels[] = {e.accelerator.c_str(), nullptr};
                gtk_application_set_accels_for_action(app, detailed.c_str(), accels);
            }
            g_menu_append_item(section, item);
            g_object_unref(item);
        }
        flush();
        g_object_unref(section);
        g_menu_append_submenu(bar, sub.title.c_str(), G_MENU_MODEL(submenu));
        g_object_unref(submenu);
    }
    gtk_application_set_menubar(app, G_MENU_MODEL(bar));
    g_object_unref(bar);
}

// ---- DesktopShell ------------------------------------------------------------------------------

DesktopShell::DesktopShell(ShellOptions options) : impl_(std::make_unique<Impl>()) {
    impl_->opts = std::move(options);
    impl_->self = std::make_shared<Impl*>(impl_.get());
    impl_->events = std::make_shared<ShellEventSink>(impl_->self);
    impl_->install_dir = impl_->opts.install_dir;
    if (!impl_->opts.open_queue) impl_->opts.open_queue = make_shared_open_queue({});
}

DesktopShell::~DesktopShell() = default;

int DesktopShell::run(int argc, char** argv) {
    auto flags = GApplicationFlags(G_APPLICATION_HANDLES_COMMAND_LINE | G_APPLICATION_HANDLES_OPEN);
    if (!impl_->opts.single_instance) flags = GApplicationFlags(flags | G_APPLICATION_NON_UNIQUE);
    impl_->app = gtk_application_new(impl_->opts.config.identifier.c_str(), flags);
    g_signal_connect(impl_->app, "startup", G_CALLBACK(on_startup), impl_.get());
    g_signal_connect(impl_->app, "activate", G_CALLBACK(on_activate), impl_.get());
    g_signal_connect(impl_->app, "command-line", G_CALLBACK(on_command_line), impl_.get());
    g_signal_connect(impl_->app, "open", G_CALLBACK(on_open), impl_.get());
    // A logout or kill ends the loop like Quit, without the page's question that nobody could
    // answer, so the session's copies are removed and the engine stopped on the way out.
    auto on_signal = [](gpointer data) -> gboolean {
        g_application_quit(G_APPLICATION(static_cast<GApplication*>(data)));
        return G_SOURCE_CONTINUE;
    };
    const guint signal_sources[] = {g_unix_signal_add(SIGTERM, on_signal, impl_->app),
                                    g_unix_signal_add(SIGINT, on_signal, impl_->app),
                                    g_unix_signal_add(SIGHUP, on_signal, impl_->app)};
    int status = g_application_run(G_APPLICATION(impl_->app), argc, argv);
    for (guint id : signal_sources) g_source_remove(id);
    if (impl_->main) {
        gtk_widget_destroy(impl_->main->window);
    }
    return status;
}

bool DesktopShell::restart_requested() const { return impl_->restart; }

const std::optional<std::string>& DesktopShell::setup_error() const { return impl_->setup_error; }

}  // namespace ovra
