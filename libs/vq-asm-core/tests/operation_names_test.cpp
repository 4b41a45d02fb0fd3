// The names an operation statement is read by: the glued size letters of
// GNU-style sources, the floating-point mnemonics that open raw immediates,
// and the branch names. The tables below are the reader's whole contract,
// written out here so that a change to what the instruction forms answer
// shows as a change of the reader.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "test_support.hpp"
#include "vq/assembler/dispatch.hpp"
#include "vq/base/ascii.hpp"

namespace vq::assembler {
namespace {

using D = AsmDialect;
using testing::parse_text;

// The order is significant: a letter's position is its size code, so B is 0, W is 1, L is 2 and X
// is 5. The tests below derive the expected sizes from it.
constexpr std::string_view kAllLetters = "BWLSDXP";

// One mnemonic and the size letters that may be glued to it. Each of the seven letters not listed
// must be refused.
struct StemRow {
  std::string_view stem;
  std::string_view letters;
};

// Several stems end in a size letter themselves, such as ADDX, NEGX, MOVEP and EXTB. They stay
// whole because ADD and NEG take no X, MOVE takes no P and EXT takes no B. Widening the letters of
// a shorter stem could therefore swallow another instruction.
constexpr StemRow kStems[] = {
    {"OR", "BWL"},       {"MOVE", "BWL"},     {"CLR", "BWL"},      {"ADD", "BWL"},     {"SUB", "BWL"},
    {"AND", "BWL"},      {"ORI", "BWL"},      {"EOR", "BWL"},      {"NOT", "BWL"},     {"CMP", "BWL"},
    {"TST", "BWL"},      {"NEG", "BWL"},      {"LSL", "BWL"},      {"LSR", "BWL"},     {"ASL", "BWL"},
    {"ASR", "BWL"},      {"ROL", "BWL"},      {"ROR", "BWL"},      {"ROXL", "BWL"},    {"ROXR", "BWL"},
    {"NEGX", "BWL"},     {"ADDQ", "BWL"},     {"ADDX", "BWL"},     {"ADDI", "BWL"},    {"SUBQ", "BWL"},
    {"SUBX", "BWL"},     {"SUBI", "BWL"},     {"ANDI", "BWL"},     {"EORI", "BWL"},    {"CMPI", "BWL"},
    {"CMP2", "BWL"},     {"CMPM", "BWL"},     {"MULU", "BWL"},     {"MULS", "BWL"},    {"DIVU", "BWL"},
    {"DIVS", "BWL"},     {"ADDA", "WL"},      {"SUBA", "WL"},      {"CMPA", "WL"},     {"MOVEA", "WL"},
    {"MOVEP", "WL"},     {"LINK", "WL"},      {"PEA", "WL"},       {"EXT", "WL"},      {"LEA", "L"},
    {"EXTB", "L"},       {"SWAP", "L"},       {"MOVEM", "BWLX"},   {"FADD", "BWLSDXP"}, {"FSUB", "BWLSDXP"},
    {"FMUL", "BWLSDXP"}, {"FDIV", "BWLSDXP"}, {"FCMP", "BWLSDXP"}, {"FMOVE", "BWLSDXP"}, {"FABS", "BWLSDX"},
    {"FNEG", "BWLSDX"},  {"FSQRT", "BWLSDX"}, {"FMOVEM", "BWLSDX"},
};
static_assert(std::size(kStems) == 58);

TEST(GluedSizeLetters, EveryStemTakesExactlyItsLetters) {
  for (const StemRow& row : kStems) {
    // A stem without a letter is no glued form, even when it ends in one, as SUB and SWAP do.
    EXPECT_FALSE(glued_size_letters(row.stem)) << row.stem;
    for (const char letter : kAllLetters) {
      const std::string name = std::string(row.stem) + letter;
      const auto glued = glued_size_letters(name);
      if (row.letters.find(letter) == std::string_view::npos) {
        EXPECT_FALSE(glued) << name;
        // Moves on to the next letter, since there is no result to look into; the ASSERT below
        // likewise guards the dereference.
        continue;
      }
      ASSERT_TRUE(glued) << name;
      EXPECT_EQ(glued->stem, row.stem) << name;
      EXPECT_EQ(glued->size, kAllLetters.find(letter)) << name;
    }
  }
}

// MOVQ and MOVE.Q both stand for MOVEQ with size 2, and MOVM shortens MOVEM for B, W and L but not
// for X. Only one letter comes off, so EXTBL gives EXTB while ORIBB gives nothing. Input must be
// in upper case with no trailing blank: "movel" and "MOVEL " are refused.
TEST(GluedSizeLetters, ShortNamesAndNamesThatAreNoGluedForm) {
  const struct {
    std::string_view name;
    std::string_view stem;  // empty: no glued form
    // A filler for the rows without a glued form; the loop leaves those before it compares sizes.
    std::uint8_t size = 255;
  } cases[] = {
      {"MOVQ", "MOVEQ", 2},  {"MOVE.Q", "MOVEQ", 2}, {"MOVMB", "MOVEM", 0}, {"MOVMW", "MOVEM", 1},
      {"MOVML", "MOVEM", 2}, {"MOVMX", ""},          {"MOVQL", ""},         {"MOVEQL", ""},
      {"SWAPW", ""},         {"ADDAB", ""},          {"LEAW", ""},          {"ORIBB", ""},
      {"OR", ""},            {"B", ""},              {"", ""},              {"movel", ""},
      {"MOVEL ", ""},        {"FMOVEMP", ""},        {"FSINCOSX", ""},      {"EXTBL", "EXTB", 2},
  };
  for (const auto& c : cases) {
    const auto glued = glued_size_letters(c.name);
    if (c.stem.empty()) {
      EXPECT_FALSE(glued) << c.name;
      continue;
    }
    ASSERT_TRUE(glued) << c.name;
    EXPECT_EQ(glued->stem, c.stem) << c.name;
    EXPECT_EQ(glued->size, c.size) << c.name;
  }
}

// The reader takes the letters off in gas only, and a stem that takes no
// letter keeps the name as written.
TEST(GluedSizeLetters, GasStatementsTakeTheStemAndTheSize) {
  // Runs all 58 stems with all 7 letters, 406 names, through both dialects. In gas "moveb" becomes
  // MOVE with size 0, while "leaw" stays as written because LEA takes only L. Devpac keeps both
  // spellings whole.
  for (const StemRow& row : kStems) {
    for (const char letter : kAllLetters) {
      std::string name = vq::ascii_lowercase(row.stem);
      name += vq::ascii_lower(letter);
      const bool glued = row.letters.find(letter) != std::string_view::npos;
      const std::string expected =
          glued ? fmt::format("Instruction {}.{}", row.stem, kAllLetters.find(letter)) : fmt::format("Instruction {}", name);
      // The leading blank keeps the name out of the label column, so that it is read as an
      // operation.
      const std::string line = fmt::format(" {}", name);
      EXPECT_EQ(parse_text(line, D::Gas).statements(), expected) << name;
      EXPECT_EQ(parse_text(line, D::Devpac3).statements(), fmt::format("Instruction {}", name)) << name;
    }
  }
}

// The 68881/68882 names without a condition.
constexpr std::string_view kFpuNames[] = {
    "FABS",   "FACOS",   "FADD",    "FASIN",   "FATAN",   "FATANH",  "FCMP",     "FCOS",    "FCOSH",
    "FDIV",   "FETOX",   "FETOXM1", "FGETEXP", "FGETMAN", "FINT",    "FINTRZ",   "FLOG10",  "FLOG2",
    "FLOGN",  "FLOGNP1", "FMOD",    "FMOVE",   "FMOVEM",  "FMUL",    "FNEG",     "FNOP",    "FREM",
    "FRESTORE", "FSAVE", "FSCALE",  "FSGLDIV", "FSGLMUL", "FSIN",    "FSINCOS",  "FSINH",   "FSQRT",
    "FSUB",   "FTAN",    "FTANH",   "FTENTOX", "FTST",    "FTWOTOX"};
static_assert(std::size(kFpuNames) == 42);

// Each condition combines with each of the four families below, which makes 128 names beside the
// 42 fixed ones. F and T are conditions too, so FBF and FST belong to the list.
constexpr std::string_view kFpuConditions[] = {
    "F",  "EQ",  "OGT", "OGE", "OLT", "OLE", "OGL",  "OR",  "UN",  "UEQ", "UGT", "UGE", "ULT", "ULE", "NE", "T",
    "SF", "SEQ", "GT",  "GE",  "LT",  "LE",  "GL",   "GLE", "NGLE", "NGL", "NLE", "NLT", "NGE", "NGT", "SNE", "ST"};
static_assert(std::size(kFpuConditions) == 32);

TEST(FpuMnemonics, TheListHoldsTheNamesAndTheConditionalFamilies) {
  std::vector<std::string> names(std::begin(kFpuNames), std::end(kFpuNames));
  for (const std::string_view family : {"FB", "FS", "FDB", "FTRAP"}) {
    for (const std::string_view c : kFpuConditions) names.push_back(fmt::format("{}{}", family, c));
  }
  for (const std::string& n : names) EXPECT_TRUE(is_fpu_mnemonic(n)) << n;
  // A family prefix without a condition does not count, nor do lower case, a trailing blank or a
  // glued size letter. FMOVEML is therefore recognised only once its letter has been taken off.
  for (const std::string_view n : {"FMOVECR", "FSADD", "FDMUL", "FSMOVE", "FDSQRT", "FB", "FS", "FDB", "FTRAP",
                                   "FBXX", "FTRAPZ", "FETOX1", "fabs", "FABS ", "MOVE", "FSF2", "FMOVEML"}) {
    EXPECT_FALSE(is_fpu_mnemonic(n)) << n;
  }
}

// The list decides where a raw immediate may stand: after each of its
// names, and after no other instruction.
TEST(FpuMnemonics, EachNameTakesARawImmediate) {
  // Doubled braces are fmt's escape, so the source line holds #{$1}. The .x suffix shows as size
  // 5, the position of X in the letter order. Even FNOP accepts the operand, because the reader
  // consults only the name and does not check whether the operand suits the instruction.
  for (const std::string_view n : kFpuNames) {
    const auto r = parse_text(fmt::format(" {}.x #{{$1}},fp0", n), D::Vasm);
    EXPECT_EQ(r.statements(), fmt::format("Instruction {}.5 Raw(4),FP0", n)) << n;
    EXPECT_TRUE(r.messages().empty()) << n;
  }
  // FMOVECR begins like FMOVE but is not on the list, so the same operand draws the error. The
  // whole name must match, not a prefix.
  const auto cr = parse_text(" FMOVECR.x #{$1},fp0", D::Vasm);
  EXPECT_EQ(cr.messages(),
            std::vector<std::string>{"E:raw FPU immediate `#{$...}` is only valid on an FPU instruction"});
}

TEST(BranchNames, ExactlyTheSixtyThreeNames) {
  std::vector<std::string> names = {"BF",  "BS",  "BT",  "BZ",  "BCC", "BCS", "BEQ", "BGE", "BGT", "BHI", "BHS",
                                    "BLE", "BLO", "BLS", "BLT", "BMI", "BNE", "BNS", "BNZ", "BPL", "BRA", "BSE",
                                    "BSR", "BVC", "BVS", "BZE", "JCC", "JCS", "JEQ", "JGE", "JGT", "JHI", "JHS",
                                    "JLE", "JLO", "JLS", "JLT", "JMI", "JMP", "JNE", "JPL", "JRA", "JSR", "JVC",
                                    "JVS"};
  // The JB spellings add 18 names to the 45 written out above.
  for (const std::string_view c : {"CC", "CS", "EQ", "GE", "GT", "HI", "HS", "LE", "LO", "LS", "LT", "MI", "NE",
                                   "PL", "RA", "SR", "VC", "VS"}) {
    names.push_back(fmt::format("JB{}", c));
  }
  ASSERT_EQ(names.size(), 63u);
  for (const std::string& n : names) EXPECT_TRUE(is_branch_name(n)) << n;
  // The B, J and JB groups do not mirror each other: BT, BF and BZE are branches, but JT, JF and
  // JZE are not. Bit instructions such as BCHG and BSET must stay out although they begin with B,
  // and so must DBRA and the glued form BRAS.
  for (const std::string_view n : {"B", "J", "JB", "JT", "JF", "JBT", "JBF", "JZE", "JNZ", "JBZE", "JBMP", "BMP",
                                   "DBRA", "BRAS", "BXX", "JBXX", "bra", "BRA ", "BCHG", "BSET", "BTST", "MOVE"}) {
    EXPECT_FALSE(is_branch_name(n)) << n;
  }
}

}  // namespace
}  // namespace vq::assembler
