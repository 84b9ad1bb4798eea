// The front end's files, compressed into the executable at build time, and how a request path
// finds one of them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ovra {

struct EmbeddedAsset {
    const char* path;           // request path with a leading "/"
    const unsigned char* data;  // brotli stream
    std::size_t size;
    std::size_t raw_size;
};

struct AssetTable {
    const EmbeddedAsset* entries;
    std::size_t count;
};

// The table generated from ui/dist.
extern const AssetTable ovra_frontend_assets;

// The request path with query and fragment removed and %XX escapes decoded; always begins with "/".
std::string normalize_request_path(std::string_view uri_path);

// The asset for a request path: the path itself, then path + ".html", then path + "/index.html",
// else "/index.html". Nothing only when the table has no "/index.html" either.
const EmbeddedAsset* lookup_asset(const AssetTable& table, std::string_view request_path);

// The decompressed content, or nothing when the stored stream is damaged.
std::optional<std::string> decompress_asset(const EmbeddedAsset& asset);

// Content type from the file name (".js" is text/javascript).
std::string_view content_type_for(std::string_view path);

}  // namespace ovra
