// The Seka stream: exports, section switches, the escape rule, relocated
// fields and the faults of their offsets, and what the format cannot carry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assembler_fixture.hpp"
#include "object_writer_bytes.hpp"
#include "vq/assembler/seka.hpp"

namespace vq::assembler {
namespace {

using testing::Fresh;
using testing::error_of;
using testing::hex_bytes;
using testing::put_bytes;
using testing::reloc_at;

AsmReloc to_text(std::uint32_t offset, AsmRelocKind kind) { return reloc_at(offset, kind); }

TEST(SekaWriter, SectionBytesGoThroughTheEscape) {
  struct Case {
    const char* text;
    const char* data;
    const char* stream;
  };
  const Case cases[] = {
      {"", "", "A001 A001"},
      {"4E75", "", "A001 4E75 A001"},
      {"A5001234", "", "A001 A000A500 1234 A001"},
      // A final odd byte is never escaped.
      {"A512A5", "", "A001 A000A512 A5 A001"},
      {"AF00B0", "", "A001 A000AF00 B0 A001"},
      {"4E75", "A0FF", "A001 4E75 A002 A000A0FF A001"},
  };
  for (const Case& c : cases) {
    Fresh f;
    put_bytes(f.a.text, c.text);
    put_bytes(f.a.data, c.data);
    EXPECT_EQ(write_seka_object(f.a, f.a.symbols), hex_bytes(c.stream)) << c.text << " " << c.data;
  }
  // A data section of reserved zeros only is written too.
  Fresh f;
  f.a.data.pending_fill = 3;
  EXPECT_EQ(write_seka_object(f.a, f.a.symbols), hex_bytes("A001 A002 000000 A001"));
}

// Word positions count from the start of each copied run: the run after a
// relocated field starts again at an even position, whatever the offset.
TEST(SekaWriter, RelocatedFieldsReplaceTheirBytes) {
  Fresh f;
  put_bytes(f.a.text, "4EF9 00000006 A1 A2A3 A4");
  f.a.text.relocations.push_back(to_text(2, AsmRelocKind::Abs32));
  EXPECT_EQ(write_seka_object(f.a, f.a.symbols), hex_bytes("A001 4EF9 A10200000000 A000A1A2 A000A3A4 A001"));

  // A run that starts at an odd section offset.
  Fresh odd;
  put_bytes(odd.a.text, "4E 0000 A1A2 A3A4");
  odd.a.text.relocations.push_back(to_text(1, AsmRelocKind::Abs16));
  EXPECT_EQ(write_seka_object(odd.a, odd.a.symbols), hex_bytes("A001 4E A10200000000 A000A1A2 A000A3A4 A001"));

  // Out of list order, a word field, and a field right at the end.
  Fresh g;
  put_bytes(g.a.text, "0001 0002 0003 0004");
  g.a.text.relocations.push_back(to_text(6, AsmRelocKind::Abs16));
  g.a.text.relocations.push_back(to_text(1, AsmRelocKind::Abs32));
  EXPECT_EQ(write_seka_object(g.a, g.a.symbols), hex_bytes("A001 00 A10200000000 03 A10200000000 A001"));
}

TEST(SekaWriter, FaultsOfRelocationOffsets) {
  struct Case {
    std::vector<AsmReloc> relocations;
    std::string error;
  };
  const Case cases[] = {
      {{to_text(2, AsmRelocKind::Abs16), to_text(2, AsmRelocKind::Abs16)},
       "seka object: overlapping abs reloc at 2 (cursor 4)"},
      {{to_text(0, AsmRelocKind::Abs32), to_text(2, AsmRelocKind::Abs16)},
       "seka object: overlapping abs reloc at 2 (cursor 4)"},
      {{to_text(6, AsmRelocKind::Abs32)}, "seka object: reloc field at 6 overflows section"},
      {{to_text(7, AsmRelocKind::Abs16)}, "seka object: reloc field at 7 overflows section"},
      {{to_text(9, AsmRelocKind::Abs16)}, "seka object: reloc offset 9 past section end"},
  };
  for (const Case& c : cases) {
    Fresh f;
    put_bytes(f.a.text, "0000 0000 0000 0000");
    f.a.text.relocations = c.relocations;
    const auto out = write_seka_object(f.a, f.a.symbols);
    ASSERT_FALSE(out) << c.error;
    EXPECT_EQ(error_of(out), c.error);
  }
  Fresh f;
  put_bytes(f.a.text, "0000 0000 0000 0000");
  f.a.text.relocations = {to_text(8, AsmRelocKind::Abs16)};
  EXPECT_EQ(error_of(write_seka_object(f.a, f.a.symbols)), "seka object: reloc field at 8 overflows section");
}

// Exports in first-seen order, upper-cased by the full Unicode mapping,
// bit 7 on the last byte; locals, externals, commons and names the table
// does not hold are left out.
TEST(SekaWriter, ExportsComeFirstInUpperCase) {
  Fresh f;
  const SymbolSection text{SymbolSection::kText, 0, 0};
  symtab_insert(f.a.symbols, "start", 0, text, true);
  symtab_insert(f.a.symbols, "local", 2, text, false);
  symtab_insert(f.a.symbols, "stra\xC3\x9F" "e", 4, SymbolSection{SymbolSection::kData, 0, 0}, true);
  symtab_insert(f.a.symbols, "ext", 0, SymbolSection::external_section(), true);
  f.a.symbols.order.push_back("gone");
  symtab_insert(f.a.symbols, "abs", 7, SymbolSection::absolute(), true);
  EXPECT_EQ(write_seka_object(f.a, f.a.symbols),
            hex_bytes("A3 53544152D4 000100000000"
                      "A3 535452415353C5 000100000000"
                      "A3 4142D3 000100000000"
                      "A001 A001"));
}

// What the stream has no record for is refused: bss, relocations of the
// data section, widths other than a long or a word, and references to
// symbols (the relocated-field record names no target).
TEST(SekaWriter, WhatTheFormatCannotCarryIsRefused) {
  Fresh bss;
  bss.a.bss.pending_fill = 1;
  EXPECT_EQ(error_of(write_seka_object(bss.a, bss.a.symbols)),
            "seka object: BSS section not supported in Quorvel linkable emit yet");
  Fresh bss_byte;
  bss_byte.a.bss.content.push_back(0);
  EXPECT_FALSE(write_seka_object(bss_byte.a, bss_byte.a.symbols));

  Fresh data;
  put_bytes(data.a.data, "00000000");
  data.a.data.relocations.push_back(reloc_at(0, AsmRelocKind::Abs32));
  EXPECT_EQ(error_of(write_seka_object(data.a, data.a.symbols)),
            "seka object: data section relocation at 0 has no Seka encoding");

  for (const AsmRelocKind kind : {AsmRelocKind::Pc16, AsmRelocKind::Abs8, AsmRelocKind::Pc32, AsmRelocKind::Sub16}) {
    Fresh f;
    put_bytes(f.a.text, "0000 0000");
    f.a.text.relocations.push_back(reloc_at(2, kind));
    EXPECT_EQ(error_of(write_seka_object(f.a, f.a.symbols)),
              "seka object: " + std::string(reloc_kind_name(kind)) + " relocation at 2 has no Seka encoding");
  }
  Fresh named;
  put_bytes(named.a.text, "0000 0000");
  named.a.text.relocations.push_back(reloc_at(0, AsmRelocKind::Abs32, "printf"));
  EXPECT_EQ(error_of(write_seka_object(named.a, named.a.symbols)),
            "seka object: relocation at 0 names symbol \"printf\", which Seka objects cannot refer to");
}

}  // namespace
}  // namespace vq::assembler
