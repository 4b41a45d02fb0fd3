// Header lines that the pipeline places after the listing body is written
// (processor directives and the like) go in front of a marker line.
#pragma once

#include <string_view>

namespace zuviz {

struct ListingWriter;

// Inserts `line` (whole lines, ending in "\n") followed by one more "\n",
// an empty line, in front of the line where the first occurrence of `first`,
// `second` and "\n" begins; after that line when the occurrence begins
// inside it; at the top when there is none. Nothing when `line` is empty.
// The inserted lines carry no input address; the others keep theirs.
void insert_line_before_marker(ListingWriter& listing, std::string_view line,
                               std::string_view first, std::string_view second);

}  // namespace zuviz
