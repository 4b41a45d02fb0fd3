/*
 * Checks the shape tests that tell code from data by running them over tables of opcode words and
 * hand-built instruction records. Rows reach the code under test by three roads: through
 * decode_words and the real decoder, through record, which skips the decoder, or as raw bytes in
 * 68000 order for the prologue, ladder and table finders. A loop then compares the answer with the
 * row's expectation and prints the row's text on a mismatch. The last two tests patch some rows by
 * index after building the table, so the order of those rows matters.
 */
#include <gtest/gtest.h>

#include "vq/testing/support.hpp"

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "classify/shapes.hpp"
#include "vq/m68k/decode.hpp"

namespace zuviz {
namespace {

using namespace vq::m68k;

using vq::testing::words;

// Decodes at the even address 0x1000, which the odd-target rows below depend on: a short branch
// counts from 0x1002, so an odd displacement gives an odd target. An odd base would turn those
// expectations round.
DecodedInstruction decode_words(std::initializer_list<std::uint16_t> ws) {
  const auto bytes = words(ws);
  return decode_instruction(bytes, 0x1000, CpuModel::M68030, FpuKind::M68882);
}

// A complete record with the given text, operands and size, the shape a
// stage sees after decoding.
DecodedInstruction record(std::string_view mnemonic, Operand first = {}, Operand second = {},
                          InstructionSize size = InstructionSize::none()) {
  // The length stays 2 whatever the operands are, so a record is no source of truth for sizes.
  // Mnemonic text and size are set apart from each other, which lets a row pair "AND.W" or a bare
  // "AND" with the same word size.
  DecodedInstruction insn;
  insn.mnemonic = mnemonic;
  insn.operands[0] = std::move(first);
  insn.operands[1] = std::move(second);
  insn.size = size;
  insn.length = 2;
  // The status has to be complete here, because a record with a refusing status counts as junk
  // before its operands matter.
  insn.status = kStatusComplete;
  return insn;
}

// The dividing line is whether execution can reach the next instruction. A conditional branch can
// fall through, and a call or trap can come back, so these expect false.
TEST(ShapeEndsFlow, ReturnsBranchesAndJumpsEndTheFlowCallsDoNot) {
  struct Case {
    // The list refers to an array whose lifetime is tied to the table, since the table is
    // initialised in place. Copying a row to somewhere that outlives the table would leave its
    // list dangling; the tables that are changed later hold vectors.
    std::initializer_list<std::uint16_t> words;
    bool ends;
    std::string_view what;
  };
  // The low byte of a BRA word picks its form: 0x6002 holds the displacement 2 itself, 0x6000
  // takes it from one further word, and 0x60FF from two.
  const Case cases[] = {
      {{0x4E75}, true, "RTS"},
      {{0x4E73}, true, "RTE"},
      {{0x4E77}, true, "RTR"},
      {{0x4E74, 0x0004}, true, "RTD #4"},
      {{0x6002}, true, "BRA.S"},
      {{0x6000, 0x0002}, true, "BRA.W"},
      {{0x60FF, 0x0000, 0x0002}, true, "BRA.L"},
      {{0x4ED0}, true, "JMP (A0)"},
      {{0x6102}, false, "BSR.S"},
      {{0x6100, 0x0002}, false, "BSR.W"},
      {{0x4E90}, false, "JSR (A0)"},
      {{0x6702}, false, "BEQ.S"},
      {{0x51C8, 0xFFFE}, false, "DBRA D0"},
      {{0x4E41}, false, "TRAP #1"},
      {{0x4E71}, false, "NOP"},
  };
  for (const Case& c : cases) {
    const DecodedInstruction insn = decode_words(c.words);
    // ends_flow is also false for a data record, so a row that failed to decode would pass as
    // "does not end the flow". This assertion rules that out before the answer is compared.
    ASSERT_FALSE(insn.is_data()) << c.what;
    EXPECT_EQ(ends_flow(insn), c.ends) << c.what;
  }
  // A data word ends nothing by itself: the flow stops at it for being data.
  EXPECT_FALSE(ends_flow(DecodedInstruction{}));
}

TEST(ShapeJunk, DecodedInstructions) {
  struct Case {
    std::initializer_list<std::uint16_t> words;
    bool junk;
    std::string_view what;
  };
  // Targets of the branch rows, from base 0x1000: 0x6E6F goes to 0x1002 + 0x6F = 0x1071, which is
  // odd, and 0x6E6E to 0x1070. For DBF the displacement counts from its extension word, so 0xFFFB
  // gives 0x1002 - 5 = 0x0FFD and 0xFFFC gives 0x0FFE.
  const Case cases[] = {
      {{0x4E56, 0xFFF8}, false, "LINK A6,#-8: the one immediate destination code uses"},
      {{0x307C, 0x0001}, false, "MOVEA.W #1,A0"},
      {{0xD048}, false, "ADD.W A0,D0"},
      {{0x203C, 0x0000, 0x0001}, false, "MOVE.L #1,D0"},
      {{0x4E75}, false, "RTS"},
      {{0x4E41}, false, "TRAP #1"},
      {{0x4E74, 0x0008}, false, "RTD #8"},
      {{0x5088}, false, "ADDQ.L #8,A0"},
      {{0x4E56}, true, "LINK cut short: decoded without its displacement"},
      {{0xFFFF}, true, "a word that is no instruction"},
      // The register mask of a control-register move is part of the
      // instruction; the register fields of CAS2 are words data decodes to.
      {{0xF201, 0x9000}, false, "FMOVE.L D1,FPCR"},
      {{0xF201, 0xB000}, false, "FMOVE.L FPCR,D1"},
      {{0x0EFC, 0x8080, 0x90C1}, true, "CAS2.L D0:D1,D2:D3,(A0):(A1)"},
      // Branches to odd addresses raise an address error; text reads as
      // them ("on" of "one nop" as BGT.S *+$71).
      {{0x6E6F}, true, "BGT.S to an odd address"},
      {{0x6100, 0x0011}, true, "BSR.W to an odd address"},
      {{0x51C8, 0xFFFB}, true, "DBF to an odd address"},
      {{0x6E6E}, false, "BGT.S to an even address"},
      {{0x51C8, 0xFFFC}, false, "DBF to an even address"},
  };
  for (const Case& c : cases) EXPECT_EQ(is_junk_insn(decode_words(c.words)), c.junk) << c.what;
}

// Uses built records because several of these operand and size pairings are not ones an opcode
// word would decode to, such as an immediate as the destination of a MOVE. Neighbouring rows
// differ in one property so that a failure points at one rule.
TEST(ShapeJunk, RulesInOrder) {
  const auto byte = InstructionSize::byte();
  const auto word = InstructionSize::word();
  const auto lng = InstructionSize::longword();
  struct Case {
    DecodedInstruction insn;
    bool junk;
    std::string_view what;
  };
  // Shares its text and empty operands with the plain NOP row, which is not junk, so the status
  // alone accounts for the different answer.
  DecodedInstruction refused = record("NOP");
  refused.status = kStatusNotInstruction;

  // Text, operand kind and size all take part. With A0 as source and D0 as destination, ADD is
  // junk at byte size but not at word size, while AND is junk at word size too. With D0 moved to
  // A0, a bare MOVE is junk at byte and word size and accepted as a longword.
  const Case cases[] = {
      {refused, true, "refused by the decoder"},
      {record("NOP"), false, "no operands"},
      {record("ORI", RawWord{0x1234}, DataReg{0}), true, "raw first operand"},
      {record("MOVE", DataReg{0}, Immediate{1}, word), true, "immediate destination"},
      {record("LINK", AddrReg{6}, Immediate{0xFFF8}), false, "LINK A6,#-8"},
      {record("MOVE", DataReg{0}, RawWord{1}, word), true, "raw second operand"},
      {record("TST", Immediate{1}, {}, word), true, "lone immediate"},
      {record("TRAP", Immediate{1}), false, "TRAP #1"},
      {record("STOP", Immediate{0x2700}), false, "STOP #$2700"},
      {record("LINEA", Immediate{10}), false, "Line-A call"},
      {record("MOVE", Immediate{1}, AddrReg{0}, word), true, "MOVE.W #1,A0"},
      {record("MOVEA", Immediate{1}, AddrReg{0}, word), false, "MOVEA.W #1,A0"},
      {record("SUB", Immediate{1}, AddrReg{0}, lng), true, "SUB #1,A0 is spelt SUBA"},
      {record("SUBQ", Immediate{1}, AddrReg{0}, lng), false, "SUBQ #1,A0"},
      {record("MOV3Q", Immediate{1}, PcDisp{0x2000}, lng), true, "MOV3Q to PC-relative"},
      {record("MOV3Q", Immediate{1}, DataReg{2}, lng), false, "MOV3Q #1,D2"},
      {record("ADD", DataReg{0}, PcDisp{0x2000}, word), true, "ADD to PC-relative"},
      {record("EOR.L", DataReg{0}, PcIdx{0x2000, IndexReg{}}, lng), true, "EOR to PC-indexed"},
      {record("AND.W", AddrReg{0}, DataReg{0}, word), true, "AND.W A0,D0"},
      {record("AND", AddrReg{0}, DataReg{0}, word), true, "AND A0,D0, size apart"},
      {record("OR", AddrReg{1}, DataReg{2}, word), true, "OR A1,D2"},
      {record("EOR", AddrReg{1}, DataReg{2}, lng), true, "EOR A1,D2"},
      {record("ADD.B", AddrReg{0}, DataReg{0}, byte), true, "ADD.B A0,D0"},
      {record("CMP", AddrReg{0}, DataReg{0}, byte), true, "CMP A0,D0 byte-sized"},
      {record("ADD.W", AddrReg{0}, DataReg{0}, word), false, "ADD.W A0,D0"},
      {record("SUB", AddrReg{0}, DataReg{0}, lng), false, "SUB.L A0,D0"},
      {record("LSL", DataReg{0}, AddrReg{0}, word), true, "shift of an address register"},
      {record("ROXR", DataReg{0}, AddrReg{3}, lng), true, "rotate of an address register"},
      {record("LSL", DataReg{0}, DataReg{1}, word), false, "LSL D0,D1"},
      {record("MOVE", DataReg{0}, AddrReg{0}, byte), true, "MOVE.B D0,A0"},
      {record("MOVE", DataReg{0}, AddrReg{0}, word), true, "MOVE.W D0,A0"},
      {record("MOVE", DataReg{0}, AddrReg{0}, lng), false, "MOVE.L D0,A0"},
      {record("MOVE.W", DataReg{0}, AddrReg{0}, word), false, "only the bare MOVE text"},
  };
  for (const Case& c : cases) EXPECT_EQ(is_junk_insn(c.insn), c.junk) << c.what;
}

TEST(ShapePrologue, OneCasePerIdiomAndTheirNearMisses) {
  struct Case {
    // Holds bytes and not words because one row is three bytes long, which a list of 16-bit words
    // cannot express.
    std::vector<std::uint8_t> bytes;
    bool prologue;
    std::string_view what;
  };
  // MOVEM to -(SP) stores its mask reversed, with D0 in bit 15 and A7 in bit 0. So 0x3F3E has bits
  // 13 to 8 for D2-D7 and bits 5 to 1 for A2-A6, while 0xC0C0 is D0, D1, A0 and A1 and saves
  // nothing a callee must keep. Several pairs match on the second opcode word alone, as 0x48E7
  // without its mask; PEA followed by JSR needs the full twelve bytes.
  const Case cases[] = {
      {words({0x9EFC, 0x0010}), true, "SUBA.W #16,SP"},
      {words({0x9FFC, 0x0000, 0x0100}), true, "SUBA.L #256,SP"},
      {words({0x4E56, 0xFFF8}), true, "LINK A6,#-8"},
      {words({0x4E55, 0x0000}), true, "LINK A5,#0"},
      {words({0x4E56}), false, "LINK opcode alone: too short"},
      {{0x4E, 0x56, 0xFF}, false, "three bytes"},
      {words({0x48E7, 0x3F3E}), true, "MOVEM.L D2-D7/A2-A6,-(SP)"},
      {words({0x48A7, 0x2000}), true, "MOVEM.W D2,-(SP)"},
      {words({0x48E7, 0xC0C0}), false, "MOVEM.L saving only scratch registers"},
      {words({0x2248, 0x2449}), true, "MOVEA.L A0,A1; MOVEA.L A1,A2"},
      {words({0x2248, 0x2268, 0x0004}), true, "MOVEA.L A0,A1; MOVEA.L 4(A0),A1"},
      {words({0x2248, 0x48E7}), true, "MOVEA.L A0,A1; MOVEM.L"},
      {words({0x2248, 0x7001}), true, "MOVEA.L A0,A1; MOVEQ #1,D0"},
      {words({0x2248, 0x4E75}), false, "MOVEA.L A0,A1; RTS"},
      {words({0x2268, 0x0004, 0x2448}), true, "MOVEA.L 4(A0),A1; MOVEA.L A0,A2"},
      {words({0x2268, 0x0004, 0x48E7}), true, "MOVEA.L 4(A0),A1; MOVEM.L"},
      {words({0x2268, 0x0004, 0x2468}), true, "two loads through A0"},
      {words({0x2268, 0x0004, 0x3010}), true, "MOVEA.L 4(A0),A1; MOVE.W (A0),D0"},
      {words({0x2268, 0x0004}), false, "load through A0 with nothing after it"},
      {words({0x2268, 0x0004, 0x4E75}), false, "load through A0; RTS"},
      {words({0x518F, 0x48E7}), true, "SUBQ.L #8,SP; MOVEM.L"},
      {words({0x554F, 0x4E56}), true, "SUBQ.W #2,SP; LINK"},
      {words({0x598F, 0x2F00}), true, "SUBQ.L #4,SP; MOVE.L D0,-(SP)"},
      {words({0x598F, 0x2F40}), true, "SUBQ.L #4,SP; MOVE.L D0,d(SP)"},
      {words({0x598F, 0x4E75}), false, "SUBQ.L #4,SP; RTS"},
      {words({0x7000, 0x2248}), true, "MOVEQ #0,D0; MOVEA.L A0,A1"},
      {words({0x70FF, 0x2268}), true, "MOVEQ #-1,D0; MOVEA.L d(A0),A1"},
      {words({0x7200, 0x2248}), false, "MOVEQ into D1"},
      {words({0x4879, 0x0001, 0x0000, 0x4EB9, 0x0002, 0x0000}), true, "PEA abs.l; JSR abs.l"},
      {words({0x41F9, 0x0001, 0x0000, 0x6100, 0x0010, 0x0000}), true, "LEA abs.l,A0; BSR"},
      {words({0x2279, 0x0001, 0x0000, 0x4EB9, 0x0002, 0x0000}), true, "MOVEA.L abs.l,A1; JSR"},
      {words({0x4879, 0x0001, 0x0000, 0x4EB9, 0x0002}), false, "PEA; JSR cut to ten bytes"},
      {words({0x4879, 0x0001, 0x0000, 0x4E75, 0x0000, 0x0000}), false, "PEA; RTS"},
      {words({0x4E71, 0x4E71}), false, "NOP NOP"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(looks_like_prologue(c.bytes), c.prologue) << c.what;
  }
}

TEST(ShapeShortImmediate, QuickFormsAndSmallSizes) {
  struct Case {
    std::string_view mnemonic;
    bool short_imm;
  };
  // Letter case does not matter, but the suffix must match exactly: ".B" and ".W" count, ".BW"
  // does not. LINK is short when bare or with ".W" and not with ".L", so the size suffix can
  // overrule the name.
  const Case cases[] = {
      {"ADDQ.L", true},  {"subq", true},    {"MOVEQ", true},  {"TRAP", true},
      {"BTST.L", true},  {"LINE_F", true},  {"aline", true},  {"LINK", true},
      {"LINK.W", true},  {"LINK.L", false}, {"link.l", false}, {"MOVE.B", true},
      {"ori.w", true},   {"MOVE.L", false}, {"MOVE", false},  {"CMPI.L", false},
      {"ADDI.BW", false}, {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(has_short_immediate(c.mnemonic), c.short_imm) << c.mnemonic;
}

// The exception stubs of EmuTOS 1.92 (etos192uk.img, $FC0344-$FC03BF): 62
// BSR.S words, each to the handler at $FC03C4, which tells the vector by
// the return address; then PEA at $FC03C0. Variants of it, near misses of
// the shape.
TEST(ShapeBranchLadder, StubsToOneHandler) {
  // The first stub lies here. Its displacement is 2 * 62 + 2 = 126, and 0xFC0344 + 2 + 126 =
  // 0xFC03C4, the handler.
  constexpr std::uint32_t kStubs = 0xFC0344;
  // A short displacement is a signed byte, so 62 stubs is the most this builder can make: a 63rd
  // would need 128, which reads as a backward jump of 128.
  const auto stubs = [](std::size_t count, std::uint8_t op = 0x61) {
    std::vector<std::uint16_t> out;
    // The k-th stub from the end jumps over the k-1 stubs after it and the PEA.
    for (std::size_t k = count; k > 0; --k) out.push_back(static_cast<std::uint16_t>(op << 8 | (2 * k + 2)));
    out.push_back(0x487A);  // PEA $FC0344(PC)
    // This displacement counts from its own word: 0xFC03C2 - 126 = 0xFC0344. It fits the 62-stub
    // ladder; with fewer stubs the PEA points elsewhere, which leaves the expected lengths alone
    // because the ladder ends before it.
    out.push_back(0xFF82);
    return out;
  };
  struct Case {
    const char* what;
    std::vector<std::uint16_t> ws;
    std::size_t length;
  };
  // Lengths are in bytes and leave out the PEA, so 62 stubs give 124. Eight stubs are accepted and
  // seven give 0, hence a run broken early also gives 0.
  std::vector<Case> cases = {
      {"the 62 stubs of the ROM", stubs(62), 124},
      {"eight stubs", stubs(8), 16},
      {"seven stubs are too few", stubs(7), 0},
      {"BRA.S stubs", stubs(10, 0x60), 20},
      {"a Bcc is no stub", stubs(10, 0x67), 0},
      // "a~a|azax..." with one letter changed: the targets part.
      {"one stub off by a word", stubs(62), 0},
      // Each word two before the last one's target: all jump back to the
      // first word, which lies inside the run.
      {"a common target inside the run",
       {0x61FE, 0x61FC, 0x61FA, 0x61F8, 0x61F6, 0x61F4, 0x61F2, 0x61F0, 0x61EE}, 0},
      {"a zero displacement ends the run", {0x6100, 0x0010}, 0},
  };
  // Index 5 must stay the "one stub off by a word" row. Word 4 is the 58th stub from the end, with
  // displacement 2 * 58 + 2 = 0x76; adding 2 moves its target past the common one. That leaves
  // four stubs in front, too few for a ladder.
  cases[5].ws[4] = 0x6176 + 2;  // "avat" becomes "axat"
  // A run that something else breaks keeps its stubs in front of the break.
  cases.push_back({"ten stubs, then a NOP", stubs(20), 20});
  // Word 10 becomes a NOP, so ten stubs remain in front and the length is 20 bytes. Their shared
  // target still lies beyond the break. The row is reached through back(), so this has to follow
  // its push_back directly.
  cases.back().ws[10] = 0x4E71;
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes;
    for (const std::uint16_t w : c.ws) {
      // High byte first, the order in which the 68000 keeps a word in memory.
      bytes.push_back(static_cast<std::uint8_t>(w >> 8));
      bytes.push_back(static_cast<std::uint8_t>(w));
    }
    EXPECT_EQ(short_branch_ladder_length(bytes, kStubs), c.length) << c.what;
  }
}

// Runs of words that rise, or fall, at every step: the sine table of
// EmuTOS 1.92 (etos192uk.img, $FD19B0: $0000, $01C9, $0393, ...), and its
// near misses.
TEST(ShapeSmoothTable, WordsThatRiseOrFallAtEveryStep) {
  const auto ramp = [](std::size_t count, int step, std::uint16_t from) {
    std::vector<std::uint16_t> out;
    // The cast reduces the sum modulo 65536, so a ramp that left the 16-bit range would wrap and
    // change direction. The starts and steps used here stay inside it: twenty words down from
    // 0x9000 by 7 end at 0x8F7B.
    for (std::size_t i = 0; i < count; ++i) out.push_back(static_cast<std::uint16_t>(from + step * static_cast<int>(i)));
    return out;
  };
  const std::vector<std::uint16_t> sine = {0x0000, 0x01C9, 0x0393, 0x055C, 0x0725, 0x08EE,
                                           0x0AB6, 0x0C7D, 0x0E45, 0x100B, 0x11D0, 0x1395,
                                           0x1559, 0x171B, 0x18DC, 0x1A9D, 0x1C5B, 0x1E19};
  struct Case {
    const char* what;
    std::vector<std::uint16_t> ws;
    std::size_t length;
  };
  // Sixteen words are enough and fifteen are not. The stub row has twenty words that fall at each
  // step, long enough for a table, so its 0 comes from being recognised as branch stubs and not
  // from its length.
  std::vector<Case> cases = {
      {"the head of the sine table", sine, 36},
      {"sixteen rising words", ramp(16, 3, 0x100), 32},
      {"fifteen are too few", ramp(15, 3, 0x100), 0},
      {"falling words", ramp(20, -7, 0x9000), 40},
      {"a repeated word ends the run", ramp(20, 1, 0x100), 0},
      {"NOPs are no table", std::vector<std::uint16_t>(20, 0x4E71), 0},
      // Falling in steps of 2 from $617E: the exception stubs of the ROM.
      {"a stub table is no table", ramp(20, -2, 0x617E), 0},
      // Ten rising words in front of the fall are too few.
      {"rising, then falling", sine, 0},
  };
  // Word 8 now equals word 7, so the rising run stops after eight words, and the twelve from there
  // on are fewer than sixteen as well.
  cases[4].ws[8] = cases[4].ws[7];
  // The sine head rises for ten words and then drops to 1. As with the line before, the index ties
  // this patch to the row's position in the table.
  cases[7].ws[10] = 0x0001;
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes;
    for (const std::uint16_t w : c.ws) {
      bytes.push_back(static_cast<std::uint8_t>(w >> 8));
      bytes.push_back(static_cast<std::uint8_t>(w));
    }
    EXPECT_EQ(smooth_word_table_length(bytes, 0xFD19B0), c.length) << c.what;
  }
}

}  // namespace
}  // namespace zuviz
