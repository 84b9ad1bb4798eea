// Start-up without any window toolkit: locate the packaged engine and pdfium, create the per-run
// snapshot store and assemble the one AppState. Used by the desktop shell's setup hook, the test
// host and the self-test.
#pragma once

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

}  // namespace ovra
