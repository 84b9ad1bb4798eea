// Path texts as the batch jobs take them apart: joins, parents, stems and containment, all lexical
// (the file system is not asked); and ASCII case folding for extensions, formats and flavours.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovra::batch_reports {

// `dir` joined with `name` by one slash.
std::string join_path(std::string_view dir, std::string_view name);

// The parent of a path ("a/b/c.pdf" -> "a/b", "c.pdf" -> ""); none for "", "/" and a bare root.
std::optional<std::string> parent_path(std::string_view path);

// The file name without its last extension ("a.b.pdf" -> "a.b", ".pdf" -> ".pdf"); none when the
// path has no file name.
std::optional<std::string> file_stem(std::string_view path);

// `path` with the leading components of `prefix` removed ("/f/sub/a.pdf" less "/f" -> "sub/a.pdf"),
// compared component by component; none when `prefix` does not lead `path`.
std::optional<std::string> strip_path_prefix(std::string_view path, std::string_view prefix);

// True when the relative path stays below the folder it is joined to: not absolute and without ".."
// components.
bool stays_below(std::string_view relative);

// True when `path`, with "." and ".." resolved by text, lies strictly inside `folder`.
bool lies_inside(std::string_view path, std::string_view folder);

// ASCII letters in one case; every other byte unchanged.
std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);

}  // namespace ovra::batch_reports
