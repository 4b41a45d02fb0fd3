#include "core/marker_lines.hpp"

#include <cstddef>
#include <string>

#include "core/listing_readback.hpp"
#include "core/listing_writer.hpp"

namespace zuviz {

void insert_line_before_marker(ListingWriter& listing, std::string_view line,
                               std::string_view first, std::string_view second) {
  if (line.empty()) return;
  std::string marker;
  marker.reserve(first.size() + second.size() + 1);
  marker.append(first).append(second).push_back('\n');
  const std::string_view text = listing.text;
  const std::size_t pos = text.find(marker);
  // The lines before the occurrence, a partial line included, so a marker
  // inside a line puts the new line after that line.
  const std::size_t index = pos == std::string_view::npos ? 0 : count_listing_lines(text.substr(0, pos));
  // One more line feed: the block of whole lines is set off from what
  // follows it by an empty line.
  std::string block;
  block.reserve(line.size() + 1);
  block.append(line).push_back('\n');
  insert_listing_text_at(listing, index, block);
}

}  // namespace zuviz
