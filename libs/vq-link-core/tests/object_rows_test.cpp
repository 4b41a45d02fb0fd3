/*
 * Checks the texts that listings of an object file are made of: names of types and sections,
 * relocation targets, notes by position, and the rows that gather them. Most tests start from the
 * object built by `sample`, take their own copy and add the odd entries they need, so no state
 * passes between them. Bad indexes are part of the data throughout, because a reference to a
 * section or symbol that doesn't exist has to give a readable text. One test goes through the DRI
 * reader instead, to show that the section symbols it makes are named like those of an ELF file.
 */
#include "vq/link/object_rows.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vq/base/bytes.hpp"
#include "vq/link/dri_reader.hpp"

namespace vq::link {
namespace {

// Two sections (".text" at $100, 16 bytes; ".data" at 0, 8 bytes) and ten
// symbols, as an ELF reader leaves them: symbol 0 is the null symbol.
ObjectFile sample() {
  ObjectFile o;
  o.sections = {
      ObjectSection{.name = ".text", .size = 16, .align = 2, .flags = 6, .addr = 0x100, .offset = 52,
                    .kind = SectionKind::Text},
      ObjectSection{.name = ".data", .size = 8, .align = 4, .flags = 3, .offset = 68, .kind = SectionKind::Data},
  };
  // The values sit around the limits of `.text`, which runs from $100 to $110: one below the
  // start, one at it, one at the end and one above. Tests refer to these symbols by index, so new
  // ones belong at the end.
  o.symbols = {
      ObjectSymbol{},                                                                       // 0: null
      ObjectSymbol{.section = SectionIndex::idx(1)},                                        // 1: section symbol
      ObjectSymbol{.name = "end", .value = 0x110, .section = SectionIndex::idx(0)},         // 2: at the end
      ObjectSymbol{.name = "past", .value = 0x111, .section = SectionIndex::idx(0)},        // 3: one above
      ObjectSymbol{.name = "b", .value = 0x104, .section = SectionIndex::idx(0)},           // 4
      ObjectSymbol{.name = "a", .value = 0x104, .section = SectionIndex::idx(0)},           // 5: same value as b
      ObjectSymbol{.name = "start", .value = 0x100, .section = SectionIndex::idx(0),
                   .bind = SymbolBinding::Global},                                          // 6
      ObjectSymbol{.name = "below", .value = 0xFF, .section = SectionIndex::idx(0)},        // 7
      ObjectSymbol{.name = "ext", .section = SectionIndex::undef(), .bind = SymbolBinding::Weak},  // 8
      ObjectSymbol{.section = SectionIndex::idx(7)},                                        // 9: no such section
  };
  // Out of order on purpose: offset 6 comes before 2 and occurs twice, which shows whether a
  // function sorts or keeps the table order. Symbol 1000 and section 9 don't exist.
  o.relocs = {
      {.offset = 6, .symbol = 8, .addend = 0, .section = 0, .rtype = {RelocKind::k32, 0}},
      {.offset = 2, .symbol = 1, .addend = 4, .section = 0, .rtype = {RelocKind::k32, 0}},
      {.offset = 6, .symbol = 0, .addend = -2, .section = 0, .rtype = {RelocKind::kPc16, 0}},
      {.offset = 0, .symbol = 1000, .addend = 0, .section = 1, .rtype = {RelocKind::kOther, 42}},
      {.offset = 4, .symbol = 9, .addend = 1, .section = 9, .rtype = {RelocKind::kSub16, 0}},
  };
  return o;
}

TEST(ObjectNames, FixedTables) {
  struct Case {
    std::uint8_t code;
    const char* name;
  };
  // Codes on both sides of the known ranges (7 and 0x81) must fall back to the common text.
  const Case types[] = {{0, "R_68K_NONE"},  {1, "R_68K_32"},   {2, "R_68K_16"},      {3, "R_68K_8"},
                        {4, "R_68K_PC32"},  {5, "R_68K_PC16"}, {6, "R_68K_PC8"},     {0x80, "R_68K_SUB16"},
                        {0x81, "R_68K_<other>"}, {7, "R_68K_<other>"}};
  for (const auto& c : types) EXPECT_EQ(reloc_type_name({c.code, 0}), c.name) << int(c.code);
  // An ELF type without a kind of its own is mapped first and then named, and must end at the same
  // fallback.
  EXPECT_EQ(reloc_type_name(RelocKind::from_elf_type(9)), "R_68K_<other>");

  const std::pair<std::uint16_t, const char*> e_types[] = {
      {0, "ET_UNKNOWN"}, {1, "ET_REL"}, {2, "ET_EXEC"}, {3, "ET_DYN"}, {4, "ET_UNKNOWN"}, {0xFFFF, "ET_UNKNOWN"}};
  for (const auto& [v, name] : e_types) EXPECT_EQ(e_type_name(v), name) << v;

  EXPECT_EQ(section_kind_name(SectionKind::Text), "TEXT");
  EXPECT_EQ(section_kind_name(SectionKind::Data), "DATA");
  EXPECT_EQ(section_kind_name(SectionKind::Bss), "BSS");
  EXPECT_EQ(section_kind_name(SectionKind::Other), "OTHER");
  EXPECT_EQ(binding_name(SymbolBinding::Local), "local");
  EXPECT_EQ(binding_name(SymbolBinding::Global), "global");
  EXPECT_EQ(binding_name(SymbolBinding::Weak), "weak");
}

TEST(ObjectNames, SectionReferences) {
  const ObjectFile o = sample();
  // `display` depends on the index alone, while `column` is looked up in the object. So `Idx(1)`
  // becomes `.data`, and both absolute tags share `ABS`.
  struct Case {
    SectionIndex index;
    const char* display;
    const char* column;
  };
  // The sample has sections 0 and 1, so index 2 is the first bad one. 65535 is an ordinary bad
  // index here and gets no special text.
  const Case cases[] = {
      {SectionIndex::undef(), "Undef", "UNDEF"},
      {SectionIndex::abs(), "Abs", "ABS"},
      {SectionIndex::abs_storage(), "AbsStorage", "ABS"},
      {SectionIndex::common(), "Common", "COMMON"},
      {SectionIndex::idx(1), "Idx(1)", ".data"},
      {SectionIndex::idx(2), "Idx(2)", "<bad section 2>"},
      {SectionIndex::idx(SectionIndex::kNoSection), "Idx(65535)", "<bad section 65535>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fmt_section_index(c.index), c.display);
    EXPECT_EQ(symbol_section_text(o, c.index), c.column) << c.display;
  }
}

TEST(ObjectNames, RelocationTargets) {
  ObjectFile o = sample();
  // This becomes symbol 10, and the one added below becomes 11, in the unnamed section 2. Index 12
  // is then the first past the end.
  o.symbols.push_back(ObjectSymbol{.section = SectionIndex::abs()});
  o.sections.push_back(ObjectSection{});  // a section without a name
  o.symbols.push_back(ObjectSymbol{.section = SectionIndex::idx(2)});
  struct Case {
    std::uint32_t symbol;
    std::int32_t addend;
    const char* text;
  };
  // The addend is written with its sign and left out at zero, also behind a text for a bad
  // reference. INT32_MIN is included because its positive counterpart doesn't fit in 32 bits, so
  // negating it to print the digits would overflow.
  const Case cases[] = {
      {0, 0, "<section Undef>"},   // the ELF null symbol
      {1, 4, ".data+4"},           // a section symbol names its section
      {8, 0, "ext"},               // a zero addend adds nothing
      {8, -2, "ext-2"},
      {8, INT32_MIN, "ext-2147483648"},
      {9, 1, "<bad section 7>+1"},
      {10, 0, "<section Abs>"},
      {11, 0, ""},                 // the section's own empty name
      {12, 0, "<bad sym 12>"},
      {1000, 5, "<bad sym 1000>+5"},
  };
  for (const auto& c : cases) {
    const ObjectReloc r{.symbol = c.symbol, .addend = c.addend};
    EXPECT_EQ(symbol_with_addend(o, r), c.text) << c.symbol;
  }
}

TEST(ObjectNames, DriSectionSymbolsNameTheirSection) {
  // Three longs in the text, relocated; the reader finds their section by
  // the value each holds: text, data, bss.
  std::vector<std::uint8_t> file;
  put_be16(file, 0x601A);
  // Sizes of 12 bytes of text, 4 of data and 4 of bss, with no symbol table, so every name in the
  // result has to come from the sections.
  for (const std::uint32_t v : {12u, 4u, 4u, 0u, 0u, 0u}) put_be32(file, v);
  put_be16(file, 0);
  // The first three longs are the text. Text covers 0 to 11, data 12 to 15 and bss starts at 16,
  // so the values 0, 12 and 16 each hit the first byte of a segment. The last long is the data.
  for (const std::uint32_t v : {0u, 12u, 16u, 0u}) put_be32(file, v);
  // One word for each of the eight words of the image: three relocated longs, then two zeros for
  // the data.
  for (const int w : {5, 1, 5, 1, 5, 1, 0, 0}) put_be16(file, static_cast<std::uint16_t>(w));
  std::vector<LinkDiagnostic> diags;
  const auto obj = read_dri_object(std::span<const std::uint8_t>(file), "d.o", diags);
  ASSERT_TRUE(obj) << (diags.empty() ? "" : diags.front().message);
  std::vector<std::string> targets;
  for (const RelocRow& r : relocation_rows(*obj)) targets.push_back(r.symbol);
  EXPECT_EQ(targets, (std::vector<std::string>{".text", ".data", ".bss"}));
}

TEST(ObjectNames, SectionSymbolsTakeTheEndButNotBeyond) {
  const ObjectFile o = sample();
  std::vector<std::string> names;
  // The result is sorted by value, since `start` comes last in the table but first here. `past` at
  // $111 and `below` at $FF are left out, while `end` at $110 is kept although it lies one byte
  // behind the contents.
  for (const ObjectSymbol* s : section_symbols(o, 0)) names.emplace_back(s->name);
  // "b" and "a" share a value and keep their table order.
  EXPECT_EQ(names, (std::vector<std::string>{"start", "b", "a", "end"}));
  EXPECT_TRUE(section_symbols(o, 1).empty());  // its only symbol has no name
  // A section that doesn't exist gives an empty list, not an error.
  EXPECT_TRUE(section_symbols(o, 5).empty());

  // The end saturates rather than wrapping below the start.
  ObjectFile top;
  // $FFFFFFF0 + $20 would wrap to $10, below the start, and no symbol could lie between the two.
  // Held at $FFFFFFFF, the end still takes in `last`; `low` at 4 stays out.
  top.sections = {ObjectSection{.name = "hi", .size = 0x20, .addr = 0xFFFFFFF0}};
  top.symbols = {ObjectSymbol{.name = "last", .value = 0xFFFFFFFF, .section = SectionIndex::idx(0)},
                 ObjectSymbol{.name = "first", .value = 0xFFFFFFF0, .section = SectionIndex::idx(0)},
                 ObjectSymbol{.name = "low", .value = 4, .section = SectionIndex::idx(0)}};
  names.clear();
  for (const ObjectSymbol* s : section_symbols(top, 0)) names.emplace_back(s->name);
  EXPECT_EQ(names, (std::vector<std::string>{"first", "last"}));
}

TEST(ObjectNames, RelocationNotesAndComments) {
  const ObjectFile o = sample();
  const RelocationNotes notes = relocation_notes(o, 0);
  // Positions count from the section's start even though it sits at $100;
  // two relocations at one position keep their table order.
  const RelocationNotes want{{2, {"R_68K_32 .data+4"}}, {6, {"R_68K_32 ext", "R_68K_PC16 <section Undef>-2"}}};
  EXPECT_EQ(notes, want);
  // A bad symbol still gets its note. The relocation for section 9 appears under neither section.
  EXPECT_EQ(relocation_notes(o, 1), (RelocationNotes{{0, {"R_68K_<other> <bad sym 1000>"}}}));

  struct Case {
    std::uint32_t start, end;
    const char* text;
  };
  // The range takes in its start but not its end: 0 to 2 misses the note at 2, and 2 to 3 has it.
  // Notes from several positions are joined in ascending order, and a reversed range such as 6 to
  // 2 gives nothing.
  const Case cases[] = {
      {0, 2, ""},
      {3, 6, ""},
      {2, 3, "  ; R_68K_32 .data+4"},
      {6, 7, "  ; R_68K_32 ext, R_68K_PC16 <section Undef>-2"},
      {0, 16, "  ; R_68K_32 .data+4, R_68K_32 ext, R_68K_PC16 <section Undef>-2"},
      {6, 2, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(relocation_comment(notes, c.start, c.end), c.text) << c.start << "-" << c.end;

  // A linked file gives each field's address: the same code linked at $100
  // has the same notes at the same positions.
  ObjectFile linked = sample();
  // Type 2 is `ET_EXEC`. Offsets are then addresses, so 2 and 6 become $102 and $106, and the
  // section's $100 has to be taken off again to reach the same positions.
  linked.e_type = 2;
  for (ObjectReloc& r : linked.relocs) {
    if (r.section == 0) r.offset += 0x100;
  }
  EXPECT_EQ(relocation_notes(linked, 0), want);
  for (const ObjectReloc& r : linked.relocs) {
    if (r.section == 0) {
      EXPECT_EQ(relocation_position(linked, r), r.offset - 0x100);
    }
  }
}

TEST(ObjectRows, OneRowPerEntryInModelOrder) {
  ObjectFile o = sample();
  o.sections.push_back(ObjectSection{.name = ".text", .size = 40, .kind = SectionKind::Text});
  o.sections.push_back(ObjectSection{.name = ".comment", .size = 9, .kind = SectionKind::Other});
  const ObjectRows rows = object_rows(o);
  // Sections without an alignment of their own show the default of 1. Both `.text` sections keep a
  // row; rows aren't merged by name.
  EXPECT_EQ(rows.sections, (std::vector<SectionRow>{
                               {".text", "TEXT", 16, 2, 6, 0, 0x100, 52},
                               {".data", "DATA", 8, 4, 3, 0, 0, 68},
                               {".text", "TEXT", 40, 1, 0, 0, 0, 0},
                               {".comment", "OTHER", 9, 1, 0, 0, 0, 0},
                           }));
  ASSERT_EQ(rows.symbols.size(), o.symbols.size());
  EXPECT_EQ(rows.symbols[0], (SymbolRow{"", "local", "UNDEF", 0, 0}));
  EXPECT_EQ(rows.symbols[6], (SymbolRow{"start", "global", ".text", 0x100, 0}));
  EXPECT_EQ(rows.symbols[8], (SymbolRow{"ext", "weak", "UNDEF", 0, 0}));
  EXPECT_EQ(rows.symbols[9], (SymbolRow{"", "local", "<bad section 7>", 0, 0}));
  // The rows keep the table's order of offsets 6, 2, 6, unlike the notes, which go by position.
  // The section column uses the same fallback text as the symbol column.
  EXPECT_EQ(rows.relocs, (std::vector<RelocRow>{
                             {".text", "ext", "R_68K_32", 6, 0},
                             {".text", ".data", "R_68K_32", 2, 4},
                             {".text", "<section Undef>", "R_68K_PC16", 6, -2},
                             {".data", "<bad sym 1000>", "R_68K_<other>", 0, 0},
                             {"<bad section 9>", "<bad section 7>", "R_68K_SUB16", 4, 1},
                         }));
  // The rows own their texts: they stay when the model's bytes go.
  const std::string name = rows.symbols[6].name;
  o = ObjectFile{};
  EXPECT_EQ(name, "start");

  // A later TEXT section of the same name replaces an earlier one.
  EXPECT_EQ(text_section_sizes(rows), (std::map<std::string, std::uint32_t>{{".text", 40}}));
}

}  // namespace
}  // namespace vq::link
