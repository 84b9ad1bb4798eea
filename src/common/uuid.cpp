// Version-4 UUIDs from the kernel's entropy source.
#include "common.hpp"

#include <sys/random.h>

#include <cerrno>
#include <stdexcept>

namespace ovra {

namespace {
// getrandom may return fewer bytes than asked, so it is called until n bytes arrive. An
// interrupted call is retried, and any other failure throws.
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
    // The high nibble of byte 6 becomes 4 and the top two bits of byte 8 become binary 10, marking
    // the version and variant of a version-4 UUID.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (int k = 0; k < 16; ++k) {
        // Hyphens before bytes 4, 6, 8 and 10 give groups of 8-4-4-4-12 hex digits, 36 characters
        // in all; without them the result has 32.
        if (hyphens && (k == 4 || k == 6 || k == 8 || k == 10)) out += '-';
        out += kHex[b[k] >> 4];
        out += kHex[b[k] & 0x0F];
    }
    return out;
}
}  // namespace

std::string uuid_v4_hex() { return uuid_v4_impl(false); }
std::string uuid_v4_hyphenated() { return uuid_v4_impl(true); }

}  // namespace ovra
