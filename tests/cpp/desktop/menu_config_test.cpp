#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

#include "app_config.hpp"
#include "dialog_rules.hpp"
#include "menu_table.hpp"
#include "minisign.hpp"
#include "shell_facilities.hpp"
#include "uri_policy.hpp"
#include "version.hpp"

using namespace ovra;

// What the shell and the page rely on in the menu table: a standard entry without a registered native
// action, a custom id twice, or a clashing or unparsable accelerator would each fail silently at run time.
TEST(MenuTable, EntriesReachAnActionOnceWithDistinctAccelerators) {
    std::set<std::string> native;
    for (auto a : kAppActions) native.insert("app." + std::string(a));
    for (auto a : kWindowActions) native.insert("win." + std::string(a));

    std::set<std::string> custom_ids;
    std::set<std::pair<guint, GdkModifierType>> accelerators;
    for (const auto& sub : menu_bar_table()) {
        EXPECT_FALSE(sub.title.empty());
        for (const auto& e : sub.entries) {
            SCOPED_TRACE(sub.title + " / " + e.id);
            if (e.kind == MenuEntryKind::separator) continue;
            EXPECT_FALSE(e.label.empty());
            if (e.kind == MenuEntryKind::standard) {
                EXPECT_TRUE(native.contains(standard_action_name(e.id))) << "no native action for a standard entry";
            } else {
                EXPECT_TRUE(custom_ids.insert(e.id).second) << "custom id used twice";
            }
            if (e.accelerator.empty()) continue;
            guint key = 0;
            GdkModifierType mods{};
            gtk_accelerator_parse(e.accelerator.c_str(), &key, &mods);
            EXPECT_NE(key, 0u) << e.accelerator;
            EXPECT_TRUE(accelerators.insert({key, mods}).second) << "accelerator used twice: " << e.accelerator;
        }
    }
    // The window routes these keys itself (to a focused text field first), finding them by id.
    for (const char* history : {"edit_undo", "edit_redo"}) EXPECT_TRUE(custom_ids.contains(history)) << history;

    // The page acts on exactly the ids of the contract; an item it does not know would do nothing.
    std::ifstream in(std::string(OVRA_SOURCE_DIR) + "/contracts/menu-actions.json");
    ASSERT_TRUE(in) << "contracts/menu-actions.json";
    const json contract = json::parse(in);
    std::set<std::string> actions;
    for (const auto& id : contract.at("actions")) actions.insert(id.get<std::string>());
    for (const auto& id : custom_ids) EXPECT_TRUE(actions.contains(id)) << id << ": missing from the contract";
    for (const auto& id : actions) EXPECT_TRUE(custom_ids.contains(id)) << id << ": missing from the menu table";
}

TEST(PackagedConfig, VersionWindowPolicyAndUpdater) {
    AppConfig c = build_app_config();
    EXPECT_EQ(c.version, kOvraVersion);
    EXPECT_FALSE(c.identifier.empty());
    EXPECT_TRUE(g_application_id_is_valid(c.identifier.c_str())) << c.identifier;
    EXPECT_LE(c.window.min_width, c.window.width);
    EXPECT_LE(c.window.min_height, c.window.height);
    EXPECT_GT(c.window.min_width, 0);
    // The page runs only its own scripts: no inline or evaluated code, nothing from elsewhere.
    EXPECT_NE(c.content_security_policy.find("script-src 'self'"), std::string::npos);
    EXPECT_EQ(c.content_security_policy.find("unsafe-eval"), std::string::npos);
    EXPECT_EQ(c.content_security_policy.find("script-src 'self' 'unsafe-inline'"), std::string::npos);
    EXPECT_EQ(c.updater.endpoint.rfind("https://", 0), 0u) << c.updater.endpoint;
    EXPECT_TRUE(parse_minisign_public_key(c.updater.public_key).ok());
}

TEST(PackagedConfig, GrantsEveryFacilityOfTheTableAndNothingElse) {
    AppConfig c = build_app_config();
    std::set<std::string_view> groups;
    for (const auto& row : kShellFacilities) {
        EXPECT_TRUE(capability_allows(c, row.name)) << row.name << " is not granted; the page calls it";
        groups.insert(row.group);
    }
    for (const auto& granted : c.granted_facility_groups) {
        EXPECT_TRUE(groups.contains(granted)) << "grant of a group no facility has: " << granted;
    }
    for (const char* refused : {"shell:exec", "shell:read_file", "shell:Open_dialog", "open_dialog", "shell:", ""}) {
        EXPECT_FALSE(capability_allows(c, refused)) << refused;
    }
    AppConfig narrow = c;
    narrow.granted_facility_groups = {"dialogs"};
    EXPECT_TRUE(capability_allows(narrow, "shell:open_dialog"));
    EXPECT_FALSE(capability_allows(narrow, "shell:restart"));
}

TEST(UriPolicy, OnlyTheAppOriginMayBeShownOrCall) {
    struct Case {
        const char* uri;
        bool app;
        bool with_dev;
    };
    const Case cases[] = {
        {"ovra://localhost/", true, true},
        {"ovra://localhost/index.html?x=1", true, true},
        {"ovra://localhost", false, false},
        {"ovra://localhost.evil.com/", false, false},
        {"ovra://localhost:8080/", false, false},
        {"ovra://localhost@evil.com/", false, false},
        {"ovra://other/", false, false},
        {"file:///etc/passwd", false, false},
        {"file:///home/u/doc.pdf", false, false},
        {"https://example.com/", false, false},
        {"http://localhost:1420/", false, true},
        {"http://localhost:1420/src/main.tsx", false, true},
        {"http://localhost:14200/", false, false},
        {"http://localhost:1420.evil.com/", false, false},
        {"about:blank", false, false},
        {"data:text/html,<script>alert(1)</script>", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_app_uri(c.uri), c.app) << c.uri;
        EXPECT_EQ(navigation_allowed(c.uri, ""), c.app) << c.uri;
        EXPECT_EQ(navigation_allowed(c.uri, "http://localhost:1420/"), c.with_dev) << c.uri;
    }
}

TEST(UriPolicy, FileUrisBecomePathsIntact) {
    auto paths = file_uris_to_paths({"file:///tmp/a%20b.pdf", "https://example.com/x.pdf", "# comment",
                                     "file:///tmp/quote%22%0Anewline%20%C3%BC.pdf", "not a uri"});
    EXPECT_EQ(paths, (std::vector<std::string>{"/tmp/a b.pdf", "/tmp/quote\"\nnewline \u00fc.pdf"}));
}

TEST(DialogRules, FiltersPatternsAndDefaultExtensions) {
    json args = json::parse(R"J({"filters": [
        {"name": "HTML Audit Certificate (Printable PDF)", "extensions": ["html"]},
        {"name": "CSV Spreadsheet", "extensions": [".csv"]},
        {"name": "broken", "extensions": "pdf"},
        {"name": "empty", "extensions": []},
        "junk"]})J");
    auto filters = dialog_filters_from_args(args);
    ASSERT_EQ(filters.size(), 2u);
    EXPECT_EQ(filters[1].extensions, (std::vector<std::string>{"csv"}));
    EXPECT_TRUE(dialog_filters_from_args(json::object()).empty());

    EXPECT_EQ(case_insensitive_pattern("pdf"), "*.[pP][dD][fF]");
    EXPECT_EQ(case_insensitive_pattern("tar.gz"), "*.[tT][aA][rR].[gG][zZ]");
    EXPECT_EQ(case_insensitive_pattern("*"), "*");

    DialogFilter pdf{"PDF Document", {"pdf"}};
    DialogFilter any{"All", {"*"}};
    struct Case {
        const char* path;
        const DialogFilter* filter;
        const char* expected;
    };
    const Case cases[] = {
        {"/home/u/report", &pdf, "/home/u/report.pdf"},
        {"/home/u/report.pdf", &pdf, "/home/u/report.pdf"},
        {"/home/u/REPORT.PDF", &pdf, "/home/u/REPORT.PDF"},
        {"/home/u/report.pdf.txt", &pdf, "/home/u/report.pdf.txt.pdf"},
        {"/home/u/.pdf", &pdf, "/home/u/.pdf.pdf"},
        {"/home/u/a \"q\"\nb \u00fc", &pdf, "/home/u/a \"q\"\nb \u00fc.pdf"},
        {"/home/u/data", &filters[1], "/home/u/data.csv"},
        {"/home/u/audit.Html", &filters[0], "/home/u/audit.Html"},
        {"/home/u/anything", &any, "/home/u/anything"},
        {"/home/u/anything", nullptr, "/home/u/anything"},
    };
    for (const auto& c : cases) EXPECT_EQ(with_default_extension(c.path, c.filter), c.expected) << c.path;
}

TEST(DialogRules, AFolderQuestionStartsAtItsLastAnswerWhileThatIsStillAFolder) {
    std::set<std::string> folders = {"/audit", "/out", "/other"};
    auto is_folder = [&](const std::string& p) { return folders.count(p) > 0; };
    FolderMemory memory;
    EXPECT_EQ(memory.start_folder("Scan", is_folder, "/home/u"), "/home/u");
    memory.remember("Scan", "/audit");
    memory.remember("Output", "/out");
    memory.remember("Output", "");  // nothing chosen: the last answer stays
    EXPECT_EQ(memory.start_folder("Scan", is_folder, "/home/u"), "/audit");
    EXPECT_EQ(memory.start_folder("Output", is_folder, "/home/u"), "/out");
    EXPECT_EQ(memory.start_folder("OCR", is_folder, "/home/u"), "/home/u");
    memory.remember("Scan", "/other");
    EXPECT_EQ(memory.start_folder("Scan", is_folder, "/home/u"), "/other");
    folders.erase("/other");  // moved away since
    EXPECT_EQ(memory.start_folder("Scan", is_folder, "/home/u"), "/home/u");
}
