// Folding the string sections of a link: grouping, cutting, the order and
// tail sharing of the merged texts, and every value that pointed into them.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vq/link/string_merge.hpp"

namespace vq::link {
namespace {

using namespace std::string_literals;
constexpr std::uint32_t kStrings = 0x32;  // allocate, merge, strings

struct Section {
  std::string bytes;
  std::uint32_t flags = kStrings;
  std::uint32_t entsize = 1;
  std::uint32_t align = 1;
};

// One object per entry, each with its sections and, per section, a local
// symbol at offset `at` and a 32-bit relocation from a text section
// against the section symbol with addend `addend`.
struct Objects {
  std::vector<std::string> bytes;  // kept alive for the views
  std::vector<ObjectFile> objects;
};

Objects make(const std::vector<std::vector<Section>>& shapes, std::uint32_t at = 0, std::int32_t addend = 0) {
  Objects out;
  out.bytes.reserve(32);
  for (const auto& sections : shapes) {
    ObjectFile o;
    o.sections.push_back({.name = ".text", .size = 64, .align = 2, .kind = SectionKind::Text});
    for (const Section& s : sections) {
      out.bytes.push_back(s.bytes);
      const std::string& b = out.bytes.back();
      const auto index = static_cast<std::uint16_t>(o.sections.size());
      o.sections.push_back({.name = ".rodata.str",
                            .data = std::span(reinterpret_cast<const std::uint8_t*>(b.data()), b.size()),
                            .size = static_cast<std::uint32_t>(b.size()),
                            .align = s.align,
                            .flags = s.flags,
                            .entsize = s.entsize,
                            .kind = SectionKind::Data});
      const auto symbol = static_cast<std::uint32_t>(o.symbols.size());
      o.symbols.push_back({.name = "", .value = 0, .section = SectionIndex::idx(index)});
      o.symbols.push_back({.name = "str", .value = at, .section = SectionIndex::idx(index)});
      o.relocs.push_back({.offset = 4 * symbol, .symbol = symbol, .addend = addend, .section = 0, .rtype = {RelocKind::k32}});
    }
    out.objects.push_back(std::move(o));
  }
  return out;
}

std::string data_of(const ObjectSection& s) { return std::string(s.data.begin(), s.data.end()); }

TEST(StringMerging, FoldsAndShares) {
  struct Case {
    const char* what;
    std::vector<std::vector<Section>> shapes;
    std::vector<std::string> after;  // the data of every string section, in order
    std::size_t redirects;
  };
  const Case cases[] = {
      {"one copy of equal strings", {{{"abc\0"s}}, {{"abc\0"s}}}, {"abc\0"s, ""}, 1},
      {"a suffix shares the tail", {{{"abc\0bc\0"s}}}, {"abc\0"s}, 0},
      {"longest first, then by bytes", {{{"b\0xyz\0a\0"s}}}, {"xyz\0a\0b\0"s}, 0},
      // "b\0\0" ends "ab\0\0" one byte in: half an entry.
      {"entry size 2: an odd tail distance is not shared",
       {{{"ab\0\0"s, kStrings, 2}, {"b\0\0"s, kStrings, 2}}},
       {"ab\0\0b\0\0"s, ""}, 1},
      {"entry size 2: an even tail distance is", {{{"abcd\0\0"s, kStrings, 2}, {"cd\0\0"s, kStrings, 2}}},
       {"abcd\0\0"s, ""}, 1},
      {"no terminator: a piece of its own", {{{"ab\0ab"s}}, {{"ab"s}}}, {"ab\0ab"s, ""}, 1},
      {"merge flag alone", {{{"a\0"s, 0x12}, {"a\0"s, 0x12}}}, {"a\0"s, "a\0"s}, 0},
      {"strings flag alone", {{{"a\0"s, 0x22}, {"a\0"s, 0x22}}}, {"a\0"s, "a\0"s}, 0},
      {"other alignments are other groups", {{{"a\0"s, kStrings, 1, 1}, {"a\0"s, kStrings, 1, 2}}}, {"a\0"s, "a\0"s}, 0},
  };
  for (const auto& c : cases) {
    Objects o = make(c.shapes);
    GlobalSymbolTable table;
    const MergeRedirects redirects = merge_link_strings(o.objects, table, nullptr);
    std::vector<std::string> after;
    for (const auto& object : o.objects) {
      for (std::size_t j = 1; j < object.sections.size(); ++j) {
        after.push_back(data_of(object.sections[j]));
        EXPECT_EQ(object.sections[j].size, object.sections[j].data.size()) << c.what;
      }
    }
    EXPECT_EQ(after, c.after) << c.what;
    EXPECT_EQ(redirects.size(), c.redirects) << c.what;
  }
}

TEST(StringMerging, ValuesFollowTheirText) {
  // Object 0: "xy\0abc\0"; object 1: "abc\0" with "str" at 2 ("c") and a
  // relocation to the section symbol + 1 ("bc").
  Objects o = make({{{"xy\0abc\0"s}}, {{"abc\0"s}}}, 2, 1);
  GlobalSymbolTable table;
  std::vector<LinkDiagnostic> diags;
  for (std::size_t i = 0; i < o.objects.size(); ++i) {
    o.objects[i].symbols[1].bind = SymbolBinding::Global;
    o.objects[i].symbols[1].name = i == 0 ? "s0" : "s1";
    add_object_symbols(table, o.objects[i], static_cast<std::uint32_t>(i), diags);
  }
  const MergeRedirects redirects = merge_link_strings(o.objects, table, nullptr);
  ASSERT_EQ(redirects, (MergeRedirects{{{1, 1}, {0, 1}}}));
  const std::string merged = data_of(o.objects[0].sections[1]);
  EXPECT_EQ(merged, "abc\0xy\0"s);
  EXPECT_EQ(o.objects[0].sections[1].flags, 0x02u);
  EXPECT_EQ(o.objects[1].sections[1].flags, 0x02u);
  // "s0" at 2 of "xy\0abc\0" is the terminator of "xy": now at 6.
  EXPECT_EQ(o.objects[0].symbols[1].value, 6u);
  EXPECT_EQ(table.globals.at("s0").value, 6u);
  EXPECT_EQ(merged[2], 'c');
  EXPECT_EQ(o.objects[1].symbols[1].value, 2u);
  EXPECT_EQ(table.globals.at("s1").value, 2u);
  // Section symbol + 1 in object 1: "bc"; in object 0: "y".
  const auto target = [&](std::size_t object) {
    const ObjectReloc& r = o.objects[object].relocs[0];
    return std::int64_t{o.objects[object].symbols[r.symbol].value} + r.addend;
  };
  EXPECT_EQ(merged.substr(static_cast<std::size_t>(target(1)), 2), "bc");
  EXPECT_EQ(merged.substr(static_cast<std::size_t>(target(0)), 1), "y");

  // After layout the emptied section sits on its representative.
  LinkLayout layout = place_all_sections(o.objects, 1);
  apply_merge_redirects(layout, redirects);
  const auto index = build_placement_index(layout.placed, o.objects.size());
  EXPECT_EQ(index->find(1, 1)->offset, index->find(0, 1)->offset);
}

TEST(StringMerging, RemovedSectionsAndValuesPastTheEnd) {
  Objects o = make({{{"abc\0"s}}, {{"abc\0"s}}}, 4);
  GlobalSymbolTable table;
  const RemovedSections removed{{1, 1}};
  const MergeRedirects redirects = merge_link_strings(o.objects, table, &removed);
  EXPECT_TRUE(redirects.empty());
  EXPECT_EQ(data_of(o.objects[1].sections[1]), "abc\0"s);
  EXPECT_EQ(o.objects[1].sections[1].flags, kStrings);
  EXPECT_EQ(o.objects[0].symbols[1].value, 4u);  // the section's size: past every piece
}

}  // namespace
}  // namespace vq::link
