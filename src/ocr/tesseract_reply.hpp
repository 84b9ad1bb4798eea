// The core's side of the Tesseract bridge (native/): calling it and reading its JSON reply. Private to the module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ocr.hpp"

namespace ovra::ocr {

// The bridge's reply as read. (The design names it after the macOS Vision bridge whose reply form ours keeps.)
struct VisionResponse {
    bool ok = false;
    std::optional<std::string> engine;
    std::optional<std::string> error;
    std::optional<std::vector<OcrLine>> lines;  // in the recogniser's order
};

// Reads a reply: {"ok","engine","error","lines"} or the same four values as an array; a line is
// {"text","box","confidence"} or [text, box, confidence]. Unknown keys are skipped, null counts as absent
// for the optional values, a known key given twice is refused. Fails with the fault and its line and column.
Result<VisionResponse> read_tesseract_reply(std::string_view text);

// The bridge's two C functions, replaceable so that the steps around them can be checked with a stand-in.
struct BridgeFunctions {
    char* (*recognise)(const std::uint8_t* png, std::size_t len, const char* language_hint);
    void (*release)(char* reply);
};

// platform::ocr_png on the given bridge functions.
Result<Recognition> recognise_with(const BridgeFunctions& bridge, std::span<const std::uint8_t> png,
                                   std::optional<std::string_view> language_hint);

}  // namespace ovra::ocr
