// The process's whole life: command line, the packaged configuration, the shell and its loop.
#pragma once

namespace ovra {

// Never returns.
[[noreturn]] void run(int argc, char** argv);

}  // namespace ovra
