// Header lines that the pipeline places after the listing body is written
// (processor directives and the like) go in front of a marker line.
#pragma once

#include <string_view>

namespace zuviz {

struct ListingWriter;

// Inserts `line` (whole lines, ending in "\n") in front of the first listing
// line that is exactly `indent`, `marker` and "\n", or at the top when no
// line is; nothing when `line` is empty.
void insert_line_before_marker(ListingWriter& listing, std::string_view line,
                               std::string_view indent, std::string_view marker);

}  // namespace zuviz
