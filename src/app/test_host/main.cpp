// ovra-test-host: the real core behind a loopback HTTP server, for end-to-end tests only.
//
//   ovra-test-host --dist <ui/dist> [--port <n>] [--resource-dir <dir>] [PDF paths...]
//
// Prints exactly one line "OVRA_TEST_HOST http://127.0.0.1:<port>/?token=<token>" on standard output
// when it is ready, and runs until SIGTERM, SIGINT or SIGHUP. The engine jar, pdfium and the session
// directory come from the usual environment (OVRA_ENGINE_JAR, OVRA_PDFIUM_DIR, TMPDIR) or the
// resource directory, so each test run can give its own.
#include <sys/prctl.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "setup.hpp"
#include "snapshot_store.hpp"
#include "startup.hpp"
#include "test_host.hpp"

namespace {

int usage(const std::string& message) {
    std::cerr << "ovra-test-host: " << message << "\n"
              << "usage: ovra-test-host --dist <dir> [--port <n>] [--resource-dir <dir>] [PDF paths...]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    setenv("OMP_THREAD_LIMIT", "1", 0);
    // A test runner that dies must not leave the host behind.
    prctl(PR_SET_PDEATHSIG, SIGTERM);

    const auto args = ovra::args_from_main(argc, argv);
    ovra::TestHostOptions options;
    std::optional<std::string> resource_dir;
    std::vector<std::string> documents = {args.empty() ? std::string("ovra-test-host") : args[0]};
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= args.size()) return std::nullopt;
            return args[++i];
        };
        if (a == "--dist") {
            auto v = value();
            if (!v) return usage("--dist needs a directory");
            options.dist_dir = *v;
        } else if (a == "--port") {
            auto v = value();
            char* end = nullptr;
            const unsigned long port = v ? std::strtoul(v->c_str(), &end, 10) : 0;
            if (!v || v->empty() || *end != '\0' || port > 65535) return usage("--port needs a number from 0 to 65535");
            options.port = static_cast<std::uint16_t>(port);
        } else if (a == "--resource-dir") {
            auto v = value();
            if (!v) return usage("--resource-dir needs a directory");
            resource_dir = *v;
        } else {
            documents.push_back(a);
        }
    }
    if (options.dist_dir.empty()) return usage("--dist is required");

    // PDFs named on the command line wait in the queue like the application's own.
    auto queue = ovra::make_shared_open_queue(ovra::extract_pdf_paths_from_argv(documents, ovra::current_dir()));
    auto state = ovra::build_app_state(resource_dir ? resource_dir : ovra::default_resource_dir(), queue);
    if (!state) {
        std::cerr << "ovra-test-host: " << state.error() << "\n";
        return 1;
    }
    state.value()->warm_engine_when_ready = std::make_shared<std::atomic<bool>>(true);

    // The first signal ends the loop, and commands still waiting on the engine are finished before the
    // state goes. A second one does not wait: the engine worker is killed, the session folder removed
    // and the process ended.
    std::atomic<ovra::TestHost*> serving{nullptr};
    const std::weak_ptr<ovra::AppState> app = state.value();
    // Known before the state can go: a second signal that arrives while the state is being taken down (the first
    // one's way out) still removes the folder before the process ends.
    const std::string session_dir = state.value()->snapshots ? state.value()->snapshots->session_dir() : "";
    ovra::TerminationWatch watch([&serving, app, session_dir](int signal, int count) {
        if (ovra::TestHost* host = serving.load(); host && count == 1) return host->quit();
        if (auto held = app.lock()) {
            ovra::stop_background_work(*held);
            ovra::remove_session_files(*held);
        } else if (!session_dir.empty()) {
            ovra::remove_session_folder(session_dir);
        }
        ovra::end_by_signal(signal);
    });
    {
        ovra::TestHost host(options, std::move(state).value(), queue);
        auto url = host.start();
        if (!url) {
            std::cerr << "ovra-test-host: " << url.error() << "\n";
            return 1;
        }
        serving = &host;  // a signal from here on ends run(), also one that comes before it starts
        std::cout << "OVRA_TEST_HOST " << url.value() << std::endl;
        host.run();
        serving = nullptr;
    }
    return 0;
}
