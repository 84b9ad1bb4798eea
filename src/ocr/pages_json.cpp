#include <cmath>
#include <nlohmann/json.hpp>

#include "ocr.hpp"

namespace ovra::ocr {

json ocr_pages_to_json(const std::vector<OcrPageResult>& pages) {
    const auto number = [](double v) { return std::isfinite(v) ? json(v) : json(nullptr); };
    json out = json::array();
    for (const OcrPageResult& page : pages) {
        json lines = json::array();
        for (const OcrLine& line : page.lines) {
            json l{{"text", line.text},
                   {"box",
                    json::array({number(line.box[0]), number(line.box[1]), number(line.box[2]), number(line.box[3])})},
                   {"confidence", number(line.confidence)}};
            if (!line.pieces.empty()) {
                json pieces = json::array();
                for (double v : line.pieces) pieces.push_back(number(v));
                l["pieces"] = std::move(pieces);
            }
            lines.push_back(std::move(l));
        }
        out.push_back(json{{"page", page.page}, {"lines", std::move(lines)}});
    }
    return out;
}

}  // namespace ovra::ocr
