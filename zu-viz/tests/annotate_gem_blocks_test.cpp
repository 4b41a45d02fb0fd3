/*
 * Pins the listing text written for GEM data inside a data run: the pointer blocks of VDI and AES
 * calls and the table of AES argument counts. The block tests set up a Walk with text bytes, data
 * runs and context entries, then check what run() or text() returns. The first table tests call
 * the emitter directly through Table, and the last one goes through the walk again to check how a
 * table and plain data share one run.
 */
#include "core/address_set.hpp"
#include "render/gem_blocks.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/listing_writer.hpp"
#include "text_walk_fixture.hpp"
#include "vq/testing/support.hpp"

namespace zuviz {
namespace {

using vq::testing::concat;
using vq::testing::lines;
using walk_testing::Bytes;
using walk_testing::kBase;
using walk_testing::Walk;
using Entries = std::vector<std::optional<std::uint32_t>>;

// Writes each value high byte first, the order in which a 68000 keeps a long: 0x00FA0010 becomes
// 00 FA 00 10.
Bytes longs(std::initializer_list<std::uint32_t> values) {
  Bytes out;
  for (const std::uint32_t v : values) {
    out.insert(out.end(), {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                           static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
  }
  return out;
}

const Bytes kRts = {0x4E, 0x75};

// A VDI block at the text start, then an intin array and an RTS.
TEST(GemParameterBlock, VdiSlotsRelocatedZeroAndNamed) {
  // Five longs take 20 bytes, so the array starts right behind the block. The second long holds
  // the same 20 as an offset, and kBase + 4 is the one relocated address, so that slot resolves to
  // the label while the zero in the first slot stays a plain number.
  const std::uint32_t array = kBase + 20;
  const Bytes text = concat({longs({0, 20, 0x00FA0000, 0x12345678, 0x00FA0010}), Bytes(4, 0), kRts});
  Walk w(text, {kBase + 4});
  // The run covers the 20-byte block and the 4-byte array. The RTS at kBase + 24 lies outside it
  // and is decoded as code.
  w.data_runs({{kBase, kBase + 24}});
  w.context.vdi_blocks = {kBase};
  w.context.label_targets = std::set<std::uint32_t>{array};
  w.context.target_label_names = {{array, "intin_array"}};
  // Names match exact addresses: 0x00FA0000 gets the symbol in brackets, while 0x00FA0010 in the
  // last slot is 16 bytes further on and gets none.
  const std::vector<ProgramSymbol> symbols = {{"MyArray", 0x00FA0000, 0, true, SymbolSegment::Data}};
  w.context.symbols = symbols;
  w.context.address_names = {{0x12345678, "TheName"}};
  w.context.track_addresses = true;
  const auto r = w.run();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->listing.text, lines({
                                 "    dc.l    $00000000        ; contrl pointer",
                                 "    dc.l    intin_array      ; intin pointer",
                                 "    dc.l    $00FA0000        ; ptsin pointer (MyArray)",
                                 "    dc.l    $12345678        ; intout pointer (TheName)",
                                 "    dc.l    $00FA0010        ; ptsout pointer",
                                 "intin_array:",
                                 "    dc.w    $0000,$0000",
                                 "    RTS     ",
                             }));
  // One entry per listing line. The label line has no address of its own and holds nullopt, which
  // keeps the two lists in step.
  EXPECT_EQ(r->listing.line_addresses,
            (Entries{kBase, kBase + 4, kBase + 8, kBase + 12, kBase + 16, std::nullopt, kBase + 20,
                     kBase + 24}));
}

TEST(GemParameterBlock, SwitchedOffItIsOrdinaryData) {
  const Bytes text = concat({longs({0, 0, 0, 0, 0}), kRts});
  Walk w(text);
  w.data_runs({{kBase, kBase + 20}});
  w.context.vdi_blocks = {kBase};
  w.options.annotate_vdi = false;
  EXPECT_EQ(w.text().find("pointer"), std::string::npos);
}

TEST(GemParameterBlock, LabelsInsideTheBlock) {
  const Bytes block = longs({1, 2, 3, 4, 5, 6});
  {
    // A label on the third slot goes between the second and third lines.
    Walk w(concat({block, kRts}));
    w.data_runs({{kBase, kBase + 24}});
    w.context.aes_blocks = {kBase};
    w.context.label_targets = std::set<std::uint32_t>{kBase + 8};
    EXPECT_EQ(w.text(), lines({
                            "    dc.l    $00000001        ; contrl pointer",
                            "    dc.l    $00000002        ; global pointer",
                            "_L0008:",
                            "    dc.l    $00000003        ; intin pointer",
                            "    dc.l    $00000004        ; intout pointer",
                            "    dc.l    $00000005        ; addrin pointer",
                            "    dc.l    $00000006        ; addrout pointer",
                            "    RTS     ",
                        }));
  }
  {
    // One off a slot prevents the block: the bytes are ordinary data.
    Walk w(concat({block, kRts}));
    w.data_runs({{kBase, kBase + 24}});
    w.context.aes_blocks = {kBase};
    // kBase + 6 is the middle of the second long, which covers offsets 4 to 7, so a single dc.l
    // line has no place for the label.
    w.context.label_targets = std::set<std::uint32_t>{kBase + 6};
    const std::string text = w.text();
    EXPECT_EQ(text.find("pointer"), std::string::npos) << text;
    EXPECT_NE(text.find("_L0006:\n"), std::string::npos) << text;
  }
}

TEST(GemParameterBlock, MustFitTheRun) {
  // An AES block 20 bytes before the run end is not a block.
  const Bytes text = concat({longs({1, 2, 3, 4, 5, 6}), kRts});
  Walk w(text);
  // The text holds all 24 bytes, so it is the run's end at 20 that rules the block out.
  w.data_runs({{kBase, kBase + 20}});
  w.context.aes_blocks = {kBase};
  const std::string out = w.text();
  EXPECT_EQ(out.find("pointer"), std::string::npos) << out;
}

// Inputs and results of one direct emitter call. An available of 0 stands for the whole text, so a
// case cannot ask for zero bytes.
struct Table {
  Bytes text;
  AddressSet relocations{};
  AddressSet known{};
  std::size_t available = 0;
  std::string listing{};

  // Uses a new writer each time and stores its text in listing, so listing means something only
  // after run(). Returns the number of table bytes consumed.
  std::size_t run() {
    ListingWriter w;
    const std::size_t n = emit_aes_control_table(
        w, kBase, text, static_cast<std::uint32_t>(text.size()), kBase,
        available == 0 ? text.size() : available, relocations, known, "    ");
    listing = w.text;
    return n;
  }
};

TEST(AesControlTable, RowsAndTheirComments) {
  // Seven rows of four count bytes; the opcode is 10 plus the row index, so the last row is 16. It
  // has no name and prints its counts alone, and its 16 is still taken as a count. The 17 behind
  // it is not, which stops the table at 28 bytes.
  Table t{.text = {0, 1, 0, 0,  0, 0, 0, 0,  2, 1, 0, 0,  1, 1, 1, 1,  0, 0, 0, 0,  0, 0, 0, 0,
                   1, 0, 16, 0,  17, 0, 0, 0}};
  EXPECT_EQ(t.run(), 28u);
  EXPECT_EQ(t.listing,
            lines({
                "    dc.b    $00,$01,$00,$00 ; 10: appl_init (0 intin, 1 intout, 0 addrin, 0 addrout)",
                "    dc.b    $00,$00,$00,$00 ; 11: (unused)",
                "    dc.b    $02,$01,$00,$00 ; 12: appl_write (2 intin, 1 intout, 0 addrin, 0 addrout)",
                "    dc.b    $01,$01,$01,$01 ; 13: appl_find (1 intin, 1 intout, 1 addrin, 1 addrout)",
                "    dc.b    $00,$00,$00,$00 ; 14: (unused)",
                "    dc.b    $00,$00,$00,$00 ; 15: (unused)",
                "    dc.b    $01,$00,$10,$00 ; 16: (1 intin, 0 intout, 16 addrin, 0 addrout)",
            }));
}

TEST(AesControlTable, WhereItEnds) {
  {
    // 500 bytes of plausible rows: opcodes 10 to 125 only.
    Table t{.text = Bytes(500, 0)};
    // Opcodes 10 to 125 make 116 rows, and 116 * 4 = 464; the other 36 bytes are left.
    EXPECT_EQ(t.run(), 464u);
    EXPECT_NE(t.listing.find("; 125: (unused)\n"), std::string::npos);
    EXPECT_EQ(t.listing.find("; 126:"), std::string::npos);
  }
  {
    // A relocation at the second byte of the third row ends the table there.
    Table t{.text = Bytes(16, 0), .relocations = {kBase + 9}};
    EXPECT_EQ(t.run(), 8u);
  }
  {
    // A known address ends it, except the table's own start.
    Table t{.text = Bytes(16, 0), .known = {kBase, kBase + 12}};
    // kBase itself is in the set and is passed over; kBase + 12 stops the table after three rows.
    EXPECT_EQ(t.run(), 12u);
  }
  {
    // Rows stop with the bytes available and with the text.
    Table t{.text = Bytes(16, 0), .available = 11};
    // A partial row is dropped: 11 bytes give two rows, a text of 14 gives three even with 400
    // available, and 3 bytes give none.
    EXPECT_EQ(t.run(), 8u);
    Table u{.text = Bytes(14, 0), .available = 400};
    EXPECT_EQ(u.run(), 12u);
    Table v{.text = Bytes(3, 0)};
    EXPECT_EQ(v.run(), 0u);
    EXPECT_EQ(v.listing, "");
  }
  {
    // An implausible first row writes nothing.
    Table t{.text = {0, 17, 0, 0, 0, 0, 0, 0}};
    EXPECT_EQ(t.run(), 0u);
  }
}

TEST(AesControlTable, InADataRun) {
  // One row, then a count of 17 ends the table; the rest is plain data.
  const Bytes text = {0, 1, 0, 0, 17, 2, 3, 4, 0x4E, 0x75};
  {
    Walk w(text);
    w.data_runs({{kBase, kBase + 8}});
    w.context.aes_count_tables = {kBase};
    w.context.track_addresses = true;
    const auto r = w.run();
    ASSERT_TRUE(r);
    // The 17 is 0x11, so the four bytes after the row come out as the words $1102 and $0304.
    EXPECT_EQ(r->listing.text,
              lines({"    dc.b    $00,$01,$00,$00 ; 10: appl_init (0 intin, 1 intout, 0 addrin, 0 addrout)",
                     "    dc.w    $1102,$0304", "    RTS     "}));
    EXPECT_EQ(r->listing.line_addresses, (Entries{kBase, kBase + 4, kBase + 8}));
    EXPECT_EQ(w.runs_written, (std::vector<DataRange>{{kBase, kBase + 8}}));
  }
  {
    // A table that writes no row leaves the piece to plain data.
    Walk w({17, 0, 0, 0, 0x4E, 0x75});
    w.data_runs({{kBase, kBase + 4}});
    w.context.aes_count_tables = {kBase};
    EXPECT_EQ(w.text(), lines({"    dc.w    $1100,$0000", "    RTS     "}));
  }
  {
    // Switched off, the table is plain data.
    Walk w(text);
    w.data_runs({{kBase, kBase + 8}});
    w.context.aes_count_tables = {kBase};
    w.options.annotate_aes = false;
    EXPECT_EQ(w.text().find("appl_init"), std::string::npos);
  }
}

}  // namespace
}  // namespace zuviz
