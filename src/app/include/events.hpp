// Events from the core to the front end ("open-external-pdf", "menu-action", "document-staged", "ocr-progress",
// "batch-progress", and the shell's own). Each host (desktop shell, test host) implements the sink.
#pragma once

#include <string>
#include <string_view>

#include "common.hpp"

namespace ovra {

class EventSink {
public:
    virtual ~EventSink() = default;

    // Delivers one event to every page. `payload_json` is one JSON value as compact text; it is
    // passed on as text so that records written in field order keep their order. Called from any
    // thread (command pools included); implementations marshal to their own thread and must keep
    // the order of events emitted from one thread. Never throws; a failed delivery is dropped.
    virtual void emit_text(std::string_view name, std::string_view payload_json) = 0;

    // Convenience forms: the payload written compactly (nlohmann::json with byte-sorted keys,
    // ordered_json in insertion order).
    void emit(std::string_view name, const json& payload) { emit_text(name, json_compact(payload)); }
    void emit(std::string_view name, const ordered_json& payload) { emit_text(name, json_compact(payload)); }
};

// A sink that drops everything (self-test, tools).
class NullEventSink final : public EventSink {
public:
    void emit_text(std::string_view, std::string_view) override {}
};

}  // namespace ovra
