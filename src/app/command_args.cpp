#include "command_args.hpp"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>

namespace ovra {

namespace {

Error value_error(std::string_view found, std::string_view expected) {
    return err("invalid value: " + std::string(found) + ", expected " + std::string(expected));
}

}  // namespace

Result<std::vector<std::string>> read_text_list(const json& value) { return read_list(value, read_text); }

Result<std::vector<std::uint64_t>> read_u64_list(const json& value) { return read_list(value, read_u64); }

Result<std::array<double, 4>> read_norm_box(const json& value) {
    constexpr std::string_view expected = "an array of exactly 4 numbers";
    if (!value.is_array()) return err(invalid_type(value, expected));
    if (value.size() != 4)
        return err("invalid length " + std::to_string(value.size()) + ", expected " + std::string(expected));
    std::array<double, 4> box{};
    for (std::size_t i = 0; i < 4; ++i) {
        const json& v = value[i];
        if (!v.is_number()) return err(invalid_type(v, "a number") + " at element " + std::to_string(i));
        const double d = v.get<double>();
        if (!std::isfinite(d)) return value_error(describe(v), "a finite number");
        box[i] = d;
    }
    return box;
}

StrictParse parse_json_recording_duplicates(std::string_view text) {
    struct Frame {
        bool object = false;
        std::set<std::string> keys;
        std::string current_key;
    };
    std::vector<Frame> frames;
    std::vector<std::vector<std::string>> duplicates;

    auto callback = [&](int /*depth*/, json::parse_event_t event, json& parsed) -> bool {
        switch (event) {
            case json::parse_event_t::object_start:
                frames.push_back(Frame{true, {}, {}});
                break;
            case json::parse_event_t::array_start:
                frames.push_back(Frame{false, {}, {}});
                break;
            case json::parse_event_t::object_end:
            case json::parse_event_t::array_end:
                if (!frames.empty()) frames.pop_back();
                break;
            case json::parse_event_t::key: {
                if (frames.empty()) break;
                Frame& top = frames.back();
                std::string key = parsed.get<std::string>();
                if (!top.keys.insert(key).second) {
                    std::vector<std::string> path;
                    for (std::size_t i = 0; i + 1 < frames.size(); ++i) {
                        if (frames[i].object) path.push_back(frames[i].current_key);
                    }
                    path.push_back(key);
                    duplicates.push_back(std::move(path));
                }
                top.current_key = std::move(key);
                break;
            }
            case json::parse_event_t::value:
                break;
        }
        return true;
    };
    StrictParse out;
    out.value = json::parse(text.begin(), text.end(), callback);
    out.duplicate_keys = std::move(duplicates);
    return out;
}

// ---------------------------------------------------------------------------------------------

std::string invalid_args_message(std::string_view command, std::string_view key, std::string_view description) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
           "`: " + std::string(description);
}

std::string missing_key_message(std::string_view command, std::string_view key) {
    return invalid_args_message(command, key, "missing required key `" + std::string(key) + "`");
}

CommandArgs::CommandArgs(std::string_view command, const json& args,
                         std::vector<std::vector<std::string>> duplicate_keys)
    : command_(command), args_(args), duplicates_(std::move(duplicate_keys)) {}

CommandArgs CommandArgs::listing(std::string_view command, std::vector<CommandArgument>& listed) {
    static const json none = json::object();
    CommandArgs args(command, none, {});
    args.listed_ = &listed;
    return args;
}

void CommandArgs::fail(std::string_view key, std::string_view description) const {
    throw ArgumentError(invalid_args_message(command_, key, description));
}

void CommandArgs::check_duplicates(std::string_view key) {
    for (const auto& path : duplicates_) {
        if (path.empty() || path.front() != key) continue;
        // A repeated argument is ambiguous; a repeated field inside it belongs to its record.
        if (path.size() == 1) fail(key, "duplicate key `" + path.back() + "`");
        fail(key, "duplicate field `" + path.back() + "`");
    }
}

const json* CommandArgs::required(const char* key) {
    if (listed_) {
        listed_->push_back({key, true});
        return nullptr;
    }
    check_duplicates(key);
    if (!args_.is_object() || !args_.contains(key)) throw ArgumentError(missing_key_message(command_, key));
    return &args_.at(key);
}

const json* CommandArgs::optional_value(const char* key) {
    if (listed_) {
        listed_->push_back({key, false});
        return nullptr;
    }
    check_duplicates(key);
    if (!args_.is_object()) return nullptr;
    auto it = args_.find(key);
    if (it == args_.end() || it->is_null()) return nullptr;
    return &*it;
}

namespace {
// A required argument's value; when listing there is none, and the empty value stands in.
template <class T>
T take(CommandArgs& args, const char* key, const json* value, Result<T> (*reader)(const json&)) {
    if (!value) return T{};
    auto r = reader(*value);
    if (!r) args.fail(key, r.error());
    return std::move(r).value();
}
}  // namespace

std::string CommandArgs::text(const char* key) { return take(*this, key, required(key), read_text); }

std::optional<std::string> CommandArgs::opt_text(const char* key) {
    const json* v = optional_value(key);
    if (!v) return std::nullopt;
    return take(*this, key, v, read_text);
}

bool CommandArgs::boolean(const char* key) { return take(*this, key, required(key), read_bool); }

std::optional<bool> CommandArgs::opt_bool(const char* key) {
    const json* v = optional_value(key);
    if (!v) return std::nullopt;
    return take(*this, key, v, read_bool);
}

std::uint64_t CommandArgs::u64(const char* key) { return take(*this, key, required(key), read_u64); }

std::optional<std::uint64_t> CommandArgs::opt_u64(const char* key) {
    const json* v = optional_value(key);
    if (!v) return std::nullopt;
    return take(*this, key, v, read_u64);
}

std::optional<std::uint16_t> CommandArgs::opt_u16(const char* key) {
    const json* v = optional_value(key);
    if (!v) return std::nullopt;
    return take(*this, key, v, read_u16);
}

std::vector<std::string> CommandArgs::text_list(const char* key) {
    return take(*this, key, required(key), read_text_list);
}

std::vector<std::uint64_t> CommandArgs::u64_list(const char* key) {
    return take(*this, key, required(key), read_u64_list);
}

std::array<double, 4> CommandArgs::norm_box(const char* key) { return take(*this, key, required(key), read_norm_box); }

std::optional<json> CommandArgs::opt_any(const char* key) {
    const json* v = optional_value(key);
    if (!v) return std::nullopt;
    return *v;
}

void CommandArgs::finish() {
    if (duplicates_.empty() || duplicates_.front().empty()) return;
    // A repeated key the command does not read is still refused: the page sent something ambiguous.
    const std::string& key = duplicates_.front().front();
    if (duplicates_.front().size() == 1) fail(key, "duplicate key `" + key + "`");
    fail(key, "duplicate field `" + duplicates_.front().back() + "`");
}

}  // namespace ovra
