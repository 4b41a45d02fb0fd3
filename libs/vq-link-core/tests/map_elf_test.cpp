// The link map and the relocatable ELF output on hand-made links.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vq/link/elf_reader.hpp"
#include "vq/link/lib.hpp"
#include "vq/link/link_map.hpp"
#include "vq/link/output/elf.hpp"
#include "vq/objfmt/elf32.hpp"

namespace vq::link {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(LinkMap, SectionsAndSymbols) {
  ObjectFile crt0;
  crt0.name = "crt0.o";
  crt0.sections = {{.name = ".pad", .size = 0x10, .align = 2, .kind = SectionKind::Text},
                   {.name = ".text", .size = 0x1A, .align = 2, .kind = SectionKind::Text},
                   {.name = ".a.long.name", .size = 2, .align = 2, .kind = SectionKind::Data}};
  crt0.symbols = {{.name = "_main", .value = 0, .section = SectionIndex::idx(1), .bind = SymbolBinding::Global},
                  {.name = "_weak", .value = 0, .section = SectionIndex::idx(1), .bind = SymbolBinding::Weak},
                  {.name = "_com", .value = 4, .section = SectionIndex::common(), .bind = SymbolBinding::Global},
                  {.name = "_a", .value = 0, .section = SectionIndex::idx(1), .bind = SymbolBinding::Global},
                  {.name = "loc", .value = 0, .section = SectionIndex::idx(1), .bind = SymbolBinding::Local}};
  const std::vector<ObjectFile> objects{crt0};
  GlobalSymbolTable table;
  std::vector<LinkDiagnostic> diags;
  add_object_symbols(table, objects[0], 0, diags);
  const std::vector<std::pair<std::string, std::uint32_t>> defined{{"opt", 0x40}};  // outlives the table's views
  define_caller_symbols(table, defined);
  LinkLayout layout = place_all_sections(objects, 1);
  layout.base = 0x1000;
  const auto index = build_placement_index(layout.placed, 1);
  EXPECT_EQ(write_link_map(objects, layout, table, *index, true),
            "Section mapping:\n"
            "  .pad      0x00001000  0x00000010  [crt0.o]\n"
            "  .text     0x00001010  0x0000001a  [crt0.o]\n"
            "  .a.long.name  0x0000102a  0x00000002  [crt0.o]\n"
            "\n"
            "Symbol values:\n"
            "  00000040  A  opt\n"
            "  00001010  T  _a\n"
            "  00001010  T  _main\n"
            "  00001010  t  _weak\n"
            "  00001010  t  loc\n");
  const LinkLayout empty;
  const auto empty_index = build_placement_index(empty.placed, 0);
  EXPECT_EQ(write_link_map({}, empty, GlobalSymbolTable{}, *empty_index, false), "Section mapping:\n\nSymbol values:\n");
}

TEST(RelocatableOutput, EmptyLink) {
  LinkOptions options;
  options.relocatable = true;
  options.emit_map = true;
  const auto linked = link_objects({}, options);
  ASSERT_TRUE(linked);
  const Bytes& elf = linked->output.image;
  ASSERT_EQ(elf.size(), 560u);
  EXPECT_FALSE(linked->output.program_layout);
  EXPECT_EQ(linked->output.link_map, "Section mapping:\n\nSymbol values:\n");
  const auto header = vq::objfmt::decode_elf_header(elf);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->shoff, 200u);
  const auto symtab = vq::objfmt::decode_elf_section_header(std::span(elf).subspan(200 + 6 * 40));
  const auto strtab = vq::objfmt::decode_elf_section_header(std::span(elf).subspan(200 + 7 * 40));
  const auto shstrtab = vq::objfmt::decode_elf_section_header(std::span(elf).subspan(200 + 8 * 40));
  EXPECT_EQ(symtab->offset, 52u);
  EXPECT_EQ(symtab->size, 64u);
  EXPECT_EQ(strtab->size, 18u);
  EXPECT_EQ(shstrtab->offset, 134u);
  std::vector<LinkDiagnostic> diags;
  const auto back = read_elf_object(elf, "out.o", diags);
  ASSERT_TRUE(back);
  EXPECT_FALSE(has_link_errors(diags));
}

TEST(RelocatableOutput, Relocations) {
  // a.o: text (8) with relocations to: another section's local (data+2),
  // an absolute, a global of a removed section, an undefined name, a bss
  // relocation, a bad symbol index and an unusual type.
  const Bytes text(8, 0x4E), data(4, 0);
  ObjectFile a;
  a.name = "a.o";
  a.sections = {{.name = ".text", .data = text, .size = 8, .align = 2, .kind = SectionKind::Text},
                {.name = ".data", .data = data, .size = 4, .align = 2, .kind = SectionKind::Data},
                {.name = ".bss", .size = 4, .align = 2, .kind = SectionKind::Bss},
                {.name = ".gone", .size = 4, .align = 2, .kind = SectionKind::Text}};
  a.symbols = {{.name = "dloc", .value = 2, .section = SectionIndex::idx(1), .bind = SymbolBinding::Local},
               {.name = "k", .value = 0x50, .section = SectionIndex::abs(), .bind = SymbolBinding::Local},
               {.name = "ghost", .value = 3, .section = SectionIndex::idx(3), .bind = SymbolBinding::Global},
               {.name = "zext", .section = SectionIndex::undef(), .bind = SymbolBinding::Global},
               {.name = "aext", .section = SectionIndex::undef(), .bind = SymbolBinding::Global}};
  auto rel = [](std::uint32_t offset, std::uint32_t symbol, std::int32_t addend, std::uint16_t section, RelocKind kind) {
    return ObjectReloc{.offset = offset, .symbol = symbol, .addend = addend, .section = section, .rtype = kind};
  };
  a.relocs = {rel(4, 3, 0, 0, {RelocKind::k32}),     rel(0, 0, 1, 0, {RelocKind::k32}),
              rel(2, 1, 4, 0, {RelocKind::k16}),     rel(0, 2, 0, 1, {RelocKind::k32}),
              rel(0, 3, 0, 2, {RelocKind::k32}),     rel(6, 77, 0, 0, {RelocKind::k32}),
              rel(6, 4, 0, 0, RelocKind::from_elf_type(9)), rel(0, 3, 0, 3, {RelocKind::k32})};
  const std::vector<ObjectFile> objects{a};
  GlobalSymbolTable table;
  std::vector<LinkDiagnostic> diags;
  add_object_symbols(table, objects[0], 0, diags);
  const RemovedSections removed{{0, 3}};
  const LinkLayout layout = place_live_sections(objects, 1, removed);
  const auto index = build_placement_index(layout.placed, 1);
  const ImageBuffers image = assemble_image(objects, layout, false);
  const auto elf = write_link_elf(objects, layout, table, *index, image.text, image.data);
  ASSERT_TRUE(elf);
  std::vector<LinkDiagnostic> read_diags;
  const auto back = read_elf_object(*elf, "out.o", read_diags);
  ASSERT_TRUE(back);
  EXPECT_FALSE(has_link_errors(read_diags)) << format_link_diagnostic(read_diags.front());
  // Symbols: null, the three sections, "ghost" (absolute, raw value), then
  // the missing names by name.
  ASSERT_EQ(back->symbols.size(), 7u);
  EXPECT_EQ(back->symbols[4].name, "ghost");
  EXPECT_EQ(back->symbols[4].section, SectionIndex::abs());
  EXPECT_EQ(back->symbols[4].value, 3u);
  EXPECT_EQ(back->symbols[5].name, "aext");
  EXPECT_EQ(back->symbols[6].name, "zext");
  struct Expected {
    std::uint32_t offset, symbol;
    std::int32_t addend;
    std::uint8_t type;
  };
  std::vector<Expected> got;
  for (const ObjectReloc& r : back->relocs) {
    got.push_back({r.offset, r.symbol, r.addend, r.rtype.code == RelocKind::kOther ? r.rtype.raw : r.rtype.code});
  }
  // Text by offset: the data local (section symbol 2, 1 + 2 = 3), the
  // absolute (symbol 0, 4 + 0x50), zext, the type-9 one; then the data
  // one, against "ghost" through its own removed section: symbol 0.
  const std::vector<std::tuple<std::uint32_t, std::uint32_t, std::int32_t, std::uint8_t>> expected{
      {0, 2, 3, 1}, {2, 0, 0x54, 2}, {4, 6, 0, 1}, {6, 5, 0, 9}, {0, 0, 0, 1}};
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t k = 0; k < got.size(); ++k) {
    const auto& [offset, symbol, addend, type] = expected[k];
    EXPECT_EQ(got[k].offset, offset) << k;
    EXPECT_EQ(got[k].symbol, symbol) << k;
    EXPECT_EQ(got[k].addend, addend) << k;
    EXPECT_EQ(got[k].type, type) << k;
  }
}

}  // namespace
}  // namespace vq::link
