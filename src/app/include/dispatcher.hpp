// The door from the front end to the core: 33 named commands, each given one JSON object of
// camelCase arguments and answering one reply object {"ok":true,"value":...} or
// {"ok":false,"error":"..."}. Commands run on the dispatcher's pools, never on the caller's thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "common.hpp"

namespace ovra {

struct AppState;
class EventSink;

// One call as the page sends it. `args` is always an object ({} when the call had none).
struct CommandCall {
    std::string cmd;
    json args = json::object();
    // Keys that occurred twice in one object of the call, each as its path of keys below `args`
    // (array positions are not part of the path). The command rejects the call if any is present.
    std::vector<std::vector<std::string>> duplicate_keys;
};

// One argument of a command: its key, and whether a call must give it (an optional one may be absent or null).
struct CommandArgument {
    std::string name;
    bool required = false;
    bool operator==(const CommandArgument&) const = default;
};

// A command's name and the arguments it reads, in the order it reads them.
struct CommandSignature {
    std::string name;
    std::vector<CommandArgument> arguments;
};

// Reads the page's call text {"cmd": "...", "args": {...}}. Fails on text that is not JSON, a call
// that is not an object, a missing or non-string "cmd", "args" that is neither absent, null nor an
// object, or a duplicate "cmd"/"args" key. Duplicates inside "args" are recorded, not failed.
Result<CommandCall> parse_command_call(std::string_view call_json);

// The same from a name and the arguments' own JSON text ("" means {}).
Result<CommandCall> make_command_call(std::string cmd, std::string_view args_json);

// Reply objects as compact JSON text, ready for the page.
std::string ok_reply_text(std::string_view value_json);
std::string error_reply_text(std::string_view message);

// Called exactly once per dispatched call, on a pool thread, with the reply object's text (on the
// caller's thread only when no pool thread can be started at all). Hosts marshal it to their own
// thread themselves.
using ReplyFn = std::function<void(std::string reply_json)>;

class Dispatcher {
public:
    // `state` may be null (self-test mode): every command then decodes its arguments and fails with
    // the missing-state error. `events` receives the progress events of long jobs; may be null.
    Dispatcher(std::shared_ptr<AppState> state, std::shared_ptr<EventSink> events);
    // Stops taking calls and waits for the commands already started.
    ~Dispatcher();
    Dispatcher(const Dispatcher&) = delete;
    Dispatcher& operator=(const Dispatcher&) = delete;

    // True for exactly the 33 command names (same bytes, case-sensitive, no trimming).
    static bool is_command(std::string_view name);
    static const std::vector<std::string>& command_names();
    // Every command with its arguments, taken from the command's own decoding; contracts/core-commands.json
    // holds the same.
    static const std::vector<CommandSignature>& command_signatures();
    // "command {name} not found": what a host answers for a name that is not a command.
    static std::string command_not_found_error(std::string_view name);

    // Starts the command and returns true, or returns false without calling `reply` when the name
    // is not a command. Never blocks.
    bool dispatch(CommandCall call, ReplyFn reply);

    // Parses a call text and dispatches it; answers every failure (malformed call, unknown name)
    // through `reply` as well, so `reply` is always called exactly once. "shell:" facilities are the
    // hosts' own and are not handled here (they get the not-found error).
    void invoke(std::string_view call_json, ReplyFn reply);

    // Blocks until no command is queued or running (tests, orderly shutdown).
    void wait_idle();

    // The same with a limit: true when every started command has replied within `timeout`.
    bool wait_idle_for(std::chrono::milliseconds timeout);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace ovra
