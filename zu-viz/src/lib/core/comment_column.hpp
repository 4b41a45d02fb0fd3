// The comment column of listing lines: where "; " and a note go, counted in
// display columns with tab stops of 8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zuviz {

inline constexpr std::size_t kCommentColumn = 42;
inline constexpr std::size_t kCommentTabWidth = 8;

// Display width of `line`: a tab advances to the next multiple of 8, every
// other Unicode scalar value advances 1.
std::size_t listing_column_width(std::string_view line);

// Appends "; " and `comment` to the last line of `text` at the comment
// column: a line holding a tab is padded with tabs to column 42 or beyond
// (so to 48), or gets one tab when already there; any other line is padded
// with spaces to column 42, or gets two spaces. A final "\n" stays last.
// The comment is written as given, except that a line feed or carriage
// return in it becomes a blank: a comment never splits its line.
void append_aligned_comment(std::string& text, std::string_view comment);

}  // namespace zuviz
