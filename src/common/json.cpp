// JSON: the compact writer and the readers that command arguments share.
#include "common.hpp"

#include <limits>
#include <nlohmann/json.hpp>

namespace ovra {

namespace json_read {

namespace {

// Limit, counted in bytes rather than characters, past which describe shortens a string value.
constexpr std::size_t kShownStringChars = 80;

Error value_error(std::string_view found, std::string_view expected) {
    return err("invalid value: " + std::string(found) + ", expected " + std::string(expected));
}

// Accepts both integer kinds the library stores, since a non-negative literal parses as unsigned
// while one set from a signed value may be signed; floats such as 3.0 fail as the wrong type. For
// u8, 300 gives "invalid value: integer `300`, expected u8", and -1 gives the same wording with
// `-1`.
template <class T>
Result<T> read_unsigned(const json& value, std::string_view expected) {
    std::uint64_t n = 0;
    if (value.is_number_unsigned()) {
        n = value.get<std::uint64_t>();
    } else if (value.is_number_integer()) {
        const auto i = value.get<std::int64_t>();
        if (i < 0) return value_error("integer `" + std::to_string(i) + "`", expected);
        n = static_cast<std::uint64_t>(i);
    } else {
        return err(invalid_type(value, expected));
    }
    // Every accepted value is first widened to 64 bits, so this one comparison bounds all three
    // widths.
    if (n > std::numeric_limits<T>::max()) return value_error("integer `" + std::to_string(n) + "`", expected);
    return static_cast<T>(n);
}

}  // namespace

// Names the kind of a JSON value for type errors, with the value itself for scalars; sequences and
// maps are named without their contents.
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
            return "floating point `" + json(value.get<double>()).dump() + "`";
        case json::value_t::string: {
            const auto& s = value.get_ref<const std::string&>();
            if (s.size() <= kShownStringChars) return "string " + json_compact(value);
            // The cut is stepped back off continuation bytes so that it lands on a lead byte. If
            // byte 80 continues a two-byte character begun at byte 79, cut becomes 79, and that
            // character is dropped whole before the ellipsis.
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
        // The first non-string stops the read and names its index: ["a", 3] gives "invalid type:
        // integer `3`, expected a string at element 1".
        if (!r) return err(r.error() + " at element " + std::to_string(i));
        out.push_back(std::move(r).value());
    }
    return out;
}

}  // namespace json_read

// Writes one line with no indentation. The replace handler writes U+FFFD for invalid UTF-8 in
// strings instead of throwing, so any value can be shown in a message.
std::string json_compact(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }
std::string json_compact(const ordered_json& value) {
    return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

}  // namespace ovra
