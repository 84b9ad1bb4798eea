// The shell as one application: its lifecycle, the main window and its web view, with each job
// (scheme and policy, page calls, drag and drop, keys, menus, single instance, dialogs, updates)
// connected from its own file.
#include "shell.hpp"

#include <glib-unix.h>

#include <clocale>
#include <csignal>

#include "shell_impl.hpp"
#include "uri_policy.hpp"

namespace ovra {

using namespace shell_parts;

namespace {

constexpr std::string_view kCloseRequested = "shell:close-requested";

// ---- window ------------------------------------------------------------------------------------

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    if (!impl->main || impl->main->allow_close) return FALSE;
    impl->request_close();
    return TRUE;
}

void on_window_destroy(GtkWidget* widget, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    if (impl->main && impl->main->window == widget) {
        delete impl->main;
        impl->main = nullptr;
    }
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    if (impl->main && event == WEBKIT_LOAD_COMMITTED) impl->main->page_alive = true;
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    if (!impl->main || impl->main->view != view) return;
    impl->main->page_alive = false;
    webkit_web_view_reload(view);
}

// ---- application signals -----------------------------------------------------------------------

void on_startup(GApplication*, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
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
    auto* impl = static_cast<Impl*>(data);
    if (!impl->setup_done) return;
    // A reopen request: bring the window back when none is visible.
    if (!impl->main || !gtk_widget_get_visible(impl->main->window)) impl->show_main_window();
}

}  // namespace

// ---- Impl --------------------------------------------------------------------------------------

DesktopShell::Impl::~Impl() {
    *self = nullptr;
    if (context) g_object_unref(context);
    if (app) g_object_unref(app);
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
    register_app_scheme(this, context);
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

    add_window_actions(this, window);

    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    connect_page_calls(this, ucm);
    auto* view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context(), "user-content-manager", ucm, nullptr));
    g_object_unref(ucm);

    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // The page is a document viewer's frame and page images: nothing on it needs the GPU, and
    // painting through GL costs the first frame seconds where the GL is software (virtual
    // machines, remote sessions, Xvfb), where every new kind of shape compiles its own shader.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
#ifndef NDEBUG
    webkit_settings_set_enable_developer_extras(settings, TRUE);
#endif

    connect_navigation_policy(this, view);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
    connect_drag_and_drop(this, view);
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), this);
    connect_key_routing(this, window);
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

// ---- DesktopShell ------------------------------------------------------------------------------

DesktopShell::DesktopShell(ShellOptions options) : impl_(std::make_unique<Impl>()) {
    impl_->opts = std::move(options);
    impl_->self = std::make_shared<Impl*>(impl_.get());
    impl_->events = make_event_sink(impl_->self);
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
    connect_single_instance(impl_.get(), impl_->app);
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
    if (impl_->main) {
        gtk_widget_destroy(impl_->main->window);
    }
    // Last, so that a signal meanwhile is still caught; the caller takes them over from here.
    for (guint id : signal_sources) g_source_remove(id);
    return status;
}

bool DesktopShell::restart_requested() const { return impl_->restart; }

const std::optional<std::string>& DesktopShell::setup_error() const { return impl_->setup_error; }

}  // namespace ovra
