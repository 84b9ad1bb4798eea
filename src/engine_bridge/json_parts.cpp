// Reading a few members of a large JSON text without building a tree of the rest: nlohmann's event
// reader drives a handler that builds only what the chooser takes.
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "engine_bridge.hpp"

namespace ovra {

namespace {

// Event handler for nlohmann's reader that keeps a stack with one frame per open object or array.
// Each value is placed by its parent frame, and values under a frame taken `nothing` are read but
// never stored.
class PartsReader final : public nlohmann::json_sax<json> {
public:
    explicit PartsReader(const TakeChooser& choose) : choose_(choose) {}

    bool null() override { return scalar(nullptr); }
    bool boolean(bool v) override { return scalar(v); }
    bool number_integer(number_integer_t v) override { return scalar(v); }
    bool number_unsigned(number_unsigned_t v) override { return scalar(v); }
    bool number_float(number_float_t v, const string_t&) override { return scalar(v); }
    bool string(string_t& v) override { return scalar(std::move(v)); }
    bool binary(binary_t&) override { return false; }  // never produced by JSON text

    bool start_object(std::size_t) override { return open(json::object(), true); }
    bool start_array(std::size_t) override { return open(json::array(), false); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    bool key(string_t& k) override {
        Frame& f = frames_.back();
        // A key is kept only where something is built. Each kept frame's key becomes both the
        // member name written and one step of the chooser's path.
        if (f.take != Take::nothing) f.key = std::move(k);
        return true;
    }

    // Keeps the reader's message; returning false stops the parse, so sax_parse returns false.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
        error_ = e.what();
        return false;
    }

    json take_root() { return std::move(root_); }
    const std::string& error() const { return error_; }

private:
    struct Frame {
        json* target;  // null when nothing of this value is kept
        Take take;
        bool object;
        std::string key;  // the member being read
    };

    // How the next value is taken and where it goes (null: nowhere).
    std::pair<Take, json*> place(bool is_object) {
        if (frames_.empty()) return {is_object ? Take::inside : Take::whole, &root_};
        Frame& parent = frames_.back();
        if (parent.take == Take::nothing) return {Take::nothing, nullptr};
        // Elements of an array are always taken whole and appended in order; an array frame never
        // asks the chooser.
        if (!parent.object) return {Take::whole, &parent.target->emplace_back()};
        Take take = Take::whole;
        if (parent.take == Take::inside) {
            std::vector<std::string> path;
            path.reserve(frames_.size());
            // The path holds the key of every open frame, with array frames adding an empty key.
            // Example: in {"meta":{"pages":3}}, "pages" is asked as ["meta","pages"] once ["meta"]
            // was taken inside.
            for (const Frame& f : frames_) path.push_back(f.key);
            take = choose_(path);
            if (take == Take::nothing) return {Take::nothing, nullptr};
            // Only objects can be read member by member, so `inside` on any other value means
            // whole.
            if (take == Take::inside && !is_object) take = Take::whole;
        }
        return {take, &(*parent.target)[parent.key]};
    }

    template <class V>
    bool scalar(V&& v) {
        if (json* target = place(false).second) *target = json(std::forward<V>(v));
        return true;
    }

    bool open(json empty, bool is_object) {
        auto [take, target] = place(is_object);
        if (target) *target = std::move(empty);
        // A frame is pushed even when nothing is kept, so close() stays balanced and children see
        // Take::nothing.
        frames_.push_back(Frame{target, take, is_object, {}});
        return true;
    }

    bool close() {
        frames_.pop_back();
        return true;
    }

    // Held by reference: the chooser must outlive the reader.
    const TakeChooser& choose_;
    std::vector<Frame> frames_;
    json root_;
    std::string error_;
};

}  // namespace

Result<json> read_json_parts(std::string_view text, const TakeChooser& choose) {
    PartsReader reader(choose);
    // The final true makes the parse strict, so text after the one value fails.
    const bool ok = json::sax_parse(text.begin(), text.end(), &reader, nlohmann::json::input_format_t::json, true);
    // A stop without a reader message, such as binary() refusing, gets the generic text.
    if (!ok) return err(reader.error().empty() ? std::string("not one JSON value") : reader.error());
    return reader.take_root();
}

}  // namespace ovra
