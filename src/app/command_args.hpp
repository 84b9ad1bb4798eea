// Decoding a command's JSON arguments into typed values, with argument errors that name the command
// and the argument. Used by the dispatcher's route table.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "common.hpp"
#include "dispatcher.hpp"

namespace ovra {

// A failed decode; the message is the full text sent to the page.
class ArgumentError : public std::exception {
public:
    explicit ArgumentError(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& message() const { return message_; }

private:
    std::string message_;
};

// How a value looks in type errors, and "invalid type: {found}, expected {expected}".
using json_read::describe;
using json_read::invalid_type;

// Plain value readers shared with record readers: the common JSON readers, under the names the decoders use.
inline Result<std::string> read_text(const json& value) { return json_read::text(value); }
inline Result<bool> read_bool(const json& value) { return json_read::boolean(value); }
inline Result<std::uint64_t> read_u64(const json& value) { return json_read::u64(value); }
inline Result<std::uint16_t> read_u16(const json& value) { return json_read::u16(value); }
inline Result<std::uint8_t> read_u8(const json& value) { return json_read::u8(value); }
// A JSON array whose every element `element(const json&)` reads; an element's failure carries
// " at element {i}".
template <class Reader>
auto read_list(const json& value, Reader element)
    -> Result<std::vector<std::decay_t<decltype(element(value).value())>>> {
    using T = std::decay_t<decltype(element(value).value())>;
    if (!value.is_array()) return err(invalid_type(value, "a sequence"));
    std::vector<T> out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        auto r = element(value[i]);
        if (!r) return err(r.error() + " at element " + std::to_string(i));
        out.push_back(std::move(r).value());
    }
    return out;
}
Result<std::vector<std::string>> read_text_list(const json& value);
Result<std::vector<std::uint64_t>> read_u64_list(const json& value);
Result<std::array<double, 4>> read_norm_box(const json& value);

// Parses JSON text and records every key that occurs twice in one object, as its path of object keys
// from the root (array positions are not part of the path).
struct StrictParse {
    json value;
    std::vector<std::vector<std::string>> duplicate_keys;
};
// Throws nlohmann::json::parse_error on malformed text.
StrictParse parse_json_recording_duplicates(std::string_view text);

// Decodes the arguments of one call in the order they are asked for. Every accessor throws
// ArgumentError on the first failure.
class CommandArgs {
public:
    CommandArgs(std::string_view command, const json& args, std::vector<std::vector<std::string>> duplicate_keys);

    // Arguments that decode nothing: each accessor appends its key to `listed` and returns an empty value, so
    // running a command's decoding on them lists the arguments it reads.
    static CommandArgs listing(std::string_view command, std::vector<CommandArgument>& listed);

    std::string text(const char* key);
    std::optional<std::string> opt_text(const char* key);
    bool boolean(const char* key);
    std::optional<bool> opt_bool(const char* key);
    std::uint64_t u64(const char* key);
    std::optional<std::uint64_t> opt_u64(const char* key);
    std::optional<std::uint16_t> opt_u16(const char* key);
    std::vector<std::string> text_list(const char* key);
    std::vector<std::uint64_t> u64_list(const char* key);
    std::array<double, 4> norm_box(const char* key);
    std::optional<json> opt_any(const char* key);

    // A required argument read by a record reader: `reader(const json&)` returns a Result with the
    // value or the reader's message.
    template <class Reader>
    auto record(const char* key, Reader reader) {
        using T = std::decay_t<decltype(reader(std::declval<const json&>()).value())>;
        const json* v = required(key);
        if (!v) return T{};
        auto r = reader(*v);
        if (!r) fail(key, r.error());
        return std::move(r).value();
    }

    // Fails when a key this command did not read was duplicated. Call after the last argument.
    void finish();

    [[noreturn]] void fail(std::string_view key, std::string_view description) const;

private:
    const json* required(const char* key);        // nullptr only when listing
    const json* optional_value(const char* key);  // nullptr when absent or null
    void check_duplicates(std::string_view key);

    std::string command_;
    const json& args_;
    std::vector<std::vector<std::string>> duplicates_;
    std::vector<CommandArgument>* listed_ = nullptr;
};

// The error texts of the dispatcher.
std::string invalid_args_message(std::string_view command, std::string_view key, std::string_view description);
std::string missing_key_message(std::string_view command, std::string_view key);

}  // namespace ovra
