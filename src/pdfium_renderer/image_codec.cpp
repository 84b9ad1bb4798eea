/*
 * Encodes rendered page images as PNG, JPEG or base64 data URLs. PNG goes either through libpng
 * with a per-row callback or, for BGRA bitmaps, is written by hand: libdeflate builds one zlib
 * stream, which is stored in a single IDAT chunk. JPEG is written by libjpeg into a malloc'd
 * memory buffer. Errors from libpng and libjpeg arrive by longjmp into the function that called
 * setjmp, with the message kept in a struct the caller owns, and become an err Result.
 */
#include "image_codec.hpp"

#include <jpeglib.h>
#include <libdeflate.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>

namespace ovra::image_codec {
namespace {

// Both C libraries report errors by longjmp: the functions that call setjmp keep only trivially
// destructible locals, and the output vector lives with the caller.

struct PngSink {
    // Owned by the caller; png_on_write appends to it.
    std::vector<std::uint8_t>* out;
    // Zero-initialized by the caller and filled by png_on_error or by png_encode_raw itself.
    char message[256];
};

// Does not return: it jumps back to the setjmp in png_encode_raw.
void png_on_error(png_structp png, png_const_charp text) {
    auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
    std::snprintf(sink->message, sizeof sink->message, "%s", text ? text : "unknown PNG error");
    png_longjmp(png, 1);
}

void png_on_warning(png_structp, png_const_charp) {}

// The bad_alloc is only recorded inside the catch. png_error is raised after the handler has
// ended, so its jump never leaves an exception in flight.
void png_on_write(png_structp png, png_bytep data, png_size_t length) {
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    bool out_of_memory = false;
    try {
        sink->out->insert(sink->out->end(), data, data + length);
    } catch (const std::bad_alloc&) {
        out_of_memory = true;
    }
    if (out_of_memory) png_error(png, "out of memory while writing the PNG stream");
}

void png_on_flush(png_structp) {}

// Hands the writer its rows one at a time: rows(y) is row y, width * channels bytes.
using PngRows = std::function<const std::uint8_t*(std::uint32_t y)>;

// Calls rows for each y from 0 to height - 1, in order. Returns false with sink->message set; on
// the jump path both libpng structs are freed before returning.
bool png_encode_raw(std::uint32_t width, std::uint32_t height, unsigned channels, const PngRows* rows, int filters,
                    PngSink* sink) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, sink, png_on_error, png_on_warning);
    if (!png) {
        std::snprintf(sink->message, sizeof sink->message, "could not create the PNG writer");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        std::snprintf(sink->message, sizeof sink->message, "could not create the PNG header");
        return false;
    }
    // Nonzero when png_on_error jumps back from any later libpng call.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, sink, png_on_write, png_on_flush);
    // Four channels are written as RGBA and anything else as RGB, both at 8 bits per sample.
    png_set_IHDR(png, info, width, height, 8, channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, Z_BEST_SPEED);
    // The caller picks the filter set; encode_png_rows passes all filters so libpng can choose per
    // row.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, filters);
    png_write_info(png, info);
    for (std::uint32_t y = 0; y < height; ++y) png_write_row(png, (*rows)(y));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// The manager must be the first member: cinfo->err points at it, and jpeg_on_error casts that
// pointer back to the whole struct.
struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// The formatted text goes into message, sized JMSG_LENGTH_MAX as libjpeg requires, before the jump
// back to jpeg_encode_raw.
void jpeg_on_error(j_common_ptr cinfo) {
    auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, errors->message);
    std::longjmp(errors->jump, 1);
}

// Suppresses libjpeg's warning and trace output.
void jpeg_on_message(j_common_ptr) {}

// Expects 3-channel rows packed back to back. jpeg_mem_dest allocates *out, and the caller frees
// it whether or not the encoding succeeds.
bool jpeg_encode_raw(const pdfium::Image& image, int quality, unsigned char** out, unsigned long* out_size,
                     JpegErrors* errors) {
    jpeg_compress_struct cinfo;
    cinfo.err = jpeg_std_error(&errors->manager);
    errors->manager.error_exit = jpeg_on_error;
    errors->manager.output_message = jpeg_on_message;
    if (setjmp(errors->jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, out, out_size);
    cinfo.image_width = image.width;
    cinfo.image_height = image.height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    // TRUE limits the quantization tables to baseline-compatible values.
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    const std::size_t row_bytes = static_cast<std::size_t>(image.width) * 3;
    while (cinfo.next_scanline < cinfo.image_height) {
        // libjpeg takes non-const rows; row y starts at y * width * 3.
        JSAMPROW row = const_cast<JSAMPROW>(image.pixels.data() + cinfo.next_scanline * row_bytes);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

}  // namespace

namespace {

// Rejects channel counts other than 3 or 4, and empty images, before libpng is involved.
Result<std::vector<std::uint8_t>> encode_png_rows(std::uint32_t width, std::uint32_t height, unsigned channels,
                                                  const PngRows& rows) {
    if (channels != 3 && channels != 4) return err("unsupported channel count");
    if (width == 0 || height == 0) return err("image has no pixels");
    std::vector<std::uint8_t> out;
    PngSink sink{&out, {}};
    if (!png_encode_raw(width, height, channels, &rows, PNG_ALL_FILTERS, &sink)) return err(sink.message);
    return out;
}

}  // namespace

// Rows are contiguous: row y starts at y * width * channels. The channel count is checked by
// encode_png_rows.
Result<std::vector<std::uint8_t>> encode_png(const pdfium::Image& image) {
    const std::size_t row_bytes = static_cast<std::size_t>(image.width) * image.channels;
    const PngRows rows = [&](std::uint32_t y) { return image.pixels.data() + y * row_bytes; };
    return encode_png_rows(image.width, image.height, image.channels, rows);
}

namespace {

// libdeflate's level 2 compresses a rendered page faster than zlib's fastest level and smaller.
constexpr int kPageDeflateLevel = 2;

// Big-endian, as PNG requires: 1800 is written as 00 00 07 08.
void put_u32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

// Writes a chunk's length and type at `chunk` and its CRC after `length` bytes of data.
void seal_chunk(std::uint8_t* chunk, const char (&type)[5], std::uint32_t length) {
    put_u32(chunk, length);
    std::memcpy(chunk + 4, type, 4);
    put_u32(chunk + 8 + length, libdeflate_crc32(0, chunk + 4, 4 + std::size_t{length}));
}

}  // namespace

// Converts each BGRA row to RGB behind a filter byte of 0, compresses the whole buffer in one
// libdeflate call, and writes the signature, IHDR, one IDAT and IEND into a buffer sized for the
// worst case, then trims it to the bytes actually written.
Result<std::vector<std::uint8_t>> encode_png_rgb(const pdfium::Bitmap& bitmap) {
    const std::uint32_t width = bitmap.width(), height = bitmap.height();
    if (width == 0 || height == 0) return err("image has no pixels");
    // The rows as PNG wants them: each a filter byte ("none") and its RGB pixels, compressed in one call.
    const std::size_t row_bytes = 1 + std::size_t{width} * 3;
    std::unique_ptr<std::uint8_t[]> raw(new (std::nothrow) std::uint8_t[row_bytes * height]);
    if (!raw) return err("out of memory while writing the PNG stream");
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* row = raw.get() + y * row_bytes;
        row[0] = 0;
        pdfium::bgra_to_rgb(bitmap.row(y), row + 1, width, 3);
    }
    std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> compressor(
        libdeflate_alloc_compressor(kPageDeflateLevel), libdeflate_free_compressor);
    if (!compressor) return err("could not create the PNG compressor");

    static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // IHDR is 12 bytes of chunk overhead plus 13 of data; IDAT's length and type take 8 bytes; the
    // tail is IDAT's 4-byte CRC plus a 12-byte IEND.
    constexpr std::size_t kIhdr = 12 + 13, kIdatHead = 8, kTail = 4 + 12;  // IDAT's CRC, then IEND
    const std::size_t bound = libdeflate_zlib_compress_bound(compressor.get(), row_bytes * height);
    std::vector<std::uint8_t> out;
    try {
        out.resize(sizeof kSignature + kIhdr + kIdatHead + bound + kTail);
    } catch (const std::bad_alloc&) {
        return err("out of memory while writing the PNG stream");
    }
    std::uint8_t* p = std::copy(std::begin(kSignature), std::end(kSignature), out.data());
    // p is at the start of the IHDR chunk, and its data begins at p + 8.
    put_u32(p + 8, width);
    put_u32(p + 12, height);
    const std::uint8_t ihdr_rest[5] = {8, 2, 0, 0, 0};  // 8-bit RGB, deflate, adaptive filtering, no interlace
    std::memcpy(p + 16, ihdr_rest, sizeof ihdr_rest);
    seal_chunk(p, "IHDR", 13);
    p += kIhdr;
    const std::size_t packed =
        libdeflate_zlib_compress(compressor.get(), raw.get(), row_bytes * height, p + kIdatHead, bound);
    // A result of 0 means the stream did not fit in `bound`; a chunk length may not exceed 2^31 -
    // 1.
    if (packed == 0 || packed > 0x7fffffffu) return err("the page does not fit one PNG data chunk");
    seal_chunk(p, "IDAT", static_cast<std::uint32_t>(packed));
    // Skips IDAT's length and type, its data and its CRC, which leaves p at the IEND chunk.
    p += kIdatHead + packed + 4;
    seal_chunk(p, "IEND", 0);
    // IEND ends 12 bytes after p.
    out.resize(static_cast<std::size_t>(p + 12 - out.data()));
    return out;
}

// Rejects anything but 3 channels and empty images. The libjpeg buffer is freed on both paths; on
// failure it may still be null, which std::free accepts.
Result<std::vector<std::uint8_t>> encode_jpeg(const pdfium::Image& image, int quality) {
    if (image.channels != 3) return err("JPEG input must be RGB");
    if (image.width == 0 || image.height == 0) return err("image has no pixels");
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    JpegErrors errors{};
    bool ok = jpeg_encode_raw(image, quality, &buffer, &size, &errors);
    if (!ok) {
        std::free(buffer);
        return err(errors.message);
    }
    std::vector<std::uint8_t> out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

// Writes "data:<type>;base64," and then standard base64 with padding. The length is (n + 2) / 3 *
// 4, so 5 bytes give 8 characters. A single trailing byte 'M' (0x4D) gives v = 0x4D0000, hence
// indices 19 and 16, "TQ". An empty input gives only the header.
std::string data_url(std::string_view media_type, const std::vector<std::uint8_t>& bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    constexpr std::string_view kScheme = "data:", kEncoding = ";base64,";
    std::string out;
    const std::size_t head = kScheme.size() + media_type.size() + kEncoding.size();
    // Sized once and written through a pointer: a page's URL is most of a megabyte.
    out.resize(head + (bytes.size() + 2) / 3 * 4);
    char* p = out.data();
    for (std::string_view part : {kScheme, media_type, kEncoding}) p = std::copy(part.begin(), part.end(), p);
    const std::uint8_t* in = bytes.data();
    const std::size_t whole = bytes.size() / 3 * 3;
    for (std::size_t i = 0; i < whole; i += 3, p += 4) {
        const std::uint32_t v = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) | in[i + 2];
        p[0] = kAlphabet[(v >> 18) & 63];
        p[1] = kAlphabet[(v >> 12) & 63];
        p[2] = kAlphabet[(v >> 6) & 63];
        p[3] = kAlphabet[v & 63];
    }
    // The one or two bytes left over are shifted into the high end of v, and each missing
    // character becomes '='.
    if (const std::size_t rest = bytes.size() - whole; rest > 0) {
        std::uint32_t v = std::uint32_t{in[whole]} << 16;
        if (rest == 2) v |= std::uint32_t{in[whole + 1]} << 8;
        p[0] = kAlphabet[(v >> 18) & 63];
        p[1] = kAlphabet[(v >> 12) & 63];
        p[2] = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        p[3] = '=';
    }
    return out;
}

}  // namespace ovra::image_codec
