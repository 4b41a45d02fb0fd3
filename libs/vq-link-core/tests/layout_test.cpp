// Placement of input sections in the three regions, the entry section, the
// marker room, and the lookups every later stage shares.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vq/link/layout.hpp"

namespace vq::link {
namespace {

// The tests fill this by position, in the order name, kind, size and alignment.
struct Sec {
  std::string_view name;
  SectionKind kind;
  std::uint32_t size;
  std::uint32_t align;
};

// The outer list holds objects and the inner one their sections. Sections get a size but no
// contents, so a test can ask for 0xFFFFFFF0 bytes without using the memory. Names are views and
// here come from string literals.
std::vector<ObjectFile> objects_of(const std::vector<std::vector<Sec>>& shapes) {
  std::vector<ObjectFile> out;
  for (const auto& secs : shapes) {
    ObjectFile o;
    for (const Sec& s : secs) o.sections.push_back({.name = s.name, .size = s.size, .align = s.align, .kind = s.kind});
    out.push_back(std::move(o));
  }
  return out;
}

// Offsets count from the start of a section's own region, so the first text, data and bss sections
// can each have 0. They are listed in placement-list order, not by address.
std::vector<std::uint32_t> offsets(const LinkLayout& l) {
  std::vector<std::uint32_t> out;
  for (const auto& p : l.placed) out.push_back(p.offset);
  return out;
}

constexpr auto T = SectionKind::Text;
constexpr auto D = SectionKind::Data;
constexpr auto B = SectionKind::Bss;

TEST(Layout, PlacesInInputOrder) {
  const auto objects = objects_of({{{".text", T, 6, 2}, {".data", D, 3, 1}}, {{".text", T, 4, 2}, {".data", D, 3, 1}}});
  const LinkLayout l = place_all_sections(objects, 1);
  // The list follows object and section order, with text and data mixed: 0 and 6 are the two
  // texts, 0 and 3 the two data sections.
  EXPECT_EQ(offsets(l), (std::vector<std::uint32_t>{0, 0, 6, 3}));
  EXPECT_EQ(l.text_size, 10u);
  EXPECT_EQ(l.data_size, 6u);
  EXPECT_EQ(l.data_start, 10u);
  EXPECT_EQ(l.bss_start, 16u);  // an empty bss is not rounded
  EXPECT_EQ(l.bss_size, 0u);
}

TEST(Layout, Alignments) {
  struct Case {
    const char* what;
    std::vector<std::vector<Sec>> objects;
    std::uint32_t min_align;
    std::vector<std::uint32_t> offsets;
    std::uint32_t data_start, bss_start;
  };
  // Traced: in the first case b is aligned from 3 to 16 despite being empty, so c lands there too
  // and the text ends at 18. In "bss at least 4" data runs from 2 to 5, and the bss start is
  // rounded to 8. With minimum alignment 4, c moves from 3 to 4, the text ends at 6, and data
  // starts at 8; its one byte ends at 9, where the empty bss stays.
  const Case cases[] = {
      {"an empty section still aligns", {{{"a", T, 3, 1}, {"b", T, 0, 16}, {"c", T, 2, 1}}}, 1, {0, 16, 16}, 18, 18},
      {"alignment 3", {{{"a", T, 4, 1}, {"b", T, 2, 3}}}, 1, {0, 6}, 8, 8},
      {"no data: text rounded to even", {{{"a", T, 5, 1}}}, 1, {0}, 6, 6},
      {"largest data alignment", {{{"a", T, 5, 1}, {"d", D, 2, 8}}}, 1, {0, 0}, 8, 10},
      {"bss at least 4", {{{"a", T, 2, 1}, {"d", D, 3, 1}, {"b", B, 4, 1}}}, 1, {0, 0, 0}, 2, 8},
      {"bss alignment beyond the floor", {{{"a", T, 2, 1}, {"b", B, 4, 16}}}, 1, {0, 0}, 2, 16},
      {"minimum alignment", {{{"a", T, 3, 1}, {"c", T, 2, 1}, {"d", D, 1, 1}}}, 4, {0, 4, 0}, 8, 9},
  };
  for (const auto& c : cases) {
    const LinkLayout l = place_all_sections(objects_of(c.objects), c.min_align);
    EXPECT_EQ(offsets(l), c.offsets) << c.what;
    EXPECT_EQ(l.data_start, c.data_start) << c.what;
    EXPECT_EQ(l.bss_start, c.bss_start) << c.what;
  }
  const auto objects = objects_of({{{"a", T, 2, 1}, {"d", D, 3, 1}, {"b", B, 4, 1}}});
  // The third argument is the smallest bss alignment. Data ends at 5, which rounds to 6 here and
  // to 8 with a floor of 4.
  EXPECT_EQ(place_sections(objects, 1, 2, nullptr, {}, false).bss_start, 6u);  // floor 2
}

TEST(Layout, SumsSaturate) {
  // The first size is already a multiple of 16, so b is placed at 0xFFFFFFF0. Adding 0x100 would
  // wrap to 0xF0; instead the text size stops at 0xFFFFFFFF, and the data start derived from it
  // stays there.
  const auto objects = objects_of({{{"a", T, 0xFFFFFFF0, 1}, {"b", T, 0x100, 16}}});
  const LinkLayout l = place_all_sections(objects, 1);
  EXPECT_EQ(offsets(l), (std::vector<std::uint32_t>{0, 0xFFFFFFF0}));
  EXPECT_EQ(l.text_size, 0xFFFFFFFFu);
  EXPECT_EQ(l.data_start, 0xFFFFFFFFu);
  EXPECT_EQ(align_up(0xFFFFFFF1, 16), 0xFFFFFFFFu);
  // 0xFFFFFFFF is a multiple of 3, so this is the exact result and not a clamped one.
  EXPECT_EQ(align_up(0xFFFFFFFE, 3), 0xFFFFFFFFu);
  // Alignment 0 leaves the value unchanged.
  EXPECT_EQ(align_up(7, 0), 7u);
}

TEST(Layout, SmallDataMeetsAtTheSeam) {
  // With the last argument true, small data goes to the end of the data region and small bss to
  // the start of the bss region, so that the two meet. Input order holds within each group. The
  // match takes the name itself or the name followed by a dot, which leaves .sdatax with the
  // ordinary data.
  const auto objects = objects_of({{{".data", D, 1, 1},
                                    {".sdata", D, 1, 1},
                                    {".rodata", D, 1, 1},
                                    {".sdata.x", D, 1, 1},
                                    {".sdatax", D, 1, 1},
                                    {".bss", B, 1, 1},
                                    {".sbss", B, 1, 1},
                                    {".sbss.x", B, 1, 1}}});
  const LinkLayout l = place_sections(objects, 1, 4, nullptr, {}, true);
  // .data .rodata .sdatax, then .sdata .sdata.x; .sbss .sbss.x, then .bss.
  EXPECT_EQ(offsets(l), (std::vector<std::uint32_t>{0, 3, 1, 4, 2, 2, 0, 1}));
  EXPECT_EQ(offsets(place_sections(objects, 1, 4, nullptr, {}, false)),
            (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 0, 1, 2}));
}

TEST(Layout, RemovedAndResizedSections) {
  const auto objects = objects_of({{{"a", T, 4, 2}, {"b", T, 4, 2}}, {{"c", T, 4, 2}}});
  // Both tables are keyed by object and section. Object 0 loses both of its sections, and the
  // remaining one is laid out with 10 bytes instead of the 4 it declares.
  const RemovedSections removed{{0, 0}, {0, 1}};
  const SectionSizes sizes{{{1, 0}, 10}};
  const LinkLayout l = place_sections(objects, 1, 4, &removed, sizes, false);
  ASSERT_EQ(l.placed.size(), 1u);
  EXPECT_EQ(l.placed[0], (PlacedSection{1, 0, 0, 10, 2, T}));
  const auto index = build_placement_index(l.placed, objects.size());
  ASSERT_TRUE(index);
  // Object i owns the placed entries from starts[i] up to starts[i + 1], so there is one more
  // start than objects, and an object without entries has two equal starts.
  EXPECT_EQ(index->starts, (std::vector<std::uint32_t>{0, 0, 1}));
  // A symbol of a removed section keeps its raw value, as absolute.
  EXPECT_EQ(symbol_address({SectionIndex::idx(1), 3, 0, 1, SymbolBinding::Global}, l, *index),
            std::pair(3u, SymbolClass::Abs));
  // Objects 0 and 1 both start at position 0; the empty object must be passed over.
  EXPECT_EQ(object_of_placed_position(0, *index), 1u);
}

TEST(Layout, EntrySectionFirst) {
  const auto objects = objects_of({{{"a", T, 4, 2}, {"b", T, 2, 2}}, {{"c", T, 3, 4}, {"d", D, 2, 2}}});
  LinkLayout l = place_all_sections(objects, 1);
  ASSERT_EQ(offsets(l), (std::vector<std::uint32_t>{0, 4, 8, 0}));
  ASSERT_EQ(l.text_size, 11u);
  // Section c goes to 0, and the others follow in input order with their own alignment: a from 4
  // to 8, b from 8 to 10. The two padding bytes before c disappear, so the text shrinks from 11 to
  // 10 and the data and bss starts have to be computed again. The list itself keeps its order.
  move_entry_section_first(l, 1, 0, 4);
  EXPECT_EQ(offsets(l), (std::vector<std::uint32_t>{4, 8, 0, 0}));
  EXPECT_EQ(l.text_size, 10u);
  EXPECT_EQ(l.data_start, 10u);
  EXPECT_EQ(l.bss_start, 12u);

  // Behind empty sections only: nothing moves.
  const auto behind_empty = objects_of({{{"a", T, 0, 2}, {"b", T, 0, 1}, {"c", T, 2, 2}}});
  // The sections before c have no bytes, so c is already at offset 0.
  LinkLayout e = place_all_sections(behind_empty, 1);
  const LinkLayout before = e;
  move_entry_section_first(e, 0, 2, 4);
  EXPECT_EQ(e.placed, before.placed);
  // Not a text section: nothing moves.
  move_entry_section_first(l, 1, 1, 4);
  EXPECT_EQ(offsets(l), (std::vector<std::uint32_t>{4, 8, 0, 0}));
}

TEST(Layout, MarkerRoomAndExplicitStarts) {
  const auto objects = objects_of({{{"a", T, 4, 2}, {"d", D, 2, 2}}});
  // These options are changed step by step below, so each check depends on the settings left by
  // the ones before it.
  LayoutOptions o;
  o.reserve_marker = true;
  o.base = 0x10000;
  LinkLayout l = layout_sections(objects, nullptr, o, {});
  // The marker takes the first 6 bytes of the text region, which moves a to 6 and the end of the
  // text to 10.
  EXPECT_EQ(offsets(l), (std::vector<std::uint32_t>{6, 0}));
  EXPECT_EQ(l.text_size, 10u);
  EXPECT_EQ(l.data_start, 10u);
  EXPECT_EQ(l.bss_start, 12u);  // rounded to 4 though the bss is empty
  EXPECT_EQ(l.base, 0x10000u);

  const auto odd = objects_of({{{"a", T, 4, 2}, {"d", D, 1, 1}}});
  // Data ends at 11 and the bss start is rounded to 12. Without the marker the data runs from 4 to
  // 5, and an empty bss starts at 5 unrounded.
  EXPECT_EQ(layout_sections(odd, nullptr, o, {}).bss_start, 12u);
  o.reserve_marker = false;
  EXPECT_EQ(layout_sections(odd, nullptr, o, {}).bss_start, 5u);

  o.data_start = 0x40;
  l = layout_sections(objects, nullptr, o, {});
  EXPECT_EQ(l.data_start, 0x40u);
  EXPECT_EQ(l.bss_start, 6u);  // an explicit data start leaves the computed bss start
  o.reserve_marker = true;
  l = layout_sections(objects, nullptr, o, {});
  // Two bytes of data from 0x40 end at 0x42, which rounds up to 0x44.
  EXPECT_EQ(l.bss_start, 0x44u);  // with the marker it follows the data
  o.bss_start = 0x100;
  EXPECT_EQ(layout_sections(objects, nullptr, o, {}).bss_start, 0x100u);
}

TEST(Layout, AddressLookups) {
  const auto objects = objects_of({{{"a", T, 4, 2}, {"z", T, 0, 2}, {"d", D, 8, 2}}, {{"b", T, 4, 2}, {"bss", B, 4, 4}}});
  LinkLayout l = place_all_sections(objects, 1);
  // The base can be set after placement because the region starts do not include it; the lookups
  // add it.
  l.base = 0x1000;
  const auto index = build_placement_index(l.placed, objects.size());
  ASSERT_TRUE(index);
  struct Case {
    SymbolDef def;
    std::pair<std::uint32_t, SymbolClass> expected;
  };
  // Text occupies 0 to 8, data 8 to 16, and bss starts at 16, each plus the base. A definition
  // gives section, value and object first. Where no placed section is found, as for object 7, the
  // raw value comes back without the base.
  const Case cases[] = {
      {{SectionIndex::idx(0), 2, 0, 0, SymbolBinding::Global}, {0x1002, SymbolClass::Text}},
      {{SectionIndex::idx(2), 2, 0, 2, SymbolBinding::Global}, {0x1000 + 8 + 2, SymbolClass::Data}},
      {{SectionIndex::idx(0), 0, 1, 0, SymbolBinding::Global}, {0x1004, SymbolClass::Text}},
      {{SectionIndex::idx(1), 1, 1, 1, SymbolBinding::Global}, {0x1000 + 16 + 1, SymbolClass::Bss}},
      {{SectionIndex::idx(0), 5, 7, 0, SymbolBinding::Global}, {5, SymbolClass::Abs}},  // no such object
      {{SectionIndex::abs(), 9, 0, -1, SymbolBinding::Global}, {9, SymbolClass::Abs}},
      {{SectionIndex::common(), 4, 0, -1, SymbolBinding::Global}, {4, SymbolClass::Abs}},
      {{SectionIndex::abs_storage(), 9, 0, -1, SymbolBinding::Global}, {9, SymbolClass::AbsStorage}},
  };
  for (const auto& c : cases) EXPECT_EQ(symbol_address(c.def, l, *index), c.expected);

  // The empty section "z" at 0x1004 is never the answer.
  EXPECT_EQ(section_containing(l, 0x1004), (ContainingSection{1, 0, 0x1004}));
  EXPECT_EQ(section_containing(l, 0x1003), (ContainingSection{0, 0, 0x1000}));
  EXPECT_EQ(section_containing(l, 0x1008), (ContainingSection{0, 2, 0x1008}));
  // The bss ends at 16 + 4 = 20, or 0x14, and the end address itself is outside.
  EXPECT_EQ(section_containing(l, 0x1014), std::nullopt);
  // Two entries over one address: the first.
  LinkLayout overlap = l;
  // Entry 3 is b of the second object, which now lies over a.
  overlap.placed[3].offset = 0;
  EXPECT_EQ(section_containing(overlap, 0x1001), (ContainingSection{0, 0, 0x1000}));
}

TEST(Layout, PlacementIndexRefusesBadLists) {
  // Object 3 does not exist when there are two objects. The next list fails for its order: entries
  // must be grouped by ascending object, or the starts could not describe them as ranges.
  const std::vector<PlacedSection> past{{0, 0, 0, 2, 1, T}, {3, 0, 2, 2, 1, T}};
  const auto a = build_placement_index(past, 2);
  ASSERT_FALSE(a);
  EXPECT_TRUE(a.error().starts_with("internal: ")) << a.error();
  const std::vector<PlacedSection> backwards{{1, 0, 0, 2, 1, T}, {0, 0, 2, 2, 1, T}};
  EXPECT_FALSE(build_placement_index(backwards, 2));
  const std::vector<PlacedSection> good{{1, 0, 0, 2, 1, T}, {1, 1, 2, 2, 1, T}, {3, 0, 4, 2, 1, T}};
  const auto index = build_placement_index(good, 4);
  ASSERT_TRUE(index);
  // Objects 0 and 2 have no entries, so their ranges are 0 to 0 and 2 to 2; object 1 owns
  // positions 0 and 1, object 3 position 2.
  EXPECT_EQ(index->starts, (std::vector<std::uint32_t>{0, 0, 2, 2, 3}));
  EXPECT_EQ(object_of_placed_position(0, *index), 1u);
  EXPECT_EQ(object_of_placed_position(1, *index), 1u);
  EXPECT_EQ(object_of_placed_position(2, *index), 3u);
  EXPECT_EQ(index->find(1, 1), &index->placed[1]);
  // Null for an object without entries, and in the next check for one beyond the object count.
  EXPECT_EQ(index->find(2, 0), nullptr);
  EXPECT_EQ(index->find(9, 0), nullptr);
}

}  // namespace
}  // namespace vq::link

namespace vq::link {
namespace {

TEST(SmallData, BaseChoice) {
  using K = SdaBaseChoice::Kind;
  using Sections = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
  struct Case {
    const char* what;
    std::uint32_t a, b;
    Sections sections;
    SdaBaseChoice expected;
  };
  // Sections are pairs of start and size. The base aims at the middle of the range, must be even
  // and lie inside a section, and may run from end - 0x7FFF to start + 0x8000. At 65535 bytes both
  // bounds are 0x18000, leaving one base; one byte more leaves none. In the equal-distance case
  // the target is 0x10008, and 0x10006 and 0x1000A are both 2 away.
  const Case cases[] = {
      {"middle of a covering section", 0x10000, 0x10400, {{0x8000, 0x18000}}, {.kind = K::Chosen, .base = 0x10200}},
      {"odd target moves down", 0x10000, 0x10003, {{0x8000, 0x18000}}, {.kind = K::Chosen, .base = 0x10000}},
      {"odd start of the usable range moves up", 0x10000, 0x10004, {{0x10003, 0x100}},
       {.kind = K::Chosen, .base = 0x10004}},
      {"a single odd address", 0x10000, 0x10004, {{0x10003, 1}},
       {.kind = K::Unreachable, .start = 0x10000, .end = 0x10004, .low = 0x8005, .high = 0x18000}},
      {"65535 bytes wide", 0x10000, 0x1FFFF, {{0x10000, 0x10000}}, {.kind = K::Chosen, .base = 0x18000}},
      {"65536 bytes wide", 0x10000, 0x20000, {{0x10000, 0x10000}},
       {.kind = K::TooWide, .start = 0x10000, .end = 0x20000}},
      {"equal distances: the earlier section", 0x10000, 0x10010, {{0x10000, 7}, {0x1000A, 6}},
       {.kind = K::Chosen, .base = 0x10006}},
      {"the nearer of two", 0x10000, 0x10010, {{0x10000, 2}, {0x10006, 6}}, {.kind = K::Chosen, .base = 0x10008}},
      {"only empty sections", 0x10000, 0x10000, {{0x10000, 0}},
       {.kind = K::Unreachable, .start = 0x10000, .end = 0x10000, .low = 0x8001, .high = 0x18000}},
      {"bounds clamp at the ends of the address space", 0xFFFFFF00, 0xFFFFFFF0, {{0xFFFFFF00, 0xF0}},
       {.kind = K::Chosen, .base = 0xFFFFFF78}},
  };
  for (const auto& c : cases) EXPECT_EQ(choose_sda_base(c.a, c.b, c.sections), c.expected) << c.what;
}

TEST(SmallData, Window) {
  // The empty .sbss adds nothing to the window, which runs from the first small data section to
  // the end of the last small bss section.
  const auto objects = objects_of({{{".text", T, 4, 2}, {".sdata", D, 6, 2}, {".data", D, 8, 2}, {".sbss", B, 0, 2},
                                    {".sbss.y", B, 4, 2}, {".bss", B, 4, 2}, {".sdatax", D, 2, 2}}});
  LinkLayout l = place_sections(objects, 1, 4, nullptr, {}, true);
  l.base = 0x100;
  // .data 0..8, .sdatax 8..10, .sdata 10..16 at data start 4; .sbss at the
  // bss start 20, .sbss.y 20..24.
  EXPECT_EQ(small_data_window(l, objects), std::pair(0x100u + 4 + 10, 0x100u + 20 + 4));
  EXPECT_EQ(small_data_window(place_all_sections(objects_of({{{".data", D, 4, 2}}}), 1), objects_of({{{".data", D, 4, 2}}})),
            std::nullopt);
  EXPECT_TRUE(is_small_data_name(".sbss.y"));
  EXPECT_FALSE(is_small_data_name(".sdatax"));
}

}  // namespace
}  // namespace vq::link
