// Document session commands: open, revalidate, search, the structural and guarded edits, undo,
// redo and export. Each edit is one engine exchange that writes a new snapshot file, committed only
// if the document did not change meanwhile, followed by a fresh analysis.
//
// Replies that are fixed records come back in field order. A Session (and every reply holding one) is
// written as JSON text with the engine's analysis spliced in as the engine wrote it: the analysis of a
// long document runs to tens of megabytes, and the core never reads it.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_state.hpp"
#include "common.hpp"
#include "engine_bridge.hpp"
#include "events.hpp"

namespace ovra {

// A message that names a private copy in the session directory, with the file the user opened named
// instead, quoted or bare as the message had it: the copy means nothing to the user.
std::string naming_the_opened_file(std::string message, const std::string& copy, const std::string& opened);

// The state of the open document as every document command reports it.
struct Session {
    std::string display_name;
    std::string original_path;
    JsonText analysis;  // the engine's result, unread
    bool can_undo = false;
    bool can_redo = false;
    std::uint64_t revision = 0;
    std::string snapshot_id;
    std::optional<json> edit_summary;  // written only when present
    json ocr_way;                      // ocr_way_of(analysis)
};
// {"displayName","originalPath","analysis","canUndo","canRedo","revision","snapshotId","ocrWay"[,"editSummary"]}
JsonText to_json_text(const Session& session);

// ocr::ways_json of the analysis' inspection; the ways of a document with no inspection when it cannot be read.
json ocr_way_of(const JsonText& analysis);

// A JSON object written member by member in the order added: small values from trees, large ones as
// the text they already are.
class ObjectText {
public:
    ObjectText& add(std::string_view key, const ordered_json& value);
    ObjectText& add(std::string_view key, const JsonText& value);
    JsonText finish() &&;

private:
    std::string text_ = "{";
};

// ---- edit records --------------------------------------------------------------------------------

struct TableCellUpdateInput {
    std::string cell_id;
    std::string tag;
    std::string scope;
    std::optional<std::int32_t> row_span;
    std::optional<std::int32_t> col_span;
};

struct FigureUpdateInput {
    std::string figure_id;
    std::string alt_text;
    bool mark_as_artifact = false;
};

struct FormFieldUpdateInput {
    std::string field_id;
    std::uint64_t page = 0;
    std::uint64_t annot_index = 0;
    std::optional<std::string> tooltip;
    std::optional<bool> update_tooltip;
    bool ensure_form_tag = true;  // absent means true; an explicit null is rejected
};

// Readers of one element of an "updates" list. Unknown keys are ignored; a missing required key,
// a wrong type or an out-of-range number fails with the reader's description ("missing field
// `cellId`", "invalid type: string \"x\", expected u64", "invalid type: sequence, expected struct
// FigureUpdateInput", ...) for the dispatcher to put into its argument error.
Result<TableCellUpdateInput> decode_table_cell_update(const json& value);
Result<FigureUpdateInput> decode_figure_update(const json& value);
Result<FormFieldUpdateInput> decode_form_field_update(const json& value);
// The same for a whole list ("invalid type: ..., expected a sequence" when it is not an array;
// " at element {i}" after an element's message). Duplicate keys are not visible in parsed json: the
// dispatcher's CommandArgs rejects them from the key paths recorded while parsing the raw text.
Result<std::vector<TableCellUpdateInput>> decode_table_cell_updates(const json& value);
Result<std::vector<FigureUpdateInput>> decode_figure_updates(const json& value);
Result<std::vector<FormFieldUpdateInput>> decode_form_field_updates(const json& value);

// The engine's form of the records (keys byte-sorted; optional keys only when given).
json to_engine_json(const TableCellUpdateInput& update);
json to_engine_json(const FigureUpdateInput& update);
json to_engine_json(const FormFieldUpdateInput& update);

// ---- routines ------------------------------------------------------------------------------------

// Told once the file is copied into the session, before its analysis starts: the open's number (the copy is
// then SnapshotStore::staged_copy of it) and the copy's path.
using OnStaged = std::function<void(std::uint64_t open_seq, const std::string& staged)>;

// Opens `path` as the new document if no newer open started meanwhile ("STALE_OPEN: ..." otherwise).
Result<Session> open_document_transactional(EngineBridge& engine, SnapshotStore& store, const std::string& path,
                                            const std::string& flavour, const OnStaged& on_staged = {});

// The Session of the current snapshot with a fresh analysis, without an edit summary.
Result<Session> build_session_analysis(AppState& state, const std::string& flavour);

// ---- commands ------------------------------------------------------------------------------------
// An absent flavour means "ua1".

// The event that tells the page an open's copy can be shown while it is analysed:
// {"openSeq","path" (as the call gave it),"displayName"}. render_page with that openSeq draws its pages.
inline constexpr std::string_view kDocumentStagedEvent = "document-staged";

Result<JsonText> open_document(AppState& state, EventSink& events, const std::string& path,
                               const std::optional<std::string>& flavour);
// The same without the event.
Result<JsonText> open_document(AppState& state, const std::string& path, const std::optional<std::string>& flavour);
Result<JsonText> create_sample_document(AppState& state, const std::optional<std::string>& flavour);
Result<JsonText> revalidate(AppState& state, const std::string& flavour);
// Defaults: case_sensitive false, max_matches 200. Replies with the engine's result unchanged.
Result<ordered_json> search_document_text(AppState& state, const std::string& query, std::optional<bool> case_sensitive,
                                          std::optional<std::uint64_t> max_matches);

Result<JsonText> mark_node_as_artifact(AppState& state, const std::string& node_id,
                                       const std::optional<std::string>& flavour);
Result<JsonText> mark_nodes_as_artifact(AppState& state, const std::vector<std::string>& node_ids,
                                        const std::optional<std::string>& flavour);
Result<JsonText> change_node_tag(AppState& state, const std::string& node_id, const std::string& new_tag,
                                 const std::optional<std::string>& flavour);
Result<JsonText> reorder_nodes(AppState& state, const std::string& parent_id,
                               const std::vector<std::string>& ordered_child_ids,
                               const std::optional<std::string>& flavour);
Result<JsonText> update_table_cells(AppState& state, const std::vector<TableCellUpdateInput>& updates,
                                    const std::optional<std::string>& flavour);
Result<JsonText> unwrap_layout_table(AppState& state, const std::string& table_id,
                                     const std::optional<std::string>& flavour);
Result<JsonText> update_figures(AppState& state, const std::vector<FigureUpdateInput>& updates,
                                const std::optional<std::string>& flavour);
Result<JsonText> update_form_fields(AppState& state, const std::vector<FormFieldUpdateInput>& updates,
                                    const std::optional<std::string>& flavour);
Result<JsonText> update_metadata(AppState& state, const std::optional<std::string>& title,
                                 const std::optional<std::string>& language, std::optional<bool> display_doc_title,
                                 const std::optional<std::string>& flavour);

// Content rewrites, committed only when every page renders identically before and after.
Result<JsonText> mark_untagged_as_artifact(AppState& state, std::optional<std::uint64_t> page,
                                           const std::optional<std::string>& flavour);
// Replies {"session","autofix","visualDiff"}.
Result<JsonText> run_autofix(AppState& state, const std::optional<std::string>& flavour,
                             const std::optional<json>& options);

Result<JsonText> undo_edit(AppState& state, const std::optional<std::string>& flavour);
Result<JsonText> redo_edit(AppState& state, const std::optional<std::string>& flavour);
// Replies with the destination path as a JSON string.
Result<ordered_json> export_pdf(AppState& state, const std::string& dest_path);

}  // namespace ovra
