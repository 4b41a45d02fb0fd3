/*
 * Checks how the assembler tells words apart: size suffixes, directives, mnemonics, structure
 * words, registers, bracketed names and trap conditions. The word tables hold upper case and match
 * exactly, so a source word is first put into upper case through a KeywordBuffer and then looked
 * up. Some answers also depend on the parser: its dialect decides which directives exist, its
 * macros can take a directive's name away, and its mnemonic_aliases lead from one name to another.
 */
#include <gtest/gtest.h>

#include <string>

#include "test_support.hpp"
#include "vq/assembler/conditions.hpp"
#include "vq/assembler/keywords.hpp"

namespace vq::assembler {
namespace {

using D = AsmDialect;

// The codes are .B 0, .W 1, .L 2, .S 3, .D 4, .X 5, .P 6, and 255 for no size. The last dot
// decides, so A.B.W gives A.B and 1. An unknown suffix stays part of the word (EVEN.Q), but a dot
// with nothing after it is dropped (X.).
TEST(Keywords, SplitSizeSuffix) {
  struct Case {
    const char* word;
    const char* base;
    std::uint8_t size;
  };
  for (const Case& c : {Case{"MOVE.L", "MOVE", 2}, Case{"move.B", "move", 0}, Case{"BRA.S", "BRA", 3},
                        Case{"EVEN.Q", "EVEN.Q", 255}, Case{"X.", "X", 255}, Case{"A.B.W", "A.B", 1},
                        Case{"FOO.LONG", "FOO.LONG", 255}, Case{"fmove.x", "fmove", 5}, Case{"F.p", "F", 6},
                        Case{"fadd.D", "fadd", 4}, Case{"NOP", "NOP", 255}, Case{".w", "", 1}}) {
    const SizeSplit s = split_size_suffix(c.word);
    EXPECT_EQ(s.base, c.base) << c.word;
    EXPECT_EQ(s.size, c.size) << c.word;
  }
}

// The fixed counts make a lost word show up, so whoever changes a table has to change its number
// too. The order check is strict and a directive listed twice fails as well.
TEST(Keywords, TablesAreCompleteAndTheDirectivesAscend) {
  const auto d = directive_keywords();
  ASSERT_EQ(d.size(), 215u);
  for (std::size_t i = 1; i < d.size(); ++i) EXPECT_LT(d[i - 1], d[i]) << i;
  for (std::string_view w : d) EXPECT_TRUE(is_directive_keyword(w)) << w;
  EXPECT_EQ(instruction_mnemonics().size(), 304u);
  for (std::string_view w : instruction_mnemonics()) EXPECT_TRUE(is_instruction_mnemonic(w)) << w;
  EXPECT_EQ(structure_keywords().size(), 65u);
  for (std::string_view w : structure_keywords()) EXPECT_TRUE(is_structure_keyword(w)) << w;
  EXPECT_FALSE(is_structure_keyword("ELS"));
  EXPECT_FALSE(is_structure_keyword("if"));
}

// EVEN.L and EVEN.W are entries with their suffix, EVEN.B is not. Splitting the suffix off before
// the lookup would leave EVEN and let all three through.
TEST(Keywords, DirectiveKeywordsAreExactAndCaseSensitive) {
  EXPECT_TRUE(is_directive_keyword("EVEN.L"));
  EXPECT_TRUE(is_directive_keyword("EVEN.W"));
  EXPECT_TRUE(is_directive_keyword("EVEN"));
  EXPECT_FALSE(is_directive_keyword("EVEN.B"));
  EXPECT_FALSE(is_directive_keyword("even"));
  EXPECT_FALSE(is_directive_keyword(""));
  EXPECT_FALSE(is_directive_keyword("ZZZ"));
  EXPECT_FALSE(is_directive_keyword("AAA"));
}

TEST(Keywords, DirectivesByDialect) {
  struct Case {
    const char* word;
    D yes;  // a dialect where it is a directive
    D no;   // one where it is not
  };
  for (const Case& c : {Case{"WHILE", D::Genpc, D::Vasm}, Case{"LS", D::Genpc, D::Devpac3},
                        Case{"RPT", D::Genpc, D::Vasm}, Case{"RELOCATION", D::Genpc, D::Gas},
                        Case{"FILL", D::Gas, D::Devpac3}, Case{"TYPE", D::Gas, D::Mri},
                        Case{"ABS", D::Madmac, D::Devpac3}, Case{"GOTO", D::Rmac, D::Vasm},
                        Case{"CARGS", D::Brainstorm, D::Lattice}, Case{"INIT", D::Gfaasm, D::Gas},
                        Case{"MC68020", D::Rmac, D::Madmac}, Case{"MC68851", D::Rmac, D::Vasm},
                        Case{"MODUL", D::Easyrider, D::Vasm}, Case{"CSECT", D::Lattice, D::Vasm},
                        Case{"DC", D::Vasm, D::Vasm}}) {
    EXPECT_TRUE(recognize_directive(testing::parser_over("", c.yes), c.word)) << c.word;
    if (c.no != c.yes) {
      EXPECT_FALSE(recognize_directive(testing::parser_over("", c.no), c.word)) << c.word;
    }
  }
  for (std::size_t d = 0; d < kAsmDialectCount; ++d) {
    AsmParser p = testing::parser_over("", static_cast<D>(d));
    EXPECT_TRUE(recognize_directive(p, "PUSH")) << d;
    EXPECT_TRUE(recognize_directive(p, "POPALL")) << d;
    // A macro takes over just its own name, here in all the dialects: POP is still a directive
    // afterwards.
    p.macros.add("PUSH");
    EXPECT_FALSE(recognize_directive(p, "PUSH")) << d;
    EXPECT_TRUE(recognize_directive(p, "POP")) << d;
    EXPECT_FALSE(recognize_directive(p, "MOVE")) << d;
    // The words of one dialect are ordinary names in all the others.
    const auto dialect = static_cast<D>(d);
    EXPECT_EQ(recognize_directive(p, "CSECT"), dialect == D::Lattice) << d;
    EXPECT_EQ(recognize_directive(p, "MC68000"), dialect == D::Rmac) << d;
    EXPECT_EQ(recognize_directive(p, "HIDDEN"), dialect == D::Gas) << d;
    EXPECT_EQ(recognize_directive(p, "RUN"), dialect == D::Genpc) << d;
    EXPECT_EQ(recognize_directive(p, "ER68_ASS"), dialect == D::Easyrider) << d;
    EXPECT_EQ(recognize_directive(p, "UNDEFMAC"), dialect == D::Madmac || dialect == D::Gfaasm ||
                                                      dialect == D::Brainstorm || dialect == D::Rmac)
        << d;
  }
}

// MOVE.Q is listed whole and MOVE.L is not, so an ordinary size must be split off before the
// lookup. FTRAP needs a known condition behind it; alone or with XX it fails.
TEST(Keywords, Mnemonics) {
  for (const char* w : {"MOVE.Q", "MOVE", "OR", "FRESTORE", "TRAPEQ", "TRAPT", "TRAPF", "TRAPHS", "FTRAPOGT",
                        "FTRAPNGLE", "FTRAPST", "NOP", "PFLUSHAN", "LINE_A"}) {
    EXPECT_TRUE(is_instruction_mnemonic(w)) << w;
  }
  for (const char* w : {"MOVE.L", "TRAPX", "TRAP.L", "TRAPXX", "FTRAP", "FTRAPXX", "move", "PRESTORES", "O"}) {
    EXPECT_FALSE(is_instruction_mnemonic(w)) << w;
  }
  EXPECT_TRUE(is_operandless_mnemonic("RTS"));
  EXPECT_TRUE(is_operandless_mnemonic("TRAPLE"));
  EXPECT_FALSE(is_operandless_mnemonic("TRAP"));
  EXPECT_FALSE(is_operandless_mnemonic("MOVE"));
  for (const char* w : {"TPF", "BGND", "PULSE", "VSYNC"}) {
    EXPECT_TRUE(is_rare_operandless_mnemonic(w, false)) << w;
    EXPECT_FALSE(is_rare_operandless_mnemonic(w, true)) << w;
  }
  EXPECT_FALSE(is_rare_operandless_mnemonic("NOP", false));
}

// Register names match in either case, unlike the mnemonics. R15 and FP7 are the highest numbers
// taken, and d0.w fails because the size is still on it.
TEST(Keywords, RegisterNames) {
  for (const char* w : {"d0", "A7", "r9", "R15", "r10", "fp7", "FP0", "pc", "Sp", "sr", "ccr", "Usp", "vbr",
                        "FPCR", "fpsr", "caar", "CACR", "dfc", "sfc", "isp", "msp"}) {
    EXPECT_TRUE(is_register_name(w)) << w;
  }
  for (const char* w : {"R16", "FP8", "A8", "D8", "fp", "RX", "r", "FPIAR", "ZA0", "d0.w", ""}) {
    EXPECT_FALSE(is_register_name(w)) << w;
  }
}

// The result holds at most 32 bytes, and letters outside ASCII stay as they are. In split the x's
// fill bytes 0 to 30 and the two-byte character 31 and 32, so the result ends after 31 bytes.
TEST(Keywords, UpcaseKeywordKeepsCharactersWhole) {
  KeywordBuffer buf;
  EXPECT_EQ(upcase_keyword("move.l", buf), "MOVE.L");
  EXPECT_EQ(upcase_keyword("\xC3\xA9t\xC3\xA9", buf), "\xC3\xA9T\xC3\xA9");
  const std::string forty(40, 'a');
  EXPECT_EQ(upcase_keyword(forty, buf), std::string(32, 'A'));
  // A two-byte character across byte 32 is left out whole.
  const std::string split = std::string(31, 'x') + "\xC3\xA9" + "yy";
  EXPECT_EQ(upcase_keyword(split, buf), std::string(31, 'X'));
  for (const std::string& w : {std::string(40, 'A'), std::string("DC") + std::string(38, 'X')}) {
    const std::string_view up = upcase_keyword(w, buf);
    EXPECT_FALSE(is_directive_keyword(up));
    EXPECT_FALSE(is_instruction_mnemonic(up));
    EXPECT_FALSE(is_structure_keyword(up));
  }
}

// An alias may lead to a name in lower case with a size: JUMP goes to jmp.s and counts as an
// instruction. Chains are followed and their end decides the kind, so X1, by way of X2, is a
// directive.
TEST(Keywords, SynonymsAreFollowed) {
  AsmParser p = testing::parser_over("", D::Devpac3);
  p.mnemonic_aliases.emplace("JUMP", "jmp.s");
  p.mnemonic_aliases.emplace("A", "B");
  p.mnemonic_aliases.emplace("B", "A");
  p.mnemonic_aliases.emplace("X1", "X2");
  p.mnemonic_aliases.emplace("X2", "dc.w");
  p.mnemonic_aliases.emplace("Q", "nop");
  p.mnemonic_aliases.emplace("lower", "rts");
  EXPECT_TRUE(is_instruction_name(p, "JUMP"));
  EXPECT_TRUE(is_instruction_name(p, "MOVE"));
  EXPECT_FALSE(is_instruction_name(p, "A"));  // a cycle ends the search
  EXPECT_TRUE(is_directive_name(p, "X1"));
  EXPECT_FALSE(is_instruction_name(p, "X1"));
  EXPECT_TRUE(is_operandless_name(p, "Q"));
  EXPECT_TRUE(is_operandless_name(p, "lower"));  // found as written
  EXPECT_FALSE(is_instruction_name(p, "NONE"));
  p.mnemonic_aliases.emplace("MIXED", "rte");
  EXPECT_TRUE(is_operandless_name(p, "mixed"));  // found upper-cased
}

TEST(Keywords, BracketNamesAndMacroSnapshots) {
  const std::string src = "IFC [ name ],\"[q]\"";
  // The token is a view into src itself, which lets the text before it be examined: [ name ]
  // covers characters 4 to 11, while [q] starts at 14, right after the quote at 13.
  EXPECT_EQ(strip_bracket_name(std::string_view(src).substr(4, 8), src), "name");
  EXPECT_FALSE(strip_bracket_name(std::string_view(src).substr(14, 3), src));  // after a quote
  EXPECT_EQ(strip_bracket_name("[x]", "elsewhere"), "x");
  EXPECT_FALSE(strip_bracket_name("[]", ""));
  EXPECT_FALSE(strip_bracket_name("[x", ""));
  MacroSnapshot s;
  s.add("MYMAC");
  const std::string long_name = std::string(33, 'l');
  s.add(std::string(33, 'L'));
  KeywordBuffer buf;
  EXPECT_TRUE(is_macro_in_snapshot(s, "mymac", upcase_keyword("mymac", buf)));
  // The upper-cased copy stops at 32 bytes and cannot equal a 33-letter name, so the lookup is
  // given the written word as well.
  EXPECT_TRUE(is_macro_in_snapshot(s, long_name, upcase_keyword(long_name, buf)));
  EXPECT_FALSE(is_macro_in_snapshot(s, "other", upcase_keyword("other", buf)));
}

// The integer codes are those in the Scc words: EQ is 7 here and in 57C0. Testing r before reading
// *r keeps an unexpected miss from reading an empty optional.
TEST(Conditions, TrapccAndFpuConditions) {
  struct Trap {
    const char* word;
    int code;  // -1: not matched
  };
  for (const Trap& c : {Trap{"TRAPT", 0}, Trap{"TRAPF", 1}, Trap{"TRAPHI", 2}, Trap{"TRAPHS", 4}, Trap{"TRAPCC", 4},
                        Trap{"TRAPLO", 5}, Trap{"TRAPEQ", 7}, Trap{"TRAPLE", 15}, Trap{"TRAP", -1},
                        Trap{"TRAPX", -1}, Trap{"TRAPXX", -1}, Trap{"TRAPEQQ", -1}, Trap{"TRA", -1},
                        Trap{"trapeq", -1}}) {
    const auto r = trapcc_condition(c.word);
    EXPECT_EQ(r.has_value(), c.code >= 0) << c.word;
    if (r && c.code >= 0) {
      EXPECT_EQ(*r, c.code) << c.word;
    }
  }
  // The FPU numbering is separate: F is 0 and T is 15, where the integer conditions have T as 0
  // and F as 1. The given prefix must fit, so FBEQ fails under FTRAP.
  for (const Trap& c : {Trap{"FTRAPF", 0}, Trap{"FTRAPEQ", 1}, Trap{"FTRAPOGT", 2}, Trap{"FTRAPT", 15},
                        Trap{"FTRAPNGLE", 24}, Trap{"FTRAPST", 31}, Trap{"FTRAP", -1}, Trap{"FTRAPX", -1},
                        Trap{"FBEQ", -1}}) {
    const auto r = fpcc_suffix_condition(c.word, "FTRAP");
    EXPECT_EQ(r.has_value(), c.code >= 0) << c.word;
    if (r && c.code >= 0) {
      EXPECT_EQ(*r, c.code) << c.word;
    }
  }
  EXPECT_EQ(fpcc_suffix_condition("FBNGT", "FB"), 29);
}

}  // namespace
}  // namespace vq::assembler
