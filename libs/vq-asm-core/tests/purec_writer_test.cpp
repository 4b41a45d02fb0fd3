// The Pure C writer: header, image, the fixup stream with its long skips and
// its order at one offset, the name table, and what it refuses.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <vector>

#include "assembler_fixture.hpp"
#include "object_model_view.hpp"
#include "vq/assembler/purec.hpp"

namespace vq::assembler {
namespace {

using namespace vq::assembler::testing;
using Bytes = std::vector<std::uint8_t>;

// Reads a big-endian 32-bit field. The checked at() makes a field past the end of a short file
// throw std::out_of_range, which fails the test instead of reading stray memory.
std::uint32_t be32(const Bytes& b, std::size_t at) {
  return (std::uint32_t{b.at(at)} << 24) | (std::uint32_t{b.at(at + 1)} << 16) | (std::uint32_t{b.at(at + 2)} << 8) |
         b.at(at + 3);
}

// One four-byte entry of the fixup stream. The delta counts from the entry before it, not from the
// section start, so an offset is the sum of the deltas so far in that section. In the expected
// streams 0xFFFF stands where an entry has no name.
struct Record {
  std::uint8_t code;
  std::uint8_t delta;
  std::uint16_t name;
  friend bool operator==(const Record&, const Record&) = default;
};
void PrintTo(const Record& r, std::ostream* os) { *os << fmt::format("({}, {:#x}, {:#x})", r.code, r.delta, r.name); }

// Splits a written file by the sizes in its 32-byte header: the image size at offset 4 and the
// stream size at offset 8. Image, stream and name table follow one another, so a wrong size shifts
// every later part.
struct PureCFile {
  Bytes bytes;
  std::uint32_t image() const { return be32(bytes, 4); }
  std::vector<Record> records() const {
    std::vector<Record> out;
    const std::size_t at = 32 + image();
    for (std::size_t p = at; p + 4 <= at + be32(bytes, 8); p += 4) {
      out.push_back({bytes[p], bytes[p + 1], static_cast<std::uint16_t>((bytes[p + 2] << 8) | bytes[p + 3])});
    }
    return out;
  }
  // Runs to the end of the file, so stray bytes after the table show up in a comparison.
  Bytes names() const {
    const std::size_t at = 32 + image() + be32(bytes, 8);
    return {bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end()};
  }
};

// A non-void function can't use ASSERT, so a refusal is recorded here and an empty file comes
// back. Reading records or names from that throws in be32.
PureCFile written(const Assembler& a) {
  auto out = write_purec_object(a, a.symbols);
  EXPECT_TRUE(out.has_value()) << (out ? "" : out.error().message());
  return {out ? *out : Bytes{}};
}

TEST(PureCWriter, EmptyAssembly) {
  Fresh f;
  // Even with nothing assembled there are three records (12 bytes) and a two-byte name table. Only
  // the text has a section name, index 0 with length 0; data and bss get no records.
  const Bytes expected{0x4E, 0xFA, 0x00, 0x1C, 0, 0, 0, 0, 0, 0, 0, 12, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0,
                       0,    0,    0,    0,    0, 0, 0, 0, 3, 0, 0xFF, 0xFF, 9, 0, 0, 0, 1, 0, 0xFF, 0xFF, 0, 0};
  EXPECT_EQ(written(f.a).bytes, expected);
}

TEST(PureCWriter, LongDistancesTakeASkipRecord) {
  Fresh f;
  f.a.text.content.assign(0x1234, 0);
  // A delta holds one byte. 0x1234 is split into a skip of 0x12 units of 256 and a remainder of
  // 0x34 in the closing record; 0xFF still fits and needs no skip.
  EXPECT_EQ(written(f.a).records(),
            (std::vector<Record>{{3, 0, 0xFFFF}, {9, 0, 0}, {2, 0x00, 0x0012}, {1, 0x34, 0xFFFF}}));
  Fresh g;
  g.a.text.content.assign(0xFF, 0);
  EXPECT_EQ(written(g.a).records(), (std::vector<Record>{{3, 0, 0xFFFF}, {9, 0, 0}, {1, 0xFF, 0xFFFF}}));
}

TEST(PureCWriter, DefinitionsFieldsAndSegmentsInOrder) {
  Fresh f;
  put_bytes(f.a.text, {0x4E, 0xB9, 0, 0, 0, 0, 0x41, 0xF9, 0, 0, 0, 0, 0x43, 0xF9, 0, 0, 0, 0, 0x61, 0x00, 0, 0});
  f.a.data.content.assign(8, 0);
  f.a.bss.pending_fill = 16;
  symtab_insert(f.a.symbols, "main", 0, kText, true);
  symtab_insert(f.a.symbols, "loop.1", 6, kText, false);  // no identifier
  symtab_insert(f.a.symbols, "tab", 4, kData, false);
  symtab_insert(f.a.symbols, "buf", 8, kBss, true);
  symtab_insert(f.a.symbols, "size", 12, SymbolSection::absolute(), true);
  declare_external(f.a.symbols, "unused");
  declare_external(f.a.symbols, "printf");
  f.a.text.relocations = {symbol_reloc("printf", 2, AsmRelocKind::Abs32), section_reloc(1, 8, AsmRelocKind::Abs32, 4),
                          section_reloc(2, 14, AsmRelocKind::Abs32, 8),
                          symbol_reloc("printf", 20, AsmRelocKind::Pc16, -2)};
  f.a.data.relocations = {section_reloc(0, 4, AsmRelocKind::Abs16, 6)};
  const PureCFile out = written(f.a);
  // Names: buf 0, main 1, printf 2, size 3, tab 4; text 5, data 6, bss 7.
  EXPECT_EQ(out.names(), (Bytes{3, 'b', 'u', 'f', 4, 'm', 'a', 'i', 'n', 6, 'p', 'r', 'i', 'n', 't', 'f', 4, 's', 'i',
                                'z', 'e', 3, 't', 'a', 'b', 0, 0, 0}));
  // The text deltas add up to its 22 bytes: 2, 6, 6 and 6 reach the fields at 2, 8, 14 and 20, and
  // 2 more the end. At data offset 4 the definition of tab comes before the field there, whose
  // delta is then 0. Neither loop.1 nor the unreferenced import has a name, and the absolute size
  // has a name but no record.
  EXPECT_EQ(out.records(), (std::vector<Record>{{3, 0, 0xFFFF},
                                                {9, 0, 5},
                                                {8, 0, 1},
                                                {11, 2, 2},
                                                {11, 6, 6},
                                                {11, 6, 7},
                                                {14, 6, 2},
                                                {4, 2, 0xFFFF},
                                                {9, 0, 6},
                                                {10, 4, 4},
                                                {12, 0, 5},
                                                {5, 4, 0xFFFF},
                                                {9, 0, 7},
                                                {8, 8, 0},
                                                {1, 8, 0xFFFF}}));
  // The addends in the fields.
  EXPECT_EQ(be32(out.bytes, 32 + 8), 4u);
  EXPECT_EQ(be32(out.bytes, 32 + 14), 8u);
  // The high byte of the addend -2, kept in the field although the record names printf.
  EXPECT_EQ(out.bytes[32 + 20], 0xFF);
  // Data follows the 22 text bytes in the image, so its field at offset 4 starts at 32 + 26.
  EXPECT_EQ(out.bytes[32 + 22 + 4], 0);
  EXPECT_EQ(out.bytes[32 + 22 + 5], 6);
}

TEST(PureCWriter, RefusesWhatItCannotWrite) {
  for (const AsmRelocKind kind : {AsmRelocKind::Abs8, AsmRelocKind::Pc8, AsmRelocKind::GstLink, AsmRelocKind::Sub16}) {
    Fresh f;
    f.a.text.content.assign(4, 0);
    f.a.text.relocations.push_back(symbol_reloc("ext", 0, kind));
    const auto out = write_purec_object(f.a, f.a.symbols);
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error(), PureCObjectError::unsupported_relocation(kind));
  }
  {
    Fresh f;
    // A name's length is stored in one byte, so 255 is the longest that can be written.
    symtab_insert(f.a.symbols, std::string(255, 'n'), 0, kText, true);
    EXPECT_TRUE(write_purec_object(f.a, f.a.symbols).has_value());
    symtab_insert(f.a.symbols, std::string(256, 'n'), 0, kText, true);
    EXPECT_EQ(write_purec_object(f.a, f.a.symbols).error(), PureCObjectError::name_too_long(256));
  }
  {
    // 65534 names and the text's own fit the 16-bit indices below $FFFF;
    // the data's name would not.
    Fresh f;
    // The names take indices 0 to 65533 and the text 0xFFFE. The data's name would be number 65536
    // with index 0xFFFF, which the stream already uses for no name.
    for (int i = 0; i < 65534; ++i) symtab_insert(f.a.symbols, fmt::format("s{}", i), 0, kText, false);
    EXPECT_TRUE(write_purec_object(f.a, f.a.symbols).has_value());
    f.a.data.content.assign(2, 0);
    EXPECT_EQ(write_purec_object(f.a, f.a.symbols).error(), PureCObjectError::too_many_names(65536));
  }
}

}  // namespace
}  // namespace vq::assembler
