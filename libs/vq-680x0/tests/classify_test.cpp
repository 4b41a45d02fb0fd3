/*
 * Checks how the first word of an instruction is sorted into a mnemonic class for a given
 * processor model, and which processors own each class and each control register. A table of
 * chosen words fixes the expected classes, and sweeps over all 65,536 words then hold
 * classify_opcode to its value range and to classify_by_forms. The CpuRequirements tests start
 * from a class or a register code instead of an opcode word. The two questions are separate: a
 * word can be given a class that the same model is not allowed to execute.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "vq/m68k/forms.hpp"
#include "vq/m68k/cpu.hpp"

namespace {

using namespace vq::m68k;
using C = MnemonicClass;
using M = CpuModel;

// The models the sweeps run over. The list is kept by hand, so a model added to CpuModel is not
// swept until it is added here too.
constexpr M kAllModels[] = {M::M68000, M::M68010, M::M68020, M::M68030,
                            M::M68040, M::M68060, M::ColdFire};

// One word can mean different things on different models: 0x4E7B is illegal on the 68000 and MOVEC
// from the 68010 on. A class names the pattern a word falls under and does not promise a valid
// operand: 0x49C0 is Lea on the 68000, although LEA has no data register source.
TEST(Classify, ModelDependentReadings) {
  struct Case {
    std::uint16_t word;
    M model;
    C cls;
  };
  // Neighbouring rows often repeat a word with the model on the other side of a change. 0x0108,
  // for example, is Movep up to the 68040, illegal on the 68060, and Movep again on ColdFire.
  const Case cases[] = {
      {0x4E7B, M::M68000, C::Illegal}, {0x4E7B, M::M68010, C::Movec},
      {0x4E7B, M::M68060, C::Movec},   {0x4E7B, M::ColdFire, C::Movec},
      {0x49C0, M::M68000, C::Lea},     {0x49C0, M::M68010, C::Lea},
      {0x49C0, M::M68020, C::Ext},     {0x49C0, M::ColdFire, C::Ext},
      {0x4808, M::M68000, C::Nbcd},    {0x4808, M::ColdFire, C::Nbcd},
      {0x4808, M::M68020, C::Link},    {0x4808, M::M68060, C::Link},
      {0x0108, M::M68000, C::Movep},   {0x0108, M::M68040, C::Movep},
      {0x0108, M::M68060, C::Illegal}, {0x0108, M::ColdFire, C::Movep},
      {0xF620, M::M68040, C::Move16},  {0xF620, M::M68060, C::Move16},
      {0xF620, M::M68030, C::FLine},   {0xF600, M::M68040, C::Move16},
      {0xF600, M::M68030, C::FLine},   {0xA000, M::M68000, C::ALine},
      {0xA000, M::ColdFire, C::Mac},   {0x4AFC, M::ColdFire, C::Illegal},
      // Lines 0 and 4 reuse by later models.
      {0x0E10, M::M68000, C::Illegal}, {0x0E10, M::M68010, C::Moves},
      {0x0ED0, M::M68010, C::Moves},   {0x0ED0, M::M68020, C::Cas},
      {0x0EFC, M::M68020, C::Cas2},    {0x0CFC, M::M68030, C::Cas2},
      {0x00D0, M::M68020, C::Chk2Cmp2}, {0x00D0, M::M68000, C::Illegal},
      {0x00C0, M::ColdFire, C::Bitrev}, {0x02C0, M::ColdFire, C::Byterev},
      {0x04C0, M::ColdFire, C::Ff1},   {0x003C, M::M68000, C::Ori},
      {0x00BC, M::M68000, C::Illegal}, {0x0C3A, M::M68000, C::Illegal},
      {0x0C3A, M::M68020, C::Cmpi},    {0x0C48, M::M68020, C::Cmpi},
      {0x0C48, M::M68010, C::Illegal}, {0x083C, M::M68000, C::Illegal},
      {0x083A, M::M68000, C::Btst},    {0x013C, M::M68000, C::Btst},
      {0x42C0, M::M68000, C::Illegal}, {0x42C0, M::M68010, C::MoveCcrFrom},
      {0x4848, M::M68000, C::Pea},     {0x4848, M::M68010, C::Bkpt},
      {0x4A48, M::M68000, C::Illegal}, {0x4A48, M::M68020, C::Tst},
      {0x4A7C, M::M68010, C::Illegal}, {0x4A7C, M::M68020, C::Tst},
      {0x4C00, M::M68010, C::Illegal}, {0x4C00, M::M68020, C::MulDivL},
      {0x4C08, M::M68020, C::Illegal}, {0x4C00, M::ColdFire, C::MulDivL},
      {0x4C80, M::ColdFire, C::Sats},  {0x4C80, M::M68020, C::Movem},
      {0x4E74, M::M68000, C::Illegal}, {0x4E74, M::M68010, C::Rtd},
      {0x40E7, M::ColdFire, C::Stldsr}, {0x40E7, M::M68000, C::MoveSrFrom},
      // Line 5: TRAPcc only on the 68020 line, TPF only on ColdFire.
      {0x51FC, M::M68000, C::Scc},     {0x51FC, M::M68020, C::Trapcc},
      {0x51FC, M::ColdFire, C::Tpf},   {0x51C8, M::M68000, C::Dbcc},
      // Lines 7, 8, 10, 12, 14, 15.
      {0x7100, M::M68000, C::Illegal}, {0x7100, M::ColdFire, C::Mvs},
      {0x7180, M::ColdFire, C::Mvz},   {0x8140, M::M68000, C::Or},
      {0x8140, M::M68020, C::Pack},    {0x8180, M::M68020, C::Unpk},
      {0x8100, M::M68000, C::Sbcd},    {0xA140, M::ColdFire, C::Mov3q},
      {0xA17A, M::ColdFire, C::Illegal}, {0xA241, M::ColdFire, C::Mac},   {0xA1C0, M::ColdFire, C::Movclr},
      {0xA900, M::ColdFire, C::MoveMacsr}, {0xAD00, M::ColdFire, C::MoveMask},
      {0xA100, M::ColdFire, C::MoveAcc}, {0xA030, M::ColdFire, C::Illegal},
      {0xC140, M::M68000, C::Exg},     {0xC148, M::M68000, C::Exg},
      {0xC188, M::M68000, C::Exg},     {0xC100, M::M68000, C::Abcd},
      {0xC180, M::M68000, C::And},     {0xE8C0, M::M68000, C::Asr},
      {0xE8C0, M::M68020, C::Bftst},   {0xEFC0, M::M68030, C::Bfins},
      {0xEDC0, M::M68040, C::Bfffo},   {0xE8C0, M::ColdFire, C::Asr},
      {0xE7D0, M::M68000, C::Rol},     {0xE018, M::M68000, C::Ror},
      {0xF010, M::M68030, C::Pmove},   {0xF010, M::M68040, C::FLine},
      {0xF4F8, M::M68040, C::CacheOp}, {0xF548, M::M68040, C::PtestPflush},
      {0xF548, M::M68060, C::FLine},   {0xF588, M::M68060, C::MmuLpa},
      {0xF588, M::M68040, C::FLine},   {0xF500, M::M68060, C::MmuBuiltin},
      {0xF428, M::ColdFire, C::Intouch}, {0xFBC0, M::ColdFire, C::Wdebug},
      {0xFB00, M::ColdFire, C::Wddata}, {0xFB00, M::M68000, C::FLine},
  };
  for (const auto& c : cases) {
    // The message classifies the word again to name what came back; that runs only when the
    // comparison fails.
    EXPECT_EQ(classify_opcode(c.word, c.model), c.cls)
        << std::hex << c.word << " on model " << static_cast<int>(c.model) << ": got "
        << class_name(classify_opcode(c.word, c.model)) << ", want " << class_name(c.cls);
  }
}

// MSAC and MAAC differ from MAC in the extension word, which classify_opcode does not get. It
// answers Mac for 0xA241 on ColdFire, and the decoder settles on MAC or MSAC once it has read the
// second word.
TEST(Classify, NeverReturnsTheExtensionWordOnlyClasses) {
  for (M model : kAllModels) {
    // The counter is wider than the word on purpose: a 16-bit one would wrap from 0xFFFF to 0 and
    // the loop would not end.
    for (unsigned w = 0; w <= 0xFFFF; ++w) {
      const C cls = classify_opcode(static_cast<std::uint16_t>(w), model);
      // ASSERT ends the test at the first bad word, where EXPECT could print a failure for each of
      // 65,536 words per model.
      ASSERT_NE(cls, C::Msac) << std::hex << w;
      ASSERT_NE(cls, C::Maac) << std::hex << w;
      // A class number at or above the count would run past the end of an array sized by it.
      ASSERT_LT(static_cast<int>(cls), kMnemonicClassCount);
    }
  }
}

// Twice over every word: a model's first words are answered from the rows
// before its table exists, the second round from the painted table.
TEST(Classify, TablesAgreeWithTheRows) {
  for (M model : kAllModels) {
    for (int round = 0; round < 2; ++round) {
      for (unsigned w = 0; w <= 0xFFFF; ++w) {
        const auto word = static_cast<std::uint16_t>(w);
        // classify_by_forms is the reference here. Seven models, two rounds and 65,536 words make
        // 917,504 comparisons, so this too stops at the first difference.
        ASSERT_EQ(classify_opcode(word, model), classify_by_forms(word, model))
            << std::hex << w << " on model " << static_cast<int>(model) << ", round " << round;
      }
    }
  }
}

// Comparing the printed form checks the whole set at once, including processors that should not be
// in it. ColdFire appears as four separate members although CpuModel has a single ColdFire value.
TEST(CpuRequirements, SetsOfTheClasses) {
  struct Case {
    C cls;
    std::string set;
  };
  // A set belongs to the class as a whole, not to each of its words: PtestPflush includes the
  // 68060, yet the word 0xF548 is FLine on that model.
  const Case cases[] = {
      {C::Move, "CpuSet{68000|68010|68020|68030|68040|68060|CF_A|CF_A+|CF_B|CF_C}"},
      {C::FLine, "CpuSet{68000|68010|68020|68030|68040|68060|CF_A|CF_A+|CF_B|CF_C}"},
      {C::Movep, "CpuSet{68000|68010|68020|68030|68040}"},
      {C::Rol, "CpuSet{68000|68010|68020|68030|68040|68060}"},
      {C::Tas, "CpuSet{68000|68010|68020|68030|68040|68060|CF_A+|CF_B|CF_C}"},
      {C::Movec, "CpuSet{68010|68020|68030|68040|68060|CF_A|CF_A+|CF_B|CF_C}"},
      {C::Rtd, "CpuSet{68010|68020|68030|68040|68060}"},
      {C::Cas2, "CpuSet{68020|68030|68040|68060}"},
      {C::MulDivL, "CpuSet{68020|68030|68040|68060|CF_A|CF_A+|CF_B|CF_C}"},
      {C::Callm, "CpuSet{68020}"},
      {C::Pmove, "CpuSet{68030}"},
      {C::PtestPflush, "CpuSet{68030|68040|68060}"},
      {C::Move16, "CpuSet{68040|68060}"},
      {C::MmuLpa, "CpuSet{68060}"},
      {C::Mov3q, "CpuSet{CF_B|CF_C}"},
      {C::Bitrev, "CpuSet{CF_C}"},
      {C::Maac, "CpuSet{CF_A|CF_A+|CF_B|CF_C}"},
  };
  for (const auto& c : cases) EXPECT_EQ(debug_string(cpu_set_of(c.cls)), c.set) << class_name(c.cls);
}

// The ColdFire model stands for the CF_C member. Tas is allowed although its set lacks CF_A, and
// Bitrev although CF_C is its only member. Movep is refused here even though classify_opcode gives
// the word 0x0108 that class on ColdFire.
TEST(CpuRequirements, ColdFireModelAcceptsExactlyIsaC) {
  struct Case {
    C cls;
    M model;
    bool allowed;
  };
  const Case cases[] = {
      {C::Tas, M::ColdFire, true},      // CF_A lacks it, ISA_C has it
      {C::Movep, M::ColdFire, false},
      {C::Bitrev, M::ColdFire, true},
      {C::Rol, M::ColdFire, false},
      {C::Movep, M::M68060, false},
      {C::Movep, M::M68040, true},
      {C::Movec, M::M68000, false},
      {C::Movec, M::M68010, true},
      {C::Callm, M::M68020, true},      // in the set, refused by the decoder itself
      {C::Callm, M::M68030, false},
      {C::Pmove, M::M68030, true},
      {C::Pmove, M::M68040, false},
      {C::Mac, M::M68060, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(class_allowed_on(c.cls, c.model), c.allowed)
        << class_name(c.cls) << " on model " << static_cast<int>(c.model);
}

// The registers that first appear with one processor and those that later
// ones dropped (CAAR after the 68030, MSP/ISP/MMUSR on the 68060).
TEST(CpuRequirements, ControlRegistersByProcessor) {
  struct Case {
    std::uint16_t code;
    const char* name;
    // Indexed by the numeric value of the model, so the cast in the loop below needs M68000 to
    // M68060 to keep the values 0 to 5 in this order.
    bool on[6];  // 68000, 68010, 68020, 68030, 68040, 68060
  };
  // The CAAR row reads: false for 0 and 1, true for the 68020 and 68030, false again for the 68040
  // and 68060.
  const Case cases[] = {
      {0x000, "SFC", {false, true, true, true, true, true}},
      {0x801, "VBR", {false, true, true, true, true, true}},
      {0x002, "CACR", {false, false, true, true, true, true}},
      {0x802, "CAAR", {false, false, true, true, false, false}},
      {0x803, "MSP", {false, false, true, true, true, false}},
      {0x004, "ITT0", {false, false, false, false, true, true}},
      {0x805, "MMUSR", {false, false, false, false, true, false}},
      {0x808, "PCR", {false, false, false, false, false, true}},
      {0x009, "no register", {false, false, false, false, false, false}},
  };
  for (const auto& c : cases) {
    for (int m = 0; m < 6; ++m) {
      EXPECT_EQ(control_register_on(c.code, static_cast<M>(m)), c.on[m]) << c.name << " model " << m;
    }
    // The ColdFire model accepts each of these codes, even 0x009, which no 680x0 has. A true
    // answer there does not mean that the register has a name.
    EXPECT_TRUE(control_register_on(c.code, M::ColdFire)) << c.name;
  }
}

// Names are looked up whatever processor has the register, in any letter
// case, and only whole.
TEST(CpuRequirements, ControlRegistersByName) {
  // The result is optional because 0x000 is a real code (SFC), so zero could not stand for "not
  // found".
  EXPECT_EQ(control_register_named("CAAR"), 0x802);
  EXPECT_EQ(control_register_named("buscr"), 0x008);
  EXPECT_EQ(control_register_named("Usp"), 0x800);
  EXPECT_EQ(control_register_named("SR"), std::nullopt);
  // One letter short of VBR and, next, one letter too many: neither a prefix nor a longer word
  // matches.
  EXPECT_EQ(control_register_named("VB"), std::nullopt);
  EXPECT_EQ(control_register_named("VBRX"), std::nullopt);
  for (const std::uint16_t code : std::array<std::uint16_t, 4>{0x000, 0x008, 0x800, 0x808}) {
    // Going from code to name and back must give the same code, the lowest code 0x000 included.
    EXPECT_EQ(control_register_named(control_register_name(code)), code);
  }
  // In this direction an unknown code gives an empty name, not an empty optional.
  EXPECT_EQ(control_register_name(0x009), "");
}

}  // namespace
