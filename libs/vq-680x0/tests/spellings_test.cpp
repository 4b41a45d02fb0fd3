// The assemblers' spellings against the rows they name: every branch name
// reads as the condition its forms test, every glued stem names rows, and
// the floating-point list is the operation table's first half with the
// control and conditional names.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "vq/m68k/forms.hpp"
#include "vq/m68k/fpu.hpp"
#include "vq/m68k/spellings.hpp"

namespace vq::m68k {
namespace {

// The condition the rows of a Bcc name test, or none when it names no row.
std::optional<unsigned> condition_of_rows(std::string_view mnemonic) {
  const NamedForms named = forms_named(mnemonic);
  if (named.count == 0) return std::nullopt;
  return named.rows[0].condition;
}

TEST(Spellings, BranchSuffixesReadAsTheConditionTheirRowsTest) {
  // Every Bcc the decoder spells: the suffix gives the condition its rows carry.
  for (unsigned c = 2; c < 16; ++c) {
    const std::string name = fmt::format("B{}", condition_name(c));
    EXPECT_EQ(branch_condition_named(condition_name(c)), condition_of_rows(name)) << name;
    EXPECT_TRUE(is_branch_spelling(name)) << name;
  }
  // The other names stand for the rows of the condition they name.
  const struct {
    std::string_view suffix;
    std::string_view rows_of;
  } others[] = {{"Z", "BEQ"}, {"ZE", "BEQ"}, {"S", "BEQ"}, {"SE", "BEQ"}, {"NZ", "BNE"},
                {"NS", "BNE"}, {"HS", "BCC"}, {"LO", "BCS"}};
  for (const auto& o : others) {
    ASSERT_TRUE(condition_of_rows(o.rows_of)) << o.rows_of;
    EXPECT_EQ(branch_condition_named(o.suffix), condition_of_rows(o.rows_of)) << o.suffix;
  }
  for (const std::string_view none : {"", "RA", "SR", "MP", "ZZ", "eq", "XX", "NE "}) {
    EXPECT_FALSE(branch_condition_named(none)) << none;
  }
}

TEST(Spellings, BranchAndJumpNamesAreSixtyThree) {
  std::set<std::string> found;
  // Every name of two to four capitals is tried.
  const auto visit = [&](const std::string& name) {
    if (is_branch_spelling(name)) found.insert(name);
  };
  for (char a = 'A'; a <= 'Z'; ++a) {
    for (char b = 'A'; b <= 'Z'; ++b) {
      visit({a, b});
      for (char c = 'A'; c <= 'Z'; ++c) {
        visit({a, b, c});
        for (char d = 'A'; d <= 'Z'; ++d) visit({a, b, c, d});
      }
    }
  }
  EXPECT_EQ(found.size(), 63u);
  for (const std::string_view n : {"BT", "BF", "BRA", "BSR", "BZE", "JMP", "JRA", "JSR", "JHS", "JBSR", "JBRA",
                                   "JBLO"}) {
    EXPECT_TRUE(found.contains(std::string(n))) << n;
  }
  for (const std::string_view n : {"JT", "JF", "JBT", "JZE", "JBNZ", "BMP", "JBMP"}) {
    EXPECT_FALSE(found.contains(std::string(n))) << n;
  }
  for (const std::string& n : found) EXPECT_TRUE(n[0] == 'B' || n[0] == 'J') << n;
}

TEST(Spellings, GluedStemsNameRowsAndTakeOnlyTheirLetters) {
  const std::string_view letters = "BWLSDXP";
  int stems = 0;
  // The stems are found by trying each name of the table's spellings and the
  // floating-point list with each letter.
  std::set<std::string> seen;
  const auto try_stem = [&](std::string_view stem) {
    if (!seen.insert(std::string(stem)).second) return;
    const std::string_view taken = glued_size_letters_of(stem);
    if (taken.empty()) return;
    ++stems;
    EXPECT_TRUE(forms_named(stem).count > 0 || is_68881_mnemonic(stem)) << stem;
    for (const char letter : letters) {
      const auto glued = glued_spelling(std::string(stem) + letter);
      EXPECT_EQ(glued.has_value(), taken.find(letter) != std::string_view::npos) << stem << letter;
      if (glued) {
        EXPECT_EQ(glued->stem, stem);
        EXPECT_EQ(glued->letter, letter);
      }
    }
  };
  for (const InstructionForm& form : instruction_forms()) try_stem(form.mnemonic);
  for (std::uint8_t op = 0; op < 0x40; ++op) try_stem(fpu_operation_name(op));
  for (const std::string_view n : {"FMOVEM", "CMP2", "MOVEA", "ADDA", "SUBA", "CMPA"}) try_stem(n);
  EXPECT_EQ(stems, 58);
  // The short names spell a row's mnemonic and a size it has.
  for (const std::string_view n : {"MOVQ", "MOVE.Q", "MOVMB", "MOVMW", "MOVML"}) {
    const auto glued = glued_spelling(n);
    ASSERT_TRUE(glued) << n;
    EXPECT_GT(forms_named(glued->stem).count, 0u) << n;
  }
  for (const std::string_view n : {"MOVE", "MOVEQL", "SWAPW", "LEAW", "MOVMX", "movel", ""}) {
    EXPECT_FALSE(glued_spelling(n)) << n;
  }
}

TEST(Spellings, TheFloatingPointListIsTheOperationTableAndTheControlNames) {
  std::set<std::string> names;
  for (unsigned op = 0; op < 128; ++op) names.insert(std::string(fpu_operation_name(static_cast<std::uint8_t>(op))));
  for (std::uint8_t p = 0; p < 32; ++p) {
    for (const std::string_view family : {"FB", "FS", "FDB", "FTRAP"}) {
      names.insert(fmt::format("{}{}", family, fpu_predicate_name(p)));
    }
  }
  for (const std::string_view n : {"FMOVEM", "FNOP", "FSAVE", "FRESTORE", "FMOVECR", "FB", "MOVE"}) {
    names.insert(std::string(n));
  }
  std::size_t in_list = 0;
  for (const std::string& n : names) in_list += is_68881_mnemonic(n) ? 1 : 0;
  EXPECT_EQ(in_list, 170u);
  for (const std::string_view n : {"FSINCOS", "FETOXM1", "FMOVE", "FMOVEM", "FNOP", "FBNGLE", "FTRAPST", "FDBF"}) {
    EXPECT_TRUE(is_68881_mnemonic(n)) << n;
  }
  for (std::uint8_t op = 0x40; op < 0x80; ++op) {
    const std::string_view n = fpu_operation_name(op);
    if (!n.empty()) {
      EXPECT_FALSE(is_68881_mnemonic(n)) << n;
    }
  }
  EXPECT_FALSE(is_68881_mnemonic("FMOVECR"));
  EXPECT_FALSE(is_68881_mnemonic(""));
}

}  // namespace
}  // namespace vq::m68k
