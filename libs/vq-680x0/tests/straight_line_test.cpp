// What the analyses that look along straight-line code ask of an
// instruction: whether the line ends there (at every flow of the table, and
// at the conditional trap), and whether it only compares or tests.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "vq/m68k/decode.hpp"
#include "vq/m68k/forms.hpp"
#include "vq/m68k/model.hpp"

namespace vq::m68k {
namespace {

using C = MnemonicClass;

TEST(StraightLine, EndsAtEveryFlowAndTheConditionalTrap) {
  const std::set<C> ends = {C::Bra, C::Bsr,   C::Bcc,   C::Dbcc, C::Jmp,   C::Jsr,   C::Rts,    C::Rtr,
                            C::Rte, C::Rtd,   C::Rtm,   C::Trapv, C::Trap, C::Trapcc, C::Stop, C::Reset, C::Illegal};
  for (int i = 0; i < kMnemonicClassCount; ++i) {
    const auto cls = static_cast<C>(i);
    EXPECT_EQ(ends_straight_line(cls), ends.contains(cls)) << "class " << i;
  }
}

TEST(StraightLine, ComparesAndTestsForTheConditionCodesAlone) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    bool compares;
  };
  const Case cases[] = {
      {"CMP.W D1,D0", {0xB0, 0x41}, true},
      {"CMPA.L A1,A0", {0xB1, 0xC9}, true},
      {"CMPI.W #5,D0", {0x0C, 0x40, 0x00, 0x05}, true},
      {"CMPM.B (A0)+,(A1)+", {0xB3, 0x08}, true},
      {"TST.L D0", {0x4A, 0x80}, true},
      {"CMP2.W (A0),D1", {0x02, 0xD0, 0x10, 0x00}, true},
      {"CHK2.W (A0),D1", {0x02, 0xD0, 0x18, 0x00}, false},
      {"CHK.W D1,D0", {0x41, 0x81}, false},
      {"BTST #0,D0", {0x08, 0x00, 0x00, 0x00}, false},
      {"BFTST D0{0:8}", {0xE8, 0xC0, 0x00, 0x08}, false},
      {"SUB.W D1,D0", {0x90, 0x41}, false},
      {"MOVE.L D0,D1", {0x22, 0x00}, false},
      {"TAS D0", {0x4A, 0xC0}, false},
  };
  for (const Case& c : cases) {
    const DecodedInstruction insn = decode_instruction(c.bytes, 0x1000, CpuModel::M68020, FpuKind::None);
    ASSERT_FALSE(insn.is_data()) << c.what;
    EXPECT_EQ(compares_or_tests(insn), c.compares) << c.what << " (" << insn.mnemonic << ")";
  }
}

}  // namespace
}  // namespace vq::m68k
