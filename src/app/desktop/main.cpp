#include <csignal>
#include <cstdlib>

#include "run.hpp"
#include "setup.hpp"

int main(int argc, char** argv) {
    // Before any thread starts: Tesseract's own threads, and writes to a dead engine worker's pipe
    // must fail instead of ending the process.
    setenv("OMP_THREAD_LIMIT", "1", 1);
    std::signal(SIGPIPE, SIG_IGN);
    ovra::use_bundled_ocr_data(ovra::default_resource_dir());
    ovra::run(argc, argv);
}
