// The bridge's fixed rules, apart from Tesseract itself so that they can be checked on their own: which
// language data a hint selects, and how Tesseract's pixel boxes and confidences become reply values.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace ovra::ocr_bridge {

// Tesseract's language for a BCP-47 tag on the allow-list ("de-AT" -> "deu", "zh-TW" -> "chi_tra"),
// or an empty view for any other text. Only these constant names ever reach Tesseract.
std::string_view tesseract_language(std::string_view tag);

// The "+"-joined languages to load, primary first: the hint's language when the hint is on the allow-list,
// then "eng" and "chi_sim"; each once, and only those `installed` says are present. Empty when none is.
std::string tesseract_languages(const char* hint, const std::function<bool(std::string_view)>& installed);

// A Tesseract box in pixels (left and top inclusive, right and bottom exclusive) as [x, y, w, h]
// fractions of the image: x and y limited to 0..1, the size to the rest of the image but at least 0.001.
std::array<double, 4> page_box(int left, int top, int right, int bottom, std::uint32_t width, std::uint32_t height);

// Tesseract's 0..100 confidence as 0..1.
double page_confidence(float confidence);

}  // namespace ovra::ocr_bridge
