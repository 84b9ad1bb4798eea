// The dispatcher's argument decoding, one table per kind of argument. Without a registered state a
// call whose arguments decode fails with the missing-state error, so the reply tells whether
// decoding passed without touching the engine, the renderer or the store.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app_state.hpp"
#include "dispatcher.hpp"
#include "engine_bridge.hpp"
#include "external_open_queue.hpp"

namespace ovra {
namespace {

json call(Dispatcher& d, const std::string& call_text) {
    std::promise<std::string> p;
    auto f = p.get_future();
    d.invoke(call_text, [&p](std::string reply) { p.set_value(std::move(reply)); });
    return json::parse(f.get());
}

json call(Dispatcher& d, const std::string& cmd, const std::string& args_text) {
    return call(d, R"({"cmd":")" + cmd + R"(","args":)" + args_text + "}");
}

const std::string kDecoded = "state not managed for command";

struct Case {
    std::string cmd;
    std::string args;
    std::string key;          // the argument the error names; "" when decoding must pass
    std::string description;  // the start of the decoder's description; kDecoded when decoding must pass
};

void run_table(const std::vector<Case>& cases) {
    Dispatcher d(nullptr, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cmd + " " + c.args);
        json reply = call(d, c.cmd, c.args);
        ASSERT_EQ(reply["ok"], false) << reply.dump();
        const std::string error = reply["error"].get<std::string>();
        if (c.key.empty()) {
            EXPECT_EQ(error.rfind(kDecoded, 0), 0u) << error;
        } else {
            // Argument errors name the argument and the command, then say what was wrong.
            const std::string expected = "invalid args `" + c.key + "` for command `" + c.cmd + "`: " + c.description;
            EXPECT_EQ(error.substr(0, expected.size()), expected);
        }
    }
}

TEST(DispatcherNames, RecognisesExactlyTheThirtyThreeCommands) {
    EXPECT_EQ(Dispatcher::command_names().size(), 33u);
    for (const auto& name : Dispatcher::command_names()) EXPECT_TRUE(Dispatcher::is_command(name)) << name;
    for (const char* name : {"Open_document", "open_document ", " open_document", "open", "shell:set_title", ""}) {
        EXPECT_FALSE(Dispatcher::is_command(name)) << name;
    }
}

TEST(DispatcherNames, UnknownCommandIsNotFound) {
    Dispatcher d(nullptr, nullptr);
    EXPECT_FALSE(d.dispatch(CommandCall{"OPEN_DOCUMENT", json::object(), {}}, [](std::string) { FAIL(); }));
    json reply = call(d, "open_document ", "{}");
    EXPECT_EQ(reply, json::parse(R"({"ok":false,"error":"command open_document  not found"})"));
}

// Without a registered state (self-test mode) every command, engine_ping and cancel_batch_job
// included, decodes its smallest valid call and then fails with the missing-state error.
TEST(DispatcherDecoding, EveryCommandWithoutStateFailsWithMissingState) {
    const std::string report =
        R"({"folderPath":"/f","flavour":"ua1","totalFiles":0,"compliantFiles":0,"failingFiles":0,"errorFiles":0,"scannedFiles":0,"totalFailedChecks":0,"totalAutoFixableChecks":0,"elapsedMs":0,"files":[]})";
    const std::vector<std::pair<std::string, std::string>> calls = {
        {"engine_ping", "{}"},
        {"open_document", R"({"path":"/a.pdf"})"},
        {"create_sample_document", "{}"},
        {"revalidate", R"({"flavour":"ua1"})"},
        {"search_document_text", R"({"query":"q"})"},
        {"render_page", R"({"page":1})"},
        {"render_thumbnails", R"({"pages":[1]})"},
        {"render_figure_crop", R"({"page":1,"normBox":[0,0,1,1]})"},
        {"set_pages_in_view", R"({"area":"pages","seq":1,"pages":[]})"},
        {"mark_node_as_artifact", R"({"nodeId":"n"})"},
        {"mark_nodes_as_artifact", R"({"nodeIds":["n"]})"},
        {"change_node_tag", R"({"nodeId":"n","newTag":"P"})"},
        {"reorder_nodes", R"({"parentId":"root","orderedChildIds":["a"]})"},
        {"update_table_cells", R"({"updates":[]})"},
        {"unwrap_layout_table", R"({"tableId":"t"})"},
        {"update_figures", R"({"updates":[]})"},
        {"update_form_fields", R"({"updates":[]})"},
        {"update_metadata", "{}"},
        {"mark_untagged_as_artifact", "{}"},
        {"run_autofix", "{}"},
        {"undo_edit", "{}"},
        {"redo_edit", "{}"},
        {"export_pdf", R"({"destPath":"/o.pdf"})"},
        {"peek_pending_open_files", "{}"},
        {"ack_pending_open_files", R"({"upToId":0})"},
        {"take_pending_open_files", "{}"},
        {"run_offline_ocr_and_tag", "{}"},
        {"cancel_batch_job", "{}"},
        {"batch_scan_folder", R"({"folderPath":"/f"})"},
        {"batch_autofix_folder", R"({"report":)" + report + R"(,"outputDir":"/o"})"},
        {"batch_ocr_folder", R"({"report":)" + report + R"(,"outputDir":"/o"})"},
        {"export_compliance_report",
         R"({"destPath":"/r.csv","format":"csv","reportTitle":"t","flavour":"ua1","rows":[]})"},
        {"export_single_audit_report", R"({"destPath":"/r.html","format":"html"})"},
    };
    ASSERT_EQ(calls.size(), Dispatcher::command_names().size());
    Dispatcher d(nullptr, nullptr);
    for (const auto& [cmd, args] : calls) {
        SCOPED_TRACE(cmd);
        EXPECT_TRUE(Dispatcher::is_command(cmd));
        json reply = call(d, cmd, args);
        EXPECT_EQ(reply["ok"], false);
        EXPECT_EQ(reply["error"].get<std::string>().rfind(kDecoded + " `" + cmd + "`", 0), 0u) << reply.dump();
    }
}

TEST(DispatcherDecoding, OptionalArgumentsAbsentOrNull) {
    run_table({
        {"open_document", R"({"path":"/a.pdf"})", "", kDecoded},
        {"open_document", R"({"path":"/a.pdf","flavour":null})", "", kDecoded},
        {"open_document", R"({"path":"/a.pdf","flavour":"ua2"})", "", kDecoded},
        {"open_document", R"({"path":"/a.pdf","flavour":2})", "flavour",
         "invalid type: integer `2`, expected a string"},
        {"create_sample_document", "{}", "", kDecoded},
        {"create_sample_document", "null", "", kDecoded},
        {"search_document_text", R"({"query":"x","caseSensitive":null,"maxMatches":null})", "", kDecoded},
        {"update_metadata", "{}", "", kDecoded},
        {"update_metadata", R"({"title":null,"language":null,"displayDocTitle":null,"flavour":null})", "", kDecoded},
        {"update_metadata", R"({"displayDocTitle":"yes"})", "displayDocTitle",
         "invalid type: string \"yes\", expected a boolean"},
        {"run_autofix", R"({"options":{"anything":[1,2]}})", "", kDecoded},
        {"run_autofix", R"({"options":null})", "", kDecoded},
        {"mark_untagged_as_artifact", "{}", "", kDecoded},
        {"mark_untagged_as_artifact", R"({"page":null})", "", kDecoded},
        {"run_offline_ocr_and_tag", "{}", "", kDecoded},
        {"run_offline_ocr_and_tag", R"({"rebuildAll":1})", "rebuildAll",
         "invalid type: integer `1`, expected a boolean"},
    });
}

TEST(DispatcherDecoding, RequiredArguments) {
    run_table({
        {"open_document", "{}", "path", "missing required key `path`"},
        {"open_document", R"({"path":null})", "path", "invalid type: null, expected a string"},
        {"revalidate", "{}", "flavour", "missing required key `flavour`"},
        {"revalidate", R"({"flavour":null})", "flavour", "invalid type: null, expected a string"},
        {"ack_pending_open_files", R"({"upToId":null})", "upToId", "invalid type: null, expected u64"},
        {"ack_pending_open_files", "{}", "upToId", "missing required key `upToId`"},
        {"export_pdf", R"({"destPath":["/x.pdf"]})", "destPath", "invalid type: sequence, expected a string"},
        {"change_node_tag", R"({"nodeId":"n1"})", "newTag", "missing required key `newTag`"},
        // The first failing argument in table order is the one reported.
        {"change_node_tag", R"({"newTag":5,"nodeId":7})", "nodeId", ""},
        {"reorder_nodes", R"({"parentId":"root","orderedChildIds":[]})", "", kDecoded},
        {"reorder_nodes", R"({"parentId":"root","orderedChildIds":["a",1]})", "orderedChildIds",
         "invalid type: integer `1`, expected a string at element 1"},
        {"mark_nodes_as_artifact", R"({"nodeIds":"a"})", "nodeIds", "invalid type: string \"a\", expected a sequence"},
        {"export_compliance_report", R"({"destPath":"/r.csv","format":"csv","reportTitle":"t","rows":[]})", "flavour",
         "missing required key `flavour`"},
    });
}

TEST(DispatcherDecoding, UnsignedOnlyFromNonNegativeIntegers) {
    run_table({
        {"render_page", R"({"page":0})", "", kDecoded},
        {"render_page", R"({"page":18446744073709551615})", "", kDecoded},
        {"render_page", R"({"page":-1})", "page", "invalid value: integer `-1`, expected u64"},
        {"render_page", R"({"page":1.5})", "page", "invalid type: floating point `1.5`, expected u64"},
        {"render_page", R"({"page":2.0})", "page", "invalid type: floating point `2.0`, expected u64"},
        {"render_page", R"({"page":1e2})", "page", "invalid type: floating point `100.0`, expected u64"},
        {"render_page", R"({"page":18446744073709551616})", "page", "invalid type: floating point"},
        {"render_page", R"({"page":"1"})", "page", "invalid type: string \"1\", expected u64"},
        {"render_page", R"({"page":true})", "page", "invalid type: boolean `true`, expected u64"},
        {"ack_pending_open_files", R"({"upToId":-0})", "", kDecoded},
        {"search_document_text", R"({"query":"q","maxMatches":-5})", "maxMatches",
         "invalid value: integer `-5`, expected u64"},
        {"mark_untagged_as_artifact", R"({"page":3.25})", "page", "invalid type: floating point `3.25`, expected u64"},
        {"render_thumbnails", R"({"pages":[1,2,3]})", "", kDecoded},
        {"render_thumbnails", R"({"pages":[]})", "", kDecoded},
        {"render_thumbnails", R"({"pages":[1,-2]})", "pages", "invalid value: integer `-2`, expected u64 at element 1"},
        {"render_thumbnails", R"({"pages":{"0":1}})", "pages", "invalid type: map, expected a sequence"},
        {"render_thumbnails", R"({"pages":[1],"viewSeq":4})", "", kDecoded},
        {"render_page", R"({"page":1,"viewSeq":-1})", "viewSeq", "invalid value: integer `-1`, expected u64"},
        {"set_pages_in_view", R"({"area":"pages","seq":2,"pages":[1,2]})", "", kDecoded},
        {"set_pages_in_view", R"({"area":"pages","pages":[1]})", "seq", "missing required key `seq`"},
        {"set_pages_in_view", R"({"area":1,"seq":2,"pages":[]})", "area",
         "invalid type: integer `1`, expected a string"},
    });
}

TEST(DispatcherDecoding, SixteenBitBounds) {
    run_table({
        {"render_page", R"({"page":1,"width":0})", "", kDecoded},
        {"render_page", R"({"page":1,"width":65535})", "", kDecoded},
        {"render_page", R"({"page":1,"width":65536})", "width", "invalid value: integer `65536`, expected u16"},
        {"render_page", R"({"page":1,"width":70000})", "width", "invalid value: integer `70000`, expected u16"},
        {"render_page", R"({"page":1,"width":-1})", "width", "invalid value: integer `-1`, expected u16"},
        {"render_thumbnails", R"({"pages":[1],"width":320.5})", "width",
         "invalid type: floating point `320.5`, expected u16"},
        {"render_thumbnails", R"({"pages":[1],"width":null})", "", kDecoded},
    });
}

TEST(DispatcherDecoding, NormBoxIsExactlyFourNumbers) {
    run_table({
        {"render_figure_crop", R"({"page":1,"normBox":[0,0,0,0]})", "", kDecoded},
        {"render_figure_crop", R"({"page":1,"normBox":[0.1,0.2,0.5,0.25]})", "", kDecoded},
        {"render_figure_crop", R"({"page":1,"normBox":[-1,2e-3,1,1]})", "", kDecoded},
        {"render_figure_crop", R"({"page":1,"normBox":[0.1,0.2,0.5]})", "normBox",
         "invalid length 3, expected an array of exactly 4 numbers"},
        {"render_figure_crop", R"({"page":1,"normBox":[0,0,0,0,0]})", "normBox", "invalid length 5"},
        {"render_figure_crop", R"({"page":1,"normBox":[]})", "normBox", "invalid length 0"},
        {"render_figure_crop", R"({"page":1,"normBox":[0,0,"1",0]})", "normBox",
         "invalid type: string \"1\", expected a number at element 2"},
        {"render_figure_crop", R"({"page":1,"normBox":[0,0,null,0]})", "normBox",
         "invalid type: null, expected a number at element 2"},
        {"render_figure_crop", R"({"page":1,"normBox":{"x":0,"y":0,"w":1,"h":1}})", "normBox",
         "invalid type: map, expected an array of exactly 4 numbers"},
        {"render_figure_crop", R"({"page":1,"normBox":null})", "normBox", "invalid type: null"},
        {"render_figure_crop", R"({"page":1})", "normBox", "missing required key `normBox`"},
    });
}

TEST(DispatcherDecoding, DuplicateKeysAreRefused) {
    run_table({
        {"open_document", R"({"path":"/a.pdf","path":"/b.pdf"})", "path", "duplicate key `path`"},
        {"open_document", R"({"path":"/a.pdf","flavour":"ua1","flavour":"ua2"})", "flavour", "duplicate key `flavour`"},
        // A key the command does not read is refused as well.
        {"open_document", R"({"path":"/a.pdf","extra":1,"extra":2})", "extra", "duplicate key `extra`"},
        {"run_autofix", R"({"options":{"a":1,"a":2}})", "options", "duplicate field `a`"},
        {"update_figures", R"({"updates":[{"figureId":"f","altText":"a","altText":"b","markAsArtifact":false}]})",
         "updates", "duplicate field `altText`"},
        {"batch_autofix_folder", R"({"report":{"files":[{"title":"a","title":"b"}]},"outputDir":"/o"})", "report",
         "duplicate field `title`"},
    });
}

TEST(DispatcherDecoding, RecordArguments) {
    run_table({
        {"update_table_cells", R"({"updates":[{"cellId":"c","tag":"TH","scope":"Column","rowSpan":2,"colSpan":null}]})",
         "", kDecoded},
        {"update_table_cells", R"({"updates":[{"cellId":"c","tag":"TH","scope":"Column","rowSpan":2147483648}]})",
         "updates", ""},
        {"update_table_cells", R"({"updates":[{"tag":"TH","scope":"Column"}]})", "updates", "missing field `cellId`"},
        {"update_figures", R"({"updates":[]})", "", kDecoded},
        {"update_figures", R"({"updates":[["f","a",false]]})", "updates", ""},
        {"update_form_fields", R"({"updates":[{"fieldId":"f","page":2,"annotIndex":0}]})", "", kDecoded},
        {"update_form_fields", R"({"updates":[{"fieldId":"f","page":-2,"annotIndex":0}]})", "updates", ""},
        {"update_form_fields", R"({"updates":[{"fieldId":"f","page":2,"annotIndex":0,"ensureFormTag":null}]})",
         "updates", ""},
        {"update_form_fields", R"({"updates":{}})", "updates", ""},
    });
}

TEST(DispatcherDecoding, BatchCommandsDecodeTheirRecords) {
    const std::string report =
        R"({"folderPath":"/f","flavour":"ua1","totalFiles":0,"compliantFiles":0,"failingFiles":0,"errorFiles":0,"scannedFiles":0,"totalFailedChecks":0,"totalAutoFixableChecks":0,"elapsedMs":5,"files":[]})";
    run_table({
        {"batch_scan_folder", R"({"folderPath":"/f","recursive":true})", "", kDecoded},
        {"batch_scan_folder", R"({"recursive":true})", "folderPath", "missing required key `folderPath`"},
        {"batch_autofix_folder", R"({"report":)" + report + R"(,"outputDir":"/o"})", "", kDecoded},
        {"batch_autofix_folder", R"({"report":{"folderPath":"/f"},"outputDir":"/o"})", "report",
         "missing field `flavour`"},
        {"batch_ocr_folder", R"({"report":)" + report + R"(,"outputDir":7})", "outputDir", "invalid type: integer `7`"},
        {"export_compliance_report", R"({"destPath":"/r","format":"csv","reportTitle":"t","flavour":"ua1","rows":{}})",
         "rows", "invalid type: map, expected a sequence"},
        {"export_single_audit_report", R"({"destPath":"/r","format":"html"})", "", kDecoded},
    });
}

TEST(DispatcherDecoding, MalformedCalls) {
    Dispatcher d(nullptr, nullptr);
    struct C {
        std::string text;
        std::string expected;
    } cases[] = {
        {"not json", "Malformed command call"},
        {"[1,2]", "Malformed command call: expected a JSON object"},
        {R"({"args":{}})", "Malformed command call: `cmd` must be a string"},
        {R"({"cmd":"engine_ping","cmd":"cancel_batch_job"})", "Malformed command call: duplicate key `cmd`"},
        {R"({"cmd":"open_document","args":[1]})", "invalid args for command `open_document`: invalid type: sequence"},
        {R"({"cmd":"engine_ping"})", kDecoded},
        {R"({"cmd":"engine_ping","args":null})", kDecoded},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        json reply = call(d, c.text);
        ASSERT_EQ(reply["ok"], false);
        EXPECT_NE(reply["error"].get<std::string>().find(c.expected), std::string::npos) << reply.dump();
    }
}

TEST(DispatcherDecoding, MakeCommandCallFromArgumentText) {
    auto call_ok = make_command_call("open_document", R"({"path":"/a","path":"/b"})");
    ASSERT_TRUE(call_ok);
    EXPECT_EQ(call_ok.value().duplicate_keys, (std::vector<std::vector<std::string>>{{"path"}}));
    EXPECT_TRUE(make_command_call("engine_ping", "").ok());
    EXPECT_EQ(make_command_call("engine_ping", "").value().args, json::object());
    EXPECT_FALSE(make_command_call("engine_ping", "[]").ok());
    EXPECT_FALSE(make_command_call("engine_ping", "{").ok());
}

// ---- with a state ----------------------------------------------------------------------------------

std::shared_ptr<AppState> queue_only_state(const std::vector<std::string>& paths) {
    auto state = std::make_shared<AppState>();
    state->open_queue = make_shared_open_queue(paths);
    return state;
}

TEST(DispatcherWithState, OcrAndTagWithoutADocumentSaysSo) {
    Dispatcher d(queue_only_state({}), nullptr);
    EXPECT_EQ(call(d, "run_offline_ocr_and_tag", R"({"langHint":"de-DE"})"),
              (json{{"ok", false}, {"error", "No PDF document is currently open"}}));
}

TEST(DispatcherWithState, QueueCommandsAndCancelRunThroughTheTable) {
    auto state = queue_only_state({"/a.pdf", "/b.pdf"});
    Dispatcher d(state, nullptr);
    EXPECT_EQ(call(d, "peek_pending_open_files", "{}"),
              json::parse(R"({"ok":true,"value":[{"id":1,"path":"/a.pdf"},{"id":2,"path":"/b.pdf"}]})"));
    EXPECT_EQ(call(d, "ack_pending_open_files", R"({"upToId":1})"), json::parse(R"({"ok":true,"value":null})"));
    EXPECT_EQ(call(d, "take_pending_open_files", "{}"), json::parse(R"({"ok":true,"value":["/b.pdf"]})"));
    EXPECT_EQ(call(d, "cancel_batch_job", "{}"), json::parse(R"({"ok":true,"value":null})"));
    EXPECT_TRUE(state->batch_cancel->load());
    state->open_queue->poison();
    EXPECT_EQ(call(d, "peek_pending_open_files", "{}"),
              json::parse(R"({"ok":false,"error":"External open queue mutex poisoned"})"));
}

TEST(DispatcherWithState, EveryReplyIsDeliveredOnceEvenUnderLoad) {
    auto state = queue_only_state({});
    Dispatcher d(state, nullptr);
    std::atomic<int> replies{0};
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(d.dispatch(make_command_call("peek_pending_open_files", "{}").value(),
                               [&](std::string) { replies.fetch_add(1); }));
    }
    d.wait_idle();
    EXPECT_EQ(replies.load(), 200);
}

// When the process cannot start another thread the call is still answered, once, with an error.
TEST(DispatcherWithState, CallIsAnsweredWhenNoThreadCanStart) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::alarm(20);  // a fault here must fail the test, not hang it
            Dispatcher d(queue_only_state({}), nullptr);
            CommandCall c = make_command_call("peek_pending_open_files", "{}").value();
            std::vector<std::string> replies;
            replies.reserve(4);
            // Leave too little address space for a thread stack.
            long pages = 0;
            std::ifstream("/proc/self/statm") >> pages;
            rlimit limit{};
            ::getrlimit(RLIMIT_AS, &limit);
            limit.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (1u << 20);
            ::setrlimit(RLIMIT_AS, &limit);
            bool recognised = false;
            try {
                recognised = d.dispatch(std::move(c), [&](std::string r) { replies.push_back(std::move(r)); });
            } catch (...) {
                std::_Exit(4);  // leaving through the dispatcher's destructor would wait for a job that never runs
            }
            const bool answered =
                replies.size() == 1 &&
                replies[0].rfind(R"({"ok":false,"error":"Command peek_pending_open_files could not be started: )", 0) ==
                    0;
            std::_Exit(recognised && answered ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(Replies, TextForms) {
    EXPECT_EQ(ok_reply_text("[1]"), R"({"ok":true,"value":[1]})");
    EXPECT_EQ(ok_reply_text(""), R"({"ok":true,"value":null})");
    EXPECT_EQ(error_reply_text("bad \"x\"\n"), R"({"ok":false,"error":"bad \"x\"\n"})");
}

}  // namespace
}  // namespace ovra

namespace ovra {
namespace {

// Commands that wait on a busy engine must not hold back the queue commands or a batch cancel.
TEST(DispatcherWithState, BlockedEngineCommandsDoNotStarveQuickOnes) {
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    auto state = queue_only_state({"/a.pdf"});
    state->engine = EngineBridge::with_handler([gate](const std::string& method, const json&) -> Result<json> {
        gate.wait();
        return json{{"pong", method}};
    });
    Dispatcher d(state, nullptr);
    std::atomic<int> pings{0};
    for (int i = 0; i < 32; ++i) {
        d.dispatch(make_command_call("engine_ping", "{}").value(), [&](std::string reply) {
            if (json::parse(reply) == json::parse(R"({"ok":true,"value":{"pong":"ping"}})")) pings.fetch_add(1);
        });
    }
    for (const char* quick : {"peek_pending_open_files", "cancel_batch_job"}) {
        std::promise<std::string> p;
        auto f = p.get_future();
        d.dispatch(make_command_call(quick, "{}").value(), [&p](std::string reply) { p.set_value(std::move(reply)); });
        ASSERT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready) << quick;
        EXPECT_EQ(json::parse(f.get())["ok"], true) << quick;
    }
    release.set_value();
    d.wait_idle();
    EXPECT_EQ(pings.load(), 32);
}

// The page's first look at the open queue starts the engine in the background, once, and only when the
// application asked for it; the reply never waits for the engine.
TEST(DispatcherWithState, FirstQueueLookWarmsTheEngineOnceWhenAsked) {
    for (bool asked : {false, true}) {
        SCOPED_TRACE(asked ? "asked" : "not asked");
        std::promise<void> release;
        std::shared_future<void> gate = release.get_future().share();
        std::atomic<int> pings{0};
        auto state = queue_only_state({});
        state->engine = EngineBridge::with_handler([&, gate](const std::string& method, const json&) -> Result<json> {
            if (method == "ping") pings.fetch_add(1);
            gate.wait();
            return json::object();
        });
        if (asked) state->warm_engine_when_ready = std::make_shared<std::atomic<bool>>(true);
        Dispatcher d(state, nullptr);
        for (int i = 0; i < 3; ++i) {
            std::promise<std::string> p;
            auto f = p.get_future();
            d.dispatch(make_command_call("peek_pending_open_files", "{}").value(),
                       [&p](std::string reply) { p.set_value(std::move(reply)); });
            ASSERT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
            EXPECT_EQ(json::parse(f.get())["ok"], true);
        }
        for (int i = 0; i < 200 && pings.load() < (asked ? 1 : 0); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        release.set_value();
        d.wait_idle();
        EXPECT_EQ(pings.load(), asked ? 1 : 0);
        state.reset();
    }
}

}  // namespace
}  // namespace ovra
