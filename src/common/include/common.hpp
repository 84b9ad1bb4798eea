// Small helpers shared by every core module: results, path texts, UTF-8, UUIDs, system error
// texts, file writing, JSON reading and writing, and a lock that remembers a failed holder.
// Each section below names the file of the module that holds it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace ovra {

using nlohmann::json;
using ordered_json = nlohmann::ordered_json;

// ---------------------------------------------------------------------------
// Results: every fallible operation returns a value or a human-readable message.

struct Error {
    std::string message;
};

inline Error err(std::string message) { return Error{std::move(message)}; }

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit on purpose
    Result(Error e) : v_(std::in_place_index<1>, std::move(e)) {}      // NOLINT

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    const std::string& error() const { return std::get<1>(v_).message; }

private:
    std::variant<T, Error> v_;
};

// Result of an operation that yields nothing on success.
struct Unit {};
using Status = Result<Unit>;
inline Status ok_status() { return Unit{}; }

// ---------------------------------------------------------------------------
// Error codes. The few errors that callers act on begin their message with a code; callers decide on
// the code and show the message as it is. contracts/error-codes.json holds the same rows.

enum class ErrorCode {
    stale_open,          // a newer open started while this one ran
    stale_session,       // the document or snapshot changed while an operation ran
    pdfium_open_failed,  // the renderer cannot open the file at all (damaged beyond what it recovers)
    render_superseded,   // a render the user no longer waits for was dropped before it ran
};

struct ErrorCodeRow {
    ErrorCode code;
    std::string_view name;
    std::string_view prefix;
};

inline constexpr ErrorCodeRow kErrorCodes[] = {
    {ErrorCode::stale_open, "STALE_OPEN", "STALE_OPEN:"},
    {ErrorCode::stale_session, "STALE_SESSION", "STALE_SESSION:"},
    {ErrorCode::pdfium_open_failed, "PDFIUM_OPEN_FAILED", "PDFium failed to open "},
    {ErrorCode::render_superseded, "RENDER_SUPERSEDED", "RENDER_SUPERSEDED:"},
};

// The code a message begins with, or nothing for a message no caller acts on.
constexpr std::optional<ErrorCode> classify_error(std::string_view message) {
    for (const auto& row : kErrorCodes) {
        if (message.starts_with(row.prefix)) return row.code;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// Validation profiles, by the id the page sends ("ua1"). contracts/profiles.json holds the same rows.

struct Profile {
    std::string_view id;
    std::string_view label;        // as the profile picker shows it
    std::string_view family;       // "PDF/UA" or "WCAG": the standard its rules come from
    std::string_view pdf_ua_part;  // the part repairs under this profile declare in the file
    std::optional<std::string_view> min_pdf_version;
    std::optional<std::string_view> max_pdf_version;
};

inline constexpr Profile kProfiles[] = {
    {"ua1", "PDF/UA-1 (ISO 14289-1)", "PDF/UA", "1", std::nullopt, "1.7"},
    {"ua2", "PDF/UA-2 (ISO 14289-2)", "PDF/UA", "2", "2.0", std::nullopt},
    {"wcag22", "WCAG 2.2 (Machine)", "WCAG", "1", std::nullopt, std::nullopt},
};

// The profile of a command that names none.
inline constexpr std::string_view kDefaultProfileId = "ua1";

// The profile with exactly this id, or nullptr.
constexpr const Profile* find_profile(std::string_view id) {
    for (const auto& p : kProfiles) {
        if (p.id == id) return &p;
    }
    return nullptr;
}

// The engine's words for an id that names no profile: Unknown validation flavour "x" (expected "ua1", ...).
std::string unknown_profile_error(std::string_view id);

// Paths (paths.cpp).

// Drops a leading "\\?\" prefix and turns "\\?\UNC\" into "\\". Other paths come back byte for byte;
// a path that loses a prefix is first decoded as UTF-8 with replacement characters.
// Named as the design names the path normaliser; on Linux it changes only a path given in the Windows form.
std::string strip_windows_verbatim_prefix(std::string_view path);

// The quoted form of a path used in every message that names one:
// "..." with \\ \" \t \r \n \0 escapes, \u{hex} for other non-printables, \xHH for invalid UTF-8 bytes.
std::string quoted_path(std::string_view path);

// The list form: [ "a", "b" ] written as ["a", "b"] with each path quoted.
std::string quoted_path_list(const std::vector<std::string>& paths);

// The last component of a path ("a/b.pdf" -> "b.pdf", "a/b/." -> "b"); nothing for "", "/", "." or a
// path ending in "..".
std::optional<std::string> file_name(std::string_view path);

// The directory of temporary files: $TMPDIR when set and non-empty, else "/tmp".
std::string temp_dir();

// ---------------------------------------------------------------------------
// Text: UTF-8 and Unicode white space (utf8.cpp).

// Decodes bytes as UTF-8, replacing every invalid sequence with U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// True when the bytes are valid UTF-8.
bool is_valid_utf8(std::string_view bytes);

// The code points of UTF-8 text, each invalid sequence read as U+FFFD (as utf8_lossy does).
std::u32string utf8_code_points(std::string_view bytes);

// Unicode white space: the White_Space property (tab to carriage return, space, U+0085, no-break and
// the other space separators, line and paragraph separators, ideographic space).
bool is_unicode_whitespace(char32_t cp);

// The text without Unicode white space at either end.
std::string_view trim_unicode_whitespace(std::string_view text);

// ---------------------------------------------------------------------------
// Where the program runs from (bundle.cpp).

// Name of the file that marks a folder as an installed release bundle (the relocatable folder with the
// executable, its engine, runtime and pdfium).
inline constexpr const char* kBundleMarker = ".ovra-bundle";

// The directory of the running executable; nothing when /proc/self/exe cannot be read.
std::optional<std::string> executable_dir();

// True when `dir` holds the bundle marker as a regular file.
bool is_bundle_dir(const std::string& dir);

// True when the running executable sits in a bundle: then its engine, Java and pdfium are looked for
// only in the bundle's own folders and the environment's overrides.
bool running_from_bundle();

// The processor architecture this program was built for ("x86_64", "aarch64", ...).
const char* build_target_arch();

// ---------------------------------------------------------------------------
// System errors and files (files.cpp). The file functions return 0 or the code of the failing step: an
// errno value, or kWriteZero.

// "{message} (os error {code})" for a system error number.
std::string os_error_text(int error_number);

// The code of a write that stored nothing.
inline constexpr int kWriteZero = -1;

// os_error_text for an errno value; "failed to write whole buffer" for kWriteZero.
std::string io_error_text(int code);

// A file descriptor closed when its owner goes out of scope.
class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    ~UniqueFd();
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now and returns 0 or the errno of close (which can carry a delayed write error).
    int close_checked();

private:
    int fd_;
};

// Writes every byte, repeating interrupted calls and writing the rest after a partial write.
int write_fully(int fd, std::string_view bytes);

// Copies `in` to `out` until the end of `in`, `chunk` bytes at a time.
int copy_fd(int in, int out, std::size_t chunk = 65536);

// Replaces the file at `dest` with what `fill` writes into an open descriptor: the content goes to a
// temporary file beside the destination, is synced and renamed over it, so a failure leaves an
// existing file as it was. A new file gets the default mode under the umask; a replaced one keeps its
// own. A symbolic link as `dest` keeps pointing where it did: the file it names is replaced. An
// existing destination that is not a regular file is written in place (a folder then fails with the
// system's error); an existing file that may not be written fails before anything is written.
int replace_file_atomically(const std::string& dest, const std::function<int(int fd)>& fill);

// Best-effort flush of a folder's entries (a rename or link in it) to disk.
void sync_dir(const std::string& dir);

// ---------------------------------------------------------------------------
// Identifiers: version-4 UUIDs from the kernel's entropy source (uuid.cpp).

std::string uuid_v4_hex();         // 32 lowercase hex digits
std::string uuid_v4_hyphenated();  // 8-4-4-4-12

// ---------------------------------------------------------------------------
// JSON writing (json.cpp). Compact, keys in the order the value holds them, invalid UTF-8 replaced, never
// throws on bad text. nlohmann::json keeps object keys byte-sorted; ordered_json keeps insertion order.

std::string json_compact(const json& value);
std::string json_compact(const ordered_json& value);

// ---------------------------------------------------------------------------
// JSON reading (json.cpp): the checks that command arguments and the records inside them share. Each returns
// the value or the description of the mismatch ("invalid type: ..., expected ...", "invalid value: ...").

namespace json_read {

// How a value looks in those descriptions: "null", "boolean `true`", "integer `-1`",
// "floating point `1.5`", "string \"abc\"", "sequence", "map".
std::string describe(const json& value);
// "invalid type: {found}, expected {expected}".
std::string invalid_type(const json& found, std::string_view expected);

Result<std::string> text(const json& value);
Result<bool> boolean(const json& value);
// Only JSON integers count: a number written with a fraction or an exponent is a type error.
Result<std::uint64_t> u64(const json& value);
Result<std::uint16_t> u16(const json& value);
Result<std::uint8_t> u8(const json& value);
// A JSON array of strings; an element's failure carries " at element {i}".
Result<std::vector<std::string>> text_list(const json& value);

}  // namespace json_read

// ---------------------------------------------------------------------------
// A mutex that marks itself poisoned when a guarded section is left by an exception, so callers can
// report "... mutex poisoned" instead of working on half-updated state.

template <class T>
class PoisonableMutex {
public:
    class Guard {
    public:
        Guard(PoisonableMutex& owner) : owner_(&owner), lock_(owner.mutex_), exceptions_(std::uncaught_exceptions()) {}
        Guard(Guard&& other) noexcept
            : owner_(std::exchange(other.owner_, nullptr)),
              lock_(std::move(other.lock_)),
              exceptions_(other.exceptions_) {}
        Guard& operator=(Guard&&) = delete;
        ~Guard() {
            if (owner_ && std::uncaught_exceptions() > exceptions_) owner_->poisoned_.store(true);
        }
        T& operator*() { return owner_->value_; }
        T* operator->() { return &owner_->value_; }

    private:
        PoisonableMutex* owner_;
        std::unique_lock<std::mutex> lock_;
        int exceptions_;
    };

    PoisonableMutex() = default;
    explicit PoisonableMutex(T value) : value_(std::move(value)) {}

    // The guard, or nothing when an earlier holder failed. The value stays reachable through
    // lock_ignoring_poison for operations that only read or record.
    std::optional<Guard> lock() {
        Guard g(*this);
        if (poisoned_.load()) return std::nullopt;
        return std::optional<Guard>(std::move(g));
    }
    Guard lock_ignoring_poison() { return Guard(*this); }

    bool is_poisoned() const { return poisoned_.load(); }
    void poison() { poisoned_.store(true); }  // for tests of the poisoned paths

private:
    std::mutex mutex_;
    std::atomic<bool> poisoned_{false};
    T value_{};
};

}  // namespace ovra
