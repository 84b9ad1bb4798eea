// A loopback HTTP host for end-to-end tests: serves the built front end, answers its calls with the
// real dispatcher and core, the "shell:" facilities from canned answers, and streams events as
// Server-Sent Events. Every request except the static files must carry the per-run token.
//
//   GET  /...                       the front end (path, path.html, path/index.html, else index.html)
//   POST /__ovra/invoke             {cmd, args} -> {ok, value} | {ok: false, error}; header X-Ovra-Token
//   GET  /__ovra/events?token=...   SSE; each message's data is {"event": name, "payload": payload}
//   POST /__ovra/test/dialog-answers {answers: [...]}: answers for the next open/save dialogs and
//                                   messages, in order (empty: dialogs null, messages true)
//   GET  /__ovra/test/state         {title, closeRequested, restartRequested, frontendReadyHint,
//                                   dialogs: [{cmd, args}], pendingDialogAnswers, eventClients}
//   POST /__ovra/test/open-files    {paths: [...]}: an operating-system open request (PDF names only,
//                                   no existence check); replies {queued, announced}
//   POST /__ovra/test/emit          {event, payload}: an event as the native side sends it
//                                   ("menu-action", "shell:close-requested", "shell:drag-drop", ...)
// The test endpoints take the same X-Ovra-Token header; a wrong or missing token gets HTTP 403.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app_state.hpp"
#include "common.hpp"
#include "external_open_queue.hpp"
#include "version.hpp"

namespace ovra {

struct TestHostOptions {
    std::string dist_dir;    // the built front end (index.html and its assets)
    std::uint16_t port = 0;  // 0: any free port
    std::string token;       // empty: a random one
    std::string version = std::string(kOvraVersion);
};

// Construct, run and destroy it on one thread: that thread serves every request and event.
class TestHost {
public:
    // `state` may be null: commands then fail with the missing-state error.
    TestHost(TestHostOptions options, std::shared_ptr<AppState> state, SharedOpenQueue queue);
    ~TestHost();
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    // Listens on 127.0.0.1 and returns "http://127.0.0.1:<port>/?token=<token>".
    Result<std::string> start();

    // Runs the main loop until quit().
    void run();
    // Ends run(); from any thread, also before run() has started.
    void quit();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace ovra
