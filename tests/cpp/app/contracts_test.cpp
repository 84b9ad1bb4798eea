// The core's side of each table in contracts/: a name on one side only fails here, with the side
// that lacks it named.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "common.hpp"
#include "engine_bridge.hpp"
#include "shell_facilities.hpp"
#include "version.hpp"

using namespace ovra;

namespace {

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << "cannot read " << path;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

json read_contract(const std::string& name) {
    return json::parse(read_text(std::string(OVRA_SOURCE_DIR) + "/contracts/" + name));
}

// Each entry of `one` missing from `other`, as one line per entry.
template <class T>
std::string missing(const std::set<T>& one, const std::set<T>& other, const std::string& where) {
    std::string out;
    for (const auto& e : one) {
        if (!other.contains(e)) {
            std::ostringstream line;
            if constexpr (std::is_same_v<T, std::string>) {
                line << "  " << e << ": missing " << where << "\n";
            } else {
                line << "  " << e.first << " (" << e.second << "): missing " << where << "\n";
            }
            out += line.str();
        }
    }
    return out;
}

}  // namespace

TEST(EngineMethodContract, EveryConstantIsAContractMethodAndEveryMethodHasAConstant) {
    std::set<std::string> contract;
    const json file = read_contract("engine-methods.json");
    for (const auto& m : file.at("methods")) contract.insert(m.get<std::string>());
    std::set<std::string> core;
    for (auto name : engine_method::all) {
        EXPECT_TRUE(core.insert(std::string(name)).second) << "constant listed twice: " << name;
    }
    EXPECT_EQ(missing(contract, core, "from the core's engine_method constants") +
                  missing(core, contract, "from contracts/engine-methods.json"),
              "");
}

TEST(ShellFacilityContract, TheTableAndTheContractHoldTheSameNamesAndGroups) {
    using Row = std::pair<std::string, std::string>;
    std::set<Row> contract;
    const json file = read_contract("shell-facilities.json");
    for (const auto& f : file.at("facilities")) {
        contract.insert({f.at("name").get<std::string>(), f.at("group").get<std::string>()});
    }
    std::set<Row> table;
    for (const auto& row : kShellFacilities) {
        EXPECT_TRUE(is_shell_call(row.name)) << row.name;
        EXPECT_EQ(find_shell_facility(row.name), &row) << "name listed twice: " << row.name;
        table.insert({std::string(row.name), std::string(row.group)});
    }
    EXPECT_EQ(missing(contract, table, "from the core's facility table") +
                  missing(table, contract, "from contracts/shell-facilities.json"),
              "");
}

TEST(ShellFacilityContract, LookupIsExact) {
    for (const char* name : {"shell:", "shell:Open_dialog", "shell:open_dialog ", "open_dialog", "", "shell:exec"}) {
        EXPECT_EQ(find_shell_facility(name), nullptr) << name;
    }
    EXPECT_TRUE(is_shell_call("shell:anything"));
    EXPECT_FALSE(is_shell_call("open_document"));
}

TEST(ErrorCodeContract, TheClassifierKnowsExactlyTheContractCodes) {
    using Row = std::pair<std::string, std::string>;
    std::set<Row> contract;
    const json file = read_contract("error-codes.json");
    for (const auto& c : file.at("codes")) {
        contract.insert({c.at("code").get<std::string>(), c.at("prefix").get<std::string>()});
    }
    std::set<Row> core;
    for (const auto& row : kErrorCodes) {
        EXPECT_EQ(classify_error(row.prefix), row.code) << row.name;
        core.insert({std::string(row.name), std::string(row.prefix)});
    }
    EXPECT_EQ(missing(contract, core, "from the core's classifier") +
                  missing(core, contract, "from contracts/error-codes.json"),
              "");
}

TEST(ErrorCodeContract, OnlyALeadingCodeCounts) {
    struct Case {
        const char* message;
        std::optional<ErrorCode> code;
    };
    const Case cases[] = {
        {"STALE_OPEN: A newer document open request superseded this one", ErrorCode::stale_open},
        {"STALE_SESSION: Active document changed", ErrorCode::stale_session},
        {"STALE_OPEN", std::nullopt},
        {"stale_open: lower case", std::nullopt},
        {"Failed: STALE_SESSION: quoted inside another message", std::nullopt},
        {"No PDF document is currently open", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(classify_error(c.message), c.code) << c.message;
}

// The version is set once, in the project; the other languages' manifests must carry the same.
TEST(VersionContract, EngineAndFrontEndManifestsCarryTheProjectVersion) {
    const std::string pom = read_text(std::string(OVRA_SOURCE_DIR) + "/engine/pom.xml");
    // The project's own <version>, right after its <artifactId>; dependencies have versions too.
    std::smatch m;
    const std::regex project_version(R"(<artifactId>ovra-engine</artifactId>\s*<version>([^<]+)</version>)");
    ASSERT_TRUE(std::regex_search(pom, m, project_version)) << "engine/pom.xml names no project version";
    EXPECT_EQ(m[1].str(), kOvraVersion) << "engine/pom.xml";

    const json package = json::parse(read_text(std::string(OVRA_SOURCE_DIR) + "/ui/package.json"));
    EXPECT_EQ(package.at("version").get<std::string>(), kOvraVersion) << "ui/package.json";
}

// The front end takes the version from ui/package.json when it is built; none of its sources writes it again.
TEST(VersionContract, NoFrontEndSourceWritesTheVersionAgain) {
    namespace fs = std::filesystem;
    const fs::path src = fs::path(OVRA_SOURCE_DIR) / "ui" / "src";
    std::string found;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        const fs::path rel = fs::relative(entry.path(), src);
        const std::string ext = rel.extension().string();
        if (!entry.is_regular_file() || (ext != ".ts" && ext != ".tsx")) continue;
        // Tests and their fakes stand in for the core, which answers with the version.
        if (rel.filename().string().find(".test.") != std::string::npos ||
            std::any_of(rel.begin(), rel.end(), [](const fs::path& part) { return part == "test"; }))
            continue;
        const std::string text = read_text(entry.path().string());
        for (const char quote : {'\'', '"', '`'}) {
            if (text.find(quote + std::string(kOvraVersion) + quote) != std::string::npos) {
                found += "  " + rel.string() + "\n";
                break;
            }
        }
    }
    EXPECT_EQ(found, "") << "the version written again outside ui/package.json";
}
