// PNG, JPEG and base64 encoding of rendered pixels. Private to the renderer module.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common.hpp"
#include "pdfium_library.hpp"

namespace ovra::image_codec {

// Encodes RGB or RGBA pixels (image.channels 3 or 4) with adaptive row filters at zlib's fastest level
// (crops: small, and filtered for size). The error is the encoder's text alone.
Result<std::vector<std::uint8_t>> encode_png(const pdfium::Image& image);

// A rendered page as an RGB PNG without row filters, compressed with libdeflate: the page path, where
// encoding is most of the time a page takes.
Result<std::vector<std::uint8_t>> encode_png_rgb(const pdfium::Bitmap& bitmap);

// Encodes RGB pixels (image.channels 3) as a baseline JPEG.
Result<std::vector<std::uint8_t>> encode_jpeg(const pdfium::Image& image, int quality);

// "data:<media_type>;base64,<bytes>": the standard base64 alphabet with "=" padding and no line breaks.
std::string data_url(std::string_view media_type, const std::vector<std::uint8_t>& bytes);

}  // namespace ovra::image_codec
