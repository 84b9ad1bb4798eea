// The real shell window with a test page and recording commands in place of the core. Prints one
// JSON line per probe_ready / probe_done call. Environment: OVRA_PROBE_MODE ("storage" or
// "second"), OVRA_PROBE_DATA (website data folder), OVRA_PROBE_ID (application id; unique when set).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>
#include <thread>

#include "app_config.hpp"
#include "external_open_queue.hpp"
#include "shell.hpp"

namespace ovra {
extern const AssetTable ovra_probe_assets;
}

int main(int argc, char** argv) {
    using namespace ovra;
    const char* mode = std::getenv("OVRA_PROBE_MODE");
    const char* data = std::getenv("OVRA_PROBE_DATA");
    const char* id = std::getenv("OVRA_PROBE_ID");
    std::string mode_s = mode ? mode : "storage";

    ShellOptions options;
    options.config = build_app_config();
    options.assets = &ovra_probe_assets;
    options.single_instance = id != nullptr;
    if (id) options.config.identifier = id;
    if (data) {
        options.data_dir = std::string(data) + "/data";
        options.cache_dir = std::string(data) + "/cache";
    }
    SharedOpenQueue queue = make_shared_open_queue({});
    options.open_queue = queue;
    options.setup = [mode_s, queue](std::shared_ptr<EventSink> events) -> Result<CommandHandler> {
        return CommandHandler([mode_s, queue, events](CommandCall call, ReplyFn reply) {
            if (call.cmd == "probe_mode") {
                reply(ok_reply_text(json_compact(json(mode_s))));
            } else if (call.cmd == "probe_echo") {
                reply(ok_reply_text(json_compact(call.args)));
            } else if (call.cmd == "probe_later") {
                // Answered from another thread after the given time, with progress events meanwhile, as a
                // long job of the core answers.
                const int ms = call.args.value("ms", 0);
                std::thread([ms, events, reply] {
                    for (int waited = 0; waited < ms; waited += 250) {
                        events->emit("probe-progress", json{{"waited", waited}});
                        std::this_thread::sleep_for(std::chrono::milliseconds(250));
                    }
                    reply(ok_reply_text(json_compact(json{{"rows", json::array({"a", "b \u00fc", "c"})}})));
                }).detach();
            } else if (call.cmd == "probe_emit") {
                events->emit("probe-event", json{{"text", "quote\" back\\slash\nnewline \u00fc \U0001F642 </script>"}});
                reply(ok_reply_text("null"));
            } else if (call.cmd == "peek_pending_open_files") {
                auto items = peek_pending_open_files_in(*queue);
                reply(items ? ok_reply_text(json_compact(items.value())) : error_reply_text(items.error()));
            } else if (call.cmd == "probe_ready" || call.cmd == "probe_done") {
                json line = {{"probe", call.cmd}, {"args", call.args}};
                std::cout << json_compact(line) << std::endl;
                reply(ok_reply_text("null"));
            } else {
                return false;
            }
            return true;
        });
    };
    DesktopShell shell(std::move(options));
    return shell.run(argc, argv);
}
