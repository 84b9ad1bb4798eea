// Stand-ins for the OCR-and-tag tests: an event sink that records, and a recogniser that answers from a script.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "events.hpp"
#include "ocr.hpp"

namespace ovra::testing {

constexpr std::string_view kSkip =
    "All pages in this tagged PDF already contain searchable digital text. Skipped to preserve existing tables, "
    "alt text, forms, and reading order; enable 'Rebuild all pages' if you explicitly want a full-document tag "
    "rebuild.";
constexpr std::string_view kNoText =
    "Offline OCR completed, but no readable text was detected on these pages (the scan may be blank or too "
    "low-resolution).";

inline ocr::OcrLine line(std::string text, double x, double y, double w = 0.3, double h = 0.02) {
    return ocr::OcrLine{std::move(text), {x, y, w, h}, 0.9};
}

class RecordingSink final : public EventSink {
public:
    void emit_text(std::string_view name, std::string_view payload) override {
        std::lock_guard lock(m_);
        events_.push_back(std::string(name) + " " + std::string(payload));
    }
    std::vector<std::string> events() {
        std::lock_guard lock(m_);
        return events_;
    }
    void clear() {
        std::lock_guard lock(m_);
        events_.clear();
    }

private:
    std::mutex m_;
    std::vector<std::string> events_;
};

// Answers each page image with the lines `answer` gives for the call's index; records the hints and
// checks that what it gets is a PNG image.
class FakeRecogniser {
public:
    std::function<Result<ocr::Recognition>(std::size_t call)> answer =
        [](std::size_t call) -> Result<ocr::Recognition> {
        return ocr::Recognition{"Fake OCR", {line("Line of page image " + std::to_string(call + 1), 0.1, 0.1)}};
    };
    // Runs before each answer, outside every lock of the core (to act while the job is in flight).
    std::function<void(std::size_t call)> before;

    void reset() {
        std::lock_guard lock(m_);
        answer = FakeRecogniser().answer;
        before = nullptr;
        hints_.clear();
    }

    ocr::Recogniser fn() {
        return [this](std::span<const std::uint8_t> png, std::optional<std::string_view> hint) {
            std::size_t call;
            {
                std::lock_guard lock(m_);
                call = hints_.size();
                hints_.push_back(hint ? std::optional<std::string>(std::string(*hint)) : std::nullopt);
                const bool is_png = png.size() > 8 && png[1] == 'P' && png[2] == 'N' && png[3] == 'G';
                EXPECT_TRUE(is_png) << "call " << call << " got no PNG image";
            }
            if (before) before(call);
            return answer(call);
        };
    }
    std::vector<std::optional<std::string>> hints() {
        std::lock_guard lock(m_);
        return hints_;
    }

private:
    std::mutex m_;
    std::vector<std::optional<std::string>> hints_;
};

// Page numbers of a "pages" / "ocrPages" value.
inline std::vector<std::uint64_t> page_numbers(const json& pages) {
    std::vector<std::uint64_t> out;
    for (const json& p : pages) out.push_back(p["page"].get<std::uint64_t>());
    return out;
}

}  // namespace ovra::testing
