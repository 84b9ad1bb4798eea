// The desktop shell: one GtkApplication with the window "main" showing the embedded front end in a
// WebKitGTK view, the native menu, dialogs, drag and drop, the update facility, single-instance
// hand-over and the bridge between the page and the core's commands.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_config.hpp"
#include "assets.hpp"
#include "common.hpp"
#include "dispatcher.hpp"
#include "events.hpp"
#include "external_open_queue.hpp"

namespace ovra {

// Runs a front-end command (not a "shell:" one). Returns false, without replying, for a name it does
// not know. `reply` may be called on any thread.
using CommandHandler = std::function<bool(CommandCall call, ReplyFn reply)>;

struct ShellOptions {
    AppConfig config;
    const AssetTable* assets = nullptr;  // the embedded front end
    SharedOpenQueue open_queue;
    // false: never hand over to (or receive from) another running instance.
    bool single_instance = true;
    // Website data (localStorage) and cache folders; empty means the XDG folders for the identifier.
    std::string data_dir;
    std::string cache_dir;
    // The installed folder that an update replaces (the running executable's folder).
    std::string install_dir;
    // The window icon file; the icon theme's "ovra" when empty or unreadable.
    std::string icon_path;
    // Development builds only: the front end's dev server, loaded instead of the embedded assets.
    std::string dev_url;
    // Called once on the main thread before the first window, with the sink that reaches the page.
    // Returns the command handler, or the error that stops start-up.
    std::function<Result<CommandHandler>(std::shared_ptr<EventSink> events)> setup;
};

class DesktopShell {
public:
    explicit DesktopShell(ShellOptions options);
    ~DesktopShell();
    DesktopShell(const DesktopShell&) = delete;
    DesktopShell& operator=(const DesktopShell&) = delete;

    // Runs the event loop; returns its exit code. `argv` is handed to GApplication as is. SIGTERM,
    // SIGINT and SIGHUP end the loop like Quit; when it returns, they have their former handling again.
    int run(int argc, char** argv);

    // Set when the front end asked for a restart; the caller replaces the process after run().
    bool restart_requested() const;
    // Set when setup failed; the text of its error.
    const std::optional<std::string>& setup_error() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace ovra
