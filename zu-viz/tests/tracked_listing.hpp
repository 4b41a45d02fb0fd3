// Listings written line by line with the input address each line renders,
// as the text walk leaves them for the finishing steps.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>

#include "core/listing_writer.hpp"

namespace zuviz::testing {

// One line of text with the input address it renders (none for a comment,
// label or directive).
struct Line {
  const char* text;
  std::optional<std::uint32_t> address;
};

inline ListingWriter tracked(std::initializer_list<Line> lines) {
  ListingWriter w{.track_addresses = true};
  for (const auto& l : lines) {
    w.pending_address = l.address;
    push_listing_str(w, l.text);
  }
  return w;
}

}  // namespace zuviz::testing
