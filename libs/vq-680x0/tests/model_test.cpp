/*
 * Fixes the numbers and texts that the instruction model exposes: operand tags, class numbers and
 * names, and the diagnostic strings of operands, CPU sets and register sets. It also checks that
 * operand copies are independent and that a default record counts as data. The tests share no
 * state and can run in any order.
 */
#include <gtest/gtest.h>

#include <string>

#include "vq/m68k/model.hpp"

namespace {

using namespace vq::m68k;

// The sampled tags act as markers: an alternative inserted ahead of one moves it and every later
// marker up by one. One inserted between 27 and 33 is noticed only by the last.
TEST(Operand, EmptySlotHasTag255AndTagsFollowTheVariantOrder) {
  EXPECT_EQ(Operand{}.tag(), 255);
  EXPECT_TRUE(Operand{}.empty());
  EXPECT_EQ((Operand{DataReg{1}}.tag()), 0);
  EXPECT_EQ(Operand{AddrIdx{}}.tag(), 7);
  EXPECT_EQ((Operand{Sym{"x", 0}}.tag()), 10);
  EXPECT_EQ(Operand{BranchTarget{}}.tag(), 16);
  EXPECT_EQ(Operand{RawWord{}}.tag(), 27);
  EXPECT_EQ(Operand{MacRegHalf{}}.tag(), 33);
  // A register number of zero is still an operand; emptiness does not depend on the value held.
  EXPECT_FALSE(Operand{DataReg{0}}.empty());
}

TEST(Operand, DiagnosticForms) {
  struct Case {
    Operand op;
    std::string text;
  };
  // The suppressed base shows as plain 255, displacements are signed, immediates are unsigned, and
  // a quote inside a name is escaped.
  const Case cases[] = {
      {DataReg{3}, "DataReg(3)"},
      {AddrDisp{6, -4}, "AddrDisp { an: 6, disp: -4 }"},
      {Sr{}, "Sr"},
      {AccExt23{}, "AccExt23"},
      {RegPair{1, 0}, "RegPair { hi: 1, lo: 0 }"},
      {Immediate{0xFFFFFFFF}, "Immediate(4294967295)"},
      {AddrIdx{kSuppressedBase, IndexReg::none(), 16, 8, true},
       "AddrIdx { an: 255, idx: IndexReg { kind: Data, reg: 0, size: Word, scale: 1, suppressed: true }, "
       "disp: 16, outer: Some(8), indirect: true }"},
      {PcIdx{0x100, IndexReg{1, 2, 1, 4, false}},
       "PcIdx { addr: 256, idx: IndexReg { kind: Addr, reg: 2, size: Long, scale: 4, suppressed: false } }"},
      {SymBase{"fo\"o", -2, 5}, "SymBase { name: \"fo\\\"o\", disp: -2, an: 5 }"},
      {MacRegHalf{4, true, false}, "MacRegHalf { reg: 4, is_an: true, upper: false }"},
      {Operand{}, "Empty"},
  };
  for (const auto& c : cases) EXPECT_EQ(debug_string(c.op), c.text);
}

TEST(Operand, CopiesOwnTheirNames) {
  Operand a{Sym{"start", 4}};
  Operand b = a;
  // Switching the source to another alternative drops its name, which must leave the copy's name
  // intact.
  a = DataReg{0};
  ASSERT_NE(b.get<Sym>(), nullptr);
  EXPECT_EQ(b.get<Sym>()->name, "start");
  EXPECT_NE(a, b);
  EXPECT_EQ(b, Operand(Sym{"start", 4}));
  // Equal name and offset are not enough; the alternative has to match too.
  EXPECT_NE(b, Operand(SymPc{"start", 4}));
}

TEST(CpuSet, DiagnosticForm) {
  EXPECT_EQ(debug_string(CpuSet{}), "CpuSet{}");
  EXPECT_EQ(debug_string(CpuSet{0x3FF}),
            "CpuSet{68000|68010|68020|68030|68040|68060|CF_A|CF_A+|CF_B|CF_C}");
  // $201 has bits 0 and 9 set, the first and last of the ten names.
  EXPECT_EQ(debug_string(CpuSet{0x201}), "CpuSet{68000|CF_C}");
}

TEST(RegSet, DiagnosticFormLeavesOutFloatingPointRegisters) {
  // FP2 is in the set but not in the text, so sets that differ only there print alike.
  const RegSet s = RegSet::d(0) | RegSet::d(7) | RegSet::a(7) | RegSet::fp(2) | RegSet::ccr();
  EXPECT_EQ(debug_string(s), "RegSet({d0,d7,a7,ccr})");
  EXPECT_EQ(debug_string(RegSet{}), "RegSet({})");
}

TEST(MnemonicClass, NumberingAndNames) {
  struct Case {
    MnemonicClass cls;
    int value;
    std::string name;
  };
  const Case cases[] = {
      {MnemonicClass::Move, 0, "Move"},       {MnemonicClass::Illegal, 74, "Illegal"},
      {MnemonicClass::Movec, 82, "Movec"},    {MnemonicClass::Move16, 105, "Move16"},
      {MnemonicClass::ALine, 127, "ALine"},   {MnemonicClass::FLine, 128, "FLine"},
      {MnemonicClass::MulDivL, 92, "MulDivL"}, {MnemonicClass::Mac, 120, "Mac"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<int>(c.cls), c.value) << c.name;
    EXPECT_EQ(class_name(c.cls), c.name);
  }
  // Numbering starts at 0, so FLine at 128 is the last class.
  EXPECT_EQ(kMnemonicClassCount, 129);
}

TEST(DecodedInstruction, DefaultRecordIsData) {
  const DecodedInstruction rec;
  EXPECT_TRUE(rec.is_data());
  for (const auto& op : rec.operands) EXPECT_TRUE(op.empty());
}

}  // namespace
