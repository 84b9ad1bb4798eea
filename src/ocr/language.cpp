#include <algorithm>
#include <cstdint>

#include "ocr.hpp"

namespace ovra::ocr {

namespace {

bool is_cjk_ideograph(char32_t cp) { return (cp >= 0x3400 && cp <= 0x4DBF) || (cp >= 0x4E00 && cp <= 0x9FFF); }
bool is_hangul_syllable(char32_t cp) { return cp >= 0xAC00 && cp <= 0xD7AF; }
bool is_kana(char32_t cp) { return cp >= 0x3040 && cp <= 0x30FF; }

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_alnum(char c) { return is_ascii_alpha(c) || (c >= '0' && c <= '9'); }

}  // namespace

bool is_language_tag(std::string_view text) {
    std::size_t start = 0;
    bool primary = true;
    while (true) {
        const std::size_t end = std::min(text.find('-', start), text.size());
        const std::string_view subtag = text.substr(start, end - start);
        if (subtag.size() < (primary ? 2u : 1u) || subtag.size() > 8) return false;
        for (char c : subtag) {
            if (primary ? !is_ascii_alpha(c) : !is_ascii_alnum(c)) return false;
        }
        primary = false;
        if (end == text.size()) return true;
        start = end + 1;
    }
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
