// Paths: the verbatim-prefix normaliser, the quoted form that messages use, the last component, the
// temporary folder.
#include "common.hpp"

#include <cstdio>
#include <cstdlib>

#include "utf8_decode.hpp"

namespace ovra {

using detail::decode_codepoint;
using detail::utf8_sequence_length;

namespace {

void append_codepoint_escape(std::string& out, uint32_t cp) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(cp));
    out += buf;
}

// Characters written as \u{..} in quoted paths: control characters, the invisible format characters,
// every separator but the plain space (a no-break or ideographic space would pass for a blank),
// private-use characters and noncharacters, none of which shows what the path holds.
bool needs_unicode_escape(uint32_t cp) {
    // These are the C0 control characters and DEL; the C1 range follows on the next line.
    if (cp < 0x20 || cp == 0x7F) return true;
    if (cp >= 0x80 && cp <= 0x9F) return true;
    // Separators other than U+0020.
    if (cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x202F || cp == 0x205F || cp == 0x3000)
        return true;
    // Format characters.
    if (cp == 0xAD || (cp >= 0x0600 && cp <= 0x0605) || cp == 0x061C || cp == 0x06DD || cp == 0x070F || cp == 0x0890 ||
        cp == 0x0891 || cp == 0x08E2 || cp == 0x180E)
        return true;
    if ((cp >= 0x200B && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x2064) ||
        (cp >= 0x2066 && cp <= 0x206F))
        return true;
    if (cp == 0xFEFF || (cp >= 0xFFF9 && cp <= 0xFFFB)) return true;
    if (cp == 0x110BD || cp == 0x110CD || (cp >= 0x13430 && cp <= 0x1343F) || (cp >= 0x1BCA0 && cp <= 0x1BCA3) ||
        (cp >= 0x1D173 && cp <= 0x1D17A))
        return true;
    if (cp >= 0xE0000 && cp <= 0xE007F) return true;
    // Private use.
    if ((cp >= 0xE000 && cp <= 0xF8FF) || cp >= 0xF0000) return true;
    // Noncharacters.
    if ((cp >= 0xFDD0 && cp <= 0xFDEF) || (cp & 0xFFFE) == 0xFFFE) return true;
    return false;
}

}  // namespace

// The UNC form is tested first because it also begins with the shorter prefix: \\?\UNC\host\share
// becomes \\host\share, and \\?\C:\x becomes C:\x. Only a stripped path passes through utf8_lossy,
// which turns invalid bytes into U+FFFD. Both prefixes are ASCII, so cutting after the conversion
// removes exactly the prefix.
std::string strip_windows_verbatim_prefix(std::string_view path) {
    static constexpr std::string_view kUnc = "\\\\?\\UNC\\";
    static constexpr std::string_view kVerbatim = "\\\\?\\";
    if (path.substr(0, kUnc.size()) == kUnc) {
        return "\\\\" + utf8_lossy(path).substr(kUnc.size());
    }
    if (path.substr(0, kVerbatim.size()) == kVerbatim) {
        return utf8_lossy(path).substr(kVerbatim.size());
    }
    return std::string(path);
}

// Each byte that starts no valid sequence is written as \xNN in uppercase hex and skipped on its
// own. A lone 0xFF gives \xFF, and decoding resumes at the next byte.
std::string quoted_path(std::string_view path) {
    std::string out = "\"";
    size_t i = 0;
    while (i < path.size()) {
        const size_t n = utf8_sequence_length(path, i);
        if (n == 0) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned>(static_cast<unsigned char>(path[i])));
            out += buf;
            ++i;
            continue;
        }
        const uint32_t cp = decode_codepoint(path, i, n);
        switch (cp) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            case 0:
                out += "\\0";
                break;
            default:
                if (needs_unicode_escape(cp)) {
                    append_codepoint_escape(out, cp);
                } else {
                    // Any other character is copied as its original bytes.
                    out.append(path.substr(i, n));
                }
        }
        i += n;
    }
    out += '"';
    return out;
}

// An empty list gives [], and two paths give ["a", "b"], each in the quoted form.
std::string quoted_path_list(const std::vector<std::string>& paths) {
    std::string out = "[";
    for (size_t k = 0; k < paths.size(); ++k) {
        if (k > 0) out += ", ";
        out += quoted_path(paths[k]);
    }
    out += "]";
    return out;
}

std::optional<std::string> file_name(std::string_view path) {
    // Trailing slashes and trailing "." components name nothing of their own: "/a/b/." is "b".
    for (;;) {
        while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
        // Dropping the dot leaves a trailing slash for the next pass, so "/." becomes "/", which
        // names nothing.
        if (path.size() >= 2 && path.substr(path.size() - 2) == "/.") {
            path.remove_suffix(1);
            continue;
        }
        break;
    }
    if (path.empty() || path == "/" || path == ".") return std::nullopt;
    const size_t slash = path.rfind('/');
    std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // A last component of ".." names a parent rather than an entry, so "a/.." gives nothing.
    if (last.empty() || last == "..") return std::nullopt;
    return std::string(last);
}

// An empty TMPDIR counts as unset; a set one has any verbatim prefix removed before use.
std::string temp_dir() {
    const char* t = std::getenv("TMPDIR");
    if (t != nullptr && *t != '\0') return strip_windows_verbatim_prefix(t);
    return "/tmp";
}

}  // namespace ovra
