// The plan both OCR jobs follow: options, inspection, way, and the engine request.
#include <nlohmann/json.hpp>

#include "engine_bridge.hpp"
#include "ocr.hpp"

namespace ovra::ocr {

namespace {

bool is_auto(std::string_view text) {
    if (text.size() != 4) return false;
    for (std::size_t i = 0; i < 4; ++i) {
        const char c = text[i];
        const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower != "auto"[i]) return false;
    }
    return true;
}

std::optional<std::uint64_t> non_negative_integer(const json& value) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(value.get<std::int64_t>());
    return std::nullopt;
}

const json* member(const json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

}  // namespace

Result<OcrOptions> read_ocr_options(std::optional<std::string_view> language_hint,
                                    std::optional<std::string_view> layout_mode, bool rebuild_all) {
    OcrOptions out;
    out.rebuild_all = rebuild_all;
    if (language_hint) {
        const std::string_view hint = trim_unicode_whitespace(*language_hint);
        if (!hint.empty() && !is_auto(hint)) {
            if (!is_language_tag(hint)) {
                return err("Invalid OCR language hint " + quoted_path(*language_hint) +
                           ": expected a language tag such as en-US, or auto to detect the language");
            }
            out.language = std::string(hint);
        }
    }
    if (layout_mode) {
        const std::string_view layout = trim_unicode_whitespace(*layout_mode);
        if (!layout.empty()) out.layout = std::string(layout);
    }
    return out;
}

Inspection read_inspection(const json& reply, const Inspection& unsaid) {
    Inspection in = unsaid;
    if (const json* tagged = member(reply, "hasStructTree"); tagged && tagged->is_boolean())
        in.has_struct_tree = tagged->get<bool>();
    if (const json* count = member(reply, "pageCount"); count && non_negative_integer(*count))
        in.page_count = *non_negative_integer(*count);
    if (const json* language = member(reply, "language"); language && language->is_string())
        in.language = language->get<std::string>();
    in.language = std::string(trim_unicode_whitespace(in.language));
    if (const json* scanned = member(reply, "scannedPages"); scanned && scanned->is_array()) {
        in.scanned_pages.clear();
        for (const json& element : *scanned) {
            if (const auto page = non_negative_integer(element)) in.scanned_pages.push_back(*page);
        }
    }
    std::erase_if(in.scanned_pages, [&](std::uint64_t page) { return page < 1 || page > in.page_count; });
    return in;
}

std::string_view way_name(Way way) {
    switch (way) {
        case Way::skip:
            return "skip";
        case Way::vector:
            return "vector";
        case Way::hybrid:
            return "hybrid";
        case Way::ocr:
            return "ocr";
    }
    return "ocr";
}

Way choose_way(const Inspection& inspected, bool rebuild_all) {
    const std::size_t scanned = inspected.scanned_pages.size();
    // The engine places recognised text only on pages it reads and found scanned: with none, recognising
    // the renderer's pages (of a document the engine reads as having none, say) would add nothing.
    if (scanned == 0) return inspected.has_struct_tree && !rebuild_all ? Way::skip : Way::vector;
    if (!inspected.has_struct_tree && scanned < inspected.page_count) return Way::hybrid;
    return Way::ocr;
}

json ways_json(const Inspection& inspected) {
    return json{{"keepTags", way_name(choose_way(inspected, false))},
                {"rebuildAll", way_name(choose_way(inspected, true))}};
}

OcrPlan plan_ocr(const Inspection& inspected, const OcrOptions& options) {
    OcrPlan plan;
    plan.way = choose_way(inspected, options.rebuild_all);
    const bool keep_tags = inspected.has_struct_tree && !options.rebuild_all;
    if (plan.way == Way::hybrid ||
        (plan.way == Way::ocr && keep_tags && inspected.scanned_pages.size() < inspected.page_count)) {
        plan.pages = inspected.scanned_pages;
    }
    plan.recognition_language = options.language;
    if (options.language) {
        plan.language = *options.language;
    } else if (!inspected.language.empty()) {
        plan.language = inspected.language;
    }
    plan.layout = options.layout;
    return plan;
}

bool found_no_text(const OcrPlan& plan, const OfflineOcrResult& recognised) {
    return plan.way == Way::ocr && recognised.total_lines == 0;
}

TagRequest tag_request(const OcrPlan& plan, const OfflineOcrResult& recognised, const std::string& input_path,
                       const std::string& output_path, const std::string& flavour,
                       const std::string& source_file_name) {
    json params{{"inputPath", input_path}, {"outputPath", output_path}, {"flavour", flavour}};
    if (!source_file_name.empty()) params["sourceFileName"] = source_file_name;
    // No language is sent when none is known: the engine takes it from the text when that is sure.
    const std::string& language = plan.way == Way::vector ? plan.language : recognised.detected_language;
    if (!language.empty()) params["language"] = language;
    if (plan.way == Way::ocr) {
        params["rebuildAll"] = !plan.pages.has_value();
        params["pages"] = ocr_pages_to_json(recognised.pages);
        return {engine_method::ocr_tag, std::move(params)};
    }
    params["layoutMode"] = plan.layout;
    if (plan.way == Way::hybrid) params["ocrPages"] = ocr_pages_to_json(recognised.pages);
    return {engine_method::vector_auto_tag, std::move(params)};
}

std::string tagged_language(const OcrPlan& plan, const OfflineOcrResult& recognised, const json& reply) {
    if (const json* language = member(reply, "language"); language && language->is_string())
        return language->get<std::string>();
    return plan.way == Way::vector ? plan.language : recognised.detected_language;
}

std::string language_words(const std::string& language) { return language.empty() ? "no language set" : language; }

std::string layout_words(const std::string& layout) { return layout == "multi_column" ? "2-column" : "single-column"; }

}  // namespace ovra::ocr
