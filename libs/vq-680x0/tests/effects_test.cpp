/*
 * Checks, table by table, which registers and memory an instruction touches. Encoded bytes go
 * through decode_instruction, and the decoded result feeds instruction_effects, register_writes or
 * moves_stack_pointer; other tests hand operands straight to register_use_def, or plain numbers to
 * merge_condition_codes. Expected register sets are spelled as short strings that regs turns into
 * RegSet values. Two notions of writing are kept apart: defs include the condition codes and a
 * block of registers charged to a call, while register_writes leaves both out.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vq/m68k/decode.hpp"
#include "vq/m68k/effects.hpp"

namespace {

using namespace vq::m68k;
using C = MnemonicClass;
using M = CpuModel;

// Walks the list by hand: "d0 ccr" adds D0 and moves to index 2, skips the space, then adds CCR
// and ends at 6. Names must be well formed, since nothing here checks them: a letter and one
// digit, or "ccr". An empty list gives the empty set, and a repeated name changes nothing because
// the sets are or-ed together.
RegSet regs(std::string_view list) {
  // "d0 d1 a7 ccr" -> the set.
  RegSet s;
  std::size_t i = 0;
  while (i < list.size()) {
    if (list[i] == ' ') {
      ++i;
      continue;
    }
    // Must come before the two-character case, which would take the first "c" for an address
    // register and the second for its number. Near the end of the list substr returns fewer than
    // three characters, so a final "d1" simply fails to match.
    if (list.substr(i, 3) == "ccr") {
      s |= RegSet::ccr();
      i += 3;
      continue;
    }
    const unsigned n = static_cast<unsigned>(list[i + 1] - '0');
    // Any letter other than "d" selects an address register.
    s |= list[i] == 'd' ? RegSet::d(n) : RegSet::a(n);
    i += 2;
  }
  return s;
}

// The expected set for instructions whose effects are not modelled one by one: they count as
// reading and writing every integer register and CCR. Floating-point registers are not in it, so
// it suits comparison through debug_string, which does not show them.
const RegSet kAll = regs("d0 d1 d2 d3 d4 d5 d6 d7 a0 a1 a2 a3 a4 a5 a6 a7 ccr");

struct EffectCase {
  std::string_view name;
  std::vector<std::uint8_t> bytes;
  // An address register stepped by (a0)+ or -(a7) belongs in both sets, as it is read for the
  // address and then written back.
  RegSet defs;
  RegSet uses;
  // Data accesses made by the instruction, stack traffic included: PEA writes because it pushes,
  // while LEA does neither because it only computes an address.
  bool reads;
  bool writes;
  // The defaults come last so that a row names a model or FPU only when its encoding needs one.
  M model = M::M68000;
  FpuKind fpu = FpuKind::None;
};

TEST(Effects, DecodedInstructions) {
  // MOVEM rows depend on the direction of the register mask. For (a7)+ the mask 0x0103 has bits 0,
  // 1 and 8 set, giving D0, D1 and A0; for -(a7) the order is reversed, so the top three bits of
  // 0xE000 give D0 to D2.
  const EffectCase cases[] = {
      {"clr.l d0", {0x42, 0x80}, regs("d0 ccr"), regs("d0"), false, false},
      {"clr.w (a0)", {0x42, 0x50}, regs("ccr"), regs("a0"), false, true},
      {"move.l (a0)+,d1", {0x22, 0x18}, regs("a0 d1 ccr"), regs("a0"), true, false},
      {"movea.l d0,a1", {0x22, 0x40}, regs("a1"), regs("d0"), false, false},
      {"jsr (a0)", {0x4E, 0x90}, regs("d0 d1 d2 d3 a0 a1 a7 ccr"), regs("a0 d0 d1 d2 d3 a1 a7"), false, true},
      {"movem.l d0-d2,-(a7)", {0x48, 0xE7, 0xE0, 0x00}, regs("a7"), regs("a7 d0 d1 d2"), false, true},
      {"lea 8(pc,d2.w),a0", {0x41, 0xFB, 0x20, 0x08}, regs("a0"), regs("d2"), false, false},
      {"fmove.x fp1,fp2", {0xF2, 0x00, 0x05, 0x00}, kAll, kAll, false, false, M::M68030, FpuKind::M68881},
      {"data word", {0x4A, 0xFC}, kAll, kAll, false, false},
      // Single-operand families: the operand in slot 0 is the destination.
      {"swap d3", {0x48, 0x43}, regs("d3 ccr"), regs("d3"), false, false},
      {"ext.w d1", {0x48, 0x81}, regs("d1 ccr"), regs("d1"), false, false},
      {"neg.l (a2)+", {0x44, 0x9A}, regs("a2 ccr"), regs("a2"), true, true},
      {"negx.b d0", {0x40, 0x00}, regs("d0 ccr"), regs("d0 ccr"), false, false},
      {"not.w d5", {0x46, 0x45}, regs("d5 ccr"), regs("d5"), false, false},
      {"st d0", {0x50, 0xC0}, regs("d0"), regs("d0 ccr"), false, false},
      {"seq (a0)", {0x57, 0xD0}, regs(""), regs("a0 ccr"), false, true},
      {"link a6,#-8", {0x4E, 0x56, 0xFF, 0xF8}, regs("a6 a7"), regs("a6 a7"), false, true},
      {"unlk a6", {0x4E, 0x5E}, regs("a6 a7"), regs("a6 a7"), true, false},
      // Two-operand families.
      {"moveq #1,d0", {0x70, 0x01}, regs("d0 ccr"), regs(""), false, false},
      {"move.w d0,-(a7)", {0x3F, 0x00}, regs("a7 ccr"), regs("d0 a7"), false, true},
      {"move.l d0,8(a0,d1.w)", {0x21, 0x80, 0x10, 0x08}, regs("ccr"), regs("d0 a0 d1"), false, true},
      {"exg d0,a1", {0xC1, 0x89}, regs("d0 a1"), regs("d0 a1"), false, false},
      {"movem.l (a7)+,d0-d1/a0", {0x4C, 0xDF, 0x01, 0x03}, regs("a7 d0 d1 a0"), regs("a7"), true, false},
      {"movem.l (a0),d0", {0x4C, 0xD0, 0x00, 0x01}, regs("d0"), regs("a0"), true, false},
      {"movem.l d0,(a0)", {0x48, 0xD0, 0x00, 0x01}, regs(""), regs("d0 a0"), false, true},
      {"pea (a0)", {0x48, 0x50}, regs("a7"), regs("a0 a7"), false, true},
      {"addq.w #1,a0", {0x52, 0x48}, regs("a0"), regs("a0"), false, false},
      {"addq.l #1,d0", {0x52, 0x80}, regs("d0 ccr"), regs("d0"), false, false},
      {"adda.w (a1)+,a0", {0xD0, 0xD9}, regs("a0 a1"), regs("a0 a1"), true, false},
      {"add.w d1,(a0)+", {0xD3, 0x58}, regs("a0 ccr"), regs("a0 d1"), true, true},
      {"addx.l d1,d0", {0xD1, 0x81}, regs("d0 ccr"), regs("d0 d1 ccr"), false, false},
      {"mulu.w (a0),d1", {0xC2, 0xD0}, regs("d1 ccr"), regs("a0 d1"), true, false},
      {"cmp.b (a0)+,d0", {0xB0, 0x18}, regs("a0 ccr"), regs("d0 a0"), true, false},
      {"cmpi.w #1,-(a3)", {0x0C, 0x63, 0x00, 0x01}, regs("a3 ccr"), regs("a3"), true, false},
      {"cmpa.l d0,a0", {0xB1, 0xC0}, regs("ccr"), regs("a0 d0"), false, false},
      {"tst.w -(a1)", {0x4A, 0x61}, regs("a1 ccr"), regs("a1"), true, false},
      {"btst #3,(a0)", {0x08, 0x10, 0x00, 0x03}, regs("ccr"), regs("a0"), true, false},
      {"lsl.w #1,(a0)", {0xE3, 0xD0}, regs("ccr"), regs("a0"), true, true},
      {"roxl.w #1,d0", {0xE3, 0x50}, regs("d0 ccr"), regs("d0 ccr"), false, false},
      {"bclr d1,d2", {0x03, 0x82}, regs("d2 ccr"), regs("d1 d2"), false, false},
      // Control flow.
      {"bra.s", {0x60, 0x02}, regs(""), regs(""), false, false},
      {"nop", {0x4E, 0x71}, regs(""), regs(""), false, false},
      {"beq.s", {0x67, 0x02}, regs(""), regs("ccr"), false, false},
      {"bsr.s", {0x61, 0x02}, regs("d0 d1 d2 d3 a0 a1 a7 ccr"), regs("d0 d1 d2 d3 a0 a1 a7"), false, true},
      {"dbf d0", {0x51, 0xC8, 0xFF, 0xFE}, regs("d0 ccr"), regs("d0"), false, false},
      {"rts", {0x4E, 0x75}, regs("a7"), regs("a7"), true, false},
      // Families without a model of their own.
      {"tas (a0)", {0x4A, 0xD0}, kAll, kAll, true, true},
      {"trap #1", {0x4E, 0x41}, kAll, kAll, false, false},
      {"cmpm.b (a0)+,(a1)+", {0xB3, 0x08}, kAll, kAll, true, false},
      {"jmp (a0)", {0x4E, 0xD0}, kAll, kAll, true, true},
      {"rte", {0x4E, 0x73}, kAll, kAll, true, false},
      {"bfins d0,(a0){0:8}", {0xEF, 0xD0, 0x00, 0x08}, kAll, kAll, false, true, M::M68020},
      {"rtd #4", {0x4E, 0x74, 0x00, 0x04}, kAll, kAll, true, false, M::M68010},
      {"mac.l d1,a1", {0xA2, 0x41, 0x0A, 0x00}, kAll, kAll, false, false, M::ColdFire},
  };
  for (const EffectCase& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    const DecodedInstruction insn = decode_instruction(c.bytes, 0x1000, c.model, c.fpu);
    // Ends the whole test on a mismatch, since effects of a wrongly sized decode would mean
    // nothing. It also proves that extension words were consumed: LINK must report 4 bytes, not 2.
    ASSERT_EQ(insn.length, c.bytes.size()) << insn.mnemonic;
    const InstructionEffects e = instruction_effects(insn);
    // Comparing the printed forms makes a failure name the registers. It also ignores
    // floating-point registers, which the FMOVE row relies on when it expects kAll.
    EXPECT_EQ(debug_string(e.defs), debug_string(c.defs));
    EXPECT_EQ(debug_string(e.uses), debug_string(c.uses));
    EXPECT_EQ(e.reads_memory, c.reads);
    EXPECT_EQ(e.writes_memory, c.writes);
  }
}

TEST(Effects, FloatingPointRegistersAreTrackedButNotShown) {
  // The set carries FP registers; only its diagnostic form leaves them out.
  const Operand fp = FpReg{3};
  const Operand d = DataReg{1};
  const auto [defs, uses] = register_use_def(C::Move, &fp, &d);
  // The sets are compared directly here, because the printed form would look empty whether or not
  // FP3 was present.
  EXPECT_EQ(uses, RegSet::fp(3));
  EXPECT_EQ(defs, RegSet::d(1) | RegSet::ccr());
  EXPECT_EQ(debug_string(uses), "RegSet({})");
}

TEST(Effects, OperandsFromSymbolAttachment) {
  struct Row {
    std::string_view name;
    C cls;
    Operand s;
    Operand t;
    RegSet defs;
    RegSet uses;
  };
  // In order, the leading values mean address register, number 3, long size and scale 1. The
  // D4.W*2 index below has 0, 4, 0 and 2 in the same places.
  const IndexReg a3_long{1, 3, 1, 1, false};
  // These operands are built by hand instead of decoded. A symbol used as an absolute address
  // reads no register, while SymBase with 5 reads A5; a suppressed base or an absent index must
  // add nothing to uses.
  const Row rows[] = {
      {"lea sym(pc,a3.l),a0", C::Lea, PcIdxEnc{4, a3_long}, AddrReg{0}, regs("a0"), regs("a3")},
      {"move.l d0,sym(a5)", C::Move, DataReg{0}, SymBase{"sym", 0, 5}, regs("ccr"), regs("d0 a5")},
      {"move.l sym,d0", C::Move, Sym{"sym", 0}, DataReg{0}, regs("d0 ccr"), regs("")},
      {"move.l d2,(bd,za0,zd0)", C::Move, DataReg{2},
       AddrIdx{kSuppressedBase, IndexReg::none(), 16, std::nullopt, false}, regs("ccr"), regs("d2")},
      {"move.l d2,(bd,a1,d4.w*2)", C::Move, DataReg{2},
       AddrIdx{1, IndexReg{0, 4, 0, 2, false}, 16, std::nullopt, false}, regs("ccr"), regs("d2 a1 d4")},
      {"lea (pc,zd0),a2 reads no index", C::Lea, PcIdx{0x100, IndexReg::none()}, AddrReg{2}, regs("a2"), regs("")},
      {"mulu.l d1,d3:d2 writes both", C::Mulu, DataReg{1}, RegPair{3, 2}, regs("d2 d3 ccr"), regs("d1 d2 d3")},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.name));
    // The operands go in as pointers, source first, so that a null pointer can stand for a missing
    // one.
    const auto [defs, uses] = register_use_def(r.cls, &r.s, &r.t);
    EXPECT_EQ(debug_string(defs), debug_string(r.defs));
    EXPECT_EQ(debug_string(uses), debug_string(r.uses));
  }
}

TEST(Effects, AbsentOperands) {
  const Operand d0 = DataReg{0};
  // A MOVEM without a register list takes everything it names as defined.
  {
    const auto [defs, uses] = register_use_def(C::Movem, &d0, nullptr);
    EXPECT_EQ(defs, RegSet::d(0));
    EXPECT_EQ(uses, RegSet::d(0));
  }
  {
    // The counter sits in the second slot with the first one empty. It is both read and written,
    // as the loop decrements it.
    const auto [defs, uses] = register_use_def(C::Dbcc, nullptr, &d0);
    EXPECT_EQ(defs, RegSet::d(0) | RegSet::ccr());
    EXPECT_EQ(uses, RegSet::d(0));
  }
  {
    // With no operands at all, the effect of the class itself on CCR must remain.
    const auto [defs, uses] = register_use_def(C::Clr, nullptr, nullptr);
    EXPECT_EQ(defs, RegSet::ccr());
    EXPECT_EQ(uses, RegSet{});
  }
}

TEST(Effects, MergeConditionCodes) {
  struct Row {
    std::string_view name;
    // The status register before the call; its low five bits are X, N, Z, V and C, from bit 4 down
    // to bit 0.
    std::uint16_t sr;
    // Mode and register are the fields of an effective address: mode 0 or 1 is a register, and
    // mode 7 with register 4 is an immediate.
    unsigned mode, reg, kind;
    bool flag;
    std::uint32_t result;
    std::uint8_t flags;
    std::uint16_t want;
  };
  // The long rule takes N and Z from all 32 bits, the word rule from the low 16; both clear V and
  // C and take X from flags. Kinds 5 and 6 on a register or immediate differ: X stays as it was in
  // sr, V and C come from flags, and Z survives only if the result fits a word. So sr 0x2710,
  // result 0x80010000 and flags 0x07 give X, N, V and C: 0x271B.
  const Row rows[] = {
      {"long rule: negative", 0x2700, 2, 0, 0, false, 0x80000000u, 0x1F, 0x2718},
      {"long rule: zero clears V and C", 0x271F, 0, 0, 1, false, 0, 0x03, 0x2704},
      {"kind 2, data register: as computed", 0x2700, 0, 3, 2, false, 0x1234, 0x0B, 0x270B},
      {"kind 3, immediate: as computed", 0x2700, 7, 4, 3, false, 0x1234, 0x15, 0x2715},
      {"kind 2, memory: word rule", 0x2700, 2, 0, 2, false, 0x00018000u, 0x10, 0x2718},
      {"kind 3, memory: zero low word", 0x2700, 5, 0, 3, false, 0x00010000u, 0x00, 0x2704},
      {"kind 5, register, above a word", 0x2710, 0, 0, 5, false, 0x80010000u, 0x07, 0x271B},
      {"kind 6, register, within a word", 0x2700, 1, 0, 6, false, 0x1234, 0x1E, 0x2706},
      {"kind 5, immediate, negative", 0x2710, 7, 4, 5, false, 0xFFFFFFF0u, 0x07, 0x271B},
      {"kind 5, immediate, above a word", 0x2700, 7, 4, 5, false, 0x00020000u, 0x0F, 0x2703},
      {"kind 6, immediate, within a word", 0x2700, 7, 4, 6, false, 0x10, 0x0D, 0x2705},
      {"kind 5, memory: long rule", 0x2700, 2, 0, 5, false, 0, 0x10, 0x2714},
      {"kind 7, memory with the flag: word rule", 0x2700, 2, 0, 7, true, 0x00010000u, 0x00, 0x2704},
      {"kind 7, memory without the flag: long rule", 0x2700, 2, 0, 7, false, 0x00010000u, 0x00, 0x2700},
      {"kind 7, register: long rule", 0x2700, 0, 0, 7, true, 0x00010000u, 0x00, 0x2700},
      {"upper bits kept", 0xA71F, 3, 0, 9, false, 1, 0x00, 0xA700},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.name));
    // The call updates its first argument in place, and the table row is const, so it works on a
    // copy.
    std::uint16_t sr = r.sr;
    merge_condition_codes(sr, r.mode, r.reg, r.kind, r.flag, r.result, r.flags);
    EXPECT_EQ(sr, r.want) << std::hex << sr;
  }
}

}  // namespace

namespace {

// What the code after an instruction finds written, and whether the stack
// moved other than by a push.
TEST(Effects, RegisterWritesAndStackMoves) {
  struct Case {
    std::string_view what;
    std::vector<std::uint8_t> bytes;
    M model;
    // Parsed by regs when compared; an empty string means that no register is written.
    const char* writes;
    // True for pops and for A7 loaded as a destination, as in LEA or EXG; false for pushes, LINK
    // included, although they write A7 too.
    bool stack;
  };
  // Several rows differ on purpose from the first table: JSR writes only A7 here, DBRA writes
  // nothing although its counter changes, and TRAP writes nothing instead of everything.
  const Case cases[] = {
      {"MOVE.L D0,-(A7): a push", {0x2F, 0x00}, M::M68000, "a7", false},
      {"MOVE.L (A7)+,D0: a pop", {0x20, 0x1F}, M::M68000, "d0 a7", true},
      {"MOVEM.L (A7)+,D0-D1/A7", {0x4C, 0xDF, 0x80, 0x03}, M::M68000, "d0 d1 a7", true},
      {"MOVEM.L D0-D1,-(A7)", {0x48, 0xE7, 0xC0, 0x00}, M::M68000, "a7", false},
      {"JSR (A0) pushes its return address", {0x4E, 0x90}, M::M68000, "a7", false},
      {"BSR.S pushes its return address", {0x61, 0x02}, M::M68000, "a7", false},
      {"RTS pops it", {0x4E, 0x75}, M::M68000, "a7", true},
      {"RTD pops it", {0x4E, 0x74, 0x00, 0x08}, M::M68010, "a7", true},
      {"PEA (A0)", {0x48, 0x50}, M::M68000, "a7", false},
      {"LINK A6,#-8", {0x4E, 0x56, 0xFF, 0xF8}, M::M68000, "a6 a7", false},
      {"UNLK A6", {0x4E, 0x5E}, M::M68000, "a6 a7", true},
      {"LEA 8(A7),A7", {0x4F, 0xEF, 0x00, 0x08}, M::M68000, "a7", true},
      {"CMPA.L D0,A7 loads nothing", {0xBF, 0xC0}, M::M68000, "", false},
      {"CMPM.B (A0)+,(A1)+ steps both", {0xB3, 0x08}, M::M68000, "a0 a1", false},
      {"CHK.W (A0)+,D1", {0x43, 0x98}, M::M68000, "a0", false},
      {"EXG D0,A7", {0xC1, 0x8F}, M::M68000, "d0 a7", true},
      {"SWAP D3", {0x48, 0x43}, M::M68000, "d3", false},
      {"SEQ D2", {0x57, 0xC2}, M::M68000, "d2", false},
      {"NBCD D1", {0x48, 0x01}, M::M68000, "d1", false},
      {"DBRA D0: the counter is not counted", {0x51, 0xC8, 0xFF, 0xFE}, M::M68000, "", false},
      {"MULU.L D0,D1:D2", {0x4C, 0x00, 0x2C, 0x01}, M::M68020, "d1 d2", false},
      {"TRAP #1", {0x4E, 0x41}, M::M68000, "", false},
  };
  for (const Case& c : cases) {
    const DecodedInstruction insn = decode_instruction(c.bytes, 0x1000, c.model, FpuKind::None);
    ASSERT_EQ(insn.status, kStatusComplete) << c.what;
    // Whole sets are compared, so an unexpected CCR or floating-point register would fail as well.
    EXPECT_EQ(register_writes(insn), regs(c.writes)) << c.what << ": " << debug_string(register_writes(insn));
    EXPECT_EQ(moves_stack_pointer(insn), c.stack) << c.what;
  }
}

}  // namespace
