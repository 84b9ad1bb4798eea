// Text: UTF-8 checks, lossy decoding and Unicode white space.
#include "common.hpp"
#include "utf8_decode.hpp"

namespace ovra {

using detail::decode_codepoint;
using detail::utf8_sequence_length;

namespace {

// Length of the maximal invalid prefix to replace with one U+FFFD (the longest prefix of a valid
// sequence, at least one byte: Unicode's "maximal subpart" practice, which the WHATWG decoder follows).
size_t utf8_invalid_length(std::string_view s, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = byte(i);
    size_t need;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 2;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 3;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 1;
    }
    size_t k = 1;
    for (; k <= need && i + k < s.size(); ++k) {
        const unsigned char b = byte(i + k);
        const unsigned char l = (k == 1) ? lo : 0x80;
        const unsigned char h = (k == 1) ? hi : 0xBF;
        if (b < l || b > h) break;
    }
    return k;
}

// Visits the text in order: valid(i, n) for each valid sequence of n bytes at i, invalid() for each
// invalid run that utf8_lossy replaces with one U+FFFD.
template <class Valid, class Invalid>
void walk_utf8(std::string_view s, Valid valid, Invalid invalid) {
    size_t i = 0;
    while (i < s.size()) {
        const size_t n = utf8_sequence_length(s, i);
        if (n > 0) {
            valid(i, n);
            i += n;
        } else {
            invalid();
            i += utf8_invalid_length(s, i);
        }
    }
}
}  // namespace

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    walk_utf8(
        bytes, [&](size_t i, size_t n) { out.append(bytes.substr(i, n)); }, [&] { out += "\xEF\xBF\xBD"; });
    return out;
}

bool is_valid_utf8(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        const size_t n = utf8_sequence_length(bytes, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::u32string utf8_code_points(std::string_view bytes) {
    std::u32string out;
    out.reserve(bytes.size());
    walk_utf8(
        bytes, [&](size_t i, size_t n) { out += static_cast<char32_t>(decode_codepoint(bytes, i, n)); },
        [&] { out += U'\uFFFD'; });
    return out;
}

bool is_unicode_whitespace(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

std::string_view trim_unicode_whitespace(std::string_view text) {
    // Every white space character is a valid sequence, so stepping by sequence lengths from the front and
    // by continuation bytes from the back finds the same boundaries a full decode would.
    size_t begin = 0;
    while (begin < text.size()) {
        const size_t n = utf8_sequence_length(text, begin);
        if (n == 0 || !is_unicode_whitespace(static_cast<char32_t>(decode_codepoint(text, begin, n)))) break;
        begin += n;
    }
    size_t end = text.size();
    while (end > begin) {
        size_t start = end - 1;
        while (start > begin && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        const size_t n = utf8_sequence_length(text, start);
        if (n != end - start || !is_unicode_whitespace(static_cast<char32_t>(decode_codepoint(text, start, n)))) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}
}  // namespace ovra
