/*
 * Places the sections of the input objects into a text, a data and a bss region and turns the
 * result into addresses. place_sections assigns offsets inside the regions; layout_sections then
 * applies the entry move, the explicit starts and the marker space, in that order. Offsets stay
 * relative to their region until region_address supplies the base and region start. The placed
 * list keeps the input order of objects, which the placement index depends on, even where offsets
 * follow another order.
 */
#include "vq/link/layout.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace vq::link {
namespace {

constexpr std::uint32_t kSaturated = 0xFFFFFFFF;

std::uint32_t add_saturating(std::uint32_t a, std::uint32_t b) {
  const std::uint64_t sum = std::uint64_t{a} + b;
  return sum > kSaturated ? kSaturated : static_cast<std::uint32_t>(sum);
}

// An alignment of 0 becomes 1, so placed sections carry a value the later maximum searches can use
// directly.
std::uint32_t effective_align(std::uint32_t section_align, std::uint32_t min_align) {
  const std::uint32_t a = std::max(section_align, min_align);
  return a == 0 ? 1 : a;
}

// The data region starts at the text's end, rounded to the largest data
// alignment and at least to a word.
std::uint32_t data_start_after(std::uint32_t text_size, const std::vector<PlacedSection>& placed) {
  // Without data sections this stays 0 and the word rule alone applies: text ending at 5 gives a
  // data start of 6. With a data alignment of 8 it gives 8.
  std::uint32_t a = 0;
  for (const PlacedSection& p : placed) {
    if (p.kind == SectionKind::Data) a = std::max(a, p.align);
  }
  return align_up(text_size, a < 3 ? 2 : a);
}

std::uint32_t largest_bss_align(const std::vector<PlacedSection>& placed) {
  std::uint32_t a = 1;
  for (const PlacedSection& p : placed) {
    if (p.kind == SectionKind::Bss) a = std::max(a, p.align);
  }
  return a;
}

// The bss start after a change of the text: rounded to the larger of the
// largest bss alignment and the floor.
std::uint32_t bss_start_after(const LinkLayout& layout, std::uint32_t floor) {
  const std::uint32_t start = add_saturating(layout.data_start, layout.data_size);
  const std::uint32_t b = std::max(largest_bss_align(layout.placed), floor);
  return b >= 2 ? align_up(start, b) : start;
}

}  // namespace

// The dot after the prefix matters: .sdata.x counts as small data while .sdata2 does not.
bool is_small_data_name(std::string_view name) {
  return name == ".sdata" || name == ".sbss" || name.starts_with(".sdata.") || name.starts_with(".sbss.");
}

// Alignments that are not powers of two work by remainder: 10 aligned to 6 has rest 4 and becomes
// 12. A result past 32 bits becomes the maximum, which need not be a multiple of the alignment.
std::uint32_t align_up(std::uint32_t value, std::uint32_t align) {
  if (align <= 1) return value;
  const std::uint64_t v = value;
  std::uint64_t out;
  if ((align & (align - 1)) == 0) {
    out = (v + align - 1) & ~std::uint64_t{align - 1};
  } else {
    const std::uint64_t rest = v % align;
    out = rest == 0 ? v : v + (align - rest);
  }
  return out > kSaturated ? kSaturated : static_cast<std::uint32_t>(out);
}

// Scans the object's own range of the placed list. The result is null for an object outside the
// index and for a section that was not placed, such as a removed one.
const PlacedSection* PlacementIndex::find(std::uint32_t object, std::uint32_t section) const {
  if (std::size_t{object} + 1 >= starts.size()) return nullptr;
  const std::uint32_t from = starts[object];
  const std::uint32_t to = std::min<std::uint32_t>(starts[object + 1], static_cast<std::uint32_t>(placed.size()));
  for (std::uint32_t i = from; i < to; ++i) {
    if (placed[i].section == section) return &placed[i];
  }
  return nullptr;
}

LinkLayout place_sections(std::span<const ObjectFile> objects, std::uint32_t min_align, std::uint32_t bss_align_floor,
                          const RemovedSections* removed, const SectionSizes& sizes, bool small_data) {
  LinkLayout layout;
  // Runs parallel to layout.placed, so index k means the same section in both.
  std::vector<std::string_view> names;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    const auto& sections = objects[i].sections;
    for (std::size_t j = 0; j < sections.size(); ++j) {
      const auto object = static_cast<std::uint32_t>(i);
      const auto section = static_cast<std::uint32_t>(j);
      if (removed != nullptr && removed->contains({object, section})) continue;
      const ObjectSection& s = sections[j];
      const auto size_it = sizes.find({object, static_cast<std::uint16_t>(section)});
      const SectionKind region = s.kind == SectionKind::Data  ? SectionKind::Data
                                 : s.kind == SectionKind::Bss ? SectionKind::Bss
                                                              : SectionKind::Text;
      layout.placed.push_back({object, section, 0, size_it != sizes.end() ? size_it->second : s.size,
                               effective_align(s.align, min_align), region});
      names.push_back(s.name);
    }
  }
  // Indexed by the value of SectionKind, so the order of the pointers must match the enum.
  std::uint32_t* region_size[3] = {&layout.text_size, &layout.data_size, &layout.bss_size};
  for (const SectionKind region : {SectionKind::Text, SectionKind::Data, SectionKind::Bss}) {
    std::vector<std::size_t> order;
    for (std::size_t k = 0; k < layout.placed.size(); ++k) {
      if (layout.placed[k].kind == region) order.push_back(k);
    }
    // The small-data sections close the data region and open the bss one:
    // one run across the seam.
    if (small_data && region != SectionKind::Text) {
      const bool small_first = region == SectionKind::Bss;
      // The stable partition keeps input order within both groups. Data sections .sdata, .data and
      // bss sections .bss, .sbss end up as .data, .sdata, .sbss, .bss.
      std::ranges::stable_partition(order, [&](std::size_t k) { return is_small_data_name(names[k]) == small_first; });
    }
    std::uint32_t offset = 0;
    for (const std::size_t k : order) {
      // The offset goes into the entry in place, so the list itself is not reordered. Sizes 3 and
      // 4 with alignment 4 get offsets 0 and 4, and the region size becomes 8.
      PlacedSection& p = layout.placed[k];
      offset = align_up(offset, p.align);
      p.offset = offset;
      offset = add_saturating(offset, p.size);
    }
    *region_size[static_cast<int>(region)] = offset;
  }
  layout.data_start = data_start_after(layout.text_size, layout.placed);
  layout.bss_start = add_saturating(layout.data_start, layout.data_size);
  // An empty bss keeps the unrounded end of the data as its start.
  if (layout.bss_size != 0) {
    std::uint32_t b = std::max(largest_bss_align(layout.placed), bss_align_floor);
    if (b < 3) b = 2;
    layout.bss_start = align_up(layout.bss_start, b);
  }
  return layout;
}

// Gives the entry section the lowest text offset and packs the other text sections behind it. The
// rotation acts on pointers, so the placed list keeps its order. A section that is not placed in
// the text leaves the layout as it is.
void move_entry_section_first(LinkLayout& layout, std::uint32_t object, std::uint32_t section,
                              std::uint32_t bss_align_floor) {
  std::vector<PlacedSection*> text;
  for (PlacedSection& p : layout.placed) {
    if (p.kind == SectionKind::Text) text.push_back(&p);
  }
  const auto it = std::ranges::find_if(text, [&](const PlacedSection* p) { return p->object == object && p->section == section; });
  if (it == text.end()) return;
  std::uint32_t lowest = kSaturated;
  for (const PlacedSection* p : text) lowest = std::min(lowest, p->offset);
  // Already in front, or behind empty sections only.
  if ((*it)->offset == lowest &&
      (it == text.begin() || std::all_of(text.begin(), it, [](const PlacedSection* p) { return p->size == 0; }))) {
    return;
  }
  std::rotate(text.begin(), it, it + 1);
  std::uint32_t offset = lowest;
  for (PlacedSection* p : text) {
    offset = align_up(offset, p->align);
    p->offset = offset;
    offset = add_saturating(offset, p->size);
  }
  // The new order can change the padding: 2 bytes before an entry of 4 bytes aligned to 4 take 8,
  // the reverse takes 6. With an equal size the later regions can stay.
  if (offset == layout.text_size) return;
  layout.text_size = offset;
  layout.data_start = data_start_after(layout.text_size, layout.placed);
  const std::uint32_t start = add_saturating(layout.data_start, layout.data_size);
  const std::uint32_t b = std::max(largest_bss_align(layout.placed), bss_align_floor);
  layout.bss_start = layout.bss_size != 0 && b >= 2 ? align_up(start, b) : start;
}

// Explicit starts are stored after the entry move, which could otherwise overwrite them. An
// explicit data start does not move a computed bss start unless marker space is reserved;
// check_image_limits reports a data end that passes it.
LinkLayout layout_sections(std::span<const ObjectFile> objects, const RemovedSections* removed,
                           const LayoutOptions& options, const SectionSizes& sizes) {
  LinkLayout layout =
      place_sections(objects, options.min_align, options.bss_align_floor, removed, sizes, options.small_data);
  if (options.entry_section) {
    move_entry_section_first(layout, options.entry_section->first, options.entry_section->second,
                             options.bss_align_floor);
  }
  layout.base = options.base;
  if (options.data_start) layout.data_start = *options.data_start;
  if (options.bss_start) layout.bss_start = *options.bss_start;
  if (!options.reserve_marker) return layout;
  // The marker space lies in front of the text, so text offsets move up while data and bss
  // offsets, relative to their own regions, stay.
  for (PlacedSection& p : layout.placed) {
    if (p.kind == SectionKind::Text) p.offset = add_saturating(p.offset, options.marker_size);
  }
  layout.text_size = add_saturating(layout.text_size, options.marker_size);
  if (!options.data_start) layout.data_start = data_start_after(layout.text_size, layout.placed);
  // Rounded even when the bss is empty, and after an explicit data start.
  if (!options.bss_start) layout.bss_start = bss_start_after(layout, options.bss_align_floor);
  return layout;
}

LinkLayout place_all_sections(std::span<const ObjectFile> objects, std::uint32_t min_align) {
  return place_sections(objects, min_align, 4, nullptr, {}, false);
}

LinkLayout place_live_sections(std::span<const ObjectFile> objects, std::uint32_t min_align,
                               const RemovedSections& removed) {
  return place_sections(objects, min_align, 4, &removed, {}, false);
}

// Builds for object i the half-open range starts[i] to starts[i + 1] in the placed list. This
// needs the entries sorted by object, so a break in the order or an object number out of range
// returns an error.
std::expected<PlacementIndex, std::string> build_placement_index(std::span<const PlacedSection> placed,
                                                                 std::size_t object_count) {
  const auto n = static_cast<std::uint32_t>(placed.size());
  PlacementIndex index{std::vector<std::uint32_t>(object_count + 1, n), placed};
  for (std::uint32_t k = 0; k < n; ++k) {
    const std::uint32_t object = placed[k].object;
    if (object >= object_count) {
      return std::unexpected(fmt::format(
          "internal: placed section {} belongs to object {}, past the {} objects of the link", k, object, object_count));
    }
    if (k > 0 && object < placed[k - 1].object) {
      return std::unexpected(
          fmt::format("internal: placed section {} of object {} follows one of object {}", k, object, placed[k - 1].object));
    }
    if (k == 0 || object != placed[k - 1].object) index.starts[object] = k;
  }
  // Runs backwards so that an object without sections takes the start of the next one and gets an
  // empty range. Entries of objects 0, 0, 2 give 0, 3, 2, 3 first and 0, 2, 2, 3 afterwards.
  for (std::size_t i = object_count; i-- > 0;) {
    if (index.starts[i] == n) index.starts[i] = index.starts[i + 1];
  }
  return index;
}

std::uint32_t object_of_placed_position(std::uint32_t position, const PlacementIndex& index) {
  const auto& starts = index.starts;
  if (starts.size() < 2) return 0;
  // The last object whose range starts at or before `position`.
  const auto after = std::upper_bound(starts.begin(), starts.end(), position);
  // With starts 0, 2, 2, 3, position 2 yields object 2, passing over the empty object 1. The cap
  // below makes a position past the end yield the last object.
  std::size_t object = after == starts.begin() ? 0 : static_cast<std::size_t>(after - starts.begin()) - 1;
  object = std::min(object, starts.size() - 2);
  return static_cast<std::uint32_t>(object);
}

std::uint32_t region_address(const LinkLayout& layout, SectionKind kind) {
  switch (kind) {
    case SectionKind::Data:
      return layout.base + layout.data_start;
    case SectionKind::Bss:
      return layout.base + layout.bss_start;
    default:
      return layout.base;
  }
}

// A definition whose section was not placed falls through and returns its bare value as absolute.
// The cast relies on SymbolClass numbering the regions as SectionKind does.
std::pair<std::uint32_t, SymbolClass> symbol_address(const SymbolDef& def, const LinkLayout& layout,
                                                     const PlacementIndex& index) {
  if (def.section.tag == SectionIndex::Tag::AbsStorage) return {def.value, SymbolClass::AbsStorage};
  if (def.section.tag == SectionIndex::Tag::Idx) {
    if (const PlacedSection* p = index.find(def.object, def.section.index)) {
      return {region_address(layout, p->kind) + p->offset + def.value, static_cast<SymbolClass>(p->kind)};
    }
  }
  return {def.value, SymbolClass::Abs};
}

std::optional<ContainingSection> section_containing(const LinkLayout& layout, std::uint32_t address) {
  for (const PlacedSection& p : layout.placed) {
    // An empty section must not claim an address that belongs to the next section at the same
    // place.
    if (p.size == 0) continue;
    const std::uint32_t start = region_address(layout, p.kind) + p.offset;
    if (start <= address && std::uint64_t{address} < std::uint64_t{start} + p.size) {
      return ContainingSection{p.object, static_cast<std::uint16_t>(p.section), start};
    }
  }
  return std::nullopt;
}

// Spans from the lowest start to the highest end, which is exclusive. Sections are picked by name
// alone, so others lying between them are covered too.
std::optional<std::pair<std::uint32_t, std::uint32_t>> small_data_window(const LinkLayout& layout,
                                                                         std::span<const ObjectFile> objects) {
  std::uint32_t start = kSaturated, end = 0;
  for (const PlacedSection& p : layout.placed) {
    if (p.object >= objects.size() || p.section >= objects[p.object].sections.size()) continue;
    if (!is_small_data_name(objects[p.object].sections[p.section].name)) continue;
    const std::uint32_t s = region_address(layout, p.kind) + p.offset;
    start = std::min(start, s);
    end = std::max(end, static_cast<std::uint32_t>(s + p.size));
  }
  if (start == kSaturated) return std::nullopt;
  return std::pair{start, end};
}

// Looks for an even base inside a non-empty section, as near the middle of the window as possible.
// For the window 4096..12288, low is 0, high 36864 and the target 8192; a lone section at 0 of
// size 2048 clamps that to 2047, made even as 2046.
SdaBaseChoice choose_sda_base(std::uint32_t start, std::uint32_t end,
                              std::span<const std::pair<std::uint32_t, std::uint32_t>> sections) {
  // The base may lie at most 32768 above the start and 32767 below the end, so a window wider than
  // 65535 bytes leaves low above high.
  const std::uint32_t high = add_saturating(start, 32768);
  const std::uint32_t low = end < 32767 ? 0 : end - 32767;
  if (high < low) return SdaBaseChoice{.kind = SdaBaseChoice::Kind::TooWide, .start = start, .end = end};
  const std::uint32_t target = start + (end - start) / 2;
  std::optional<std::uint32_t> best;
  std::uint32_t best_distance = 0;
  for (const auto& [s, size] : sections) {
    if (size == 0) continue;
    const std::uint32_t lo = std::max(s, low);
    const auto hi = static_cast<std::uint32_t>(std::min<std::uint64_t>(high, std::uint64_t{s} + size - 1));
    if (hi < lo) continue;
    std::uint32_t p = std::clamp(target, lo, hi);
    // Rounds down, or up when p is already at the lower limit, so p stays within lo..hi. A range
    // holding a single odd address is skipped.
    if (p % 2 != 0) {
      if (p > lo) {
        --p;
      } else if (p < hi) {
        ++p;
      } else {
        continue;
      }
    }
    const std::uint32_t distance = target > p ? target - p : p - target;
    if (!best || distance < best_distance) {
      best = p;
      best_distance = distance;
    }
  }
  if (best) return SdaBaseChoice{.kind = SdaBaseChoice::Kind::Chosen, .base = *best};
  return SdaBaseChoice{.kind = SdaBaseChoice::Kind::Unreachable, .start = start, .end = end, .low = low, .high = high};
}

// Has to run on the final layout: a placeholder that has received a nonzero value is not updated
// by a second call. Names absent from the table are skipped.
void set_reserved_values(GlobalSymbolTable& table, const LinkLayout& layout) {
  const std::pair<std::string_view, std::uint32_t> values[] = {
      {"__etext", layout.base + layout.text_size},
      {"__text", layout.base},
      {"__data", layout.base + layout.data_start},
      {"__bss", layout.base + layout.bss_start},
  };
  for (const auto& [name, value] : values) {
    const auto it = table.globals.find(name);
    // A section-relative 0 is an object's own label, not the placeholder.
    if (it != table.globals.end() && it->second.value == 0 && it->second.section.tag == SectionIndex::Tag::Abs) {
      it->second.value = value;
    }
  }
}

}  // namespace vq::link
