// Where every input section lies in the linked image. The image has three
// regions, in this order: text from image offset 0, data from `data_start`,
// bss from `bss_start`; image offset 0 is loaded at `base`. Sections are
// never merged by name: each input section is one placed section.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "vq/link/object.hpp"

namespace vq::link {

// A section of the link: (object index, section index).
using SectionKey = std::pair<std::uint32_t, std::uint32_t>;
// Sections the dead-code passes dropped.
using RemovedSections = std::set<SectionKey>;
// Section sizes that replace the sections' own, keyed (object, section).
using SectionSizes = std::map<std::pair<std::uint32_t, std::uint16_t>, std::uint32_t>;

struct LayoutOptions {
  std::optional<std::uint32_t> data_start;
  std::optional<std::uint32_t> bss_start;
  // (object, section) of the section holding the entry symbol: it goes first.
  std::optional<std::pair<std::uint32_t, std::uint16_t>> entry_section;
  std::uint32_t min_align = 1;
  std::uint32_t bss_align_floor = 4;  // 2 or 4
  std::uint32_t base = 0;
  std::uint32_t marker_size = 6;
  // The text region moves up by `marker_size` to leave room for the marker.
  bool reserve_marker = false;
  bool small_data = false;
  bool relax_all = false;  // read by relaxation only
};

struct PlacedSection {
  std::uint32_t object = 0;
  std::uint32_t section = 0;
  std::uint32_t offset = 0;  // from the start of its region
  std::uint32_t size = 0;
  std::uint32_t align = 1;
  SectionKind kind = SectionKind::Text;  // the region: Text, Data or Bss

  friend bool operator==(const PlacedSection&, const PlacedSection&) = default;
};

struct LinkLayout {
  // In input order (objects, then each object's sections), not address order.
  std::vector<PlacedSection> placed;
  std::uint32_t text_size = 0;
  std::uint32_t data_size = 0;
  std::uint32_t bss_size = 0;
  std::uint32_t data_start = 0;
  std::uint32_t bss_start = 0;
  std::uint32_t base = 0;
};

}  // namespace vq::link
