// Every pdfium operation runs in a forked child with a memory ceiling and a time limit, so a hostile
// file (a content stream that inflates to gigabytes, a page that never finishes, a crash inside the
// library) fails that one operation instead of taking the application down. Requests and results cross
// the child's pipes in the small byte form below. Private to the renderer module.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <list>
#include <mutex>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "common.hpp"
#include "pdfium_renderer.hpp"

namespace ovra::renderer_internal {

// The ceiling is what the child may allocate beyond what the process held when it was forked; the
// time limit runs anew after each rendered page.
struct RenderLimits {
    std::uint64_t memory_bytes;
    std::chrono::milliseconds per_page;
    bool operator==(const RenderLimits&) const = default;
};
// A 64-megapixel bitmap with its RGB copy and PNG takes about 600 MiB; scanned pages decode large
// images. A bomb that inflates to gigabytes stops at this ceiling.
inline constexpr RenderLimits kDefaultRenderLimits{1536ull << 20, std::chrono::seconds(60)};

// A forked child that answers requests (bytes in, bytes out) with `serve` under the limits. It is
// started at the first call and kept, so its heap stays warm from one render to the next; when it
// passes a limit, crashes or falls out of step, it is killed and the next call starts another. Not
// thread-safe: the renderer's lock serialises calls.
class RenderServer {
public:
    using Serve = std::string (*)(const std::string& request);
    explicit RenderServer(Serve serve) : serve_(serve) {}
    ~RenderServer();  // ends and reaps the child
    RenderServer(const RenderServer&) = delete;
    RenderServer& operator=(const RenderServer&) = delete;

    // The child's answer, or a message saying why there is none.
    Result<std::string> call(const RenderLimits& limits, const std::string& request);

    // The running child's process id (-1 when none); for tests.
    int child_pid() const { return pid_; }

private:
    Status start(const RenderLimits& limits);
    void stop();

    Serve serve_;
    int pid_ = -1;
    int to_child_ = -1;
    int from_child_ = -1;
    RenderLimits started_with_{};
    std::uint64_t data_ceiling_ = 0;  // the child's RLIMIT_DATA: no reply it writes can be larger
};

// The queue in front of the render child: one operation at a time holds the turn; when it ends, the
// waiting operation of the lowest rank (then the earliest) takes it. Each waiter asks its `wanted` whenever
// the queue moves or recheck() is called, and leaves when the answer is no.
class TurnQueue {
public:
    // Waits for the turn; false when the operation stopped being wanted first.
    bool take(const RenderTurn& turn);
    void release();
    void recheck();

private:
    struct Waiter {
        int rank;
        std::uint64_t order;
    };
    bool first_in_line(const Waiter& w) const;

    std::mutex mutex_;
    std::condition_variable moved_;
    bool busy_ = false;
    std::uint64_t next_order_ = 0;
    std::list<const Waiter*> waiting_;
};

// Tells the parent that a page was rendered (its time limit starts again); nothing outside a child.
void note_progress();

// ---- the byte form of results ---------------------------------------------------------------------

class ByteWriter {
public:
    template <class N>
    void number(N v) {
        static_assert(std::is_arithmetic_v<N>);
        out_.append(reinterpret_cast<const char*>(&v), sizeof v);
    }
    void bytes(const void* data, std::size_t size) {
        number<std::uint64_t>(size);
        out_.append(static_cast<const char*>(data), size);
    }
    std::string take() { return std::move(out_); }

private:
    std::string out_;
};

class ByteReader {
public:
    explicit ByteReader(std::string in) : in_(std::move(in)) {}
    template <class N>
    bool number(N& v) {
        if (in_.size() - pos_ < sizeof v) return false;
        std::memcpy(&v, in_.data() + pos_, sizeof v);
        pos_ += sizeof v;
        return true;
    }
    template <class Bytes>
    bool bytes(Bytes& out) {
        std::uint64_t size = 0;
        if (!number(size) || in_.size() - pos_ < size) return false;
        if constexpr (std::is_same_v<Bytes, std::string>) {
            // A string that ends the input takes the input's buffer: a page's data URL, the bulk of a
            // reply, is moved to the front instead of copied into a new allocation.
            if (pos_ + size == in_.size()) {
                in_.erase(0, pos_);
                out = std::move(in_);
                in_.clear();
                pos_ = 0;
                return true;
            }
        }
        out.assign(in_.data() + pos_, in_.data() + pos_ + size);
        pos_ += static_cast<std::size_t>(size);
        return true;
    }
    bool done() const { return pos_ == in_.size(); }

private:
    std::string in_;
    std::size_t pos_ = 0;
};

inline void encode(ByteWriter& w, std::uint32_t v) { w.number(v); }
inline bool decode(ByteReader& r, std::uint32_t& v) { return r.number(v); }
inline void encode(ByteWriter& w, const std::string& v) { w.bytes(v.data(), v.size()); }
inline bool decode(ByteReader& r, std::string& v) { return r.bytes(v); }

inline void encode(ByteWriter& w, const RenderedPage& v) {
    w.number(v.page);
    w.number(v.width);
    w.number(v.height);
    encode(w, v.data_url);
}
inline bool decode(ByteReader& r, RenderedPage& v) {
    return r.number(v.page) && r.number(v.width) && r.number(v.height) && decode(r, v.data_url);
}

inline void encode(ByteWriter& w, const PngPageBytes& v) {
    w.bytes(v.png.data(), v.png.size());
    w.number(v.width);
    w.number(v.height);
}
inline bool decode(ByteReader& r, PngPageBytes& v) { return r.bytes(v.png) && r.number(v.width) && r.number(v.height); }

inline void encode(ByteWriter& w, const VisualDiffReport& v) {
    w.number(v.pagesCompared);
    w.number(v.totalChangedPixels);
    w.number(v.maxPageRmse);
    w.number(static_cast<std::uint8_t>(v.zeroPixelDiff));
}
inline bool decode(ByteReader& r, VisualDiffReport& v) {
    std::uint8_t zero = 0;
    if (!(r.number(v.pagesCompared) && r.number(v.totalChangedPixels) && r.number(v.maxPageRmse) && r.number(zero)))
        return false;
    v.zeroPixelDiff = zero != 0;
    return true;
}

template <class T>
void encode(ByteWriter& w, const std::vector<T>& list) {
    w.number<std::uint64_t>(list.size());
    for (const T& item : list) encode(w, item);
}
template <class T>
bool decode(ByteReader& r, std::vector<T>& list) {
    std::uint64_t size = 0;
    if (!r.number(size)) return false;
    list.clear();
    for (std::uint64_t i = 0; i < size; ++i) {
        T item{};
        if (!decode(r, item)) return false;
        list.push_back(std::move(item));
    }
    return true;
}

// A Result in byte form: a flag, then the value or the message.
template <class T>
std::string encode_result(const Result<T>& result) {
    ByteWriter w;
    w.number<std::uint8_t>(result.ok() ? 1 : 0);
    if (result.ok())
        encode(w, result.value());
    else
        encode(w, result.error());
    return w.take();
}

template <class T>
Result<T> decode_result(Result<std::string> bytes) {
    if (!bytes.ok()) return err(bytes.error());
    const std::string cut_short = "PDFium render failed: the renderer's reply was cut short";
    ByteReader r(std::move(bytes).value());
    std::uint8_t ok = 0;
    if (!r.number(ok)) return err(cut_short);
    if (ok == 0) {
        std::string message;
        if (!decode(r, message) || !r.done()) return err(cut_short);
        return err(std::move(message));
    }
    T value{};
    if (!decode(r, value) || !r.done()) return err(cut_short);
    return value;
}

// Runs `operation` (returning Result<T>) and encodes its outcome; running out of memory becomes the
// renderer's out-of-memory failure.
template <class T, class F>
std::string serve_operation(F&& operation) {
    try {
        return encode_result<T>(operation());
    } catch (const std::bad_alloc&) {
        return encode_result<T>(err("PDFium render failed: out of memory"));
    } catch (const std::exception& e) {
        return encode_result<T>(err(std::string("PDFium render failed: ") + e.what()));
    }
}

}  // namespace ovra::renderer_internal
