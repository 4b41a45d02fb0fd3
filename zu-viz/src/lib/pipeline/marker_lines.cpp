/*
 * Scans the listing text line by line for the marker and passes that line's index, not its byte
 * offset, to insert_listing_text_at.
 */
#include "pipeline/marker_lines.hpp"

#include <cstddef>

#include "render/listing_writer.hpp"

namespace zuviz {

void insert_line_before_marker(ListingWriter& listing, std::string_view line,
                               std::string_view indent, std::string_view marker) {
  if (line.empty()) return;
  const std::string_view text = listing.text;
  std::size_t index = 0;
  std::size_t target = 0;  // line 0 when no line matches
  for (std::size_t pos = 0; pos < text.size(); ++index) {
    const std::size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) break;  // a last line without "\n" is no marker
    const std::string_view candidate = text.substr(pos, nl - pos);
    // The size test makes the match exact: without it, indent and marker could overlap in a
    // shorter line or have other text between them.
    if (candidate.size() == indent.size() + marker.size() && candidate.starts_with(indent) &&
        candidate.ends_with(marker)) {
      target = index;
      break;
    }
    pos = nl + 1;
  }
  insert_listing_text_at(listing, target, line);
}

}  // namespace zuviz
