#include "paths.hpp"

#include <algorithm>

#include "common.hpp"

namespace ovra::batch_reports {

namespace {

struct Components {
    bool absolute = false;
    std::vector<std::string_view> parts;  // without empty and "." parts
};

Components split(std::string_view path) {
    Components c;
    c.absolute = !path.empty() && path.front() == '/';
    std::size_t i = 0;
    while (i <= path.size()) {
        const std::size_t slash = std::min(path.find('/', i), path.size());
        const std::string_view part = path.substr(i, slash - i);
        if (!part.empty() && part != ".") c.parts.push_back(part);
        i = slash + 1;
    }
    return c;
}

// Resolves ".." by text; none when it climbs above the start.
std::optional<Components> resolve_dots(Components c) {
    std::vector<std::string_view> out;
    for (std::string_view part : c.parts) {
        if (part != "..") {
            out.push_back(part);
        } else if (!out.empty()) {
            out.pop_back();
        } else if (!c.absolute) {
            return std::nullopt;
        }  // "/.." is "/"
    }
    c.parts = std::move(out);
    return c;
}

}  // namespace

std::string join_path(std::string_view dir, std::string_view name) {
    if (dir.empty()) return std::string(name);
    std::string out(dir);
    if (out.back() != '/') out += '/';
    out += name;
    return out;
}

std::optional<std::string> parent_path(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    if (path.empty() || path == "/") return std::nullopt;
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return std::string();
    std::string_view parent = path.substr(0, slash);
    while (parent.size() > 1 && parent.back() == '/') parent.remove_suffix(1);
    return std::string(parent.empty() ? "/" : parent);
}

std::optional<std::string> file_stem(std::string_view path) {
    auto name = file_name(path);
    if (!name) return std::nullopt;
    const std::size_t dot = name->rfind('.');
    if (dot == std::string::npos || dot == 0) return name;
    return name->substr(0, dot);
}

std::optional<std::string> strip_path_prefix(std::string_view path, std::string_view prefix) {
    const Components p = split(path);
    const Components q = split(prefix);
    if (p.absolute != q.absolute || q.parts.size() > p.parts.size()) return std::nullopt;
    for (std::size_t i = 0; i < q.parts.size(); ++i) {
        if (p.parts[i] != q.parts[i]) return std::nullopt;
    }
    std::string out;
    for (std::size_t i = q.parts.size(); i < p.parts.size(); ++i) {
        if (!out.empty()) out += '/';
        out += p.parts[i];
    }
    return out;
}

bool stays_below(std::string_view relative) {
    const Components c = split(relative);
    if (c.absolute) return false;
    for (std::string_view part : c.parts) {
        if (part == "..") return false;
    }
    return true;
}

bool lies_inside(std::string_view path, std::string_view folder) {
    const auto p = resolve_dots(split(path));
    const auto f = resolve_dots(split(folder));
    if (!p || !f || p->absolute != f->absolute || p->parts.size() <= f->parts.size()) return false;
    for (std::size_t i = 0; i < f->parts.size(); ++i) {
        if (p->parts[i] != f->parts[i]) return false;
    }
    return true;
}

namespace {
std::string map_ascii(std::string_view text, char from, char to) {
    std::string out(text);
    for (char& c : out) {
        if (c >= from && c <= static_cast<char>(from + 25)) c = static_cast<char>(c - from + to);
    }
    return out;
}
}  // namespace

std::string ascii_lower(std::string_view text) { return map_ascii(text, 'A', 'a'); }
std::string ascii_upper(std::string_view text) { return map_ascii(text, 'a', 'A'); }

}  // namespace ovra::batch_reports
