// The bridge's fixed rules, apart from Tesseract itself so that they can be checked on their own: which
// language data a hint selects, and how Tesseract's pixel boxes and confidences become reply values.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ovra::ocr_bridge {

// Tesseract's language for a BCP-47 tag on the allow-list ("de-AT" -> "deu", "zh-TW" -> "chi_tra"),
// or an empty view for any other text. Only these constant names ever reach Tesseract.
std::string_view tesseract_language(std::string_view tag);

// The "+"-joined languages a hint asks for: the hint's language when it is on the allow-list, then "eng" for
// the Latin words and numbers any page may hold; each once, and only those `installed` says are present.
// Empty when the hint names no language on the allow-list (absent, "auto", anything else): the page's own
// script then chooses, through latin_languages and script_languages.
std::string hinted_languages(const char* hint, const std::function<bool(std::string_view)>& installed);

// The first reading of a page without a usable hint: "eng" when installed, else empty.
std::string latin_languages(const std::function<bool(std::string_view)>& installed);

// The languages for a page whose script Tesseract's script detection names ("Han", "Japanese", "Korean" or
// "Hangul"): that script's language ("chi_sim", "jpn", "kor") and then "eng", each only when installed.
// Empty for "Latin" and every other script, and when the script's own language is not installed: the Latin
// reading then stands.
std::string script_languages(std::string_view script, const std::function<bool(std::string_view)>& installed);

// One recognised line as the doubt below weighs it: its characters (bytes of UTF-8) and its 0..1 confidence.
struct LineWeight {
    std::size_t characters = 0;
    double confidence = 0.0;
};

// Whether a Latin reading leaves the page's script in doubt: it found no text, or its confidence, weighted
// by the lines' lengths, is below 0.7. Latin print read by the Latin model scores about 0.9 and more, even
// noisy or skewed; Chinese read by it about 0.25.
bool latin_reading_in_doubt(const std::vector<LineWeight>& lines);

// A Tesseract box in pixels (left and top inclusive, right and bottom exclusive) as [x, y, w, h]
// fractions of the image: x and y limited to 0..1, the size to the rest of the image but at least 0.001.
std::array<double, 4> page_box(int left, int top, int right, int bottom, std::uint32_t width, std::uint32_t height);

// Tesseract's 0..100 confidence as 0..1.
double page_confidence(float confidence);

// A recognised word's box in pixels (left and top inclusive, right and bottom exclusive).
struct WordBox {
    int left = 0, top = 0, right = 0, bottom = 0;
};

// Where a line's words (left to right) part into pieces: the index of each piece's first word, 0 first. A piece
// ends where the gap to the next word is at least 0.6 of the line's height (its tallest word, but at least
// `least_height`: a line of capitals and digits alone is short for its size), as wide as the narrowest space
// between the cells of a table row and wider than most spaces between words of running text (up to half the
// height). The line stays one line; its pieces go with it, for finding tables by their columns.
std::vector<std::size_t> piece_starts(const std::vector<WordBox>& words, int least_height = 0);

// The height of the page's usual line, for piece_starts: the median of the lines' heights in pixels (0 for none).
int usual_line_height(std::vector<int> heights);

}  // namespace ovra::ocr_bridge
