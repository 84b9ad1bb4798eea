#include "ocr.hpp"
#include "ovra_ocr_bridge.h"
#include "tesseract_reply.hpp"

namespace ovra::ocr::platform {

Result<Recognition> ocr_png(std::span<const std::uint8_t> png, std::optional<std::string_view> language_hint) {
    return recognise_with(BridgeFunctions{&ovra_macos_ocr_png, &ovra_macos_ocr_free}, png, language_hint);
}

}  // namespace ovra::ocr::platform
