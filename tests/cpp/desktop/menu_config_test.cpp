#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <set>

#include "app_config.hpp"
#include "dialog_rules.hpp"
#include "menu_table.hpp"
#include "minisign.hpp"
#include "uri_policy.hpp"

using namespace ovra;

TEST(MenuTable, EveryItemIdLabelAndAcceleratorInOrder) {
    // kind: c custom, s standard, - separator
    struct Row {
        const char* menu;
        char kind;
        const char* id;
        const char* label;
        const char* accel;
    };
    const Row expected[] = {
        {"Ovra", 's', "about", "About Ovra", ""},
        {"Ovra", '-', "", "", ""},
        {"Ovra", 'c', "app_check_updates", "Check for Updates\u2026", ""},
        {"Ovra", '-', "", "", ""},
        {"Ovra", 's', "hide", "Hide", ""},
        {"Ovra", '-', "", "", ""},
        {"Ovra", 's', "quit", "Quit", "<Primary>q"},
        {"File", 'c', "file_open", "Open PDF\u2026", "<Primary>o"},
        {"File", 'c', "file_sample", "Open Sample Syllabus PDF", ""},
        {"File", 'c', "file_batch", "Batch Folder Audit\u2026", "<Primary><Shift>o"},
        {"File", '-', "", "", ""},
        {"File", 'c', "file_export_pdf", "Export Fixed PDF\u2026", "<Primary>s"},
        {"File", 'c', "file_export_report", "Export Compliance Audit Report\u2026", "<Primary><Shift>e"},
        {"File", '-', "", "", ""},
        {"File", 's', "close", "Close Window", "<Primary>w"},
        {"Edit", 'c', "edit_undo", "Undo Remediation", "<Primary>z"},
        {"Edit", 'c', "edit_redo", "Redo Remediation", "<Primary><Shift>z"},
        {"Edit", '-', "", "", ""},
        {"Edit", 'c', "edit_find", "Find in PDF\u2026", "<Primary>f"},
        {"Edit", 'c', "edit_autofix", "Run Tier-1 Safe Auto-Fix", "<Primary><Shift>f"},
        {"Edit", '-', "", "", ""},
        {"Edit", 's', "cut", "Cut", "<Primary>x"},
        {"Edit", 's', "copy", "Copy", "<Primary>c"},
        {"Edit", 's', "paste", "Paste", "<Primary>v"},
        {"Edit", 's', "select_all", "Select All", "<Primary>a"},
        {"View", 'c', "view_zoom_in", "Zoom In", "<Primary>equal"},
        {"View", 'c', "view_zoom_out", "Zoom Out", "<Primary>minus"},
        {"View", 'c', "view_zoom_reset", "Actual Size (100%)", "<Primary>0"},
        {"View", 'c', "view_fit_width", "Fit Width", "<Primary>8"},
        {"View", 'c', "view_fit_page", "Fit Page", "<Primary>9"},
        {"View", '-', "", "", ""},
        {"View", 'c', "view_goto_page", "Go to Page\u2026", "<Primary>g"},
    };
    std::vector<Row> actual;
    std::vector<std::string> titles;
    for (const auto& sub : menu_bar_table()) {
        titles.push_back(sub.title);
        for (const auto& e : sub.entries) {
            char kind = e.kind == MenuEntryKind::custom ? 'c' : e.kind == MenuEntryKind::standard ? 's' : '-';
            actual.push_back(Row{sub.title.c_str(), kind, e.id.c_str(), e.label.c_str(), e.accelerator.c_str()});
        }
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Ovra", "File", "Edit", "View"}));
    ASSERT_EQ(actual.size(), std::size(expected));
    for (std::size_t i = 0; i < actual.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(actual[i].menu, expected[i].menu);
        EXPECT_EQ(actual[i].kind, expected[i].kind);
        EXPECT_STREQ(actual[i].id, expected[i].id);
        EXPECT_STREQ(actual[i].label, expected[i].label);
        EXPECT_STREQ(actual[i].accel, expected[i].accel);
    }
}

TEST(MenuTable, AcceleratorsAreValidAndDistinct) {
    std::set<std::pair<guint, GdkModifierType>> seen;
    for (const auto& sub : menu_bar_table()) {
        for (const auto& e : sub.entries) {
            if (e.accelerator.empty()) continue;
            guint key = 0;
            GdkModifierType mods{};
            gtk_accelerator_parse(e.accelerator.c_str(), &key, &mods);
            EXPECT_NE(key, 0u) << e.accelerator;
            EXPECT_TRUE(seen.insert({key, mods}).second) << "duplicate " << e.accelerator;
        }
    }
}

TEST(MenuTable, StandardItemsMapToNativeActions) {
    EXPECT_EQ(standard_action_name("quit"), "app.quit");
    EXPECT_EQ(standard_action_name("about"), "app.about");
    EXPECT_EQ(standard_action_name("copy"), "win.copy");
    EXPECT_EQ(standard_action_name("close"), "win.close");
}

TEST(PackagedConfig, IdentityWindowAndPolicy) {
    AppConfig c = build_app_config();
    EXPECT_EQ(c.product_name, "Ovra");
    EXPECT_EQ(c.package_name, "ovra");
    EXPECT_EQ(c.version, "1.4.0");
    EXPECT_EQ(c.identifier, "com.halverbrook.ovra");
    EXPECT_EQ(c.description, "Ovra \u2014 100% offline native macOS & Windows PDF/UA checker & visual remediator");
    ASSERT_EQ(c.windows.size(), 1u);
    const WindowConfig& w = c.windows[0];
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.url, "index.html");
    EXPECT_EQ(w.title, "Ovra");
    EXPECT_EQ(std::tie(w.width, w.height, w.min_width, w.min_height), std::make_tuple(1440, 900, 1060, 680));
    EXPECT_EQ(c.content_security_policy,
              "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; script-src 'self'");
    EXPECT_EQ(c.dev_url, "http://localhost:1420/");
    ASSERT_EQ(c.updater.endpoints.size(), 1u);
    EXPECT_EQ(c.updater.endpoints[0].rfind("https://", 0), 0u);
    EXPECT_NE(c.updater.endpoints[0].find("/download/latest.json"), std::string::npos);
    EXPECT_EQ(c.updater.public_key.size(), 152u);
    EXPECT_TRUE(parse_minisign_public_key(c.updater.public_key).ok());
}

TEST(PackagedConfig, CapabilityGrantsExactlyTheShellFacilities) {
    AppConfig c = build_app_config();
    for (const char* allowed : {"shell:open_dialog", "shell:save_dialog", "shell:message", "shell:set_title",
                                "shell:close_window", "shell:app_version", "shell:check_update",
                                "shell:install_update", "shell:restart", "shell:frontend_ready"}) {
        EXPECT_TRUE(capability_allows(c, allowed)) << allowed;
    }
    for (const char* refused : {"shell:exec", "shell:read_file", "shell:Open_dialog", "open_dialog", "shell:", ""}) {
        EXPECT_FALSE(capability_allows(c, refused)) << refused;
    }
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
