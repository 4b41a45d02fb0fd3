// Late work on a finished listing whose writer knows the input address of
// every line: texts that belong to an address are placed in front of the
// line that renders it.
#pragma once

#include <span>

#include "core/pipeline_records.hpp"
#include "core/listing_writer.hpp"

namespace zuviz {

// Places each pending text at the first line (in line order, lines without
// an address skipped) whose input address is at or above the text's address:
// `text` when that line renders the address itself, the later text when it
// renders a higher one (dropped when there is none); with no such line the
// later text goes after the last line of the address table. Texts placed
// before one line keep ascending address order, and list order among equal
// addresses. A text that does not end its last line gets a "\n", so that it
// can never run into the line it is placed before. The inserted lines carry
// no input address. Nothing changes when the list is empty or the writer
// does not track addresses.
ListingWriter insert_sorted_listing_lines(ListingWriter listing,
                                          std::span<const ListingInsertion> pending);

}  // namespace zuviz
