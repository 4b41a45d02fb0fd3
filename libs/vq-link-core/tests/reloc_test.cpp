// Relocation of a linked image: values, range checks, the 16-bit
// difference pairs, the fixup list and the messages of malformed objects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vq/link/reloc.hpp"

namespace vq::link {
namespace {

using Bytes = std::vector<std::uint8_t>;

// What one run of link() leaves behind. `text` and `data` are the sections of r.o after
// relocation, so tests index them by section offset, while `fixups` holds image offsets.
// `messages` collects the diagnostics of symbol collection as well as those of relocation, so an
// empty list vouches for both steps.
struct Linked {
  Bytes text, data;
  std::vector<std::uint32_t> fixups;
  std::vector<std::string> messages;
};

// One object: a 32-byte text section (index 0), a 16-byte data section
// (1) and an 8-byte bss (2), all after `text_before` bytes of an earlier
// object's text; symbols: 0 null, 1 "abs" = `abs_value`, 2 "t" at text+4,
// 3 the unnamed data section symbol, 4 "x" undefined, 5 "d" at data+3.
Linked link(std::vector<ObjectReloc> relocs, std::uint32_t abs_value = 0x1234, std::uint32_t text_before = 0,
            std::uint32_t base = 0) {
  // The fill bytes make untouched fields visible: a field that a rejected relocation left alone
  // still reads 0xAA.
  const Bytes text(32, 0xAA), data(16, 0xBB);
  std::vector<ObjectFile> objects;
  if (text_before != 0) {
    ObjectFile first;
    first.name = "first.o";
    first.sections = {{.name = ".text", .size = text_before, .align = 1, .kind = SectionKind::Text}};
    objects.push_back(first);
  }
  ObjectFile o;
  o.name = "r.o";
  o.sections = {{.name = ".text", .data = text, .size = 32, .align = 2, .kind = SectionKind::Text},
                {.name = ".data", .data = data, .size = 16, .align = 2, .kind = SectionKind::Data},
                {.name = ".bss", .size = 8, .align = 2, .kind = SectionKind::Bss}};
  o.symbols = {{},
               {.name = "abs", .value = abs_value, .section = SectionIndex::abs(), .bind = SymbolBinding::Global},
               {.name = "t", .value = 4, .section = SectionIndex::idx(0), .bind = SymbolBinding::Global},
               {.name = "", .value = 0, .section = SectionIndex::idx(1)},
               {.name = "x", .section = SectionIndex::undef(), .bind = SymbolBinding::Global},
               {.name = "d", .value = 3, .section = SectionIndex::idx(1), .bind = SymbolBinding::Global}};
  o.relocs = std::move(relocs);
  objects.push_back(o);
  // "x" is defined by a third object, at its text offset 2.
  ObjectFile defining;
  defining.name = "x.o";
  defining.sections = {{.name = ".text", .size = 4, .align = 2, .kind = SectionKind::Text}};
  defining.symbols = {{.name = "x", .value = 2, .section = SectionIndex::idx(0), .bind = SymbolBinding::Global}};
  objects.push_back(defining);

  std::vector<LinkDiagnostic> diags;
  GlobalSymbolTable table;
  // The number passed with an object is its index in `objects`, the same vector that placement and
  // relocation take. Symbols of the whole list go in before any field is patched, because r.o
  // refers to "x" and x.o, which defines it, comes later.
  for (std::size_t i = 0; i < objects.size(); ++i) add_object_symbols(table, objects[i], static_cast<std::uint32_t>(i), diags);
  LinkLayout layout = place_all_sections(objects, 1);
  // The base is set after placement, so `data_start` and the placed offsets still count from the
  // start of the image. It is added to symbol addresses, not to positions in the `text` buffer.
  layout.base = base;
  const auto index = build_placement_index(layout.placed, objects.size());
  Linked out;
  out.text.assign(layout.data_start, 0);
  // Just the bytes of r.o are copied in; the ranges of first.o and x.o stay zero. at() throws if
  // `text_before` does not match the size of the laid-out text, instead of writing past the
  // buffer.
  for (std::size_t i = 0; i < text.size(); ++i) out.text.at(text_before + i) = text[i];
  out.data = data;
  out.fixups = apply_link_relocations(objects, layout, *index, table, out.text, out.data, diags);
  for (const auto& d : diags) out.messages.push_back(format_link_diagnostic(d));
  // Cuts the image back to r.o's own text. With `text_before` = 6 the buffer has 6 + 32 + 4 = 42
  // bytes: the erase leaves 36 and the resize drops the 4 bytes of x.o.
  out.text.erase(out.text.begin(), out.text.begin() + text_before);
  out.text.resize(32);
  return out;
}

// `kind` is the raw ELF type number and not an enumerator, so the tests can also pass 0 and the
// unsupported 9. `section` is the index of the section being patched, the text by default.
ObjectReloc rel(std::uint8_t kind, std::uint32_t offset, std::uint32_t symbol, std::int32_t addend = 0,
                std::uint16_t section = 0) {
  return ObjectReloc{.offset = offset, .symbol = symbol, .addend = addend, .section = section,
                     .rtype = RelocKind::from_elf_type(kind)};
}

// There is no bounds check: `at + n` must not exceed the size of `b`.
Bytes field(const Bytes& b, std::size_t at, std::size_t n) { return Bytes(b.begin() + at, b.begin() + at + n); }

constexpr std::uint8_t k32 = 1, k16 = 2, k8 = 3, kPc32 = 4, kPc16 = 5, kPc8 = 6, kSub16 = 0x80;

// The text of r.o starts at image offset 0 and the base is 0, so the field at offset 8 also has
// address 8. A PC-relative value is therefore symbol + addend - 8. An absolute 16-bit field takes
// 0 to 0xFFFF and 0xFFFF8000 to 0xFFFFFFFF, the values that zero or sign extension gives back;
// PC-relative fields take the signed range alone.
TEST(Relocation, ValuesAndRanges) {
  struct Case {
    const char* what;
    ObjectReloc reloc;
    std::uint32_t abs_value;
    Bytes field;  // the 4 bytes at offset 8 of the text afterwards
    const char* message;
  };
  const std::string fit16 =
      "r.o: error: absolute reference to 'abs' resolves to {}, which does not fit the {}-bit field (it is neither "
      "zero- nor sign-extendable to 32 bits)";
  // fmt::runtime is needed because `fit16` is a run-time string, which fmt cannot check while
  // compiling.
  const auto misfit = [&](const char* u, int bits) { return fmt::format(fmt::runtime(fit16), u, bits); };
  // The rows below keep bare pointers from c_str(), so these strings must be named and outlive the
  // table.
  const std::string m16a = misfit("0x10000", 16), m16b = misfit("0xffff7fff", 16);
  const std::string m8a = misfit("0x100", 8), m8b = misfit("0xffffff7f", 8);
  // The PC-relative edges, traced: "PC16 smallest" is 0x10 + (-32768 + 8 - 0x10) - 8 = -32768,
  // "PC8 smallest" is 4 - 124 - 8 = -128, and an addend one lower gives the rejected -129. "32
  // negative addend" wraps: 0x78 - 0x79 is 0xFFFFFFFF. The row "none" names symbol 99, far past
  // the six symbols of r.o, and still expects silence: type 0 is skipped before its symbol is
  // examined.
  const Case cases[] = {
      {"32 absolute", rel(k32, 8, 1, 2), 0x12345678, {0x12, 0x34, 0x56, 0x7A}, nullptr},
      {"32 negative addend", rel(k32, 8, 1, -0x79), 0x78, {0xFF, 0xFF, 0xFF, 0xFF}, nullptr},
      {"16 top of the zero range", rel(k16, 8, 1), 0xFFFF, {0xFF, 0xFF, 0xAA, 0xAA}, nullptr},
      {"16 bottom of the sign range", rel(k16, 8, 1), 0xFFFF8000, {0x80, 0x00, 0xAA, 0xAA}, nullptr},
      {"16 one past zero", rel(k16, 8, 1), 0x10000, {0xAA, 0xAA, 0xAA, 0xAA}, m16a.c_str()},
      {"16 one below sign", rel(k16, 8, 1), 0xFFFF7FFF, {0xAA, 0xAA, 0xAA, 0xAA}, m16b.c_str()},
      {"8 top", rel(k8, 8, 1), 0xFF, {0xFF, 0xAA, 0xAA, 0xAA}, nullptr},
      {"8 sign", rel(k8, 8, 1), 0xFFFFFF80, {0x80, 0xAA, 0xAA, 0xAA}, nullptr},
      {"8 one past", rel(k8, 8, 1), 0x100, {0xAA, 0xAA, 0xAA, 0xAA}, m8a.c_str()},
      {"8 one below", rel(k8, 8, 1), 0xFFFFFF7F, {0xAA, 0xAA, 0xAA, 0xAA}, m8b.c_str()},
      // "t" is at 4: from the field at 8 that is -4, plus the addend.
      {"PC32", rel(kPc32, 8, 2, -2), 0, {0xFF, 0xFF, 0xFF, 0xFA}, nullptr},
      {"PC16 largest", rel(kPc16, 8, 1, 0), 32767 + 8, {0x7F, 0xFF, 0xAA, 0xAA}, nullptr},
      {"PC16 smallest", rel(kPc16, 8, 1, -32768 + 8 - 0x10), 0x10, {0x80, 0x00, 0xAA, 0xAA}, nullptr},
      {"PC16 one past", rel(kPc16, 8, 1, 0), 32768 + 8, {0xAA, 0xAA, 0xAA, 0xAA},
       "r.o: error: PC-relative displacement to 'abs' is 32768 bytes, which does not fit in the 16-bit field the "
       "instruction reserved for it"},
      {"PC8 largest", rel(kPc8, 8, 1), 127 + 8, {0x7F, 0xAA, 0xAA, 0xAA}, nullptr},
      {"PC8 smallest", rel(kPc8, 8, 2, -124), 0, {0x80, 0xAA, 0xAA, 0xAA}, nullptr},
      {"PC8 one below", rel(kPc8, 8, 2, -125), 0, {0xAA, 0xAA, 0xAA, 0xAA},
       "r.o: error: PC-relative displacement to 't' is -129 bytes, which does not fit in the 8-bit field the "
       "instruction reserved for it"},
      {"type 9", rel(9, 8, 4), 0, {0xAA, 0xAA, 0xAA, 0xAA},
       "r.o: error: relocation type 9 against 'x' is not supported by this linker; the field would be left at its "
       "placeholder value"},
      {"none", rel(0, 8, 99), 0, {0xAA, 0xAA, 0xAA, 0xAA}, nullptr},
  };
  for (const auto& c : cases) {
    const Linked l = link({c.reloc}, c.abs_value);
    // Four bytes are compared even for narrow fields, so a write that spills past an 8- or 16-bit
    // field fails, as does a partial write by a rejected relocation.
    EXPECT_EQ(field(l.text, 8, 4), c.field) << c.what;
    EXPECT_EQ(l.messages, c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{}) << c.what;
    // No row yields a fixup: neither an absolute symbol nor a PC-relative field has to change when
    // the image is loaded elsewhere.
    EXPECT_TRUE(l.fixups.empty()) << c.what;
  }
}

// An R_68K_16 directly followed by an R_68K_SUB16 at the same offset is resolved as one value, the
// first target minus the second. The range check applies to that difference and not to either
// half.
TEST(Relocation, DifferencePairs) {
  // "d" (data+3, the data at 32+8+... ) minus "t": the R_68K_16 alone
  // would not fit, the difference does.
  Linked l = link({rel(k16, 8, 1, 0x7FFF0000), rel(kSub16, 8, 1, 0x7FFF0000 - 0x10)});
  // Both halves use symbol 1, which is 0x1234: 0x7FFF1234 - 0x7FFF1224 = 0x10.
  EXPECT_EQ(field(l.text, 8, 2), (Bytes{0x00, 0x10}));
  // gtest evaluates the streamed operand just when the expectation fails, so `messages[0]` is not
  // touched while the list is empty.
  EXPECT_TRUE(l.messages.empty()) << l.messages[0];

  const std::string apart =
      "r.o: error: R_68K_SUB16 at offset 0x4 against 'x' is not immediately preceded by an R_68K_16 at the same "
      "offset. The pair encodes one symbol difference and is meaningless apart; the object is malformed or its "
      "relocations were reordered.";
  // Three ways to break a pair: no predecessor, an R_68K_16 at another offset, and a predecessor
  // at the right offset but of another type. The predecessor is still applied as an ordinary
  // relocation, with "abs" set to 0 so that it fits and adds no message of its own.
  for (const auto& relocs : {std::vector<ObjectReloc>{rel(kSub16, 4, 4)},
                             std::vector<ObjectReloc>{rel(k16, 6, 1), rel(kSub16, 4, 4)},
                             std::vector<ObjectReloc>{rel(k32, 4, 1), rel(kSub16, 4, 4)}}) {
    l = link(relocs, 0);
    EXPECT_EQ(l.messages, std::vector<std::string>{apart});
    // Bytes 4 and 5 are checked for the lone entry only; in the last list the 32-bit relocation at
    // offset 4 rewrites them.
    if (relocs.size() == 1) {
      EXPECT_EQ(field(l.text, 4, 2), (Bytes{0xAA, 0xAA}));
    }
  }
  // 0x9000 - 4 = 36860. As a plain 16-bit absolute value 0x9000 would be accepted, but a
  // difference must fit the signed range. The message names the subtracted symbol, 't'.
  l = link({rel(k16, 8, 1), rel(kSub16, 8, 2)}, 0x9000);
  EXPECT_EQ(l.messages, std::vector<std::string>{
                            "r.o: error: the displacement is 36860 bytes, which a 16-bit field cannot hold "
                            "(-32768..=32767). 't' and the symbol it is measured from ended up too far apart; move "
                            "them into the same region or use absolute addressing."});
}

TEST(Relocation, FixupsAndOddAddresses) {
  // After 6 bytes of another object's text; base 0x100 moves the fixups.
  Linked l = link({rel(k32, 8, 2), rel(k32, 8, 2), rel(k32, 0, 5, 0, 1), rel(k32, 12, 1), rel(k32, 4, 3)}, 0x11, 6);
  // The text ends with x.o's 4 bytes at 38, the data starts at 42; text
  // field 8 is image 14.
  EXPECT_EQ(l.fixups, (std::vector<std::uint32_t>{10, 14, 14, 42}));
  // The field becomes 10 although it held 0xAA bytes and is relocated twice: the value comes from
  // symbol and addend alone and replaces the old content.
  EXPECT_EQ(field(l.text, 8, 4), (Bytes{0, 0, 0, 10}));
  EXPECT_EQ(field(l.data, 0, 4), (Bytes{0, 0, 0, 42 + 3}));
  EXPECT_EQ(field(l.text, 12, 4), (Bytes{0, 0, 0, 0x11}));  // absolute: written, not listed
  EXPECT_TRUE(l.messages.empty());

  // An odd field: the value is written, an error names the pointer, no fixup.
  l = link({rel(k32, 1, 3), rel(k32, 9, 2), rel(k32, 17, 1)});
  EXPECT_EQ(field(l.text, 1, 4), (Bytes{0, 0, 0, 36}));  // the data, after x.o's text
  EXPECT_TRUE(l.fixups.empty());
  // ASSERT stops the test here on a wrong count, before the indexing below could run past the end.
  ASSERT_EQ(l.messages.size(), 2u);
  // The section symbol has no name, so the text falls back to "a pointer"; the next message quotes
  // `t`.
  EXPECT_TRUE(l.messages[0].starts_with("r.o: error: cannot relocate a pointer at image offset 0x1: a 32-bit "
                                        "relocation must land on an even address"))
      << l.messages[0];
  EXPECT_TRUE(l.messages[1].starts_with("r.o: error: cannot relocate `t` at image offset 0x9:")) << l.messages[1];
  EXPECT_NE(l.messages[0].find("address \u2014 the program would fault"), std::string::npos);
}

// A field must end within its section: 30 + 4 exceeds 32, while 31 + 1 just fits. In the bss
// offset 100 passes although the section has 8 bytes. Section 7 does not exist, so its relocation
// is dropped before the bad symbol is noticed. In the last row the data starts at image offset 36,
// and 36 + 0xFFFFFFF0 no longer fits 32 bits.
TEST(Relocation, BoundsAndMalformedObjects) {
  struct Case {
    const char* what;
    ObjectReloc reloc;
    const char* message;
  };
  const Case cases[] = {
      {"32 at size - 2", rel(k32, 30, 1), "r.o: error: R_68K_32 offset 30 out of section bounds"},
      {"16 at size - 1", rel(k16, 31, 1), "r.o: error: R_68K_16 offset 31 out of section bounds"},
      {"8 at size - 1", rel(k8, 31, 1), nullptr},
      {"8 at size", rel(k8, 32, 1), "r.o: error: R_68K_8 offset 32 out of section bounds"},
      {"PC16 at size - 1", rel(kPc16, 31, 2), "r.o: error: R_68K_PC16 offset 31 out of section bounds"},
      {"symbol past the table", rel(k32, 0x10, 99),
       "r.o: error: relocation at offset 0x10 names symbol index 99, which is past the end of the symbol table; the "
       "object is malformed"},
      {"null symbol", rel(k32, 0x10, 0),
       "r.o: error: relocation at offset 0x10 is against the null symbol, which names nothing and cannot be "
       "resolved; the object is malformed"},
      // In the bss nothing is written, only the symbol checks apply.
      {"bss", rel(k32, 100, 1, 0, 2), nullptr},
      {"bss with a bad symbol", rel(k32, 0, 99, 0, 2),
       "r.o: error: relocation at offset 0x0 names symbol index 99, which is past the end of the symbol table; the "
       "object is malformed"},
      {"unplaced section", rel(k32, 0, 99, 0, 7), nullptr},
      {"past the address space", rel(k32, 0xFFFFFFF0, 1, 0, 1),
       "r.o: error: relocation offset 0xfffffff0 overflows the image address space; the object is malformed"},
  };
  for (const auto& c : cases) {
    // With a base of 0x100 the reported offsets remain those of the relocation entries.
    const Linked l = link({c.reloc}, 0x12, 0, 0x100);
    EXPECT_EQ(l.messages, c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{}) << c.what;
    EXPECT_TRUE(l.fixups.empty()) << c.what;
  }
}

// The relocations of `a` are handled first but land at 8 and 12, behind those of `b`, so the
// fixups must be put in order afterwards.
TEST(Relocation, ObjectsPlacedOutOfOrderGiveAscendingFixups) {
  ObjectFile a, b;
  const Bytes text(8, 0);
  for (ObjectFile* o : {&a, &b}) {
    o->name = "o";
    o->sections = {{.name = ".text", .data = text, .size = 8, .align = 2, .kind = SectionKind::Text}};
    o->symbols = {{}, {.name = "", .section = SectionIndex::idx(0)}};
    o->relocs = {{.offset = 0, .symbol = 1, .rtype = {RelocKind::k32}}, {.offset = 4, .symbol = 1, .rtype = {RelocKind::k32}}};
  }
  const std::vector<ObjectFile> objects{a, b};
  LinkLayout layout = place_all_sections(objects, 1);
  move_entry_section_first(layout, 1, 0, 4);
  // The index is built after the move, so that it describes the final positions.
  const auto index = build_placement_index(layout.placed, 2);
  Bytes t(layout.data_start, 0), d;
  std::vector<LinkDiagnostic> diags;
  // An empty symbol table is enough, because both objects refer just to their own unnamed section
  // symbol.
  const auto fixups = apply_link_relocations(objects, layout, *index, GlobalSymbolTable{}, t, d, diags);
  EXPECT_EQ(fixups, (std::vector<std::uint32_t>{0, 4, 8, 12}));
  // Each object's fields point at its own section: b's at 0, a's at 8.
  EXPECT_EQ(t, (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 8}));
}

// Looks at the (value, is absolute) pair directly. A symbol in a placed section gets base +
// section offset + value: 0x1000 + 0 + 2. In a removed section the bare value 3 comes back without
// the base, a name missing from the table gives 0, and a common symbol gives the 4 held in its
// table entry. The flag is true for the absolute symbol alone.
TEST(Relocation, SymbolValues) {
  ObjectFile o;
  o.sections = {{.name = ".text", .size = 8, .align = 2, .kind = SectionKind::Text},
                {.name = ".gone", .size = 8, .align = 2, .kind = SectionKind::Text}};
  o.symbols = {{.name = "in", .value = 2, .section = SectionIndex::idx(0)},
               {.name = "gone", .value = 3, .section = SectionIndex::idx(1)},
               {.name = "abs", .value = 7, .section = SectionIndex::abs_storage()},
               {.name = "missing", .section = SectionIndex::undef(), .bind = SymbolBinding::Global},
               {.name = "com", .section = SectionIndex::undef(), .bind = SymbolBinding::Global}};
  const std::vector<ObjectFile> objects{o};
  // The pair is object 0, section 1, which is ".gone".
  const RemovedSections removed{{0, 1}};
  LinkLayout layout = place_live_sections(objects, 1, removed);
  layout.base = 0x1000;
  const auto index = build_placement_index(layout.placed, 1);
  GlobalSymbolTable table;
  table.globals["com"] = SymbolDef{SectionIndex::common(), 4, 0, -1, SymbolBinding::Global};
  EXPECT_EQ(reloc_symbol_value(o.symbols[0], table, layout, *index, 0), std::pair(0x1002u, false));
  EXPECT_EQ(reloc_symbol_value(o.symbols[1], table, layout, *index, 0), std::pair(3u, false));
  EXPECT_EQ(reloc_symbol_value(o.symbols[2], table, layout, *index, 0), std::pair(7u, true));
  EXPECT_EQ(reloc_symbol_value(o.symbols[3], table, layout, *index, 0), std::pair(0u, false));
  EXPECT_EQ(reloc_symbol_value(o.symbols[4], table, layout, *index, 0), std::pair(4u, false));
}

}  // namespace
}  // namespace vq::link
