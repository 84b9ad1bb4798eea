#include <gtest/gtest.h>

#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "events.hpp"
#include "external_open_queue.hpp"

namespace ovra {
namespace {

struct RecordingSink : EventSink {
    std::vector<std::pair<std::string, std::string>> events;
    void emit_text(std::string_view name, std::string_view payload) override {
        events.emplace_back(std::string(name), std::string(payload));
    }
};

// One step of a queue sequence and what it must answer.
struct Step {
    enum Kind { peek, ack, take, hand_over, reset } kind;
    std::vector<std::string> paths;  // hand_over
    std::uint64_t up_to = 0;         // ack
    std::string reply;               // compact JSON of the command reply; for hand_over the announced ids
};

void run_sequence(const std::vector<std::string>& initial, const std::vector<Step>& steps) {
    auto queue = make_shared_open_queue(initial);
    RecordingSink sink;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        SCOPED_TRACE("step " + std::to_string(i));
        switch (s.kind) {
            case Step::peek:
                EXPECT_EQ(json_compact(peek_pending_open_files_in(*queue).value()), s.reply);
                break;
            case Step::ack:
                EXPECT_EQ(json_compact(ack_pending_open_files_in(*queue, s.up_to).value()), s.reply);
                break;
            case Step::take:
                EXPECT_EQ(json_compact(take_pending_open_files_in(*queue).value()), s.reply);
                break;
            case Step::reset:
                reset_frontend_ready(*queue);
                break;
            case Step::hand_over: {
                sink.events.clear();
                announce_open_items(sink, queue_external_paths(*queue, s.paths));
                std::string announced = "[";
                for (const auto& [name, payload] : sink.events) {
                    EXPECT_EQ(name, "open-external-pdf");
                    announced += (announced.size() > 1 ? "," : "") + payload;
                }
                EXPECT_EQ(announced + "]", s.reply);
                break;
            }
        }
    }
}

TEST(ExternalOpenQueue, Sequences) {
    using S = Step;
    // Items wait silently until the first peek; from then on new items are announced too.
    run_sequence(
        {"/a.pdf"},
        {
            {S::hand_over, {"/b.pdf"}, 0, "[]"},
            {S::peek, {}, 0, R"([{"id":1,"path":"/a.pdf"},{"id":2,"path":"/b.pdf"}])"},
            {S::hand_over, {"/c.pdf", "/d.pdf"}, 0, R"([{"id":3,"path":"/c.pdf"},{"id":4,"path":"/d.pdf"}])"},
            {S::ack, {}, 0, "null"},
            {S::peek,
             {},
             0,
             R"([{"id":1,"path":"/a.pdf"},{"id":2,"path":"/b.pdf"},{"id":3,"path":"/c.pdf"},{"id":4,"path":"/d.pdf"}])"},
            {S::ack, {}, 2, "null"},
            {S::peek, {}, 0, R"([{"id":3,"path":"/c.pdf"},{"id":4,"path":"/d.pdf"}])"},
            {S::ack, {}, 99, "null"},
            {S::peek, {}, 0, "[]"},
            // Ids are never reused after the queue empties.
            {S::hand_over, {"/e.pdf"}, 0, R"([{"id":5,"path":"/e.pdf"}])"},
        });
    // take on an empty queue marks the page ready; on items 4 and 5 it returns and removes both.
    run_sequence({}, {
                         {S::take, {}, 0, "[]"},
                         {S::hand_over, {"/x.pdf"}, 0, R"([{"id":1,"path":"/x.pdf"}])"},
                         {S::take, {}, 0, R"(["/x.pdf"])"},
                         {S::peek, {}, 0, "[]"},
                     });
    run_sequence({"/1.pdf", "/2.pdf", "/3.pdf"}, {
                                                     {S::ack, {}, 3, "null"},
                                                     {S::hand_over, {"/4.pdf", "/5.pdf"}, 0, "[]"},
                                                     {S::take, {}, 0, R"(["/4.pdf","/5.pdf"])"},
                                                     {S::take, {}, 0, "[]"},
                                                 });
    // A rebuilt window has not peeked: nothing is announced until it does.
    run_sequence({}, {
                         {S::peek, {}, 0, "[]"},
                         {S::reset, {}, 0, ""},
                         {S::hand_over, {"/n.pdf"}, 0, "[]"},
                         {S::peek, {}, 0, R"([{"id":1,"path":"/n.pdf"}])"},
                         {S::hand_over, {"/m.pdf"}, 0, R"([{"id":2,"path":"/m.pdf"}])"},
                     });
    // The same file twice is queued twice; an ack below the front id removes nothing.
    run_sequence({"/same.pdf", "/same.pdf"},
                 {
                     {S::ack, {}, 0, "null"},
                     {S::peek, {}, 0, R"([{"id":1,"path":"/same.pdf"},{"id":2,"path":"/same.pdf"}])"},
                 });
}

TEST(ExternalOpenQueue, PoisonedLock) {
    auto queue = make_shared_open_queue({"/a.pdf"});
    {
        auto g = queue->lock();
        (*g)->frontend_ready = true;
    }
    // A holder that fails poisons the lock.
    try {
        auto g = queue->lock();
        (*g)->items.clear();
        throw std::runtime_error("fail while holding");
    } catch (const std::runtime_error&) {
    }
    ASSERT_TRUE(queue->is_poisoned());
    const std::string poisoned = "External open queue mutex poisoned";
    EXPECT_EQ(peek_pending_open_files_in(*queue).error(), poisoned);
    EXPECT_EQ(ack_pending_open_files_in(*queue, 10).error(), poisoned);
    EXPECT_EQ(take_pending_open_files_in(*queue).error(), poisoned);
    // Hand-overs drop their paths and announce nothing; a window rebuild leaves the flag alone.
    EXPECT_TRUE(queue_external_paths(*queue, {"/b.pdf"}).empty());
    reset_frontend_ready(*queue);
    auto g = queue->lock_ignoring_poison();
    EXPECT_TRUE(g->frontend_ready);
    EXPECT_EQ(g->last_id, 1u);
    EXPECT_TRUE(g->items.empty());
}

TEST(ExternalOpenQueue, ItemJsonKeepsFieldOrder) {
    EXPECT_EQ(json_compact(to_json(ExternalOpenItem{7, "/ü.pdf"})), R"({"id":7,"path":"/ü.pdf"})");
}

}  // namespace
}  // namespace ovra
