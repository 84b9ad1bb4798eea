#include "document_commands.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <functional>
#include <initializer_list>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <utility>

#include "../command_args.hpp"
#include "engine_bridge.hpp"
#include "ocr.hpp"
#include "pdfium_renderer.hpp"
#include "snapshot_store.hpp"

namespace ovra {

namespace {

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    if (from.empty()) return text;
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

}  // namespace

std::string naming_the_opened_file(std::string message, const std::string& copy, const std::string& opened) {
    message = replace_all(std::move(message), quoted_path(utf8_lossy(copy)), quoted_path(utf8_lossy(opened)));
    return replace_all(std::move(message), utf8_lossy(copy), utf8_lossy(opened));
}

namespace {

constexpr std::string_view kSampleFileName = "Syllabus_Fall2026_Sample.pdf";

std::string flavour_or_default(const std::optional<std::string>& flavour) {
    return flavour ? *flavour : std::string(kDefaultProfileId);
}

std::string display_name_of(const std::string& path) {
    if (auto name = file_name(path)) return utf8_lossy(*name);
    return "Document.pdf";
}

// ---- record readers ---------------------------------------------------------------------------

Error missing_field(std::string_view name) { return err("missing field `" + std::string(name) + "`"); }

Result<std::int32_t> read_i32(const json& v) {
    if (v.is_number_unsigned()) {
        const auto n = v.get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
            return err("invalid value: integer `" + std::to_string(n) + "`, expected i32");
        }
        return static_cast<std::int32_t>(n);
    }
    if (v.is_number_integer()) {
        const auto n = v.get<std::int64_t>();
        if (n < std::numeric_limits<std::int32_t>::min() || n > std::numeric_limits<std::int32_t>::max()) {
            return err("invalid value: integer `" + std::to_string(n) + "`, expected i32");
        }
        return static_cast<std::int32_t>(n);
    }
    return err(invalid_type(v, "i32"));
}

// Reads `key` of `obj` into `out` when present; `optional` fields treat null as absent.
template <class T, class Reader>
Status read_field(const json& obj, std::string_view key, Reader reader, std::optional<T>& out) {
    const auto it = obj.find(std::string(key));
    if (it == obj.end() || it->is_null()) return ok_status();
    auto r = reader(*it);
    if (!r) return err(r.error());
    out = std::move(r.value());
    return ok_status();
}

template <class T, class Reader>
Status read_required(const json& obj, std::string_view key, Reader reader, T& out) {
    const auto it = obj.find(std::string(key));
    if (it == obj.end()) return missing_field(key);
    auto r = reader(*it);
    if (!r) return err(r.error());
    out = std::move(r.value());
    return ok_status();
}

// ---- the edit pattern ----------------------------------------------------------------------------

// Extra check between the engine call and the commit (the zero-pixel guard); given the token and
// the output path.
using BeforeCommit = std::function<Status(const SnapshotToken&, const std::string&)>;

// Takes the current token, lets the engine write a new snapshot file, checks it, and commits it if
// the document is still the one the token names. Returns the engine's result.
Result<json> perform_edit(AppState& state, std::string_view label, std::string_view method, json params,
                          const BeforeCommit& before_commit = {}) {
    auto token = state.snapshots->current_token();
    if (!token) return err(token.error());
    std::string output;
    try {
        output = state.snapshots->new_snapshot_path(label);
    } catch (const std::exception& e) {
        return err(e.what());
    }
    params["inputPath"] = utf8_lossy(token.value().path);
    params["outputPath"] = utf8_lossy(output);
    auto result = state.engine->call(method, params);
    if (!result) return err(result.error());
    if (auto written = ensure_engine_output(output); !written) return err(written.error());
    if (before_commit) {
        if (auto checked = before_commit(token.value(), output); !checked) return err(checked.error());
    }
    // The check before a commit is the zero-pixel guard: a rewrite that passed it is a verified one.
    auto committed = state.snapshots->commit_if_current(token.value(), output, static_cast<bool>(before_commit));
    if (!committed) return err(committed.error());
    return std::move(result.value());
}

// A count from the engine's result: only a non-negative JSON integer counts; anything else is 0.
std::uint64_t count_member(const json& result, std::string_view key) {
    if (!result.is_object()) return 0;
    const auto it = result.find(std::string(key));
    if (it == result.end()) return 0;
    if (it->is_number_unsigned()) return it->get<std::uint64_t>();
    if (it->is_number_integer() && it->get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(it->get<std::int64_t>());
    return 0;
}

using SummaryBuilder = std::function<json(const json& engine_result)>;

// The whole pattern of an edit that replies with a Session: edit, rebuild, attach the summary.
Result<JsonText> session_edit(AppState& state, const std::optional<std::string>& flavour, std::string_view label,
                              std::string_view method, json params, const SummaryBuilder& summary = {},
                              const BeforeCommit& before_commit = {}) {
    const std::string profile = flavour_or_default(flavour);
    auto result = perform_edit(state, label, method, std::move(params), before_commit);
    if (!result) return err(result.error());
    auto session = build_session_analysis(state, profile);
    if (!session) return err(session.error());
    if (summary) session.value().edit_summary = summary(result.value());
    return to_json_text(session.value());
}

template <class T>
json engine_list(const std::vector<T>& updates) {
    json list = json::array();
    for (const T& u : updates) list.push_back(to_engine_json(u));
    return list;
}

BeforeCommit zero_pixel_guard(AppState& state, const std::string& title,
                              std::optional<VisualDiffReport>* report_out = nullptr) {
    return [&state, title, report_out](const SnapshotToken& token, const std::string& output) -> Status {
        auto report = state.renderer->enforce_zero_pixel_diff(token.path, output, title);
        if (!report) return err(report.error());
        if (report_out) *report_out = report.value();
        return ok_status();
    };
}

}  // namespace

// ---- Session ---------------------------------------------------------------------------------------

ObjectText& ObjectText::add(std::string_view key, const ordered_json& value) {
    return add(key, JsonText{json_compact(value)});
}

ObjectText& ObjectText::add(std::string_view key, const JsonText& value) {
    if (text_.size() > 1) text_ += ',';
    text_ += json_compact(json(std::string(key)));
    text_ += ':';
    text_ += value.text.empty() ? std::string_view("null") : std::string_view(value.text);
    return *this;
}

JsonText ObjectText::finish() && {
    text_ += '}';
    return JsonText{std::move(text_)};
}

json ocr_way_of(const JsonText& analysis) {
    // Only the facts the plan reads: the rest of the inspection (the structure) is the bulk of a long document's.
    auto inspection = read_json_parts(analysis.text, [](const std::vector<std::string>& path) {
        if (path.size() == 1) return path[0] == "inspection" ? Take::inside : Take::nothing;
        static const std::set<std::string> facts = {"hasStructTree", "pageCount", "language", "scannedPages"};
        return facts.count(path[1]) != 0 ? Take::whole : Take::nothing;
    });
    const json none;
    const json& found =
        inspection && inspection.value().contains("inspection") ? inspection.value()["inspection"] : none;
    return ocr::ways_json(ocr::read_inspection(found));
}

JsonText to_json_text(const Session& s) {
    ObjectText out;
    out.add("displayName", s.display_name);
    out.add("originalPath", s.original_path);
    out.add("analysis", s.analysis);
    out.add("canUndo", s.can_undo);
    out.add("canRedo", s.can_redo);
    out.add("revision", s.revision);
    out.add("snapshotId", s.snapshot_id);
    // The way OCR-and-tag would take: the front end names the action by it before running it.
    out.add("ocrWay", ordered_json(s.ocr_way));
    if (s.edit_summary) out.add("editSummary", ordered_json(*s.edit_summary));
    return std::move(out).finish();
}

// ---- records -----------------------------------------------------------------------------------

// Reads a record object key by key, in the order the object holds them, as a streaming reader meets them:
// `read_key(key)` reads the keys it knows and passes over the rest. Then each of `required` must be present.
template <class ReadKey>
Status read_record(const json& value, std::string_view type_name, std::initializer_list<const char*> required,
                   ReadKey read_key) {
    if (!value.is_object()) return err(invalid_type(value, type_name));
    for (const auto& [key, v] : value.items()) {
        Status s = read_key(key);
        if (!s) return s;
    }
    for (const char* name : required) {
        if (!value.contains(name)) return missing_field(name);
    }
    return ok_status();
}

Result<TableCellUpdateInput> decode_table_cell_update(const json& value) {
    TableCellUpdateInput u;
    std::optional<std::int32_t> row_span, col_span;
    Status s =
        read_record(value, "struct TableCellUpdateInput", {"cellId", "tag", "scope"}, [&](const std::string& key) {
            if (key == "cellId") return read_required(value, key, read_text, u.cell_id);
            if (key == "tag") return read_required(value, key, read_text, u.tag);
            if (key == "scope") return read_required(value, key, read_text, u.scope);
            if (key == "rowSpan") return read_field(value, key, read_i32, row_span);
            if (key == "colSpan") return read_field(value, key, read_i32, col_span);
            return ok_status();
        });
    if (!s) return err(s.error());
    u.row_span = row_span;
    u.col_span = col_span;
    return u;
}

Result<FigureUpdateInput> decode_figure_update(const json& value) {
    FigureUpdateInput u;
    Status s = read_record(value, "struct FigureUpdateInput", {"figureId", "altText", "markAsArtifact"},
                           [&](const std::string& key) {
                               if (key == "figureId") return read_required(value, key, read_text, u.figure_id);
                               if (key == "altText") return read_required(value, key, read_text, u.alt_text);
                               if (key == "markAsArtifact")
                                   return read_required(value, key, read_bool, u.mark_as_artifact);
                               return ok_status();
                           });
    if (!s) return err(s.error());
    return u;
}

Result<FormFieldUpdateInput> decode_form_field_update(const json& value) {
    FormFieldUpdateInput u;
    Status s = read_record(value, "struct FormFieldUpdateInput", {"fieldId", "page", "annotIndex"},
                           [&](const std::string& key) {
                               if (key == "fieldId") return read_required(value, key, read_text, u.field_id);
                               if (key == "page") return read_required(value, key, read_u64, u.page);
                               if (key == "annotIndex") return read_required(value, key, read_u64, u.annot_index);
                               if (key == "tooltip") return read_field(value, key, read_text, u.tooltip);
                               if (key == "updateTooltip") return read_field(value, key, read_bool, u.update_tooltip);
                               if (key == "ensureFormTag")
                                   return read_required(value, key, read_bool, u.ensure_form_tag);
                               return ok_status();
                           });
    if (!s) return err(s.error());
    return u;
}

Result<std::vector<TableCellUpdateInput>> decode_table_cell_updates(const json& value) {
    return read_list(value, decode_table_cell_update);
}
Result<std::vector<FigureUpdateInput>> decode_figure_updates(const json& value) {
    return read_list(value, decode_figure_update);
}
Result<std::vector<FormFieldUpdateInput>> decode_form_field_updates(const json& value) {
    return read_list(value, decode_form_field_update);
}

json to_engine_json(const TableCellUpdateInput& u) {
    json out = {{"cellId", u.cell_id}, {"tag", u.tag}, {"scope", u.scope}};
    if (u.row_span) out["rowSpan"] = *u.row_span;
    if (u.col_span) out["colSpan"] = *u.col_span;
    return out;
}

json to_engine_json(const FigureUpdateInput& u) {
    return {{"figureId", u.figure_id}, {"altText", u.alt_text}, {"markAsArtifact", u.mark_as_artifact}};
}

json to_engine_json(const FormFieldUpdateInput& u) {
    json out = {
        {"fieldId", u.field_id}, {"page", u.page}, {"annotIndex", u.annot_index}, {"ensureFormTag", u.ensure_form_tag}};
    if (u.tooltip) out["tooltip"] = *u.tooltip;
    if (u.update_tooltip) out["updateTooltip"] = *u.update_tooltip;
    return out;
}

// ---- routines ------------------------------------------------------------------------------------

Result<Session> open_document_transactional(EngineBridge& engine, SnapshotStore& store, const std::string& path,
                                            const std::string& flavour, const OnStaged& on_staged) {
    // The number comes first, so an open that starts later always outranks this one.
    const std::uint64_t seq = store.take_open_seq();
    const std::string source = strip_windows_verbatim_prefix(path);
    auto staged = store.stage_open(source);
    if (!staged) return err(staged.error());
    // The analysis of a long document takes seconds; its pages can be drawn from the copy meanwhile.
    store.publish_staged(seq, source, staged.value());
    if (on_staged) on_staged(seq, staged.value());
    // A newer open makes this one's analysis useless: it is given up at once instead of holding the
    // engine (and the newer open) until it ends.
    auto analysis = engine.call_text(
        engine_method::analyze, json{{"path", utf8_lossy(staged.value())}, {"flavour", flavour}},
        [&store, seq] { return store.open_seq() != seq; }, std::string(kStaleOpen));
    if (!analysis) {
        store.withdraw_staged(seq);
        ::unlink(staged.value().c_str());
        return err(naming_the_opened_file(analysis.error(), staged.value(), source));
    }
    auto id = store.activate_staged_if_latest(seq, source, staged.value());
    if (!id) return err(id.error());
    Session s;
    s.display_name = display_name_of(source);
    s.original_path = utf8_lossy(source);
    s.analysis = std::move(analysis.value());
    s.ocr_way = ocr_way_of(s.analysis);
    s.snapshot_id = std::move(id.value());
    return s;
}

Result<Session> build_session_analysis(AppState& state, const std::string& flavour) {
    auto token = state.snapshots->current_token();
    if (!token) return err(token.error());
    const std::string shown = state.snapshots->original_path().value_or(token.value().path);
    auto analysis = state.engine->call_text(engine_method::analyze,
                                            json{{"path", utf8_lossy(token.value().path)}, {"flavour", flavour}});
    if (!analysis) return err(analysis.error());
    // Read after the engine answered: a commit made meanwhile shows up as a new snapshot id.
    const HistoryFlags flags = state.snapshots->undo_redo_flags_with_id();
    Session s;
    s.display_name = display_name_of(shown);
    s.original_path = utf8_lossy(shown);
    s.analysis = std::move(analysis.value());
    s.ocr_way = ocr_way_of(s.analysis);
    s.can_undo = flags.can_undo;
    s.can_redo = flags.can_redo;
    s.revision = flags.cursor;
    s.snapshot_id = flags.snapshot_id;
    return s;
}

// ---- open, revalidate, sample, search ------------------------------------------------------------

Result<JsonText> open_document(AppState& state, EventSink& events, const std::string& path,
                               const std::optional<std::string>& flavour) {
    const std::string source = strip_windows_verbatim_prefix(path);
    auto session = open_document_transactional(
        *state.engine, *state.snapshots, path, flavour_or_default(flavour), [&](std::uint64_t seq, const std::string&) {
            ordered_json staged = {{"openSeq", seq}, {"path", path}, {"displayName", display_name_of(source)}};
            events.emit(kDocumentStagedEvent, staged);
        });
    if (!session) return err(session.error());
    return to_json_text(session.value());
}

Result<JsonText> open_document(AppState& state, const std::string& path, const std::optional<std::string>& flavour) {
    NullEventSink events;
    return open_document(state, events, path, flavour);
}

Result<JsonText> create_sample_document(AppState& state, const std::optional<std::string>& flavour) {
    // A private folder of the session directory: a fixed name in the shared temporary directory
    // could be prepared or swapped by another user.
    const std::string folder = state.snapshots->session_dir() + "/sample";
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return err("Failed creating sample folder " + quoted_path(folder) + ": " + os_error_text(errno));
    }
    const std::string sample = folder + "/" + std::string(kSampleFileName);
    auto created = state.engine->call(engine_method::create_sample_pdf, json{{"outputPath", utf8_lossy(sample)}});
    if (!created) return err(created.error());
    return open_document(state, sample, flavour);
}

Result<JsonText> revalidate(AppState& state, const std::string& flavour) {
    auto session = build_session_analysis(state, flavour);
    if (!session) return err(session.error());
    return to_json_text(session.value());
}

Result<ordered_json> search_document_text(AppState& state, const std::string& query, std::optional<bool> case_sensitive,
                                          std::optional<std::uint64_t> max_matches) {
    auto token = state.snapshots->current_token();
    if (!token) return err(token.error());
    auto result = state.engine->call(engine_method::search_text, json{{"path", utf8_lossy(token.value().path)},
                                                                      {"query", query},
                                                                      {"caseSensitive", case_sensitive.value_or(false)},
                                                                      {"maxMatches", max_matches.value_or(200)}});
    if (!result) return err(result.error());
    return ordered_json(result.value());
}

// ---- structural edits ----------------------------------------------------------------------------

Result<JsonText> mark_node_as_artifact(AppState& state, const std::string& node_id,
                                       const std::optional<std::string>& flavour) {
    return session_edit(state, flavour, "artifact", engine_method::mark_artifact, json{{"nodeId", node_id}});
}

Result<JsonText> mark_nodes_as_artifact(AppState& state, const std::vector<std::string>& node_ids,
                                        const std::optional<std::string>& flavour) {
    if (node_ids.empty()) return err("Select at least one structure block to mark as /Artifact.");
    return session_edit(state, flavour, "artifact_batch", engine_method::mark_artifact, json{{"nodeIds", node_ids}});
}

Result<JsonText> change_node_tag(AppState& state, const std::string& node_id, const std::string& new_tag,
                                 const std::optional<std::string>& flavour) {
    return session_edit(state, flavour, "retag", engine_method::change_node_tag,
                        json{{"nodeId", node_id}, {"newTag", new_tag}});
}

Result<JsonText> reorder_nodes(AppState& state, const std::string& parent_id,
                               const std::vector<std::string>& ordered_child_ids,
                               const std::optional<std::string>& flavour) {
    json params = {{"parentId", parent_id}, {"orderedChildIds", json::array()}};
    for (const std::string& id : ordered_child_ids) params["orderedChildIds"].push_back(id);
    return session_edit(state, flavour, "reorder", engine_method::reorder, std::move(params));
}

Result<JsonText> update_table_cells(AppState& state, const std::vector<TableCellUpdateInput>& updates,
                                    const std::optional<std::string>& flavour) {
    return session_edit(state, flavour, "tables", engine_method::update_tables,
                        json{{"updates", engine_list(updates)}});
}

Result<JsonText> unwrap_layout_table(AppState& state, const std::string& table_id,
                                     const std::optional<std::string>& flavour) {
    return session_edit(state, flavour, "unwrap_table", engine_method::unwrap_table, json{{"tableId", table_id}},
                        [](const json& r) {
                            return json{{"unwrappedNodes", count_member(r, "unwrappedNodes")}};
                        });
}

Result<JsonText> update_figures(AppState& state, const std::vector<FigureUpdateInput>& updates,
                                const std::optional<std::string>& flavour) {
    return session_edit(state, flavour, "figures", engine_method::update_figures,
                        json{{"updates", engine_list(updates)}});
}

Result<JsonText> update_form_fields(AppState& state, const std::vector<FormFieldUpdateInput>& updates,
                                    const std::optional<std::string>& flavour) {
    return session_edit(state, flavour, "forms", engine_method::update_form_fields,
                        json{{"updates", engine_list(updates)}}, [](const json& r) {
                            return json{{"applied", count_member(r, "updated")},
                                        {"taggedApplied", count_member(r, "taggedApplied")},
                                        {"tooltipApplied", count_member(r, "tooltipApplied")}};
                        });
}

Result<JsonText> update_metadata(AppState& state, const std::optional<std::string>& title,
                                 const std::optional<std::string>& language, std::optional<bool> display_doc_title,
                                 const std::optional<std::string>& flavour) {
    // The edit declares the profile's PDF/UA part; an id that names no profile is refused before the file changes.
    const std::string id = flavour_or_default(flavour);
    const Profile* profile = find_profile(id);
    if (!profile) return err(unknown_profile_error(id));
    json params = {{"title", title ? json(*title) : json(nullptr)},
                   {"language", language ? json(*language) : json(nullptr)},
                   {"displayDocTitle", display_doc_title ? json(*display_doc_title) : json(nullptr)},
                   {"targetPart", std::string(profile->pdf_ua_part)}};
    return session_edit(state, flavour, "metadata", engine_method::update_metadata, std::move(params));
}

// ---- guarded edits -------------------------------------------------------------------------------

Result<JsonText> mark_untagged_as_artifact(AppState& state, std::optional<std::uint64_t> page,
                                           const std::optional<std::string>& flavour) {
    json params = {{"page", page ? json(*page) : json(nullptr)}};
    return session_edit(
        state, flavour, "untagged_artifact", engine_method::mark_untagged_artifact, std::move(params),
        [](const json& r) {
            return json{{"wrappedUntagged", count_member(r, "wrappedCount")}};
        },
        zero_pixel_guard(state, "Mark Untagged as Artifact"));
}

Result<JsonText> run_autofix(AppState& state, const std::optional<std::string>& flavour,
                             const std::optional<json>& options) {
    const std::string profile = flavour_or_default(flavour);
    json opts = options && options->is_object() ? *options : json::object();
    if (!opts.contains("sourceFileName")) {
        if (auto original = state.snapshots->original_path()) {
            if (auto name = file_name(*original)) opts["sourceFileName"] = utf8_lossy(*name);
        }
    }
    std::optional<VisualDiffReport> report;
    auto result =
        perform_edit(state, "autofix", engine_method::autofix, json{{"flavour", profile}, {"options", std::move(opts)}},
                     zero_pixel_guard(state, "Auto-Fix", &report));
    if (!result) return err(result.error());
    auto session = build_session_analysis(state, profile);
    if (!session) return err(session.error());
    ObjectText reply;
    reply.add("session", to_json_text(session.value()));
    reply.add("autofix", ordered_json(result.value()));
    reply.add("visualDiff", report ? to_json(*report) : ordered_json(nullptr));
    return std::move(reply).finish();
}

// ---- history and export --------------------------------------------------------------------------

Result<JsonText> undo_edit(AppState& state, const std::optional<std::string>& flavour) {
    auto moved = state.snapshots->undo();
    if (!moved) return err(moved.error());
    return revalidate(state, flavour_or_default(flavour));
}

Result<JsonText> redo_edit(AppState& state, const std::optional<std::string>& flavour) {
    auto moved = state.snapshots->redo();
    if (!moved) return err(moved.error());
    return revalidate(state, flavour_or_default(flavour));
}

Result<ordered_json> export_pdf(AppState& state, const std::string& dest_path) {
    auto written = state.snapshots->export_current(dest_path);
    if (!written) return err(written.error());
    return ordered_json(written.value());
}

}  // namespace ovra
