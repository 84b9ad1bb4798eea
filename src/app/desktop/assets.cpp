#include "assets.hpp"

#include <brotli/decode.h>

#include <cstring>

namespace ovra {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

const EmbeddedAsset* find_exact(const AssetTable& table, std::string_view path) {
    for (std::size_t i = 0; i < table.count; ++i) {
        if (path == table.entries[i].path) return &table.entries[i];
    }
    return nullptr;
}

}  // namespace

std::string normalize_request_path(std::string_view uri_path) {
    auto cut = uri_path.find_first_of("?#");
    if (cut != std::string_view::npos) uri_path = uri_path.substr(0, cut);
    std::string out;
    out.reserve(uri_path.size() + 1);
    for (std::size_t i = 0; i < uri_path.size(); ++i) {
        char c = uri_path[i];
        if (c == '%' && i + 2 < uri_path.size()) {
            int hi = hex_value(uri_path[i + 1]);
            int lo = hex_value(uri_path[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(c);
    }
    if (out.empty() || out.front() != '/') out.insert(out.begin(), '/');
    return out;
}

const EmbeddedAsset* lookup_asset(const AssetTable& table, std::string_view request_path) {
    std::string path = normalize_request_path(request_path);
    if (const auto* a = find_exact(table, path)) return a;
    if (const auto* a = find_exact(table, path + ".html")) return a;
    std::string dir = path;
    while (!dir.empty() && dir.back() == '/') dir.pop_back();
    if (const auto* a = find_exact(table, dir + "/index.html")) return a;
    return find_exact(table, "/index.html");
}

std::optional<std::string> decompress_asset(const EmbeddedAsset& asset) {
    std::string out(asset.raw_size, '\0');
    std::size_t decoded = asset.raw_size;
    auto* dst = reinterpret_cast<std::uint8_t*>(out.data());
    if (BrotliDecoderDecompress(asset.size, asset.data, &decoded, dst) != BROTLI_DECODER_RESULT_SUCCESS ||
        decoded != asset.raw_size) {
        return std::nullopt;
    }
    return out;
}

std::string_view content_type_for(std::string_view path) {
    struct Type {
        std::string_view ext;
        std::string_view type;
    };
    static constexpr Type types[] = {
        {".html", "text/html"},       {".htm", "text/html"},
        {".js", "text/javascript"},   {".mjs", "text/javascript"},
        {".css", "text/css"},         {".json", "application/json"},
        {".map", "application/json"}, {".webmanifest", "application/manifest+json"},
        {".svg", "image/svg+xml"},    {".png", "image/png"},
        {".jpg", "image/jpeg"},       {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},        {".webp", "image/webp"},
        {".ico", "image/x-icon"},     {".woff", "font/woff"},
        {".woff2", "font/woff2"},     {".ttf", "font/ttf"},
        {".otf", "font/otf"},         {".wasm", "application/wasm"},
        {".txt", "text/plain"},
    };
    auto slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return "application/octet-stream";
    std::string ext(name.substr(dot));
    for (auto& ch : ext) {
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
    for (const auto& t : types) {
        if (t.ext == ext) return t.type;
    }
    return "application/octet-stream";
}

}  // namespace ovra
