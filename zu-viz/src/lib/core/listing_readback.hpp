// The line rules by which the pipeline and its listing driver read a finished
// listing: how a listing text splits into lines, and which line defines a
// label. The read-back of a whole listing (labels, equates, references) is
// the verification reader's, in report/verify.
#pragma once

#include <optional>
#include <string_view>
#include <vector>


namespace zuviz {

// The lines of a listing: split at "\n", a "\r" right before it dropped, a
// last line without "\n" counted, no line for an empty text.
std::vector<std::string_view> collect_lines(std::string_view text);

// The label a listing line defines: none for a line that starts with a tab
// or a space; else, trimmed, the text before a final ":" unless it is empty
// or a comment.
std::optional<std::string_view> label_of_listing_line(std::string_view line);

}  // namespace zuviz
