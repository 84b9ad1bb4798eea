#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "ocr.hpp"

namespace ovra::ocr {

namespace {

bool is_cjk_ideograph(char32_t cp) { return (cp >= 0x3400 && cp <= 0x4DBF) || (cp >= 0x4E00 && cp <= 0x9FFF); }
bool is_hangul_syllable(char32_t cp) { return cp >= 0xAC00 && cp <= 0xD7AF; }
bool is_kana(char32_t cp) { return cp >= 0x3040 && cp <= 0x30FF; }

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_alnum(char c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
bool all_chars(std::string_view s, bool (*pred)(char)) { return std::all_of(s.begin(), s.end(), pred); }
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool ascii_iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

// The grandfathered tags that the langtag form does not cover; the others ("art-lojban", "zh-min-nan") fit it.
constexpr std::string_view kIrregularTags[] = {
    "en-GB-oed", "i-ami", "i-bnn", "i-default", "i-enochian", "i-hak",     "i-klingon", "i-lux",     "i-mingo",
    "i-navajo",  "i-pwn", "i-tao", "i-tay",     "i-tsu",      "sgn-BE-FR", "sgn-BE-NL", "sgn-CH-DE",
};

// Subtag shapes of the langtag form, in the order they may follow the language.
bool is_extlang(std::string_view s) { return s.size() == 3 && all_chars(s, is_ascii_alpha); }
bool is_script(std::string_view s) { return s.size() == 4 && all_chars(s, is_ascii_alpha); }
bool is_region(std::string_view s) {
    return (s.size() == 2 && all_chars(s, is_ascii_alpha)) || (s.size() == 3 && all_chars(s, is_ascii_digit));
}
bool is_variant(std::string_view s) {
    return (s.size() >= 5 && s.size() <= 8) || (s.size() == 4 && is_ascii_digit(s[0]));
}
bool is_private_use_mark(std::string_view s) { return s == "x" || s == "X"; }

}  // namespace

bool is_language_tag(std::string_view text) {
    for (std::string_view tag : kIrregularTags) {
        if (ascii_iequals(text, tag)) return true;
    }
    std::vector<std::string_view> subtags;
    for (std::size_t start = 0;;) {
        const std::size_t end = std::min(text.find('-', start), text.size());
        const std::string_view subtag = text.substr(start, end - start);
        if (subtag.empty() || subtag.size() > 8 || !all_chars(subtag, is_ascii_alnum)) return false;
        subtags.push_back(subtag);
        if (end == text.size()) break;
        start = end + 1;
    }
    std::size_t i = 0;
    const std::size_t n = subtags.size();
    const auto at = [&](std::size_t k) { return k < n ? subtags[k] : std::string_view(); };
    // A private-use part: "x" and at least one subtag of 1 to 8 letters or digits, to the end.
    const auto private_use_to_end = [&] { return is_private_use_mark(at(i)) && i + 1 < n; };
    if (private_use_to_end()) return true;

    const std::string_view language = at(i++);
    if (language.size() < 2 || !all_chars(language, is_ascii_alpha)) return false;
    if (language.size() <= 3) {
        for (int k = 0; k < 3 && is_extlang(at(i)); ++k) ++i;
    }
    if (is_script(at(i))) ++i;
    if (is_region(at(i))) ++i;
    while (i < n && is_variant(at(i))) ++i;
    // Extensions: a singleton other than "x", then subtags of 2 to 8 letters or digits.
    while (i < n && at(i).size() == 1 && !is_private_use_mark(at(i))) {
        const std::size_t first = ++i;
        while (i < n && at(i).size() >= 2) ++i;
        if (i == first) return false;
    }
    return i == n || private_use_to_end();
}

std::string detect_language_from_pages(const std::vector<OcrPageResult>& pages,
                                       std::optional<std::string_view> language_hint) {
    if (language_hint) return std::string(*language_hint);

    std::uint64_t total = 0, cjk = 0, hangul = 0, kana = 0;
    for (const OcrPageResult& page : pages) {
        for (const OcrLine& line : page.lines) {
            for (const char32_t cp : utf8_code_points(line.text)) {
                if (is_unicode_whitespace(cp)) continue;
                ++total;
                cjk += is_cjk_ideograph(cp) ? 1u : 0u;
                hangul += is_hangul_syllable(cp) ? 1u : 0u;
                kana += is_kana(cp) ? 1u : 0u;
            }
        }
    }
    if (total == 0) return "";
    // Whole percentages, rounded down.
    const auto percent = [total](std::uint64_t count) { return count * 100 / total; };
    if (percent(kana) >= 5) return "ja-JP";
    if (percent(hangul) >= 10) return "ko-KR";
    if (percent(cjk) < 12) return "";
    return "zh-CN";
}

}  // namespace ovra::ocr
