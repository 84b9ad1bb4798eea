// PNG, JPEG and base64 encoding of rendered pixels. Private to the renderer module.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common.hpp"
#include "pdfium_library.hpp"

namespace ovra::image_codec {

enum class PngRowFilter { None, Adaptive };

// Encodes RGB or RGBA pixels (image.channels 3 or 4) at the fastest compression level. reserve: bytes
// reserved for the output beforehand. The error is the encoder's text alone.
Result<std::vector<std::uint8_t>> encode_png(const pdfium::Image& image, PngRowFilter filter, std::size_t reserve = 0);

// The same for a rendered bitmap, written as RGB straight from the library's BGRA rows.
Result<std::vector<std::uint8_t>> encode_png_rgb(const pdfium::Bitmap& bitmap, PngRowFilter filter,
                                                 std::size_t reserve = 0);

// Encodes RGB pixels (image.channels 3) as a baseline JPEG.
Result<std::vector<std::uint8_t>> encode_jpeg(const pdfium::Image& image, int quality);

// "data:<media_type>;base64,<bytes>": the standard base64 alphabet with "=" padding and no line breaks.
std::string data_url(std::string_view media_type, const std::vector<std::uint8_t>& bytes);

}  // namespace ovra::image_codec
