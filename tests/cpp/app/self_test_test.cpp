#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "../support/temp_dir.hpp"
#include "self_test.hpp"

namespace ovra {
namespace {

namespace fs = std::filesystem;

RenderedPage page_of(std::uint32_t width, std::uint32_t height, std::string data_url) {
    return RenderedPage{1, width, height, std::move(data_url)};
}

// Every probe passes unless a case changes one part.
SelfTestParts passing_parts() {
    SelfTestParts parts;
    parts.engine_call = [](std::string_view method, const json&) -> Result<json> {
        if (method == "analyze") return json{{"inspection", {{"pageCount", 2}}}, {"validation", {{"failedChecks", 7}}}};
        return json::object();
    };
    parts.open_in_store = [](const std::string&) -> Result<std::string> { return std::string("/session/orig.pdf"); };
    parts.render_page = [](const std::string&, std::uint64_t, std::uint16_t) -> Result<RenderedPage> {
        return page_of(960, 1242, "data:image/png;base64,AAAA");
    };
    parts.render_thumbnails = [](const std::string&, const std::vector<std::uint64_t>&,
                                 std::uint16_t) -> Result<std::vector<RenderedPage>> {
        return std::vector<RenderedPage>{page_of(180, 233, "data:image/jpeg;base64,AAAA")};
    };
    parts.offline_ocr = [](const std::string&, const std::vector<std::uint64_t>&) -> Result<SelfTestParts::OcrSummary> {
        return SelfTestParts::OcrSummary{"Tesseract", "en-US", 9};
    };
    return parts;
}

SelfTestContext context_for(bool strict = false) {
    SelfTestContext context;
    context.input.raw_resource_dir = "/opt/ovra/resources";
    context.input.resource_dir = "/opt/ovra/resources";
    context.input.strict_packaged = strict;
    context.input.version = "1.4.0";
    context.jar_path = "/opt/ovra/resources/engine/ovra-engine-all.jar";
    context.java_bin = "/opt/ovra/resources/engine/jre/bin/java";
    context.pdfium_dir = "/opt/ovra/resources/libs/pdfium/lib";
    context.ping = json{{"locale", "en-US"}, {"engine", "ovra-engine"}, {"version", "1.4.0"}};
    context.started = std::chrono::steady_clock::now();
    return context;
}

json analysis_of(const char* page_count_json, const char* failed_checks_json) {
    json result = json::object();
    if (page_count_json) result["inspection"] = {{"pageCount", json::parse(page_count_json)}};
    if (failed_checks_json) result["validation"] = {{"failedChecks", json::parse(failed_checks_json)}};
    return result;
}

TEST(SelfTestProbes, FailureMessages) {
    struct Case {
        const char* name;
        std::function<void(SelfTestParts&)> change;
        std::string message;
    };
    auto analyze_gives = [](json analysis) {
        return [analysis](SelfTestParts& p) {
            p.engine_call = [analysis](std::string_view method, const json&) -> Result<json> {
                if (method == "analyze") return analysis;
                return json::object();
            };
        };
    };
    auto page_gives = [](RenderedPage page) {
        return [page](SelfTestParts& p) {
            p.render_page = [page](const std::string&, std::uint64_t, std::uint16_t) -> Result<RenderedPage> {
                return page;
            };
        };
    };
    auto thumbnails_give = [](std::vector<RenderedPage> thumbs) {
        return [thumbs](SelfTestParts& p) {
            p.render_thumbnails = [thumbs](const std::string&, const std::vector<std::uint64_t>&,
                                           std::uint16_t) -> Result<std::vector<RenderedPage>> { return thumbs; };
        };
    };
    const std::vector<Case> cases = {
        {"sample not written",
         [](SelfTestParts& p) {
             p.engine_call = [](std::string_view, const json&) -> Result<json> { return err("disk full"); };
         },
         "disk full"},
        {"store cannot open",
         [](SelfTestParts& p) {
             p.open_in_store = [](const std::string&) -> Result<std::string> { return err("Failed to copy"); };
         },
         "Failed to copy"},
        {"analysis without validation", analyze_gives(analysis_of("1", nullptr)),
         "Unexpected analyze output: pageCount=1, failedChecks=0"},
        {"counts with a fraction, negative or null", analyze_gives(analysis_of("1.0", "-3")),
         "Unexpected analyze output: pageCount=0, failedChecks=0"},
        {"a count as text", analyze_gives(analysis_of("\"2\"", "null")),
         "Unexpected analyze output: pageCount=0, failedChecks=0"},
        {"no failed checks", analyze_gives(analysis_of("3", "0")),
         "Unexpected analyze output: pageCount=3, failedChecks=0"},
        {"render narrower", page_gives(page_of(959, 1242, "data:image/png;base64,AAAA")),
         "Unexpected PDFium render output: 959x1242 (data_url_len=26)"},
        {"render too short", page_gives(page_of(960, 499, "data:image/png;base64,AAAA")),
         "Unexpected PDFium render output: 960x499 (data_url_len=26)"},
        {"render as JPEG", page_gives(page_of(960, 1242, "data:image/jpeg;base64,AAAA")),
         "Unexpected PDFium render output: 960x1242 (data_url_len=27)"},
        {"thumbnail as PNG", thumbnails_give({page_of(180, 233, "data:image/png;base64,AAAA")}),
         "Unexpected PDFium thumbnail batch output: count=1"},
        {"no thumbnail", thumbnails_give({}), "Unexpected PDFium thumbnail batch output: count=0"},
        {"two thumbnails",
         thumbnails_give(
             {page_of(180, 233, "data:image/jpeg;base64,AA"), page_of(180, 233, "data:image/jpeg;base64,AA")}),
         "Unexpected PDFium thumbnail batch output: count=2"},
        {"render error",
         [](SelfTestParts& p) {
             p.render_page = [](const std::string&, std::uint64_t, std::uint16_t) -> Result<RenderedPage> {
                 return err("PDFium failed to open");
             };
         },
         "PDFium failed to open"},
        {"too few OCR lines",
         [](SelfTestParts& p) {
             p.offline_ocr = [](const std::string&,
                                const std::vector<std::uint64_t>&) -> Result<SelfTestParts::OcrSummary> {
                 return SelfTestParts::OcrSummary{"Tesseract", "en-US", 4};
             };
         },
         "Offline OCR returned too few lines: 4 (engine=Tesseract)"},
        {"OCR error",
         [](SelfTestParts& p) {
             p.offline_ocr = [](const std::string&,
                                const std::vector<std::uint64_t>&) -> Result<SelfTestParts::OcrSummary> {
                 return err("PDF has 0 pages");
             };
         },
         "PDF has 0 pages"},
    };
    for (const auto& c : cases) {
        SelfTestParts parts = passing_parts();
        c.change(parts);
        auto result = self_test_probes(parts, "/tmp/x/sample.pdf", context_for());
        ASSERT_FALSE(result.ok()) << c.name;
        EXPECT_EQ(result.error(), c.message) << c.name;
    }
}

TEST(SelfTestProbes, RunInOrderOnTheSampleAndTheWorkingCopy) {
    std::vector<std::string> calls;
    SelfTestParts parts = passing_parts();
    auto analyze = parts.engine_call;
    parts.engine_call = [&](std::string_view method, const json& params) {
        calls.push_back(std::string(method) + " " + params.dump());
        return analyze(method, params);
    };
    parts.open_in_store = [&](const std::string& source) -> Result<std::string> {
        calls.push_back("open " + source);
        return std::string("/session/orig.pdf");
    };
    parts.offline_ocr = [&](const std::string& pdf,
                            const std::vector<std::uint64_t>& pages) -> Result<SelfTestParts::OcrSummary> {
        calls.push_back("ocr " + pdf + " " + json(pages).dump());
        return SelfTestParts::OcrSummary{"Tesseract", "en-US", 5};
    };
    ASSERT_TRUE(self_test_probes(parts, "/t/s.pdf", context_for()).ok());
    EXPECT_EQ(calls, (std::vector<std::string>{"createSamplePdf {\"outputPath\":\"/t/s.pdf\"}", "open /t/s.pdf",
                                               "analyze {\"flavour\":\"ua1\",\"path\":\"/t/s.pdf\"}",
                                               "ocr /session/orig.pdf [1]"}));
}

TEST(SelfTestProbes, SuccessReportHoldsEveryMemberInKeyOrder) {
    auto result = self_test_probes(passing_parts(), "/t/s.pdf", context_for(true));
    ASSERT_TRUE(result.ok()) << result.error();
    json report = result.value();
    ASSERT_TRUE(report["elapsedMs"].is_number_integer());
    report["elapsedMs"] = 0;
    EXPECT_EQ(json_compact(report),
              R"({"analyze":{"failedChecks":7,"pageCount":2},"arch":"x86_64","elapsedMs":0,)"
              R"("jarPath":"/opt/ovra/resources/engine/ovra-engine-all.jar",)"
              R"("javaBin":"/opt/ovra/resources/engine/jre/bin/java",)"
              R"("ocr":{"detectedLanguage":"en-US","engine":"Tesseract","totalLines":9},"ok":true,"os":"linux",)"
              R"("pdfiumDir":"/opt/ovra/resources/libs/pdfium/lib",)"
              R"("ping":{"engine":"ovra-engine","locale":"en-US","version":"1.4.0"},)"
              R"("rawResourceDir":"/opt/ovra/resources","render":{"height":1242,"width":960},)"
              R"("resourceDir":"/opt/ovra/resources","strictPackaged":true,"version":"1.4.0"})");
}

TEST(SelfTestReport, FailureReportAndPrettyForm) {
    SelfTestInput input;
    input.raw_resource_dir = std::string("/opt/\xff/resources");
    input.version = "1.4.0";
    const json report = self_test_failure_report(input, "Unexpected ping response: {}");
    EXPECT_EQ(self_test_report_text(report),
              "{\n"
              "  \"arch\": \"x86_64\",\n"
              "  \"error\": \"Unexpected ping response: {}\",\n"
              "  \"ok\": false,\n"
              "  \"os\": \"linux\",\n"
              "  \"rawResourceDir\": \"/opt/\xEF\xBF\xBD/resources\",\n"
              "  \"resourceDir\": null,\n"
              "  \"strictPackaged\": false,\n"
              "  \"version\": \"1.4.0\"\n"
              "}");
    EXPECT_EQ(self_test_report_text(json{{"a", json::object()}, {"b", json::array()}}),
              "{\n  \"a\": {},\n  \"b\": []\n}");
}

TEST(SelfTestChecks, PingIdentityAndLocale) {
    struct Case {
        const char* ping;
        std::optional<std::string> message;
    };
    const std::vector<Case> cases = {
        {R"({"engine":"ovra-engine","locale":"en-US"})", std::nullopt},
        {R"({"locale":"en-US"})", "Unexpected ping response: {\"locale\":\"en-US\"}"},
        {R"({"engine":"other","locale":"en-US"})",
         "Unexpected ping response: {\"engine\":\"other\",\"locale\":\"en-US\"}"},
        {R"([1])", "Unexpected ping response: [1]"},
        {R"({"engine":"ovra-engine","locale":"de-DE"})",
         "Bundled JVM locale not pinned to en-US (got \"de-DE\"; required to prevent veraPDF locale bugs)"},
        {R"({"engine":"ovra-engine","locale":null})",
         "Bundled JVM locale not pinned to en-US (got null; required to prevent veraPDF locale bugs)"},
        {R"({"engine":"ovra-engine"})",
         "Bundled JVM locale not pinned to en-US (got no locale at all; required to prevent veraPDF locale bugs)"},
    };
    for (const auto& c : cases) EXPECT_EQ(ping_failure(json::parse(c.ping)), c.message) << c.ping;
}

TEST(SelfTestChecks, StrictPackagedKeepsEveryPartInsideTheResourceFolder) {
    testsupport::TempDir scratch{"ovra-selftest-strict"};
    const fs::path root = fs::path(scratch.path()) / "resources";
    const fs::path java = root / "engine" / "jre" / "bin" / "java";
    fs::create_directories(java.parent_path());
    std::ofstream(java) << "#!";
    const std::string r = root.string();
    const std::string jar = r + "/engine/ovra-engine-all.jar";
    const std::string lib = r + "/libs/pdfium/lib";
    struct Case {
        const char* name;
        std::optional<std::string> resources;
        std::string jar, java, lib;
        std::string starts;
    };
    const std::vector<Case> cases = {
        {"all inside", r, jar, java.string(), lib, ""},
        {"all inside, folder with a trailing slash", r + "/", jar, java.string(), lib, ""},
        {"no resource folder", std::nullopt, jar, java.string(), lib, "Packaged self-test needs the application's"},
        {"jar outside", r, "/usr/share/ovra-engine-all.jar", java.string(), lib,
         "Packaged self-test resolved JAR outside resource_dir (jar=\"/usr/share/ovra-engine-all.jar\", resource_dir="},
        {"a text prefix is not inside", r, r + "-other/engine.jar", java.string(), lib,
         "Packaged self-test resolved JAR outside resource_dir"},
        {"java by bare name", r, jar, "java", lib,
         "Packaged self-test did not resolve bundled JRE inside resource_dir (java=\"java\", resource_dir="},
        {"java missing in the bundle", r, jar, r + "/engine/jre/bin/javaw", lib,
         "Packaged self-test did not resolve bundled JRE inside resource_dir"},
        {"java is a folder", r, jar, r + "/engine/jre/bin", lib,
         "Packaged self-test did not resolve bundled JRE inside resource_dir"},
        {"pdfium outside", r, jar, java.string(), "/usr/lib",
         "Packaged self-test resolved PDFium outside resource_dir (pdfium=\"/usr/lib\", resource_dir="},
    };
    for (const auto& c : cases) {
        const auto failure = strict_packaged_failure(c.resources, c.jar, c.java, c.lib);
        if (c.starts.empty()) {
            EXPECT_FALSE(failure.has_value()) << c.name << ": " << failure.value_or("");
        } else {
            ASSERT_TRUE(failure.has_value()) << c.name;
            EXPECT_EQ(failure->rfind(c.starts, 0), 0u) << c.name << ": " << *failure;
        }
    }
}

// The real run with a broken engine: it fails at the engine check and leaves no working folder, no session
// folder and no worker behind.
TEST(RunSelfTest, BrokenEngineFailsAndLeavesNothingBehind) {
    ::signal(SIGPIPE, SIG_IGN);  // as the application does: a write to a dead worker fails instead
    testsupport::TempDir scratch{"ovra-selftest-run"};
    const fs::path tmp = fs::path(scratch.path()) / "tmp";
    fs::create_directories(tmp);
    const fs::path jar = fs::path(scratch.path()) / "ovra-engine-all.jar";
    std::ofstream(jar) << "not a jar";
    const fs::path report_path = fs::path(scratch.path()) / "report.json";

    const char* saved_tmp = std::getenv("TMPDIR");
    const char* saved_jar = std::getenv("OVRA_ENGINE_JAR");
    const std::string old_tmp = saved_tmp ? saved_tmp : "";
    const std::string old_jar = saved_jar ? saved_jar : "";
    ::setenv("TMPDIR", tmp.c_str(), 1);
    ::setenv("OVRA_ENGINE_JAR", jar.c_str(), 1);

    SelfTestInput input;
    input.report_path = report_path.string();
    input.version = "1.4.0";
    ::testing::internal::CaptureStderr();
    const int status = run_self_test(input);
    const std::string stderr_text = ::testing::internal::GetCapturedStderr();

    if (saved_tmp)
        ::setenv("TMPDIR", old_tmp.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    if (saved_jar)
        ::setenv("OVRA_ENGINE_JAR", old_jar.c_str(), 1);
    else
        ::unsetenv("OVRA_ENGINE_JAR");

    EXPECT_EQ(status, 1);
    EXPECT_EQ(stderr_text.rfind("OVRA_SELF_TEST_FAIL: ", 0), 0u) << stderr_text;
    EXPECT_EQ(std::count(stderr_text.begin(), stderr_text.end(), '\n'), 1) << stderr_text;
    std::ifstream in(report_path);
    std::stringstream text;
    text << in.rdbuf();
    const json report = json::parse(text.str());
    EXPECT_EQ(report["ok"], false);
    EXPECT_EQ("OVRA_SELF_TEST_FAIL: " + report["error"].get<std::string>() + "\n", stderr_text);
    EXPECT_TRUE(fs::is_empty(tmp)) << "left behind in " << tmp;
}

}  // namespace
}  // namespace ovra
