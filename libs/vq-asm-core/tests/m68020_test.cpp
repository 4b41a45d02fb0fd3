// The 68020 integer extensions and the 68030 MMU instructions, through the
// instruction statement encoder as a source line reaches them, and against
// GNU as where it writes the same words.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "encode_line.hpp"
#include "test_support.hpp"
#include "vq/assembler/m68020.hpp"

namespace vq::assembler {
namespace {

using Cat = DiagnosticCategory;
using testing::assemble;
using testing::check;
using testing::check_against_gas;
using testing::hex;
using testing::Result;
using Case = testing::EncodeCase;

// These numbers select the target CPU of a case. They are `uint8_t`, which a stream prints as a
// character, so failure messages must convert them with `int{cpu}`.
constexpr std::uint8_t k68000 = 0;
constexpr std::uint8_t k68010 = 1;
constexpr std::uint8_t k68020 = 2;
constexpr std::uint8_t k68030 = 3;
constexpr std::uint8_t k68040 = 4;

TEST(M68020Encoder, TrapccTakesItsFormFromTheOperandAndSize) {
  // The condition sits in bits 8 to 11 and the form in the low three bits: 2 for a word operand, 3
  // for a long, 4 for none. NE is condition 6, so plain `trapne` is $56FC, with a word $56FA and
  // with a long $56FB. An immediate without a size takes the word form.
  const std::vector<Case> cases = {
      {"trapne", k68020, "56FC", {}},
      {"trapne.w #$1234", k68020, "56FA 1234", {}},
      {"trapeq.l #$12345678", k68020, "57FB 1234 5678", {}},
      {"trapne #5", k68020, "56FA 0005", {}},
      // A byte size and a non-immediate operand fall back to the plain form.
      {"trapne.b #5", k68020, "56FC", {}},
      {"trapne d0", k68020, "56FC", {}},
      // HS and LO are other names of CC and CS.
      {"traphs", k68020, "54FC", {}},
      {"traplo.w #1", k68020, "55FA 0001", {}},
      {"trapt", k68020, "50FC", {}},
      {"trapf", k68020, "51FC", {}},
  };
  for (const Case& c : cases) check(c);
}

TEST(M68020Encoder, BitFieldsMaskTheirFieldsAndCheckTheirOperands) {
  // The extension word holds the register in bits 12 to 14, the offset from bit 6 and the width in
  // the low five bits. For `bfextu d0{4:32},d1` that is $1000 + 4 * $40 + 0 = $1100. A register
  // offset sets $0800 and a register width $0020, so `{d2:d3}` with d1 gives $1000 + $0800 + $0080
  // + $0020 + 3 = $18A3. A missing field or operand writes no words at all, unlike a wrong
  // register.
  const std::vector<Case> cases = {
      // A width of 32 is written as 0.
      {"bfextu d0{4:32},d1", k68020, "E9C0 1100", {}},
      {"bfins d1,(a0){d2:d3}", k68020, "EFD0 18A3", {}},
      // Offsets beyond 31 keep their low five bits.
      {"bfset (a1){33:1}", k68020, "EED1 0041", {}},
      {"bftst (a0){0:8}", k68020, "E8D0 0008", {}},
      {"bfffo (a0){d1:4},d7", k68020, "EDD0 7844", {}},
      {"bfchg (a0)", k68020, "", {"E:bitfield instruction requires a full `{offset:width}` specifier"}},
      {"bfchg", k68020, "", {"E:instruction requires 1 operand(s)"}},
      {"bfins d1", k68020, "", {"E:instruction requires 2 operand(s)"}},
      // A wrong register operand is reported and the instruction still
      // written with register 0.
      {"bfexts (a0){0:8},a1", k68020, "EBD0 0008", {"E:BFEXTS/BFEXTU/BFFFO requires destination Dn"}},
      {"bfins a1,(a0){0:8}", k68020, "EFD0 0008", {"E:BFINS requires source Dn"}},
  };
  for (const Case& c : cases) check(c);
}

TEST(M68020Encoder, LongMultiplyAndDivideChooseTheirFormsByThePair) {
  // In the extension word Dl or Dq is in bits 12 to 14, $0800 marks signed, $0400 marks 64 bits
  // and Dh or Dr is in the low bits. `muls.l d0,d2:d1` is $1000 + $0800 + $0400 + 2 = $1C02.
  // Division differs from multiplication for an equal pair: `divs.l d0,d1:d1` does set $0400. The
  // extension word comes before the immediate, hence $0000 ahead of $0001 $0000 in the last row.
  const std::vector<Case> cases = {
      // Dh = Dl asks for no 64-bit product: $0400 stays clear on purpose
      // (GNU as sets it here: 4C00 1C01).
      {"muls.l d0,d1:d1", k68020, "4C00 1801", {}},
      {"muls.l d0,d2:d1", k68020, "4C00 1C02", {}},
      // The unused Dh field repeats Dl (GNU as writes 0 there: 4C00 1000).
      {"mulu.l d0,d1", k68020, "4C00 1001", {}},
      {"divs.l d0,d1:d1", k68020, "4C40 1C01", {}},
      {"divsl.l d0,d1:d2", k68020, "4C40 2801", {}},
      // DIVSL is the 32-bit form whatever size is written.
      {"divsl.w d0,d1:d2", k68020, "4C40 2801", {}},
      {"divul d3,d1:d2", k68020, "4C43 2001", {}},
      {"divu.l #$10000,d0", k68020, "4C7C 0000 0001 0000", {}},
  };
  for (const Case& c : cases) check(c);
}

TEST(M68020Encoder, SixteenBitMultiplyAndDivideAreNotTakenHere) {
  // They belong to the integer encoder further down the chain, which
  // gives the 16-bit forms.
  const Result r = assemble("divs.w d0,d1", k68020);
  // Accepts two outcomes: either the line was handed on to a service that is absent in this setup,
  // or the 16-bit word $83C0 came back. In both cases no message may appear, because the encoder
  // under test must pass the line on silently.
  EXPECT_TRUE(r.needs_missing_service || hex(r.words) == "83C0") << hex(r.words);
  EXPECT_TRUE(r.messages.empty()) << r.messages.front();
}

TEST(M68020Encoder, CompareAndSwapCheckInTheirOrder) {
  // CAS stores the update register from bit 6 and the compare register in the low bits: d2 and d3
  // give 3 * $40 + 2 = $00C2. CAS2 writes one such word for each half of the pairs and adds the
  // memory register on top, with bit 15 set for an address register: a1, d3 and d1 give $9000 +
  // $00C0 + 1 = $90C1, while d4 as the pointer gives $4000. Without a size CAS2 is the word form
  // $0CFC. Each refused line writes no words.
  const std::vector<Case> cases = {
      {"cas.l d0,d1,(a0)", k68020, "0ED0 0040", {}},
      {"cas.b d2,d3,-(a1)", k68020, "0AE1 00C2", {}},
      {"cas2 d0:d1,d2:d3,(a0):(a1)", k68020, "0CFC 8080 90C1", {}},
      {"cas2.l d0:d1,d2:d3,(d4):(a5)", k68020, "0EFC 4080 D0C1", {}},
      {"cas2.b d0:d1,d2:d3,(a0):(a1)", k68020, "", {"E:CAS2 requires a .W or .L size (not .B)"}},
      // The count is checked before the size.
      {"cas2.b d0:d1,d2:d3", k68020, "", {"E:CAS2 requires three operands: Dc1:Dc2,Du1:Du2,(Rn1):(Rn2)"}},
      {"cas2.x d0:d1,d2:d3,(a0):(a1)", k68020, "", {"E:CAS2 requires a .W or .L size"}},
      {"cas2 d0,d2:d3,(a0):(a1)", k68020, "", {"E:CAS2 first operand must be a data-register pair Dc1:Dc2"}},
      {"cas2 d0:d1,d2,(a0):(a1)", k68020, "", {"E:CAS2 second operand must be a data-register pair Du1:Du2"}},
      {"cas2 d0:d1,d2:d3,(a0)", k68020, "", {"E:CAS2 third operand must be a memory pair (Rn1):(Rn2)"}},
  };
  for (const Case& c : cases) check(c);
}

TEST(M68020Encoder, CasTwoReportsAtTheOffendingOperand) {
  const Result third = assemble("cas2 d0:d1,d2:d3,(a0)", k68020);
  // The record is indexed right below, so a wrong count must end the test here.
  ASSERT_EQ(third.records.size(), 1u);
  // Cuts the reported span out of the source text, which checks the place without counting columns
  // by hand.
  EXPECT_EQ(third.text.substr(third.records[0].start, third.records[0].end - third.records[0].start), "(a0)");
  EXPECT_EQ(third.records[0].category, Cat::OperandError);
  const Result size = assemble("cas2.b d0:d1,d2:d3,(a0):(a1)", k68020);
  ASSERT_EQ(size.records.size(), 1u);
  // A bad size is not tied to an operand, so it is reported at the start of the statement and
  // under its own category, which can have its own level.
  EXPECT_EQ(size.records[0].category, Cat::NonstandardSize);
  EXPECT_EQ(size.records[0].start, 1u);  // the statement
}

TEST(M68020Encoder, BoundsChecksPackAndTheRest) {
  // CHK2 and CMP2 share their opcodes; bit 11 of the extension word marks CHK2, so d1 gives $1800
  // there, while CMP2 with a1 gives $9000. The extension word precedes any address words. A
  // missing PACK adjustment is written as 0, and the fields are cut to their width: `#$FFFF1234`
  // keeps $1234 and the CALLM count `#$105` keeps $05. A refused RTM operand still yields $06C0,
  // so `sp` is not taken as a7 here.
  const std::vector<Case> cases = {
      {"chk2.w (a0),d1", k68020, "02D0 1800", {}},
      {"cmp2.l (a0),a1", k68020, "04D0 9000", {}},
      {"cmp2.b $1234.w,d0", k68020, "00F8 0000 1234", {}},
      {"pack d0,d1", k68020, "8340 0000", {}},
      {"unpk -(a0),-(a1),#$FFFF1234", k68020, "8388 1234", {}},
      {"pack d0", k68020, "", {"E:PACK/UNPK requires 2 operands"}},
      {"pack d0,-(a1),#1", k68020, "", {"E:PACK/UNPK requires Dn,Dn,#adj or -(An),-(An),#adj"}},
      {"extb d3", k68020, "49C3", {}},
      {"extb a3", k68020, "", {"E:EXTB requires Dn"}},
      {"rtm a3", k68020, "06CB", {}},
      {"rtm d2", k68020, "06C2", {}},
      {"rtm (a0)", k68020, "06C0", {"E:RTM requires Dn or An"}},
      {"rtm sp", k68020, "06C0", {"E:RTM requires Dn or An"}},
      {"callm #5,(a0)", k68020, "06D0 0005", {}},
      {"callm #$105,$20(a1)", k68020, "06E9 0005 0020", {}},
  };
  for (const Case& c : cases) check(c);
}

TEST(M68020Encoder, BoundsCheckSizeFollowsItsCategoryLevel) {
  // With the default levels the unknown size passes silently and is written as a word. Raising the
  // category to 1 adds the warning but leaves the words unchanged.
  check({"chk2.x (a0),d1", k68020, "02D0 1800", {}});
  check({"chk2.x (a0),d1", k68020, "02D0 1800", {"W:instruction requires .B, .W, or .L size"}},
        testing::levels_with(Cat::NonstandardSize, 1));
}

TEST(M68020Encoder, BeforeThe68020TheWordsAreWrittenWithAWarning) {
  // The level of CpuAvailability governs only the message: 0 drops it, the default warns, 2 makes
  // it an error. The same words come out each time, so changing the level cannot move later code.
  check({"bfextu d0{4:32},d1", k68000, "E9C0 1100", {"W:BFEXTU is not available on the 68000 (68020 or later)"}});
  check({"trapne", k68000, "56FC", {"W:TRAPNE is not available on the 68000 (68020 or later)"}});
  check({"cas.l d0,d1,(a0)", k68010, "0ED0 0040", {"W:CAS is not available on the 68010 (68020 or later)"}});
  check({"bfextu d0{4:32},d1", k68000, "E9C0 1100", {"E:BFEXTU is not available on the 68000 (68020 or later)"}},
        testing::levels_with(Cat::CpuAvailability, 2));
  check({"bfextu d0{4:32},d1", k68000, "E9C0 1100", {}}, testing::levels_with(Cat::CpuAvailability, 0));
}

TEST(M68030Mmu, EncodesTheCommandWords) {
  // The second word is the command. In PMOVE the bit $0200 means the register is written to
  // memory, so `tc` goes from $4000 to $4200, and PMOVEFD sets $0100. PTEST puts the level from
  // bit 10, $0200 for a read, $0100 with the address register from bit 5, and the function code at
  // the bottom: `ptestr #3,(a0),#7,a2` is $8000 + $1C00 + $0200 + $0100 + $0040 + $0013 = $9F53.
  // Function codes are 0 for SFC, 1 for DFC, $08 plus the register number, or $10 plus the
  // immediate.
  const std::vector<Case> cases = {
      {"pflusha", k68030, "F000 2400", {}},
      {"pmove (a0),tc", k68030, "F010 4000", {}},
      {"pmove tc,(a0)", k68030, "F010 4200", {}},
      {"PMOVE MMUSR,$10(A2)", k68030, "F02A 6200 0010", {}},
      {"pmove.l (a0),Tt1", k68030, "F010 0C00", {}},
      {"pmove psr,(a0)", k68030, "F010 6200", {}},
      {"pmove crp,(a0)", k68030, "F010 4E00", {}},
      {"pmovefd (a0),srp", k68030, "F010 4900", {}},
      {"ptestr #3,(a0),#7,a2", k68030, "F010 9F53", {}},
      {"ptestw d1,(a0),#0", k68030, "F010 8009", {}},
      {"ptestr sfc,(a1),#1,sp", k68030, "F011 87E0", {}},
      {"pflush sfc,#1", k68030, "F000 3020", {}},
      {"pflush #5,#7,(a1)", k68030, "F011 38F5", {}},
      {"ploadr dfc,(a0)", k68030, "F010 2201", {}},
      {"ploadw #2,(a0)", k68030, "F010 2012", {}},
  };
  for (const Case& c : cases) check(c);
}

TEST(M68030Mmu, RefusesWhatThe68030DoesNotHave) {
  // Apart from the refused addressing mode, each row reports one error and writes nothing. `ptest`
  // and `pload` without the `r` or `w` suffix count as 68851 names, not as misspelled 68030 ones,
  // and so get the message naming that chip. The operand count is checked first, so the range
  // messages need rows with a full operand list.
  const std::vector<Case> cases = {
      {"pflusha (a0)", k68030, "", {"E:PFLUSHA takes no operands on the 68030"}},
      {"pmovefd (a0),mmusr", k68030, "",
       {"E:PMOVEFD is only valid loading memory into a paged MMU register (TC/CRP/SRP/TT0/TT1)"}},
      {"pmovefd tc,(a0)", k68030, "",
       {"E:PMOVEFD is only valid loading memory into a paged MMU register (TC/CRP/SRP/TT0/TT1)"}},
      {"pmove (a0),(a1)", k68030, "", {"E:PMOVE requires one MMU register operand (TC/CRP/SRP/TT0/TT1/MMUSR)"}},
      {"pmove (a0),vbr", k68030, "", {"E:PMOVE requires one MMU register operand (TC/CRP/SRP/TT0/TT1/MMUSR)"}},
      {"pmove (a0)", k68030, "", {"E:PMOVE requires two operands"}},
      // A refused mode is reported and the words still written, so that every
      // pass lays out the same bytes.
      {"pmove tc,d0", k68030, "F000 4200", {"E:EA mode 'Dn' not allowed here"}},
      {"ploadr dfc", k68030, "", {"E:PLOAD requires fc,<ea>"}},
      {"ptestr #1,(a0)", k68030, "", {"E:PTEST requires fc,<ea>,#level[,An]"}},
      {"pflush #1", k68030, "", {"E:PFLUSH requires fc,#mask[,<ea>]"}},
      {"ptestr #8,(a0),#1", k68030, "", {"E:MMU function-code immediate must be 0..=7"}},
      {"ptestr #-1,(a0),#1", k68030, "", {"E:MMU function-code immediate must be 0..=7"}},
      {"ptestr vbr,(a0),#1", k68030, "", {"E:MMU function code must be SFC, DFC, Dn, or #0..#7"}},
      {"ptestr a0,(a0),#1", k68030, "", {"E:MMU function code must be SFC, DFC, Dn, or #0..#7"}},
      {"ptestr #1,(a0),#9", k68030, "", {"E:PTEST level must be 0..=7"}},
      {"ptestr #1,(a0),#1,d0", k68030, "", {"E:PTEST fourth operand must be An"}},
      {"pflush #1,d0", k68030, "", {"E:PFLUSH mask must be an immediate #N"}},
      {"pvalid", k68030, "", {"E:PVALID: 68851-only MMU instruction — not available on the 68030"}},
      {"pflushr (a0)", k68030, "", {"E:PFLUSHR: 68851-only MMU instruction — not available on the 68030"}},
      {"ptest #1,(a0),#1", k68030, "", {"E:PTEST: 68851-only MMU instruction — not available on the 68030"}},
      {"pload #1,(a0)", k68030, "", {"E:PLOAD: 68851-only MMU instruction — not available on the 68030"}},
      {"pflushs #1,#1", k68030, "", {"E:PFLUSHS: 68851-only MMU instruction — not available on the 68030"}},
  };
  for (const Case& c : cases) check(c);
}

TEST(M68030Mmu, OperandMessagesCarryTheirCategoryAndPlace) {
  // Ties a faulty line to the exact operand text its message must point at and to the category it
  // is filed under.
  struct Placed {
    const char* line;
    const char* operand;
    Cat category;
  };
  // The two ranges are filed differently: a function code of 8 is ImmediateRange, but a level of 9
  // is OperandError. An undefined symbol is ImmediateRange in both places.
  const std::vector<Placed> cases = {
      {"ptestr #8,(a0),#1", "#8", Cat::ImmediateRange},
      {"ptestr #undefined_fc,(a0),#1", "#undefined_fc", Cat::ImmediateRange},
      {"ptestr #1,(a0),#9", "#9", Cat::OperandError},
      {"ptestr #1,(a0),#undefined_level", "#undefined_level", Cat::ImmediateRange},
      {"pflush #1,d0", "d0", Cat::OperandError},
      {"ptestr #1,(a0),#1,d0", "d0", Cat::OperandError},
  };
  for (const Placed& c : cases) {
    const Result r = assemble(c.line, k68030);
    // Exactly one record also shows that the undefined symbol does not raise a second message of
    // its own.
    ASSERT_EQ(r.records.size(), 1u) << c.line;
    const AsmDiagnostic& d = r.records[0];
    EXPECT_EQ(r.text.substr(d.start, d.end - d.start), c.operand) << c.line;
    EXPECT_EQ(d.category, c.category) << c.line;
    EXPECT_TRUE(r.words.empty()) << c.line;
  }
  // A value that cannot be resolved gets a different text from one out of range: it says that a
  // constant is needed, so the user is not sent looking for a wrong number.
  const Result level = assemble("ptestr #1,(a0),#undefined_level", k68030);
  EXPECT_EQ(level.messages, std::vector<std::string>{"E:PTEST level must be a constant 0..=7"});
  const Result fc = assemble("ptestr #undefined_fc,(a0),#1", k68030);
  EXPECT_EQ(fc.messages, std::vector<std::string>{"E:MMU function code must be a constant 0..=7"});
}

TEST(M68030Mmu, OtherTargetsHandTheMmuNamesOn) {
  // Tries targets on both sides of the 68030. The MMU encoder must decline the name without a
  // message, so that the only report is the general one for an unknown mnemonic and no words are
  // written.
  for (const std::uint8_t cpu : {k68000, k68020, k68040}) {
    const Result r = assemble("pmove (a0),tc", cpu);
    EXPECT_TRUE(r.words.empty()) << int{cpu};
    EXPECT_EQ(r.messages, std::vector<std::string>{"E:unknown mnemonic 'pmove'"}) << int{cpu};
  }
  // The 68020 set stays reachable through the 68030 encoder.
  check({"bfextu d0{4:32},d1", k68030, "E9C0 1100", {}});
}

TEST(M68030Mmu, MmuRegisterNamesIgnoreLetterCaseOnly) {
  // Builds the operand by hand, so that names reach `mmu_register_code` exactly as given,
  // including a trailing blank that should not be trimmed.
  const auto special = [](std::string_view name) {
    AsmOperand o = AsmOperand::of(OperandKind::SpecialReg, 0, 0);
    o.name = name;
    return o;
  };
  // The code is the register field of the PMOVE command word before it is shifted up by 10 bits:
  // $18 becomes $6000, and with the direction bit $0200 that is the $6200 written for `pmove
  // psr,(a0)`.
  EXPECT_EQ(mmu_register_code(special("mMuSr")), 0x18);
  EXPECT_EQ(mmu_register_code(special("Tt0")), 0x02);
  EXPECT_EQ(mmu_register_code(special("TC ")), std::nullopt);
  EXPECT_EQ(mmu_register_code(special("URP")), std::nullopt);
  // An operand of another kind has no code, whatever it is called; the kind is checked as well as
  // the name.
  AsmOperand d0 = AsmOperand::of(OperandKind::DataReg, 0, 0);
  EXPECT_EQ(mmu_register_code(d0), std::nullopt);
}

TEST(M68020Oracle, WordsAgreeWithGnuAs) {
  // Each row gives the line in this assembler's syntax, the same instruction for GNU as, and the
  // CPU. The second column spells out what is implied in the first, such as `cas2.w` for `cas2`
  // and `extb.l` for `extb`, and uses `%psr` for `mmusr`. Long multiplies with an equal pair or a
  // single register are left out because the two assemblers write different extension words for
  // them; a row for those would fail although the encoder does what its own table asks.
  check_against_gas({
      {"trapne", "trapne", k68020},
      {"trapne.w #$1234", "trapne.w #0x1234", k68020},
      {"trapeq.l #$12345678", "trapeq.l #0x12345678", k68020},
      {"bfextu d0{4:32},d1", "bfextu %d0{#4:#32},%d1", k68020},
      {"bfins d1,(a0){d2:d3}", "bfins %d1,(%a0){%d2:%d3}", k68020},
      {"bfclr $12(a3){1:31}", "bfclr 0x12(%a3){#1:#31}", k68020},
      {"bftst $1234.l{d0:8}", "bftst 0x1234.l{%d0:#8}", k68020},
      {"divs.l d0,d1:d1", "divs.l %d0,%d1:%d1", k68020},
      {"divsl.l d0,d1:d2", "divsl.l %d0,%d1:%d2", k68020},
      {"divu.l (a2)+,d3", "divu.l (%a2)+,%d3", k68020},
      {"mulu.l d0,d2:d1", "mulu.l %d0,%d2:%d1", k68020},
      {"cas2 d0:d1,d2:d3,(a0):(a1)", "cas2.w %d0:%d1,%d2:%d3,(%a0):(%a1)", k68020},
      {"cas.l d0,d1,(a0)", "cas.l %d0,%d1,(%a0)", k68020},
      {"chk2.w (a0),d1", "chk2.w (%a0),%d1", k68020},
      {"cmp2.l (a0),a1", "cmp2.l (%a0),%a1", k68020},
      {"callm #5,(a0)", "callm #5,(%a0)", k68020},
      {"rtm a3", "rtm %a3", k68020},
      {"pack -(a0),-(a1),#$12", "pack -(%a0),-(%a1),#0x12", k68020},
      {"unpk d0,d1,#0", "unpk %d0,%d1,#0", k68020},
      {"extb d5", "extb.l %d5", k68020},
      {"pflusha", "pflusha", k68030},
      {"pmove (a0),tc", "pmove (%a0),%tc", k68030},
      {"pmove tc,(a0)", "pmove %tc,(%a0)", k68030},
      {"pmovefd (a0),srp", "pmovefd (%a0),%srp", k68030},
      {"pmove mmusr,(a1)", "pmove %psr,(%a1)", k68030},
      {"pmove (a1),tt0", "pmove (%a1),%tt0", k68030},
      {"ptestr #3,(a0),#7,a2", "ptestr #3,(%a0),#7,%a2", k68030},
      {"ptestw d1,(a0),#0", "ptestw %d1,(%a0),#0", k68030},
      {"pflush sfc,#1", "pflush %sfc,#1", k68030},
      {"pflush #5,#7,(a1)", "pflush #5,#7,(%a1)", k68030},
      {"ploadr dfc,(a0)", "ploadr %dfc,(%a0)", k68030},
      {"ploadw d2,$1234.l", "ploadw %d2,0x1234.l", k68030},
  });
}

}  // namespace
}  // namespace vq::assembler
