// What the batch jobs' tests share: a fake engine answering by file name, a progress recorder and an analysis,
// with the file fixtures.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "batch_reports.hpp"
#include "files.hpp"
#include "temp_dir.hpp"

namespace ovra::batch_reports::testjobs {

using namespace testfiles;
using testsupport::TempDir;
namespace fs = std::filesystem;

// An engine that answers from a table keyed by the file it is asked about, and records every call.
// "autofix" writes its output file as the real engine does.
struct FakeEngine {
    std::map<std::string, Result<json>> answers;  // by file name
    std::vector<std::pair<std::string, json>> calls;
    std::function<void(std::size_t call_count)> on_call;

    EngineCall call() {
        return [this](std::string_view method, const json& params) -> Result<json> {
            calls.emplace_back(std::string(method), params);
            if (on_call) on_call(calls.size());
            const std::string input = params.contains("path") ? params["path"] : params["inputPath"];
            const std::string name = input.substr(input.rfind('/') + 1);
            const auto it = answers.find(name);
            if (it == answers.end()) return err("no answer for " + name);
            if (it->second.ok() && method == "autofix") write(params["outputPath"], "FIXED " + name);
            return it->second;
        };
    }
};

struct Events {
    std::vector<BatchProgress> seen;
    ProgressSink sink() {
        return [this](const BatchProgress& p) { seen.push_back(p); };
    }
};

inline json analysis(bool compliant, std::uint64_t failed, std::uint64_t fixable, bool scanned = false) {
    return {{"inspection", {{"pageCount", 2}, {"title", "T"}, {"language", "en"}, {"isLikelyScanned", scanned}}},
            {"validation",
             {{"compliant", compliant},
              {"profileName", "PDF/UA-1"},
              {"failedRules", failed > 0 ? 1 : 0},
              {"failedChecks", failed},
              {"autoFixableCheckCount", fixable},
              {"issues", json::array({{{"matterhornCode", "01-004"}, {"title", "Tagged content"}, {"failedChecks", 3}},
                                      {{"title", "Untitled"}, {"failedChecks", 1}},
                                      {{"title", "c"}},
                                      {{"title", "d"}},
                                      {{"title", "fifth"}}})}}}};
}

}  // namespace ovra::batch_reports::testjobs
