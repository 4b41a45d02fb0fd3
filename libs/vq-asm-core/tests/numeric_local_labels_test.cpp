// Numeric local labels such as "1:" seen from the statements that refer to
// them, in the passes of a whole assembly: an equate and an instruction
// operand take the nearest label of that number backward or forward, at
// the location the layout gave it.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "assembler_fixture.hpp"
#include "vq/assembler/entry_points.hpp"
#include "vq/assembler/options.hpp"

namespace vq::assembler {
namespace {

using D = AsmDialect;

// The flat image as hex, or the messages when the assembly failed; with
// the optimisations on, so that the branches are relaxed.
std::string assembled(std::string_view source, D dialect) {
  AsmOptions o = testing::fully_optimised();
  o.dialect = dialect;
  o.output_kind = AsmOutputKind::Raw;
  o.feature_byte24 = 1;  // numeric local labels on, whatever the dialect's default
  const AsmBytesResult r = assemble_source(source, "t.s", o);
  std::string out;
  if (r) {
    for (const std::uint8_t b : *r) out += fmt::format("{:02X}", b);
  } else {
    for (const auto& e : r.error()) out += e.message + "\n";
  }
  return out;
}

TEST(NumericLocalLabels, EquatesAndOperandsTakeTheNearestLabel) {
  struct Case {
    const char* source;
    const char* image;
  };
  const Case cases[] = {
      // In an equate, backward and forward, and an equate read by later code.
      {"1: nop\nx equ 1b\n dc.l x\n", "4E7100000000"},
      {" nop\n1: nop\nx equ 1b+2\n dc.w x\n", "4E714E710004"},
      {"x equ 1f\n dc.l x\n1: nop\n", "000000044E71"},
      {"x equ 2f-1f\n1: nop\n nop\n2: dc.w x\n", "4E714E710004"},
      // In an instruction operand and a data operand.
      {"1: nop\n move.l #1b,d0\n", "4E71203C00000000"},
      {" move.l #1f,d0\n1: nop\n", "203C000000064E71"},
      {" dc.w 1f-*\n nop\n1: nop\n", "00044E714E71"},
      // Of three labels 1 the last one before and the first one after.
      {"1: nop\n1: nop\n dc.w 1b\n dc.w 1f\n1: nop\n1: nop\n", "4E714E71000200084E714E71"},
      // Another number in between is passed over.
      {"1: nop\n2: nop\n dc.w 1b,2b\n", "4E714E7100000002"},
      // A label at the reference's own location is behind it, not ahead.
      {"1: dc.w 1b\n", "0000"},
  };
  for (const D dialect : {D::Gas, D::Devpac3, D::Vasm, D::Madmac}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(fmt::format("{} {:?}", static_cast<int>(dialect), c.source));
      EXPECT_EQ(assembled(c.source, dialect), c.image);
    }
  }
}

// A branch that the layout shortens moves the labels after it: an equate
// and an operand that refer forward to one see where it ended up.
TEST(NumericLocalLabels, ReferencesFollowTheRelaxedLayout) {
  const std::string image = assembled(" bra 2f\nx equ 1f\n dc.w x\n dc.w 1f\n1: nop\n2: nop\n", D::Gas);
  ASSERT_EQ(image.size(), 20u) << image;
  // bra.s over six bytes, then the label 1 at 6.
  EXPECT_EQ(image, "600600060006" "4E714E71");
}

// Without any label of that number ahead or behind, the final pass names
// the fault.
TEST(NumericLocalLabels, AMissingLabelIsAnError) {
  for (const char* source : {"x equ 1b\n dc.l x\n", " dc.w 1f\n", "1: nop\n dc.w 2b\n"}) {
    SCOPED_TRACE(source);
    EXPECT_NE(assembled(source, D::Gas).find("undefined numeric label"), std::string::npos);
  }
}

}  // namespace
}  // namespace vq::assembler
