// The process's whole life: command line, the packaged configuration, the shell and its loop.
#pragma once

#include <functional>

#include "app_config.hpp"
#include "common.hpp"

namespace ovra {

// Runs `build` on a thread with an 8 MiB stack and waits for it.
Result<AppConfig> build_config_on_large_stack(const std::function<AppConfig()>& build);

// Never returns.
[[noreturn]] void run(int argc, char** argv);

}  // namespace ovra
