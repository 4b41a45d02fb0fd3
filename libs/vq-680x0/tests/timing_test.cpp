// Cycle costs: the rules per family against worked figures, the per-processor
// special cases, and the flat price of the families the model does not time.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "vq/m68k/decode.hpp"
#include "vq/m68k/timing.hpp"

namespace vq::m68k {
namespace {

using M = CpuModel;

// Builds the instruction from its words, high byte first as the 68000 stores them: 0x3200 becomes
// 32 00. Decoding defaults to the 68040 with a floating-point unit, whatever processor is priced
// later, so a form can also be priced on a processor that lacks it, as MULU.L is on the 68000
// table.
DecodedInstruction decode_words(std::initializer_list<std::uint16_t> words, M decode_model = M::M68040) {
  std::vector<std::uint8_t> bytes;
  for (const std::uint16_t w : words) {
    bytes.push_back(static_cast<std::uint8_t>(w >> 8));
    bytes.push_back(static_cast<std::uint8_t>(w));
  }
  return decode_instruction(bytes, 0x1000, decode_model, FpuKind::M68881);
}

// expected lists base, source, destination and total, the total being the sum of the other three.
// words is only a view of a braced list; it lives as long as the array of cases it was written in,
// so a case must not be copied out and kept beyond that array.
struct PartsCase {
  const char* text;
  std::initializer_list<std::uint16_t> words;
  M model;
  CycleTiming expected;
};

// Where the cost lands (base, source, destination) matters to the pairing
// rule, so these check all four fields.
TEST(InstructionTiming, SplitsCostIntoBaseSourceAndDestination) {
  // MOVE.L (A0),(A1) on the 68000 is 4 base, 8 to read and 8 to write, 20 in all. An operand that
  // is both read and written is charged once, as destination: ADDQ.L #1,(A0) has source 0 and
  // destination 12. An immediate usually counts as source, so ADDI.L #1,D0 is 8 + 8, but CMPI
  // holds it in the base, 14 + 0. On the 68010 a MOVE.L to -(An) has base 6 from a register or an
  // immediate, but 4 from (A0).
  const PartsCase cases[] = {
      {"move.w d0,d1", {0x3200}, M::M68000, {4, 0, 0, 4}},
      {"move.l (a0),(a1)", {0x2290}, M::M68000, {4, 8, 8, 20}},
      {"move.w d0,-(a1) prices -(An) as (An)", {0x3300}, M::M68000, {4, 0, 4, 8}},
      {"move.l d0,-(a1)", {0x2300}, M::M68000, {4, 0, 8, 12}},
      {"move.l d0,-(a1) on the 68010", {0x2300}, M::M68010, {6, 0, 8, 14}},
      {"move.l #1,-(a1) on the 68010", {0x233C, 0, 1}, M::M68010, {6, 8, 8, 22}},
      {"move.l (a0),-(a1) on the 68010", {0x2310}, M::M68010, {4, 8, 8, 20}},
      {"move.l #$12345678,$12345678", {0x23FC, 0x1234, 0x5678, 0x1234, 0x5678}, M::M68000, {4, 8, 16, 28}},
      {"move.l (a0),(a1) on the 68040", {0x2290}, M::M68040, {1, 1, 1, 3}},
      {"movea.w 4(a0),a1", {0x3268, 4}, M::M68000, {4, 8, 0, 12}},
      {"lea 4(a0,d0.w),a1", {0x43F0, 0x0004}, M::M68000, {0, 12, 0, 12}},
      {"pea (a0)", {0x4850}, M::M68000, {8, 4, 0, 12}},
      {"pea 2(pc,d0.w)", {0x487B, 0x0002}, M::M68020, {4, 9, 0, 13}},
      {"add.l d0,d1", {0xD280}, M::M68000, {8, 0, 0, 8}},
      {"add.l d0,d1 on the 68010", {0xD280}, M::M68010, {6, 0, 0, 6}},
      {"add.l #1,d0 (ADD form)", {0xD0BC, 0, 1}, M::M68000, {6, 8, 0, 14}},
      {"add.l d0,(a0)", {0xD190}, M::M68000, {6, 0, 12, 18}},
      {"and.w (a0)+,d0", {0xC058}, M::M68000, {4, 4, 0, 8}},
      {"adda.l d0,a0", {0xD1C0}, M::M68020, {4, 0, 0, 4}},
      {"adda.l (a0),a0", {0xD1D0}, M::M68000, {6, 8, 0, 14}},
      {"suba.w d0,a0", {0x90C0}, M::M68000, {8, 0, 0, 8}},
      {"addi.l #1,d0", {0x0680, 0, 1}, M::M68000, {8, 8, 0, 16}},
      {"addi.l #1,d0 on the 68010", {0x0680, 0, 1}, M::M68010, {6, 8, 0, 14}},
      {"addi.l #1,d0 on the 68020", {0x0680, 0, 1}, M::M68020, {4, 4, 0, 8}},
      {"addi.w #1,(a0)", {0x0650, 1}, M::M68000, {4, 4, 8, 16}},
      {"ori.l #1,d0 on the 68030", {0x0080, 0, 1}, M::M68030, {4, 4, 0, 8}},
      {"andi.l #1,d0", {0x0280, 0, 1}, M::M68000, {8, 8, 0, 16}},
      {"andi.l #1,d0 on the 68020", {0x0280, 0, 1}, M::M68020, {2, 4, 0, 6}},
      {"eor.l d0,d1", {0xB181}, M::M68000, {8, 0, 0, 8}},
      {"eor.l d0,d1 on the 68010", {0xB181}, M::M68010, {6, 0, 0, 6}},
      {"eori.w #1,(a0)", {0x0A50, 1}, M::M68000, {4, 4, 8, 16}},
      {"addq.w #1,d0", {0x5240}, M::M68000, {4, 0, 0, 4}},
      {"addq.l #1,(a0)", {0x5290}, M::M68000, {8, 0, 12, 20}},
      {"subq.b #1,-(a0)", {0x5320}, M::M68000, {4, 0, 10, 14}},
      {"addx.w -(a0),-(a1)", {0xD348}, M::M68000, {18, 0, 0, 18}},
      {"addx.l -(a0),-(a1)", {0xD388}, M::M68000, {30, 0, 0, 30}},
      {"subx.l d0,d1", {0x9380}, M::M68000, {8, 0, 0, 8}},
      {"clr.l (a0)", {0x4290}, M::M68000, {6, 0, 12, 18}},
      {"neg.b d0", {0x4400}, M::M68000, {4, 0, 0, 4}},
      {"not.w 2(a0,d0.w)", {0x4670, 2}, M::M68000, {4, 0, 14, 18}},
      {"mulu.w #3,d0", {0xC0FC, 3}, M::M68000, {70, 4, 0, 74}},
      {"muls.w d1,d0 on the 68010", {0xC1C1}, M::M68010, {42, 0, 0, 42}},
      {"divs.w (a0),d0", {0x81D0}, M::M68000, {158, 4, 0, 162}},
      {"divu.w d1,d0 on the 68060", {0x80C1}, M::M68060, {22, 0, 0, 22}},
      {"mulu.l d1,d0 on the 68020", {0x4C01, 0x0000}, M::M68020, {44, 0, 0, 44}},
      {"mulu.l (a0),d0 on the 68000 table", {0x4C10, 0x0000}, M::M68000, {0, 4, 0, 4}},
      {"cmp.w 2(a0,d1.w),d0", {0xB070, 0x1002}, M::M68000, {4, 12, 0, 16}},
      {"cmp.l (a0),d0", {0xB090}, M::M68000, {6, 8, 0, 14}},
      {"cmpa.l d0,a0", {0xB1C0}, M::M68000, {6, 0, 0, 6}},
      {"cmpi.b #1,d0", {0x0C00, 1}, M::M68000, {8, 0, 0, 8}},
      {"cmpi.l #1,d0", {0x0C80, 0, 1}, M::M68000, {14, 0, 0, 14}},
      {"cmpi.l #1,d0 on the 68010", {0x0C80, 0, 1}, M::M68010, {12, 0, 0, 12}},
      {"cmpi.l #1,(a0)", {0x0C90, 0, 1}, M::M68000, {12, 8, 0, 20}},
      {"cmpi.l #1,(a0) on the 68020", {0x0C90, 0, 1}, M::M68020, {8, 3, 0, 11}},
      {"cmpm.l (a0)+,(a1)+", {0xB388}, M::M68000, {20, 0, 0, 20}},
      {"tst.l (a0)+", {0x4A98}, M::M68000, {4, 8, 0, 12}},
      {"btst #3,d0", {0x0800, 3}, M::M68000, {6, 4, 0, 10}},
      {"btst d1,(a0) counts the tested operand as a source", {0x0310}, M::M68000, {4, 4, 0, 8}},
      {"bset d0,(a0)", {0x01D0}, M::M68000, {8, 0, 8, 16}},
      {"bset #1,4(a0)", {0x08E8, 1, 4}, M::M68000, {8, 4, 12, 24}},
      {"bclr d0,d1", {0x0181}, M::M68000, {10, 0, 0, 10}},
      {"bclr d0,(a0)", {0x0190}, M::M68000, {8, 0, 8, 16}},
      {"bclr d0,(a0) on the 68010", {0x0190}, M::M68010, {10, 0, 8, 18}},
      {"bchg #7,d0 on the 68020", {0x0840, 7}, M::M68020, {6, 2, 0, 8}},
      {"abcd -(a0),-(a1)", {0xC308}, M::M68030, {18, 0, 0, 18}},
      {"sbcd d0,d1", {0x8300}, M::M68060, {6, 0, 0, 6}},
      {"nbcd (a0)", {0x4810}, M::M68000, {8, 0, 4, 12}},
      {"nbcd d0", {0x4800}, M::M68020, {6, 0, 0, 6}},
      {"chk.w (a0),d0", {0x4190}, M::M68000, {10, 4, 0, 14}},
      {"chk.w (a0),d0 on the 68010", {0x4190}, M::M68010, {8, 4, 0, 12}},
      {"move sr,(a0)", {0x40D0}, M::M68000, {8, 0, 4, 12}},
      {"move sr,d0", {0x40C0}, M::M68010, {6, 0, 0, 6}},
      {"move (a0),ccr", {0x44D0}, M::M68000, {12, 4, 0, 16}},
      {"move d0,sr on the 68040", {0x46C0}, M::M68040, {12, 0, 0, 12}},
      {"moves.l (a0),d0 reads the word column", {0x0E90, 0x0000}, M::M68010, {14, 4, 0, 18}},
      {"movec d0,vbr", {0x4E7B, 0x0801}, M::M68010, {12, 0, 0, 12}},
      {"bfextu (a0){0:8},d0", {0xE9D0, 0x0008}, M::M68020, {8, 3, 0, 11}},
      {"cmp2.w (a0),d0", {0x02D0, 0x0000}, M::M68020, {14, 0, 0, 14}},
      {"trapt", {0x50FC}, M::M68040, {2, 0, 0, 2}},
      {"movep.l d0,0(a0)", {0x01C8, 0}, M::M68060, {6, 0, 0, 6}},
      {"exg d0,d1", {0xC141}, M::M68000, {6, 0, 0, 6}},
      {"ext.l d0", {0x48C0}, M::M68040, {1, 0, 0, 1}},
      {"link a6,#-4", {0x4E56, 0xFFFC}, M::M68000, {16, 0, 0, 16}},
      {"unlk a6", {0x4E5E}, M::M68020, {6, 0, 0, 6}},
      {"trap #1", {0x4E41}, M::M68000, {34, 0, 0, 34}},
      {"trapv", {0x4E76}, M::M68000, {4, 0, 0, 4}},
      {"stop #$2700 on the 68030", {0x4E72, 0x2700}, M::M68030, {2, 0, 0, 2}},
      {"reset on the 68020", {0x4E70}, M::M68020, {518, 0, 0, 518}},
      {"rte on the 68020", {0x4E73}, M::M68020, {21, 0, 0, 21}},
      {"rtd #4", {0x4E74, 4}, M::M68040, {12, 0, 0, 12}},
      {"rtr", {0x4E77}, M::M68060, {8, 0, 0, 8}},
      {"dbra d0,*", {0x51C8, 0xFFFE}, M::M68000, {10, 0, 0, 10}},
      {"move usp,a0", {0x4E68}, M::M68000, {4, 0, 0, 4}},
  };
  for (const auto& c : cases) {
    // The decode does not depend on c.model; the processor enters with the pricing alone. An
    // incomplete decode stops the test before a price is compared, so a mistyped word shows up as
    // such and not as a wrong cost.
    const DecodedInstruction insn = decode_words(c.words);
    ASSERT_EQ(insn.status, kStatusComplete) << c.text;
    EXPECT_EQ(instruction_timing(insn, c.model), c.expected) << c.text;
  }
}

// The place in totals is the numeric value of the processor in CpuModel, since the test casts its
// loop counter to the enum. Reordering the first six enumerators would compare each total with the
// wrong processor.
struct AcrossCase {
  const char* text;
  std::initializer_list<std::uint16_t> words;
  // Totals on the 68000, 68010, 68020, 68030, 68040 and 68060.
  std::array<std::uint32_t, 6> totals;
};

// The families whose cost is its own function of the processor.
TEST(InstructionTiming, TotalsOnEveryProcessor) {
  // MOVEM grows with the registers in its mask: 15 longwords pushed on the 68000 are 8 + 15 * 8 =
  // 128, and popped they are 12 + 15 * 8 = 132. Shifts by a constant grow with the count on the
  // 68000 and 68010: LSL.W #3 is 6 + 2 * 3 = 12 and LSL.L #8 is 8 + 2 * 8 = 24. The opcode writes
  // a count of 8 as 0, so taking the field as it stands would give 8 instead of 24. A count held
  // in a register is unknown here and leaves the bare 6.
  const AcrossCase cases[] = {
      {"movem.l d0-d7/a0-a6,-(sp)", {0x48E7, 0xFFFE}, {128, 128, 128, 128, 128, 128}},
      {"movem.w 8(a0),d0-d3", {0x4CA8, 0x000F, 0x0008}, {32, 32, 24, 24, 22, 21}},
      {"movem.l (sp)+,d0-d7/a0-a6", {0x4CDF, 0x7FFF}, {132, 132, 124, 124, 122, 121}},
      {"movem.l d0-d1,$1234.w", {0x48F8, 0x0003, 0x1234}, {28, 28, 28, 28, 28, 28}},
      {"movem.w 2(pc,d0.w),d0", {0x4CBB, 0x0001, 0x0002}, {22, 22, 14, 14, 12, 11}},
      {"lsl.w #3,d0", {0xE748}, {12, 12, 4, 4, 4, 4}},
      {"lsl.l #8,d0", {0xE188}, {24, 24, 4, 4, 4, 4}},
      {"asl.w #1,d0", {0xE340}, {8, 8, 6, 6, 6, 6}},
      {"asr.w d1,d0 (a register count adds nothing)", {0xE260}, {6, 6, 10, 10, 10, 10}},
      {"roxl.w #1,d0", {0xE350}, {8, 8, 12, 12, 12, 12}},
      {"ror.b d1,d0", {0xE238}, {6, 6, 8, 8, 8, 8}},
      {"asl (a0)", {0xE1D0}, {12, 12, 13, 13, 7, 5}},
      {"addq.w #1,a0", {0x5248}, {8, 8, 8, 8, 8, 8}},
      {"subq.w #1,a0", {0x5348}, {8, 4, 8, 8, 8, 8}},
      {"subq.l #1,a0", {0x5388}, {8, 8, 8, 8, 8, 8}},
      {"rts", {0x4E75}, {16, 16, 10, 4, 10, 7}},
      {"bra.s *+4", {0x6002}, {10, 10, 6, 4, 3, 1}},
      {"bra.w *+4", {0x6000, 0x0002}, {10, 10, 6, 4, 3, 1}},
      {"bne.s *+4 (priced as taken)", {0x6602}, {10, 10, 6, 4, 3, 1}},
      {"bsr.w *+4", {0x6100, 0x0002}, {18, 18, 14, 12, 5, 2}},
      {"st d0", {0x50C0}, {6, 4, 4, 4, 3, 1}},
      {"st (a0)", {0x50D0}, {12, 10, 8, 8, 3, 1}},
      {"st -(a0)", {0x50E0}, {14, 12, 8, 8, 3, 1}},
      {"st 2(a0,d0.w)", {0x50F0, 0x0002}, {18, 14, 10, 10, 9, 2}},
      {"st $1234.l", {0x50F9, 0x0000, 0x1234}, {20, 16, 10, 10, 3, 1}},
      {"tas d0", {0x4AC0}, {4, 4, 4, 4, 4, 4}},
      {"tas (a0)", {0x4AD0}, {16, 16, 15, 15, 13, 12}},
      {"tas $1234.l", {0x4AF9, 0x0000, 0x1234}, {24, 22, 19, 19, 13, 12}},
      {"tas 2(a0,d0.w)", {0x4AF0, 0x0002}, {22, 20, 19, 19, 15, 13}},
      {"jmp (a0)", {0x4ED0}, {8, 8, 6, 4, 6, 5}},
      {"jsr (a0)", {0x4E90}, {16, 16, 7, 12, 6, 5}},
      {"jmp 2(a0)", {0x4EE8, 0x0002}, {10, 10, 8, 6, 8, 5}},
      {"jmp 2(a0,d0.w)", {0x4EF0, 0x0002}, {14, 14, 10, 6, 12, 6}},
      {"jmp $12345678.l", {0x4EF9, 0x1234, 0x5678}, {12, 12, 6, 8, 6, 3}},
      {"jsr d16(pc)", {0x4EBA, 0x0002}, {18, 18, 7, 14, 12, 3}},
      {"jsr $1234.w", {0x4EB8, 0x1234}, {18, 18, 7, 14, 6, 3}},
  };
  for (const auto& c : cases) {
    const DecodedInstruction insn = decode_words(c.words);
    ASSERT_EQ(insn.status, kStatusComplete) << c.text;
    // One decoded instruction is priced on all six processors, including those that do not have
    // the form. The message carries the index because the totals of neighbouring processors are
    // often equal.
    for (int m = 0; m < 6; ++m) {
      EXPECT_EQ(instruction_timing(insn, static_cast<M>(m)).total, c.totals[static_cast<std::size_t>(m)])
          << c.text << " on model " << m;
    }
  }
}

// A short and a word branch are priced from separate entries of equal value.
TEST(InstructionTiming, ShortAndWordBranchEntriesAgree) {
  // The totals above cover both lengths of BRA, but BSR only as a word and BNE only as a short
  // branch, so the table entries themselves are compared here. A change to one entry of a pair has
  // to be made to the other as well.
  for (int m = 0; m < 6; ++m) {
    const TimingTable& t = timing_table(static_cast<M>(m));
    EXPECT_EQ(t[Cost::BraShort], t[Cost::Bra]) << m;
    EXPECT_EQ(t[Cost::BccShort], t[Cost::Bcc]) << m;
    EXPECT_EQ(t[Cost::BsrShort], t[Cost::Bsr]) << m;
  }
}

// The families the model does not time cost a flat 4, whatever their
// operands address, on every processor.
TEST(InstructionTiming, UntimedFamiliesCostFourWithNoAddressingPart) {
  // Four untimed classes are named one by one because they stand outside the run that the loop
  // below adds.
  std::vector<MnemonicClass> flat = {MnemonicClass::MoveUsp, MnemonicClass::Illegal,
                                     MnemonicClass::Bkpt, MnemonicClass::FLine};
  // Walks the enum by value, so the classes from Cas to Movclr must stay together and all be
  // untimed. A timed class placed between them would fail this test, and an untimed one placed
  // elsewhere has to be added to the list above.
  for (auto c = static_cast<unsigned>(MnemonicClass::Cas); c <= static_cast<unsigned>(MnemonicClass::Movclr); ++c) {
    flat.push_back(static_cast<MnemonicClass>(c));
  }
  for (const MnemonicClass cls : flat) {
    // Built by hand, so that each class can be given the same operands, even ones it could not
    // encode. An indexed and an absolute long operand are chosen because both are costly: as
    // longwords on the 68000 they would add 14 as source and 16 as destination. Any addressing
    // part charged by mistake would therefore show.
    DecodedInstruction insn;
    insn.mnemonic_class = cls;
    insn.operands[0] = AddrIdx{0, IndexReg{}, 4, std::nullopt, false};
    insn.operands[1] = AbsLong{0x1234};
    insn.size = InstructionSize::longword();
    insn.length = 8;
    insn.status = kStatusComplete;
    for (int m = 0; m < 6; ++m) {
      EXPECT_EQ(instruction_timing(insn, static_cast<M>(m)), (CycleTiming{4, 0, 0, 4}))
          << class_name(cls) << " on model " << m;
    }
  }
}

// The test above sets the class itself and bypasses the decoder. These are actual encodings, so
// they also show that the decoder hands them to pricing as untimed instructions. MOVE16 and PACK
// name two memory operands and still have no source or destination part.
TEST(InstructionTiming, RealInstructionsOfTheUntimedFamiliesCostFour) {
  const struct {
    const char* text;
    std::initializer_list<std::uint16_t> words;
  } cases[] = {
      {"move16 (a0)+,(a1)+", {0xF620, 0x9000}},
      {"cinva bc", {0xF4D8}},
      {"pflusha", {0xF518}},
      {"cas.w d0,d1,(a0)", {0x0CD0, 0x0040}},
      {"pack -(a0),-(a1),#0", {0x8348, 0x0000}},
  };
  for (const auto& c : cases) {
    const DecodedInstruction insn = decode_words(c.words);
    ASSERT_EQ(insn.status, kStatusComplete) << c.text;
    EXPECT_EQ(instruction_timing(insn, M::M68040), (CycleTiming{4, 0, 0, 4})) << c.text;
  }
}

// The model is defined for six processors; anything else is not priced at
// all rather than read out of bounds.
TEST(InstructionTiming, ColdFireIsNotPriced) {
  // The same word costs 20 on the 68000 and 3 on the 68040. It is decoded for the 68040 here, so
  // the empty timing comes from the pricing and not from a failed decode.
  EXPECT_EQ(instruction_timing(decode_words({0x2290}), M::ColdFire), CycleTiming{});
}

// mode and reg are the two fields of an effective address; under mode 7 the register number
// selects the addressing form. The four figures are what four lookups answer for the same operand:
// read as a source, written as a destination, and the two read-modify-write costs.
struct EaCase {
  unsigned mode, reg;
  bool is_long;
  std::uint32_t plain, dest, rmw, rmw_long;
};

TEST(InstructionTiming, LookupsAgainstThe68000TableAlone) {
  // As a destination -(An) costs the same as (An), so the word row has 6 as source but 4 as
  // destination. In the memory rows rmw is the source cost plus 4: 6 becomes 10, the figure SUBQ.B
  // #1,-(A0) shows above. rmw_long adds 2 more for longwords in modes 4 to 6, as in 14 and 16, but
  // not for absolute long, where both are 20. Registers cost nothing throughout. 7/7 and 9/0 name
  // no addressing mode and still get a fixed answer.
  const EaCase cases[] = {
      {0, 3, true, 0, 0, 0, 0},      {1, 3, false, 0, 0, 0, 0},
      {2, 0, false, 4, 4, 8, 8},     {4, 0, false, 6, 4, 10, 10},
      {4, 0, true, 10, 8, 14, 16},   {5, 0, true, 12, 12, 16, 18},
      {6, 0, false, 10, 12, 14, 14}, {6, 0, true, 14, 16, 18, 20},
      {7, 1, true, 16, 16, 20, 20},  {7, 3, false, 10, 10, 14, 14},
      {7, 4, true, 8, 8, 12, 12},    {7, 7, false, 8, 8, 12, 12},
      {9, 0, true, 0, 0, 4, 4},
  };
  for (const auto& c : cases) {
    // The four checks below print only numbers; the trace says which row they belong to.
    SCOPED_TRACE(std::to_string(c.mode) + "/" + std::to_string(c.reg) + (c.is_long ? " long" : ""));
    EXPECT_EQ(ea_cycles_68000(c.mode, c.reg, c.is_long), c.plain);
    EXPECT_EQ(ea_dest_cycles_68000(c.mode, c.reg, c.is_long), c.dest);
    EXPECT_EQ(ea_rmw_cycles_68000(c.mode, c.reg, c.is_long), c.rmw);
    EXPECT_EQ(ea_rmw_long_cycles_68000(c.mode, c.reg, c.is_long), c.rmw_long);
  }
}

// Operands that later stages put in place of decoded ones keep the mode of
// the addressing they stand for.
TEST(InstructionTiming, NamedOperandsKeepTheirAddressingMode) {
  // A symbol counts as absolute long (7/1), a PC-relative symbol as d16(PC) (7/2), and a symbol
  // based on A5 as d16(A5) (5/5), so replacing a decoded operand by its name does not change the
  // price. A register pair, a branch target and an empty operand give 0/0, the mode of a data
  // register, which adds no cycles.
  const struct {
    Operand op;
    EaMode mode;
  } cases[] = {
      {Sym{"x", 0}, {7, 1}},         {SymPc{"x", 0}, {7, 2}},   {SymBase{"x", 0, 5}, {5, 5}},
      {PcIdxEnc{2, IndexReg{}}, {7, 3}}, {RegPair{1, 2}, {0, 0}}, {BranchTarget{8}, {0, 0}},
      {Operand{}, {0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(ea_mode_of(c.op), c.mode) << debug_string(c.op);
}

}  // namespace
}  // namespace vq::m68k
