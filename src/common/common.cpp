/*
 * Provides the shared helpers for UTF-8 handling, path display, environment and bundle queries,
 * random UUIDs, descriptor I/O, atomic file replacement and typed JSON reading.
 * utf8_sequence_length is the single validity test: walk_utf8, is_valid_utf8,
 * trim_unicode_whitespace and quoted_path all step through text by the lengths it returns.
 * utf8_invalid_length only decides how many bytes one replacement character swallows.
 * replace_file_atomically builds on UniqueFd, uuid_v4_hex and sync_dir. The JSON readers turn
 * every mismatch into an Error message built from describe. No function keeps state between calls.
 */
#include "common.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <vector>

namespace ovra {

namespace {

// Length of the valid UTF-8 sequence starting at s[i], or 0 when the bytes there are not valid.
size_t utf8_sequence_length(std::string_view s, size_t i) {
    // Casting to unsigned char keeps the comparisons with 0x80 and above correct where char is
    // signed; callers must pass i < s.size().
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = byte(i);
    if (c < 0x80) return 1;
    size_t n;
    uint32_t cp;
    // Lead bytes 110xxxxx, 1110xxxx and 11110xxx start 2, 3 and 4 byte sequences; continuation
    // bytes and 0xF8 and above fall to the last branch and are invalid.
    if ((c & 0xE0) == 0xC0) {
        n = 2;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid.
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        // For "é" (C3 A9), cp starts as 0x03 and becomes (0x03 << 6) | 0x29 = 0xE9.
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    // An overlong form such as C0 80 decodes to 0 in two bytes and is rejected, so each code point
    // has exactly one accepted encoding.
    const bool overlong = (n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000);
    // Surrogates and values past U+10FFFF are rejected; for example, F4 90 80 80 decodes to
    // 0x110000.
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

// Length of the maximal invalid prefix to replace with one U+FFFD (WHATWG / Rust style: the longest
// prefix of a valid sequence, at least one byte).
size_t utf8_invalid_length(std::string_view s, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = byte(i);
    size_t need;
    // lo and hi bound only the first continuation byte; the later ones take the full 80..BF range.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 2;
        // Narrowing these ranges makes the accepted prefixes match utf8_sequence_length exactly:
        // E0 needs A0 or above (not overlong), ED at most 9F (no surrogates), F0 at least 90, F4
        // at most 8F (not past U+10FFFF).
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 3;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        // C0, C1, F5..FF and stray continuation bytes each count as a one-byte invalid run.
        return 1;
    }
    size_t k = 1;
    // k counts the lead byte plus each accepted continuation byte. For E2 82 41, 0x82 is accepted
    // and 0x41 is not, so 2 is returned: E2 82 become one U+FFFD and 0x41 is read next.
    for (; k <= need && i + k < s.size(); ++k) {
        const unsigned char b = byte(i + k);
        const unsigned char l = (k == 1) ? lo : 0x80;
        const unsigned char h = (k == 1) ? hi : 0xBF;
        if (b < l || b > h) break;
    }
    return k;
}

void append_codepoint_escape(std::string& out, uint32_t cp) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(cp));
    out += buf;
}

// Does no checking; n must come from utf8_sequence_length, and any n other than 1 to 3 is decoded
// as four bytes.
uint32_t decode_codepoint(std::string_view s, size_t i, size_t n) {
    const auto b = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(s[i + k])); };
    switch (n) {
        case 1:
            return b(0);
        case 2:
            return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
        case 3:
            return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
        default:
            return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    }
}

// Visits the text in order: valid(i, n) for each valid sequence of n bytes at i, invalid() for each
// invalid run that utf8_lossy replaces with one U+FFFD.
template <class Valid, class Invalid>
void walk_utf8(std::string_view s, Valid valid, Invalid invalid) {
    // Both branches advance i by at least one byte, so the walk always ends.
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

// Characters written as \u{..} in quoted paths: control characters, the invisible format characters,
// every separator but the plain space (a no-break or ideographic space would pass for a blank),
// private-use characters and noncharacters, none of which shows what the path holds.
bool needs_unicode_escape(uint32_t cp) {
    // C0 controls and DEL; the next line takes the C1 controls.
    if (cp < 0x20 || cp == 0x7F) return true;
    if (cp >= 0x80 && cp <= 0x9F) return true;
    // Separators other than U+0020.
    if (cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x202F || cp == 0x205F || cp == 0x3000)
        return true;
    // Format characters.
    if (cp == 0xAD || (cp >= 0x0600 && cp <= 0x0605) || cp == 0x061C || cp == 0x06DD || cp == 0x070F || cp == 0x0890 ||
        cp == 0x0891 || cp == 0x08E2 || cp == 0x180E)
        return true;
    // Zero-width characters, line and paragraph separators, bidirectional embedding and isolate
    // controls, and invisible operators.
    if ((cp >= 0x200B && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x2064) ||
        (cp >= 0x2066 && cp <= 0x206F))
        return true;
    if (cp == 0xFEFF || (cp >= 0xFFF9 && cp <= 0xFFFB)) return true;
    if (cp == 0x110BD || cp == 0x110CD || (cp >= 0x13430 && cp <= 0x1343F) || (cp >= 0x1BCA0 && cp <= 0x1BCA3) ||
        (cp >= 0x1D173 && cp <= 0x1D17A))
        return true;
    // The tag characters.
    if (cp >= 0xE0000 && cp <= 0xE007F) return true;
    // Private use.
    if ((cp >= 0xE000 && cp <= 0xF8FF) || cp >= 0xF0000) return true;
    // Noncharacters.
    if ((cp >= 0xFDD0 && cp <= 0xFDEF) || (cp & 0xFFFE) == 0xFFFE) return true;
    // The noncharacter test above masks the low bit, so it matches the last two code points of
    // every plane: 0x1FFFF & 0xFFFE == 0x1FFFE.
    return false;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    // The reserve is only a hint; a lone invalid byte grows to three bytes of U+FFFD.
    out.reserve(bytes.size());
    walk_utf8(
        bytes, [&](size_t i, size_t n) { out.append(bytes.substr(i, n)); }, [&] { out += "\xEF\xBF\xBD"; });
    return out;
}

// Stops at the first invalid sequence; empty input is valid.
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
    // Each code point takes at least one byte, so the byte count bounds the result.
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
    // An invalid byte stops the scan, so invalid bytes at the front are kept.
    while (begin < text.size()) {
        const size_t n = utf8_sequence_length(text, begin);
        if (n == 0 || !is_unicode_whitespace(static_cast<char32_t>(decode_codepoint(text, begin, n)))) break;
        begin += n;
    }
    size_t end = text.size();
    // Example: for "a" C2 A0, start walks back from the A0 byte to the C2 byte; the sequence there
    // has length 2, equal to end - start, and U+00A0 is white space, so end drops to 1 and the
    // result is "a". The n != end - start test rejects a start whose sequence does not end exactly
    // at end.
    while (end > begin) {
        size_t start = end - 1;
        while (start > begin && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        const size_t n = utf8_sequence_length(text, start);
        if (n != end - start || !is_unicode_whitespace(static_cast<char32_t>(decode_codepoint(text, start, n)))) break;
        end = start;
    }
    // end never passes below begin, so the length is never negative.
    return text.substr(begin, end - begin);
}

std::string unknown_profile_error(std::string_view id) {
    // With the three profiles the list reads "ua1", "ua2" or "wcag22": ", " comes before each
    // later id and " or " before the last.
    std::string out = "Unknown validation flavour \"" + std::string(id) + "\" (expected ";
    const std::size_t n = std::size(kProfiles);
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) out += i + 1 == n ? " or " : ", ";
        out += "\"" + std::string(kProfiles[i].id) + "\"";
    }
    return out + ")";
}

std::string strip_windows_verbatim_prefix(std::string_view path) {
    static constexpr std::string_view kUnc = "\\\\?\\UNC\\";
    static constexpr std::string_view kVerbatim = "\\\\?\\";
    // The UNC prefix is tested first because it also begins with the plain verbatim prefix. Both
    // prefixes are ASCII, so cutting the decoded text at the prefix length removes exactly the
    // prefix: \\?\UNC\srv\share becomes \\srv\share.
    if (path.substr(0, kUnc.size()) == kUnc) {
        return "\\\\" + utf8_lossy(path).substr(kUnc.size());
    }
    if (path.substr(0, kVerbatim.size()) == kVerbatim) {
        return utf8_lossy(path).substr(kVerbatim.size());
    }
    return std::string(path);
}

std::string quoted_path(std::string_view path) {
    std::string out = "\"";
    size_t i = 0;
    while (i < path.size()) {
        const size_t n = utf8_sequence_length(path, i);
        // Each invalid byte is shown on its own as \xHH, unlike utf8_lossy, which folds a run into
        // one character.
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
                    // Printable characters are copied as their original bytes.
                    out.append(path.substr(i, n));
                }
        }
        i += n;
    }
    out += '"';
    return out;
}

std::string quoted_path_list(const std::vector<std::string>& paths) {
    std::string out = "[";
    // An empty list gives "[]".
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
        // Example: "/a/b/./" loses its slash to "/a/b/.", then the dot to "/a/b/", then the slash
        // to "/a/b", giving "b". The size check keeps a lone "/" intact.
        if (path.size() >= 2 && path.substr(path.size() - 2) == "/.") {
            path.remove_suffix(1);
            continue;
        }
        break;
    }
    if (path.empty() || path == "/" || path == ".") return std::nullopt;
    const size_t slash = path.rfind('/');
    // A path without a slash is its own last component.
    std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // Names such as "a/.." have no file name of their own.
    if (last.empty() || last == "..") return std::nullopt;
    return std::string(last);
}

const char* build_target_arch() {
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "aarch64";
#elif defined(__i386__)
    return "i686";
#else
    return "unknown";
#endif
}

std::string temp_dir() {
    const char* t = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    if (t != nullptr && *t != '\0') return strip_windows_verbatim_prefix(t);
    return "/tmp";
}

std::optional<std::string> executable_dir() {
    std::vector<char> buf(4096);
    // readlink does not add a terminating NUL, so the length it returns bounds the copied path.
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0) return std::nullopt;
    std::string path(buf.data(), static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return std::nullopt;
    // An executable directly under the root gives "/", not an empty string.
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

bool is_bundle_dir(const std::string& dir) {
    struct stat st {};
    // stat follows links, so a link to a regular marker file also counts.
    return ::stat((dir + "/" + kBundleMarker).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool running_from_bundle() {
    const auto dir = executable_dir();
    return dir && is_bundle_dir(*dir);
}

std::string os_error_text(int error_number) {
    char buf[256];
    // GNU strerror_r returns the message pointer (which may or may not be buf).
    const char* msg = strerror_r(error_number, buf, sizeof buf);
    return std::string(msg) + " (os error " + std::to_string(error_number) + ")";
}

namespace {
// Repeats after a partial read or an interrupted call; any other failure throws.
void random_bytes(unsigned char* out, size_t n) {
    size_t got = 0;
    while (got < n) {
        const ssize_t r = getrandom(out + got, n - got, 0);
        if (r < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("getrandom failed: " + os_error_text(errno));
        }
        got += static_cast<size_t>(r);
    }
}

std::string uuid_v4_impl(bool hyphens) {
    unsigned char b[16];
    random_bytes(b, sizeof b);
    // Sets the version nibble to 4 and the variant bits to 10, as RFC 4122 requires for random
    // UUIDs.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (int k = 0; k < 16; ++k) {
        // Hyphens before bytes 4, 6, 8 and 10 give hex groups of 8-4-4-4-12.
        if (hyphens && (k == 4 || k == 6 || k == 8 || k == 10)) out += '-';
        out += kHex[b[k] >> 4];
        out += kHex[b[k] & 0x0F];
    }
    return out;
}
}  // namespace

std::string uuid_v4_hex() { return uuid_v4_impl(false); }
std::string uuid_v4_hyphenated() { return uuid_v4_impl(true); }

// ---------------------------------------------------------------------------------------------
// Files

std::string io_error_text(int code) {
    // kWriteZero is negative, so it cannot collide with an errno value.
    if (code == kWriteZero) return "failed to write whole buffer";
    return os_error_text(code);
}

UniqueFd::~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
}

int UniqueFd::close_checked() {
    const int fd = fd_;
    // fd_ is cleared before closing, so the destructor never closes the same number again.
    fd_ = -1;
    return ::close(fd) == 0 ? 0 : errno;
}

int write_fully(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (w < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // A write that stores nothing would otherwise repeat forever, so it ends the loop with
        // kWriteZero.
        if (w == 0) return kWriteZero;
        done += static_cast<size_t>(w);
    }
    return 0;
}

int copy_fd(int in, int out, std::size_t chunk) {
    std::vector<char> buf(chunk);
    for (;;) {
        const ssize_t n = ::read(in, buf.data(), buf.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return 0;
        // A read of n bytes is written whole before the next read; the first read or write error
        // is returned as its code.
        if (const int e = write_fully(out, std::string_view(buf.data(), static_cast<size_t>(n))); e != 0) return e;
    }
}

namespace {
std::string parent_folder(const std::string& path) {
    const size_t slash = path.rfind('/');
    // "a.pdf" gives ".", "/a.pdf" gives "/" and "x/y/a.pdf" gives "x/y".
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}
}  // namespace

void sync_dir(const std::string& dir) {
    // O_DIRECTORY makes anything other than a folder fail to open; any failure is ignored.
    UniqueFd d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (d.valid()) ::fsync(d.get());
}

int replace_file_atomically(const std::string& dest, const std::function<int(int fd)>& fill) {
    std::string target = dest;
    struct stat lst {};
    // Resolving the link makes the rename replace the file it names rather than the link. When
    // realpath fails, as for a link that points nowhere, target stays dest, stat fails, and the
    // rename replaces the link itself.
    if (::lstat(dest.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
        if (char* real = ::realpath(dest.c_str(), nullptr)) {
            target = real;
            std::free(real);
        }
    }

    struct stat st {};
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        // Folders fail here with the system's text; devices and pipes are written in place.
        UniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
        if (!out.valid()) return errno;
        if (const int e = fill(out.get()); e != 0) return e;
        return out.close_checked();
    }
    if (exists) {
        // The existing file must be one we may write, as an in-place write would require.
        UniqueFd probe(::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
        if (!probe.valid()) return errno;
    }

    // The temporary file sits beside the target, so the rename stays within one file system.
    const std::string dir = parent_folder(target);
    std::string temp;
    try {
        temp = dir + "/.ovra-export-" + uuid_v4_hex() + ".tmp";
    } catch (const std::exception&) {
        return EIO;
    }
    // O_EXCL makes the open fail rather than reuse a file that already has this name.
    UniqueFd out(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!out.valid()) return errno;  // nothing was created
    // A new file gets the default mode under the umask; a replaced one keeps its own.
    int e = exists && ::fchmod(out.get(), st.st_mode & 07777) != 0 ? errno : 0;
    if (e == 0) e = fill(out.get());
    // Syncing before the rename keeps the new name from pointing at unwritten data after a crash.
    if (e == 0 && ::fsync(out.get()) != 0) e = errno;
    if (e == 0) e = out.close_checked();
    // Each failure after the temporary file exists removes it before returning the code.
    if (e != 0) {
        ::unlink(temp.c_str());
        return e;
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        e = errno;
        ::unlink(temp.c_str());
        return e;
    }
    // Flushes the folder so the renamed entry itself is stored.
    sync_dir(dir);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// JSON reading

namespace json_read {

namespace {

// Longer strings are cut in describe and marked with an ellipsis.
constexpr std::size_t kShownStringChars = 80;

Error value_error(std::string_view found, std::string_view expected) {
    return err("invalid value: " + std::string(found) + ", expected " + std::string(expected));
}

template <class T>
Result<T> read_unsigned(const json& value, std::string_view expected) {
    std::uint64_t n = 0;
    // A non-negative integer may be stored as signed or as unsigned, so both are accepted.
    if (value.is_number_unsigned()) {
        n = value.get<std::uint64_t>();
    } else if (value.is_number_integer()) {
        const auto i = value.get<std::int64_t>();
        if (i < 0) return value_error("integer `" + std::to_string(i) + "`", expected);
        n = static_cast<std::uint64_t>(i);
    } else {
        // Floats, strings and everything else are type errors, even 1.0.
        return err(invalid_type(value, expected));
    }
    // Example: 300 read as u8 gives "invalid value: integer `300`, expected u8".
    if (n > std::numeric_limits<T>::max()) return value_error("integer `" + std::to_string(n) + "`", expected);
    return static_cast<T>(n);
}

}  // namespace

std::string describe(const json& value) {
    switch (value.type()) {
        case json::value_t::null:
            return "null";
        case json::value_t::boolean:
            return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
        case json::value_t::number_integer:
            return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
        case json::value_t::number_unsigned:
            return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
        case json::value_t::number_float:
            // Dumping the double again shows it in JSON number form.
            return "floating point `" + json(value.get<double>()).dump() + "`";
        case json::value_t::string: {
            const auto& s = value.get_ref<const std::string&>();
            if (s.size() <= kShownStringChars) return "string " + json_compact(value);
            std::size_t cut = kShownStringChars;
            while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;  // whole characters
            return "string " + json_compact(json(s.substr(0, cut))) + "…";
        }
        case json::value_t::array:
            return "sequence";
        case json::value_t::object:
            return "map";
        default:
            return "a value";
    }
}

std::string invalid_type(const json& found, std::string_view expected) {
    return "invalid type: " + describe(found) + ", expected " + std::string(expected);
}

Result<std::string> text(const json& value) {
    if (!value.is_string()) return err(invalid_type(value, "a string"));
    return value.get<std::string>();
}

Result<bool> boolean(const json& value) {
    if (!value.is_boolean()) return err(invalid_type(value, "a boolean"));
    return value.get<bool>();
}

Result<std::uint64_t> u64(const json& value) { return read_unsigned<std::uint64_t>(value, "u64"); }
Result<std::uint16_t> u16(const json& value) { return read_unsigned<std::uint16_t>(value, "u16"); }
Result<std::uint8_t> u8(const json& value) { return read_unsigned<std::uint8_t>(value, "u8"); }

Result<std::vector<std::string>> text_list(const json& value) {
    if (!value.is_array()) return err(invalid_type(value, "a sequence"));
    std::vector<std::string> out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        auto r = text(value[i]);
        // Example: a number at index 2 gives "invalid type: integer `5`, expected a string at
        // element 2".
        if (!r) return err(r.error() + " at element " + std::to_string(i));
        out.push_back(std::move(r).value());
    }
    return out;
}

}  // namespace json_read

// dump(-1) writes without indentation, and error_handler_t::replace puts U+FFFD in place of
// invalid UTF-8 instead of throwing.
std::string json_compact(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }
std::string json_compact(const ordered_json& value) {
    return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

}  // namespace ovra
