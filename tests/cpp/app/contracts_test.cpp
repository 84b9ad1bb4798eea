// The core's side of each table in contracts/: a name on one side only fails here, with the side
// that lacks it named.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "common.hpp"
#include "dispatcher.hpp"
#include "engine_bridge.hpp"
#include "ocr.hpp"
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

TEST(ProfileContract, TheTableAndTheContractHoldTheSameProfiles) {
    const json file = read_contract("profiles.json");
    const auto version = [](const std::optional<std::string_view>& v) { return v ? json(std::string(*v)) : json(); };
    json table = json::array();
    for (const Profile& p : kProfiles) {
        EXPECT_EQ(find_profile(p.id), &p) << "id listed twice: " << p.id;
        table.push_back({{"id", p.id},
                         {"label", p.label},
                         {"family", p.family},
                         {"pdfUaPart", p.pdf_ua_part},
                         {"minPdfVersion", version(p.min_pdf_version)},
                         {"maxPdfVersion", version(p.max_pdf_version)}});
    }
    const json& contract = file.at("profiles");
    ASSERT_EQ(table.size(), contract.size()) << "the core's kProfiles: " << table.dump();
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(table[i].dump(), contract[i].dump()) << "row " << i << ": the core's kProfiles, then the contract";
    }
    EXPECT_EQ(json(kDefaultProfileId), file.at("default"));
}

TEST(ProfileContract, AnIdIsExact) {
    for (const char* id : {"UA1", "ua1 ", " ua2", "wcag", "wcag2.2", "", "pdfua1"}) {
        EXPECT_EQ(find_profile(id), nullptr) << id;
    }
    EXPECT_EQ(unknown_profile_error("UA1"), R"(Unknown validation flavour "UA1" (expected "ua1", "ua2" or "wcag22"))");
}

// The batch row's OCR note and the document view's notice name a run's language and layout in the same words.
TEST(OcrWordsContract, TheCoreNamesLanguageAndLayoutAsTheContractDoes) {
    const json file = read_contract("ocr-words.json");
    EXPECT_EQ(ocr::language_words(""), file.at("noLanguage").get<std::string>());
    EXPECT_EQ(ocr::language_words("de-DE"), "de-DE");
    for (const auto& pair : file.at("layouts")) {
        EXPECT_EQ(ocr::layout_words(pair.at(0).get<std::string>()), pair.at(1).get<std::string>()) << pair.dump();
    }
    EXPECT_EQ(ocr::layout_words("auto"), file.at("layouts").back().at(1).get<std::string>());
}

// The rule for language tags: each example of the contract answered as the contract says.
TEST(LanguageTagContract, TheTagRuleAnswersEveryExampleAsTheContractDoes) {
    const json file = read_contract("language-tags.json");
    std::string wrong;
    for (const auto& [list, expected] : {std::pair{"wellFormed", true}, std::pair{"notWellFormed", false}}) {
        for (const auto& example : file.at("tags").at(list)) {
            const std::string tag = example.get<std::string>();
            if (ocr::is_language_tag(tag) != expected) wrong += "  " + example.dump() + ": not " + list + "\n";
        }
    }
    EXPECT_EQ(wrong, "");
}

// The OCR options read a hint as the contract says: one that asks for detection names no language (the
// recognised text then decides, and none is assumed); any other hint is the language, trimmed, or is refused when
// it is not a language tag, since it would become the document's /Lang.
TEST(LanguageTagContract, TheOcrHintAsksForDetectionExactlyAsTheContractSays) {
    const json file = read_contract("language-tags.json");
    std::string wrong;
    for (const auto& [list, detect] : {std::pair{"detect", true}, std::pair{"language", false}}) {
        for (const auto& example : file.at("hints").at(list)) {
            std::optional<std::string_view> hint;
            const std::string text = example.is_null() ? "" : example.get<std::string>();
            if (!example.is_null()) hint = text;
            const auto options = ocr::read_ocr_options(hint, std::nullopt, false);
            const std::string trimmed(trim_unicode_whitespace(text));
            const bool right =
                detect ? options && !options.value().language : !options || options.value().language == trimmed;
            if (!right) {
                wrong += "  " + example.dump() + ": gave " +
                         (options ? json(options.value().language.value_or("(detect)")).dump() : "(refused)") + "\n";
            }
        }
    }
    EXPECT_EQ(wrong, "");
}

TEST(CoreCommandContract, TheRouteTableAndTheContractHoldTheSameCommandsAndArguments) {
    const json file = read_contract("core-commands.json");
    using Row = std::pair<std::string, std::string>;  // command, "argument (required|optional)"
    std::set<Row> contract;
    std::set<std::string> contract_names;
    for (const auto& c : file.at("commands")) {
        const std::string name = c.at("name").get<std::string>();
        EXPECT_TRUE(contract_names.insert(name).second) << "command listed twice: " << name;
        contract.insert({name, "(the command)"});
        for (const auto& [arg, presence] : c.at("args").items()) {
            contract.insert({name, arg + " (" + presence.get<std::string>() + ")"});
        }
    }
    std::set<Row> core;
    for (const CommandSignature& s : Dispatcher::command_signatures()) {
        EXPECT_TRUE(Dispatcher::is_command(s.name)) << s.name;
        core.insert({s.name, "(the command)"});
        std::set<std::string> seen;
        for (const CommandArgument& a : s.arguments) {
            EXPECT_TRUE(seen.insert(a.name).second) << s.name << " reads " << a.name << " twice";
            core.insert({s.name, a.name + (a.required ? " (required)" : " (optional)")});
        }
    }
    EXPECT_EQ(Dispatcher::command_signatures().size(), Dispatcher::command_names().size());
    EXPECT_EQ(missing(contract, core, "from the core's route table") +
                  missing(core, contract, "from contracts/core-commands.json"),
              "");
}

// The listing is the decoding itself: with no arguments at all, a command is refused for the first required
// argument it lists, and one that lists none gets past decoding (to the missing state of a bare dispatcher).
TEST(CoreCommandContract, AnEmptyCallIsRefusedForTheFirstListedRequiredArgument) {
    Dispatcher d(nullptr, nullptr);
    for (const CommandSignature& s : Dispatcher::command_signatures()) {
        std::promise<std::string> reply;
        d.invoke(R"({"cmd":")" + s.name + R"(","args":{}})", [&](std::string r) { reply.set_value(std::move(r)); });
        const std::string error = json::parse(reply.get_future().get()).at("error").get<std::string>();
        const auto first = std::find_if(s.arguments.begin(), s.arguments.end(), [](auto& a) { return a.required; });
        if (first == s.arguments.end()) {
            EXPECT_TRUE(error.starts_with("state not managed for command `" + s.name + "`")) << error;
        } else {
            EXPECT_EQ(error, "invalid args `" + first->name + "` for command `" + s.name + "`: missing required key `" +
                                 first->name + "`");
        }
    }
}
