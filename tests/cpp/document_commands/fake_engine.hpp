// A stand-in for the engine, answered in-process through EngineBridge::with_handler.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common.hpp"
#include "engine_bridge.hpp"
#include "pdf_fixtures.hpp"

namespace ovra::testing {

struct EngineCall {
    std::string method;
    json params;
};

// Answers like the engine: "analyze" echoes its params, edit methods copy the input to the output,
// "createSamplePdf" writes a blank PDF. Any method can be overridden, and one call can be held at a
// gate so that other threads can act while it is in flight.
class FakeEngine {
public:
    using Behaviour = std::function<Result<json>(const json& params)>;

    std::shared_ptr<EngineBridge> bridge() {
        return EngineBridge::with_handler(
            [this](const std::string& method, const json& params) { return handle(method, params); });
    }

    void on(const std::string& method, Behaviour b) {
        std::lock_guard<std::mutex> lock(m_);
        overrides_[method] = std::move(b);
    }

    // The next call of `method` waits until release() once it has been recorded.
    void hold_next(const std::string& method) {
        std::lock_guard<std::mutex> lock(m_);
        gate_method_ = method;
        at_gate_ = false;
        released_ = false;
    }
    void wait_until_held() {
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait(lock, [&] { return at_gate_; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(m_);
        released_ = true;
        cv_.notify_all();
    }

    std::vector<EngineCall> calls() {
        std::lock_guard<std::mutex> lock(m_);
        return calls_;
    }
    std::optional<EngineCall> last(const std::string& method) {
        std::lock_guard<std::mutex> lock(m_);
        for (auto it = calls_.rbegin(); it != calls_.rend(); ++it) {
            if (it->method == method) return *it;
        }
        return std::nullopt;
    }

    static Result<json> copy_input(const json& params) {
        std::error_code ec;
        std::filesystem::copy_file(params["inputPath"].get<std::string>(), params["outputPath"].get<std::string>(),
                                   std::filesystem::copy_options::overwrite_existing, ec);
        if (ec) return err("fake engine copy failed: " + ec.message());
        return json::object();
    }

private:
    Result<json> handle(const std::string& method, const json& params) {
        Behaviour behaviour;
        {
            std::unique_lock<std::mutex> lock(m_);
            calls_.push_back({method, params});
            if (method == gate_method_) {
                gate_method_.clear();
                at_gate_ = true;
                cv_.notify_all();
                cv_.wait(lock, [&] { return released_; });
            }
            if (auto it = overrides_.find(method); it != overrides_.end()) behaviour = it->second;
        }
        if (behaviour) return behaviour(params);
        if (method == "analyze") return json{{"path", params["path"]}, {"flavour", params["flavour"]}};
        if (method == "createSamplePdf") {
            write_file(params["outputPath"].get<std::string>(), make_pdf({""}));
            return json::object();
        }
        if (method == "searchText") return json{{"matches", json::array()}, {"query", params["query"]}};
        return copy_input(params);
    }

    std::mutex m_;
    std::condition_variable cv_;
    std::vector<EngineCall> calls_;
    std::map<std::string, Behaviour> overrides_;
    std::string gate_method_;
    bool at_gate_ = false;
    bool released_ = false;
};

}  // namespace ovra::testing
