// The text-recognition bridge on Tesseract. Every call decodes its own copy of the image and runs its own
// Tesseract instance, so calls share nothing but the process-wide quieting of the libraries' logs.
#include "ovra_ocr_bridge.h"

#include <leptonica/allheaders.h>
#include <omp.h>
#include <png.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge_rules.hpp"
#include "common.hpp"

namespace {

using ovra::ordered_json;

// Renders of the callers stay far below these; a larger image fails instead of exhausting memory, and
// Tesseract itself takes no side longer than 32767 pixels.
constexpr std::uint64_t kMaxPixels = 64ull * 1024 * 1024;
constexpr std::uint32_t kMaxSide = 32767;

std::string reply_text(const ordered_json& reply) {
    return reply.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

std::string failure(const std::string& message) { return reply_text(ordered_json{{"ok", false}, {"error", message}}); }

// Tesseract writes its diagnostics through one global "debug_file" parameter and leptonica through its
// message severity; both are set once, before the first recognition, and never changed again.
void quiet_libraries() {
    static std::once_flag once;
    std::call_once(once, [] {
        setMsgSeverity(L_SEVERITY_NONE);
        tesseract::TessBaseAPI api;
        api.SetVariable("debug_file", "/dev/null");
    });
}

// The folder of the language data: $TESSDATA_PREFIX as Tesseract reads it, else the system's.
std::string tessdata_dir() {
    const char* env = std::getenv("TESSDATA_PREFIX");
    return (env != nullptr && *env != '\0') ? std::string(env) : std::string(OVRA_TESSDATA_DIR);
}

// Tesseract runs parts of one recognition as OpenMP parallel regions. With several recognitions at once, or
// a busy machine, those threads oversubscribe the cores and a page takes minutes instead of about a second.
// OMP_THREAD_LIMIT cannot be changed once libgomp is loaded (it reads it before main), so each recognition
// allows no active parallel region on its own thread for its duration: every region runs on the caller.
class OneThreadPerRecognition {
public:
    OneThreadPerRecognition() : previous_(omp_get_max_active_levels()) { omp_set_max_active_levels(0); }
    ~OneThreadPerRecognition() { omp_set_max_active_levels(previous_); }
    OneThreadPerRecognition(const OneThreadPerRecognition&) = delete;
    OneThreadPerRecognition& operator=(const OneThreadPerRecognition&) = delete;

private:
    int previous_;
};

struct GrayImage {
    std::vector<std::uint8_t> pixels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Decodes the PNG to 8-bit gray on white. libpng's simplified reader keeps its messages in the image
// record instead of printing them. On failure returns nothing and sets `error`.
std::optional<GrayImage> decode_png(const std::uint8_t* png, std::size_t len, std::string& error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    // Frees the reader on every way out; freeing an image the reader already released does nothing.
    const std::unique_ptr<png_image, void (*)(png_image*)> release(&image, png_image_free);
    if (!png_image_begin_read_from_memory(&image, png, len)) {
        error = std::string("Failed reading PNG image: ") + image.message;
        return std::nullopt;
    }
    if (image.width > kMaxSide || image.height > kMaxSide || std::uint64_t{image.width} * image.height > kMaxPixels) {
        error = "PNG image too large for OCR: " + std::to_string(image.width) + "x" + std::to_string(image.height) +
                " pixels";
        return std::nullopt;
    }
    GrayImage out;
    out.width = image.width;
    out.height = image.height;
    image.format = PNG_FORMAT_GRAY;
    out.pixels.assign(PNG_IMAGE_SIZE(image), 0xFF);
    const png_color white{0xFF, 0xFF, 0xFF};
    if (!png_image_finish_read(&image, &white, out.pixels.data(), 0, nullptr)) {
        error = std::string("Failed reading PNG image: ") + image.message;
        return std::nullopt;
    }
    return out;
}

// Appends the recognised lines in Tesseract's reading order.
void append_lines(tesseract::TessBaseAPI& api, const GrayImage& image, ordered_json& lines) {
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it) return;
    constexpr auto level = tesseract::RIL_TEXTLINE;
    do {
        if (it->Empty(level)) continue;
        std::unique_ptr<char[]> raw(it->GetUTF8Text(level));
        if (!raw) continue;
        const std::string text(ovra::trim_unicode_whitespace(raw.get()));
        if (text.empty()) continue;
        int left = 0, top = 0, right = 0, bottom = 0;
        if (!it->BoundingBox(level, &left, &top, &right, &bottom)) continue;
        const auto box = ovra::ocr_bridge::page_box(left, top, right, bottom, image.width, image.height);
        lines.push_back(ordered_json{{"text", text},
                                     {"box", {box[0], box[1], box[2], box[3]}},
                                     {"confidence", ovra::ocr_bridge::page_confidence(it->Confidence(level))}});
    } while (it->Next(level));
}

std::string recognise(const std::uint8_t* png, std::size_t len, const char* hint) {
    if (png == nullptr || len == 0) return failure("Empty image buffer");

    std::string error;
    std::optional<GrayImage> image = decode_png(png, len, error);
    if (!image) return failure(error);

    quiet_libraries();
    const std::string dir = tessdata_dir();
    const std::string languages = ovra::ocr_bridge::tesseract_languages(hint, [&dir](std::string_view language) {
        std::error_code ec;
        return std::filesystem::is_regular_file(dir + "/" + std::string(language) + ".traineddata", ec);
    });
    if (languages.empty()) return failure("Tesseract language data not found in " + ovra::quoted_path(dir));

    const OneThreadPerRecognition one_thread;
    tesseract::TessBaseAPI api;
    if (api.Init(dir.c_str(), languages.c_str(), tesseract::OEM_LSTM_ONLY) != 0)
        return failure("Failed initializing Tesseract with " + languages);
    api.SetPageSegMode(tesseract::PSM_AUTO);
    api.SetImage(image->pixels.data(), static_cast<int>(image->width), static_cast<int>(image->height), 1,
                 static_cast<int>(image->width));
    if (api.Recognize(nullptr) != 0) return failure("Tesseract recognition failed");

    ordered_json lines = ordered_json::array();
    append_lines(api, *image, lines);
    api.End();

    ordered_json reply{{"ok", true},
                       {"engine", std::string("Tesseract ") + tesseract::TessBaseAPI::Version()},
                       {"lines", std::move(lines)}};
    try {
        return reply_text(reply);
    } catch (const std::exception&) {
        return failure("JSON serialization failed");
    }
}

}  // namespace

extern "C" char* ovra_macos_ocr_png(const uint8_t* png, size_t len, const char* language_hint) {
    // Nothing may cross the C boundary: every failure, out-of-memory included, becomes a reply, and only a
    // reply that cannot be copied gives NULL.
    try {
        const std::string reply = recognise(png, len, language_hint);
        return strdup(reply.c_str());
    } catch (const std::exception& e) {
        try {
            return strdup(failure(std::string("Tesseract OCR failed: ") + e.what()).c_str());
        } catch (...) {
        }
    } catch (...) {
    }
    return strdup("{\"ok\":false,\"error\":\"Tesseract OCR failed\"}");
}

extern "C" void ovra_macos_ocr_free(char* reply) { std::free(reply); }
