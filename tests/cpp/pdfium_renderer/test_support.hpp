// Shared helpers of the renderer tests: a scratch folder, data-URL and PNG decoding, the library location.
#pragma once

#include <png.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "../support/temp_dir.hpp"
#include "pdf_writer.hpp"
#include "pdfium_renderer.hpp"

namespace ovra::testsupport {

class ScratchDir : public TempDir {
public:
    ScratchDir() : TempDir("ovra-render") {}

    // Writes the described PDF and returns its path.
    std::string pdf(const std::string& name, const testpdf::DocSpec& spec) const {
        std::string p = file(name);
        testpdf::write_file(p, testpdf::build_pdf(spec));
        return p;
    }
};

inline std::vector<std::uint8_t> base64_decode(const std::string& text) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    std::vector<std::uint8_t> out;
    std::uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        if (c == '=') break;
        int v = value(c);
        if (v < 0) throw std::runtime_error("not base64");
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xFF));
        }
    }
    return out;
}

// The bytes behind a data URL with the given prefix ("data:image/png;base64,").
inline std::vector<std::uint8_t> data_url_bytes(const std::string& url, const std::string& prefix) {
    if (url.rfind(prefix, 0) != 0) throw std::runtime_error("unexpected data URL prefix: " + url.substr(0, 40));
    return base64_decode(url.substr(prefix.size()));
}

struct DecodedPng {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool has_alpha = false;
    std::vector<std::uint8_t> rgba;  // always expanded to RGBA
    const std::uint8_t* at(std::uint32_t x, std::uint32_t y) const {
        return rgba.data() + (std::size_t{y} * width + x) * 4;
    }
};

inline DecodedPng decode_png(const std::vector<std::uint8_t>& bytes) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        throw std::runtime_error(std::string("not a PNG: ") + image.message);
    DecodedPng out;
    out.has_alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    image.format = PNG_FORMAT_RGBA;
    out.width = image.width;
    out.height = image.height;
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr))
        throw std::runtime_error(std::string("PNG decode failed: ") + image.message);
    return out;
}

// The directory of the real library, found the way the application finds it.
inline std::string library_dir() {
    auto dir = PdfiumRenderer::resolve_lib_dir(std::nullopt);
    if (!dir.ok()) throw std::runtime_error(dir.error());
    return dir.value();
}

}  // namespace ovra::testsupport
