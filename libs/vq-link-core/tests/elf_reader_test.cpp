#include "vq/link/elf_reader.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "elf_builder.hpp"

namespace vq::link {
namespace {

using namespace vq::link::testing;

std::string_view text_of(std::span<const std::uint8_t> b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// A small valid object: code, data, bss, a symbol table and its names.
ElfBuilder small_object() {
  StringTable strings;
  const auto main_name = strings.add("main");
  ElfBuilder b;
  b.sections = {
      {.name = ".text", .flags = kAlloc | kExec, .data = {0x4E, 0x75}, .align = 2},
      {.name = ".data", .flags = kAlloc | kWrite, .data = {1, 2, 3, 4}, .align = 4},
      {.name = ".bss", .type = kNobits, .flags = kAlloc | kWrite, .align = 4, .nobits_size = 16},
      {.name = ".symtab",
       .type = kSymtab,
       .data = symbol_table({{}, {.name = main_name, .size = 2, .info = 0x12, .shndx = 1}}),
       .link = 5,
       .info = 1,
       .align = 4,
       .entsize = 16},
      {.name = ".strtab", .type = kStrtab, .data = strings.bytes()},
  };
  return b;
}

TEST(ElfReader, RefusesUnusableFilesWithTheFirstFailingCheck) {
  const std::vector<std::uint8_t> good = small_object().build();
  const std::size_t names_header = section_header_at(good, 6);
  const std::uint32_t names_size = read_be32(good, names_header + kShSize).value();
  struct Case {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> damage;
    std::string message;
  };
  const Case cases[] = {
      {"51 bytes", [](auto& b) { b.resize(51); }, "ELF file too short"},
      {"empty", [](auto& b) { b.clear(); }, "ELF file too short"},
      {"bad magic", [](auto& b) { b[1] = 'X'; }, "not an ELF file (bad magic)"},
      {"64-bit class", [](auto& b) { b[4] = 2; }, "not ELF32"},
      {"64-bit and little-endian",
       [](auto& b) {
         b[4] = 2;
         b[5] = 1;
       },
       "not ELF32"},
      {"little-endian", [](auto& b) { b[5] = 1; }, "not big-endian ELF"},
      {"entry size 39", [](auto& b) { set_be16(b, kEShentsize, 39); }, "ELF section header entry too small"},
      {"entry size 39 and no table",
       [](auto& b) {
         set_be16(b, kEShentsize, 39);
         set_be32(b, kEShoff, 0);
       },
       "ELF section header entry too small"},
      {"table offset 0", [](auto& b) { set_be32(b, kEShoff, 0); }, "ELF section header table out of bounds"},
      {"table offset 0 and no sections",
       [](auto& b) {
         set_be32(b, kEShoff, 0);
         set_be16(b, kEShnum, 0);
       },
       "ELF section header table out of bounds"},
      {"one header past the end",
       [](auto& b) { set_be16(b, kEShnum, static_cast<std::uint16_t>(read_be16(b, kEShnum).value() + 1)); },
       "ELF section header table out of bounds"},
      // 0xFFFFFFF8 + 40 wraps to 0x20 in 32 bits, well inside the file.
      {"table offset wrapping 32 bits",
       [](auto& b) {
         set_be32(b, kEShoff, 0xFFFFFFF8);
         set_be16(b, kEShnum, 1);
         set_be16(b, kEShstrndx, 0);
       },
       "ELF section header table out of bounds"},
      {"no sections", [](auto& b) { set_be16(b, kEShnum, 0); }, "ELF shstrndx out of range"},
      {"name table index = count", [](auto& b) { set_be16(b, kEShstrndx, 7); }, "ELF shstrndx out of range"},
      {"name table past the end",
       [&](auto& b) { set_be32(b, names_header + kShOffset, static_cast<std::uint32_t>(b.size())); },
       fmt::format("section data out of bounds (off={0} size={1} file={0})", good.size(), names_size)},
      {"name table wrapping 32 bits", [&](auto& b) { set_be32(b, names_header + kShOffset, 0xFFFFFFF0); },
       fmt::format("section data out of bounds (off=4294967280 size={} file={})", names_size, good.size())},
      {"alignment 3", [](auto& b) { set_be32(b, section_header_at(b, 2) + kShAddralign, 3); },
       "ELF section 2 has invalid alignment 0x3; expected zero or a power of two"},
      {"alignment 0x30000", [](auto& b) { set_be32(b, section_header_at(b, 4) + kShAddralign, 0x30000); },
       "ELF section 4 has invalid alignment 0x30000; expected zero or a power of two"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> file = good;
    c.damage(file);
    std::vector<LinkDiagnostic> diags;
    EXPECT_FALSE(read_elf_object(std::span<const std::uint8_t>(file), "x.o", diags));
    EXPECT_EQ(diags, (std::vector<LinkDiagnostic>{link_error("x.o", c.message)}));
  }
}

TEST(ElfReader, OtherMachinesAreAWarning) {
  struct Case {
    std::uint16_t machine;
    const char* shown;
  };
  for (const Case c : {Case{0, "0x0"}, Case{0x3e, "0x3e"}, Case{0x1234, "0x1234"}}) {
    ElfBuilder b = small_object();
    b.machine = c.machine;
    std::vector<LinkDiagnostic> diags;
    const auto obj = read_elf_object(std::span<const std::uint8_t>(b.build()), "m.o", diags);
    ASSERT_TRUE(obj);
    EXPECT_EQ(obj->sections.size(), 3u);
    ASSERT_EQ(diags.size(), 1u);
    EXPECT_EQ(diags[0].severity, DiagnosticSeverity::Warning);
    EXPECT_EQ(diags[0].message, fmt::format("unexpected e_machine {} (expected EM_68K 0x0004)", c.shown));
    EXPECT_FALSE(has_error_diagnostic(diags));
  }
  // The machine is checked before the section header size.
  std::vector<std::uint8_t> file = small_object().build();
  set_be16(file, 18, 0);
  set_be16(file, kEShentsize, 39);
  std::vector<LinkDiagnostic> diags;
  EXPECT_FALSE(read_elf_object(std::span<const std::uint8_t>(file), "m.o", diags));
  ASSERT_EQ(diags.size(), 2u);
  EXPECT_EQ(diags[0].severity, DiagnosticSeverity::Warning);
  EXPECT_EQ(diags[1], link_error("m.o", "ELF section header entry too small"));
}

TEST(ElfReader, OnlyTheNullSectionGivesAnEmptyModel) {
  std::vector<std::uint8_t> file = ElfBuilder{}.build();
  set_be16(file, kEShnum, 1);
  set_be16(file, kEShstrndx, 0);
  std::vector<LinkDiagnostic> diags;
  const auto obj = read_elf_object(std::span<const std::uint8_t>(file), "empty.o", diags);
  ASSERT_TRUE(obj);
  EXPECT_TRUE(diags.empty());
  EXPECT_TRUE(obj->sections.empty());
  EXPECT_TRUE(obj->symbols.empty());
  EXPECT_TRUE(obj->relocs.empty());
  EXPECT_EQ(obj->name, "empty.o");
}

TEST(ElfReader, SectionsComeTextDataBssFirstThenOtherAllocatedInFileOrder) {
  ElfBuilder b;
  b.type = 2;
  b.entry = 0x1000;
  b.sections = {
      {.name = ".rodata", .flags = kAlloc, .data = bytes_of("hello"), .align = 0},
      {.name = ".text.f", .flags = kAlloc | kExec, .data = {0x4E, 0x71}, .align = 2},
      {.name = ".comment", .flags = 0x30, .data = bytes_of("GCC"), .entsize = 1},
      {.name = "BSS", .type = kNobits, .flags = kAlloc | kWrite, .align = 8, .nobits_size = 32},
      {.name = "CODE", .flags = kAlloc | kExec, .data = {0x4E, 0x75}, .align = 2, .addr = 0x1000},
      {.name = "DATA", .flags = kAlloc | kWrite, .data = {9, 9}, .align = 2},
      {.name = ".sbss", .type = kNobits, .flags = kAlloc | kWrite, .align = 4, .nobits_size = 12},
      {.name = ".note.x", .type = 7, .flags = kAlloc, .data = {0, 0, 0, 0}},
      {.name = ".ctors", .flags = kAlloc | kWrite, .data = {0, 0, 0, 0}, .align = 4, .entsize = 4},
      {.name = std::string("\xFF\xFE", 2), .flags = kAlloc, .data = {7}},
  };
  const std::vector<std::uint8_t> file = b.build();
  std::vector<LinkDiagnostic> diags;
  const auto obj = read_elf_object(std::span<const std::uint8_t>(file), "s.o", diags);
  ASSERT_TRUE(obj);
  EXPECT_TRUE(diags.empty());
  EXPECT_EQ(obj->e_type, 2);
  EXPECT_EQ(obj->entry, 0x1000u);

  struct Want {
    std::size_t elf_index;
    SectionKind kind;
    std::string_view name;
    std::string_view data;
    std::uint32_t size, align;
  };
  const Want want[] = {
      {5, SectionKind::Text, "CODE", "\x4E\x75", 2, 2},
      {6, SectionKind::Data, "DATA", "\x09\x09", 2, 2},
      {4, SectionKind::Bss, "BSS", "", 32, 8},
      {1, SectionKind::Data, ".rodata", "hello", 5, 1},
      {2, SectionKind::Text, ".text.f", "\x4E\x71", 2, 2},
      {7, SectionKind::Bss, ".sbss", "", 12, 4},
      {9, SectionKind::Data, ".ctors", std::string_view("\0\0\0\0", 4), 4, 4},
      {10, SectionKind::Data, "", "\x07", 1, 1},
  };
  ASSERT_EQ(obj->sections.size(), std::size(want));
  for (std::size_t i = 0; i < std::size(want); ++i) {
    SCOPED_TRACE(i);
    const ObjectSection& s = obj->sections[i];
    const SectionLayout& layout = b.sections[want[i].elf_index - 1];
    const std::size_t h = section_header_at(file, want[i].elf_index);
    EXPECT_EQ(s.kind, want[i].kind);
    EXPECT_EQ(s.name, want[i].name);
    EXPECT_EQ(text_of(s.data), want[i].data);
    EXPECT_EQ(s.size, want[i].size);
    EXPECT_EQ(s.align, want[i].align);
    EXPECT_EQ(s.flags, layout.flags);
    EXPECT_EQ(s.entsize, layout.entsize);
    EXPECT_EQ(s.addr, layout.addr);
    EXPECT_EQ(s.offset, layout.type == kNobits ? 0u : read_be32(file, h + kShOffset).value());
  }
}

TEST(ElfReader, BssByNameHasNoContentsEvenWithBytesInTheFile) {
  ElfBuilder b;
  b.sections = {{.name = ".bss", .flags = kAlloc | kWrite, .data = {1, 2, 3}}};
  std::vector<LinkDiagnostic> diags;
  const auto obj = read_elf_object(std::span<const std::uint8_t>(b.build()), "b.o", diags);
  ASSERT_TRUE(obj);
  ASSERT_EQ(obj->sections.size(), 1u);
  EXPECT_TRUE(obj->sections[0].data.empty());
  EXPECT_EQ(obj->sections[0].size, 3u);
  EXPECT_NE(obj->sections[0].offset, 0u);
}

// A later ".text" or "CODE" replaces an earlier one, which leaves the model
// with whatever pointed into it.
TEST(ElfReader, ALaterCodeSectionReplacesAnEarlierText) {
  StringTable strings;
  const auto in_text = strings.add("in_text");
  const auto in_code = strings.add("in_code");
  ElfBuilder b;
  b.sections = {
      {.name = ".text", .flags = kAlloc | kExec, .data = {1, 1}},
      {.name = "CODE", .flags = kAlloc | kExec, .data = {2, 2, 2, 2}},
      {.name = ".symtab",
       .type = kSymtab,
       .data = symbol_table(
           {{}, {.name = in_text, .info = 0x10, .shndx = 1}, {.name = in_code, .info = 0x10, .shndx = 2}})},
      {.name = ".strtab", .type = kStrtab, .data = strings.bytes()},
      {.name = ".rela.text", .type = kRela, .data = rela_table({{0, 1, 1, 0}}), .info = 1},
      {.name = ".relaCODE", .type = kRela, .data = rela_table({{2, 2, 2, 0}}), .info = 2},
  };
  std::vector<LinkDiagnostic> diags;
  const auto obj = read_elf_object(std::span<const std::uint8_t>(b.build()), "c.o", diags);
  ASSERT_TRUE(obj);
  // The replaced section's relocations are not lost without a word.
  EXPECT_EQ(diags, (std::vector<LinkDiagnostic>{
                       {"c.o", "relocation section 5 targets section 1 (.text), which is not kept; its 1 relocation is "
                               "ignored",
                        DiagnosticSeverity::Warning}}));
  ASSERT_EQ(obj->sections.size(), 1u);
  EXPECT_EQ(obj->sections[0].name, "CODE");
  EXPECT_EQ(obj->sections[0].size, 4u);
  ASSERT_EQ(obj->symbols.size(), 3u);
  EXPECT_EQ(obj->symbols[1].section, SectionIndex::idx(SectionIndex::kNoSection));
  EXPECT_EQ(obj->symbols[2].section, SectionIndex::idx(0));
  EXPECT_EQ(obj->relocs,
            (std::vector<ObjectReloc>{{.offset = 2, .symbol = 2, .section = 0, .rtype = {RelocKind::k16, 0}}}));
}

TEST(ElfReader, SymbolsKeepTheFileTableEntryForEntry) {
  StringTable strings;
  const auto n_abs_obj = strings.add("abs_obj");
  const auto n_abs_fn = strings.add("abs_fn");
  const auto n_common = strings.add("common");
  const auto n_undef = strings.add("ext");
  const auto n_weak = strings.add("weak");
  const auto n_debug = strings.add("in_debug");
  const auto n_beyond = strings.add("beyond");
  const auto n_ro = strings.add("ro");
  const auto n_bad = strings.add("\xC0\xAF");
  ElfBuilder b;
  b.sections = {
      {.name = ".rodata", .flags = kAlloc, .data = {0, 0}},                     // 1
      {.name = ".debug_info", .data = {0, 0, 0, 0}},                            // 2
      {.name = ".text", .flags = kAlloc | kExec, .data = {0x4E, 0x75}},         // 3
      {.name = ".strtab", .type = kStrtab, .data = strings.bytes()},            // 4
      {.name = ".symtab", .type = kSymtab, .link = 6},                          // 5, filled below
      {.name = ".other_strtab", .type = kStrtab, .data = bytes_of("\0xyz\0")},  // 6
  };
  struct Case {
    SymbolRecord record;
    std::string_view name;
    SectionIndex section;
    SymbolBinding bind;
  };
  const Case cases[] = {
      {{}, "", SectionIndex::undef(), SymbolBinding::Local},
      {{.value = 0, .info = 0x03, .shndx = 3}, "", SectionIndex::idx(0), SymbolBinding::Local},
      {{.name = n_abs_obj, .value = 0x1234, .size = 4, .info = 0x11, .shndx = 0xFFF1},
       "abs_obj",
       SectionIndex::abs_storage(),
       SymbolBinding::Global},
      {{.name = n_abs_fn, .value = 0x40, .info = 0x12, .shndx = 0xFFF1},
       "abs_fn",
       SectionIndex::abs(),
       SymbolBinding::Global},
      {{.name = n_abs_fn, .info = 0x10, .shndx = 0xFFF1}, "abs_fn", SectionIndex::abs(), SymbolBinding::Global},
      {{.name = n_common, .value = 2, .size = 16, .info = 0x11, .shndx = 0xFFF2},
       "common",
       SectionIndex::common(),
       SymbolBinding::Global},
      {{.name = n_undef, .info = 0x10}, "ext", SectionIndex::undef(), SymbolBinding::Global},
      {{.name = n_weak, .info = 0x22, .shndx = 3}, "weak", SectionIndex::idx(0), SymbolBinding::Weak},
      {{.name = n_debug, .shndx = 2}, "in_debug", SectionIndex::idx(SectionIndex::kNoSection), SymbolBinding::Local},
      {{.name = n_beyond, .info = 0xA0, .shndx = 0xFFF3},
       "beyond",
       SectionIndex::idx(SectionIndex::kNoSection),
       SymbolBinding::Local},
      {{.name = n_beyond, .shndx = 8}, "beyond", SectionIndex::idx(SectionIndex::kNoSection), SymbolBinding::Local},
      {{.name = n_ro, .value = 1, .info = 0x01, .shndx = 1}, "ro", SectionIndex::idx(1), SymbolBinding::Local},
      {{.name = n_bad}, "", SectionIndex::undef(), SymbolBinding::Local},
      {{.name = 10000}, "", SectionIndex::undef(), SymbolBinding::Local},
  };
  std::vector<SymbolRecord> records;
  for (const auto& c : cases) records.push_back(c.record);
  b.sections[4].data = symbol_table(records);
  b.sections[4].data.resize(b.sections[4].data.size() + 15, 0xAA);  // not a whole record: ignored
  std::vector<LinkDiagnostic> diags;
  const auto obj = read_elf_object(std::span<const std::uint8_t>(b.build()), "y.o", diags);
  ASSERT_TRUE(obj);
  EXPECT_TRUE(diags.empty());
  ASSERT_EQ(obj->symbols.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const ObjectSymbol& s = obj->symbols[i];
    EXPECT_EQ(s.name, cases[i].name);
    EXPECT_EQ(s.value, cases[i].record.value);
    EXPECT_EQ(s.size, cases[i].record.size);
    EXPECT_EQ(s.section, cases[i].section);
    EXPECT_EQ(s.bind, cases[i].bind);
  }
}

TEST(ElfReader, RelocationsOfModelSectionsOnly) {
  ElfBuilder b;
  b.sections = {
      {.name = ".debug_info", .data = {0, 0, 0, 0}},                     // 1
      {.name = ".text", .flags = kAlloc | kExec, .data = {0, 0, 0, 0}},  // 2
      {.name = ".data", .flags = kAlloc | kWrite, .data = {0, 0}},       // 3
      {.name = ".rela.debug_info", .type = kRela, .data = rela_table({{0, 1, 1, 0}}), .info = 1},
      {.name = ".rela.text",
       .type = kRela,
       .data = rela_table({
           {0, 0, 0, 0},
           {2, 3, 1, 4},
           {4, 1000, 2, -2},
           {6, 0xFFFFFF, 3, 0},
           {8, 1, 4, 0x7FFFFFFF},
           {10, 1, 5, -0x7FFFFFFF - 1},
           {12, 1, 6, 0},
           {14, 1, 0x80, 0},
           {16, 1, 9, 0},
           {18, 1, 7, 0},
           {20, 1, 0xFF, 0},
       }),
       .info = 2},
      {.name = ".rel.data", .type = kRel, .data = {0, 0, 0, 0, 0, 0, 1, 1}, .info = 3},
      {.name = ".rela.nowhere", .type = kRela, .data = rela_table({{0, 1, 1, 0}}), .info = 40},
      // Cut to 16 bits this would read as section 3, the data section.
      {.name = ".rela.far", .type = kRela, .data = rela_table({{0, 1, 1, 0}}), .info = 0x10003},
      {.name = ".rela.data", .type = kRela, .data = rela_table({{1, 2, 2, 0}}), .info = 3},
  };
  b.sections[8].data.resize(b.sections[8].data.size() + 11, 0xEE);  // a partial record is ignored
  std::vector<LinkDiagnostic> diags;
  const auto obj = read_elf_object(std::span<const std::uint8_t>(b.build()), "r.o", diags);
  ASSERT_TRUE(obj);
  // Those of a debugging section are left out quietly; those of sections
  // the file does not have are named.
  EXPECT_EQ(diags, (std::vector<LinkDiagnostic>{
                       {"r.o", "relocation section 7 targets section 40, which does not exist; its 1 relocation is "
                               "ignored",
                        DiagnosticSeverity::Warning},
                       {"r.o", "relocation section 8 targets section 65539, which does not exist; its 1 relocation is "
                               "ignored",
                        DiagnosticSeverity::Warning}}));
  const std::vector<ObjectReloc> want{
      {.offset = 0, .symbol = 0, .addend = 0, .section = 0, .rtype = {RelocKind::kNone, 0}},
      {.offset = 2, .symbol = 3, .addend = 4, .section = 0, .rtype = {RelocKind::k32, 0}},
      {.offset = 4, .symbol = 1000, .addend = -2, .section = 0, .rtype = {RelocKind::k16, 0}},
      {.offset = 6, .symbol = 0xFFFFFF, .addend = 0, .section = 0, .rtype = {RelocKind::k8, 0}},
      {.offset = 8, .symbol = 1, .addend = 0x7FFFFFFF, .section = 0, .rtype = {RelocKind::kPc32, 0}},
      {.offset = 10, .symbol = 1, .addend = -0x7FFFFFFF - 1, .section = 0, .rtype = {RelocKind::kPc16, 0}},
      {.offset = 12, .symbol = 1, .addend = 0, .section = 0, .rtype = {RelocKind::kPc8, 0}},
      {.offset = 14, .symbol = 1, .addend = 0, .section = 0, .rtype = {RelocKind::kSub16, 0}},
      {.offset = 16, .symbol = 1, .addend = 0, .section = 0, .rtype = {RelocKind::kOther, 9}},
      {.offset = 18, .symbol = 1, .addend = 0, .section = 0, .rtype = {RelocKind::kOther, 7}},
      {.offset = 20, .symbol = 1, .addend = 0, .section = 0, .rtype = {RelocKind::kOther, 0xFF}},
      {.offset = 1, .symbol = 2, .addend = 0, .section = 1, .rtype = {RelocKind::k16, 0}},
  };
  EXPECT_EQ(obj->relocs, want);
}

TEST(ElfReader, UnreadableContentsSpoilOnlyTheirPart) {
  struct Case {
    std::size_t elf_index;  // of small_object(): 1 .text .. 5 .strtab
    std::function<void(const ObjectFile&)> check;
  };
  const Case cases[] = {
      {1,
       [](const ObjectFile& o) {
         ASSERT_EQ(o.sections.size(), 3u);
         EXPECT_TRUE(o.sections[0].data.empty());
         EXPECT_EQ(o.sections[0].size, 2u);
         EXPECT_EQ(text_of(o.sections[1].data), std::string_view("\1\2\3\4", 4));
         EXPECT_EQ(o.symbols.size(), 2u);
       }},
      {2,
       [](const ObjectFile& o) {
         ASSERT_EQ(o.sections.size(), 3u);
         EXPECT_TRUE(o.sections[1].data.empty());
         EXPECT_EQ(o.sections[1].size, 4u);
       }},
      {4, [](const ObjectFile& o) { EXPECT_TRUE(o.symbols.empty()); }},
      {5,
       [](const ObjectFile& o) {
         ASSERT_EQ(o.symbols.size(), 2u);
         EXPECT_EQ(o.symbols[1].name, "");
         EXPECT_EQ(o.symbols[1].section, SectionIndex::idx(0));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.elf_index);
    std::vector<std::uint8_t> file = small_object().build();
    const std::size_t h = section_header_at(file, c.elf_index);
    const std::uint32_t size = read_be32(file, h + kShSize).value();
    set_be32(file, h + kShOffset, static_cast<std::uint32_t>(file.size() - 1));
    std::vector<LinkDiagnostic> diags;
    const auto obj = read_elf_object(std::span<const std::uint8_t>(file), "o.o", diags);
    ASSERT_TRUE(obj);
    EXPECT_EQ(diags, (std::vector<LinkDiagnostic>{
                         link_error("o.o", fmt::format("section data out of bounds (off={} size={} file={})",
                                                       file.size() - 1, size, file.size()))}));
    EXPECT_TRUE(has_error_diagnostic(diags));
    c.check(*obj);
  }

  // A relocation section beyond the file is skipped; the next one is read.
  ElfBuilder b;
  b.sections = {
      {.name = ".text", .flags = kAlloc | kExec, .data = {0, 0, 0, 0}},
      {.name = ".rela.a", .type = kRela, .data = rela_table({{0, 1, 1, 0}}), .info = 1},
      {.name = ".rela.b", .type = kRela, .data = rela_table({{2, 1, 2, 0}}), .info = 1},
  };
  std::vector<std::uint8_t> file = b.build();
  set_be32(file, section_header_at(file, 2) + kShOffset, 0xFFFFFFFF);
  std::vector<LinkDiagnostic> diags;
  const auto obj = read_elf_object(std::span<const std::uint8_t>(file), "o.o", diags);
  ASSERT_TRUE(obj);
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_EQ(diags[0].message, fmt::format("section data out of bounds (off=4294967295 size=12 file={})", file.size()));
  ASSERT_EQ(obj->relocs.size(), 1u);
  EXPECT_EQ(obj->relocs[0].offset, 2u);
}

// Sizes in a damaged header must not size the first reservation: twenty
// relocation sections that each claim 4 GiB ask for no more than the cap.
TEST(ElfReader, FirstReservationsAreCapped) {
  ElfBuilder b;
  b.sections = {{.name = ".text", .flags = kAlloc | kExec, .data = {0, 0, 0, 0}}};
  for (int i = 0; i < 20; ++i) {
    b.sections.push_back({.name = ".rela.text", .type = kRela, .data = rela_table({{0, 1, 1, 0}}), .info = 1});
  }
  std::vector<std::uint8_t> file = b.build();
  for (std::size_t i = 2; i <= 21; ++i) set_be32(file, section_header_at(file, i) + kShSize, 0xFFFFFFF0);
  std::vector<LinkDiagnostic> diags;
  const auto obj = read_elf_object(std::span<const std::uint8_t>(file), "big.o", diags);
  ASSERT_TRUE(obj);
  EXPECT_EQ(diags.size(), 20u);
  EXPECT_TRUE(obj->relocs.empty());
  EXPECT_LE(obj->relocs.capacity(), 65536u);
}

// The model's views stay valid after the caller's input is gone: read from
// a buffer, free it, then touch every byte the model shows (AddressSanitizer
// reports a view into freed memory).
TEST(ElfReader, TheModelOutlivesTheInput) {
  std::optional<ObjectFile> obj;
  std::vector<LinkDiagnostic> diags;
  {
    auto input = std::make_unique<std::vector<std::uint8_t>>(small_object().build());
    obj = read_elf_object(std::span<const std::uint8_t>(*input), "t.o", diags);
    std::fill(input->begin(), input->end(), 0xDD);
  }
  ASSERT_TRUE(obj);
  const ObjectFile copy = *obj;
  obj.reset();
  std::string seen;
  for (const auto& s : copy.sections) seen += std::string(s.name) + "=" + std::string(text_of(s.data)) + ";";
  for (const auto& s : copy.symbols) seen += std::string(s.name) + ";";
  EXPECT_EQ(seen, ".text=\x4E\x75;.data=\1\2\3\4;.bss=;;main;");
  EXPECT_EQ(copy.name, "t.o");

  // Handed a shared buffer, the reader keeps it instead of copying.
  const SharedBytes shared = share_bytes(small_object().build());
  const auto obj2 = read_elf_object(shared, "t.o", diags);
  ASSERT_TRUE(obj2);
  EXPECT_EQ(obj2->storage, shared);
  EXPECT_GE(obj2->sections[0].data.data(), shared->data());
  EXPECT_LE(obj2->sections[0].data.data() + obj2->sections[0].data.size(), shared->data() + shared->size());
  EXPECT_TRUE(diags.empty());
}

TEST(ElfReader, DiagnosticsAreAppendedNeverCleared) {
  std::vector<LinkDiagnostic> diags{link_error("", "earlier")};
  EXPECT_FALSE(read_elf_object(SharedBytes{}, "n.o", diags));
  EXPECT_EQ(diags, (std::vector<LinkDiagnostic>{link_error("", "earlier"), link_error("n.o", "ELF file too short")}));
}

}  // namespace
}  // namespace vq::link
