// Pure C and GST objects converted to ELF: the link core's ELF reader reads
// each converted object back to what the foreign reader made of the input,
// binutils reads it cleanly, and the conversions' own errors.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <tuple>
#include <string>
#include <vector>

#include "assembler_fixture.hpp"
#include "object_model_view.hpp"
#include "object_oracles.hpp"
#include "vq/assembler/aout.hpp"
#include "vq/assembler/foreign_to_elf.hpp"
#include "vq/assembler/gst.hpp"
#include "vq/assembler/purec.hpp"
#include "vq/assembler/section.hpp"
#include "vq/link/elf_reader.hpp"
#include "vq/link/gst_reader.hpp"
#include "vq/objfmt/elf32.hpp"

namespace vq::assembler {
namespace {

using namespace vq::assembler::testing;
using Bytes = std::vector<std::uint8_t>;

// The info field of the .symtab section header: the first global's index.
std::uint32_t symtab_info(const Bytes& elf) {
  // Section headers are read as 40-byte entries from shoff. An undecodable header or a missing
  // symbol table gives 0, which cannot pass for the 4 the tests expect.
  const auto header = objfmt::decode_elf_header(elf);
  for (std::uint32_t i = 0; header && i < header->shnum; ++i) {
    const auto sh = objfmt::decode_elf_section_header(std::span(elf).subspan(header->shoff + 40 * i));
    if (sh && sh->type == objfmt::kShtSymtab) return sh->info;
  }
  return 0;
}

// An assembly with text, data and bss, exports in each, externals and
// relocations of each kind the formats share.
void fill(Assembler& a) {
  // Twenty bytes with zeroed fields where the relocations go: a word at 2 and longs at 6 and 12.
  // The data below has longs at 2 and 6 and a word at 10, ending exactly at its 12 bytes.
  put_bytes(a.text, {0x41, 0xFA, 0, 0, 0x20, 0x3C, 0, 0, 0, 0, 0x4E, 0xB9, 0, 0, 0, 0, 0xFB, 0x75, 0x4E, 0x75});
  put_bytes(a.data, {'h', 'i', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  a.bss.pending_fill = 16;
  a.section_name_kinds = {0, 1, 2};
  symtab_insert(a.symbols, "START", 0, kText, true);
  symtab_insert(a.symbols, "PTRS", 4, kData, true);
  symtab_insert(a.symbols, "BUF", 8, kBss, true);
  // HELPER and PRINTF are not entered in the symbol table; they exist through these relocations
  // alone. In section_reloc the index 1 is the data section, 2 the bss and 0 the text, so the
  // second entry here reads .data + 4.
  a.text.relocations = {symbol_reloc("HELPER", 2, AsmRelocKind::Pc16, -2), section_reloc(1, 6, AsmRelocKind::Abs32, 4),
                        symbol_reloc("PRINTF", 12, AsmRelocKind::Abs32, 6)};
  a.data.relocations = {section_reloc(0, 2, AsmRelocKind::Abs32, 16), section_reloc(2, 6, AsmRelocKind::Abs32, 2),
                        symbol_reloc("HELPER", 10, AsmRelocKind::Abs16, 1)};
}

// What fill leaves to be seen: three definitions at their section offsets, then the externals.
// HELPER is used in two sections but listed once.
const std::vector<ViewSymbol> kExports{{"START", ".text", 0, true},
                                       {"PTRS", ".data", 4, true},
                                       {"BUF", ".bss", 8, true},
                                       {"HELPER", "*UND*", 0, true},
                                       {"PRINTF", "*UND*", 0, true}};

TEST(ForeignToElf, PureCObjectConverts) {
  Fresh f;
  fill(f.a);
  const auto file = write_purec_object(f.a, f.a.symbols);
  ASSERT_TRUE(file.has_value());
  const auto elf = purec_object_to_elf(*file);
  ASSERT_TRUE(elf.has_value()) << elf.error().message();
  EXPECT_TRUE(is_elf_image(*elf));
  // The expectation is built from the assembler state, not from the object file, so a loss in the
  // writer shows as well as one in the converter.
  EXPECT_EQ(elf_view(*elf), testing::expected_view(f.a, kExports));
  // Null entry and the three section symbols are the only locals.
  EXPECT_EQ(symtab_info(*elf), 4u);

  // Its errors are the reader's.
  Bytes cut(file->begin(), file->begin() + 15);
  EXPECT_EQ(purec_object_to_elf(cut).error(), PureCObjectError::truncated());
  // A single byte is refused for its magic and not for its length, so the magic is judged first.
  EXPECT_EQ(purec_object_to_elf(Bytes{0x4E}).error(), PureCObjectError::bad_magic());
}

TEST(ForeignToElf, PureCGlobalDataLabelKeepsItsSectionOffset) {
  Fresh f;
  // Six bytes of text come before the data, so an offset counted from the start of the text would
  // read 6 + 4 = 10 instead of 4.
  f.a.text.content.assign(6, 0);
  f.a.data.content.assign(8, 0);
  symtab_insert(f.a.symbols, "value", 4, kData, true);
  const auto elf = purec_object_to_elf(*write_purec_object(f.a, f.a.symbols));
  ASSERT_TRUE(elf.has_value());
  std::vector<link::LinkDiagnostic> diagnostics;
  const auto model = link::read_elf_object(*elf, "t.o", diagnostics);
  ASSERT_TRUE(model.has_value());
  const auto it = std::find_if(model->symbols.begin(), model->symbols.end(),
                               [](const link::ObjectSymbol& s) { return s.name == "value"; });
  ASSERT_NE(it, model->symbols.end());
  EXPECT_EQ(it->value, 4u);
  EXPECT_EQ(testing::view_section_name(*model, it->section), ".data");
}

// Every flavour of the GST writer converts to an ELF object that reads back
// as the GST reader read the stream.
TEST(ForeignToElf, GstObjectsConvert) {
  for (const GstFlavour flavour : {GstFlavour::Plain, GstFlavour::Devpac, GstFlavour::Metacomco, GstFlavour::GstLink}) {
    SCOPED_TRACE(static_cast<int>(flavour));
    Fresh f;
    fill(f.a);
    const auto stream = write_gst_object(f.a, f.a.symbols, "t.s", flavour, std::nullopt, std::nullopt);
    ASSERT_TRUE(stream.has_value());
    const auto parsed = link::parse_gst_object(*stream);
    ASSERT_TRUE(parsed.has_value());
    const auto elf = gst_object_to_elf(*stream);
    ASSERT_TRUE(elf.has_value()) << elf.error().message();
    // Compared with the parsed stream and not with the assembler: what a flavour does not carry is
    // then absent on both sides.
    EXPECT_EQ(elf_view(*elf), testing::view_of(link::gst_to_object_file(*parsed)));
    EXPECT_EQ(symtab_info(*elf), 4u);
  }
}

// A long reservation makes the GST reader split the section in two pieces:
// the conversion puts the section together again.
TEST(ForeignToElf, GstSectionSplitByAReservationIsWhole) {
  Fresh f;
  f.a.section_name_kinds = {0};
  // The word takes offsets 0 to 1 and the reservation 2 to 201, so the relocated long and LATE
  // both sit at 202, in the second piece. The last 6 bytes bring the section to 212.
  emit_word(f.a, 0x4E71);
  ASSERT_TRUE(reserve_space(f.a, 200));
  // Has to come before the long is emitted, since section_offset gives the place of the next byte.
  f.a.text.relocations.push_back(symbol_reloc("EXT", section_offset(f.a), AsmRelocKind::Abs32));
  emit_long(f.a, 0);
  ASSERT_TRUE(reserve_space(f.a, 6));
  symtab_insert(f.a.symbols, "LATE", 202, kText, true);
  const auto stream = write_gst_object(f.a, f.a.symbols, "t.s", GstFlavour::GstLink, std::nullopt, std::nullopt);
  ASSERT_TRUE(stream.has_value());
  const auto parsed = link::parse_gst_object(*stream);
  ASSERT_TRUE(parsed.has_value());
  // Makes sure the stream really is in two pieces; otherwise the joining would go untested.
  ASSERT_EQ(parsed->sections.size(), 2u);
  const auto elf = gst_object_to_elf(*stream);
  ASSERT_TRUE(elf.has_value());
  EXPECT_EQ(elf_view(*elf),
            testing::expected_view(f.a, {{"LATE", ".text", 202, true}, {"EXT", "*UND*", 0, true}}));
}

TEST(ForeignToElf, GstConversionErrors) {
  // A conversion that succeeds by mistake is reported here and yields an empty string, so error()
  // is not called on a result that has none.
  const auto error_of = [](const link::GstObject& o) {
    const auto out = gst_model_to_elf(o);
    EXPECT_FALSE(out.has_value());
    return out ? std::string() : out.error().message();
  };
  link::GstObject other_section;
  // Being in the list does not make an id known: -4 is refused, while the cases with -1 get past
  // this check. Hand-built models have no stream position, hence byte 0.
  other_section.sections.push_back({.id = -4});
  EXPECT_EQ(error_of(other_section), "reference to undeclared id -4 at byte 0");

  link::GstObject symbol_elsewhere;
  symbol_elsewhere.xdefs.push_back({"x", 0, -5});
  EXPECT_EQ(error_of(symbol_elsewhere), "reference to undeclared id -5 at byte 0");

  link::GstObject target_elsewhere;
  target_elsewhere.sections.push_back(
      {.data = {0, 0, 0, 0}, .fixups = {{link::GstSectionRef{-7}, 0, 0, {link::RelocKind::k32, 0}, 0x54}}, .id = -1});
  EXPECT_EQ(error_of(target_elsewhere), "reference to undeclared id -7 at byte 0");

  // The kind shown is the kind, or for a kind of its own the size code read.
  for (const auto& [kind, code, shown] : {std::tuple{link::RelocKind{0, 0}, 0x54, "$00"},
                                          std::tuple{link::RelocKind{link::RelocKind::kSub16, 0}, 0x0A, "$80"},
                                          std::tuple{link::RelocKind{link::RelocKind::kOther, 0x99}, 0x99, "$99"}}) {
    link::GstObject bad_kind;
    bad_kind.sections.push_back(
        {.data = {0, 0, 0, 0}, .fixups = {{std::string("x"), 0, 0, kind, static_cast<std::uint8_t>(code)}}, .id = -1});
    // In the first two rows the code differs from what is shown, $54 against $00 and $0A against
    // $80, so printing the wrong one of the pair fails.
    EXPECT_EQ(error_of(bad_kind), fmt::format("unknown GST relocation size-code {} at byte 0", shown));
  }

  // The reader's own errors pass through.
  const auto truncated = gst_object_to_elf(Bytes{0xFB});
  ASSERT_FALSE(truncated.has_value());
  EXPECT_EQ(truncated.error().kind, link::GstError::Kind::Truncated);
}

TEST(ForeignToElf, BinutilsReadTheConvertedObjects) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-readelf");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objdump");
  Fresh f;
  fill(f.a);
  const auto purec = purec_object_to_elf(*write_purec_object(f.a, f.a.symbols));
  ASSERT_TRUE(purec.has_value());
  const auto gst = gst_object_to_elf(*write_gst_object(f.a, f.a.symbols, "t.s", GstFlavour::Metacomco, std::nullopt,
                                                       std::nullopt));
  ASSERT_TRUE(gst.has_value());
  for (const Bytes* elf : {&*purec, &*gst}) {
    const testing::ElfListings listings = testing::binutils_listings(*elf);
    // Matched as text, spacing included. The section numbers show the order text, data, bss: PTRS
    // is in 2 and BUF in 3.
    for (const char* line : {"R_68K_PC16             00000000   HELPER - 2", "R_68K_32               00000000   PRINTF + 6",
                             "R_68K_32               00000000   .data + 4", "R_68K_32               00000000   .bss + 2",
                             "R_68K_16               00000000   HELPER + 1", "GLOBAL DEFAULT    3 BUF",
                             "GLOBAL DEFAULT    2 PTRS"}) {
      EXPECT_NE(listings.readelf.find(line), std::string::npos) << line << "\n" << listings.readelf;
    }
    // objdump writes offsets and addends in hexadecimal, so the relocation at 12 appears as c.
    for (const char* line : {"\t\t\t2: R_68K_PC16\tHELPER-0x2\n", "\t\t\t6: R_68K_32\t.data+0x4\n",
                             "\t\t\tc: R_68K_32\tPRINTF+0x6\n"}) {
      EXPECT_NE(listings.objdump.find(line), std::string::npos) << line << "\n" << listings.objdump;
    }
  }
}

}  // namespace
}  // namespace vq::assembler
