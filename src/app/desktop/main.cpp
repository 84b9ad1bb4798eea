#include <csignal>
#include <cstdlib>

#include "run.hpp"

int main(int argc, char** argv) {
    // Before any thread starts: Tesseract's own threads, and writes to a dead engine worker's pipe
    // must fail instead of ending the process.
    setenv("OMP_THREAD_LIMIT", "1", 1);
    std::signal(SIGPIPE, SIG_IGN);
    ovra::run(argc, argv);
}
