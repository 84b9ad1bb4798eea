// The text-recognition bridge on Tesseract. Every call decodes its own copy of the image; the Tesseract
// instances belong to the calling thread, which keeps them initialised for its next calls, so calls on
// different threads share nothing but the process-wide quieting of the libraries' logs.
#include "ovra_ocr_bridge.h"

#include <leptonica/allheaders.h>
#include <omp.h>
#include <png.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <array>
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

struct Line {
    std::string text;
    std::array<double, 4> box;
    double confidence;
    std::vector<double> pieces;  // per piece: code points, x, width (see OcrLine)
};

// A recognised word: its text and pixel box.
struct Word {
    std::string text;
    ovra::ocr_bridge::WordBox box;
};

// The pieces of a line whose words stand far apart (ovra::ocr_bridge::piece_starts), when its text is its words
// joined by spaces (else the pieces could not be told in it); empty for a line of one piece.
std::vector<double> pieces_of(const std::string& text, const std::vector<Word>& words, int usual_height,
                              const GrayImage& image) {
    std::vector<ovra::ocr_bridge::WordBox> boxes;
    std::string joined;
    for (const Word& w : words) {
        boxes.push_back(w.box);
        joined += (joined.empty() ? "" : " ") + w.text;
    }
    std::vector<std::size_t> starts = ovra::ocr_bridge::piece_starts(boxes, usual_height);
    if (starts.size() < 2 || joined != text) return {};
    starts.push_back(words.size());
    std::vector<double> out;
    for (std::size_t p = 0; p + 1 < starts.size(); ++p) {
        std::string piece;
        ovra::ocr_bridge::WordBox box = words[starts[p]].box;
        for (std::size_t i = starts[p]; i < starts[p + 1]; ++i) {
            piece += (piece.empty() ? "" : " ") + words[i].text;
            box.right = std::max(box.right, words[i].box.right);
        }
        const auto b = ovra::ocr_bridge::page_box(box.left, box.top, box.right, box.bottom, image.width, image.height);
        out.insert(out.end(), {static_cast<double>(ovra::utf8_code_points(piece).size()), b[0], b[2]});
    }
    return out;
}

// The recognised lines in Tesseract's reading order, with the pieces of each whose words stand far apart.
std::vector<Line> read_lines(tesseract::TessBaseAPI& api, const GrayImage& image) {
    std::vector<Line> lines;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it) return lines;
    std::vector<std::vector<Word>> words;  // of each line
    std::vector<int> heights;              // of each line, in pixels
    bool open = false;                     // whether the last line still takes words
    do {
        if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) {
            open = false;
            if (it->Empty(tesseract::RIL_TEXTLINE)) continue;
            std::unique_ptr<char[]> raw(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
            if (!raw) continue;
            std::string text(ovra::trim_unicode_whitespace(raw.get()));
            if (text.empty()) continue;
            int left = 0, top = 0, right = 0, bottom = 0;
            if (!it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom)) continue;
            lines.push_back(Line{std::move(text),
                                 ovra::ocr_bridge::page_box(left, top, right, bottom, image.width, image.height),
                                 ovra::ocr_bridge::page_confidence(it->Confidence(tesseract::RIL_TEXTLINE)),
                                 {}});
            words.emplace_back();
            heights.push_back(bottom - top);
            open = true;
        }
        if (!open || it->Empty(tesseract::RIL_WORD)) continue;
        std::unique_ptr<char[]> raw(it->GetUTF8Text(tesseract::RIL_WORD));
        Word w{raw ? std::string(ovra::trim_unicode_whitespace(raw.get())) : std::string(), {}};
        if (w.text.empty() ||
            !it->BoundingBox(tesseract::RIL_WORD, &w.box.left, &w.box.top, &w.box.right, &w.box.bottom))
            continue;
        words.back().push_back(std::move(w));
    } while (it->Next(tesseract::RIL_WORD));
    const int usual = ovra::ocr_bridge::usual_line_height(heights);
    for (std::size_t i = 0; i < lines.size(); ++i) lines[i].pieces = pieces_of(lines[i].text, words[i], usual, image);
    return lines;
}

// The Tesseract instances of one thread, kept from call to call: initialising one reads its language data
// (about 0.15 s for eng, 0.35 s with chi_sim), far more than a page's recognition gains from a fresh one.
// At most two sets of recognition languages (a page of another script between Latin pages does not undo the
// Latin one) and the script detector; all released when the thread ends.
class ThreadRecognisers {
public:
    // An instance initialised with `languages` from `dir`, or null when that fails.
    tesseract::TessBaseAPI* reader(const std::string& dir, const std::string& languages) {
        const std::string key = dir + '\n' + languages;
        for (std::size_t i = 0; i < readers_.size(); ++i) {
            if (readers_[i].key != key) continue;
            std::rotate(readers_.begin(), readers_.begin() + static_cast<long>(i),
                        readers_.begin() + static_cast<long>(i) + 1);
            return readers_.front().api.get();
        }
        auto api = std::make_unique<tesseract::TessBaseAPI>();
        if (api->Init(dir.c_str(), languages.c_str(), tesseract::OEM_LSTM_ONLY) != 0) return nullptr;
        if (readers_.size() == kReaders) readers_.pop_back();
        readers_.insert(readers_.begin(), Reader{key, std::move(api)});
        return readers_.front().api.get();
    }

    // Forgets the instance of `languages` (after a failed recognition, its state is not trusted).
    void drop(const std::string& dir, const std::string& languages) {
        const std::string key = dir + '\n' + languages;
        std::erase_if(readers_, [&](const Reader& r) { return r.key == key; });
    }

    // The script detector (Tesseract's "osd" data), or null when it is not installed or fails to start.
    tesseract::TessBaseAPI* script_detector(const std::string& dir) {
        if (detector_dir_ != dir) {
            detector_.reset();
            detector_dir_ = dir;
            std::error_code ec;
            if (!std::filesystem::is_regular_file(dir + "/osd.traineddata", ec)) return nullptr;
            auto api = std::make_unique<tesseract::TessBaseAPI>();
            if (api->Init(dir.c_str(), "osd", tesseract::OEM_TESSERACT_ONLY) != 0) return nullptr;
            detector_ = std::move(api);
        }
        return detector_.get();
    }

private:
    static constexpr std::size_t kReaders = 2;
    struct Reader {
        std::string key;
        std::unique_ptr<tesseract::TessBaseAPI> api;
    };
    std::vector<Reader> readers_;  // the last used first
    std::unique_ptr<tesseract::TessBaseAPI> detector_;
    std::string detector_dir_ = std::string(1, '\0');  // no folder has this name: nothing tried yet
};

thread_local ThreadRecognisers recognisers;

// Recognises the image with `languages`; fails with a message.
std::optional<std::vector<Line>> read_page(const std::string& dir, const std::string& languages, const GrayImage& image,
                                           std::string& error) {
    tesseract::TessBaseAPI* api = recognisers.reader(dir, languages);
    if (api == nullptr) {
        error = "Failed initializing Tesseract with " + languages;
        return std::nullopt;
    }
    api->SetPageSegMode(tesseract::PSM_AUTO);
    api->SetImage(image.pixels.data(), static_cast<int>(image.width), static_cast<int>(image.height), 1,
                  static_cast<int>(image.width));
    if (api->Recognize(nullptr) != 0) {
        recognisers.drop(dir, languages);
        error = "Tesseract recognition failed";
        return std::nullopt;
    }
    std::vector<Line> lines = read_lines(*api, image);
    api->Clear();
    return lines;
}

// The page's script as Tesseract's script detection names it ("Latin", "Han", ...), or empty when it cannot
// tell (too little text, no "osd" data).
std::string detect_script(const std::string& dir, const GrayImage& image) {
    tesseract::TessBaseAPI* api = recognisers.script_detector(dir);
    if (api == nullptr) return "";
    api->SetPageSegMode(tesseract::PSM_OSD_ONLY);
    api->SetImage(image.pixels.data(), static_cast<int>(image.width), static_cast<int>(image.height), 1,
                  static_cast<int>(image.width));
    int degrees = 0;
    float orientation_confidence = 0, script_confidence = 0;
    const char* script = nullptr;
    const bool found = api->DetectOrientationScript(&degrees, &orientation_confidence, &script, &script_confidence);
    std::string out = found && script != nullptr ? std::string(script) : std::string();
    api->Clear();
    return out;
}

std::string recognise(const std::uint8_t* png, std::size_t len, const char* hint) {
    if (png == nullptr || len == 0) return failure("Empty image buffer");

    std::string error;
    std::optional<GrayImage> image = decode_png(png, len, error);
    if (!image) return failure(error);

    quiet_libraries();
    const std::string dir = tessdata_dir();
    const auto installed = [&dir](std::string_view language) {
        std::error_code ec;
        return std::filesystem::is_regular_file(dir + "/" + std::string(language) + ".traineddata", ec);
    };
    namespace rules = ovra::ocr_bridge;

    const OneThreadPerRecognition one_thread;
    // A hint on the allow-list chooses; otherwise the page is read as Latin first, and only a reading that
    // leaves its script in doubt asks the script detection whether another language should read it again.
    std::string languages = rules::hinted_languages(hint, installed);
    const bool hinted = !languages.empty();
    if (!hinted) languages = rules::latin_languages(installed);
    std::optional<std::vector<Line>> lines;
    if (!languages.empty()) {
        lines = read_page(dir, languages, *image, error);
        if (!lines) return failure(error);
    }
    if (!hinted) {
        std::vector<rules::LineWeight> weights;
        if (lines) {
            for (const Line& l : *lines) weights.push_back({l.text.size(), l.confidence});
        }
        if (rules::latin_reading_in_doubt(weights)) {
            const std::string other = rules::script_languages(detect_script(dir, *image), installed);
            if (!other.empty()) {
                lines = read_page(dir, other, *image, error);
                if (!lines) return failure(error);
            }
        }
    }
    if (!lines) return failure("Tesseract language data not found in " + ovra::quoted_path(dir));

    ordered_json found = ordered_json::array();
    for (const Line& l : *lines) {
        ordered_json line{
            {"text", l.text}, {"box", {l.box[0], l.box[1], l.box[2], l.box[3]}}, {"confidence", l.confidence}};
        if (!l.pieces.empty()) line["pieces"] = l.pieces;
        found.push_back(std::move(line));
    }
    ordered_json reply{{"ok", true},
                       {"engine", std::string("Tesseract ") + tesseract::TessBaseAPI::Version()},
                       {"lines", std::move(found)}};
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
