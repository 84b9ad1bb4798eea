#include "run.hpp"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>

#include "dispatcher.hpp"
#include "external_open_queue.hpp"
#include "self_test.hpp"
#include "setup.hpp"
#include "shell.hpp"
#include "shutdown.hpp"
#include "startup.hpp"
#include "version.hpp"

namespace ovra {

namespace {

std::string self_executable() {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

// How long quitting waits for commands that do not depend on the engine (a render, a save).
constexpr std::chrono::milliseconds kShutdownGrace{2000};

// Replaces the process with a fresh start of the (possibly just updated) executable.
void restart_process(std::string exe) {
    if (exe.empty()) return;
    char* const new_argv[] = {exe.data(), nullptr};
    ::execv(exe.c_str(), new_argv);
    std::fprintf(stderr, "Ovra could not restart: %s\n", os_error_text(errno).c_str());
    std::fflush(stderr);
    ::_exit(1);
}

}  // namespace

void run(int argc, char** argv) {
    std::vector<std::string> args = args_from_main(argc, argv);
    StartupFlags flags = parse_startup_flags(args);
    std::string exe = self_executable();

    SharedOpenQueue queue = make_shared_open_queue(extract_pdf_paths_from_argv(args, current_dir()));

    if (flags.self_test) {
        // Runs without the window toolkit, so an installation can be checked on a machine without a display.
        SelfTestInput input;
        if (const auto slash = exe.rfind('/'); slash != std::string::npos) {
            input.raw_resource_dir = exe.substr(0, slash) + "/resources";
        }
        input.resource_dir = default_resource_dir();
        input.report_path = flags.self_test_report;
        input.strict_packaged = flags.strict_packaged;
        input.version = std::string(kOvraVersion);
        std::exit(run_self_test(input));
    }

    int status = 0;
    bool restart = false;
    // Kept here as well so that the core can be wound down after the loop, before it is released.
    std::shared_ptr<AppState> app_state;
    std::shared_ptr<Dispatcher> dispatcher_ref;
    // From the end of the loop on, a signal does not wait for the wind-down: the engine is stopped,
    // the session folder removed and the process ended.
    std::optional<TerminationWatch> hurry;
    {
        ShellOptions options;
        options.config = build_app_config();
        options.assets = &ovra_frontend_assets;
        options.install_dir = exe.substr(0, exe.rfind('/') == std::string::npos ? 0 : exe.rfind('/'));
        options.open_queue = queue;
        if (auto resources = default_resource_dir()) options.icon_path = *resources + "/icons/128x128@2x.png";
        options.single_instance = true;
#ifdef OVRA_DEV_SERVER
        options.dev_url = options.config.dev_url;
#endif
        options.setup = [queue, &app_state,
                         &dispatcher_ref](std::shared_ptr<EventSink> events) -> Result<CommandHandler> {
            auto state = build_app_state(default_resource_dir(), queue);
            if (!state) return err(state.error());
            state.value()->warm_engine_when_ready = std::make_shared<std::atomic<bool>>(true);
            auto dispatcher = std::make_shared<Dispatcher>(state.value(), std::move(events));
            app_state = state.value();
            dispatcher_ref = dispatcher;
            return CommandHandler([dispatcher](CommandCall call, ReplyFn reply) {
                return dispatcher->dispatch(std::move(call), std::move(reply));
            });
        };
        DesktopShell shell(std::move(options));
        status = shell.run(argc, argv);
        hurry.emplace([state = std::weak_ptr<AppState>(app_state)](int signal, int) {
            if (auto held = state.lock()) {
                stop_background_work(*held);
                remove_session_files(*held);
            }
            end_by_signal(signal);
        });
        if (shell.setup_error()) {
            std::fprintf(stderr, "error while building Ovra desktop app: %s\n", shell.setup_error()->c_str());
            std::fflush(stderr);
            std::exit(101);
        }
        restart = shell.restart_requested();
        // The window is gone: a command still waiting for the engine must not keep the process alive.
        if (app_state && dispatcher_ref && !wind_down(*app_state, *dispatcher_ref, kShutdownGrace)) {
            // Something is still busy; the session directory is removed and the engine stopped.
            std::fflush(nullptr);
            if (restart) restart_process(exe);
            ::_exit(status);
        }
    }
    // The shell has let go of the dispatcher: releasing it joins the idle pools, and releasing the
    // state removes the session directory and reaps the engine worker.
    dispatcher_ref.reset();
    app_state.reset();
    if (restart) restart_process(exe);
    std::exit(status);
}

}  // namespace ovra
