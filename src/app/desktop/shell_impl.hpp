// The desktop shell's private state, shared by the files that each do one of its jobs: the app
// scheme and navigation policy, page calls and facilities, drag and drop, key routing, menus, single
// instance, dialogs and updates. shell.cpp composes them into the window and the application.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dialog_rules.hpp"
#include "shell.hpp"
#include "updater.hpp"

namespace ovra::shell_parts {

std::string valid_utf8(std::string_view text);
std::string json_string_arg(const json& args, const char* key, std::string fallback = {});
bool json_bool_arg(const json& args, const char* key);

// One pending reply to a call from the page. The WebKit objects are released on the main thread
// only, whichever thread drops the last reference.
class PendingReply {
public:
    // The call's context serves only replies made while the call is being handled.
    PendingReply(WebKitScriptMessageReply* r, WebKitWebView* view, JSCContext* call_context);
    ~PendingReply();
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    // Main thread only; later calls do nothing.
    void send(const std::string& reply_json);
    // The call has been handled: its context is no longer to be used.
    void call_handled();

private:
    WebKitScriptMessageReply* reply_ = nullptr;
    WebKitWebView* view_ = nullptr;
    JSCContext* call_context_ = nullptr;
};

using PendingPtr = std::shared_ptr<PendingReply>;

void reply_ok(const PendingPtr& pending, const json& value);
void reply_error(const PendingPtr& pending, const std::string& message);

// Files dragged in from outside while the drag lasts.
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

}  // namespace ovra::shell_parts

namespace ovra {

struct DesktopShell::Impl {
    using PendingPtr = shell_parts::PendingPtr;

    ShellOptions opts;
    GtkApplication* app = nullptr;
    WebKitWebContext* context = nullptr;
    shell_parts::MainWindow* main = nullptr;
    CommandHandler commands;
    std::shared_ptr<EventSink> events;
    std::shared_ptr<Impl*> self;  // cleared on destruction; queued work checks it
    std::optional<std::string> setup_error;
    bool setup_done = false;
    bool restart = false;
    std::optional<UpdateInfo> pending_update;
    bool update_busy = false;
    std::string install_dir;
    FolderMemory folder_memory;  // where each folder dialog starts (shell_dialogs.cpp)

    ~Impl();

    // ---- windows (shell.cpp) --------------------------------------------------------------------
    void show_main_window();
    void build_main_window();
    WebKitWebContext* web_context();
    void close_main_window_now();
    void request_close();

    // ---- events to the page and calls from it (shell_page_calls.cpp) ----------------------------
    void deliver_event(const std::string& name, const std::string& payload, bool close_fallback);
    void handle_call(WebKitWebView* view, JSCValue* value, WebKitScriptMessageReply* reply);
    void handle_call_now(WebKitWebView* view, JSCValue* value, const PendingPtr& pending);
    void handle_shell_command(const CommandCall& call, const PendingPtr& pending);

    // ---- single instance (shell_single_instance.cpp) --------------------------------------------
    void hand_over(const std::vector<std::string>& paths);

    // ---- dialogs (shell_dialogs.cpp) ------------------------------------------------------------
    void open_dialog(const json& args, bool save, const PendingPtr& pending);
    void message_dialog(const json& args, const PendingPtr& pending);

    // ---- updates (shell_updates.cpp) ------------------------------------------------------------
    void check_update(const PendingPtr& pending);
    void install_update(const PendingPtr& pending);

    // ---- menus (shell_menu.cpp) -----------------------------------------------------------------
    void install_menu();
};

}  // namespace ovra

namespace ovra::shell_parts {

using Impl = DesktopShell::Impl;

// Each job connects itself to the objects whose signals it handles.
void register_app_scheme(Impl* impl, WebKitWebContext* context);          // shell_navigation.cpp
void connect_navigation_policy(Impl* impl, WebKitWebView* view);          // shell_navigation.cpp
void connect_page_calls(Impl* impl, WebKitUserContentManager* content);   // shell_page_calls.cpp
std::shared_ptr<EventSink> make_event_sink(std::shared_ptr<Impl*> self);  // shell_page_calls.cpp
void connect_drag_and_drop(Impl* impl, WebKitWebView* view);              // shell_drag_drop.cpp
void connect_key_routing(Impl* impl, GtkWidget* window);                  // shell_keys.cpp
void add_window_actions(Impl* impl, GtkWidget* window);                   // shell_menu.cpp
void connect_single_instance(Impl* impl, GtkApplication* app);            // shell_single_instance.cpp

}  // namespace ovra::shell_parts
