// The plan both OCR jobs follow, and their one page loop, with stand-in pages and recogniser.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ocr.hpp"

namespace ovra::ocr {
namespace {

using std::string_literals::operator""s;

// ---- options -----------------------------------------------------------------------------------------

TEST(OcrOptions, TheLanguageHintAsksForDetectionOrIsATag) {
    struct Case {
        std::optional<std::string> hint;
        std::optional<std::string> language;  // none: detection
    } cases[] = {
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"AUTO", std::nullopt},
        {" auto\t", std::nullopt},
        {"\xE3\x80\x80"
         "Auto"
         "\xC2\xA0",
         std::nullopt},  // ideographic and no-break spaces
        {"de-DE", "de-DE"},
        {" en-GB ", "en-GB"},
        {"\xC2\xA0"
         "de-DE"
         "\xE3\x80\x80",
         "de-DE"},
        {"zh-Hant-TW", "zh-Hant-TW"},
        {"autos", "autos"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(json(c.hint.value_or("(none)")).dump());
        const std::optional<std::string_view> hint = c.hint ? std::optional<std::string_view>(*c.hint) : std::nullopt;
        auto options = read_ocr_options(hint, std::nullopt, false);
        ASSERT_TRUE(options) << options.error();
        EXPECT_EQ(options.value().language, c.language);
    }
}

TEST(OcrOptions, OtherHintsAreRefused) {
    for (const std::string& hint : {"../x"s, "a\0b"s, "en US"s, "e"s, "de-"s, "toolongtag"s, "\xff\xfe"s}) {
        SCOPED_TRACE(quoted_path(hint));
        auto options = read_ocr_options(hint, std::nullopt, false);
        ASSERT_FALSE(options);
        EXPECT_EQ(options.error(), "Invalid OCR language hint " + quoted_path(hint) +
                                       ": expected a language tag such as en-US, or auto to detect the language");
    }
}

TEST(OcrOptions, LayoutIsTrimmedAndAutoWhenBlank) {
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {std::nullopt, "auto"},
        {"", "auto"},
        {" \n", "auto"},
        {" columns ", "columns"},
        {"\xE2\x80\x83"
         "Rows"
         "\xE2\x80\x83",
         "Rows"},  // em spaces
        {"grid", "grid"},
    };
    for (const auto& [layout, expected] : cases) {
        const std::optional<std::string_view> mode = layout ? std::optional<std::string_view>(*layout) : std::nullopt;
        auto options = read_ocr_options(std::nullopt, mode, true);
        ASSERT_TRUE(options);
        EXPECT_EQ(options.value().layout, expected);
        EXPECT_TRUE(options.value().rebuild_all);
    }
}

// ---- inspection --------------------------------------------------------------------------------------

TEST(OcrInspection, ReadsTheReplyWithFallbacks) {
    const Inspection row_says{true, 9, "  it-IT\xC2\xA0", {4}};
    struct Case {
        const char* name;
        json reply;
        bool tagged;
        std::uint64_t pages;
        std::string language;
        std::vector<std::uint64_t> scanned;
    } cases[] = {
        {"all members",
         {{"hasStructTree", false}, {"pageCount", 3}, {"language", " fr-FR\xE3\x80\x80"}, {"scannedPages", {3, 1}}},
         false,
         3,
         "fr-FR",
         {3, 1}},
        {"nothing said", json::object(), true, 9, "it-IT", {4}},
        {"not an object", json::array(), true, 9, "it-IT", {4}},
        {"other types",
         {{"hasStructTree", 1}, {"pageCount", -2}, {"language", 7}, {"scannedPages", 2}},
         true,
         9,
         "it-IT",
         {4}},
        // Integers within 1..pageCount only, in reply order, repeats kept.
        {"scanned entries", {{"pageCount", 3}, {"scannedPages", {3, 0, -1, "2", 1.5, 9, 3}}}, true, 3, "it-IT", {3, 3}},
        {"fallback pages beyond the count", {{"pageCount", 2}}, true, 2, "it-IT", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Inspection in = read_inspection(c.reply, row_says);
        EXPECT_EQ(in.has_struct_tree, c.tagged);
        EXPECT_EQ(in.page_count, c.pages);
        EXPECT_EQ(in.language, c.language);
        EXPECT_EQ(in.scanned_pages, c.scanned);
    }
    const Inspection bare = read_inspection(json::object());
    EXPECT_FALSE(bare.has_struct_tree);
    EXPECT_EQ(bare.page_count, 0u);
    EXPECT_EQ(bare.language, "");
}

// ---- the way and the plan ----------------------------------------------------------------------------

TEST(OcrPlan, WayAndPagesFollowTheInspection) {
    using Pages = std::optional<std::vector<std::uint64_t>>;
    struct Case {
        const char* name;
        Inspection inspected;
        bool rebuild_all;
        Way way;
        Pages pages;  // for hybrid and ocr
    } cases[] = {
        {"tagged, all digital", {true, 3, "", {}}, false, Way::skip, std::nullopt},
        {"tagged, rebuild, all digital", {true, 3, "", {}}, true, Way::vector, std::nullopt},
        {"tagged, some scanned", {true, 3, "", {2}}, false, Way::ocr, std::vector<std::uint64_t>{2}},
        {"tagged, repeated scanned page", {true, 3, "", {2, 2}}, false, Way::ocr, std::vector<std::uint64_t>{2, 2}},
        {"tagged, all scanned", {true, 2, "", {1, 2}}, false, Way::ocr, std::nullopt},
        {"tagged, rebuild, some scanned", {true, 3, "", {3}}, true, Way::ocr, std::nullopt},
        {"untagged, all digital", {false, 2, "", {}}, false, Way::vector, std::nullopt},
        {"untagged, rebuild, all digital", {false, 2, "", {}}, true, Way::vector, std::nullopt},
        {"untagged, some scanned", {false, 3, "", {3, 1}}, false, Way::hybrid, std::vector<std::uint64_t>{3, 1}},
        {"untagged, rebuild, some scanned", {false, 3, "", {2}}, true, Way::hybrid, std::vector<std::uint64_t>{2}},
        {"untagged, all scanned", {false, 2, "", {2, 1}}, false, Way::ocr, std::nullopt},
        // No pages: none can be scanned, so none is recognised.
        {"tagged, no pages", {true, 0, "", {}}, false, Way::skip, std::nullopt},
        {"tagged, rebuild, no pages", {true, 0, "", {}}, true, Way::vector, std::nullopt},
        {"untagged, no pages", {false, 0, "", {}}, false, Way::vector, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(choose_way(c.inspected, c.rebuild_all), c.way);
        OcrOptions options;
        options.rebuild_all = c.rebuild_all;
        const OcrPlan plan = plan_ocr(c.inspected, options);
        EXPECT_EQ(plan.way, c.way);
        EXPECT_EQ(plan.pages, c.pages);
    }
}

TEST(OcrPlan, WaysByName) {
    EXPECT_EQ(ways_json({true, 3, "", {}}), (json{{"keepTags", "skip"}, {"rebuildAll", "vector"}}));
    EXPECT_EQ(ways_json({false, 3, "", {2}}), (json{{"keepTags", "hybrid"}, {"rebuildAll", "hybrid"}}));
    EXPECT_EQ(ways_json({true, 3, "", {2}}), (json{{"keepTags", "ocr"}, {"rebuildAll", "ocr"}}));
}

TEST(OcrPlan, LanguageAndLayout) {
    struct Case {
        std::optional<std::string> hint;
        std::string inspected;
        std::optional<std::string> recognition;
        std::string language;
    } cases[] = {
        {std::nullopt, "", std::nullopt, ""},  // no language is assumed
        {std::nullopt, "fr-FR", std::nullopt, "fr-FR"},
        {"AUTO", "it-IT", std::nullopt, "it-IT"},
        {" de-DE ", "fr-FR", "de-DE", "de-DE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hint.value_or("(none)"));
        const std::optional<std::string_view> hint = c.hint ? std::optional<std::string_view>(*c.hint) : std::nullopt;
        auto options = read_ocr_options(hint, " Rows ", false);
        ASSERT_TRUE(options);
        const OcrPlan plan = plan_ocr({false, 1, c.inspected, {}}, options.value());
        EXPECT_EQ(plan.recognition_language, c.recognition);
        EXPECT_EQ(plan.language, c.language);
        EXPECT_EQ(plan.layout, "Rows");
    }
}

// ---- the engine request and what comes back ---------------------------------------------------------

TEST(OcrPlan, TagRequestPerWay) {
    OfflineOcrResult recognised;
    recognised.detected_language = "ja-JP";
    recognised.pages = {{2, {OcrLine{"x", {0.5, 0.25, 0.5, 0.25}, 0.5}}}};
    recognised.total_lines = 1;
    const json pages = ocr_pages_to_json(recognised.pages);
    const json base = {
        {"inputPath", "/in.pdf"}, {"outputPath", "/out.pdf"}, {"flavour", "ua2"}, {"sourceFileName", "Report.pdf"}};
    const auto with = [&](json more) {
        json out = base;
        out.update(more);
        return out;
    };
    OcrPlan plan;
    plan.language = "de-DE";
    plan.layout = "columns";

    plan.way = Way::vector;
    TagRequest r = tag_request(plan, recognised, "/in.pdf", "/out.pdf", "ua2", "Report.pdf");
    EXPECT_EQ(r.method, "vectorAutoTag");
    EXPECT_EQ(r.params, with({{"language", "de-DE"}, {"layoutMode", "columns"}}));

    plan.way = Way::hybrid;
    plan.pages = std::vector<std::uint64_t>{2};
    r = tag_request(plan, recognised, "/in.pdf", "/out.pdf", "ua2", "Report.pdf");
    EXPECT_EQ(r.method, "vectorAutoTag");
    EXPECT_EQ(r.params, with({{"language", "ja-JP"}, {"layoutMode", "columns"}, {"ocrPages", pages}}));

    plan.way = Way::ocr;
    r = tag_request(plan, recognised, "/in.pdf", "/out.pdf", "ua2", "Report.pdf");
    EXPECT_EQ(r.method, "ocrTag");
    EXPECT_EQ(r.params, with({{"language", "ja-JP"}, {"rebuildAll", false}, {"pages", pages}}));
    plan.pages.reset();
    EXPECT_EQ(tag_request(plan, recognised, "/in.pdf", "/out.pdf", "ua2", "Report.pdf").params["rebuildAll"], true);

    // No language known: none is sent (the engine takes it from the text when sure), nor an unknown file name.
    recognised.detected_language.clear();
    plan.language.clear();
    for (Way way : {Way::vector, Way::hybrid, Way::ocr}) {
        plan.way = way;
        const json params = tag_request(plan, recognised, "/in.pdf", "/out.pdf", "ua2", "").params;
        EXPECT_FALSE(params.contains("language")) << way_name(way);
        EXPECT_FALSE(params.contains("sourceFileName")) << way_name(way);
    }
}

TEST(OcrPlan, TaggedLanguageAndNoText) {
    OfflineOcrResult recognised;
    recognised.detected_language = "ko-KR";
    OcrPlan plan;
    plan.language = "de-DE";
    const json says = {{"language", "fr-CA"}};
    const json silent = {{"language", 7}};
    const std::pair<Way, std::vector<std::string>> cases[] = {
        {Way::vector, {"fr-CA", "de-DE"}},
        {Way::hybrid, {"fr-CA", "ko-KR"}},
        {Way::ocr, {"fr-CA", "ko-KR"}},
    };
    for (const auto& [way, expected] : cases) {
        plan.way = way;
        EXPECT_EQ(tagged_language(plan, recognised, says), expected[0]) << way_name(way);
        EXPECT_EQ(tagged_language(plan, recognised, silent), expected[1]) << way_name(way);
        EXPECT_EQ(found_no_text(plan, recognised), way == Way::ocr) << way_name(way);
    }
    recognised.total_lines = 1;
    plan.way = Way::ocr;
    EXPECT_FALSE(found_no_text(plan, recognised));
}

// ---- the page loop -----------------------------------------------------------------------------------

class PageLoop : public ::testing::Test {
protected:
    PageSource source() {
        PageSource s;
        s.page_count = [this](const std::string&) -> Result<std::uint64_t> {
            if (count_error) return err(*count_error);
            return count;
        };
        s.render_png = [this](const std::string&, std::uint64_t page,
                              std::uint16_t width) -> Result<std::vector<std::uint8_t>> {
            note("render " + std::to_string(page) + " @" + std::to_string(width));
            return std::vector<std::uint8_t>{static_cast<std::uint8_t>(page)};
        };
        return s;
    }
    Recogniser recogniser() {
        return [this](std::span<const std::uint8_t> png, std::optional<std::string_view> hint) -> Result<Recognition> {
            note("recognise " + std::to_string(png[0]) + " " + std::string(hint.value_or("-")));
            if (before_answer) before_answer(png[0]);
            if (png[0] == failing_page) return err("OCR failed");
            // Page 2 in two columns, given right column first; the others one line each.
            if (png[0] == 2) {
                return Recognition{
                    "Engine B",
                    {OcrLine{"R1", {0.55, 0.1, 0.3, 0.02}, 1}, OcrLine{"L1", {0.05, 0.1, 0.3, 0.02}, 1},
                     OcrLine{"R2", {0.55, 0.2, 0.3, 0.02}, 1}, OcrLine{"L2", {0.05, 0.2, 0.3, 0.02}, 1},
                     OcrLine{"R3", {0.55, 0.3, 0.3, 0.02}, 1}, OcrLine{"L3", {0.05, 0.3, 0.3, 0.02}, 1}}};
            }
            return Recognition{"Engine A", {OcrLine{"page " + std::to_string(png[0]), {0.1, 0.1, 0.3, 0.02}, 1}}};
        };
    }
    Result<OfflineOcrResult> run(std::optional<std::vector<std::uint64_t>> pages,
                                 std::optional<std::string> language = std::nullopt, std::string layout = "auto",
                                 std::size_t workers = 1) {
        return recognise_pages(
            source(), "/doc.pdf", pages, language, layout, recogniser(),
            [this](std::size_t at, std::size_t of) { note("page " + std::to_string(at) + "/" + std::to_string(of)); },
            workers);
    }
    void note(std::string event) {
        std::lock_guard held(lock);
        events.push_back(std::move(event));
    }
    std::vector<std::string> noted(std::string_view prefix) {
        std::lock_guard held(lock);
        std::vector<std::string> out;
        for (const std::string& e : events)
            if (e.starts_with(prefix)) out.push_back(e);
        return out;
    }

    std::uint64_t count = 3;
    std::optional<std::string> count_error;
    std::uint8_t failing_page = 0;
    std::function<void(std::uint8_t page)> before_answer;  // on the recognising thread, before it answers
    std::mutex lock;
    std::vector<std::string> events;
};

std::vector<std::uint64_t> numbers_of(const OfflineOcrResult& r) {
    std::vector<std::uint64_t> out;
    for (const auto& p : r.pages) out.push_back(p.page);
    return out;
}

// One worker: each page announced and rendered in turn on the calling thread while the page before it may still be
// in recognition, and recognised in turn.
TEST_F(PageLoop, EachPageAnnouncedRenderedAndRecognisedInTurn) {
    auto r = run(std::vector<std::uint64_t>{3, 9, 0, 1, 3}, "de-DE");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(noted("page "), (std::vector<std::string>{"page 1/3", "page 2/3", "page 3/3"}));
    EXPECT_EQ(noted("render "), (std::vector<std::string>{"render 3 @1800", "render 1 @1800", "render 3 @1800"}));
    EXPECT_EQ(noted("recognise "),
              (std::vector<std::string>{"recognise 3 de-DE", "recognise 1 de-DE", "recognise 3 de-DE"}));
    // A page is announced before it is rendered, and rendered before it is recognised.
    EXPECT_EQ(events.front(), "page 1/3");
    EXPECT_LT(std::find(events.begin(), events.end(), "page 2/3") - events.begin(),
              std::find(events.begin(), events.end(), "render 1 @1800") - events.begin());
    EXPECT_LT(std::find(events.begin(), events.end(), "render 1 @1800") - events.begin(),
              std::find(events.begin(), events.end(), "recognise 1 de-DE") - events.begin());
    EXPECT_EQ(r.value().pages.size(), 3u);
    EXPECT_EQ(r.value().total_lines, 3u);
    EXPECT_EQ(r.value().engine, "Engine A");
    EXPECT_EQ(r.value().detected_language, "de-DE");
    EXPECT_EQ(r.value().detected_layout, "single_column");
}

TEST_F(PageLoop, EveryPageInReadingOrderWithTheLayout) {
    auto all = run(std::nullopt);
    ASSERT_TRUE(all) << all.error();
    std::vector<std::uint64_t> numbers;
    for (const auto& p : all.value().pages) numbers.push_back(p.page);
    EXPECT_EQ(numbers, (std::vector<std::uint64_t>{1, 2, 3}));
    std::vector<std::string> second;
    for (const auto& l : all.value().pages[1].lines) second.push_back(l.text);
    EXPECT_EQ(second, (std::vector<std::string>{"L1", "L2", "L3", "R1", "R2", "R3"}));
    EXPECT_EQ(all.value().detected_layout, "multi_column");
    EXPECT_EQ(all.value().engine, "Engine A") << "the last page's";
    EXPECT_EQ(all.value().detected_language, "") << "Latin text does not tell its language by its script";
    EXPECT_NE(std::find(events.begin(), events.end(), "recognise 1 -"), events.end());

    auto rows = run(std::vector<std::uint64_t>{2}, std::nullopt, "rows");
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows.value().pages[0].lines[0].text, "L1");
    EXPECT_EQ(rows.value().pages[0].lines[1].text, "R1");
    EXPECT_EQ(rows.value().detected_layout, "single_column");
}

TEST_F(PageLoop, NothingToRecogniseAndFailures) {
    auto none = run(std::vector<std::uint64_t>{7});
    ASSERT_TRUE(none);
    EXPECT_TRUE(none.value().pages.empty());
    EXPECT_EQ(none.value().engine, "Native OS Offline OCR");
    EXPECT_EQ(none.value().detected_layout, "single_column");

    count = 0;
    auto empty = run(std::nullopt);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), "PDF has 0 pages");

    count_error = "Failed to read PDF";
    EXPECT_EQ(run(std::nullopt).error(), "Failed to read PDF");

    count_error.reset();
    count = 3;
    failing_page = 2;
    events.clear();
    auto failed = run(std::nullopt);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "OCR failed");
    EXPECT_EQ(noted("recognise "), (std::vector<std::string>{"recognise 1 -", "recognise 2 -"}))
        << "stops at the failing page";

    PageSource missing = renderer_pages(nullptr);
    EXPECT_EQ(missing.page_count("/doc.pdf").error(), "PDFium renderer is not available");
    EXPECT_EQ(missing.render_png("/doc.pdf", 1, 1800).error(), "PDFium renderer is not available");
}

TEST(RecognitionWorkers, OneACoreButOneWithinTheMemoryAndThePages) {
    constexpr std::uint64_t GiB = 1024ull * 1024 * 1024;
    struct Case {
        unsigned cores;
        std::optional<std::uint64_t> memory;
        std::size_t pages;
        std::size_t expected;
    } cases[] = {
        {8, 16 * GiB, 30, 7},     {2, 16 * GiB, 30, 1}, {4, 16 * GiB, 30, 3},    {0, 16 * GiB, 30, 1},
        {8, std::nullopt, 30, 7}, {8, 1 * GiB, 30, 2},  {8, GiB / 4, 30, 1},     {8, 16 * GiB, 3, 3},
        {8, 16 * GiB, 0, 1},      {1, 16 * GiB, 30, 1}, {64, 64 * GiB, 1000, 8},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(recognition_workers(c.cores, c.memory, c.pages), c.expected)
            << c.cores << " cores, " << c.pages << " pages";
    }
}

// Several workers: pages are recognised at the same time, yet come back, and are announced, in list order.
TEST_F(PageLoop, SeveralWorkersKeepTheListOrder) {
    count = 12;
    std::mutex m;
    std::condition_variable changed;
    std::set<std::uint8_t> in_flight;
    std::size_t most_at_once = 0;
    // Each early page waits (a while at most) for another to be in recognition, so that a loop recognising one page
    // at a time shows as such; later pages answer in reverse order of their number.
    before_answer = [&](std::uint8_t page) {
        std::unique_lock held(m);
        in_flight.insert(page);
        most_at_once = std::max(most_at_once, in_flight.size());
        changed.notify_all();
        if (page <= 4) changed.wait_for(held, std::chrono::seconds(5), [&] { return in_flight.size() > 1; });
        held.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds((13 - page) * 2));
        held.lock();
        in_flight.erase(page);
    };
    auto r = run(std::nullopt, std::nullopt, "auto", 4);
    ASSERT_TRUE(r) << r.error();
    EXPECT_GT(most_at_once, 1u) << "pages recognised at the same time";
    EXPECT_EQ(numbers_of(r.value()), (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    for (std::size_t i = 0; i < r.value().pages.size(); ++i) {
        if (i == 1) continue;  // the page in two columns
        EXPECT_EQ(r.value().pages[i].lines.at(0).text, "page " + std::to_string(i + 1));
    }
    EXPECT_EQ(r.value().pages[1].lines[0].text, "L1") << "each page in its reading order";
    EXPECT_EQ(r.value().total_lines, 17u);
    EXPECT_EQ(r.value().detected_layout, "multi_column");
    EXPECT_EQ(r.value().engine, "Engine A") << "the last page's, whichever finished last";
    std::vector<std::string> announced;
    for (int p = 1; p <= 12; ++p) announced.push_back("page " + std::to_string(p) + "/12");
    EXPECT_EQ(noted("page "), announced);
    EXPECT_EQ(noted("render ").size(), 12u) << "each page rendered once";
}

// A failing page fails the loop with its own message, also when a later page failed before it.
TEST_F(PageLoop, TheFirstFailingPageInTheListGivesTheError) {
    count = 6;
    std::mutex m;
    std::condition_variable changed;
    bool later_failed = false;
    before_answer = [&](std::uint8_t page) {
        std::unique_lock held(m);
        if (page == 3) {
            later_failed = true;
            changed.notify_all();
            return;
        }
        if (page == 2) changed.wait_for(held, std::chrono::seconds(5), [&] { return later_failed; });
    };
    Recogniser failing = [&, inner = recogniser()](std::span<const std::uint8_t> png,
                                                   std::optional<std::string_view> hint) -> Result<Recognition> {
        auto answer = inner(png, hint);
        if (png[0] == 3) return err("page 3 is unreadable");
        if (png[0] == 2) return err("page 2 is unreadable");
        return answer;
    };
    auto r = recognise_pages(source(), "/doc.pdf", std::nullopt, std::nullopt, "auto", failing, {}, 3);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "page 2 is unreadable");

    // An exception out of the recogniser reaches the caller, as it would from a loop on its own thread.
    Recogniser throwing = [](std::span<const std::uint8_t> png,
                             std::optional<std::string_view>) -> Result<Recognition> {
        if (png[0] == 2) throw std::runtime_error("out of memory");
        return Recognition{"Engine A", {}};
    };
    EXPECT_THROW((void)recognise_pages(source(), "/doc.pdf", std::nullopt, std::nullopt, "auto", throwing, {}, 2),
                 std::runtime_error);
}

}  // namespace
}  // namespace ovra::ocr
