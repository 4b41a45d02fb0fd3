/*
 * Checks how F-line words decode at two levels: the general DecodedInstruction record with its
 * fixed operand slots, and the FpuInstruction or error that decode_fpu_instruction returns. Tables
 * of words with expected results run through check or a loop inside the test, and a sweep over the
 * coprocessor-1 opcodes tests where instructions end. The last group lays its cases out in one
 * image, has objdump disassemble it, and compares length, mnemonic and operand text at each case's
 * offset. Outside that group everything decodes at one fixed address, so branch and PC-relative
 * expectations are written as offsets from it.
 */
#include "vq/m68k/fpu.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "objdump_oracle.hpp"
#include "vq/m68k/decode.hpp"
#include "vq/testing/support.hpp"

namespace {

using namespace vq::m68k;
using C = MnemonicClass;
using M = CpuModel;
using F = FpuKind;
using S = InstructionSize;

constexpr std::uint32_t kAddr = 0x2000;

using vq::testing::words;

// Records with no operand size use this: control-register moves, FDBcc, FSAVE and FRESTORE,
// FTRAPcc without an operand, and words that were refused.
constexpr S kNone = S::none();
constexpr S kX = S::floating(S::kExtended);
constexpr S kSgl = S::floating(S::kSingle);
constexpr S kDbl = S::floating(S::kDouble);
// An empty slot has two meanings in the tables: the instruction has no operand there, or the value
// does not fit the slot, as with a double immediate or the FMOVECR offset.
const Operand kEmpty{};

struct Case {
  std::string_view name;
  // The decoder is given exactly this many bytes, so a cut-short instruction is expressed by
  // simply listing fewer of them.
  std::vector<std::uint8_t> bytes;
  F fpu;
  M model;
  std::string_view mnemonic;
  C cls;
  int length;
  // 0 means decoded. 1 is a malformed or cut-short word, or one with no unit to run it. 2 is an
  // operation code that is unknown or one the selected unit does not implement.
  int status;
  S size;
  // Source first, destination second. A form with only a destination, such as FBcc or FScc, leaves
  // op0 empty instead of moving its operand forward.
  Operand op0;
  Operand op1;
};

// Compares the whole record, not just the fields a case is about, so a change that disturbs an
// unrelated field still shows up. The scoped trace puts the case name on each failure, since the
// rows share these lines.
void check(const Case& c) {
  SCOPED_TRACE(std::string(c.name));
  const DecodedInstruction r = decode_instruction(c.bytes, c.bytes.size(), kAddr, c.model, c.fpu);
  EXPECT_EQ(r.mnemonic, c.mnemonic);
  EXPECT_EQ(r.mnemonic_class, c.cls) << class_name(r.mnemonic_class);
  EXPECT_EQ(r.length, c.length);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.size, c.size) << int(r.size.kind) << "/" << int(r.size.code);
  EXPECT_EQ(r.operands[0], c.op0);
  EXPECT_EQ(r.operands[1], c.op1);
  // The forms in these tables fill at most two of the four slots, so the rest must stay empty.
  EXPECT_TRUE(r.operands[2].empty());
  EXPECT_TRUE(r.operands[3].empty());
  EXPECT_EQ(r.address, kAddr);
  // The record's bytes are the instruction's own, as far as they exist.
  for (std::size_t i = 0; i < r.bytes.size(); ++i) {
    // Past the instruction's length or the end of the input the record must hold zeros. With no
    // FPU, F200 0000 becomes a data word of length 2, so the expected bytes are F2 00 and then
    // zeros, even though the input goes on.
    const std::uint8_t want = i < std::size_t(r.length) && i < c.bytes.size() ? c.bytes[i] : 0;
    // The assertion leaves only this helper at the first wrong byte; the calling loop goes on with
    // its next case.
    ASSERT_EQ(r.bytes[i], want) << "byte " << i;
  }
}

// The "fpu" record of an F-line word that did not decode.
Case fpu_fail(std::string_view name, std::vector<std::uint8_t> bytes, F fpu, M model, int status) {
  // Needs at least two bytes, and must run before the vector is moved into the result below,
  // because the opcode could not be read from it afterwards.
  const auto opcode = static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
  // A refused word claims only its opcode: length 2, the raw word in the first slot and no size,
  // however many bytes were supplied.
  return {name, std::move(bytes), fpu, model, "fpu", C::FLine, 2, status, kNone, RawWord{opcode}, kEmpty};
}

// Branch displacements count from the address of the displacement word itself. FBEQ.W has it right
// after the opcode, so 0x2002 + 0x10 gives 0x2012. FDBEQ puts its predicate word in between, so
// the same displacement gives 0x2004 + 0x10 = 0x2014.
TEST(FpuDecode, AcceptanceCases) {
  // An immediate control-register FMOVEM reads one long per register, but the slot holds one
  // value, the last. For FPSR/FPIAR the longs are 0x11112222 and 0x33334444, and
  // Immediate{0x33334444} is expected. The register mask comes from command bits 12-10: 0x8C00
  // gives 3 and 0x9000 gives 4.
  const Case cases[] = {
      {"fmove fp0,fp0", words({0xF200, 0x0000}), F::M68882, M::M68020, "FMOVE", C::FLine, 4, 0, kX, FpReg{0},
       FpReg{0}},
      {"no fpu: data word", words({0xF200, 0x0000}), F::None, M::M68020, "dc.w", C::Illegal, 2, 1, kNone,
       RawWord{0xF200}, kEmpty},
      {"fmove.s #imm", words({0xF23C, 0x4400, 0x3F80, 0x0000}), F::M68882, M::M68020, "FMOVE", C::FLine, 8, 0,
       kSgl, Immediate{0x3F800000}, FpReg{0}},
      {"fmove.d #imm", words({0xF23C, 0x5400, 0x4000, 0x0000, 0x0000, 0x0000}), F::M68882, M::M68020, "FMOVE",
       C::FLine, 12, 0, kDbl, kEmpty, FpReg{0}},
      {"fmovecr", words({0xF200, 0x5C00}), F::M68882, M::M68020, "FMOVECR", C::FLine, 4, 0, kX, kEmpty,
       FpReg{0}},
      {"fmove (a0),fpcr", words({0xF210, 0x9000}), F::M68882, M::M68020, "FMOVE", C::FLine, 4, 0, kNone,
       AddrInd{0}, RawWord{4}},
      {"fmovem #imm,fpsr/fpiar", words({0xF23C, 0x8C00, 0x1111, 0x2222, 0x3333, 0x4444}), F::M68882,
       M::M68020, "FMOVEM", C::FLine, 12, 0, kNone, Immediate{0x33334444}, RawWord{3}},
      {"fmovem fp0-fp7,-(a7)", words({0xF227, 0xE0FF}), F::M68882, M::M68020, "FMOVEM", C::FLine, 4, 0, kX,
       RegList{0xFF}, AddrPreDec{7}},
      {"fbeq.w", words({0xF281, 0x0010}), F::M68882, M::M68020, "FBEQ", C::FLine, 4, 0, S::word(), kEmpty,
       BranchTarget{kAddr + 0x12}},
      {"fdbeq", words({0xF248, 0x0001, 0x0010}), F::M68882, M::M68020, "FDBEQ", C::FLine, 6, 0, kNone,
       DataReg{0}, BranchTarget{kAddr + 0x14}},
      fpu_fail("unknown operation code", words({0xF200, 0x0050}), F::M68882, M::M68020, 2),
      fpu_fail("register form with an EA", words({0xF210, 0x0000}), F::M68882, M::M68020, 1),
      fpu_fail("coprocessor 2 on a 68030", words({0xF400, 0x0000}), F::M68882, M::M68030, 1),
      fpu_fail("coldfire: fint", words({0xF200, 0x0001}), F::ColdFire, M::ColdFire, 2),
      fpu_fail("coldfire: byte source", words({0xF210, 0x5820}), F::ColdFire, M::ColdFire, 2),
      {"coldfire: fmove.d (a0),fp1", words({0xF210, 0x5480}), F::ColdFire, M::ColdFire, "FMOVE", C::FLine, 4,
       0, kDbl, AddrInd{0}, FpReg{1}},
      fpu_fail("coldfire: fsave", words({0xF310}), F::ColdFire, M::ColdFire, 2),
      {"coldfire: fbf", words({0xF280, 0x0000}), F::ColdFire, M::ColdFire, "FBF", C::FLine, 4, 0, S::word(),
       kEmpty, BranchTarget{kAddr + 2}},
      // Unlike integer instructions, a cut-short F-line instruction is not
      // decoded with zero fill.
      fpu_fail("cut short: fmove.s #imm", words({0xF23C, 0x4400, 0x3F80}), F::M68882, M::M68020, 1),
      fpu_fail("cut short: command word", {0xF2, 0x00, 0x00}, F::M68882, M::M68020, 1),
  };
  for (const Case& c : cases) check(c);
}

// Integer instructions cut short keep their decoding; F-line ones do not.
TEST(FpuDecode, CutShortDiffersFromIntegerRule) {
  const std::vector<std::uint8_t> move_imm = words({0x203C, 0x1234});  // MOVE.L #...,D0
  // Four of the six bytes are present. The integer decoder still reports the full length and the
  // real mnemonic, and only status 1 tells that something was missing.
  const DecodedInstruction integer = decode_instruction(move_imm, kAddr, M::M68020, F::M68882);
  EXPECT_EQ(integer.mnemonic, "MOVE");
  EXPECT_EQ(integer.length, 6);
  EXPECT_EQ(integer.status, 1);

  // The rows end in different kinds of trailing words: a data immediate, control-register longs,
  // branch displacements, a trap operand and a full-format index extension. Each kind is a
  // separate chance to read past the end.
  const std::vector<std::vector<std::uint8_t>> complete = {
      words({0xF23C, 0x5400, 0x4000, 0, 0, 0}),   // FMOVE.D #imm,FP0
      words({0xF23C, 0x9C00, 1, 2, 3, 4, 5, 6}),  // FMOVEM #imm,FPCR/FPSR/FPIAR
      words({0xF2C1, 0x0000, 0x0FFE}),            // FBEQ.L
      words({0xF24B, 0x001D, 0xFFEC}),            // FDBNGT
      words({0xF27B, 0x0001, 0x1234, 0x5678}),    // FTRAPEQ.L
      words({0xF230, 0x4800, 0x0920, 0x0010}),    // FMOVE.X (d16,A0,D0),FP0 full format
  };
  for (const auto& full : complete) {
    SCOPED_TRACE(::testing::PrintToString(full));
    const DecodedInstruction whole = decode_instruction(full, kAddr, M::M68020, F::M68882);
    // The complete form must decode first; otherwise the failures expected from the shortened ones
    // would prove nothing.
    ASSERT_EQ(whole.status, 0);
    ASSERT_EQ(whole.length, full.size());
    // Starts at 2 because with fewer bytes there is no opcode word and the result is a data word,
    // not the "fpu" record. Odd lengths are included, so words cut in half are covered too.
    for (std::size_t n = 2; n < full.size(); ++n) {
      // The vector stays whole and only the size argument shrinks, so this also checks that the
      // decoder obeys that argument and not the container's size.
      const DecodedInstruction cut = decode_instruction(full, n, kAddr, M::M68020, F::M68882);
      EXPECT_EQ(cut.mnemonic, "fpu") << n;
      EXPECT_EQ(cut.status, 1) << n;
      EXPECT_EQ(cut.length, 2) << n;
    }
  }
}

// Which addressing modes each form accepts. A mode counts as accepted when
// the word decodes completely as the form's own mnemonic (FScc shares its
// type with FDBcc and FTRAPcc, which take over An and some mode 7 codes).
TEST(FpuDecode, AddressingModesPerForm) {
  // mode goes to opcode bits 5-3 and reg to bits 2-0. In mode 7 the register field selects a
  // further mode, which is why those rows count upwards while the others use register 1.
  struct Mode {
    std::string_view name;
    unsigned mode, reg;
  };
  // The accepted names are joined in this order and compared as one string, so the lists below
  // must name their modes in the same order. The 7/5 to 7/7 rows appear in none of those lists: no
  // form may accept them.
  const Mode modes[] = {{"Dn", 0, 1},    {"An", 1, 1},      {"(An)", 2, 1},      {"(An)+", 3, 1},
                        {"-(An)", 4, 1}, {"d16(An)", 5, 1}, {"d8(An,Xn)", 6, 1}, {"abs.w", 7, 0},
                        {"abs.l", 7, 1}, {"d16(PC)", 7, 2}, {"d8(PC,Xn)", 7, 3}, {"#imm", 7, 4},
                        {"7/5", 7, 5},   {"7/6", 7, 6},     {"7/7", 7, 7}};
  constexpr std::string_view kAll =
      "Dn An (An) (An)+ -(An) d16(An) d8(An,Xn) abs.w abs.l d16(PC) d8(PC,Xn) #imm";
  // For the formats of 32 bits or fewer (byte, word, long and single), which a data register can
  // hold.
  constexpr std::string_view kSourceNarrow =
      "Dn (An) (An)+ -(An) d16(An) d8(An,Xn) abs.w abs.l d16(PC) d8(PC,Xn) #imm";
  // For double, extended and packed, which are wider than a data register, so Dn drops out.
  constexpr std::string_view kSourceWide =
      "(An) (An)+ -(An) d16(An) d8(An,Xn) abs.w abs.l d16(PC) d8(PC,Xn) #imm";
  constexpr std::string_view kAlterable = "Dn (An) (An)+ -(An) d16(An) d8(An,Xn) abs.w abs.l";
  constexpr std::string_view kMemoryAlterable = "(An) (An)+ -(An) d16(An) d8(An,Xn) abs.w abs.l";
  struct Form {
    std::string_view name;
    std::uint16_t opcode;  // EA bits zero
    // FSAVE and FRESTORE have no command word; any extension words of the address follow the
    // opcode directly.
    std::optional<std::uint16_t> command;
    std::string_view mnemonic;
    std::string_view accepted;
  };
  // The rows pin several asymmetries. Control-register moves take An, which data moves refuse.
  // Register-list loads take (An)+ but not -(An), and stores the reverse. Storing double, extended
  // or packed excludes Dn, as loading them does.
  const Form forms[] = {
      {"fmove.l <ea>,fp0", 0xF200, 0x4000, "FMOVE", kSourceNarrow},
      {"fadd.s <ea>,fp0", 0xF200, 0x4422, "FADD", kSourceNarrow},
      {"fmul.w <ea>,fp0", 0xF200, 0x5023, "FMUL", kSourceNarrow},
      {"fsub.b <ea>,fp0", 0xF200, 0x5828, "FSUB", kSourceNarrow},
      {"fmove.d <ea>,fp0", 0xF200, 0x5400, "FMOVE", kSourceWide},
      {"fcmp.x <ea>,fp0", 0xF200, 0x4838, "FCMP", kSourceWide},
      {"fmove.p <ea>,fp0", 0xF200, 0x4C00, "FMOVE", kSourceWide},
      {"fmove.l fp0,<ea>", 0xF200, 0x6000, "FMOVE", kAlterable},
      {"fmove.s fp0,<ea>", 0xF200, 0x6400, "FMOVE", kAlterable},
      {"fmove.b fp0,<ea>", 0xF200, 0x7800, "FMOVE", kAlterable},
      {"fmove.d fp0,<ea>", 0xF200, 0x7400, "FMOVE", kMemoryAlterable},
      {"fmove.x fp0,<ea>", 0xF200, 0x6800, "FMOVE", kMemoryAlterable},
      {"fmove.p fp0,<ea>{#k}", 0xF200, 0x6C7F, "FMOVE", kMemoryAlterable},
      {"fmove.p fp0,<ea>{d1}", 0xF200, 0x7C10, "FMOVE", kMemoryAlterable},
      {"fmove <ea>,fpcr", 0xF200, 0x9000, "FMOVE", kAll},
      {"fmovem <ea>,fpcr/fpsr/fpiar", 0xF200, 0x9C00, "FMOVEM", kAll},
      {"fmove fpsr,<ea>", 0xF200, 0xA800, "FMOVE", "Dn An (An) (An)+ -(An) d16(An) d8(An,Xn) abs.w abs.l"},
      {"fmovem <ea>,fp0-fp7", 0xF200, 0xD0FF, "FMOVEM", "(An) (An)+ d16(An) d8(An,Xn) abs.w abs.l"},
      {"fmovem <ea>,d1", 0xF200, 0xD810, "FMOVEM", "(An) (An)+ d16(An) d8(An,Xn) abs.w abs.l"},
      {"fmovem fp0-fp7,<ea>", 0xF200, 0xF0FF, "FMOVEM", "(An) -(An) d16(An) d8(An,Xn) abs.w abs.l"},
      {"fmovem d1,<ea>", 0xF200, 0xE810, "FMOVEM", "(An) -(An) d16(An) d8(An,Xn) abs.w abs.l"},
      {"fseq <ea>", 0xF240, 0x0001, "FSEQ", kAlterable},
      {"fsave <ea>", 0xF300, std::nullopt, "FSAVE",
       "(An) (An)+ -(An) d16(An) d8(An,Xn) abs.w abs.l d16(PC) d8(PC,Xn)"},
      {"frestore <ea>", 0xF340, std::nullopt, "FRESTORE",
       "(An) (An)+ -(An) d16(An) d8(An,Xn) abs.w abs.l d16(PC) d8(PC,Xn)"},
  };
  for (const Form& f : forms) {
    std::string accepted;
    for (const Mode& m : modes) {
      // The opcode, its command word if it has one, then 16 zero bytes: room
      // for any extension words.
      const auto opcode = static_cast<std::uint16_t>(f.opcode | m.mode << 3 | m.reg);
      // Zero words are valid as a displacement, a brief index word, an absolute address or an
      // immediate, so whether the word decodes depends on the mode alone.
      const std::vector<std::uint8_t> bytes = f.command ? words({opcode, *f.command, 0, 0, 0, 0, 0, 0, 0, 0})
                                                        : words({opcode, 0, 0, 0, 0, 0, 0, 0, 0});
      const DecodedInstruction r = decode_instruction(bytes, kAddr, M::M68020, F::M68882);
      // Status alone is not enough. FSEQ's 0xF240 with mode 1 and register 1 becomes 0xF249, which
      // decodes without error, but as FDBEQ.
      if (r.status == 0 && r.mnemonic == f.mnemonic) {
        if (!accepted.empty()) accepted += ' ';
        accepted += m.name;
      }
    }
    EXPECT_EQ(accepted, f.accepted) << f.name;
  }
}

// Why a word did not decode, as decode_fpu_instruction reports it.
TEST(FpuDecode, ErrorsAndTheirDetails) {
  using E = FpuErrorKind;
  struct ErrCase {
    std::string_view name;
    std::vector<std::uint8_t> bytes;
    F fpu;
    // The two numbers after the kind depend on it. An invalid address gives mode and register,
    // while the other kinds put the coprocessor, type, operation code or predicate in the first
    // number and leave the second zero. Malformed and truncated words give zeros.
    FpuDecodeError want;
  };
  // Where a word has more than one problem, the row fixes which is reported. The ColdFire rows
  // reuse UnknownOperation for operations that other units do have; the same FINT word has status
  // 2 in the acceptance table.
  const ErrCase cases[] = {
      {"no unit", words({0xF200, 0x0000}), F::None, {E::NoFpu, 0, 0}},
      {"coprocessor 0", words({0xF000, 0x0000}), F::M68881, {E::Coprocessor, 0, 0}},
      {"coprocessor 2", words({0xF400, 0x0000}), F::M68881, {E::Coprocessor, 2, 0}},
      {"type 6", words({0xF380, 0x0000}), F::M68881, {E::ReservedType, 6, 0}},
      {"type 7", words({0xF3C0, 0x0000}), F::M68881, {E::ReservedType, 7, 0}},
      {"class 001", words({0xF200, 0x2000}), F::M68881, {E::Malformed, 0, 0}},
      {"register form with an EA", words({0xF20B, 0x0000}), F::M68881, {E::InvalidAddress, 1, 3}},
      {"unknown register operation", words({0xF200, 0x007F}), F::M68881, {E::UnknownOperation, 0x7F, 0}},
      {"unknown <ea> operation", words({0xF210, 0x4050}), F::M68881, {E::UnknownOperation, 0x50, 0}},
      // the address is checked before the operation code
      {"An source, unknown operation", words({0xF208, 0x4050}), F::M68881, {E::InvalidAddress, 1, 0}},
      {"store with stray bits", words({0xF210, 0x6001}), F::M68881, {E::Malformed, 0, 0}},
      {"double to Dn", words({0xF200, 0x7400}), F::M68881, {E::InvalidAddress, 0, 0}},
      {"control move, empty mask", words({0xF210, 0x8000}), F::M68881, {E::Malformed, 0, 0}},
      {"control move to #imm", words({0xF23C, 0xB000}), F::M68881, {E::InvalidAddress, 7, 4}},
      {"fmovem, empty list", words({0xF210, 0xD000}), F::M68881, {E::Malformed, 0, 0}},
      {"fmovem dynamic, bit 7", words({0xF210, 0xD880}), F::M68881, {E::Malformed, 0, 0}},
      {"fmovem dynamic, bits 3-0", words({0xF210, 0xD811}), F::M68881, {E::Malformed, 0, 0}},
      {"fmovem from -(An)", words({0xF220, 0xD0FF}), F::M68881, {E::InvalidAddress, 4, 0}},
      {"fmovem to (An)+", words({0xF218, 0xF0FF}), F::M68881, {E::InvalidAddress, 3, 0}},
      {"fscc predicate 32", words({0xF250, 0x0020}), F::M68881, {E::ReservedPredicate, 32, 0}},
      {"ftrapcc mode 7/5", words({0xF27D, 0x0001}), F::M68881, {E::Malformed, 0, 0}},
      {"fbcc predicate 33", words({0xF2A1, 0x0000}), F::M68881, {E::ReservedPredicate, 33, 0}},
      {"fsave Dn", words({0xF300}), F::M68881, {E::InvalidAddress, 0, 0}},
      {"frestore #imm", words({0xF37C}), F::M68881, {E::InvalidAddress, 7, 4}},
      {"fbcc cut short", words({0xF281}), F::M68881, {E::Truncated, 0, 0}},
      {"one byte", {0xF2}, F::M68881, {E::Truncated, 0, 0}},
      {"fmovecr with an EA", words({0xF210, 0x5C00}), F::M68881, {E::InvalidAddress, 2, 0}},
      {"coldfire lacks fint", words({0xF200, 0x0001}), F::ColdFire, {E::UnknownOperation, 1, 0}},
      {"coldfire lacks fmovecr", words({0xF200, 0x5C00}), F::ColdFire, {E::UnknownOperation, 0, 0}},
  };
  for (const ErrCase& c : cases) {
    // The processor model is the same for all rows, ColdFire ones included, so differences between
    // units come from the fpu argument alone.
    const auto r = decode_fpu_instruction(c.bytes, c.bytes.size(), kAddr, M::M68020, c.fpu);
    // The message dereferences r, which is valid because it is only evaluated when the assertion
    // fails, that is, when r does hold an instruction.
    ASSERT_FALSE(r.has_value()) << c.name << ": " << fpu_mnemonic(*r);
    EXPECT_EQ(r.error(), c.want) << c.name << ": kind " << int(r.error().kind) << " detail "
                                 << int(r.error().detail) << " reg " << int(r.error().reg);
  }
}

// Values that the operand slots cannot carry stay in the intermediate record.
TEST(FpuDecode, RecordKeepsWhatSlotsCannotCarry) {
  // Returns a value, so it cannot use ASSERT macros, which return nothing. A failed decode is
  // recorded and a default instruction handed back; a later std::get for a form it does not hold
  // throws and ends the test.
  const auto decode = [](std::vector<std::uint8_t> bytes) {
    auto r = decode_fpu_instruction(bytes, bytes.size(), kAddr, M::M68040, F::M68040);
    EXPECT_TRUE(r.has_value());
    return r.value_or(FpuInstruction{});
  };

  const FpuInstruction pk = decode(words({0xF210, 0x6CFD}));  // FMOVE.P FP1,(A0){#-3}
  const auto* store = std::get_if<FpuStore>(&pk.form);
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store->format, FpuFormat::Packed);
  EXPECT_EQ(store->src, 1);
  EXPECT_EQ(store->dest, Operand{AddrInd{0}});
  // The static k-factor stays as the raw seven-bit field: 0x6CFD & 0x7F is 0x7D, which is -3 in
  // seven-bit two's complement. The record does not sign-extend it, so code that prints it has to.
  EXPECT_EQ(store->k_factor, (FpuKFactor{false, 0x7D}));

  const FpuInstruction pd = decode(words({0xF210, 0x7CA0}));  // FMOVE.P FP1,(A0){D2}
  ASSERT_TRUE(std::holds_alternative<FpuStore>(pd.form));
  // A dynamic k-factor holds a data register number, taken from command bits 6-4: the 0x20 in
  // 0x7CA0 gives D2.
  EXPECT_EQ(std::get<FpuStore>(pd.form).k_factor, (FpuKFactor{true, 2}));
  const FpuInstruction pl = decode(words({0xF210, 0x6000}));  // FMOVE.L: no k-factor
  // No k-factor at all is distinct from a k-factor of zero, hence the optional.
  EXPECT_EQ(std::get<FpuStore>(pl.form).k_factor, std::nullopt);

  const FpuInstruction cr = decode(words({0xF200, 0x5FB2}));  // FMOVECR #$32,FP7
  EXPECT_EQ(cr.kind(), 2);
  EXPECT_EQ(std::get<FpuMoveConstant>(cr.form).rom_offset, 0x32);
  EXPECT_EQ(std::get<FpuMoveConstant>(cr.form).dst, 7);

  const FpuInstruction sc = decode(words({0xF200, 0x05B2}));  // FSINCOS FP1,FP2:FP3
  EXPECT_EQ(fpu_mnemonic(sc), "FSINCOS");
  // The whole seven-bit code is kept because its low three bits matter: in 0x32 they name FP2, the
  // second destination, which has no field of its own. dst is FP3, from bits 9-7 of 0x05B2.
  EXPECT_EQ(std::get<FpuRegisterOp>(sc.form).operation, 0x32);
  EXPECT_EQ(std::get<FpuRegisterOp>(sc.form).src, 1);
  EXPECT_EQ(std::get<FpuRegisterOp>(sc.form).dst, 3);

  // Kept in a variable because the bytes are compared with the decoded immediate further down; the
  // lambda takes its own copy.
  const auto ext = words({0xF23C, 0x4880, 0x4000, 0x0000, 0xC90F, 0xDAA2, 0x2168, 0xC235});
  const FpuInstruction x = decode(ext);  // FMOVE.X #pi,FP1
  EXPECT_EQ(x.length, 16);
  const auto& src = std::get<FpuSourceOp>(x.form).source;
  ASSERT_TRUE(std::holds_alternative<FpuImmediate>(src));
  const FpuImmediate& imm = std::get<FpuImmediate>(src);
  EXPECT_EQ(imm.format, FpuFormat::Extended);
  EXPECT_EQ(imm.count, 12);
  // The immediate's bytes stay in instruction order and begin after the opcode and command words,
  // hence the offset of 4. Two such words and 12 data bytes make the length 16.
  EXPECT_TRUE(std::equal(imm.bytes.begin(), imm.bytes.end(), ext.begin() + 4));

  const FpuInstruction b = decode(words({0xF23C, 0x5800, 0x12AB}));  // FMOVE.B #$AB,FP0
  EXPECT_EQ(b.length, 6);
  const DecodedInstruction rb =
      decode_instruction(words({0xF23C, 0x5800, 0x12AB}), kAddr, M::M68040, F::M68040);
  // A byte immediate still takes up a whole extension word, which makes the length 6. Only the low
  // byte counts: 0x12AB gives 0xAB.
  EXPECT_EQ(rb.operands[0], Operand{Immediate{0xAB}});
  EXPECT_EQ(rb.size, S::byte());

  const FpuInstruction tw = decode(words({0xF27A, 0x0001, 0x1234}));  // FTRAPEQ.W #$1234
  EXPECT_EQ(fpu_mnemonic(tw), "FTRAPEQ");
  EXPECT_EQ(std::get<FpuTrap>(tw.form).immediate, 0x1234u);
  EXPECT_FALSE(std::get<FpuTrap>(tw.form).long_immediate);

  const FpuInstruction bl = decode(words({0xF2C1, 0xFFFF, 0xFFF0}));  // FBEQ.L *-14
  const auto& br = std::get<FpuBranch>(bl.form);
  EXPECT_TRUE(br.long_displacement);
  // The two words join into 0xFFFFFFF0, which is -16 as a signed long. Counted from 0x2002 it
  // reaches 0x1FF2, 14 bytes before the opcode.
  EXPECT_EQ(br.displacement, -16);
  EXPECT_EQ(br.target, kAddr + 2 - 16);
}

// The decoded record of the forms that the acceptance table leaves out.
TEST(FpuDecode, MoreForms) {
  // PC-relative bases are easy to get wrong here. FABS.X has its extension word at 0x2004, so a
  // displacement of 4 gives 0x2008. FDBNGT adds -20 to 0x2004 and gives 0x1FF0. The last two rows
  // decode the same bytes: the 68020 reads 0x0920 as a full-format word followed by a 16-bit
  // displacement of 0x10, while the 68000 reads a brief word with displacement 0x20 and stops two
  // bytes earlier.
  const Case cases[] = {
      {"fmovem #imm,fpcr/fpsr/fpiar reads three longs",
       words({0xF23C, 0x9C00, 0x1111, 0x1111, 0x2222, 0x2222, 0x3333, 0x3333}), F::M68881, M::M68000,
       "FMOVEM", C::FLine, 16, 0, kNone, Immediate{0x33333333}, RawWord{7}},
      {"fmove #imm,fpiar reads one long", words({0xF23C, 0x8400, 0x1234, 0x5678}), F::M68881, M::M68000,
       "FMOVE", C::FLine, 8, 0, kNone, Immediate{0x12345678}, RawWord{1}},
      {"fmovem fpcr/fpsr,-(a7)", words({0xF227, 0xB800}), F::M68881, M::M68000, "FMOVEM", C::FLine, 4, 0,
       kNone, RawWord{6}, AddrPreDec{7}},
      {"fmovem (a0)+,fp2-fp4", words({0xF218, 0xD038}), F::M68881, M::M68000, "FMOVEM", C::FLine, 4, 0, kX,
       AddrPostInc{0}, RegList{0x38}},
      {"fmovem d3,-(a1)", words({0xF221, 0xE830}), F::M68881, M::M68000, "FMOVEM", C::FLine, 4, 0, kX,
       DataReg{3}, AddrPreDec{1}},
      {"fmove.b fp3,d1", words({0xF201, 0x7980}), F::M68881, M::M68000, "FMOVE", C::FLine, 4, 0, S::byte(),
       FpReg{3}, DataReg{1}},
      {"fsqrt.d 8(a0),fp5", words({0xF228, 0x5684, 0x0008}), F::M68881, M::M68000, "FSQRT", C::FLine, 6, 0,
       kDbl, AddrDisp{0, 8}, FpReg{5}},
      {"fmod.w #3,fp4", words({0xF23C, 0x5221, 0x0003}), F::M68881, M::M68000, "FMOD", C::FLine, 6, 0,
       S::word(), Immediate{3}, FpReg{4}},
      {"fmove.p #imm,fp0 leaves the slot empty", words({0xF23C, 0x4C00, 1, 2, 3, 4, 5, 6}), F::M68881,
       M::M68000, "FMOVE", C::FLine, 16, 0, S::floating(S::kPacked), kEmpty, FpReg{0}},
      {"fabs.x 4(pc),fp1", words({0xF23A, 0x4898, 0x0004}), F::M68881, M::M68000, "FABS", C::FLine, 6, 0, kX,
       PcDisp{kAddr + 8}, FpReg{1}},
      {"fbeq.l", words({0xF2C1, 0x0000, 0x0FFE}), F::M68881, M::M68000, "FBEQ", C::FLine, 6, 0, S::longword(),
       kEmpty, BranchTarget{kAddr + 0x1000}},
      {"fsne d5", words({0xF245, 0x000E}), F::M68881, M::M68000, "FSNE", C::FLine, 4, 0, S::byte(), kEmpty,
       DataReg{5}},
      {"fdbngt d3,*-16", words({0xF24B, 0x001D, 0xFFEC}), F::M68881, M::M68000, "FDBNGT", C::FLine, 6, 0,
       kNone, DataReg{3}, BranchTarget{kAddr - 16}},
      {"ftrapeq.l", words({0xF27B, 0x0001, 0x1234, 0x5678}), F::M68881, M::M68000, "FTRAPEQ", C::FLine, 8, 0,
       S::longword(), Immediate{0x12345678}, kEmpty},
      {"ftrapst", words({0xF27C, 0x001F}), F::M68881, M::M68000, "FTRAPST", C::FLine, 4, 0, kNone, kEmpty,
       kEmpty},
      {"fsave -(a7)", words({0xF327}), F::M68881, M::M68000, "FSAVE", C::FLine, 2, 0, kNone, kEmpty,
       AddrPreDec{7}},
      {"frestore (a6)+", words({0xF35E}), F::M68881, M::M68000, "FRESTORE", C::FLine, 2, 0, kNone,
       AddrPostInc{6}, kEmpty},
      {"fmove.x (d16,a0,d0),fp0 full format on the 68020", words({0xF230, 0x4800, 0x0920, 0x0010}), F::M68881,
       M::M68020, "FMOVE", C::FLine, 8, 0, kX,
       AddrIdx{0, IndexReg{0, 0, 1, 1, false}, 0x10, std::nullopt, false}, FpReg{0}},
      {"the same word is brief on the 68000", words({0xF230, 0x4800, 0x0920, 0x0010}), F::M68881, M::M68000,
       "FMOVE", C::FLine, 6, 0, kX, AddrIdx{0, IndexReg{0, 0, 1, 1, false}, 0x20, std::nullopt, false},
       FpReg{0}},
  };
  for (const Case& c : cases) check(c);
}

// The four 68881-class units decode the whole set, 68040 rounding forms
// included, on every processor model; only the ColdFire unit is narrower.
TEST(FpuDecode, FullSetOnEveryModelAndUnit) {
  const std::vector<std::uint8_t> samples[] = {
      words({0xF200, 0x0062}),  // FSADD.X FP0,FP0
      words({0xF210, 0x5445}),  // FDSQRT.D (A0),FP0
      words({0xF200, 0x0001}),  // FINT
      words({0xF210, 0x5830}),  // FSINCOS.B (A0),FP0:FP0
      words({0xF227, 0xE0FF}),  // FMOVEM
      words({0xF310}),          // FSAVE
      words({0xF200, 0x5C00}),  // FMOVECR
  };
  for (const F fpu : {F::M68881, F::M68882, F::M68040, F::M68060}) {
    // Counts through the models by casting an integer, which relies on the enumerators running
    // from 0 without gaps.
    for (int m = 0; m < kCpuModelCount; ++m) {
      for (const auto& bytes : samples) {
        const DecodedInstruction r = decode_instruction(bytes, kAddr, static_cast<M>(m), fpu);
        EXPECT_EQ(r.status, 0) << "fpu " << int(fpu) << " model " << m << " "
                               << ::testing::PrintToString(bytes);
        EXPECT_EQ(r.mnemonic_class, C::FLine);
      }
    }
  }
}

// The ColdFire unit: the listed operations with long, single and double
// data, stores of those formats, and FBcc. Every row is a valid 68881 word.
TEST(FpuDecode, ColdFireSubset) {
  struct Row {
    std::string_view name;
    std::vector<std::uint8_t> bytes;
    // Expected status on the ColdFire unit: 0 where it has the form, 2 where the word is well
    // formed but outside its subset.
    int coldfire_status;
  };
  std::vector<Row> rows;
  // The ten operations the unit has, each combined with FP1 as destination and a source format in
  // command bits 12-10. For FADD, 0x22, the double source is 0x54A2 and must decode, while the
  // word source 0x50A2 must be refused with status 2.
  for (unsigned op : {0x00, 0x04, 0x18, 0x1A, 0x20, 0x22, 0x23, 0x28, 0x38, 0x3A}) {
    rows.push_back({"register form", words({0xF200, static_cast<std::uint16_t>(0x0080 | op)}), 0});
    rows.push_back({"long source", words({0xF210, static_cast<std::uint16_t>(0x4080 | op)}), 0});
    rows.push_back({"single source", words({0xF210, static_cast<std::uint16_t>(0x4480 | op)}), 0});
    rows.push_back({"double source", words({0xF210, static_cast<std::uint16_t>(0x5480 | op)}), 0});
    rows.push_back({"word source", words({0xF210, static_cast<std::uint16_t>(0x5080 | op)}), 2});
    rows.push_back({"extended source", words({0xF210, static_cast<std::uint16_t>(0x4880 | op)}), 2});
  }
  // Operations missing from the unit, tried with a register source and with a long source, a
  // format it does have, so the operation code alone causes the refusal.
  for (unsigned op : {0x01, 0x03, 0x0E, 0x21, 0x25, 0x30, 0x40, 0x44, 0x62, 0x67}) {
    rows.push_back({"operation the unit lacks", words({0xF200, static_cast<std::uint16_t>(op)}), 2});
    rows.push_back(
        {"operation the unit lacks, <ea>", words({0xF210, static_cast<std::uint16_t>(0x4000 | op)}), 2});
  }
  const Row fixed[] = {
      {"fmove.l fp0,(a0)", words({0xF210, 0x6000}), 0},
      {"fmove.s fp0,(a0)", words({0xF210, 0x6400}), 0},
      {"fmove.d fp0,(a0)", words({0xF210, 0x7400}), 0},
      {"fmove.x fp0,(a0)", words({0xF210, 0x6800}), 2},
      {"fmove.b fp0,d0", words({0xF200, 0x7800}), 2},
      {"fmove.p fp0,(a0){#1}", words({0xF210, 0x6C01}), 2},
      {"fmovecr", words({0xF200, 0x5C00}), 2},
      {"fmove (a0),fpcr", words({0xF210, 0x9000}), 2},
      {"fmovem (a0),fp0-fp7", words({0xF210, 0xD0FF}), 2},
      {"fseq d0", words({0xF240, 0x0001}), 2},
      {"fdbeq d0", words({0xF248, 0x0001, 0x0010}), 2},
      {"ftrapeq", words({0xF27C, 0x0001}), 2},
      {"fbeq.w", words({0xF281, 0x0010}), 0},
      {"fbne.l", words({0xF2CE, 0x0000, 0x0010}), 0},
      {"fsave (a0)", words({0xF310}), 2},
      {"frestore (a0)", words({0xF350}), 2},
  };
  rows.insert(rows.end(), std::begin(fixed), std::end(fixed));
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.name) + " " + ::testing::PrintToString(row.bytes));
    // The full 68060 unit must accept the row first. This shows that a refusal below comes from
    // the ColdFire subset and not from a badly built word.
    EXPECT_EQ(decode_instruction(row.bytes, kAddr, M::M68060, F::M68060).status, 0);
    const DecodedInstruction cf = decode_instruction(row.bytes, kAddr, M::ColdFire, F::ColdFire);
    EXPECT_EQ(cf.status, row.coldfire_status);
    // The placeholder mnemonic must appear exactly when the status is not zero, so neither can
    // change without the other.
    EXPECT_EQ(cf.mnemonic == "fpu", row.coldfire_status != 0);
  }
  // A refusal that is not about the unit's subset keeps status 1.
  EXPECT_EQ(decode_instruction(words({0xF210, 0x0000}), kAddr, M::ColdFire, F::ColdFire).status, 1);
}

// For every coprocessor-1 opcode and a spread of command words: a decoded
// instruction depends on its own bytes only, and losing its last byte turns
// it into the "fpu" record with status 1.
TEST(FpuDecode, EveryFormNeedsExactlyItsOwnBytes) {
  // Longer than the 16 bytes asserted below as the maximum length, so bytes that do not belong to
  // it follow each decoded instruction.
  std::vector<std::uint8_t> bytes(24);
  // The range covers all eight type values in bits 8-6 and all 64 address fields.
  for (unsigned opcode = 0xF200; opcode <= 0xF3FF; ++opcode) {
    for (unsigned i = 0; i < 512; ++i) {
      // Multiplying by an odd constant scatters the command words over 16 bits, and the added term
      // shifts the sequence every eight steps: i = 1 gives 0x9E37 and i = 8 gives 0xF1B9. There is
      // no randomness, so a failure can be repeated.
      const unsigned w = (i * 0x9E37u + (i >> 3)) & 0xFFFFu;
      bytes[0] = static_cast<std::uint8_t>(opcode >> 8);
      bytes[1] = static_cast<std::uint8_t>(opcode);
      bytes[2] = static_cast<std::uint8_t>(w >> 8);
      bytes[3] = static_cast<std::uint8_t>(w);
      // Neighbouring filler bytes differ by 0x31 modulo 256, so an extension word read from the
      // wrong place is unlikely to give the same operand.
      for (std::size_t k = 4; k < bytes.size(); ++k) bytes[k] = static_cast<std::uint8_t>(w + k * 0x31);
      const DecodedInstruction full = decode_instruction(bytes, kAddr, M::M68040, F::M68882);
      // Refused words have no length of their own to test, but they must still have the common
      // "fpu" shape.
      if (full.status != 0) {
        ASSERT_EQ(full.mnemonic, "fpu");
        ASSERT_EQ(full.length, 2);
        continue;
      }
      ASSERT_LE(full.length, 16);
      // The same buffer limited to the reported length. Equal results show that the decoder did
      // not use the bytes beyond it.
      const DecodedInstruction exact = decode_instruction(bytes, full.length, kAddr, M::M68040, F::M68882);
      ASSERT_EQ(exact.mnemonic, full.mnemonic);
      ASSERT_EQ(exact.operands, full.operands);
      ASSERT_EQ(exact.bytes, full.bytes);
      ASSERT_EQ(exact.size, full.size);
      // One byte fewer must fail, so the reported length is not too long either. For a two-byte
      // instruction such as FSAVE (A0) this leaves one byte.
      const DecodedInstruction cut = decode_instruction(bytes, full.length - 1u, kAddr, M::M68040, F::M68882);
      ASSERT_EQ(cut.status, 1) << std::hex << opcode << " " << w;
      // Below two bytes there is no opcode word, and the decoder makes a data word.
      ASSERT_EQ(cut.mnemonic, full.length > 2 ? "fpu" : "dc.w") << std::hex << opcode << " " << w;
    }
  }
}

// ---------------------------------------------------------------------------
// Spot checks against the GNU disassembler. Each case is followed by NOPs so
// that objdump finds its way back to the next case after a word it refuses.

std::vector<std::uint8_t> hex_bytes(std::string_view hex) {
  std::vector<std::uint8_t> out;
  // A byte is stored after every second digit. Spaces may stand anywhere, and a single digit left
  // at the end is dropped.
  int nibbles = 0;
  unsigned acc = 0;
  for (char ch : hex) {
    if (ch == ' ') continue;
    // Setting bit 0x20 folds upper case to lower, so 'C' and 'c' both give 2 + 10 = 12. Any
    // character other than a space is taken to be a hex digit; nothing is checked.
    acc = acc << 4 | static_cast<unsigned>(
                         std::isdigit(static_cast<unsigned char>(ch)) ? ch - '0' : (ch | 0x20) - 'a' + 10);
    if (++nibbles == 2) {
      out.push_back(static_cast<std::uint8_t>(acc));
      nibbles = 0;
      acc = 0;
    }
  }
  return out;
}

std::string lower(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char is required because std::tolower is undefined for negative values
  // other than EOF.
  for (char& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return out;
}

// The GNU spelling of a decoded record's mnemonic: ours in lower case with
// the size letter, except where GNU writes none (conditionals, FSAVE and
// FRESTORE) or always writes .l (control-register moves).
std::string gnu_mnemonic(const DecodedInstruction& r, const FpuInstruction& insn) {
  std::string m = lower(r.mnemonic);
  // The numbers are what kind() returns for the record's form: 4 is a control-register move and 6
  // a branch. A change to the order of the forms must be carried over here and to the test for
  // kind 2 in slots_show_everything.
  switch (insn.kind()) {
    case 4:
      return m + "l";
    case 6:
      return std::get<FpuBranch>(insn.form).long_displacement ? m + "l" : m;
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
      return m;
    default:
      break;
  }
  // Indexed by the size code, so integer codes must be 0 to 2 and floating codes 0 to 3 in this
  // letter order. A register-list FMOVEM, for example, has extended size and becomes "fmovemx".
  static constexpr std::string_view kInt = "bwl";
  static constexpr std::string_view kFloat = "sdxp";
  if (r.size.kind == SizeKind::Integer) return m + kInt[r.size.code];
  if (r.size.kind == SizeKind::Float) return m + kFloat[r.size.code];
  return m;
}

// The GNU (MIT syntax) text of the operand kinds that print unambiguously;
// nothing for the others.
std::optional<std::string> gnu_operand(const Operand& op, const DecodedInstruction& r) {
  using vq::m68k::testing::mit_an;
  if (const auto* x = op.get<FpReg>()) return "%fp" + std::to_string(x->reg);
  if (const auto* x = op.get<DataReg>()) return "%d" + std::to_string(x->reg);
  if (const auto* x = op.get<AddrReg>()) return mit_an(x->reg);
  if (const auto* x = op.get<AddrInd>()) return mit_an(x->reg) + "@";
  if (const auto* x = op.get<AddrPostInc>()) return mit_an(x->reg) + "@+";
  if (const auto* x = op.get<AddrPreDec>()) return mit_an(x->reg) + "@-";
  if (const auto* x = op.get<AddrDisp>()) return mit_an(x->an) + "@(" + std::to_string(x->disp) + ")";
  if (const auto* x = op.get<BranchTarget>()) return fmt::format("{:#x}", x->addr);
  if (const auto* x = op.get<PcDisp>()) return fmt::format("%pc@({:#x})", x->addr);
  // Only integer-sized immediates below 0x8000 are spelled out; for larger ones the text could be
  // signed or unsigned. The size belongs to the record and not to the operand, which is why r is
  // passed in.
  if (const auto* x = op.get<Immediate>();
      x != nullptr && r.size.kind == SizeKind::Integer && x->value < 0x8000) {
    return "#" + std::to_string(x->value);
  }
  // No text means that the caller leaves out the operand comparison, not that the case fails.
  return std::nullopt;
}

// Whether our operand slots say all that GNU prints: FMOVECR's offset, the
// implied or extra registers of FTST and FSINCOS, k-factors and wide
// immediates live in the bytes only.
bool slots_show_everything(const DecodedInstruction& r, const FpuInstruction& insn) {
  if (insn.kind() == 2 || r.mnemonic == "FTST" || r.mnemonic == "FSINCOS") return false;
  if (const auto* s = std::get_if<FpuSourceOp>(&insn.form)) {
    // Even a narrow immediate is excluded, such as the 3 in FMOD.W #3,FP4, so for these only
    // length and mnemonic are compared.
    return !std::holds_alternative<FpuImmediate>(s->source);
  }
  if (const auto* st = std::get_if<FpuStore>(&insn.form)) return !st->k_factor.has_value();
  return true;
}

// Builds one image from the cases, runs objdump on it once, and looks each case up by its offset.
// A word that we refuse must be refused by objdump as well; otherwise length, mnemonic and, where
// both can be spelled, operands must agree.
void compare_with_objdump(const std::vector<std::vector<std::uint8_t>>& cases, std::string_view arch, M model,
                          F fpu) {
  static constexpr std::uint8_t kNop[] = {0x4E, 0x71};
  std::vector<std::uint8_t> image;
  std::vector<std::uint32_t> starts;
  for (const auto& c : cases) {
    starts.push_back(static_cast<std::uint32_t>(image.size()));
    image.insert(image.end(), c.begin(), c.end());
    // 24 bytes of padding. Without it, a case that objdump reads as longer than it is would
    // swallow the start of the next one.
    for (int i = 0; i < 12; ++i) image.insert(image.end(), std::begin(kNop), std::end(kNop));
  }
  // The ordering by offset matters: the entry after a case is used to work out how long objdump
  // took the case to be.
  std::map<std::uint32_t, vq::m68k::testing::OracleInsn> gnu;
  for (auto& insn : vq::m68k::testing::objdump_insns(image, arch)) gnu[insn.offset] = std::move(insn);
  ASSERT_FALSE(gnu.empty()) << "objdump printed nothing for " << arch;

  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::uint32_t at = starts[i];
    SCOPED_TRACE(std::string(arch) + " " + ::testing::PrintToString(cases[i]));
    const auto it = gnu.find(at);
    ASSERT_NE(it, gnu.end()) << "objdump has no instruction at " << at;
    // The NOPs after the last case ensure that it too should have a following entry.
    const auto next = std::next(it);
    ASSERT_NE(next, gnu.end());
    const std::uint32_t gnu_length = next->first - at;

    // Decodes at the image offset so that branch and PC-relative targets match the addresses
    // objdump prints. Only the case's own bytes are passed, without the NOPs, so reading too far
    // ends in a refusal.
    const DecodedInstruction r = decode_instruction(cases[i], at, model, fpu);
    if (r.status != 0) {
      // objdump prints .short for a word it cannot decode, so this is how the two agree on a
      // refusal.
      EXPECT_EQ(it->second.mnemonic, ".short")
          << "we refuse what objdump reads as " << it->second.mnemonic << " " << it->second.operands;
      continue;
    }
    // A second decode of the same bytes, needed because the form, the k-factor and the kind of
    // source are not in the general record.
    const auto insn = decode_fpu_instruction(cases[i], cases[i].size(), at, model, fpu);
    ASSERT_TRUE(insn.has_value());
    EXPECT_EQ(gnu_length, r.length) << it->second.mnemonic;
    EXPECT_EQ(it->second.mnemonic, gnu_mnemonic(r, *insn));
    if (!slots_show_everything(r, *insn)) continue;
    std::string ours;
    bool printable = true;
    // Joins the non-empty slots with commas: F201 7980 gives "%fp3,%d1", and a branch gives its
    // target alone. One operand without a known spelling drops the comparison for the whole case,
    // since a partial text could not match.
    for (int slot = 0; slot < 2 && printable; ++slot) {
      if (r.operands[slot].empty()) continue;
      const auto text = gnu_operand(r.operands[slot], r);
      printable = text.has_value();
      if (printable) ours += (ours.empty() ? "" : ",") + *text;
    }
    if (printable) {
      EXPECT_EQ(it->second.operands, ours) << r.mnemonic;
    }
  }
}

// The 68881/68882 forms, each addressing family at least once.
const char* const kMainForms[] = {
    "f200 0000",
    "f23c 4400 3f80 0000",
    "f23c 5400 0102 0304 0506 0708",
    "f23c 4800 4000 0000 c90f daa2 2168 c235",
    "f200 5c00",
    "f200 5fb2",
    "f210 9000",
    "f20a a400",
    "f200 a800",
    "f227 b800",
    "f227 e0ff",
    "f218 d038",
    "f221 e830",
    "f211 d830",
    "f281 0010",
    "f2c1 0000 0ffe",
    "f298 fffa",
    "f248 0001 0010",
    "f24b 001d ffec",
    "f250 0012",
    "f245 000e",
    "f201 7980",
    "f218 6100",
    "f228 5684 0008",
    "f200 0481",
    "f23c 5221 0003",
    "f202 40b8",
    "f200 003a",
    "f200 05b2",
    "f210 5480",
    "f238 4401 1234",
    "f210 7ca0",
    "f210 6cfd",
    "f230 481f 1c00",
    "f23a 4898 0004",
    "f327",
    "f35e",
    "f310",
    "f350",
    "f239 5822 0001 0000",
    "f230 4800 0920 0010",
    // refused by both
    "f200 0050",
    "f200 2000",
    "f300",
    "f210 5c00",
    "f23a d0ff 0010",
};

// The single- and double-rounding forms of the 68040 and 68060.
const char* const kRoundingForms[] = {
    "f200 0062",      "f200 0567", "f238 4741 1234", "f210 5445",
    "f228 4058 0010", "f200 0060", "f200 0041",      "f200 006c",
};

// Appends the lists in the order given. The spans do not own their strings; they refer to the
// constant arrays above.
std::vector<std::vector<std::uint8_t>> decode_hex(std::initializer_list<std::span<const char* const>> lists) {
  std::vector<std::vector<std::uint8_t>> out;
  for (const auto list : lists) {
    for (const char* h : list) out.push_back(hex_bytes(h));
  }
  return out;
}

TEST(FpuOracle, MainFormsAgreeWithObjdump) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objdump");
  // The rounding forms are only in this run. Our decoder takes them with any 68881-class unit, but
  // they are not 68020 instructions, so the run below leaves them out.
  compare_with_objdump(decode_hex({kMainForms, kRoundingForms}), "m68k:68040", M::M68040, F::M68040);
  compare_with_objdump(decode_hex({kMainForms}), "m68k:68020", M::M68020, F::M68881);
}

// Every operation code in the register form. A code objdump knows must
// decode to the same name; a code we do not know must be unknown to objdump
// too. Alias codes (the second FSQRT, FSUB 29-2F ...) are ours only.
TEST(FpuOracle, OperationCodesAgreeWithObjdump) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objdump");
  std::vector<std::vector<std::uint8_t>> canonical_or_unknown;
  for (unsigned op = 0; op < 128; ++op) {
    // The two registers differ, so a mix-up of source and destination would show in the operand
    // text.
    const auto bytes = words({0xF200, static_cast<std::uint16_t>(0x0500 | op)});  // FPm=1, FPn=2
    const std::string_view name = fpu_operation_name(static_cast<std::uint8_t>(op));
    // Finds the lowest code with the same name; the search ends at op at the latest. Code 0x29 is
    // an alias of FSUB, found first at 0x28, so it is left out. Unnamed codes are kept whatever
    // the search finds.
    unsigned first = 0;
    while (fpu_operation_name(static_cast<std::uint8_t>(first)) != name) ++first;
    if (name.empty() || first == op) canonical_or_unknown.push_back(bytes);
  }
  // Guards against a filter that drops nearly everything, which would let the comparison pass with
  // little tested.
  ASSERT_GT(canonical_or_unknown.size(), 90u);
  compare_with_objdump(canonical_or_unknown, "m68k:68040", M::M68040, F::M68040);
}

// The 32 predicates in the three families that objdump reads reliably.
TEST(FpuOracle, PredicatesAgreeWithObjdump) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objdump");
  std::vector<std::vector<std::uint8_t>> cases;
  // Goes beyond the 32 defined predicates on purpose: for 32 to 63 both sides must refuse the
  // word.
  for (std::uint16_t p = 0; p < 64; ++p) {
    cases.push_back(words({static_cast<std::uint16_t>(0xF280 | p), 0x0010}));  // FBcc.W
    cases.push_back(words({0xF245, p}));                                       // FScc D5
    // The displacement of -16 tests a backward target. Two cases of 28 bytes come before the first
    // of these, so it starts at 56 and its target, 60 - 16 = 44, stays inside the image.
    cases.push_back(words({0xF24B, p, 0xFFF0}));                               // FDBcc D3
  }
  compare_with_objdump(cases, "m68k:68040", M::M68040, F::M68040);
}

}  // namespace
