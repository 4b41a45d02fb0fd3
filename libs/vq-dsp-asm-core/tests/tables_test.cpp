/*
 * Checks the assembler's name lookups against fixed tables of spellings: mnemonics to their
 * classes, then names to registers and condition codes. The EXPECT macros record a failure and
 * carry on, so one run reports every wrong row, with the streamed spelling telling which. The two
 * tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "vq/dsp_asm/tables.hpp"

namespace vq::dsp_asm {
namespace {

using dsp56k::DspInstructionKind;
using Kind = DspMnemonicClass::Kind;

TEST(DspTables, MnemonicClasses) {
  struct Case {
    std::string_view text;
    std::optional<DspMnemonicClass> expected;
  };
  // Many rows share a prefix but must part ways: "jsne" splits into "js" and "ne" and gives Jscc
  // with NE, while "jsr" and "jset" are instructions of their own. "tst" must not be taken for a
  // conditional transfer as "ths" is. A bare "j" or "t" has no condition left and gives nullopt.
  const Case cases[] = {
      {"jsne", DspMnemonicClass{Kind::Jump, DspInstructionKind::Jscc, DspCondition::NE, true}},
      {"jsr", DspMnemonicClass{Kind::Control, DspInstructionKind::Jsr}},
      {"jhs", DspMnemonicClass{Kind::Jump, DspInstructionKind::Jcc, DspCondition::CC, false}},
      {"jlo", DspMnemonicClass{Kind::Jump, DspInstructionKind::Jcc, DspCondition::CS, false}},
      {"jle", DspMnemonicClass{Kind::Jump, DspInstructionKind::Jcc, DspCondition::LE, false}},
      {"tfr", DspMnemonicClass{Kind::DataAlu}},
      {"tst", DspMnemonicClass{Kind::DataAlu}},
      {"ths", DspMnemonicClass{Kind::Transfer, DspInstructionKind::Tcc, DspCondition::CC, false}},
      {"jset", DspMnemonicClass{Kind::Control, DspInstructionKind::Jset}},
      {"jsclr", DspMnemonicClass{Kind::Control, DspInstructionKind::Jsclr}},
      {"illegal", DspMnemonicClass{Kind::Control, DspInstructionKind::Illegal}},
      {"movep", DspMnemonicClass{Kind::Control, DspInstructionKind::Movep}},
      {"macr", DspMnemonicClass{Kind::DataAlu}},
      {"sbc", DspMnemonicClass{Kind::DataAlu}},
      {"j", std::nullopt},
      {"t", std::nullopt},
      {"jxx", std::nullopt},
      {"", std::nullopt},
      {"JSNE", std::nullopt},  // callers lower-case first
      {"jsnee", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(classify_dsp_mnemonic(c.text), c.expected) << c.text;
  for (std::string_view w : {"nop", "rts", "rti", "stop", "wait", "enddo", "swi", "reset", "illegal"}) {
    EXPECT_TRUE(is_dsp_no_operand_mnemonic(w)) << w;
  }
  // False covers both known mnemonics such as "jmp" and unknown words such as "foo", so it does
  // not prove that a word is a mnemonic.
  for (std::string_view w : {"jmp", "move", "jcc", "foo"}) EXPECT_FALSE(is_dsp_no_operand_mnemonic(w)) << w;
}

TEST(DspTables, RegistersAndConditions) {
  struct Case {
    std::string_view name;
    std::string_view debug;  // empty: not a register
  };
  const Case cases[] = {
      {"R7", "R(7)"}, {"r7", "R(7)"}, {"n0", "N(0)"}, {"M0", "M(0)"}, {"sr", "Sr"}, {"OMR", "Omr"}, {"x", "X"},
      {"a2", "A2"},   {"lc", "Lc"},   {"ssh", "Ssh"}, {"r8", ""},     {"mr", ""},   {"ccr", ""},    {"ab", ""},
      {"a10", ""},    {"r", ""},      {"", ""},
  };
  for (const Case& c : cases) {
    const auto r = parse_dsp_register(c.name);
    // A failed parse becomes the empty text that marks such rows.
    EXPECT_EQ(r ? dsp_reg_debug_text(*r) : "", c.debug) << c.name;
  }
  EXPECT_TRUE(is_dsp_address_register("R3"));
  EXPECT_FALSE(is_dsp_address_register("n3"));
  EXPECT_TRUE(is_dsp_offset_register("N3"));
  EXPECT_EQ(dsp_reg_debug_text(DspReg{dsp56k::DspReg::Raw, 5}), "Raw(5)");

  EXPECT_EQ(parse_dsp_condition_code("cc"), DspCondition::CC);
  EXPECT_EQ(parse_dsp_condition_code("le"), DspCondition::LE);
  EXPECT_EQ(parse_dsp_condition_code("hs"), DspCondition::CC);
  EXPECT_EQ(parse_dsp_condition_code("lo"), DspCondition::CS);
  // Unlike register names, condition codes match in lower case only.
  EXPECT_EQ(parse_dsp_condition_code("EQ"), std::nullopt);
  EXPECT_EQ(parse_dsp_condition_code("e"), std::nullopt);
}

}  // namespace
}  // namespace vq::dsp_asm
