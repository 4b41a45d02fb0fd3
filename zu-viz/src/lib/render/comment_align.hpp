// Lines up the ";" comments of each run of consecutive commented statement
// lines of a finished listing on one column. Only spacing changes: no line is
// added, removed or reordered, so per-line address lists stay valid.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zuviz {

// One statement line with an end-of-line comment. `code` and `comment` view
// the line they were parsed from.
struct CommentLine {
  std::string_view code;      // indentation and statement, trailing white space removed
  std::string_view comment;   // from the ";" to the end of the line, without "\n"
  std::size_t code_width = 0;      // characters (Unicode scalar values) of `code`
  std::size_t comment_column = 0;  // characters before the ";"
};

// Recognises a space-indented statement line (four leading spaces, no tab,
// no dot directive) whose comment starts at a ";" outside double quotes that
// follows two spaces. Label, tab-indented and comment-only lines give none.
std::optional<CommentLine> parse_comment_line(std::string_view line);

// The lines of `listing` (each keeps its "\n"; a last line without "\n" is a
// line too) with their parsed comment, in order. Views into `listing`.
std::vector<std::pair<std::string_view, std::optional<CommentLine>>> collect_comment_lines(
    std::string_view listing);

// Each maximal run of commented statement lines gets one comment column
// P = max(min(W + 2, 64), K): W the widest statement of the run, K the
// rightmost existing comment column that is at most 64 (0 when none).
// A statement at or beyond P gets two spaces before its comment.
std::string align_listing_comments(std::string_view listing);

// The same alignment made in the listing's own buffer, which grows at most
// once (to what the widened gaps take, before any gap narrows) and holds no
// second copy of the text. Should an allocation fail (std::bad_alloc), the
// listing is left as it was.
void align_listing_comments_in_place(std::string& listing);

}  // namespace zuviz
