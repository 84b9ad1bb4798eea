// Making the open document searchable and tagged in one step: the engine inspects the current
// snapshot, the job picks one path (skip, vector tagging, hybrid, OCR tagging), recognises the pages
// that need it, lets the engine write the tagged file, checks that it renders identically, and the
// command commits it as the next snapshot with a fresh analysis.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app_state.hpp"
#include "common.hpp"
#include "document_commands.hpp"
#include "ocr.hpp"
#include "pdfium_renderer.hpp"

namespace ovra {

class EngineBridge;
class EventSink;

// What the job needs; paths are the current snapshot's file and the new file to write.
struct OcrTagJobInputs {
    EventSink* events = nullptr;  // "ocr-progress"; null drops them
    std::shared_ptr<EngineBridge> engine;
    std::shared_ptr<PdfiumRenderer> renderer;
    std::string input_path;
    std::string output_path;
    std::string source_file_name;  // the user's file name, the title of last resort; "" when unknown
    std::string flavour = "ua1";
    std::optional<std::string> lang_hint;    // untrimmed
    std::optional<std::string> layout_mode;  // untrimmed
    bool rebuild_all = false;
    std::size_t recognition_workers = 0;  // pages recognised at once; 0: as many as the machine allows
};

struct OcrTagOutcome {
    std::string ocr_engine;
    std::string detected_language;
    std::string detected_layout;
    json ocr_tag;  // the engine's reply, unchanged
    std::uint64_t total_lines = 0;
    VisualDiffReport visual_diff;
};

// The job body; blocks (rendering, recognition, engine calls). On failure it returns the message and
// leaves no output file behind; the output is never committed here.
Result<OcrTagOutcome> run_ocr_tag_job(const OcrTagJobInputs& inputs, const ocr::Recogniser& recognise);

// Emits "ocr-progress" {"currentPage","phase","totalPages"}. A failed delivery is ignored.
void emit_ocr_progress(EventSink& events, std::uint64_t current_page, std::uint64_t total_pages,
                       std::string_view phase);

// OcrTagResponse: {"session","ocrEngine","detectedLanguage","detectedLayout","totalLines","ocrTag","visualDiff"}.
JsonText ocr_tag_response(const Session& session, const OcrTagOutcome& outcome);

// The command run_offline_ocr_and_tag (flavour "ua1" and rebuildAll false when absent), recognising
// with the text-recognition bridge.
Result<JsonText> run_offline_ocr_and_tag(AppState& state, EventSink& events, const std::optional<std::string>& flavour,
                                         const std::optional<std::string>& lang_hint,
                                         const std::optional<std::string>& layout_mode,
                                         std::optional<bool> rebuild_all);

// The same with another recogniser, and `workers` pages recognised at once (0: as many as the machine allows).
Result<JsonText> run_offline_ocr_and_tag_with(AppState& state, EventSink& events, const ocr::Recogniser& recognise,
                                              const std::optional<std::string>& flavour,
                                              const std::optional<std::string>& lang_hint,
                                              const std::optional<std::string>& layout_mode,
                                              std::optional<bool> rebuild_all, std::size_t workers = 0);

}  // namespace ovra
