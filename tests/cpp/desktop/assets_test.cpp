#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "assets.hpp"

namespace ovra {
extern const AssetTable ovra_fixture_assets;
}

using namespace ovra;

namespace {

std::string read_text(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

TEST(AssetLookup, ResolvesRequestPathsThroughTheTable) {
    struct Case {
        const char* request;
        const char* expected;
    };
    const Case cases[] = {
        {"/index.html", "/index.html"},
        {"/", "/index.html"},
        {"", "/index.html"},
        {"/about", "/about.html"},      // ".html" step
        {"/docs", "/docs/index.html"},  // "/index.html" step
        {"/docs/", "/docs/index.html"},
        {"/assets/index-abc.js", "/assets/index-abc.js"},
        {"/assets/index-abc.js?v=3#top", "/assets/index-abc.js"},  // query and fragment stripped
        {"/about#section", "/about.html"},
        {"/%61bout.html", "/about.html"},  // escapes decoded
        {"/deep/link/that/does/not/exist", "/index.html"},
        {"/ASSETS/INDEX-ABC.JS", "/index.html"},  // lookup is exact
        {"/../../etc/passwd", "/index.html"},     // never leaves the table
        {"/assets/", "/index.html"},
    };
    for (const auto& c : cases) {
        const EmbeddedAsset* a = lookup_asset(ovra_fixture_assets, c.request);
        ASSERT_NE(a, nullptr) << c.request;
        EXPECT_STREQ(a->path, c.expected) << c.request;
    }
}

TEST(AssetLookup, ContentDecompressesToTheOriginalFile) {
    const std::filesystem::path root = std::filesystem::path(OVRA_FIXTURE_DIR);
    for (const char* name : {"/index.html", "/assets/index-abc.js", "/docs/index.html", "/icon.svg"}) {
        const EmbeddedAsset* a = lookup_asset(ovra_fixture_assets, name);
        ASSERT_NE(a, nullptr);
        auto body = decompress_asset(*a);
        ASSERT_TRUE(body.has_value()) << name;
        EXPECT_EQ(*body, read_text(root / (name + 1))) << name;
    }
}

TEST(AssetLookup, DamagedStreamIsReportedNotServed) {
    const unsigned char junk[] = {0xff, 0x00, 0x13, 0x37};
    EmbeddedAsset broken{"/x.js", junk, sizeof junk, 100};
    EXPECT_FALSE(decompress_asset(broken).has_value());
}

TEST(AssetLookup, EmptyTableHasNoEntryPage) {
    AssetTable empty{nullptr, 0};
    EXPECT_EQ(lookup_asset(empty, "/"), nullptr);
}

TEST(AssetLookup, ContentTypesFollowTheFileName) {
    struct Case {
        const char* path;
        const char* type;
    };
    const Case cases[] = {
        {"/index.html", "text/html"},
        {"/assets/index-CJSKhysv.js", "text/javascript"},
        {"/assets/x.MJS", "text/javascript"},
        {"/assets/index.css", "text/css"},
        {"/icon.svg", "image/svg+xml"},
        {"/favicon.png", "image/png"},
        {"/data.json", "application/json"},
        {"/font.woff2", "font/woff2"},
        {"/noext", "application/octet-stream"},
        {"/.hidden", "application/octet-stream"},
        {"/dir.v1/file", "application/octet-stream"},
    };
    for (const auto& c : cases) EXPECT_EQ(content_type_for(c.path), c.type) << c.path;
}

TEST(AssetLookup, FrontEndTableAlwaysHasAnEntryPage) {
    const EmbeddedAsset* a = lookup_asset(ovra_frontend_assets, "/");
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->path, "/index.html");
    auto body = decompress_asset(*a);
    ASSERT_TRUE(body.has_value());
    EXPECT_NE(body->find("<html"), std::string::npos);
}

TEST(AssetGenerator, MissingBuildFolderYieldsPlaceholderPage) {
    auto out = std::filesystem::temp_directory_path() / ("ovra-asset-gen-" + std::to_string(::getpid()) + ".cpp");
    std::string cmd =
        std::string("\"") + OVRA_ASSET_GEN + "\" /nonexistent/ovra-dist \"" + out.string() + "\" placeholder_table";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::string src = read_text(out);
    std::filesystem::remove(out);
    EXPECT_NE(src.find("\"/index.html\""), std::string::npos);
    EXPECT_NE(src.find("const AssetTable placeholder_table{entries, 1}"), std::string::npos);
}
