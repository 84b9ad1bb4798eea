#include "dialog_rules.hpp"

#include <nlohmann/json.hpp>

namespace ovra {

namespace {

bool ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool ends_with_extension(const std::string& path, const std::string& ext) {
    if (ext == "*") return true;
    std::string suffix = "." + ext;
    if (path.size() <= suffix.size()) return false;
    auto slash = path.rfind('/');
    // The name itself must be more than the extension ("/dir/.pdf" is a hidden name, not a PDF).
    if (slash != std::string::npos && path.size() - slash - 1 <= suffix.size()) return false;
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        if (ascii_lower(path[path.size() - suffix.size() + i]) != ascii_lower(suffix[i])) return false;
    }
    return true;
}

}  // namespace

std::vector<DialogFilter> dialog_filters_from_args(const json& args) {
    std::vector<DialogFilter> out;
    auto it = args.find("filters");
    if (it == args.end() || !it->is_array()) return out;
    for (const auto& f : *it) {
        if (!f.is_object()) continue;
        DialogFilter df;
        if (auto n = f.find("name"); n != f.end() && n->is_string()) df.name = *n;
        if (auto ex = f.find("extensions"); ex != f.end() && ex->is_array()) {
            for (const auto& e : *ex) {
                if (!e.is_string()) continue;
                std::string s = e.get<std::string>();
                while (!s.empty() && s.front() == '.') s.erase(0, 1);
                if (!s.empty() && s.find('/') == std::string::npos) df.extensions.push_back(s);
            }
        }
        if (!df.extensions.empty()) out.push_back(std::move(df));
    }
    return out;
}

std::string case_insensitive_pattern(const std::string& extension) {
    if (extension == "*") return "*";
    std::string p = "*.";
    for (char c : extension) {
        if (ascii_alpha(c)) {
            p += '[';
            p += ascii_lower(c);
            p += ascii_upper(c);
            p += ']';
        } else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
            p += '[';
            p += c;
            p += ']';
        } else {
            p += c;
        }
    }
    return p;
}

std::string with_default_extension(const std::string& path, const DialogFilter* chosen) {
    if (!chosen || chosen->extensions.empty()) return path;
    for (const auto& ext : chosen->extensions) {
        if (ends_with_extension(path, ext)) return path;
    }
    return path + "." + chosen->extensions.front();
}

void FolderMemory::remember(const std::string& question, const std::string& folder) {
    if (!folder.empty()) last_[question] = folder;
}

std::string FolderMemory::start_folder(const std::string& question,
                                       const std::function<bool(const std::string&)>& is_folder,
                                       const std::string& fallback) const {
    auto it = last_.find(question);
    return it != last_.end() && is_folder(it->second) ? it->second : fallback;
}

}  // namespace ovra
