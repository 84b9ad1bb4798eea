/*
 * Reads the Tesseract bridge's JSON reply into a VisionResponse in one pass. nlohmann's SAX parser
 * drives ReplyReader, which keeps a stack of Frames for the open containers and asks the innermost
 * frame which Slot each new value fills. TrackingIterator feeds the parser characters and stores
 * each new position in a pointer that ReplyReader also holds, so every fault gets a line and
 * column. recognise_with calls the bridge, copies and releases its reply, reads it, and turns
 * `ok`, `error` and the defaults into a Result<Recognition>.
 */
#include "tesseract_reply.hpp"

#include <iterator>
#include <memory>
#include <utility>

#include <nlohmann/json.hpp>

namespace ovra::ocr {

namespace {

// What the next value fills.
enum class Slot {
    // The top-level value, met while no container is open.
    Response,
    Ok,
    Engine,
    Error,
    Lines,
    Line,
    Text,
    Box,
    Confidence,
    // One of the first four numbers inside `box`; later ones are Ignored and then refused by the
    // length check.
    BoxValue,
    Pieces,
    // Any number inside `pieces`; an array of any length is accepted.
    PieceValue,
    // A value under an unknown key, past an array's known positions, or inside a skipped
    // container; every event handler accepts it whatever its type.
    Ignored
};

// The open containers the reader is inside.
enum class Container {
    ResponseObject,
    ResponseArray,
    LinesArray,
    LineObject,
    LineArray,
    BoxArray,
    PiecesArray,
    // Opened for an Ignored value; next_slot gives Ignored for everything inside it, however
    // deeply nested.
    Skipped
};

struct Frame {
    Container container;
    // next_slot increments this for objects too, but only array handling reads it.
    std::size_t count = 0;         // values met so far (arrays)
    Slot pending = Slot::Ignored;  // objects: the slot named by the last key
    // Holds the bits from response_key or line_key; key() refuses a bit that is already set and
    // end_object checks the required ones.
    unsigned seen = 0;             // objects: one bit per known key already given
};

// Wording for invalid-type messages. Ignored never reaches here, because every handler accepts it,
// so the fallback is only a default.
const char* expected_text(Slot slot) {
    switch (slot) {
        case Slot::Response:
            return "struct VisionResponse";
        case Slot::Ok:
            return "a boolean";
        case Slot::Engine:
        case Slot::Error:
        case Slot::Text:
            return "a string";
        case Slot::Lines:
        case Slot::Pieces:
            return "a sequence";
        case Slot::Line:
            return "struct OcrLine";
        case Slot::Box:
            return "an array of length 4";
        case Slot::Confidence:
        case Slot::BoxValue:
        case Slot::PieceValue:
            return "f64";
        case Slot::Ignored:
            break;
    }
    return "any value";
}

// A known key's slot and its bit, or Ignored for any other key.
std::pair<Slot, unsigned> response_key(std::string_view key) {
    // Each key has its own bit so that all four fit in Frame::seen; unknown keys get bit 0, which
    // can never count as a duplicate.
    if (key == "ok") return {Slot::Ok, 1u};
    if (key == "engine") return {Slot::Engine, 2u};
    if (key == "error") return {Slot::Error, 4u};
    if (key == "lines") return {Slot::Lines, 8u};
    return {Slot::Ignored, 0u};
}

std::pair<Slot, unsigned> line_key(std::string_view key) {
    if (key == "text") return {Slot::Text, 1u};
    if (key == "box") return {Slot::Box, 2u};
    if (key == "confidence") return {Slot::Confidence, 4u};
    if (key == "pieces") return {Slot::Pieces, 8u};
    return {Slot::Ignored, 0u};
}

// Walks the text once through the JSON library's event interface, so that a repeated key is seen (a
// document model keeps only one of them) and every fault is placed where it was met.
class ReplyReader {
public:
    using number_integer_t = json::number_integer_t;
    using number_unsigned_t = json::number_unsigned_t;
    using number_float_t = json::number_float_t;
    using string_t = json::string_t;
    using binary_t = json::binary_t;

    // read_up_to points at the pointer that TrackingIterator updates, and it must stay valid for
    // as long as faults can be placed.
    ReplyReader(std::string_view text, const char* const* read_up_to) : text_(text), read_up_to_(read_up_to) {}

    // Null leaves an optional field absent. The key still sets its bit, so a null followed by a
    // second value for the same key is a duplicate. `ok`, `text`, `box`, `confidence` and a line
    // element refuse null.
    bool null() {
        const Slot slot = next_slot();
        if (slot == Slot::Engine || slot == Slot::Error || slot == Slot::Lines || slot == Slot::Pieces ||
            slot == Slot::Ignored)
            return true;
        return invalid_type("null", slot);
    }

    bool boolean(bool value) {
        const Slot slot = next_slot();
        if (slot == Slot::Ok) {
            response_.ok = value;
            return true;
        }
        if (slot == Slot::Ignored) return true;
        return invalid_type(value ? "boolean `true`" : "boolean `false`", slot);
    }

    // All integer kinds are converted to double so that number() handles one type, while the
    // message keeps the form in which the value was written.
    bool number_integer(number_integer_t value) {
        return number(static_cast<double>(value), "integer `" + std::to_string(value) + "`");
    }
    bool number_unsigned(number_unsigned_t value) {
        return number(static_cast<double>(value), "integer `" + std::to_string(value) + "`");
    }
    bool number_float(number_float_t value, const string_t& token) {
        return number(value, "floating point `" + token + "`");
    }

    bool string(string_t& value) {
        const Slot slot = next_slot();
        switch (slot) {
            case Slot::Engine:
                response_.engine = std::move(value);
                return true;
            case Slot::Error:
                response_.error = std::move(value);
                return true;
            case Slot::Text:
                line_.text = std::move(value);
                return true;
            case Slot::Ignored:
                return true;
            default:
                // dump with the replace handler quotes and escapes the value and replaces invalid
                // UTF-8 instead of throwing, so the message can always be built.
                return invalid_type("string " + json(value).dump(-1, ' ', false, json::error_handler_t::replace), slot);
        }
    }

    // JSON text does not produce binary values, but the handler is still required by the SAX
    // interface.
    bool binary(binary_t&) { return fail("unexpected binary value"); }

    bool start_object(std::size_t) {
        const Slot slot = next_slot();
        switch (slot) {
            case Slot::Response:
                return open(Container::ResponseObject);
            case Slot::Line:
                // Resets the line so that nothing, above all the appended `pieces`, carries over
                // from the previous line.
                line_ = OcrLine{};
                return open(Container::LineObject);
            case Slot::Ignored:
                return open(Container::Skipped);
            default:
                return invalid_type("map", slot);
        }
    }

    // Keys map to known slots only directly inside the response or a line object; inside a skipped
    // object every key is Ignored with bit 0.
    bool key(string_t& key) {
        Frame& frame = frames_.back();
        std::pair<Slot, unsigned> known{Slot::Ignored, 0u};
        if (frame.container == Container::ResponseObject) known = response_key(key);
        if (frame.container == Container::LineObject) known = line_key(key);
        if ((frame.seen & known.second) != 0) return fail("duplicate field `" + key + "`");
        frame.seen |= known.second;
        frame.pending = known.first;
        return true;
    }

    // The frame is popped before the checks. A response object needs only `ok`; a line object
    // needs `text`, `box` and `confidence`, while `pieces` is optional. `lines` is already engaged
    // when a line ends, because the Line slot only comes from a LinesArray, which start_array
    // opens right after emplacing the vector.
    bool end_object() {
        const Frame frame = close();
        if (frame.container == Container::ResponseObject && (frame.seen & 1u) == 0) return fail("missing field `ok`");
        if (frame.container == Container::LineObject) {
            for (const auto& [bit, name] : {std::pair{1u, "text"}, std::pair{2u, "box"}, std::pair{4u, "confidence"}})
                if ((frame.seen & bit) == 0) return fail(std::string("missing field `") + name + "`");
            response_.lines->push_back(std::move(line_));
        }
        return true;
    }

    // An array in the Response or Line slot is the positional form. The Lines case empties the
    // vector before its elements are pushed.
    bool start_array(std::size_t) {
        const Slot slot = next_slot();
        switch (slot) {
            case Slot::Response:
                return open(Container::ResponseArray);
            case Slot::Lines:
                response_.lines.emplace();
                return open(Container::LinesArray);
            case Slot::Line:
                line_ = OcrLine{};
                return open(Container::LineArray);
            case Slot::Box:
                return open(Container::BoxArray);
            case Slot::Pieces:
                return open(Container::PiecesArray);
            case Slot::Ignored:
                return open(Container::Skipped);
            default:
                return invalid_type("sequence", slot);
        }
    }

    // The positional forms must have exactly 4 and 3 elements, and a box exactly 4. Extra elements
    // were ignored as they arrived and are refused here, so [true,"e",null,[],1] fails with length
    // 5. For example, [true,"e",null,[]] gives ok true, engine "e", no error and an empty line
    // list.
    bool end_array() {
        const Frame frame = close();
        switch (frame.container) {
            case Container::ResponseArray:
                if (frame.count != 4) return invalid_length(frame.count, "struct VisionResponse with 4 elements");
                return true;
            case Container::LineArray:
                if (frame.count != 3) return invalid_length(frame.count, "struct OcrLine with 3 elements");
                response_.lines->push_back(std::move(line_));
                return true;
            case Container::BoxArray:
                if (frame.count != 4) return invalid_length(frame.count, "an array of length 4");
                return true;
            default:
                return true;
        }
    }

    // Returning false stops the parse, and the library's position text replaces any earlier
    // message.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        // The library's text without its "[json.exception...] " tag; it names line and column itself.
        std::string_view what = e.what();
        const std::size_t tag_end = what.find("] ");
        error_ = std::string(tag_end == std::string_view::npos ? what : what.substr(tag_end + 2));
        return false;
    }

    // error_ is set on each path that stops the parse, so the fixed text is only a fallback.
    Result<VisionResponse> result(bool completed) {
        if (!completed) return err(error_.empty() ? std::string("unreadable reply") : error_);
        return std::move(response_);
    }

private:
    // The slot of the value that starts now; counts it in an enclosing array.
    Slot next_slot() {
        // An empty stack means the value being started is the top-level one.
        if (frames_.empty()) return Slot::Response;
        Frame& frame = frames_.back();
        const std::size_t index = frame.count++;
        switch (frame.container) {
            case Container::ResponseObject:
            case Container::LineObject:
                return frame.pending;
            case Container::ResponseArray: {
                // Positional order of the response: ok, engine, error, lines.
                constexpr Slot order[] = {Slot::Ok, Slot::Engine, Slot::Error, Slot::Lines};
                return index < 4 ? order[index] : Slot::Ignored;
            }
            case Container::LineArray: {
                constexpr Slot order[] = {Slot::Text, Slot::Box, Slot::Confidence};
                return index < 3 ? order[index] : Slot::Ignored;
            }
            case Container::LinesArray:
                return Slot::Line;
            case Container::BoxArray:
                return index < 4 ? Slot::BoxValue : Slot::Ignored;
            case Container::PiecesArray:
                return Slot::PieceValue;
            case Container::Skipped:
                break;
        }
        return Slot::Ignored;
    }

    // The value goes to the line being filled. For a box value, next_slot has already counted it,
    // so count - 1 is its index: the third number has count 3 and goes to box[2].
    bool number(double value, const std::string& found) {
        const Slot slot = next_slot();
        if (slot == Slot::Confidence) {
            line_.confidence = value;
            return true;
        }
        if (slot == Slot::BoxValue) {
            line_.box[frames_.back().count - 1] = value;
            return true;
        }
        if (slot == Slot::PieceValue) {
            line_.pieces.push_back(value);
            return true;
        }
        if (slot == Slot::Ignored) return true;
        return invalid_type(found, slot);
    }

    // A new frame starts with count 0, no pending slot and no keys seen.
    bool open(Container container) {
        frames_.push_back(Frame{container});
        return true;
    }

    Frame close() {
        Frame frame = frames_.back();
        frames_.pop_back();
        return frame;
    }

    bool invalid_type(const std::string& found, Slot slot) {
        return fail("invalid type: " + found + ", expected " + expected_text(slot));
    }

    bool invalid_length(std::size_t count, const char* expected) {
        return fail("invalid length " + std::to_string(count) + ", expected " + expected);
    }

    // Records the fault with the line and column of the last character read.
    bool fail(const std::string& message) {
        const std::size_t offset = static_cast<std::size_t>(*read_up_to_ - text_.data());
        std::size_t line = 1;
        std::size_t line_start = 0;
        for (std::size_t i = 0; i < offset && i < text_.size(); ++i) {
            if (text_[i] == '\n') {
                ++line;
                line_start = i + 1;
            }
        }
        error_ = message + " at line " + std::to_string(line) + " column " + std::to_string(offset - line_start);
        return false;
    }

    std::string_view text_;
    const char* const* read_up_to_;
    std::vector<Frame> frames_;
    // Filled in place as events arrive, then moved out by result().
    VisionResponse response_;
    // The line being built; it is pushed into response_.lines when its object or array ends.
    OcrLine line_;
    std::string error_;
};

// A character iterator that publishes how far the JSON library has read, for placing faults.
class TrackingIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    // Copies share the same target, so the position advances whichever copy the parser steps.
    TrackingIterator(const char* at, const char** read_up_to) : at_(at), read_up_to_(read_up_to) {}
    reference operator*() const { return *at_; }
    TrackingIterator& operator++() {
        *read_up_to_ = ++at_;
        return *this;
    }
    TrackingIterator operator++(int) {
        TrackingIterator before = *this;
        ++*this;
        return before;
    }
    // Only positions are compared; the parser stops when the begin iterator reaches the end
    // iterator.
    bool operator==(const TrackingIterator& other) const { return at_ == other.at_; }

private:
    const char* at_;
    const char** read_up_to_;
};

}  // namespace

Result<VisionResponse> read_tesseract_reply(std::string_view text) {
    const char* read_up_to = text.data();
    ReplyReader reader(text, &read_up_to);
    const bool completed = json::sax_parse(TrackingIterator(text.data(), &read_up_to),
                                           TrackingIterator(text.data() + text.size(), &read_up_to), &reader);
    return reader.result(completed);
}

// Calls the bridge, copies and releases its reply, then reads it. A reply with `ok` false becomes
// its error text or a default; a successful reply without an engine gets the default name, and one
// without lines, or with null lines, gets an empty list.
Result<Recognition> recognise_with(const BridgeFunctions& bridge, std::span<const std::uint8_t> png,
                                   std::optional<std::string_view> language_hint) {
    // A hint with a NUL inside cannot be passed as C text without changing it, so it counts as none.
    std::optional<std::string> hint;
    // The copy gives the bridge NUL-terminated text; with no hint, the bridge gets a null pointer.
    if (language_hint && language_hint->find('\0') == std::string_view::npos) hint.emplace(*language_hint);

    // bridge.release is the deleter, so any reply that is returned is handed back on every path; a
    // null reply calls no deleter.
    std::unique_ptr<char, void (*)(char*)> reply(
        bridge.recognise(png.data(), png.size(), hint ? hint->c_str() : nullptr), bridge.release);
    hint.reset();
    if (!reply) return err("Tesseract OCR returned null response");

    // The reply goes back to the bridge before it is read, so that no way out of the reading keeps it.
    const std::string text = utf8_lossy(reply.get());
    reply.reset();

    Result<VisionResponse> read = read_tesseract_reply(text);
    if (!read) return err("Failed parsing Tesseract OCR JSON: " + read.error());
    VisionResponse& response = read.value();
    if (!response.ok) return err(response.error.value_or("Tesseract OCR failed"));
    return Recognition{response.engine.value_or("Tesseract (Offline)"),
                       std::move(response.lines).value_or(std::vector<OcrLine>{})};
}

}  // namespace ovra::ocr
