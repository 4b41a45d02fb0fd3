// The DRI writer in its three flavours: the file's layout, which symbols
// each flavour writes and how, the relocation words, what it refuses, a
// round trip through the link core's DRI reader, and the records of a real
// GEMDOS program's symbol table.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "assembler_fixture.hpp"
#include "object_model_view.hpp"
#include "vq/assembler/data_values.hpp"
#include "vq/assembler/dri.hpp"
#include "vq/link/dri_reader.hpp"
#include "vq/objfmt/dri_symbol.hpp"
#include "vq/objfmt/gemdos_program.hpp"
#include "vq/testing/support.hpp"

namespace vq::assembler {
namespace {

using namespace vq::assembler::testing;

std::uint16_t be16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint16_t>((b.at(at) << 8) | b.at(at + 1));
}
std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return (std::uint32_t{be16(b, at)} << 16) | be16(b, at + 2);
}

// The parts of a written file.
struct DriFile {
  std::vector<std::uint8_t> bytes;
  std::uint32_t text = 0, data = 0, symbols = 0;
  std::size_t words_at() const { return 28 + text + data + symbols; }
  std::size_t word_count() const { return (bytes.size() - words_at()) / 2; }
  std::uint16_t word(std::size_t k) const { return be16(bytes, words_at() + 2 * k); }
  std::vector<std::uint16_t> words() const {
    std::vector<std::uint16_t> out;
    for (std::size_t k = 0; k < word_count(); ++k) out.push_back(word(k));
    return out;
  }
  std::size_t record_count() const { return symbols / 14; }
  objfmt::DriSymbolRecord record(std::size_t i) const {
    return *objfmt::decode_dri_symbol(std::span(bytes).subspan(28 + text + data + 14 * i, 14));
  }
  std::string name(std::size_t i) const {
    const objfmt::DriSymbolRecord r = record(i);
    const auto n = objfmt::dri_name_bytes(r.name);
    return {n.begin(), n.end()};
  }
};

DriFile written(const Assembler& a, DriFlavour flavour) {
  auto out = write_dri_object(a, a.symbols, flavour);
  EXPECT_TRUE(out.has_value()) << (out ? "" : out.error().message());
  DriFile f;
  if (!out) return f;
  f.bytes = std::move(*out);
  f.text = be32(f.bytes, 2);
  f.data = be32(f.bytes, 6);
  f.symbols = be32(f.bytes, 14);
  return f;
}

constexpr DriFlavour kFlavours[] = {DriFlavour::Plain, DriFlavour::Alcyon, DriFlavour::Madmac};

TEST(DriWriter, LayoutOfHeaderImagesAndWordStream) {
  {
    Fresh f;
    const DriFile out = written(f.a, DriFlavour::Plain);
    EXPECT_EQ(out.bytes.size(), 28u);
    EXPECT_EQ(be16(out.bytes, 0), 0x601A);
    EXPECT_EQ(out.symbols, 0u);
  }
  {
    // An odd text: the data follows without padding, and the stream has a
    // word for the half-filled last one.
    Fresh f;
    put_bytes(f.a.text, {1, 2, 3});
    put_bytes(f.a.data, {4, 5});
    f.a.bss.pending_fill = 10;
    const DriFile out = written(f.a, DriFlavour::Plain);
    EXPECT_EQ(be32(out.bytes, 10), 10u);
    EXPECT_EQ(out.word_count(), 3u);
    EXPECT_EQ(out.bytes[31], 4);
    EXPECT_EQ(out.bytes[32], 5);
    EXPECT_EQ(out.words(), (std::vector<std::uint16_t>{0, 0, 0}));
  }
  {
    // The pending fill of text and data is part of the images.
    Fresh f;
    put_bytes(f.a.text, {0x4E, 0x75});
    f.a.text.pending_fill = 2;
    f.a.data.pending_fill = 2;
    const DriFile out = written(f.a, DriFlavour::Plain);
    EXPECT_EQ(out.text, 4u);
    EXPECT_EQ(out.data, 2u);
    EXPECT_EQ(out.bytes.size(), 28u + 6 + 6);
  }
}

TEST(DriWriter, LongRelocationsMarkTheirTwoWords) {
  for (const DriFlavour flavour : kFlavours) {
    SCOPED_TRACE(static_cast<int>(flavour));
    Fresh f;
    f.a.text.content.assign(4, 0);
    f.a.data.content.assign(8, 0);
    symtab_insert(f.a.symbols, "buf", 4, kBss, true);
    // The last four data bytes point at the data's own offset 2, the first
    // text long at bss offset 4.
    f.a.data.relocations.push_back(section_reloc(1, 4, AsmRelocKind::Abs32, 2));
    f.a.text.relocations.push_back(section_reloc(2, 0, AsmRelocKind::Abs32, 4));
    const DriFile out = written(f.a, flavour);
    const std::uint16_t second = flavour == DriFlavour::Plain ? 1 : 2;
    EXPECT_EQ(out.words(), (std::vector<std::uint16_t>{5, second, 0, 0, 5, second}));
    // Image-relative: data at T + 2, bss at T + D + 4.
    EXPECT_EQ(be32(out.bytes, 28 + 4 + 4), 4u + 2);
    EXPECT_EQ(be32(out.bytes, 28), 4u + 8 + 4);
  }
}

TEST(DriWriter, FlavoursChooseTheirSymbols) {
  Fresh f;
  f.a.text.content.assign(8, 0);
  f.a.data.content.assign(4, 0);
  symtab_insert(f.a.symbols, "start", 0, kText, true);
  symtab_insert(f.a.symbols, "loop", 4, kText, false);
  symtab_insert(f.a.symbols, "table", 2, kData, false);
  symtab_insert(f.a.symbols, "count", 7, SymbolSection::absolute(), false);
  symtab_insert(f.a.symbols, "limit", 9, SymbolSection::absolute(), false);
  note_symbol_reference(f.a.symbols, "limit");
  symtab_insert(f.a.symbols, "ver", 3, SymbolSection::absolute(), true);
  // A label of an OFFSET block, and an absolute symbol that moves with the
  // image (its shadow differs by the marker).
  symtab_insert(f.a.symbols, "field", 4, SymbolSection::absolute(), false);
  f.a.symbols.symbols["field"].offset_label = 1;
  symtab_insert(f.a.symbols, "img", 6, SymbolSection::absolute(), false);
  f.a.symbols.shadow_values["img"] = 6 + kShadowDelta;
  struct Row {
    DriFlavour flavour;
    std::vector<std::string> names;
    std::vector<std::uint16_t> types;
    std::vector<std::uint32_t> values;
  };
  const Row rows[] = {
      // Only exported and external symbols, all marked global.
      {DriFlavour::Plain, {"start", "ver"}, {0xA200, 0xE000}, {0, 3}},
      // Every symbol; locals without the global bit, equates never global.
      {DriFlavour::Alcyon,
       {"start", "loop", "table", "count", "limit", "ver", "field", "img"},
       {0xA200, 0x8200, 0x8400, 0xC000, 0xC000, 0xC000, 0x8000, 0xC020},
       {0, 4, 8 + 2, 7, 9, 3, 4, 6 + kShadowDelta}},
      // Unreferenced local equates dropped.
      {DriFlavour::Madmac,
       {"start", "loop", "table", "limit", "ver", "field", "img"},
       {0xA200, 0x8200, 0x8400, 0xC000, 0xE000, 0x8000, 0xC020},
       {0, 4, 10, 9, 3, 4, 6 + kShadowDelta}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.flavour));
    const DriFile out = written(f.a, row.flavour);
    ASSERT_EQ(out.record_count(), row.names.size());
    for (std::size_t i = 0; i < row.names.size(); ++i) {
      EXPECT_EQ(out.name(i), row.names[i]);
      EXPECT_EQ(out.record(i).type, row.types[i]) << row.names[i];
      EXPECT_EQ(out.record(i).value, row.values[i]) << row.names[i];
    }
  }
}

TEST(DriWriter, ExternalsAreNumberedByTheirOwnList) {
  Fresh f;
  f.a.text.content.assign(12, 0);
  symtab_insert(f.a.symbols, "main", 0, kText, true);
  declare_external(f.a.symbols, "alpha");
  declare_external(f.a.symbols, "beta");
  declare_common(f.a.symbols, "pool", 64, 2);
  f.a.text.relocations.push_back(symbol_reloc("beta", 2, AsmRelocKind::Abs32));
  f.a.text.relocations.push_back(symbol_reloc("gamma", 6, AsmRelocKind::Abs32, 8));
  {
    // Externals first, numbered as they come: the common the order list
    // holds, the declared imports by name, the undeclared one from the
    // relocations last; a common's size is its value.
    const DriFile out = written(f.a, DriFlavour::Alcyon);
    ASSERT_EQ(out.record_count(), 5u);
    const std::vector<std::string> names{"pool", "alpha", "beta", "gamma", "main"};
    const std::vector<std::uint16_t> types{0x8800, 0xA800, 0xA800, 0xA800, 0xA200};
    for (std::size_t i = 0; i < 5; ++i) {
      EXPECT_EQ(out.name(i), names[i]);
      EXPECT_EQ(out.record(i).type, types[i]) << names[i];
    }
    EXPECT_EQ(out.record(0).value, 64u);
    EXPECT_EQ(out.words(), (std::vector<std::uint16_t>{0, 5, 4 + 8 * 2, 5, 4 + 8 * 3, 0}));
    EXPECT_EQ(be32(out.bytes, 28 + 6), 8u);  // the addend stays in the field
  }
  {
    // Externals after the rest, numbered by their record.
    const DriFile out = written(f.a, DriFlavour::Madmac);
    EXPECT_EQ(out.name(0), "main");
    EXPECT_EQ(out.name(3), "beta");
    EXPECT_EQ(out.record(1).type, 0xA800);  // a common carries the global bit here
    EXPECT_EQ(out.record(2).type, 0x8800);
    EXPECT_EQ(out.words(), (std::vector<std::uint16_t>{0, 5, 4 + 8 * 3, 5, 4 + 8 * 4, 0}));
  }
  {
    // The plain flavour never marks an external global.
    const DriFile out = written(f.a, DriFlavour::Plain);
    EXPECT_EQ(out.record(0).type, 0x8800);
    EXPECT_EQ(out.record(1).type, 0x8800);
  }
}

TEST(DriWriter, AlcyonTwoExternalsAndALabel) {
  Fresh f;
  f.a.text.content.assign(6, 0);
  symtab_insert(f.a.symbols, "main", 0, kText, true);
  declare_external(f.a.symbols, "one");
  declare_external(f.a.symbols, "two");
  f.a.text.relocations.push_back(symbol_reloc("two", 2, AsmRelocKind::Abs32));
  const DriFile out = written(f.a, DriFlavour::Alcyon);
  ASSERT_EQ(out.record_count(), 3u);
  EXPECT_EQ(out.name(0), "one");
  EXPECT_EQ(out.name(1), "two");
  EXPECT_EQ(out.name(2), "main");
  EXPECT_EQ(out.words(), (std::vector<std::uint16_t>{0, 5, 12}));
}

TEST(DriWriter, NamesAreCutToEightBytesAndMadmacWritesLocalsFromTheirDot) {
  Fresh f;
  f.a.text.content.assign(4, 0);
  symtab_insert(f.a.symbols, "a_rather_long_name", 0, kText, true);
  symtab_insert(f.a.symbols, qualify_local_name("main", "loop", false), 2, kText, false);
  EXPECT_EQ(written(f.a, DriFlavour::Plain).name(0), "a_rather");
  const DriFile alcyon = written(f.a, DriFlavour::Alcyon);
  EXPECT_EQ(alcyon.name(1), "main .lo");
  const DriFile madmac = written(f.a, DriFlavour::Madmac);
  EXPECT_EQ(madmac.name(0), "a_rather");
  EXPECT_EQ(madmac.name(1), ".loop");
}

TEST(DriWriter, AlcyonMarksLongsAndSectionValues) {
  Fresh f;
  f.a.text.content.assign(8, 0);
  f.a.data.content.assign(4, 0);
  f.a.text.long_offsets = {2};
  f.a.text.section_values = {6};
  f.a.data.long_offsets = {0};
  const DriFile out = written(f.a, DriFlavour::Alcyon);
  EXPECT_EQ(out.words(), (std::vector<std::uint16_t>{0, 5, 0, 7, 5, 0}));
  // The other flavours take no notice.
  EXPECT_EQ(written(f.a, DriFlavour::Plain).words(), (std::vector<std::uint16_t>(6, 0)));

  // A long whose second word would be word W.
  f.a.data.long_offsets = {2};
  const auto refused = write_dri_object(f.a, f.a.symbols, DriFlavour::Alcyon);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), PureCObjectError::reloc_offset_out_of_range(8 + 2));
  f.a.data.long_offsets.clear();
  f.a.text.section_values = {12};
  EXPECT_EQ(write_dri_object(f.a, f.a.symbols, DriFlavour::Alcyon).error(),
            PureCObjectError::reloc_offset_out_of_range(12));
}

TEST(DriWriter, PcRelativeWordToAnExternalNamesItsRecord) {
  for (const DriFlavour flavour : kFlavours) {
    SCOPED_TRACE(static_cast<int>(flavour));
    Fresh f;
    f.a.text.content.assign(6, 0);
    symtab_insert(f.a.symbols, "here", 0, kText, true);
    declare_external(f.a.symbols, "far");
    f.a.text.relocations.push_back(symbol_reloc("far", 2, AsmRelocKind::Pc16, -2));
    const DriFile out = written(f.a, flavour);
    const std::uint16_t record = flavour == DriFlavour::Madmac ? 1 : 0;
    EXPECT_EQ(out.name(record), "far");
    EXPECT_EQ(out.words(), (std::vector<std::uint16_t>{0, std::uint16_t(6 + 8 * record), 0}));
    EXPECT_EQ(be16(out.bytes, 28 + 2), 0xFFFE);
  }
}

TEST(DriWriter, RefusesWhatTheFormatCannotHold) {
  struct Row {
    const char* what;
    AsmReloc reloc;
    PureCObjectError error;
  };
  const Row rows[] = {
      {"abs16", section_reloc(1, 0, AsmRelocKind::Abs16, 0), PureCObjectError::unsupported_relocation(AsmRelocKind::Abs16)},
      {"pc32", symbol_reloc("ext", 0, AsmRelocKind::Pc32), PureCObjectError::unsupported_relocation(AsmRelocKind::Pc32)},
      {"abs8", symbol_reloc("ext", 0, AsmRelocKind::Abs8), PureCObjectError::unsupported_relocation(AsmRelocKind::Abs8)},
      {"pc8", symbol_reloc("ext", 0, AsmRelocKind::Pc8), PureCObjectError::unsupported_relocation(AsmRelocKind::Pc8)},
      {"gstlink", symbol_reloc("ext", 0, AsmRelocKind::GstLink),
       PureCObjectError::unsupported_relocation(AsmRelocKind::GstLink)},
      {"sub16", symbol_reloc("ext", 0, AsmRelocKind::Sub16), PureCObjectError::unsupported_relocation(AsmRelocKind::Sub16)},
      {"pc16 to a section", section_reloc(1, 0, AsmRelocKind::Pc16, 0),
       PureCObjectError::unsupported_relocation(AsmRelocKind::Pc16)},
      {"pc16 to a defined label", symbol_reloc("here", 0, AsmRelocKind::Pc16),
       PureCObjectError::unsupported_relocation(AsmRelocKind::Pc16)},
      {"long past the text", symbol_reloc("ext", 4, AsmRelocKind::Abs32), PureCObjectError::reloc_offset_out_of_range(4)},
      {"long at an odd offset", symbol_reloc("ext", 1, AsmRelocKind::Abs32),
       PureCObjectError::reloc_offset_out_of_range(1)},
  };
  for (const Row& row : rows) {
    for (const DriFlavour flavour : kFlavours) {
      SCOPED_TRACE(fmt::format("{} in flavour {}", row.what, static_cast<int>(flavour)));
      Fresh f;
      f.a.text.content.assign(6, 0);
      symtab_insert(f.a.symbols, "here", 0, kText, true);
      declare_external(f.a.symbols, "ext");
      f.a.text.relocations.push_back(row.reloc);
      const auto out = write_dri_object(f.a, f.a.symbols, flavour);
      ASSERT_FALSE(out.has_value());
      EXPECT_EQ(out.error(), row.error) << out.error().message();
    }
  }
}

// Every flavour reads back through the link core's reader to the same
// images, symbols and relocations.
TEST(DriWriter, ReadsBackThroughTheDriReader) {
  for (const DriFlavour flavour : kFlavours) {
    SCOPED_TRACE(static_cast<int>(flavour));
    Fresh f;
    put_bytes(f.a.text, {0x41, 0xFA, 0, 0, 0x20, 0x3C, 0, 0, 0, 0, 0x4E, 0xB9, 0, 0, 0, 0, 0x4E, 0x75});
    put_bytes(f.a.data, {'h', 'i', 0, 0, 0, 0, 0, 0, 0, 0});
    f.a.bss.pending_fill = 16;
    symtab_insert(f.a.symbols, "start", 0, kText, true);
    symtab_insert(f.a.symbols, "msg", 0, kData, false);
    symtab_insert(f.a.symbols, "ptrs", 2, kData, true);
    symtab_insert(f.a.symbols, "buf", 8, kBss, true);
    declare_external(f.a.symbols, "helper");
    declare_external(f.a.symbols, "printf");
    f.a.text.relocations.push_back(symbol_reloc("helper", 2, AsmRelocKind::Pc16, 0));
    f.a.text.relocations.push_back(section_reloc(1, 6, AsmRelocKind::Abs32, 0));
    f.a.data.relocations.push_back(section_reloc(2, 2, AsmRelocKind::Abs32, 8));
    f.a.data.relocations.push_back(section_reloc(0, 6, AsmRelocKind::Abs32, 16));
    // The reader numbers a long's symbol among the externals, which the
    // madmac flavour writes after the other symbols: its long references
    // to externals are checked by their words above, not read back here.
    if (flavour != DriFlavour::Madmac) f.a.text.relocations.push_back(symbol_reloc("printf", 12, AsmRelocKind::Abs32));

    const auto out = write_dri_object(f.a, f.a.symbols, flavour);
    ASSERT_TRUE(out.has_value()) << out.error().message();
    std::vector<link::LinkDiagnostic> diagnostics;
    const auto model = link::read_dri_object(*out, "t.o", diagnostics);
    ASSERT_TRUE(model.has_value());
    EXPECT_TRUE(diagnostics.empty());

    std::vector<ViewSymbol> symbols{{"start", ".text", 0, true},
                                    {"ptrs", ".data", 2, true},
                                    {"buf", ".bss", 8, true},
                                    {"helper", "*UND*", 0, true},
                                    {"printf", "*UND*", 0, true}};
    if (flavour != DriFlavour::Plain) symbols.push_back({"msg", ".data", 0, false});
    EXPECT_EQ(testing::view_of(*model), testing::expected_view(f.a, symbols));
  }
}

// A real program's DRI table: its global text label, its local data labels
// and its global data label, written from the same sections and values, give
// the same records byte for byte (the values count from the start of the
// text).
TEST(DriWriter, RecordsMatchARealSymbolTable) {
  VQ_LOAD_CORPUS(program, "hatari-tests/cpu/int_test.tos");
  const auto header = objfmt::decode_gemdos_header(program);
  ASSERT_TRUE(header.has_value());
  ASSERT_EQ(header->text_size, 894u);
  const std::size_t table_at = 28 + header->text_size + header->data_size;
  std::map<std::string, std::vector<std::uint8_t>> real;
  for (std::size_t at = table_at; at + 14 <= table_at + header->symbol_size; at += 14) {
    const auto record = objfmt::decode_dri_symbol(std::span(program).subspan(at, 14));
    const auto n = objfmt::dri_name_bytes(record->name);
    if ((record->type & (objfmt::kDriLongName)) != 0) continue;
    real.emplace(std::string(n.begin(), n.end()), std::vector<std::uint8_t>(program.begin() + static_cast<std::ptrdiff_t>(at),
                                                                           program.begin() + static_cast<std::ptrdiff_t>(at + 14)));
  }
  const std::vector<std::string> names{"main", "__69", "__67", "tests"};
  for (const std::string& n : names) ASSERT_TRUE(real.contains(n)) << n;

  Fresh f;
  f.a.text.content.assign(program.begin() + 28, program.begin() + 28 + header->text_size);
  f.a.data.content.assign(program.begin() + 28 + header->text_size, program.begin() + static_cast<std::ptrdiff_t>(table_at));
  f.a.bss.pending_fill = header->bss_size;
  // Section-relative, as the assembler holds them.
  symtab_insert(f.a.symbols, "main", 64, kText, true);
  symtab_insert(f.a.symbols, "__69", 0, kData, false);
  symtab_insert(f.a.symbols, "__67", 1130 - 894, kData, false);
  symtab_insert(f.a.symbols, "tests", 1130 - 894, kData, true);
  const DriFile out = written(f.a, DriFlavour::Alcyon);
  ASSERT_EQ(out.record_count(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::size_t at = 28 + out.text + out.data + 14 * i;
    EXPECT_EQ(std::vector<std::uint8_t>(out.bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                        out.bytes.begin() + static_cast<std::ptrdiff_t>(at + 14)),
              real[names[i]])
        << names[i];
  }
}

}  // namespace
}  // namespace vq::assembler
