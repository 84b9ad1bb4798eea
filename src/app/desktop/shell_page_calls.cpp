// The bridge between the page and the native side: calls from the page (the core's commands, and the
// "shell:" facilities through their table) with one reply each, and events to the page.
#include <nlohmann/json.hpp>

#include "main_thread.hpp"
#include "page_scripts.hpp"
#include "shell_facilities.hpp"
#include "shell_impl.hpp"
#include "uri_policy.hpp"

namespace ovra::shell_parts {

std::string valid_utf8(std::string_view text) {
    if (is_valid_utf8(text)) return std::string(text);
    return utf8_lossy(text);
}

std::string json_string_arg(const json& args, const char* key, std::string fallback) {
    auto it = args.find(key);
    return (it != args.end() && it->is_string()) ? it->get<std::string>() : fallback;
}

bool json_bool_arg(const json& args, const char* key) {
    auto it = args.find(key);
    return it != args.end() && it->is_boolean() && it->get<bool>();
}

namespace {

JSCValue* reply_value(JSCContext* context, const std::string& reply_json) {
    JSCValue* value = jsc_value_new_from_json(context, reply_json.c_str());
    return value ? value : jsc_value_new_from_json(context, error_reply_text("Malformed reply").c_str());
}

struct LateReply {
    WebKitScriptMessageReply* reply;
    std::string json;
};

void on_script_context(GObject* view, GAsyncResult* result, gpointer data) {
    auto* late = static_cast<LateReply*>(data);
    JSCValue* probe = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
    if (probe) {
        JSCValue* value = reply_value(jsc_value_get_context(probe), late->json);
        webkit_script_message_reply_return_value(late->reply, value);
        g_object_unref(value);
        g_object_unref(probe);
    } else {
        webkit_script_message_reply_return_error_message(late->reply, "The page went away before the reply");
    }
    webkit_script_message_reply_unref(late->reply);
    delete late;
}

}  // namespace

PendingReply::PendingReply(WebKitScriptMessageReply* r, WebKitWebView* view, JSCContext* call_context)
    : reply_(webkit_script_message_reply_ref(r)),
      view_(view ? WEBKIT_WEB_VIEW(g_object_ref(view)) : nullptr),
      call_context_(call_context) {}

PendingReply::~PendingReply() {
    auto* r = reply_;
    auto* v = view_;
    if (!r && !v) return;
    post_to_main_thread([r, v] {
        if (r) webkit_script_message_reply_unref(r);
        if (v) g_object_unref(v);
    });
}

// WebKit makes the script context of a call's value for that moment only and lets it go a second
// later. A reply made while the call is being handled uses that context; a later one asks WebKit for
// its context of the moment. Holding the call's context until a long job ended kept two script
// engines alive at once, and the window crashed when WebKit tore the other one down.
void PendingReply::send(const std::string& reply_json) {
    if (!reply_) return;
    if (call_context_) {
        JSCValue* value = reply_value(call_context_, reply_json);
        webkit_script_message_reply_return_value(reply_, value);
        g_object_unref(value);
        webkit_script_message_reply_unref(reply_);
    } else if (view_) {
        webkit_web_view_call_async_javascript_function(view_, "return 0;", -1, nullptr, nullptr, nullptr, nullptr,
                                                       on_script_context, new LateReply{reply_, reply_json});
    } else {
        webkit_script_message_reply_return_error_message(reply_, "The page went away before the reply");
        webkit_script_message_reply_unref(reply_);
    }
    reply_ = nullptr;
}

void PendingReply::call_handled() { call_context_ = nullptr; }

void reply_ok(const PendingPtr& pending, const json& value) { pending->send(ok_reply_text(json_compact(value))); }
void reply_error(const PendingPtr& pending, const std::string& message) { pending->send(error_reply_text(message)); }

namespace {

class ShellEventSink final : public EventSink {
public:
    explicit ShellEventSink(std::shared_ptr<Impl*> self) : self_(std::move(self)) {}
    void emit_text(std::string_view name, std::string_view payload_json) override {
        auto self = self_;
        post_to_main_thread([self, n = std::string(name), p = std::string(payload_json)] {
            if (*self) (*self)->deliver_event(n, p, false);
        });
    }

private:
    std::shared_ptr<Impl*> self_;
};

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    WebKitWebView* view = impl->main ? impl->main->view : nullptr;
    impl->handle_call(view, value, reply);
    return TRUE;
}

void on_emit_done(GObject* source, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<std::shared_ptr<Impl*>*>(data);
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    bool delivered = value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
    if (value) g_object_unref(value);
    if (error) g_error_free(error);
    Impl* impl = **self;
    delete self;
    // A page that cannot answer a close request (not loaded, or without the front end) must not
    // keep the window open forever.
    if (!delivered && impl && impl->main && impl->main->view == WEBKIT_WEB_VIEW(source)) {
        impl->close_main_window_now();
    }
}

}  // namespace

std::shared_ptr<EventSink> make_event_sink(std::shared_ptr<Impl*> self) {
    return std::make_shared<ShellEventSink>(std::move(self));
}

void connect_page_calls(Impl* impl, WebKitUserContentManager* content) {
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "ovra", nullptr);
    g_signal_connect(content, "script-message-with-reply-received::ovra", G_CALLBACK(on_script_message), impl);
}

}  // namespace ovra::shell_parts

namespace ovra {

using namespace shell_parts;

void DesktopShell::Impl::deliver_event(const std::string& name, const std::string& payload, bool close_fallback) {
    if (!main || !main->view) return;
    GVariantDict dict;
    g_variant_dict_init(&dict, nullptr);
    g_variant_dict_insert(&dict, "name", "s", valid_utf8(name).c_str());
    g_variant_dict_insert(&dict, "payload", "s", valid_utf8(payload).c_str());
    GVariant* args = g_variant_dict_end(&dict);
    if (close_fallback) {
        webkit_web_view_call_async_javascript_function(main->view, kEmitEventScript, -1, args, nullptr, nullptr,
                                                       nullptr, on_emit_done, new std::shared_ptr<Impl*>(self));
    } else {
        webkit_web_view_call_async_javascript_function(main->view, kEmitEventScript, -1, args, nullptr, nullptr,
                                                       nullptr, nullptr, nullptr);
    }
}

void DesktopShell::Impl::handle_call(WebKitWebView* view, JSCValue* value, WebKitScriptMessageReply* reply) {
    auto pending = std::make_shared<PendingReply>(reply, view, jsc_value_get_context(value));
    handle_call_now(view, value, pending);
    pending->call_handled();
}

void DesktopShell::Impl::handle_call_now(WebKitWebView* view, JSCValue* value, const PendingPtr& pending) {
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

}  // namespace ovra
