// EVEN, ODD, ALIGN, .balign, .p2align and CNOP: gaps reserved, filled or
// covered with NOPs, the alignment left for the layout tape, and the bytes
// GNU as writes for the same alignments.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "assembler_fixture.hpp"
#include "directive_source.hpp"
#include "test_support.hpp"
#include "vq/assembler/directives_align.hpp"
#include "vq/assembler/macro.hpp"

namespace vq::assembler {
namespace {

using testing::DirectiveSource;
using testing::Fresh;

// One directive line run at a location: the section's base and the bytes
// already in it.
struct AlignedAt {
  AlignedAt(std::string line, std::uint32_t base, std::uint32_t bytes, std::uint8_t section = 0,
            AsmDialect dialect = AsmDialect::Devpac3)
      : s(std::move(line), dialect) {
    AsmSection& target = section == 0 ? s.a.text : s.a.data;
    target.base = base;
    s.a.current_kind = section;
    for (std::uint32_t i = 0; i < bytes; ++i) emit_byte(s.a, 0xAA);
    s.run(true);
  }
  DirectiveSource s;
};

std::vector<std::uint8_t> hex(std::initializer_list<int> bytes) {
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

TEST(AlignDirectives, CnopPadsCodeWithNops) {
  struct Case {
    const char* line;
    std::uint32_t base;
    std::uint32_t bytes;
    std::uint8_t section;
    std::vector<std::uint8_t> content;  // after the bytes already there
    std::uint32_t reserved;             // zeros left pending
  };
  const Case cases[] = {
      {" cnop 0,4\n", 0x1000, 2, 0, hex({0x4E, 0x71}), 0},
      // The offset is covered after the aligned point: next at $1002.
      {" cnop 2,4\n", 0x1000, 0, 0, hex({0x4E, 0x71}), 0},
      // An odd location: a zero byte, then NOPs.
      {" cnop 0,4\n", 0x1000, 1, 0, hex({0x00, 0x4E, 0x71}), 0},
      {" cnop 0,8\n", 0x1000, 1, 0, hex({0x00, 0x4E, 0x71, 0x4E, 0x71, 0x4E, 0x71}), 0},
      // Not a power of two, in data, or an alignment of 2: zeros reserved.
      {" cnop 0,6\n", 0x1000, 0, 0, {}, 2},
      {" cnop 0,4\n", 0x1002, 0, 1, {}, 2},
      {" cnop 0,2\n", 0x1000, 1, 0, {}, 1},
      {" cnop 0,4\n", 0x1000, 4, 0, {}, 0},
  };
  for (const Case& c : cases) {
    AlignedAt at(c.line, c.base, c.bytes, c.section);
    const AsmSection& section = c.section == 0 ? at.s.a.text : at.s.a.data;
    std::vector<std::uint8_t> content(section.content.begin() + c.bytes, section.content.end());
    EXPECT_EQ(content, c.content) << c.line << " at " << c.base + c.bytes;
    EXPECT_EQ(section.pending_fill, c.reserved) << c.line << " at " << c.base + c.bytes;
    EXPECT_TRUE(at.s.messages().empty()) << c.line << at.s.messages().front();
  }
  AlignedAt next(" cnop 2,4\n", 0x1000, 0);
  EXPECT_EQ(section_address(next.s.a), 0x1002u);
}

TEST(AlignDirectives, CnopRefusals) {
  AlignedAt wrap(" cnop 0,$100\n", 0xFFFFFFF0, 0);
  EXPECT_EQ(wrap.s.messages(), std::vector<std::string>{"CNOP alignment crosses the end of the 32-bit address space"});
  EXPECT_EQ(section_size(wrap.s.a.text), 0u);
  // A NOP gap of up to 2^31 bytes is refused before any of it is written.
  AlignedAt huge(" cnop 0,$80000000\n", 0x10, 0);
  EXPECT_EQ(huge.s.messages(), std::vector<std::string>{section_limit_message(0x80000000 - 0x10)});
  EXPECT_EQ(huge.s.sink.records[0].category, DiagnosticCategory::LayoutError);
  EXPECT_EQ(section_size(huge.s.a.text), 0u);
}

TEST(AlignDirectives, OddEvenAndTheRecordedAlignment) {
  AlignedAt odd_at_odd(" odd\n", 0x1000, 1);
  EXPECT_EQ(section_size(odd_at_odd.s.a.text), 1u);
  AlignedAt odd_at_even(" odd\n", 0x1000, 2);
  EXPECT_EQ(odd_at_even.s.a.text.content, hex({0xAA, 0xAA, 0x00}));
  AlignedAt even(" even\n", 0x1000, 3);
  EXPECT_EQ(section_size(even.s.a.text), 4u);

  // .p2align 40 aligns to 2^31, and the alignment is left for the tape.
  DirectiveSource p2(" .p2align 40\n", AsmDialect::Gas);
  p2.run(false);
  EXPECT_TRUE(p2.messages().empty()) << p2.messages().front();
  EXPECT_EQ(p2.a.text.alignment, 0x80000000u);
  DirectiveSource small(" .p2align 1\n", AsmDialect::Gas);
  small.a.current_kind = 0;
  emit_byte(small.a, 1);
  small.run(false);
  EXPECT_EQ(section_size(small.a.text), 2u);
}

// A user macro ALIGN takes the statement, its operand text the argument.
TEST(AlignDirectives, AlignMacroTakesTheCall) {
  DirectiveSource s(" align 4\n align 2+2, 7\n", AsmDialect::Devpac3);
  define_macro(s.a.macros, "align", " print \"<\\1|\\2>\"\n", {}, {}, {}, MacroKind::Block);
  emit_byte(s.a, 1);
  s.run(false);
  EXPECT_TRUE(s.messages().empty()) << s.messages().front();
  EXPECT_EQ(s.a.exec.message_queue, (std::vector<std::string>{"<4|>", "<2+2|7>"}));
  EXPECT_EQ(section_size(s.a.text), 1u);
  // Without it, ALIGN aligns; with a fill, the gap holds the fill.
  DirectiveSource plain(" align 4\n", AsmDialect::Devpac3);
  emit_byte(plain.a, 1);
  plain.run(true);
  EXPECT_EQ(section_size(plain.a.text), 4u);
}

// The zero-filled gaps of .balign and .p2align are GNU as's, byte for byte.
TEST(AlignDirectives, GnuAsAlignsTheSame) {
  struct Step {
    int byte;            // -1: the directive
    const char* line;
  };
  const std::vector<Step> steps = {{1, ""},  {-1, ".balign 4"}, {2, ""}, {3, ""},  {-1, ".p2align 3"},
                                   {4, ""},  {-1, ".balign 8"}, {5, ""}, {-1, ".p2align 4"}, {9, ""},
                                   {-1, ".balign 2"}, {-1, ".p2align 1"}, {7, ""}};
  std::string gas;
  for (const Step& s : steps) gas += s.byte < 0 ? fmt::format("{}\n", s.line) : fmt::format(".byte {}\n", s.byte);
  const testing::GasResult reference = testing::assemble_with_gas(gas);
  VQ_REQUIRE_GAS(reference);
  ASSERT_TRUE(reference.accepted);

  Fresh f;
  DiagnosticSink sink = new_diagnostic_sink(kDefaultDiagnosticLevels);
  std::vector<std::vector<AsmStatement>> keep;
  for (const Step& s : steps) {
    if (s.byte >= 0) {
      emit_byte(f.a, static_cast<std::uint8_t>(s.byte));
      continue;
    }
    keep.push_back(testing::parse_clean(s.line, AsmDialect::Gas));
    for (const AsmStatement& st : keep.back()) execute_statement(f.a, st, true, sink);
  }
  EXPECT_TRUE(sink.records.empty());
  EXPECT_EQ(f.a.text.content, reference.text);
}

}  // namespace
}  // namespace vq::assembler
