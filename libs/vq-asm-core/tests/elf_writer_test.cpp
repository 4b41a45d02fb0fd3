/*
 * Checks the written ELF object down to single bytes, section numbers and symbol numbers. The
 * tests fill an Assembler by calls or by setting its fields, write it, and decode the result
 * through ElfView to compare it with numbers worked out by hand. Those numbers hang together:
 * sections run from the null one through the three standard ones, named ones, relocation sections
 * and three tables, and symbols from null through section symbols, locals, globals and undefined
 * references. An item added near the front therefore shifts the links, infos and relocation
 * symbols expected after it.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "assembler_fixture.hpp"
#include "vq/assembler/elf.hpp"
#include "vq/assembler/section.hpp"
#include "vq/assembler/section_directives.hpp"
#include "vq/link/elf_reader.hpp"
#include "vq/objfmt/elf32.hpp"
#include "vq/testing/tools.hpp"

namespace vq::assembler {
namespace {

using testing::Fresh;
using vq::testing::ScratchFolder;
using vq::testing::shell_output;
using vq::testing::shell_quote;

// The file as the ELF records read it, to check what the reader of the link
// core does not keep (indexes, links, string tables, padding).
struct ElfView {
  std::vector<std::uint8_t> file;
  objfmt::ElfHeader header;
  std::vector<objfmt::ElfSectionHeader> sections;

  // The header has to be decoded first, because it tells where the section headers start and how
  // many there are.
  explicit ElfView(std::vector<std::uint8_t> bytes) : file(std::move(bytes)) {
    header = objfmt::decode_elf_header(file).value();
    for (std::size_t i = 0; i < header.shnum; ++i) {
      const std::size_t at = header.shoff + i * objfmt::kElfSectionHeaderSize;
      sections.push_back(objfmt::decode_elf_section_header(std::span(file).subspan(at)).value());
    }
  }
  // Reads up to the next NUL; only the section number is checked, so the offset must lie inside a
  // table that ends in NUL.
  std::string string_at(std::size_t table, std::uint32_t offset) const {
    const char* p = reinterpret_cast<const char*>(file.data() + sections.at(table).offset + offset);
    return std::string(p);
  }
  std::string name(std::size_t i) const { return string_at(header.shstrndx, sections.at(i).name); }
  // Gives the first section of that name. A missing one records a failure and gives 0, the number
  // of the null section, and the test runs on.
  std::size_t index_of(std::string_view n) const {
    for (std::size_t i = 0; i < sections.size(); ++i) {
      if (name(i) == n) return i;
    }
    ADD_FAILURE() << "no section " << n;
    return 0;
  }
  std::vector<objfmt::ElfSymbol> symbols() const {
    const auto& s = sections.at(index_of(".symtab"));
    std::vector<objfmt::ElfSymbol> out;
    // One entry per step, null symbol included, so a position in the result is the symbol number
    // that relocations use.
    for (std::uint32_t at = 0; at < s.size; at += objfmt::kElfSymbolSize) {
      out.push_back(objfmt::decode_elf_symbol(std::span(file).subspan(s.offset + at)).value());
    }
    return out;
  }
  std::string symbol_name(const objfmt::ElfSymbol& s) const { return string_at(index_of(".strtab"), s.name); }
  std::vector<objfmt::ElfRela> relas(std::string_view section) const {
    const auto& s = sections.at(index_of(section));
    std::vector<objfmt::ElfRela> out;
    for (std::uint32_t at = 0; at < s.size; at += objfmt::kElfRelaSize) {
      out.push_back(objfmt::decode_elf_rela(std::span(file).subspan(s.offset + at)).value());
    }
    return out;
  }
};

// Builds the record only: no bytes are emitted, and the offset is given by hand instead of taken
// from the section as it stands.
AsmReloc to_symbol(std::string name, std::uint32_t offset, AsmRelocKind kind, std::int32_t addend = 0) {
  AsmReloc r;
  r.symbol = std::move(name);
  r.offset = offset;
  r.kind = kind;
  r.addend = addend;
  return r;
}

AsmReloc to_section(std::uint16_t code, std::uint16_t index, std::uint32_t offset, AsmRelocKind kind,
                    std::int32_t addend) {
  AsmReloc r;
  r.section = RelocSection{code, index, 0};
  r.offset = offset;
  r.kind = kind;
  r.addend = addend;
  return r;
}

void label(AsmSymbolTable& t, std::string_view name, std::uint16_t section, std::uint32_t value, bool global = false) {
  symtab_insert(t, name, value, SymbolSection{section, 0, 0}, global);
}

TEST(ElfWriter, HeaderAndFixedLayoutOfAnEmptyAssembly) {
  Fresh f;
  const ElfView v(write_elf_object_default(f.a, f.a.symbols));
  // The null section, three standard sections, two relocation sections and three tables make nine,
  // with .shstrtab last at 8.
  EXPECT_EQ(v.header.shnum, 9);
  EXPECT_EQ(v.header.shstrndx, 8);
  EXPECT_EQ(v.header.type, objfmt::kEtRel);
  EXPECT_EQ(v.header.machine, objfmt::kEm68k);
  EXPECT_EQ(v.header.ehsize, 52);
  EXPECT_EQ(v.header.phentsize, 32);
  EXPECT_EQ(v.header.phnum, 0);
  EXPECT_EQ(v.header.shentsize, 40);
  EXPECT_EQ(v.header.shoff % 4, 0u);
  // The section headers close the file, with nothing after their nine entries of 40 bytes.
  EXPECT_EQ(v.header.shoff + 9 * 40, v.file.size());
  const char* names[] = {"",           ".text",   ".data",   ".bss",     ".rela.text",
                         ".rela.data", ".symtab", ".strtab", ".shstrtab"};
  for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(v.name(i), names[i]) << i;
  // Empty images take no space, so .text and .data both start right behind the 52-byte header.
  EXPECT_EQ(v.sections[1].offset, 52u);
  EXPECT_EQ(v.sections[2].offset, 52u);
  EXPECT_EQ(v.sections[1].flags, 6u);
  EXPECT_EQ(v.sections[2].flags, 3u);
  EXPECT_EQ(v.sections[3].type, objfmt::kShtNobits);
  EXPECT_EQ(v.sections[3].offset, 0u);
  for (const std::size_t r : {4, 5}) {
    EXPECT_EQ(v.sections[r].type, objfmt::kShtRela);
    EXPECT_EQ(v.sections[r].size, 0u);  // present even when empty
    EXPECT_EQ(v.sections[r].link, 6u);
    // info names the section being patched: 4 - 3 is 1 for .text, 5 - 3 is 2 for .data.
    EXPECT_EQ(v.sections[r].info, r - 3);
    EXPECT_EQ(v.sections[r].entsize, 12u);
  }
  EXPECT_EQ(v.sections[6].link, 7u);
  // For a symbol table, info is the number of the first symbol that is not local. The null symbol
  // and three section symbols come before it, so it is 4.
  EXPECT_EQ(v.sections[6].info, 4u);
  EXPECT_EQ(v.sections[6].size, 4u * 16);
  // Even with no names the table holds two NULs, so the first real name in either string table
  // starts at offset 2. The .shstrtab checks below show it: 2, then 2 + 6 for ".text" and its NUL,
  // then 14.
  EXPECT_EQ(v.sections[7].size, 2u);
  EXPECT_EQ(v.sections[8].offset, v.sections[7].offset + 4);  // .strtab padded to four
  EXPECT_EQ(v.string_at(8, 2), ".text");
  EXPECT_EQ(v.string_at(8, 8), ".data");
  EXPECT_EQ(v.string_at(8, 14), ".bss");
  const auto symbols = v.symbols();
  EXPECT_EQ(symbols[0], objfmt::ElfSymbol{});
  for (std::uint16_t i = 1; i <= 3; ++i) EXPECT_EQ(symbols[i], (objfmt::ElfSymbol{.info = 3, .shndx = i}));
}

TEST(ElfWriter, ImagesArePaddedToFourAndFillsWritten) {
  Fresh f;
  for (int b = 1; b <= 5; ++b) emit_byte(f.a, static_cast<std::uint8_t>(b));
  // Setting current_kind switches the section without a directive: 1 is .data and 2 is .bss.
  f.a.current_kind = 1;
  emit_word(f.a, 0xABCD);
  ASSERT_TRUE(reserve_space(f.a, 3));  // a pending fill, never emitted
  f.a.current_kind = 2;
  ASSERT_TRUE(reserve_space(f.a, 100));
  const ElfView v(write_elf_object_default(f.a, f.a.symbols));
  // The size stays at the 5 bytes emitted, while the padding counts only in the file: 52 + 5 is
  // 57, so .data starts at 60.
  EXPECT_EQ(v.sections[1].size, 5u);
  EXPECT_EQ(v.sections[2].offset, 60u);
  EXPECT_EQ(std::vector<std::uint8_t>(v.file.begin() + 52, v.file.begin() + 60),
            (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 0, 0, 0}));
  // Two bytes from the word and three from the pending fill. The fill must reach the file as
  // zeros, and 60 + 8 gives the 68 expected for .rela.text.
  EXPECT_EQ(v.sections[2].size, 5u);
  EXPECT_EQ(std::vector<std::uint8_t>(v.file.begin() + 60, v.file.begin() + 68),
            (std::vector<std::uint8_t>{0xAB, 0xCD, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(v.sections[3].size, 100u);
  EXPECT_EQ(v.sections[4].offset, 68u);  // bss takes no file bytes
}

TEST(ElfWriter, SectionAlignment) {
  // The result is at least 2 and otherwise the next power of two, so 5 gives 8 and 17 gives 32.
  // Above 0x80000000 no higher power fits in 32 bits, and the result stays there.
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {
      {0, 2}, {1, 2}, {2, 2}, {3, 4}, {4, 4}, {5, 8}, {16, 16}, {17, 32}, {0x80000000u, 0x80000000u},
      {0x80000001u, 0x80000000u}, {0xFFFFFFFFu, 0x80000000u}};
  for (const auto& [in, out] : cases) EXPECT_EQ(elf_section_alignment(in), out) << in;
  Fresh f;
  f.a.text.alignment = 3;
  f.a.data.alignment = 16;
  const ElfView v(write_elf_object_default(f.a, f.a.symbols));
  EXPECT_EQ(v.sections[1].addralign, 4u);
  EXPECT_EQ(v.sections[2].addralign, 16u);
  EXPECT_EQ(v.sections[3].addralign, 2u);
}

TEST(ElfWriter, NamedSectionsAndTheirRelocationSections) {
  Fresh f;
  ASSERT_EQ(execute_section_directive(f.a, true, true, ".rodata.str", "aMS", false, true, 1), std::nullopt);
  emit_byte(f.a, 'h');
  emit_byte(f.a, 0);
  ASSERT_EQ(execute_section_directive(f.a, true, true, ".tbss", "awT", true, false, 0), std::nullopt);
  ASSERT_TRUE(reserve_space(f.a, 8));
  ASSERT_EQ(execute_section_directive(f.a, true, true, "...x", "ax", false, false, 0), std::nullopt);
  emit_long(f.a, 0);
  push_section_reloc(f.a, to_section(3, 0, 0, AsmRelocKind::Abs32, 1));
  push_section_reloc(f.a, to_section(3, 9, 0, AsmRelocKind::Abs32, 0));  // past the list: symbol 0
  const ElfView v(write_elf_object_default(f.a, f.a.symbols));
  // Three named sections add six to the nine of an empty assembly, as each brings a relocation
  // section, used or not.
  EXPECT_EQ(v.header.shnum, 15);
  EXPECT_EQ(v.header.shstrndx, 14);
  // The section "...x" keeps its name, but its relocation section is ".rela.x": the leading dots
  // shrink to one.
  const char* names[] = {"",          ".text",      ".data",       ".bss",       ".rodata.str",
                         ".tbss",     "...x",       ".rela.text",  ".rela.data", ".rela.rodata.str",
                         ".rela.tbss", ".rela.x",   ".symtab",     ".strtab",    ".shstrtab"};
  for (std::size_t i = 0; i < 15; ++i) EXPECT_EQ(v.name(i), names[i]) << i;
  EXPECT_EQ(v.sections[4].type, objfmt::kShtProgbits);
  EXPECT_EQ(v.sections[4].flags, 0x33u);
  EXPECT_EQ(v.sections[4].entsize, 1u);
  EXPECT_EQ(v.sections[4].size, 2u);
  EXPECT_EQ(v.sections[5].type, objfmt::kShtNobits);
  // 0x403 is thread-local 0x400 with allocate 2 and write 1.
  EXPECT_EQ(v.sections[5].flags, 0x403u);
  EXPECT_EQ(v.sections[5].size, 8u);
  EXPECT_EQ(v.sections[5].offset, v.sections[6].offset);  // no bytes of its own
  // The two bytes of .rodata.str are padded to four, and .tbss between them adds nothing.
  EXPECT_EQ(v.sections[6].offset, v.sections[4].offset + 4);
  for (std::size_t r = 9; r <= 11; ++r) {
    EXPECT_EQ(v.sections[r].link, 12u);
    EXPECT_EQ(v.sections[r].info, r - 5);
  }
  EXPECT_EQ(v.sections[9].size, 0u);
  EXPECT_EQ(v.sections[12].link, 13u);
  EXPECT_EQ(v.sections[12].info, 7u);  // three section symbols of named sections
  const auto symbols = v.symbols();
  ASSERT_EQ(symbols.size(), 7u);
  for (std::uint16_t i = 4; i <= 6; ++i) EXPECT_EQ(symbols[i], (objfmt::ElfSymbol{.info = 3, .shndx = i}));
  // Named section 0 has symbol 4, after the null symbol and the three standard section symbols.
  // The addend 1 stays with its entry, and the index past the list still gives an entry, with
  // symbol 0.
  EXPECT_EQ(v.relas(".rela.x"), (std::vector<objfmt::ElfRela>{{0, 4, 1, 1}, {0, 0, 1, 0}}));
}

TEST(ElfWriter, RelocationTypesTargetsAndAddends) {
  Fresh f;
  for (int i = 0; i < 4; ++i) emit_long(f.a, 0);
  const std::pair<AsmRelocKind, std::uint8_t> kinds[] = {
      {AsmRelocKind::Abs32, 1}, {AsmRelocKind::Abs16, 2}, {AsmRelocKind::Abs8, 3},    {AsmRelocKind::Pc32, 4},
      {AsmRelocKind::Pc16, 5},  {AsmRelocKind::Pc8, 6},   {AsmRelocKind::GstLink, 0}, {AsmRelocKind::Sub16, 128}};
  std::uint32_t at = 0;
  // The offsets 0 to 7 overlap as fields, which does not matter here: the test looks at the
  // entries and at bytes that stay zero.
  for (const auto& [kind, type] : kinds) {
    EXPECT_EQ(elf_reloc_type(kind), type);
    push_section_reloc(f.a, to_symbol("ext", at++, kind, -5));
  }
  push_section_reloc(f.a, to_section(0, 0, 8, AsmRelocKind::Abs32, 0x10));
  push_section_reloc(f.a, to_section(1, 0, 9, AsmRelocKind::Abs32, 0));
  push_section_reloc(f.a, to_section(2, 0, 10, AsmRelocKind::Abs32, 0x7FFFFFFF));
  label(f.a.symbols, "ext", SymbolSection::kExternal, 0, true);
  const ElfView v(write_elf_object_default(f.a, f.a.symbols));
  const auto relas = v.relas(".rela.text");
  ASSERT_EQ(relas.size(), 11u);
  for (std::size_t i = 0; i < 8; ++i) {
    // ext is the only named symbol and there are no named sections, so it gets number 4. The
    // addend -5 must keep its sign.
    EXPECT_EQ(relas[i], (objfmt::ElfRela{static_cast<std::uint32_t>(i), 4, kinds[i].second, -5})) << i;
  }
  EXPECT_EQ(relas[8], (objfmt::ElfRela{8, 1, 1, 0x10}));
  EXPECT_EQ(relas[9], (objfmt::ElfRela{9, 2, 1, 0}));
  EXPECT_EQ(relas[10], (objfmt::ElfRela{10, 3, 1, 0x7FFFFFFF}));
  // The addends stay out of the bytes.
  EXPECT_EQ(std::vector<std::uint8_t>(v.file.begin() + 52, v.file.begin() + 68), std::vector<std::uint8_t>(16, 0));
}

struct Sym {
  std::string name;
  std::uint32_t value;
  std::uint32_t size;
  std::uint8_t info;
  std::uint8_t other;
  std::uint16_t shndx;
  friend bool operator==(const Sym&, const Sym&) = default;
};
// GoogleTest finds this by argument-dependent lookup and prints rows in this form when a
// comparison fails.
void PrintTo(const Sym& s, std::ostream* os) {
  *os << fmt::format("{{{} v={:#x} size={} info={:#x} other={} shndx={:#x}}}", s.name, s.value, s.size, s.info,
                     s.other, s.shndx);
}

std::vector<Sym> named_symbols(const ElfView& v) {
  std::vector<Sym> out;
  const auto symbols = v.symbols();
  // Skips the null symbol and the three standard section symbols. Section symbols of named
  // sections stay in, with an empty name.
  for (std::size_t i = 4; i < symbols.size(); ++i) {
    const auto& s = symbols[i];
    out.push_back({v.symbol_name(s), s.value, s.size, s.info, s.other, s.shndx});
  }
  return out;
}

TEST(ElfWriter, SymbolEntries) {
  Fresh f;
  AsmSymbolTable& t = f.a.symbols;
  label(t, "zlocal", SymbolSection::kData, 4);
  label(t, "abs", SymbolSection::kAbsolute, 0x1234, true);
  label(t, "start", SymbolSection::kText, 0, true);
  symtab_insert(t, "named", 2, SymbolSection::named(1), true);
  declare_common(t, "cbuf", 32, 0);
  declare_common(t, "cbuf4", 8, 4);
  declare_external(t, "unused_ext");
  declare_external(t, "used_ext");
  declare_external(t, "marked_ext");
  // An external with no relocation to it is written only if it is marked as referenced; unused_ext
  // has neither and is absent from the expected list.
  t.symbols["marked_ext"].referenced = true;
  declare_weak(t, "wk");
  t.symbols["wk"].section = SymbolSection{SymbolSection::kText, 0, 0};
  label(t, "hid", SymbolSection::kBss, 8, true);
  t.symbols["hid"].hidden = true;
  t.symbols["hid"].explicit_size = 12;
  label(t, "fn", SymbolSection::kText, 2, true);
  set_symbol_type(t, "fn", 2);
  label(t, "field", SymbolSection::kAbsolute, 6);
  t.symbols["field"].offset_label = 1;
  label(t, "lcomm", SymbolSection::kAbsolute, 0);
  t.symbols["lcomm"].common_size = 16;
  // Both entries must exist for named(1) above, which becomes section 4 + 1 = 5.
  f.a.named_sections.resize(2);
  emit_long(f.a, 0);
  push_section_reloc(f.a, to_symbol("used_ext", 0, AsmRelocKind::Abs32));
  push_section_reloc(f.a, to_symbol("undeclared", 0, AsmRelocKind::Abs32));
  f.a.current_kind = 2;
  push_section_reloc(f.a, to_symbol("from_bss", 0, AsmRelocKind::Abs32));  // named, though not written

  const ElfView v(write_elf_object_default(f.a, t));
  // info is the binding in the high four bits and the type in the low four: 0x12 is a global
  // function, 0x20 a weak symbol without type. The common cbuf was declared with alignment 0 and
  // is written with value 1. Names that only relocations mention follow as undefined globals.
  const std::vector<Sym> expected = {
      // section symbols of the two named sections
      {"", 0, 0, 3, 0, 4},
      {"", 0, 0, 3, 0, 5},
      // locals by name
      {"field", 6, 0, 0x01, 0, 0xFFF1},
      {"lcomm", 0, 16, 0x01, 0, 0xFFF1},
      {"zlocal", 4, 0, 0x00, 0, 2},
      // globals by name
      {"abs", 0x1234, 0, 0x10, 0, 0xFFF1},
      {"cbuf", 1, 32, 0x11, 0, 0xFFF2},
      {"cbuf4", 4, 8, 0x11, 0, 0xFFF2},
      {"fn", 2, 0, 0x12, 0, 1},
      {"hid", 8, 12, 0x10, 2, 3},
      {"marked_ext", 0, 0, 0x10, 0, 0},
      {"named", 2, 0, 0x10, 0, 5},
      {"start", 0, 0, 0x10, 0, 1},
      {"used_ext", 0, 0, 0x10, 0, 0},
      {"wk", 0, 0, 0x20, 0, 1},
      // undefined references, sorted
      {"from_bss", 0, 0, 0x10, 0, 0},
      {"undeclared", 0, 0, 0x10, 0, 0},
  };
  EXPECT_EQ(named_symbols(v), expected);
  EXPECT_EQ(v.sections[v.index_of(".symtab")].info, 4u + 2 + 3);
  const auto relas = v.relas(".rela.text");
  ASSERT_EQ(relas.size(), 2u);
  // used_ext is the ninth global: 4 fixed symbols, 2 named sections, 3 locals and 8 globals before
  // it give 17. undeclared has 11 before it and gives 20.
  EXPECT_EQ(relas[0].symbol, 4u + 2 + 3 + 8);
  EXPECT_EQ(relas[1].symbol, 4u + 2 + 3 + 11);
}

TEST(ElfWriter, FirstSeenOrderAndDroppedDotLLabels) {
  Fresh f;
  AsmSymbolTable& t = f.a.symbols;
  label(t, "b", SymbolSection::kText, 0, true);
  label(t, ".Lkept", SymbolSection::kText, 2);
  label(t, "a", SymbolSection::kText, 4, true);
  label(t, "scope .Lx", SymbolSection::kText, 6);
  label(t, "c", SymbolSection::kText, 8);
  t.symbols["stray"] = AsmSymbol{};  // in the map, not in the order list
  emit_long(f.a, 0);
  push_section_reloc(f.a, to_symbol(".Lkept", 0, AsmRelocKind::Pc16));
  const auto names = [](const ElfView& v) {
    std::vector<std::string> out;
    for (const Sym& s : named_symbols(v)) out.push_back(s.name);
    return out;
  };
  // The first flag chooses first-seen order over order by name, and the second drops .L labels.
  // Locals come before globals in either order, and stray, which has no place in the order list,
  // follows the other locals in first-seen order.
  EXPECT_EQ(names(ElfView(write_elf_object(f.a, t, false, false))),
            (std::vector<std::string>{".Lkept", "c", "scope .Lx", "stray", "a", "b"}));
  EXPECT_EQ(names(ElfView(write_elf_object(f.a, t, true, false))),
            (std::vector<std::string>{".Lkept", "scope .Lx", "c", "stray", "b", "a"}));
  const ElfView dropped(write_elf_object(f.a, t, true, true));
  // "scope .Lx" goes too, though its .L part follows a space. .Lkept also loses its definition,
  // but a relocation still names it, so it returns at the end, as symbol 8.
  EXPECT_EQ(names(dropped), (std::vector<std::string>{"c", "stray", "b", "a", ".Lkept"}));
  const auto back = named_symbols(dropped).back();
  EXPECT_EQ(back, (Sym{".Lkept", 0, 0, 0x10, 0, 0}));  // a global undefined reference
  EXPECT_EQ(dropped.relas(".rela.text").at(0).symbol, 8u);
  EXPECT_EQ(dropped.sections[dropped.index_of(".symtab")].info, 6u);
}

TEST(ElfWriter, StringTablesKeepEveryNameAndRawBytes) {
  Fresh f;
  AsmSymbolTable& t = f.a.symbols;
  label(t, "dup", SymbolSection::kText, 0);
  label(t, "xdup", SymbolSection::kText, 0);
  const ElfView v(write_elf_object_default(f.a, t));
  const auto& strtab = v.sections[v.index_of(".strtab")];
  // The length is given because the text holds NULs: 2 + 4 + 5 is 11. "dup" is also the tail of
  // "xdup", yet both are written in full.
  const std::string expected("\0\0dup\0xdup\0", 11);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(v.file.data() + strtab.offset), strtab.size), expected);
  std::vector<std::uint8_t> table{0};
  // The result is the table's length before the name is added: 1 here, then 1 + 3 = 4 for the
  // second copy.
  EXPECT_EQ(elf_strtab_add(table, "ab"), 1u);
  EXPECT_EQ(elf_strtab_add(table, "ab"), 4u);  // never shared
  EXPECT_EQ(table, (std::vector<std::uint8_t>{0, 'a', 'b', 0, 'a', 'b', 0}));
  // A name is written in the bytes the source held: a raw byte that the
  // decoded text carries as a private-use pair becomes that byte again.
  table.clear();
  // The offset is 0 because the table was cleared; the function adds no leading NUL of its own.
  EXPECT_EQ(elf_strtab_add(table, "caf\uE000\uE0E9"), 0u);
  EXPECT_EQ(table, (std::vector<std::uint8_t>{'c', 'a', 'f', 0xE9, 0}));
}

}  // namespace
}  // namespace vq::assembler
