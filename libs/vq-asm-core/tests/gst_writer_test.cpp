// The GST writer in its four flavours: the records each writes and in which
// order, the ids it hands out, the expression records of relocated fields,
// OFFSET records for reserved space, what it refuses, and a round trip of
// every flavour through the link core's GST reader.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "assembler_fixture.hpp"
#include "object_model_view.hpp"
#include "vq/assembler/gst.hpp"
#include "vq/assembler/section.hpp"
#include "vq/link/gst_reader.hpp"

namespace vq::assembler {
namespace {

using namespace vq::assembler::testing;
using Bytes = std::vector<std::uint8_t>;

constexpr GstFlavour kFlavours[] = {GstFlavour::Plain, GstFlavour::Devpac, GstFlavour::Metacomco, GstFlavour::GstLink};

Bytes text_bytes(std::string_view s) { return {s.begin(), s.end()}; }
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
bool holds(const Bytes& haystack, const Bytes& needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}
std::ptrdiff_t where(const Bytes& haystack, const Bytes& needle) {
  const auto it = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end());
  return it == haystack.end() ? -1 : it - haystack.begin();
}
std::string hex(const Bytes& b) { return fmt::format("{:02X}", fmt::join(b, " ")); }

Bytes written(const Assembler& a, GstFlavour flavour, std::string_view module = "t.s",
              std::optional<std::string_view> override_name = std::nullopt,
              const std::optional<GstHeaderExtras>& extras = std::nullopt) {
  auto out = write_gst_object(a, a.symbols, module, flavour, override_name, extras);
  EXPECT_TRUE(out.has_value()) << (out ? "" : out.error());
  return out ? *out : Bytes{};
}

const Bytes kSourceTs{0xFB, 0x01, 0x03, 't', '.', 's'};
const Bytes kEnd{0xFB, 0x13};

TEST(GstWriter, ModuleRecordsAndTheSmallestStreams) {
  Fresh f;
  EXPECT_EQ(written(f.a, GstFlavour::Plain), cat({kSourceTs, kEnd}));
  EXPECT_EQ(written(f.a, GstFlavour::Plain, ""), kEnd);
  EXPECT_EQ(written(f.a, GstFlavour::Metacomco), cat({kSourceTs, kEnd}));
  EXPECT_EQ(written(f.a, GstFlavour::Devpac), cat({{0xFB, 0x01, 0x0B}, text_bytes("ANON_MODULE"), kEnd}));
  EXPECT_EQ(written(f.a, GstFlavour::Devpac, "t.s", "demo"), cat({{0xFB, 0x01, 0x04}, text_bytes("demo"), kEnd}));
  EXPECT_EQ(written(f.a, GstFlavour::GstLink, "t.s", "demo"), cat({{0xFB, 0x01, 0x04}, text_bytes("demo"), kEnd}));
  EXPECT_EQ(written(f.a, GstFlavour::GstLink), cat({kSourceTs, kEnd}));

  put_bytes(f.a.text, {0x4E, 0x75});
  EXPECT_EQ(written(f.a, GstFlavour::Plain),
            cat({kSourceTs, {0xFB, 0x10, 0xFF, 0xFF, 0x04}, text_bytes("text"), {0xFB, 0x04, 0xFF, 0xFF, 0x4E, 0x75}, kEnd}));
  EXPECT_TRUE(holds(written(f.a, GstFlavour::Devpac), cat({{0xFB, 0x10, 0xFF, 0xFF, 0x04}, text_bytes("TEXT")})));
}

TEST(GstWriter, EscapeByteIsDoubled) {
  Fresh f;
  put_bytes(f.a.text, {0x12, 0xFB, 0x34});
  EXPECT_TRUE(holds(written(f.a, GstFlavour::Plain), {0xFB, 0x04, 0xFF, 0xFF, 0x12, 0xFB, 0xFB, 0x34, 0xFB, 0x13}));
}

TEST(GstWriter, ExpressionRecordsOfRelocatedFields) {
  struct Row {
    const char* what;
    AsmReloc reloc;
    Bytes xref;
  };
  const Row rows[] = {
      {"long to an external", symbol_reloc("ext", 2, AsmRelocKind::Abs32),
       {0xFB, 0x07, 0, 0, 0, 0, 0x54, 0x2B, 0x00, 0x01, 0xFB}},
      {"pc word to an external", symbol_reloc("ext", 2, AsmRelocKind::Pc16, -2),
       {0xFB, 0x07, 0xFF, 0xFF, 0xFF, 0xFE, 0x2A, 0x2B, 0x00, 0x01, 0xFB}},
      {"long to data", section_reloc(1, 2, AsmRelocKind::Abs32, 6),
       {0xFB, 0x07, 0, 0, 0, 6, 0x54, 0x2B, 0xFF, 0xFE, 0xFB}},
      {"word to bss", section_reloc(2, 2, AsmRelocKind::Abs16, 4),
       {0xFB, 0x07, 0, 0, 0, 4, 0x52, 0x2B, 0xFF, 0xFD, 0xFB}},
      {"byte to text", section_reloc(0, 2, AsmRelocKind::Abs8, 1),
       {0xFB, 0x07, 0, 0, 0, 1, 0x51, 0x2B, 0xFF, 0xFF, 0xFB}},
      {"pc long", symbol_reloc("ext", 2, AsmRelocKind::Pc32), {0xFB, 0x07, 0, 0, 0, 0, 0x2C, 0x2B, 0x00, 0x01, 0xFB}},
      {"pc byte", symbol_reloc("ext", 2, AsmRelocKind::Pc8), {0xFB, 0x07, 0, 0, 0, 0, 0x29, 0x2B, 0x00, 0x01, 0xFB}},
  };
  for (const Row& row : rows) {
    for (const GstFlavour flavour : {GstFlavour::Plain, GstFlavour::Devpac}) {
      SCOPED_TRACE(fmt::format("{} in flavour {}", row.what, static_cast<int>(flavour)));
      Fresh f;
      put_bytes(f.a.text, {0x11, 0x22, 0, 0, 0, 0, 0x33});
      f.a.bss.pending_fill = 8;
      f.a.text.relocations.push_back(row.reloc);
      const Bytes out = written(f.a, flavour);
      // The field's bytes give way to the record; the others stay.
      const std::size_t width = row.reloc.kind == AsmRelocKind::Abs8 || row.reloc.kind == AsmRelocKind::Pc8 ? 1
                                : row.reloc.kind == AsmRelocKind::Abs32 || row.reloc.kind == AsmRelocKind::Pc32 ? 4
                                                                                                                : 2;
      Bytes section = cat({{0xFB, 0x04, 0xFF, 0xFF, 0x11, 0x22}, row.xref});
      section.resize(section.size() + 4 - width, 0);
      section.push_back(0x33);
      EXPECT_TRUE(holds(out, section)) << hex(out);
      if (row.reloc.symbol) {
        EXPECT_TRUE(holds(out, cat({{0xFB, 0x10, 0x00, 0x01, 0x03}, text_bytes("ext")}))) << hex(out);
      }
    }
  }
}

TEST(GstWriter, ExternalsAreDefinedOnceAndNumberedInOrder) {
  Fresh f;
  f.a.text.content.assign(12, 0);
  f.a.data.content.assign(4, 0);
  f.a.text.relocations = {symbol_reloc("beta", 0, AsmRelocKind::Abs32), symbol_reloc("alpha", 4, AsmRelocKind::Abs32),
                          symbol_reloc("beta", 8, AsmRelocKind::Abs32)};
  f.a.data.relocations = {symbol_reloc("gamma", 0, AsmRelocKind::Abs32)};
  const Bytes out = written(f.a, GstFlavour::Plain);
  const auto beta = where(out, cat({{0xFB, 0x10, 0x00, 0x01, 0x04}, text_bytes("beta")}));
  const auto alpha = where(out, cat({{0xFB, 0x10, 0x00, 0x02, 0x05}, text_bytes("alpha")}));
  const auto gamma = where(out, cat({{0xFB, 0x10, 0x00, 0x03, 0x05}, text_bytes("gamma")}));
  EXPECT_TRUE(beta >= 0 && alpha > beta && gamma > alpha) << hex(out);
  EXPECT_TRUE(holds(out, {0x54, 0x2B, 0x00, 0x02, 0xFB, 0xFB, 0x07, 0, 0, 0, 0, 0x54, 0x2B, 0x00, 0x01, 0xFB}));
  EXPECT_TRUE(holds(out, {0xFB, 0x04, 0xFF, 0xFE, 0xFB, 0x07, 0, 0, 0, 0, 0x54, 0x2B, 0x00, 0x03, 0xFB}));

  // The linker flavour upper-cases the names and defines each once.
  Fresh g;
  g.a.text.content.assign(8, 0);
  g.a.section_name_kinds = {0};
  g.a.text.relocations = {symbol_reloc("foo", 0, AsmRelocKind::Abs32), symbol_reloc("Foo", 4, AsmRelocKind::Abs32)};
  const Bytes link = written(g.a, GstFlavour::GstLink);
  const Bytes define = cat({{0xFB, 0x10, 0x00, 0x01, 0x03}, text_bytes("FOO")});
  EXPECT_TRUE(holds(link, define));
  EXPECT_FALSE(holds(link, {0xFB, 0x10, 0x00, 0x02}));
  EXPECT_TRUE(holds(link, {0x54, 0x2B, 0x00, 0x01, 0xFB, 0xFB, 0x07, 0, 0, 0, 0, 0x54, 0x2B, 0x00, 0x01, 0xFB}));
}

TEST(GstWriter, ExportsByFlavour) {
  Fresh f;
  f.a.text.content.assign(4, 0);
  f.a.data.content.assign(4, 0);
  f.a.bss.pending_fill = 4;
  symtab_insert(f.a.symbols, "zed", 2, kText, true);
  symtab_insert(f.a.symbols, "abc", 0, kText, true);
  symtab_insert(f.a.symbols, "tab", 2, kData, true);
  symtab_insert(f.a.symbols, "buf", 2, kBss, true);
  symtab_insert(f.a.symbols, "loc", 1, kText, false);
  symtab_insert(f.a.symbols, "val", 9, SymbolSection::absolute(), true);
  const auto xdef = [](std::string_view name, std::uint8_t value, std::uint16_t id) {
    return cat({{0xFB, 0x06, static_cast<std::uint8_t>(name.size())}, text_bytes(name),
                {0, 0, 0, value, static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id)}});
  };
  {
    // Plain: all after the sections, sorted.
    const Bytes out = written(f.a, GstFlavour::Plain);
    EXPECT_TRUE(holds(out, cat({{0, 0, 0, 0}, xdef("abc", 0, 0xFFFF), xdef("buf", 2, 0xFFFD), xdef("tab", 2, 0xFFFE),
                                xdef("zed", 2, 0xFFFF), kEnd})))
        << hex(out);
    EXPECT_FALSE(holds(out, text_bytes("loc")));
    EXPECT_FALSE(holds(out, text_bytes("val")));
  }
  {
    // Devpac: each section's own, right after its SECTION; none in bss.
    const Bytes out = written(f.a, GstFlavour::Devpac);
    EXPECT_TRUE(holds(out, cat({{0xFB, 0x04, 0xFF, 0xFF}, xdef("abc", 0, 0xFFFF), xdef("zed", 2, 0xFFFF), {0, 0, 0, 0},
                                {0xFB, 0x04, 0xFF, 0xFE}, xdef("tab", 2, 0xFFFE), {0, 0, 0, 0}, kEnd})))
        << hex(out);
    EXPECT_FALSE(holds(out, text_bytes("buf")));
  }
  {
    // Metacomco: all before the sections.
    const Bytes out = written(f.a, GstFlavour::Metacomco);
    EXPECT_LT(where(out, xdef("zed", 2, 0xFFFF)), where(out, {0xFB, 0x04}));
    EXPECT_TRUE(holds(out, xdef("buf", 2, 0xFFFD)));
  }
}

TEST(GstWriter, MetacomcoIdsOffsetAreaAndPadding) {
  Fresh f;
  put_bytes(f.a.text, {1, 2, 3});
  f.a.bss.pending_fill = 5;
  f.a.last_offset = 6;
  const Bytes out = written(f.a, GstFlavour::Metacomco);
  const Bytes expected = cat({kSourceTs, {0xFB, 0x10, 0xFF, 0xFF, 0x06}, text_bytes("OFFSET"),
                              {0xFB, 0x10, 0xFF, 0xFE, 0x04}, text_bytes("TEXT"), {0xFB, 0x10, 0xFF, 0xFD, 0x03},
                              text_bytes("BSS"), {0xFB, 0x04, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0},
                              {0xFB, 0x04, 0xFF, 0xFE, 1, 2, 3, 0}, {0xFB, 0x04, 0xFF, 0xFD, 0, 0, 0, 0, 0, 0, 0, 0},
                              kEnd});
  EXPECT_EQ(out, expected) << hex(out);
  // Without an OFFSET area the ids start at $FFFF.
  f.a.last_offset = 0;
  EXPECT_TRUE(holds(written(f.a, GstFlavour::Metacomco), {0xFB, 0x04, 0xFF, 0xFF, 1, 2, 3, 0}));
  // An open OFFSET block counts with its counter.
  f.a.offset_block = {true, 2};
  EXPECT_TRUE(holds(written(f.a, GstFlavour::Metacomco), {0xFB, 0x04, 0xFF, 0xFF, 0, 0, 0, 0, 0xFB, 0x04, 0xFF, 0xFE}));
}

TEST(GstWriter, LinkFlavourOrderOffsetRecordsOrgAndComment) {
  Fresh f;
  put_bytes(f.a.text, {0x4E, 0x71});
  ASSERT_TRUE(reserve_space(f.a, 100));
  emit_word(f.a, 0x4E75);
  put_bytes(f.a.data, {7, 7});
  f.a.section_name_kinds = {1, 0};  // DATA selected before TEXT
  const Bytes out = written(f.a, GstFlavour::GstLink, "t.s", std::nullopt, GstHeaderExtras{"built", 0x1000});
  const Bytes expected = cat({kSourceTs, {0xFB, 0x10, 0xFF, 0xFE, 0x04}, text_bytes("TEXT"),
                              {0xFB, 0x10, 0xFF, 0xFF, 0x04}, text_bytes("DATA"), {0xFB, 0x03, 0, 0, 0x10, 0},
                              {0xFB, 0x02, 0x06}, text_bytes("built "), {0xFB, 0x04, 0xFF, 0xFF, 7, 7},
                              {0xFB, 0x04, 0xFF, 0xFE, 0x4E, 0x71, 0xFB, 0x05, 0, 0, 0, 0x64, 0x4E, 0x75}, kEnd});
  EXPECT_EQ(out, expected) << hex(out);

  // A reservation at the end of the image, split by a relocation, and one
  // that does not fit its run.
  Fresh g;
  g.a.section_name_kinds = {0};
  emit_word(g.a, 0x1234);
  ASSERT_TRUE(reserve_space(g.a, 6));
  g.a.text.relocations.push_back(symbol_reloc("x", 4, AsmRelocKind::Abs16));
  emit_byte(g.a, 0x55);
  ASSERT_TRUE(reserve_space(g.a, 3));
  const Bytes split = written(g.a, GstFlavour::GstLink);
  EXPECT_TRUE(holds(split, {0xFB, 0x04, 0xFF, 0xFF, 0x12, 0x34, 0, 0, 0xFB, 0x07, 0, 0, 0, 0, 0x52, 0x2B, 0, 1, 0xFB,
                            0, 0, 0x55, 0xFB, 0x05, 0, 0, 0, 3, 0xFB, 0x13}))
      << hex(split);

  // Reservations back to back make one record.
  Fresh k;
  k.a.section_name_kinds = {0};
  emit_word(k.a, 0x4E71);
  ASSERT_TRUE(reserve_space(k.a, 4));
  ASSERT_TRUE(reserve_space(k.a, 6));
  emit_word(k.a, 0x4E75);
  ASSERT_EQ(k.a.text.reservations.size(), 2u);
  EXPECT_TRUE(holds(written(k.a, GstFlavour::GstLink), {0x4E, 0x71, 0xFB, 0x05, 0, 0, 0, 10, 0x4E, 0x75}));

  // A section that holds bytes though no directive selected it is written
  // after the selected ones rather than dropped.
  Fresh h;
  put_bytes(h.a.text, {1, 2});
  put_bytes(h.a.data, {3, 4});
  h.a.section_name_kinds = {1};
  EXPECT_TRUE(holds(written(h.a, GstFlavour::GstLink), {0xFB, 0x04, 0xFF, 0xFF, 3, 4, 0xFB, 0x04, 0xFF, 0xFE, 1, 2}));
}

TEST(GstWriter, SectionDifferenceOnlyInTheLinkFlavour) {
  Fresh f;
  f.a.section_name_kinds = {0};
  f.a.text.content.assign(4, 0);
  f.a.data.content.assign(2, 0);
  f.a.text.relocations.push_back(section_reloc(1, 2, AsmRelocKind::GstLink, 0));
  EXPECT_TRUE(holds(written(f.a, GstFlavour::GstLink),
                    {0xFB, 0x07, 0, 0, 0, 0, 0x0A, 0x2D, 0xFF, 0xFF, 0x2B, 0xFF, 0xFE, 0xFB}));
  for (const GstFlavour flavour : {GstFlavour::Plain, GstFlavour::Devpac, GstFlavour::Metacomco}) {
    const auto out = write_gst_object(f.a, f.a.symbols, "t.s", flavour, std::nullopt, std::nullopt);
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error(), "GstLink relocation requires GST ASM (-LINK) output; use --dialect=gstasm");
  }
  f.a.text.relocations[0].kind = AsmRelocKind::Sub16;
  EXPECT_EQ(write_gst_object(f.a, f.a.symbols, "t.s", GstFlavour::GstLink, std::nullopt, std::nullopt).error(),
            "unsupported relocation type in GST ASM emit");
  EXPECT_EQ(write_gst_object(f.a, f.a.symbols, "t.s", GstFlavour::Plain, std::nullopt, std::nullopt).error(),
            "GstLink relocation requires GST ASM (-LINK) output; use --dialect=gstasm");
}

TEST(GstWriter, RefusesNamesTooLongForTheirLengthByte) {
  const std::string long_name(256, 'n');
  const std::string longest(255, 'n');
  for (const GstFlavour flavour : kFlavours) {
    SCOPED_TRACE(static_cast<int>(flavour));
    Fresh f;
    f.a.section_name_kinds = {0};
    f.a.text.content.assign(4, 0);
    symtab_insert(f.a.symbols, longest, 0, kText, true);
    EXPECT_TRUE(write_gst_object(f.a, f.a.symbols, longest, flavour, std::nullopt, std::nullopt).has_value());
    const auto refused = [&](const Assembler& a, std::string_view module) {
      const auto out = write_gst_object(a, a.symbols, module, flavour, std::nullopt, std::nullopt);
      return !out.has_value() && out.error().find("longer than 255 bytes") != std::string::npos;
    };
    if (flavour != GstFlavour::Devpac) {  // devpac writes no source name
      EXPECT_TRUE(refused(f.a, long_name));
    }
    symtab_insert(f.a.symbols, long_name, 0, kText, true);
    EXPECT_TRUE(refused(f.a, "t.s"));
    Fresh g;
    g.a.text.content.assign(4, 0);
    g.a.text.relocations.push_back(symbol_reloc(long_name, 0, AsmRelocKind::Abs32));
    EXPECT_TRUE(refused(g.a, "t.s"));
  }
}

// Every flavour reads back through the link core's GST reader to the same
// sections, exports and fixups.
TEST(GstWriter, ReadsBackThroughTheGstReader) {
  for (const GstFlavour flavour : kFlavours) {
    SCOPED_TRACE(static_cast<int>(flavour));
    Fresh f;
    put_bytes(f.a.text, {0x41, 0xFA, 0, 0, 0x20, 0x3C, 0, 0, 0, 0, 0x4E, 0xB9, 0, 0, 0, 0, 0xFB, 0x75, 0x4E, 0x75});
    put_bytes(f.a.data, {'h', 'i', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    f.a.section_name_kinds = {0, 1, 2};
    symtab_insert(f.a.symbols, "START", 0, kText, true);
    symtab_insert(f.a.symbols, "NEXT", 18, kText, false);
    symtab_insert(f.a.symbols, "PTRS", 2, kData, true);
    f.a.text.relocations = {symbol_reloc("HELPER", 2, AsmRelocKind::Pc16, -2),
                            section_reloc(1, 6, AsmRelocKind::Abs32, 4),
                            symbol_reloc("PRINTF", 12, AsmRelocKind::Abs32, 6)};
    f.a.data.relocations = {section_reloc(0, 2, AsmRelocKind::Abs32, 16), section_reloc(1, 6, AsmRelocKind::Abs16, 2),
                            symbol_reloc("HELPER", 8, AsmRelocKind::Abs8, 1)};
    std::vector<ViewSymbol> symbols{{"START", ".text", 0, true}, {"PTRS", ".data", 2, true},
                                    {"HELPER", "*UND*", 0, true}, {"PRINTF", "*UND*", 0, true}};
    // The plain and devpac flavours declare the bss without its bytes: a
    // reader sees its name, not its size, so only the others carry one.
    if (flavour == GstFlavour::Metacomco || flavour == GstFlavour::GstLink) {
      f.a.bss.pending_fill = 16;
      symtab_insert(f.a.symbols, "BUF", 8, kBss, true);
      symbols.push_back({"BUF", ".bss", 8, true});
    }
    const Bytes out = written(f.a, flavour);
    const auto parsed = link::parse_gst_object(out);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
    EXPECT_EQ(parsed->module_name, flavour == GstFlavour::Devpac ? "ANON_MODULE" : "t.s");
    EXPECT_EQ(testing::view_of(link::gst_to_object_file(*parsed)), testing::expected_view(f.a, symbols));
  }
}

}  // namespace
}  // namespace vq::assembler
