// The symbols of a linked program: DRI and GST records, the filters, the
// nm-style listing and the label script; real programs' tables rebuilt.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vq/link/lib.hpp"
#include "vq/link/output/symtab.hpp"
#include "vq/objfmt/dri_symbol.hpp"
#include "vq/objfmt/gemdos_program.hpp"
#include "vq/testing/support.hpp"

namespace vq::link {
namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr auto G = SymbolBinding::Global;
constexpr auto W = SymbolBinding::Weak;
constexpr auto L = SymbolBinding::Local;

// One object: text at 0 (0x10 bytes), data from 0x10 (0x20 bytes), bss
// from 0x30 (0x10 bytes), loaded at base 0.
struct Linked {
  std::vector<ObjectFile> objects;
  GlobalSymbolTable table;
  LinkLayout layout;
  PlacementIndex index;
};

// Sections 0 to 3 are .text, .data, .bss and .gone; the removed set names the last as object 0,
// section 3, so it gets no place. The index comes last because it is built from the placed
// sections.
void link_symbols(Linked& l, const std::vector<ObjectSymbol>& symbols) {
  ObjectFile o;
  o.sections = {{.name = ".text", .size = 0x10, .align = 2, .kind = SectionKind::Text},
                {.name = ".data", .size = 0x20, .align = 2, .kind = SectionKind::Data},
                {.name = ".bss", .size = 0x10, .align = 2, .kind = SectionKind::Bss},
                {.name = ".gone", .size = 4, .align = 2, .kind = SectionKind::Text}};
  o.symbols = symbols;
  l.objects = {o};
  std::vector<LinkDiagnostic> diags;
  add_object_symbols(l.table, l.objects[0], 0, diags);
  const RemovedSections removed{{0, 3}};
  l.layout = place_live_sections(l.objects, 1, removed);
  l.index = *build_placement_index(l.layout.placed, 1);
}

ObjectSymbol sym(std::string_view name, std::uint16_t section, SymbolBinding bind, std::uint32_t value) {
  return {.name = name, .value = value, .section = SectionIndex::idx(section), .bind = bind};
}

TEST(ProgramSymbols, GstRecords) {
  // A record is 14 bytes; the first has room for 8 name bytes, each further one for 14. So 20
  // bytes need two records, while 22 fill 8 + 14 exactly and, without a limit, get a closing
  // record of zeros. A limit of 22 leaves that record out, and a limit of 8 cuts the 12-byte name
  // to one record.
  struct Case {
    std::string name;
    std::optional<std::uint64_t> limit;
    std::size_t records;
    bool zero_record;
  };
  const Case cases[] = {
      {"_main", std::nullopt, 1, false},
      {std::string(20, 'n'), std::nullopt, 2, false},
      {std::string(22, 'n'), std::nullopt, 3, true},
      {std::string(22, 'n'), 22, 2, false},
      {std::string(12, 'n'), 8, 1, false},
  };
  for (const auto& c : cases) {
    Bytes out;
    write_gst_symbol_record(out, c.name, 0xA200, 0x1234, c.limit);
    ASSERT_EQ(out.size(), 14 * c.records) << c.name;
    // The type is a big-endian word behind the 8 name bytes. It gains 0x48 only when the name goes
    // on into further records.
    const std::uint16_t type = static_cast<std::uint16_t>((out[8] << 8) | out[9]);
    EXPECT_EQ(type, c.records == 1 ? 0xA200 : 0xA248) << c.name;
    if (c.zero_record) {
      EXPECT_EQ(Bytes(out.end() - 14, out.end()), Bytes(14, 0)) << c.name;
    }
  }
  // A cut inside a character keeps the name's whole first 8 bytes.
  Bytes out;
  write_gst_symbol_record(out, "abcdefg\xC3\xA9", 0x8200, 0, 8);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 8), (Bytes{'a', 'b', 'c', 'd', 'e', 'f', 'g', 0xC3}));
  EXPECT_EQ(shorten_local_name("file.s .loop"), ".loop");
  EXPECT_EQ(shorten_local_name("plain.name"), "plain.name");
}

TEST(ProgramSymbols, DriTableAndFilters) {
  Linked l;
  link_symbols(l, {sym("_buf", 1, G, 0x1224), sym("_main", 0, G, 2), sym("weakf", 0, W, 4), sym("loc", 0, L, 6),
                   sym(".L1", 0, G, 8), sym(".L", 0, G, 8), sym("a", 0, G, 9), sym("gone", 3, L, 0),
                   {.name = "k", .value = 7, .section = SectionIndex::abs(), .bind = G}});
  LinkOptions o;
  Bytes t = write_link_symtab(l.table, l.layout, l.index, o);
  // By name: .L .L1 _buf _main a k weakf.
  ASSERT_EQ(t.size(), 7u * 14);
  // The third record: the name padded with zeros to 8 bytes, type 0xA400, and the value 0x1224
  // plus the start of .data, 0x10.
  EXPECT_EQ(Bytes(t.begin() + 28, t.begin() + 42),
            (Bytes{0x5F, 0x62, 0x75, 0x66, 0, 0, 0, 0, 0xA4, 0x00, 0x00, 0x00, 0x12, 0x34}));
  // Takes each 14 bytes as a symbol of its own, which holds because no name in this test is longer
  // than 8 bytes.
  auto names = [](const Bytes& table) {
    std::vector<std::string> out;
    for (std::size_t at = 0; at + 14 <= table.size(); at += 14) {
      const auto r = vq::objfmt::decode_dri_symbol(std::span(table).subspan(at));
      const auto n = vq::objfmt::dri_name_bytes(r->name);
      out.emplace_back(n.begin(), n.end());
    }
    return out;
  };
  EXPECT_EQ(names(t), (std::vector<std::string>{".L", ".L1", "_buf", "_main", "a", "k", "weakf"}));
  EXPECT_EQ(t[6 * 14 + 8], 0x82);  // weak: no global bit
  EXPECT_EQ(t[5 * 14 + 8], 0xA2);  // absolute: text type
  o.equate_absolutes = true;
  EXPECT_EQ(write_link_symtab(l.table, l.layout, l.index, o)[5 * 14 + 8], 0xE0);
  o.equate_absolutes = false;
  // The first option takes out the weak weakf, the second .L and .L1.
  o.globals_only = true;
  o.discard_temp_labels = true;
  EXPECT_EQ(names(write_link_symtab(l.table, l.layout, l.index, o)), (std::vector<std::string>{"_buf", "_main", "a", "k"}));
  o = LinkOptions{};
  // Locals come after the sorted global and weak symbols; by name alone, loc would stand before
  // weakf.
  o.include_locals = true;
  EXPECT_EQ(names(write_link_symtab(l.table, l.layout, l.index, o)).back(), "loc");  // the removed section's local is not
  o.strip_mode = 2;
  o.keep_symbols = {"_main"};
  EXPECT_EQ(names(write_link_symtab(l.table, l.layout, l.index, o)), (std::vector<std::string>{"_main"}));
}

TEST(ProgramSymbols, ListingAndLabels) {
  Linked l;
  // The addresses are hi 0x20, lo 4, same 4, wk 0x30 and dup 8, 8 and 0xA. The two dup entries
  // equal in name and address are listed once; the third stays.
  link_symbols(l, {sym("hi", 1, G, 0x10), sym("lo", 0, G, 0x10 - 0x10 + 4), sym("same", 0, L, 4), sym("wk", 2, W, 0),
                   sym("dup", 0, L, 8), sym("dup", 0, L, 8), sym("dup", 0, L, 10)});
  // The order is by address, and the letter gives the section: a capital for a global, a small one
  // for a local and for the weak wk.
  EXPECT_EQ(write_nm_listing(l.table, l.layout, l.index, false, false, false, {}, true),
            "00000004 T lo\n00000004 t same\n00000008 t dup\n0000000A t dup\n00000020 D hi\n00000030 b wk\n");
  EXPECT_EQ(write_nm_listing(l.table, l.layout, l.index, true, false, false, {}, true), "00000004 T lo\n00000020 D hi\n");
  // Here the locals form a block behind the others, so same at 4 follows wk at 0x30.
  EXPECT_EQ(write_label_script(l.table, l.layout, l.index, true),
            "al C:000004 .lo\nal D:000020 .hi\nal B:000030 .wk\nal C:000004 .same\nal C:000008 .dup\nal C:00000a .dup\n");
  EXPECT_EQ(write_nm_listing(GlobalSymbolTable{}, l.layout, l.index, false, false, false, {}, true), "");
}

TEST(ProgramSymbols, DefinitionOrder) {
  Linked l;
  // The placed addresses are d1 0x10, t2 8, l1 4, t1 2 and b1 0x30. Since l1 is below t2, t2 has
  // no text entry to go before and lands in front of d1.
  link_symbols(l, {sym("d1", 1, G, 0), sym("t2", 0, G, 8), sym("l1", 0, L, 4), sym("t1", 0, G, 2), sym("b1", 2, G, 0)});
  LinkOptions o;
  o.symtab_variant = true;
  o.include_locals = true;
  Bytes t = write_link_symtab(l.table, l.layout, l.index, o);
  std::vector<std::string> names;
  for (std::size_t at = 0; at + 14 <= t.size(); at += 14) {
    const auto n = vq::objfmt::dri_name_bytes(std::span(t).subspan(at, 8));
    names.emplace_back(n.begin(), n.end());
  }
  // Each global text symbol, by address, goes before the first text entry
  // above it (t1 before l1), else before the first data or bss entry (t2
  // before d1, which came first in definition order).
  EXPECT_EQ(names, (std::vector<std::string>{"t2", "d1", "t1", "l1", "b1"}));
}

// Decodes each symbol of a real program's table, writes it again with write_gst_symbol_record and
// compares the whole table byte for byte, so padding and zero records have to match too.
TEST(ProgramSymbols, RebuildsRealSymbolTables) {
  struct Case {
    const char* file;
    std::size_t symbols, long_names;
  };
  for (const Case& c : {Case{"hatari-tests/cpu/int_test.tos", 34, 30}, Case{"hatari-tests/blitter/blitemu.ttp", 36, 1}}) {
    SCOPED_TRACE(c.file);
    VQ_LOAD_CORPUS(bytes, c.file);
    const auto header = vq::objfmt::decode_gemdos_header(bytes);
    ASSERT_TRUE(header);
    const auto table = std::span(bytes).subspan(28 + std::size_t{header->text_size} + header->data_size, header->symbol_size);
    Bytes rebuilt;
    std::size_t symbols = 0, long_names = 0;
    for (std::size_t at = 0; at < table.size();) {
      const auto record = vq::objfmt::decode_dri_symbol(table.subspan(at));
      ASSERT_TRUE(record);
      ++symbols;
      if ((record->type & vq::objfmt::kDriLongName) == vq::objfmt::kDriLongName) {
        const auto name = vq::objfmt::decode_dri_long_name(table, at);
        // The flag is taken off because the writer adds it itself when a name needs more than one
        // record.
        write_gst_symbol_record(rebuilt, name.name, static_cast<std::uint16_t>(record->type & ~vq::objfmt::kDriLongName),
                                record->value, std::nullopt);
        // The decoder's record count leaves out the closing zero record, so it is stepped over
        // here. A 22-byte name has 14 bytes behind its first 8, no remainder: 2 * 14 + 14 = 42
        // bytes.
        at += name.records * 14 + ((name.name.size() - 8) % 14 == 0 ? 14 : 0);
        ++long_names;
      } else {
        const auto n = vq::objfmt::dri_name_bytes(record->name);
        write_gst_symbol_record(rebuilt, std::string(n.begin(), n.end()), record->type, record->value, std::nullopt);
        at += 14;
      }
    }
    // An empty table would equal an empty rebuild, so the counts show that the loop really met the
    // symbols.
    EXPECT_EQ(symbols, c.symbols);
    EXPECT_EQ(long_names, c.long_names);
    EXPECT_EQ(rebuilt, Bytes(table.begin(), table.end()));
  }
}

}  // namespace
}  // namespace vq::link
