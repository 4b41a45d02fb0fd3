// The register-tracked table walk of code discovery: counted DBcc loops that
// read a table through (An)+ or an index make that table data. Each case is
// a small hand-assembled loop before a table at text offset $40.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "classify/code_discovery.hpp"
#include "input/tos_loader.hpp"
#include "vq/base/bytes.hpp"
#include "vq/testing/support.hpp"

namespace zuviz {
namespace {

namespace m = vq::m68k;
constexpr std::uint32_t kWalkBase = 0x10000;
constexpr std::uint32_t kTable = 0x40;  // text offset of the table

struct Program {
  std::vector<std::uint16_t> words;
  std::vector<std::uint32_t> reloc_offsets;

  std::uint32_t offset() const { return static_cast<std::uint32_t>(words.size() * 2); }
  Program& put(std::initializer_list<std::uint16_t> ws) {
    words.insert(words.end(), ws.begin(), ws.end());
    return *this;
  }
  Program& pad_to(std::uint32_t off, std::uint16_t filler) {
    while (offset() < off) words.push_back(filler);
    return *this;
  }
  // The PC-relative displacement from the extension word at `ext_off` to
  // text offset `target`.
  static std::uint16_t disp(std::uint32_t ext_off, std::uint32_t target) {
    return static_cast<std::uint16_t>(target - ext_off);
  }
  // LEA target(PC),An.
  Program& lea_pc(std::uint32_t target, std::uint8_t an = 0) {
    const std::uint32_t at = offset();
    return put({static_cast<std::uint16_t>(0x41FA | (an << 9)), disp(at + 2, target)});
  }
  // DBRA Dn back to text offset `loop`.
  Program& dbra(std::uint32_t loop, std::uint8_t dn = 0) {
    const std::uint32_t at = offset();
    return put({static_cast<std::uint16_t>(0x51C8 | dn), disp(at + 2, loop)});
  }
};

struct Image {
  std::vector<std::uint8_t> bytes;
  TosProgram program;
};

Image image_of(const Program& p, std::uint32_t base = kWalkBase,
               std::uint32_t declared_size = 0) {
  Image img;
  img.bytes.assign(28, 0);
  img.bytes[0] = 0x60;
  img.bytes[1] = 0x1A;
  for (const auto w : p.words) vq::put_be16(img.bytes, w);
  const std::uint32_t size = declared_size != 0 ? declared_size : p.offset();
  img.program.kind = InputKind::Tos;
  img.program.text_start = base;
  img.program.text_size = size;
  img.program.text_end = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(std::uint64_t{base} + size, 0xFFFFFFFFu));
  img.program.load_base = base;
  for (const auto o : p.reloc_offsets) img.program.relocs.push_back(base + o);
  img.program.has_relocs = !p.reloc_offsets.empty();
  return img;
}

CodeDiscovery discover(const Image& img) {
  return discover_code(img.bytes, img.program, false, m::CpuModel::M68000, m::FpuKind::None,
                       true, {});
}

// The table and what follows it: `table` words at $40 (F-line words by
// default, which no code run passes), then RTS.
Program& finish(Program& p, std::initializer_list<std::uint16_t> table = {}) {
  p.put({0x4E75}).pad_to(kTable, 0x4E71);
  if (table.size() == 0) {
    p.pad_to(kTable + 0x40, 0xFFFF);
  } else {
    p.put(table);
  }
  return p.put({0x4E75, 0x4E75});
}

// LEA table(PC),A0; MOVEQ #7,D0; loop: <read>; <body NOPs>; DBRA D0,loop.
Program counted_loop(std::initializer_list<std::uint16_t> read, int body_nops = 1) {
  Program p;
  p.lea_pc(kTable).put({0x7007});
  const std::uint32_t loop = p.offset();
  p.put(read);
  for (int i = 0; i < body_nops; ++i) p.put({0x4E71});
  p.dbra(loop);
  return finish(p);
}

std::vector<AddressSpan> tables(std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> l) {
  std::vector<AddressSpan> out;
  for (const auto& [s, e] : l) out.emplace_back(kWalkBase + s, kWalkBase + e);
  return out;
}

TEST(TableWalk, CountedLoopOverPcRelativeTableMakesItData) {
  const CodeDiscovery d = discover(image_of(counted_loop({0x3218})));  // MOVE.W (A0)+,D1
  ASSERT_EQ(d.walked_tables, tables({{kTable, kTable + 16}}));
  const std::uint32_t s = kWalkBase + kTable;
  const std::uint32_t e = s + 16;
  EXPECT_TRUE(d.code_seeds.contains(e));
  for (const std::uint32_t bound : {s, e}) {
    EXPECT_TRUE(d.forced_splits.contains(bound));
    EXPECT_TRUE(d.split_points.contains(bound));
    EXPECT_TRUE(d.flow_stops.contains(bound));
  }
  // The F-line words inside the table stopped the fall-through during the
  // sweep; inside a walked table those stops are gone.
  for (const auto x : d.flow_stops) EXPECT_FALSE(s < x && x < e) << std::hex << x;
  EXPECT_TRUE(d.table_bases.contains(s));
}

// The table's length follows the element size of the read and the count.
TEST(TableWalk, ElementSizeAndCountSetTheEnd) {
  struct Case {
    const char* name;
    std::initializer_list<std::uint16_t> read;
    std::uint32_t length;
  };
  const Case cases[] = {
      {"MOVE.B (A0)+,D1", {0x1218}, 8},
      {"MOVE.W (A0)+,D1", {0x3218}, 16},
      {"MOVE.L (A0)+,D1", {0x2218}, 32},
      {"ADD.W (A0)+,D1", {0xD258}, 16},
      {"MOVE.B 0(A0,D2.W),D1", {0x1230, 0x2000}, 8},
      {"CMP.L (A0)+,D1", {0xB298}, 32},
  };
  for (const Case& c : cases) {
    const CodeDiscovery d = discover(image_of(counted_loop(c.read)));
    EXPECT_EQ(d.walked_tables, tables({{kTable, kTable + c.length}})) << c.name;
  }
}

// Loops that must not make a table.
TEST(TableWalk, LoopsThatDoNotQualifyRecordNothing) {
  struct Case {
    const char* name;
    Program program;
  };
  std::vector<Case> cases;
  {
    // LEA of an absolute long address that no relocation covers: the
    // constant may be anything.
    Program p;
    p.put({0x41F9, 0x0001, 0x0040, 0x7007});
    const std::uint32_t loop = p.offset();
    p.put({0x3218, 0x4E71}).dbra(loop);
    cases.push_back({"unrelocated LEA abs.L", finish(p)});
  }
  {
    // The count does not fit a DBcc counter.
    Program p;
    p.lea_pc(kTable).put({0x203C, 0x0001, 0x0000});
    const std::uint32_t loop = p.offset();
    p.put({0x3218, 0x4E71}).dbra(loop);
    cases.push_back({"count $10000", finish(p)});
  }
  // DBcc 18 bytes behind the loop start.
  cases.push_back({"body of 18 bytes", counted_loop({0x3218}, 8)});
  {
    // The LEA 18 bytes before the loop start (the count load is close).
    Program p;
    p.lea_pc(kTable).pad_to(16, 0x4E71).put({0x7007});
    const std::uint32_t loop = p.offset();
    p.put({0x3218, 0x4E71}).dbra(loop);
    cases.push_back({"LEA 18 bytes before the loop", finish(p)});
  }
  {
    // The count load 18 bytes before the loop start.
    Program p;
    p.put({0x7007}).pad_to(14, 0x4E71).lea_pc(kTable);
    const std::uint32_t loop = p.offset();
    p.put({0x3218, 0x4E71}).dbra(loop);
    cases.push_back({"count 18 bytes before the loop", finish(p)});
  }
  // MOVEM reads many registers at once: no element walk.
  cases.push_back({"MOVEM.L (A0)+,D1-D2", counted_loop({0x4CD8, 0x0006})});
  // The read is not inside the loop.
  {
    Program p;
    p.lea_pc(kTable).put({0x3218, 0x7007});
    const std::uint32_t loop = p.offset();
    p.put({0x4E71}).dbra(loop);
    cases.push_back({"read before the loop", finish(p)});
  }
  // The count register is not a constant.
  {
    Program p;
    p.lea_pc(kTable).put({0x3002});  // MOVE.W D2,D0
    const std::uint32_t loop = p.offset();
    p.put({0x3218, 0x4E71}).dbra(loop);
    cases.push_back({"count from a register", finish(p)});
  }
  {
    // The "table" decodes as a routine: NOPs and an RTS.
    Program p;
    p.lea_pc(kTable).put({0x7007});
    const std::uint32_t loop = p.offset();
    p.put({0x3218, 0x4E71}).dbra(loop);
    p.put({0x4E75}).pad_to(kTable, 0x4E71);
    p.put({0x4E71, 0x4E71, 0x4E71, 0x4E71, 0x4E71, 0x4E71, 0x4E71, 0x4E75, 0x4E75});
    cases.push_back({"routine ending in RTS", p});
  }
  {
    // A PC-relative address reloaded by ADDA: the register no longer holds
    // the table.
    Program p;
    p.lea_pc(kTable).put({0xD1C1, 0x7007});  // ADDA.L D1,A0
    const std::uint32_t loop = p.offset();
    p.put({0x3218, 0x4E71}).dbra(loop);
    cases.push_back({"LEA then ADDA", finish(p)});
  }
  for (const Case& c : cases) {
    const CodeDiscovery d = discover(image_of(c.program));
    EXPECT_TRUE(d.walked_tables.empty()) << c.name;
    EXPECT_FALSE(d.code_seeds.contains(kWalkBase + kTable + 16)) << c.name;
  }
}

// The loads may lie 16 bytes before the loop start, and the DBcc 16 bytes
// behind it.
TEST(TableWalk, DistanceLimitsAreInclusive) {
  Program p;
  p.lea_pc(kTable).put({0x7007}).pad_to(16, 0x4E71);
  p.put({0x3218, 0x4E71, 0x4E71, 0x4E71, 0x4E71, 0x4E71, 0x4E71, 0x4E71}).dbra(16);
  const CodeDiscovery d = discover(image_of(finish(p)));
  EXPECT_EQ(d.walked_tables, tables({{kTable, kTable + 16}}));
}

TEST(TableWalk, RelocatedAbsoluteTableIsTrusted) {
  Program p;
  p.put({0x41F9, 0x0000, kTable, 0x7007});  // LEA table.L,A0, relocated
  p.reloc_offsets.push_back(2);
  const std::uint32_t loop = p.offset();
  p.put({0x3218, 0x4E71}).dbra(loop);
  const CodeDiscovery d = discover(image_of(finish(p)));
  EXPECT_EQ(d.walked_tables, tables({{kTable, kTable + 16}}));
}

// The tracking follows the sweep order, not the control flow: a branch
// between the loads and the loop does not forget them.
TEST(TableWalk, TrackingSurvivesControlFlowInBetween) {
  Program p;
  p.lea_pc(kTable).put({0x7007, 0x6002, 0x4E71});  // BRA.S over a NOP
  const std::uint32_t loop = p.offset();
  p.put({0x3218, 0x4E71}).dbra(loop);
  const CodeDiscovery d = discover(image_of(finish(p)));
  EXPECT_EQ(d.walked_tables, tables({{kTable, kTable + 16}}));
}

TEST(TableWalk, EveryQualifyingRegisterGivesItsTable) {
  Program p;
  p.lea_pc(kTable).lea_pc(kTable + 0x20, 1).put({0x7003});  // MOVEQ #3,D0
  const std::uint32_t loop = p.offset();
  p.put({0x3218, 0x2419}).dbra(loop);  // MOVE.W (A0)+,D1; MOVE.L (A1)+,D2
  const CodeDiscovery d = discover(image_of(finish(p)));
  EXPECT_EQ(d.walked_tables, tables({{kTable, kTable + 8}, {kTable + 0x20, kTable + 0x30}}));
}

TEST(TableWalk, ClearedCounterCountsOne) {
  Program p;
  p.lea_pc(kTable).put({0x7007, 0x4240});  // MOVEQ #7,D0; CLR.W D0
  const std::uint32_t loop = p.offset();
  p.put({0x3218, 0x4E71}).dbra(loop);
  const CodeDiscovery d = discover(image_of(finish(p)));
  EXPECT_EQ(d.walked_tables, tables({{kTable, kTable + 2}}));
}

// An instruction right after the table that points back into it at a
// routine: the table ends where that routine begins.
TEST(TableWalk, PcRelativePointerBackIntoTheTableEndsIt) {
  Program p;
  p.lea_pc(kTable).put({0x7007});
  const std::uint32_t loop = p.offset();
  p.put({0x3218, 0x4E71}).dbra(loop);
  p.put({0x4E75}).pad_to(kTable, 0x4E71);
  p.put({0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0x4E71, 0x4E71, 0x4E71, 0x4E75});
  p.lea_pc(kTable + 8, 1).put({0x4E75});  // LEA routine(PC),A1 at the table end
  const CodeDiscovery d = discover(image_of(p));
  EXPECT_EQ(d.walked_tables, tables({{kTable, kTable + 8}}));
  EXPECT_TRUE(d.code_seeds.contains(kWalkBase + kTable + 8));
}

// A table whose end would pass the top of the address space, or the bytes
// that are present, records nothing.
TEST(TableWalk, EndsBeyondTheTextOrTheAddressSpaceRecordNothing) {
  {
    // Text at $FFFFFF00: the table at $FFFFFF40 of $10000 words would end
    // far past $FFFFFFFF.
    Program p;
    p.lea_pc(kTable).put({0x303C, 0xFFFF});  // MOVE.W #$FFFF,D0
    const std::uint32_t loop = p.offset();
    p.put({0x3218, 0x4E71}).dbra(loop);
    const CodeDiscovery d = discover(image_of(finish(p), 0xFFFFFF00u));
    EXPECT_TRUE(d.walked_tables.empty());
  }
  {
    // The same loop with 8 elements is found up there.
    const CodeDiscovery d = discover(image_of(counted_loop({0x3218}), 0xFFFFFF00u));
    EXPECT_EQ(d.walked_tables,
              (std::vector<AddressSpan>{{0xFFFFFF00u + kTable, 0xFFFFFF00u + kTable + 16}}));
  }
  {
    // The header declares more text than the file holds: a table reaching
    // past the bytes present is not judged.
    Program p = counted_loop({0x2218});  // 32 bytes
    p.words.resize((kTable + 16) / 2);
    const CodeDiscovery d = discover(image_of(p, kWalkBase, kTable + 64));
    EXPECT_TRUE(d.walked_tables.empty());
  }
}

// On real programs the walked tables lie inside the text and no flow stop
// remains strictly inside one.
TEST(TableWalkCorpus, WalkedTablesAreSound) {
  const char* programs[] = {
      "hatari-tests/keymap/keytest.prg",    "hatari-tests/gemdos/gmdostst.tos",
      "hatari-tests/natfeats/nf_ahcc.tos",  "hatari-tests/screen/flixfull.prg",
      "hatari-tests/blitter/blitemu.ttp",   "hatari-tests/cpu/int_test.tos",
      "hatari-tests/xbios/xbiostst.prg",    "hatari-tests/cycles/cyccheck.prg",
  };
  for (const char* rel : programs) {
    VQ_LOAD_CORPUS(bytes, rel);
    const auto program = parse_tos_program(bytes, kWalkBase);
    ASSERT_TRUE(program.has_value()) << rel;
    const CodeDiscovery d = discover_code(bytes, *program, true, m::CpuModel::M68030,
                                          m::FpuKind::M68882, true, {});
    for (const auto& [s, e] : d.walked_tables) {
      EXPECT_LT(s, e) << rel;
      EXPECT_GE(s, program->text_start) << rel;
      EXPECT_LE(e, program->text_end) << rel;
      for (const auto x : d.flow_stops) EXPECT_FALSE(s < x && x < e) << rel;
    }
  }
}

// EmuTOS compares six bytes against a table that a CMP.B (A1)+,D0 reads
// in a DBNE loop; the table is data and the code after it a seed.
TEST(TableWalkCorpus, EmutosComparisonTableIsWalked) {
  VQ_LOAD_CORPUS(rom, "emutos/etos192uk.img");
  std::vector<std::uint8_t> bytes(28, 0);
  bytes.insert(bytes.end(), rom.begin(), rom.end());
  const TosProgram program =
      raw_image_program(0xFC0000, static_cast<std::uint32_t>(rom.size()));
  const CodeDiscovery d =
      discover_code(bytes, program, false, m::CpuModel::M68000, m::FpuKind::None, true, {});
  EXPECT_NE(std::find(d.walked_tables.begin(), d.walked_tables.end(),
                      AddressSpan{0xFCF938, 0xFCF93E}),
            d.walked_tables.end());
  EXPECT_TRUE(d.code_seeds.contains(0xFCF93E));
}

}  // namespace
}  // namespace zuviz
