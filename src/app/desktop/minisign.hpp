// Minisign signatures (Ed25519 over the BLAKE2b-512 hash of the data, with a signed trusted comment),
// the format update bundles are signed in.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common.hpp"

namespace ovra {

struct MinisignPublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

// Accepts the two-line public-key file, its base64 form (how the key is configured), or the bare
// key line.
Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text);

// Verifies `data` against a signature file (four lines, or their base64 form). Only the prehashed
// "ED" form is accepted; the trusted comment's signature must hold too. Returns the trusted comment.
Result<std::string> minisign_verify(const MinisignPublicKey& key, std::string_view signature_text,
                                    std::string_view data);

// Standard base64 without line breaks; nothing when the text is not base64.
std::optional<std::string> base64_decode(std::string_view text);
std::string base64_encode(std::string_view bytes);

}  // namespace ovra
