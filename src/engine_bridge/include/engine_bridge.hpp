// The core's only way to the validation and remediation engine: a Java worker process driven over
// its standard streams, one JSON request line and one JSON reply line per call.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common.hpp"

namespace ovra {

// The engine worker's method names, as every caller sends them. The engine serves the same list;
// contracts/engine-methods.json is the one written form both sides are tested against.
namespace engine_method {

inline constexpr std::string_view analyze = "analyze";
inline constexpr std::string_view autofix = "autofix";
inline constexpr std::string_view change_node_tag = "changeNodeTag";
inline constexpr std::string_view create_sample_pdf = "createSamplePdf";
inline constexpr std::string_view inspect = "inspect";
inline constexpr std::string_view mark_artifact = "markArtifact";
inline constexpr std::string_view mark_untagged_artifact = "markUntaggedArtifact";
inline constexpr std::string_view ocr_tag = "ocrTag";
inline constexpr std::string_view ping = "ping";
inline constexpr std::string_view reorder = "reorder";
inline constexpr std::string_view search_text = "searchText";
inline constexpr std::string_view unwrap_table = "unwrapTable";
inline constexpr std::string_view update_figures = "updateFigures";
inline constexpr std::string_view update_form_fields = "updateFormFields";
inline constexpr std::string_view update_metadata = "updateMetadata";
inline constexpr std::string_view update_tables = "updateTables";
inline constexpr std::string_view vector_auto_tag = "vectorAutoTag";

inline constexpr std::string_view all[] = {analyze,
                                           autofix,
                                           change_node_tag,
                                           create_sample_pdf,
                                           inspect,
                                           mark_artifact,
                                           mark_untagged_artifact,
                                           ocr_tag,
                                           ping,
                                           reorder,
                                           search_text,
                                           unwrap_table,
                                           update_figures,
                                           update_form_fields,
                                           update_metadata,
                                           update_tables,
                                           vector_auto_tag};

}  // namespace engine_method

// A JSON value held as the text it was written as: an engine result the core passes on without
// reading it, or a reply written member by member.
struct JsonText {
    std::string text;
};

// How a reader of JSON text takes one member: not at all, whole, or (an object) member by member,
// asking again for each.
enum class Take { nothing, whole, inside };
// Asked for each member of an object taken `inside`, by the keys that lead to it from the top.
using TakeChooser = std::function<Take(const std::vector<std::string>& path)>;

// Reads `text`, which must be exactly one JSON value, and builds only the members `choose` takes (a top
// object is taken inside, any other top value whole); nothing of the rest is built. For the few
// fields the core needs of a large engine result.
Result<json> read_json_parts(std::string_view text, const TakeChooser& choose);

class EngineBridge {
public:
    // Finds "ovra-engine-all.jar": $OVRA_ENGINE_JAR, then the resource directory, the working
    // directory, the executable's directory and the source tree (a bundle looks only in its own folders
    // and the environment). Fails with "Could not locate ovra-engine-all.jar. Checked: [...]".
    static Result<std::string> resolve_jar_path(const std::optional<std::string>& resource_dir);

    // A bridge for the given jar; no worker is started until the first call.
    explicit EngineBridge(std::string jar_path);
    ~EngineBridge();  // kills and reaps a running worker
    EngineBridge(const EngineBridge&) = delete;
    EngineBridge& operator=(const EngineBridge&) = delete;

    // The Java launcher: $OVRA_JAVA_BIN, else jre/bin/java beside the jar, else "java" (in a bundle,
    // the bundle's own runtime).
    std::string resolve_java_bin() const;

    const std::string& jar_path() const;

    // How long one call of `method` may take on a document of `pages` pages (nothing: not known),
    // from the table of engine methods. A call that starts the worker gets kStartAllowance more.
    static std::chrono::milliseconds time_limit(std::string_view method, std::optional<std::uint64_t> pages);
    static constexpr std::chrono::milliseconds kStartAllowance{30'000};

    // Replaces the table above (tests use short limits); null restores it.
    using TimeLimits =
        std::function<std::chrono::milliseconds(std::string_view method, std::optional<std::uint64_t> pages)>;
    void set_time_limits(TimeLimits limits);

    // Sends one request and returns the reply's "result", or an error text. Blocking, serialised
    // across threads; starts (or restarts) the worker as needed. A call that passes its time limit
    // kills the worker (the next call starts a fresh one) and fails with a message saying so, so no
    // call waits behind a stuck one for longer than that limit. The page count of the document a
    // call names ("path" or "inputPath") is the one an earlier "analyze" of that file reported, else
    // an estimate from the file's size.
    Result<json> call(std::string_view method, const json& params);

    // The same, given up when `abandoned` turns true while the engine works (asked every tenth of a
    // second): the worker is killed so calls queued behind it go on at once, and the call fails with
    // `abandoned_message`. For work whose answer nobody waits for any more, such as an open that a
    // newer open superseded.
    Result<json> call(std::string_view method, const json& params, const std::function<bool()>& abandoned,
                      const std::string& abandoned_message);

    // The same, with the result as the text the engine wrote (checked to be one JSON value) instead of
    // a tree: for results the core passes on to the front end, such as an analysis of a large document.
    Result<JsonText> call_text(std::string_view method, const json& params);
    Result<JsonText> call_text(std::string_view method, const json& params, const std::function<bool()>& abandoned,
                               const std::string& abandoned_message);

    // The private folder the worker's temporary files go to (created 0700 when the worker starts;
    // the caller removes it). Takes effect for the next worker started.
    void set_temp_dir(std::string dir);

    // Lanes of the same engine for work spread over several documents at once (the folder scan): `count`
    // bridges whose calls all go to one worker process of their own (started on the first call, stopped when the
    // last lane is dropped), capped at `heap_mib` of heap, serving up to `count` calls at once; replies are matched
    // to calls by id. The worker has a temporary folder of its own (this bridge's, suffixed "-spread"). When it
    // dies under several calls, each is sent again alone on a fresh worker, so a document that brings it down
    // costs only its own call. The lanes take this bridge's time limits, and its shutdown() stops them too. This
    // bridge's own worker is not among them, so its callers never wait behind that work. An in-process test
    // bridge gives just itself: its handler is never asked to serve two calls at once.
    std::vector<std::shared_ptr<EngineBridge>> spread(std::size_t count, std::size_t heap_mib);

    // How many lanes spread() should open on a machine of `cores` processors with `available_bytes` of memory to
    // spare: one per processor, as many as the shared heap holds at kSpreadLaneBytes each (and half the spare
    // memory), at least one.
    static std::size_t spread_width(unsigned cores, std::uint64_t available_bytes);
    // The same for this machine as it is now (its processors and the memory the kernel calls available).
    static std::size_t spread_width();
    // The heap cap of the lanes' worker, the heap one document under way takes at most on the files of a folder,
    // and the resident memory the worker takes at most (heap, class data, compiled code, threads), measured by
    // bench/batch.
    static constexpr std::size_t kSpreadHeapMib = 1024;
    static constexpr std::uint64_t kSpreadLaneBytes = 128ull << 20;
    static constexpr std::uint64_t kSpreadWorkerBytes = (std::uint64_t{kSpreadHeapMib} << 20) + (200ull << 20);
    // Whether a call's error says its worker ran out of memory: the lanes' worker shares its heap among the
    // documents under way, while this bridge's own serves one at a time and may still manage the document.
    static bool ran_out_of_memory(const std::string& error);
    // What the core and its spread worker together may hold, and the core's own share of it.
    static constexpr std::uint64_t kSpreadBudget = 1536ull << 20;
    static constexpr std::uint64_t kCoreBytes = 256ull << 20;

    // Stops the engine for good without waiting for the bridge lock, so a quitting application
    // never waits for an answer: the running worker is killed (a call blocked on it returns an
    // error at once) and every later call fails without starting a new one. Safe from any thread.
    void shutdown();

    // For tests of the code above the bridge: a bridge whose calls are answered in-process by
    // `handler` instead of a worker (still serialised under the bridge lock).
    using Handler = std::function<Result<json>(const std::string& method, const json& params)>;
    static std::shared_ptr<EngineBridge> with_handler(Handler handler);

    struct State;  // private; defined in the implementation

private:
    std::unique_ptr<State> state_;
};

}  // namespace ovra
