// ORG in a raw flat image, gas and alcyon ORG inside the section, ORG for
// other outputs, and the automatic even alignment of instructions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assembler_fixture.hpp"
#include "test_support.hpp"
#include "vq/assembler/entry_points.hpp"
#include "vq/assembler/execute.hpp"
#include "vq/assembler/org.hpp"
#include "vq/assembler/section.hpp"

namespace vq::assembler {
namespace {

using testing::Fresh;
using K = StatementKindCode;

// ELF is the default output, under which ORG does not set an origin. Tests that need one must ask
// for raw output.
AsmOptions options_for(AsmDialect dialect, AsmOutputKind output = AsmOutputKind::Elf) {
  AsmOptions o = testing::fully_optimised();
  o.dialect = dialect;
  o.output_kind = output;
  return o;
}

AsmOptions raw_image() { return options_for(AsmDialect::Devpac3, AsmOutputKind::Raw); }

// Without `fill` the second expression stays empty, which the code under test tells apart from a
// fill of 0. A label matters even though its name does not: it changes what a second ORG does
// before anything is emitted.
AsmStatement org(std::int64_t address, bool labelled = false, std::optional<std::int64_t> fill = std::nullopt) {
  AsmStatement s(K::Org, 0, 8);
  ExprPairPayload p{ExprNode::int_literal(address, 4, 8), std::nullopt};
  if (fill) p.second = ExprNode::int_literal(*fill, 9, 12);
  s.payload = std::move(p);
  if (labelled) {
    AsmLabel l;
    l.name = "here";
    s.label = l;
  }
  return s;
}

std::vector<std::string> messages(const DiagnosticSink& sink) {
  std::vector<std::string> out;
  for (const AsmDiagnostic& d : sink.records) out.push_back(d.message);
  return out;
}

// One assembler and one sink live through a test, so successive exec calls build on each other
// like statements in one pass. Statements that are not ORG go through the same function, which is
// how the alignment tests reach the padding.
struct OrgRun {
  Fresh f;
  DiagnosticSink sink = new_diagnostic_sink(kDefaultDiagnosticLevels);
  explicit OrgRun(AsmOptions o) : f(std::move(o)) {}
  void exec(const AsmStatement& s, bool final_pass = false) { execute_org(f.a, s, final_pass, sink); }
};

constexpr std::string_view kBackward =
    "ORG moves backward: multiple absolute regions are unsupported (the flat image is one contiguous buffer)";

// Sets the base without adding any bytes: the section stays empty, and the region starts at offset
// 0 with address 0x1000. The marker that goes with it is recorded before the final pass only.
TEST(OrgRawImage, FirstOrgSetsTheOriginWithAnAbsoluteMarker) {
  OrgRun r(raw_image());
  r.exec(org(0x1000));
  EXPECT_TRUE(r.sink.records.empty());
  EXPECT_EQ(r.f.a.text.base, 0x1000u);
  EXPECT_EQ(section_size(r.f.a.text), 0u);
  ASSERT_EQ(r.f.a.tape.markers.size(), 1u);
  EXPECT_EQ(r.f.a.tape.markers[0].start, 0x1000u);
  EXPECT_EQ(r.f.a.tape.markers[0].absolute, 1);
  EXPECT_TRUE(r.f.a.org_state.active);
  EXPECT_EQ(r.f.a.org_state.address, 0x1000u);
  EXPECT_EQ(r.f.a.org_region_start, 0u);

  OrgRun last(raw_image());
  last.exec(org(0x1000), true);
  EXPECT_TRUE(last.f.a.tape.markers.empty());  // the final pass records no marker
}

// Through every pass of a whole assembly: the final pass starts with the
// ORG state of a fresh pass, so the first ORG sets the origin there too and
// a label on it takes the new address.
TEST(OrgRawImage, WholeAssemblyKeepsTheFirstOrgAnOrigin) {
  struct Case {
    std::string_view source;
    std::vector<std::uint8_t> image;
  };
  // In the second row `lab` stands on the ORG line and reads $100, the new address. In the third,
  // the word at $100 ends at $102, so two zero bytes fill up to $104 before the next word.
  const Case cases[] = {
      {"\torg $100\n\tdc.w 1\n", {0x00, 0x01}},
      {"lab\torg $100\n\tnop\n\tdc.w lab\n", {0x4E, 0x71, 0x01, 0x00}},
      {"\torg $100\nlab\tdc.w lab\n\torg $104\n\tdc.w 2\n", {0x01, 0x00, 0x00, 0x00, 0x00, 0x02}},
  };
  for (const Case& c : cases) {
    const auto out = assemble_source(c.source, "t.s", raw_image());
    ASSERT_TRUE(out) << c.source << ": " << out.error().front().message;
    EXPECT_EQ(*out, c.image) << c.source;
  }
}

TEST(OrgRawImage, LaterOrgsFillTheGapOrMoveTheOrigin) {
  {
    OrgRun r(raw_image());
    r.exec(org(0x1000));
    // The word ends at 0x1002, so 14 bytes are needed to reach 0x1010. The total size is the
    // distance between the two addresses, 16.
    emit_word(r.f.a, 1);
    r.exec(org(0x1010));
    EXPECT_TRUE(r.sink.records.empty());
    EXPECT_EQ(section_size(r.f.a.text), 16u);  // 14 reserved after the word
    EXPECT_EQ(r.f.a.pending_org_target, 0x1010u);
    EXPECT_EQ(r.f.a.tape.markers.size(), 1u);
  }
  {
    OrgRun r(raw_image());
    r.exec(org(0x1000));
    // Even with nothing emitted in between, an ORG without a label keeps the first origin and
    // fills the whole distance of 0x1000 bytes.
    r.exec(org(0x2000));
    EXPECT_EQ(section_size(r.f.a.text), 0x1000u);
    EXPECT_EQ(r.f.a.text.base, 0x1000u);
  }
  {
    OrgRun r(raw_image());
    r.exec(org(0x1000));
    // With a label and nothing emitted yet, the origin itself moves: there is no gap, and a second
    // marker is recorded.
    r.exec(org(0x2000, true));
    EXPECT_EQ(section_size(r.f.a.text), 0u);
    EXPECT_EQ(r.f.a.text.base, 0x2000u);
    EXPECT_EQ(r.f.a.tape.markers.size(), 2u);
  }
  {
    // After a section directive the ORG re-bases the section so that the
    // current location reads the address.
    OrgRun r(raw_image());
    emit_word(r.f.a, 1);
    // Stands in for a section directive. The word already emitted stays, and the size remains 2,
    // so the distance to 0x3000 is not filled.
    r.f.a.flag_section_selected = true;
    r.exec(org(0x3000));
    EXPECT_EQ(section_address(r.f.a), 0x3000u);
    EXPECT_EQ(section_size(r.f.a.text), 2u);
  }
}

TEST(OrgRawImage, RefusalsKeepTheRegionAtTheNamedAddress) {
  OrgRun r(raw_image());
  r.exec(org(0x2000));
  // Moves the location to 0x2100, which makes the next ORG to 0x2000 a step back.
  reserve_space(r.f.a, 0x100);
  r.exec(org(0x2000));
  EXPECT_EQ(messages(r.sink), std::vector<std::string>{std::string(kBackward)});
  // The refused ORG still opens a region: address 0x2000 now belongs to offset 0x100, and nothing
  // counts as emitted since then. Later statements are placed from the address the source named.
  EXPECT_EQ(r.f.a.org_state.address, 0x2000u);
  EXPECT_EQ(r.f.a.org_region_start, 0x100u);
  EXPECT_FALSE(r.f.a.flag_emitted_since_org);

  struct Case {
    std::uint64_t gap;
    bool refused;
  };
  // The largest gap accepted is 0x4000000 bytes, and one more is refused. A refusal reserves
  // nothing, but the region's address moves to the target in both cases.
  for (const Case c : {Case{0x4000001, true}, Case{0x4000000, false}}) {
    OrgRun g(raw_image());
    // A first ORG would only set the origin, so one at 0 is needed before the second can create a
    // gap. Starting at 0 also makes the gap equal to the address.
    g.exec(org(0));
    g.exec(org(static_cast<std::int64_t>(c.gap)));
    EXPECT_EQ(messages(g.sink),
              c.refused ? std::vector<std::string>{"ORG gap fill too large"} : std::vector<std::string>{})
        << c.gap;
    EXPECT_EQ(section_size(g.f.a.text), c.refused ? 0u : c.gap);
    EXPECT_EQ(g.f.a.org_state.address, c.gap);
  }
}

TEST(OrgRawImage, RangeAndOffsetRefusalsChangeNothing) {
  // These are the nearest values outside the 32-bit range on either side. Unlike a step back, they
  // leave the ORG state inactive and record no marker.
  for (const std::int64_t value : {std::int64_t{-1}, std::int64_t{0x100000000}}) {
    OrgRun r(raw_image());
    r.exec(org(value));
    EXPECT_EQ(messages(r.sink), std::vector<std::string>{"ORG address out of range (a 68000 address is 32-bit)"});
    EXPECT_FALSE(r.f.a.org_state.active);
    EXPECT_TRUE(r.f.a.tape.markers.empty());
  }
  OrgRun r(raw_image());
  // The block is marked as open with its counter at 0. The ORG must be turned away before it
  // touches the base.
  r.f.a.offset_block = {true, 0};
  r.exec(org(0x1000));
  EXPECT_EQ(messages(r.sink),
            std::vector<std::string>{"ORG is not allowed inside an OFFSET block (offset templates emit no code)"});
  EXPECT_FALSE(r.f.a.org_state.active);
  EXPECT_EQ(r.f.a.text.base, 0u);
}

TEST(OrgRawImage, OperandThatIsNotConstant) {
  OrgRun r(raw_image());
  AsmStatement s(K::Org, 0, 8);
  // Nothing defines "later", so the final pass cannot evaluate it. Address 0 is used instead, and
  // the region becomes active as if ORG 0 had been written.
  s.payload = ExprPairPayload{ExprNode::named(ExprKind::GlobalName, "later", 4, 9), std::nullopt};
  r.exec(s, true);
  EXPECT_EQ(messages(r.sink), std::vector<std::string>{"ORG address does not evaluate to a constant; using 0"});
  EXPECT_TRUE(r.f.a.org_state.active);
  EXPECT_EQ(r.f.a.org_state.address, 0u);
}

// gas moves inside the section, filling with the second operand's byte;
// alcyon reserves; neither goes backward nor starts a region.
TEST(OrgInsideSection, GasFillsAndAlcyonReserves) {
  OrgRun gas(options_for(AsmDialect::Gas));
  for (int i = 0; i < 10; ++i) emit_byte(gas.f.a, 1);
  // Ten bytes are present, so six bytes of 255 bring the section to 16. They are real content,
  // unlike the reserved gap of the next ORG.
  gas.exec(org(16, false, 255));
  EXPECT_TRUE(gas.sink.records.empty());
  const std::vector<std::uint8_t> expected = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(gas.f.a.text.content, expected);
  EXPECT_EQ(gas.f.a.pending_org_target, 16u);
  EXPECT_FALSE(gas.f.a.org_state.active);
  gas.exec(org(20));
  EXPECT_EQ(section_size(gas.f.a.text), 20u);
  EXPECT_EQ(gas.f.a.text.content.size(), 16u);  // a reserved gap stays pending
  gas.exec(org(4));
  EXPECT_EQ(messages(gas.sink), std::vector<std::string>{"attempt to move .org backwards"});

  OrgRun alcyon(options_for(AsmDialect::Alcyon));
  emit_word(alcyon.f.a, 0);
  // The fill operand has no effect for alcyon: the size grows to 8, while the content keeps the
  // two bytes of the word.
  alcyon.exec(org(8, false, 255));
  EXPECT_EQ(section_size(alcyon.f.a.text), 8u);
  EXPECT_EQ(alcyon.f.a.text.content.size(), 2u);
  alcyon.exec(org(2));
  EXPECT_EQ(messages(alcyon.sink), std::vector<std::string>{"attempt to move ORG backward"});

  OrgRun huge(options_for(AsmDialect::Gas));
  // The fill would need almost 4 GiB. It has to be refused as a layout error with no content
  // written.
  huge.exec(org(0xFFFFFFFF, false, 1));
  ASSERT_EQ(huge.sink.records.size(), 1u);
  EXPECT_EQ(huge.sink.records[0].category, DiagnosticCategory::LayoutError);
  EXPECT_TRUE(huge.f.a.text.content.empty());
}

// The bytes GNU as writes for the same `.org` with a fill.
TEST(OrgInsideSection, GasFillMatchesGnuAs) {
  // The same ten bytes and the same `.org` as in the run below, so the two results can be compared
  // byte for byte.
  const testing::GasResult gnu = testing::assemble_with_gas(" .text\n .byte 1,1,1,1,1,1,1,1,1,1\n .org 16, 255\n");
  VQ_REQUIRE_GAS(gnu);
  ASSERT_TRUE(gnu.accepted);
  OrgRun gas(options_for(AsmDialect::Gas));
  for (int i = 0; i < 10; ++i) emit_byte(gas.f.a, 1);
  gas.exec(org(16, false, 255));
  EXPECT_EQ(gas.f.a.text.content, gnu.text);
}

TEST(OrgOtherOutputs, IgnoredAtItsLevelOrRecorded) {
  constexpr std::string_view kIgnored = "ORG ignored (an origin is only honored for a raw flat image — see `--raw`)";
  // Levels 0, 1 and 2 mean silence, a warning and an error. The level decides only the report; at
  // each of them ORG changes neither the base nor the ORG state.
  for (const int level : {0, 1, 2}) {
    OrgRun r(options_for(AsmDialect::Devpac3));
    r.sink.levels[static_cast<std::size_t>(DiagnosticCategory::DirectiveDropped)] = static_cast<std::uint8_t>(level);
    r.exec(org(0x1000));
    ASSERT_EQ(r.sink.records.size(), level == 0 ? 0u : 1u);
    if (level != 0) {
      EXPECT_EQ(r.sink.records[0].message, kIgnored);
      EXPECT_EQ(r.sink.records[0].severity, level == 2 ? Severity::Error : Severity::Warning);
    }
    EXPECT_EQ(r.f.a.text.base, 0u);
    EXPECT_FALSE(r.f.a.recorded_org.has_value());
    EXPECT_FALSE(r.f.a.org_state.active);
  }
  AsmOptions o = options_for(AsmDialect::Gstasm, AsmOutputKind::Gst);
  // With this option the address is stored aside for the output and nothing is reported. The base
  // still stays at 0.
  o.record_org = true;
  OrgRun r(o);
  r.exec(org(0x400));
  EXPECT_TRUE(r.sink.records.empty());
  EXPECT_EQ(r.f.a.recorded_org, 0x400u);
  EXPECT_EQ(r.f.a.text.base, 0u);
}

TEST(AutomaticAlignment, InstructionsAtOddAddressesGetOneByte) {
  OrgRun r(options_for(AsmDialect::Devpac3));
  // Must be switched on before the first statement, as no padding records are kept without it.
  r.f.a.event_log_on = true;
  emit_byte(r.f.a, 0);
  // The location is 1, so one byte is added and the size becomes 2. The instruction itself is not
  // encoded by this call, and the record's value, 1, is the number of padding bytes.
  r.exec(testing::instruction_statement("nop"));
  EXPECT_EQ(section_size(r.f.a.text), 2u);
  ASSERT_EQ(r.f.a.exec.first_pass_records.size(), 1u);
  EXPECT_EQ(r.f.a.exec.first_pass_records[0].kind, 3u);
  EXPECT_EQ(r.f.a.exec.first_pass_records[0].value, 1);
  // The location is even by now, so nothing is added. A record with value 0 is written all the
  // same, into the list of the final pass.
  r.exec(testing::instruction_statement("nop"), true);
  ASSERT_EQ(r.f.a.exec.final_pass_records.size(), 1u);
  EXPECT_EQ(r.f.a.exec.final_pass_records[0].value, 0);

  struct Case {
    AsmOptions options = testing::fully_optimised();
    AsmStatement statement;
    bool aligned;
  };
  std::vector<Case> cases;
  cases.push_back({options_for(AsmDialect::Gas), testing::instruction_statement("nop"), false});  // gas aligns nothing itself
  cases.push_back({options_for(AsmDialect::Devpac3), testing::instruction_statement("xdef"), false});
  cases.push_back({options_for(AsmDialect::Devpac3), AsmStatement(K::Data, 0, 4), false});
  AsmStatement word_data(K::Data, 0, 4);
  // Argument 1 makes this word data, which Madmac aligns. The byte data below keeps argument 0 and
  // stays at its odd address. Devpac 3 does not align its data row.
  word_data.argument = 1;
  cases.push_back({options_for(AsmDialect::Madmac), std::move(word_data), true});
  AsmStatement byte_data(K::Data, 0, 4);
  cases.push_back({options_for(AsmDialect::Madmac), std::move(byte_data), false});
  cases.push_back({options_for(AsmDialect::Rmac), testing::instruction_statement("txtlong"), true});
  cases.push_back({options_for(AsmDialect::Vasm), testing::instruction_statement("txtlong"), false});
  AsmOptions off = options_for(AsmDialect::Devpac3);
  // Turns the alignment off for a dialect that otherwise pads instructions, as the first part of
  // this test shows.
  off.even_align_code = 0;
  cases.push_back({off, testing::instruction_statement("nop"), false});
  for (Case& c : cases) {
    OrgRun one(c.options);
    // Each row starts at offset 1, so a final size of 2 means padded and 1 means left alone.
    emit_byte(one.f.a, 0);
    one.exec(c.statement);
    EXPECT_EQ(section_size(one.f.a.text), c.aligned ? 2u : 1u)
        << static_cast<int>(c.options.dialect) << " " << static_cast<int>(c.statement.kind);
    EXPECT_TRUE(one.f.a.exec.first_pass_records.empty());  // the event log is off
  }
  OrgRun offset(options_for(AsmDialect::Devpac3));
  // An OFFSET block with an odd counter. The instruction must not move the counter, as padding
  // would shift the offsets that the block defines.
  offset.f.a.offset_block = {true, 1};
  offset.exec(testing::instruction_statement("nop"));
  EXPECT_EQ(offset.f.a.offset_block.counter, 1u);
}

TEST(AutomaticAlignment, NonInstructionWords) {
  // The mixed spellings show that case does not matter. In the second list "alignx" shows that the
  // comparison covers the whole word and not just its beginning.
  for (std::string_view w : {"RUN", "fail", "Globl", "extern", "export", "import", "entry", "datlong", "bsslong"}) {
    EXPECT_TRUE(is_non_instruction_word(w)) << w;
  }
  for (std::string_view w : {"nop", "push", "move", "alignx"}) EXPECT_FALSE(is_non_instruction_word(w)) << w;
}

}  // namespace
}  // namespace vq::assembler
