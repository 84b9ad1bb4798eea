// Start-up without any window toolkit: locate the packaged engine and pdfium, create the per-run
// snapshot store and assemble the one AppState; and the end of a run that a signal asks for. Used by
// the desktop shell's setup hook, the test host and the self-test.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app_state.hpp"
#include "external_open_queue.hpp"

namespace ovra {

// "<directory of the running executable>/resources", normalised; nothing when the executable's
// path cannot be read.
std::optional<std::string> default_resource_dir();

// A packaged application carries the OCR language data it needs in <resource_dir>/tessdata: point the
// recogniser there unless TESSDATA_PREFIX already names a folder. Call before any thread starts.
void use_bundled_ocr_data(const std::optional<std::string>& resource_dir);

// Resolves the engine jar, then the pdfium directory, then creates the snapshot store (the first
// failure's text is the error, in that order), and builds the state around `open_queue` (a new empty
// queue when null).
Result<std::shared_ptr<AppState>> build_app_state(const std::optional<std::string>& resource_dir,
                                                  SharedOpenQueue open_queue);

// SIGTERM, SIGINT and SIGHUP handed to `on_signal` on a thread of the watch's own, instead of their
// former handling, for as long as the watch lives; `count` numbers the signals from 1. The handler
// decides how the process ends: usually it winds down as on Quit after the first signal, and after a
// later one removes what must not stay behind and ends at once (end_by_signal). One watch at a time.
class TerminationWatch {
public:
    using Handler = std::function<void(int signal, int count)>;
    explicit TerminationWatch(Handler on_signal);
    ~TerminationWatch();  // the former handling comes back; a handler still running is waited for
    TerminationWatch(const TerminationWatch&) = delete;
    TerminationWatch& operator=(const TerminationWatch&) = delete;

    // The first signal the handler was given, if any.
    std::optional<int> first_signal() const;

    struct State;

private:
    std::unique_ptr<State> state_;
};

// Ends the process as the signal's default action does, without destructors or exit handlers (the
// standard streams are flushed first).
[[noreturn]] void end_by_signal(int signal);

// What would keep working after the window is gone: cancels the batch jobs and stops the engine for
// good (its worker is killed; calls blocked on it return at once).
void stop_background_work(AppState& state);

// Removes the session folder now, with the working copies and the engine's temporary files in it.
void remove_session_files(AppState& state);

// Removes a session folder, also while another thread is removing it.
void remove_session_folder(const std::string& dir);

}  // namespace ovra
