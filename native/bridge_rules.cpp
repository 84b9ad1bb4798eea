#include "bridge_rules.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

namespace ovra::ocr_bridge {

namespace {

struct AllowedLanguage {
    std::string_view tag_prefix;
    std::string_view tesseract;
};

constexpr AllowedLanguage kAllowList[] = {
    {"en", "eng"},        {"de", "deu"},          {"fr", "fra"},          {"es", "spa"},
    {"ja", "jpn"},        {"ko", "kor"},          {"zh-Hans", "chi_sim"}, {"zh-CN", "chi_sim"},
    {"zh-SG", "chi_sim"}, {"zh-Hant", "chi_tra"}, {"zh-TW", "chi_tra"},   {"zh-HK", "chi_tra"},
};

// The least gap between two words, as a share of their line's height, that parts them into pieces.
constexpr double kPieceGap = 0.6;

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Tags compare without regard to ASCII case; "-" and "_" both separate subtags.
bool same_subtag_char(char a, char b) {
    if ((a == '-' || a == '_') && (b == '-' || b == '_')) return true;
    return ascii_lower(a) == ascii_lower(b);
}

// True when `prefix` is `tag` or a leading run of whole subtags of it.
bool has_tag_prefix(std::string_view tag, std::string_view prefix) {
    if (tag.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (!same_subtag_char(tag[i], prefix[i])) return false;
    return tag.size() == prefix.size() || tag[prefix.size()] == '-' || tag[prefix.size()] == '_';
}

// Limits v to lo..hi; a NaN v takes the lower limit, as a limit against NaN yields the other operand.
double limit(double v, double lo, double hi) { return std::fmin(std::fmax(v, lo), hi); }

}  // namespace

std::string_view tesseract_language(std::string_view tag) {
    for (const AllowedLanguage& allowed : kAllowList)
        if (has_tag_prefix(tag, allowed.tag_prefix)) return allowed.tesseract;
    return {};
}

namespace {

// The languages `wanted` names, in order, each once and only when installed, joined with "+".
std::string joined_languages(std::initializer_list<std::string_view> wanted,
                             const std::function<bool(std::string_view)>& installed) {
    std::string joined;
    std::vector<std::string_view> taken;
    for (std::string_view language : wanted) {
        if (language.empty()) continue;
        bool seen = false;
        for (std::string_view t : taken) seen = seen || t == language;
        if (seen || !installed(language)) continue;
        taken.push_back(language);
        if (!joined.empty()) joined += '+';
        joined += language;
    }
    return joined;
}

constexpr double kLatinConfidence = 0.7;

}  // namespace

std::string hinted_languages(const char* hint, const std::function<bool(std::string_view)>& installed) {
    const std::string_view language = hint != nullptr ? tesseract_language(hint) : std::string_view();
    if (language.empty() || !installed(language)) return "";
    return joined_languages({language, "eng"}, installed);
}

std::string latin_languages(const std::function<bool(std::string_view)>& installed) {
    return joined_languages({"eng"}, installed);
}

std::string script_languages(std::string_view script, const std::function<bool(std::string_view)>& installed) {
    std::string_view language;
    if (script == "Han") language = "chi_sim";
    if (script == "Japanese") language = "jpn";
    if (script == "Korean" || script == "Hangul") language = "kor";
    if (language.empty() || !installed(language)) return "";
    return joined_languages({language, "eng"}, installed);
}

bool latin_reading_in_doubt(const std::vector<LineWeight>& lines) {
    double characters = 0, weighted = 0;
    for (const LineWeight& line : lines) {
        characters += static_cast<double>(line.characters);
        weighted += static_cast<double>(line.characters) * line.confidence;
    }
    return characters == 0 || weighted < kLatinConfidence * characters;
}

std::array<double, 4> page_box(int left, int top, int right, int bottom, std::uint32_t width, std::uint32_t height) {
    const double w_px = static_cast<double>(width);
    const double h_px = static_cast<double>(height);
    const double x = limit(left / w_px, 0.0, 1.0);
    const double y = limit(top / h_px, 0.0, 1.0);
    const double w = std::fmax(std::fmin(1.0 - x, (right - left) / w_px), 0.001);
    const double h = std::fmax(std::fmin(1.0 - y, (bottom - top) / h_px), 0.001);
    return {x, y, w, h};
}

double page_confidence(float confidence) { return limit(static_cast<double>(confidence) / 100.0, 0.0, 1.0); }

std::vector<std::size_t> piece_starts(const std::vector<WordBox>& words, int least_height) {
    std::vector<std::size_t> starts{0};
    int height = least_height;
    for (const WordBox& w : words) height = std::max(height, w.bottom - w.top);
    for (std::size_t i = 1; i < words.size(); ++i) {
        if (words[i].left - words[i - 1].right >= kPieceGap * height) starts.push_back(i);
    }
    return starts;
}

int usual_line_height(std::vector<int> heights) {
    if (heights.empty()) return 0;
    std::nth_element(heights.begin(), heights.begin() + static_cast<std::ptrdiff_t>(heights.size() / 2), heights.end());
    return heights[heights.size() / 2];
}

}  // namespace ovra::ocr_bridge
