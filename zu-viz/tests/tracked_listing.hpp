// Listings written line by line with the input address each line renders,
// as the text walk leaves them for the finishing steps.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>

#include "core/listing_writer.hpp"

namespace zuviz::testing {

// How the writers push a line: as text, as the section line, as a label
// line.
enum class Pushed { Text, Section, Label };

// One line of text with the input address it renders (none for a comment,
// label or directive).
struct Line {
  const char* text;
  std::optional<std::uint32_t> address;
  Pushed as = Pushed::Text;
};

inline ListingWriter tracked(std::initializer_list<Line> lines) {
  ListingWriter w{.track_addresses = true};
  for (const auto& l : lines) {
    w.pending_address = l.address;
    switch (l.as) {
      case Pushed::Text: push_listing_str(w, l.text); break;
      case Pushed::Section: push_listing_section_lines(w, l.text); break;
      case Pushed::Label: push_listing_label_line(w, l.text); break;
    }
  }
  return w;
}

}  // namespace zuviz::testing
