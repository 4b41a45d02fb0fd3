// Where every input section lies in the linked image. The image has three
// regions, in this order: text from image offset 0, data from `data_start`,
// bss from `bss_start`; image offset 0 is loaded at `base`. Sections are
// never merged by name: each input section is one placed section.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vq/link/object.hpp"
#include "vq/link/symbols.hpp"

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

// The per-object view of a placed list: object i's sections are the
// entries from starts[i] up to starts[i + 1]. It borrows the list, and
// belongs to the layout it was built from.
struct PlacementIndex {
  std::vector<std::uint32_t> starts;
  std::span<const PlacedSection> placed;

  // The placed entry of `object`'s `section`, or none.
  const PlacedSection* find(std::uint32_t object, std::uint32_t section) const;
};

// What a symbol's address is relative to.
enum class SymbolClass : std::uint8_t { Text = 0, Data = 1, Bss = 2, Abs = 3, AbsStorage = 4 };

struct ContainingSection {
  std::uint32_t object = 0;
  std::uint16_t section = 0;
  std::uint32_t start = 0;  // absolute address of the section

  friend bool operator==(const ContainingSection&, const ContainingSection&) = default;
};

// `value` rounded up to `align` (0 and 1 leave it); 0xFFFFFFFF when the
// result does not fit in 32 bits. Alignments need not be powers of two.
std::uint32_t align_up(std::uint32_t value, std::uint32_t align);

// Every section of every object not in `removed`, in object order and each
// object's section order, at offsets that respect each one's alignment;
// the regions' sizes and starts follow. `base` is 0.
LinkLayout place_sections(std::span<const ObjectFile> objects, std::uint32_t min_align, std::uint32_t bss_align_floor,
                          const RemovedSections* removed, const SectionSizes& sizes, bool small_data);

// Moves the text entry of (`object`, `section`) in front of the others,
// which keep their order, and places the text region again; nothing when
// that section is no text entry or already comes first.
void move_entry_section_first(LinkLayout& layout, std::uint32_t object, std::uint32_t section,
                              std::uint32_t bss_align_floor);

// The final layout of a link: placement, the entry section first, the
// options' region starts and the room for the marker.
LinkLayout layout_sections(std::span<const ObjectFile> objects, const RemovedSections* removed,
                           const LayoutOptions& options, const SectionSizes& sizes);

LinkLayout place_all_sections(std::span<const ObjectFile> objects, std::uint32_t min_align);
LinkLayout place_live_sections(std::span<const ObjectFile> objects, std::uint32_t min_align,
                               const RemovedSections& removed);

// The index of a placed list grouped by object in ascending order; an
// "internal:" error when an entry names an object past `object_count` or
// the list is not so grouped.
std::expected<PlacementIndex, std::string> build_placement_index(std::span<const PlacedSection> placed,
                                                                 std::size_t object_count);

// The object that owns position `position` of the placed list.
std::uint32_t object_of_placed_position(std::uint32_t position, const PlacementIndex& index);

// A definition's final address and what it is relative to. A section that
// was not placed leaves the raw value, as absolute.
std::pair<std::uint32_t, SymbolClass> symbol_address(const SymbolDef& def, const LinkLayout& layout,
                                                     const PlacementIndex& index);

// The first placed section of non-zero size that covers `address`.
std::optional<ContainingSection> section_containing(const LinkLayout& layout, std::uint32_t address);

// The reserved names get the layout's addresses: "__text" the base,
// "__etext" the end of the text, "__data" and "__bss" their regions; only
// where the definition is still the placeholder 0.
void set_reserved_values(GlobalSymbolTable& table, const LinkLayout& layout);

// ".sdata", ".sbss", or a name beginning ".sdata." or ".sbss.".
bool is_small_data_name(std::string_view name);

// The absolute [start, end) of all placed small-data sections, empty ones
// included; none without any.
std::optional<std::pair<std::uint32_t, std::uint32_t>> small_data_window(const LinkLayout& layout,
                                                                         std::span<const ObjectFile> objects);

// Where the small-data base register can point.
struct SdaBaseChoice {
  enum class Kind : std::uint8_t { Chosen, TooWide, Unreachable };
  Kind kind = Kind::Chosen;
  std::uint32_t base = 0;           // Chosen
  std::uint32_t start = 0, end = 0;  // the window (TooWide, Unreachable)
  std::uint32_t low = 0, high = 0;   // the reaching bases (Unreachable)

  friend bool operator==(const SdaBaseChoice&, const SdaBaseChoice&) = default;
};

// An even address inside a placed section from which a 16-bit signed
// displacement reaches the whole window [start, end), as near its middle
// as can be; `sections` are (absolute start, size) in placed-list order.
SdaBaseChoice choose_sda_base(std::uint32_t start, std::uint32_t end,
                              std::span<const std::pair<std::uint32_t, std::uint32_t>> sections);

// Image offset of the start of region `kind`, added to `base`.
std::uint32_t region_address(const LinkLayout& layout, SectionKind kind);

}  // namespace vq::link
