// One instance per user: a second start hands its PDF paths to the running one (GApplication's
// command line and open requests) and ends; the running one queues them for the page.
#include "shell_impl.hpp"
#include "startup.hpp"

namespace ovra::shell_parts {

namespace {

gint on_command_line(GApplication* app, GApplicationCommandLine* cmdline, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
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
    auto* impl = static_cast<Impl*>(data);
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

void connect_single_instance(Impl* impl, GtkApplication* app) {
    g_signal_connect(app, "command-line", G_CALLBACK(on_command_line), impl);
    g_signal_connect(app, "open", G_CALLBACK(on_open), impl);
}

}  // namespace ovra::shell_parts

namespace ovra {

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

}  // namespace ovra
