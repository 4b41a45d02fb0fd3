// Constructor lists, splitting at globals, jump-stub aliases and the
// collection of unreachable sections.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vq/link/constructor.hpp"
#include "vq/link/lib.hpp"
#include "vq/link/lto.hpp"
#include "vq/link/reloc.hpp"

namespace vq::link {
namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr auto G = SymbolBinding::Global;
constexpr auto L = SymbolBinding::Local;
constexpr auto W = SymbolBinding::Weak;

ObjectSymbol sym(std::string_view name, SectionIndex section, SymbolBinding bind, std::uint32_t value = 0) {
  return ObjectSymbol{.name = name, .value = value, .section = section, .bind = bind};
}

ObjectReloc rel(std::uint8_t kind, std::uint16_t section, std::uint32_t offset, std::uint32_t symbol,
                std::int32_t addend = 0) {
  return ObjectReloc{.offset = offset, .symbol = symbol, .addend = addend, .section = section,
                     .rtype = RelocKind::from_elf_type(kind)};
}

TEST(ConstructorLists, Priorities) {
  struct Case {
    std::string name;
    std::uint32_t priority;
  };
  const Case cases[] = {
      {"__INIT_110_main", 110}, {"__INIT_5", 5},   {"__INIT_+7_x", 7},         {"__INIT_007_x", 7},
      {"__INIT_-1_x", 0xFFFFFFFF}, {"__INIT_x", 0xFFFFFFFF}, {"__INIT_", 0xFFFFFFFF}, {"__INIT__more", 0xFFFFFFFF},
      {"__INIT_4294967296_x", 0xFFFFFFFF}, {"__INIT_4294967295", 0xFFFFFFFF}, {"__INIT_0x10", 0xFFFFFFFF},
      {"__INIT_ 5", 0xFFFFFFFF}, {"__INIT_+", 0xFFFFFFFF}, {"__EXIT_3", 0xFFFFFFFF}, {"__INIT_4294967294", 4294967294},
  };
  for (const auto& c : cases) EXPECT_EQ(ctor_priority(c.name, kConstructorPrefix), c.priority) << c.name;
  EXPECT_TRUE(is_constructor_name("__INIT_x"));
  EXPECT_FALSE(is_constructor_name("__INITx"));  // the prefix's final underscore is part of it
  EXPECT_FALSE(is_destructor_name("__INIT_x"));
  EXPECT_TRUE(is_destructor_name("__EXIT_1_y"));
}

TEST(ConstructorLists, SynthesizedObject) {
  GlobalSymbolTable table;
  const auto text = SectionIndex::idx(0);
  table.globals["__INIT_2_b"] = SymbolDef{text, 0, 0, 0, G};
  table.globals["__INIT_x"] = SymbolDef{text, 4, 0, 0, G};
  table.globals["__INIT_1_a"] = SymbolDef{text, 8, 0, 0, G};
  table.globals["__INIT_10_c"] = SymbolDef{text, 8, 0, 0, G};  // after 2_b, though before it by name
  table.globals["__INITnot"] = SymbolDef{text, 8, 0, 0, G};
  table.globals["__EXIT_9_z"] = SymbolDef{text, 12, 0, 0, G};
  table.weaks["__INIT_0_weak"] = SymbolDef{text, 16, 0, 0, W};
  const ObjectFile o = synthesize_ctor_lists(table);
  EXPECT_EQ(o.name, "<-Cvbcc>");
  ASSERT_EQ(o.sections.size(), 1u);
  EXPECT_EQ(o.sections[0].name, ".data");
  EXPECT_EQ(o.sections[0].kind, SectionKind::Data);
  EXPECT_EQ(o.sections[0].align, 4u);
  EXPECT_EQ(o.sections[0].size, 28u);
  EXPECT_EQ(Bytes(o.sections[0].data.begin(), o.sections[0].data.end()), Bytes(28, 0));
  std::vector<std::string_view> names;
  for (const auto& s : o.symbols) names.push_back(s.name);
  EXPECT_EQ(names, (std::vector<std::string_view>{"___CTOR_LIST__", "___DTOR_LIST__", "__INIT_1_a", "__INIT_2_b",
                                                  "__INIT_10_c", "__INIT_x", "__EXIT_9_z"}));
  EXPECT_EQ(o.symbols[1].value, 20u);
  EXPECT_EQ(o.symbols[1].section, SectionIndex::idx(0));
  EXPECT_EQ(o.symbols[2].section, SectionIndex::undef());
  EXPECT_EQ(o.relocs, (std::vector<ObjectReloc>{rel(1, 0, 0, 2), rel(1, 0, 4, 3), rel(1, 0, 8, 4), rel(1, 0, 12, 5),
                                                rel(1, 0, 20, 6)}));

  const ObjectFile empty = synthesize_ctor_lists(GlobalSymbolTable{});
  EXPECT_EQ(empty.sections[0].size, 8u);
  EXPECT_EQ(empty.symbols.size(), 2u);
}

ObjectFile hundred_byte_text() {
  ObjectFile o;
  o.name = "s.o";
  static const Bytes data = [] {
    Bytes b(100);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i);
    return b;
  }();
  o.sections = {{.name = ".text", .data = data, .size = 100, .align = 4, .addr = 0, .offset = 0x34, .kind = SectionKind::Text},
                {.name = ".bss", .size = 16, .align = 2, .kind = SectionKind::Bss}};
  o.symbols = {sym("", SectionIndex::idx(0), L),  sym("a", SectionIndex::idx(0), G, 0),
               sym("b", SectionIndex::idx(0), G, 40), sym("c", SectionIndex::idx(0), G, 70),
               sym("w", SectionIndex::idx(0), W, 20), sym("l", SectionIndex::idx(0), L, 50),
               sym("end", SectionIndex::idx(0), G, 100), sym("inb", SectionIndex::idx(1), G, 8)};
  o.relocs = {rel(1, 0, 72, 1), rel(1, 0, 10, 0, 80), rel(6, 0, 44, 0, 59)};
  return o;
}

TEST(DeadCode, SplitsAtGlobals) {
  const ObjectFile s = split_sections_at_globals(hundred_byte_text());
  ASSERT_EQ(s.sections.size(), 5u);  // three text pieces and two of the bss
  struct Piece {
    std::uint32_t size, align, offset;
    std::uint8_t first_byte;
  };
  const Piece pieces[] = {{40, 4, 0x34, 0}, {30, 1, 0x34 + 40, 40}, {30, 1, 0x34 + 70, 70}};
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(s.sections[k].size, pieces[k].size) << k;
    EXPECT_EQ(s.sections[k].align, pieces[k].align) << k;
    EXPECT_EQ(s.sections[k].offset, pieces[k].offset) << k;
    EXPECT_EQ(s.sections[k].data.size(), pieces[k].size) << k;
    EXPECT_EQ(s.sections[k].data[0], pieces[k].first_byte) << k;
    EXPECT_EQ(s.sections[k].name, ".text");
  }
  for (const std::size_t k : {3u, 4u}) {
    EXPECT_EQ(s.sections[k].name, ".bss");
    EXPECT_EQ(s.sections[k].size, 8u);
    EXPECT_TRUE(s.sections[k].data.empty());
  }
  // Symbols move to their piece; the weak and local ones split nothing.
  EXPECT_EQ(s.symbols[2].section, SectionIndex::idx(1));
  EXPECT_EQ(s.symbols[2].value, 0u);
  EXPECT_EQ(s.symbols[4].section, SectionIndex::idx(0));
  EXPECT_EQ(s.symbols[4].value, 20u);
  EXPECT_EQ(s.symbols[5].section, SectionIndex::idx(1));
  EXPECT_EQ(s.symbols[5].value, 10u);
  EXPECT_EQ(s.symbols[6].section, SectionIndex::idx(2));  // at the end: the last piece
  EXPECT_EQ(s.symbols[6].value, 30u);
  EXPECT_EQ(s.symbols[7].section, SectionIndex::idx(4));
  EXPECT_EQ(s.symbols[7].value, 0u);
  // The relocation at 72 patches piece 3 at 2.
  EXPECT_EQ(s.relocs[0].section, 2u);
  EXPECT_EQ(s.relocs[0].offset, 2u);
  EXPECT_EQ(s.relocs[0].symbol, 1u);
  // Through the section symbol to byte 80: a symbol of the third piece.
  ASSERT_EQ(s.symbols.size(), 10u);
  EXPECT_EQ(s.relocs[1].symbol, 8u);
  EXPECT_EQ(s.symbols[8].section, SectionIndex::idx(2));
  EXPECT_EQ(s.symbols[8].name, "");
  EXPECT_EQ(s.relocs[1].addend, 10);
  // A PC8 reaches the byte after value + addend: 60, in the second piece.
  EXPECT_EQ(s.relocs[2].symbol, 9u);
  EXPECT_EQ(s.symbols[9].section, SectionIndex::idx(1));
  EXPECT_EQ(s.relocs[2].addend, 59 - 40);
  EXPECT_EQ(s.relocs[2].section, 1u);
  EXPECT_EQ(s.relocs[2].offset, 4u);
}

TEST(DeadCode, SplitKeepsAddressesAndSectionNumbers) {
  // Whole or split, the linked bytes are the same while no piece goes.
  const ObjectFile whole = hundred_byte_text();
  const ObjectFile split = split_sections_at_globals(whole);
  auto link_one = [](const ObjectFile& o) {
    std::vector<ObjectFile> objects{o};
    std::vector<LinkDiagnostic> diags;
    GlobalSymbolTable table;
    add_object_symbols(table, objects[0], 0, diags);
    LinkLayout layout = place_all_sections(objects, 1);
    const auto index = build_placement_index(layout.placed, 1);
    ImageBuffers image = assemble_image(objects, layout, false);
    auto relocs = objects[0].relocs;
    objects[0].relocs.pop_back();  // the PC8 is out of range either way
    const auto fixups = apply_link_relocations(objects, layout, *index, table, image.text, image.data, diags);
    EXPECT_TRUE(diags.empty());
    return std::pair(image.text, fixups);
  };
  EXPECT_EQ(link_one(split), link_one(whole));

  // An object already near the limit of section numbers is not split.
  ObjectFile many;
  many.sections.assign(65530, ObjectSection{.name = ".text", .size = 4, .align = 2, .kind = SectionKind::Text});
  many.sections[0].size = 100;
  for (std::uint32_t v = 2; v < 100; v += 2) many.symbols.push_back(sym("g", SectionIndex::idx(0), G, v));
  EXPECT_EQ(split_sections_at_globals(many).sections.size(), 65530u);
  many.symbols.resize(2);
  EXPECT_EQ(split_sections_at_globals(many).sections.size(), 65532u);
}

TEST(DeadCode, JumpStubs) {
  // a.o: a stub "stub" (BRA.W to "routine") and a section that may read
  // the stub's bytes; b.o: the routine; c.o: "_start", which calls "stub".
  static const Bytes bra{0x60, 0x00, 0x00, 0x00}, jsr{0x4E, 0xB9, 0, 0, 0, 0, 0x4E, 0x75}, routine{0x4E, 0x75};
  auto objects_with = [&](std::vector<ObjectReloc> extra_relocs) {
    ObjectFile a;
    a.name = "a.o";
    a.sections = {{.name = ".text", .data = bra, .size = 4, .align = 2, .kind = SectionKind::Text},
                  {.name = ".data", .data = routine, .size = 4, .align = 2, .kind = SectionKind::Data}};
    a.symbols = {sym("stub", SectionIndex::idx(0), G), sym("routine", SectionIndex::undef(), G),
                 sym("inside", SectionIndex::idx(0), L, 2)};
    a.relocs = {rel(5, 0, 2, 1)};
    a.relocs.insert(a.relocs.end(), extra_relocs.begin(), extra_relocs.end());
    ObjectFile b;
    b.name = "b.o";
    b.sections = {{.name = ".text", .data = routine, .size = 2, .align = 2, .kind = SectionKind::Text}};
    b.symbols = {sym("routine", SectionIndex::idx(0), G)};
    ObjectFile c;
    c.name = "c.o";
    c.sections = {{.name = ".text", .data = jsr, .size = 8, .align = 2, .kind = SectionKind::Text}};
    c.symbols = {sym("_start", SectionIndex::idx(0), G), sym("stub", SectionIndex::undef(), G)};
    c.relocs = {rel(1, 0, 2, 1)};
    return std::vector<ObjectFile>{a, b, c};
  };
  auto aliased = [](const std::vector<ObjectFile>& objects) {
    std::vector<LinkDiagnostic> diags;
    GlobalSymbolTable table;
    for (std::size_t i = 0; i < objects.size(); ++i) add_object_symbols(table, objects[i], static_cast<std::uint32_t>(i), diags);
    alias_jump_stubs(objects, table);
    return table;
  };
  const auto objects = objects_with({});
  const GlobalSymbolTable table = aliased(objects);
  EXPECT_EQ(table.globals.at("stub"), (SymbolDef{SectionIndex::idx(0), 0, 1, 0, G}));
  // With collection, the stub goes: its name now leads to the routine.
  const LiveSections live = collect_live_sections(objects, table, std::nullopt, false);
  EXPECT_EQ(live, (LiveSections{{1, 0}, {2, 0}}));
  EXPECT_EQ(collect_removed_sections(objects, live, 1), (RemovedSections{{0, 0}, {0, 1}}));
  // The call reaches the routine: c's text follows a's and b's.
  LinkLayout layout = place_all_sections(objects, 1);
  const auto index = build_placement_index(layout.placed, objects.size());
  EXPECT_EQ(reloc_symbol_value(objects[2].symbols[1], table, layout, *index, 2), std::pair(4u, false));

  // An absolute target, or the stub read through its own symbol from
  // another section: the stub stays what it is.
  auto abs_objects = objects_with({});
  abs_objects[1].symbols[0] = sym("routine", SectionIndex::abs(), G, 0x400);
  EXPECT_EQ(aliased(abs_objects).globals.at("stub").object, 0u);
  EXPECT_EQ(aliased(objects_with({rel(1, 1, 0, 2)})).globals.at("stub").object, 0u);
  // A second relocation, or a jump that is not at offset 2: no stub.
  EXPECT_EQ(aliased(objects_with({rel(1, 0, 0, 1)})).globals.at("stub").object, 0u);
  auto moved = objects_with({});
  moved[0].relocs[0].offset = 0;
  EXPECT_EQ(aliased(moved).globals.at("stub").object, 0u);
}

TEST(DeadCode, Reachability) {
  // Object 0: text 0 (root), text 1 (reached from 0), data 2 (reached only
  // from section 3, which nothing reaches), empty section 4, text 5 with
  // "__INIT_1" nothing calls. Object 1: 20 unreferenced bytes.
  ObjectFile a;
  a.sections = {{.name = ".text", .size = 8, .align = 2, .kind = SectionKind::Text},
                {.name = ".text.f", .size = 8, .align = 2, .kind = SectionKind::Text},
                {.name = ".data", .size = 4, .align = 2, .kind = SectionKind::Data},
                {.name = ".text.dead", .size = 8, .align = 2, .kind = SectionKind::Text},
                {.name = ".text.empty", .size = 0, .align = 2, .kind = SectionKind::Text},
                {.name = ".text.init", .size = 4, .align = 2, .kind = SectionKind::Text}};
  a.symbols = {sym("", SectionIndex::idx(1), L), sym("", SectionIndex::idx(2), L), sym("ext", SectionIndex::undef(), G),
               sym("__INIT_1", SectionIndex::idx(5), G), sym("", SectionIndex::abs(), L), sym("", SectionIndex::idx(0), L)};
  a.relocs = {rel(1, 0, 2, 0), rel(1, 3, 2, 1), rel(1, 1, 2, 2), rel(1, 1, 6, 4), rel(1, 0, 4, 5), rel(1, 0, 6, 99)};
  ObjectFile b;
  b.sections = {{.name = ".text", .size = 20, .align = 2, .kind = SectionKind::Text},
                {.name = ".text.ext", .size = 4, .align = 2, .kind = SectionKind::Text}};
  b.symbols = {sym("ext", SectionIndex::idx(1), G)};
  const std::vector<ObjectFile> objects{a, b};
  std::vector<LinkDiagnostic> diags;
  GlobalSymbolTable table;
  for (std::size_t i = 0; i < objects.size(); ++i) add_object_symbols(table, objects[i], static_cast<std::uint32_t>(i), diags);

  // No entry symbol: the first text section of the first object is the root.
  const LiveSections live = collect_live_sections(objects, table, std::nullopt, false);
  EXPECT_EQ(live, (LiveSections{{0, 0}, {0, 1}, {1, 1}}));
  EXPECT_EQ(collect_removed_sections(objects, live, 1), (RemovedSections{{0, 2}, {0, 3}, {0, 4}, {0, 5}, {1, 0}}));
  EXPECT_EQ(collect_removed_sections(objects, live, 2), (RemovedSections{{0, 4}}));
  const LiveSections with_ctors = collect_live_sections(objects, table, std::nullopt, true);
  EXPECT_TRUE(with_ctors.contains({0, 5}));
  // A named entry that is missing is no root either; one that exists is.
  EXPECT_EQ(collect_live_sections(objects, table, std::string_view("missing"), false), live);
  EXPECT_EQ(collect_live_sections(objects, table, std::string_view("ext"), false), (LiveSections{{1, 1}}));
}

}  // namespace
}  // namespace vq::link
