#include "minisign.hpp"

#include <sodium.h>

#include <cstring>
#include <vector>

namespace ovra {

namespace {

bool sodium_ready() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    while (!lines.empty() && trim(lines.back()).empty()) lines.pop_back();
    return lines;
}

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

// The text itself when it already is a minisign file, else its base64 decoding when that is one.
std::optional<std::string> as_minisign_file(std::string_view text) {
    text = trim(text);
    if (text.substr(0, kUntrusted.size()) == kUntrusted) return std::string(text);
    auto decoded = base64_decode(text);
    if (decoded && decoded->substr(0, kUntrusted.size()) == kUntrusted) return decoded;
    return std::nullopt;
}

}  // namespace

std::optional<std::string> base64_decode(std::string_view text) {
    if (!sodium_ready()) return std::nullopt;
    text = trim(text);
    std::string out(text.size() / 4 * 3 + 3, '\0');
    std::size_t len = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                          &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
        return std::nullopt;
    }
    out.resize(len);
    return out;
}

std::string base64_encode(std::string_view bytes) {
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(std::strlen(out.c_str()));
    return out;
}

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text) {
    std::string key_line;
    if (auto file = as_minisign_file(text)) {
        auto lines = lines_of(*file);
        if (lines.size() != 2) return err("Update public key is not a minisign public key");
        key_line = std::string(trim(lines[1]));
    } else {
        key_line = std::string(trim(text));
    }
    auto raw = base64_decode(key_line);
    if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd') {
        return err("Update public key is not a minisign Ed25519 public key");
    }
    MinisignPublicKey key;
    std::memcpy(key.key_id.data(), raw->data() + 2, 8);
    std::memcpy(key.key.data(), raw->data() + 10, 32);
    return key;
}

Result<std::string> minisign_verify(const MinisignPublicKey& key, std::string_view signature_text,
                                    std::string_view data) {
    if (!sodium_ready()) return err("Signature check unavailable: libsodium failed to initialise");
    auto file = as_minisign_file(signature_text);
    if (!file) return err("Update signature is not a minisign signature");
    auto lines = lines_of(*file);
    if (lines.size() != 4 || lines[2].substr(0, kTrusted.size()) != kTrusted) {
        return err("Update signature is not a minisign signature");
    }
    auto sig = base64_decode(lines[1]);
    if (!sig || sig->size() != 74) return err("Update signature is not a minisign signature");
    if ((*sig)[0] != 'E' || (*sig)[1] != 'D') {
        return err("Update signature uses an unsupported algorithm (only prehashed Ed25519 is accepted)");
    }
    if (std::memcmp(sig->data() + 2, key.key_id.data(), 8) != 0) {
        return err("Update signature was made with a different key than the trusted one");
    }
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
    const auto* sig_bytes = reinterpret_cast<const unsigned char*>(sig->data() + 10);
    if (crypto_sign_verify_detached(sig_bytes, hash, sizeof hash, key.key.data()) != 0) {
        return err("Update signature verification failed: the download does not match its signature");
    }
    std::string_view trusted = lines[2].substr(kTrusted.size());
    auto global = base64_decode(lines[3]);
    if (!global || global->size() != 64) return err("Update signature is not a minisign signature");
    std::string signed_comment(sig->data() + 10, 64);
    signed_comment.append(trusted);
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                    reinterpret_cast<const unsigned char*>(signed_comment.data()),
                                    signed_comment.size(), key.key.data()) != 0) {
        return err("Update signature verification failed: the trusted comment was altered");
    }
    return std::string(trusted);
}

}  // namespace ovra
