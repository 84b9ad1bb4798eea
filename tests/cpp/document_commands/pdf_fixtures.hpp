// Small, valid PDF files written by the tests themselves.
#pragma once

#include <string>
#include <vector>

namespace ovra::testing {

// A PDF with one 200 x 200 point page per entry, each drawn by the given content stream
// ("" for a blank page). Offsets and the cross-reference table are exact.
std::string make_pdf(const std::vector<std::string>& page_contents);

// A filled square: a page that renders differently from a blank one.
inline const char* const kSquare = "0 0 1 rg 20 20 120 120 re f";

void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);

}  // namespace ovra::testing
