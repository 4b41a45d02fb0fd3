// The part of the comment layout that every listing writer of the family
// shares: a comment starts with "; ", and a line laid out with blanks is
// padded to its writer's comment column, or gets two blanks when it
// already reaches that column. The column itself, how a tab counts and
// whether tabs pad a line differ from listing to listing and stay with
// each writer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vq {

inline constexpr std::string_view kCommentLead = "; ";

// Appends to `line`, whose display width is `width`, the blanks up to
// `column` (two when `width` is at or past it) and the comment lead.
inline void append_comment_gap(std::string& line, std::size_t width, std::size_t column) {
  line.append(width < column ? column - width : 2, ' ');
  line.append(kCommentLead);
}

}  // namespace vq
