// What a definition line leaves behind: the statement it makes, with the
// label standing in for a missing name, and the value the parser then knows
// for the name.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "test_support.hpp"
#include "vq/assembler/setstr.hpp"

namespace vq::assembler {
namespace {

using D = AsmDialect;
using testing::parse_text;

// The text parsed with a variable state of the test's own, and the value
// the parser knows for `name` at its end.
struct Defined {
  testing::ParsedText parsed;
  SetstrRef variables = new_setstr_state();
  std::optional<std::int64_t> value(std::string_view name) const {
    SetstrGuard g = lock_setstr_state(*variables);
    return lookup_numeric_var(g.tables(), name, "");
  }
};

Defined parse_definitions(std::string_view text, D dialect) {
  Defined d;
  d.parsed = parse_text(text, dialect, kDefaultDiagnosticLevels,
                        [&](AsmParser& p) { p = parser_with_setstr(std::move(p), d.variables); });
  return d;
}

TEST(ArgumentOffsets, OneEquatePerNameInARepeatOfOne) {
  const struct {
    D dialect;
    const char* text;
    const char* statements;
  } cases[] = {
      {D::Madmac, " CARGS #8,a,b.l,c.b", "Repeat(1){Equate/0 a=8; Equate/0 b=10; Equate/0 c=14}"},
      {D::Brainstorm, " PARGS #8,a,b.l,c.b", "Repeat(1){Equate/0 a=13; Equate/0 b=9; Equate/0 c=8}"},
      {D::Madmac, " PARGS #8,a,b.l,c.b", "Repeat(1){Equate/0 a=8; Equate/0 b=10; Equate/0 c=14}"},
      {D::Madmac, " CARGS x", "Repeat(1){Equate/0 x=4}"},
      {D::Madmac, " CARGS", "Repeat(1){}"},
      {D::Madmac, " CARGS .pa,q.w,r.l", "Repeat(1){Equate/0 .pa=4; Equate/0 q=6; Equate/0 r=8}"},
  };
  for (const auto& c : cases) {
    const auto r = parse_text(c.text, c.dialect);
    EXPECT_EQ(r.statements(), c.statements) << c.text;
    EXPECT_TRUE(r.messages().empty()) << c.text;
  }
}

TEST(DefinitionValues, EveryEquateAndAssignmentGivesItsNameAValue) {
  const struct {
    D dialect;
    const char* text;
    const char* statements;
    const char* name;
    std::optional<std::int64_t> value;
  } cases[] = {
      {D::Vasm, "x equ 5", "Equate/0 x=5", "x", 5},
      {D::Vasm, "x set 5\ny set x+1", "Assign/0 x=5; Assign/0 y=(+ x 1)", "y", 6},
      {D::Vasm, "x = 2*3", "Assign/0 x=(* 2 3)", "x", 6},
      {D::Vasm, "foo 5", "foo: Equate/0 =5", "foo", 5},
      // The label names the value of a definition written without a name.
      {D::Vasm, "x: = 7", "x: Assign/0 =7", "x", 7},
      {D::Vasm, "x: equ 9", "x: Equate/0 =9", "x", 9},
      {D::Vasm, " equ 9", "Equate/0 =9", "", std::nullopt},
      // A value the parser cannot know removes what it knew.
      {D::Vasm, "x set 1\nx set later", "Assign/0 x=1; Assign/0 x=later", "x", std::nullopt},
      // Inside a repeated body the value may differ from round to round.
      {D::Vasm, "x set 1\n rept 2\nx set 5\n endr", "Assign/0 x=1; Repeat(2){Assign/0 x=5}", "x", std::nullopt},
      // REG is no numeric value.
      {D::Vasm, "r reg d0-d1", "r: Equate/1 =3", "r", std::nullopt},
  };
  for (const auto& c : cases) {
    const Defined d = parse_definitions(c.text, c.dialect);
    EXPECT_EQ(d.parsed.statements(), c.statements) << c.text;
    EXPECT_EQ(d.value(c.name), c.value) << c.text;
  }
}

}  // namespace
}  // namespace vq::assembler
