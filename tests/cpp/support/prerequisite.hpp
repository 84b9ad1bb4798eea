// What a test needs from the machine (the engine jar, the test corpus) and how strict to be when it is missing:
// a developer's run skips the test and says why; a run under CI (CI=true) fails it, since a test that did not run
// has not passed. Header-only, like the other support files.
#pragma once

#include <strings.h>

#include <cstdlib>
#include <filesystem>

namespace ovra::testsupport {

inline bool under_ci() {
    const char* ci = std::getenv("CI");
    return ci && ::strcasecmp(ci, "true") == 0;
}

// The PDF/UA-1 test corpus: the project's own copy, or the folder holding `PDF_UA-1` that OVRA_CORPUS_DIR names.
inline std::filesystem::path pdf_ua1_corpus() {
    const char* dir = std::getenv("OVRA_CORPUS_DIR");
    return std::filesystem::path(dir && *dir ? dir : OVRA_SOURCE_DIR "/tests/corpus") / "PDF_UA-1";
}

}  // namespace ovra::testsupport

// Ends the current test unless `present` holds: skipped with `why` on a developer's machine, failed under CI.
#define OVRA_REQUIRE_PREREQUISITE(present, why)                                                   \
    do {                                                                                          \
        if (!(present)) {                                                                         \
            if (::ovra::testsupport::under_ci()) FAIL() << (why) << " (under CI it is required)"; \
            GTEST_SKIP() << (why);                                                                \
        }                                                                                         \
    } while (0)
