// The definition log of the first pass and its replay after layout: which
// names are replayed, what they settle at, the bound on a replay that never
// settles, and what the assembled bytes show of it.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "assembler_fixture.hpp"
#include "vq/assembler/body_references.hpp"
#include "vq/assembler/definition_log.hpp"
#include "vq/assembler/entry_points.hpp"
#include "vq/assembler/pass_start.hpp"
#include "vq/assembler/passes.hpp"
#include "vq/assembler/tape.hpp"
#include "vq/testing/tools.hpp"

namespace vq::assembler {
namespace {

using D = AsmDialect;
using Names = std::vector<std::string>;

AsmOptions options_for(D dialect) {
  AsmOptions o = testing::fully_optimised();
  o.dialect = dialect;
  return o;
}

// One source parsed and held with the state that assembles it.
struct Source {
  explicit Source(std::string source, AsmOptions o = options_for(D::Devpac3)) : text(std::move(source)) {
    DiagnosticSink parse = new_diagnostic_sink(kDefaultDiagnosticLevels);
    statements =
        parse_source(o.dialect, dialect_features(o.dialect), text, "t.s", nullptr, MacroSnapshot{}, parse).statements;
    EXPECT_FALSE(parse.has_errors) << text;
    a = std::make_unique<Assembler>(new_assembler(fs, statements, text, "t.s", o, {}));
  }
  // The first pass alone, then the replay as the layout driver first calls it.
  std::optional<ReplayOutcome> replay() {
    run_pass(*a, false, sink);
    EXPECT_FALSE(sink.has_errors) << messages().front();
    return replay_definition_log(*a, sink);
  }
  std::optional<std::uint32_t> value(std::string_view name) const {
    const AsmSymbol* s = find_symbol(a->symbols, name);
    if (s == nullptr) return std::nullopt;
    return s->value;
  }
  Names messages() const {
    Names out;
    for (const AsmDiagnostic& d : sink.records) out.push_back(d.message);
    if (out.empty()) out.emplace_back();
    return out;
  }

  std::string text;
  vq::fs::MemFs fs = vq::fs::MemFs::new_mem_fs();
  std::vector<AsmStatement> statements;
  std::unique_ptr<Assembler> a;
  DiagnosticSink sink = new_diagnostic_sink(kDefaultDiagnosticLevels);
};

// The flat image of the whole source through the real entry.
std::vector<std::uint8_t> flat_image(std::string_view source, D dialect = D::Devpac3) {
  AsmOptions o = options_for(dialect);
  o.output_kind = AsmOutputKind::Raw;
  const AsmBytesResult bytes = assemble_source(source, "t.s", o);
  EXPECT_TRUE(bytes) << (bytes ? std::string() : bytes.error().front().message) << "\n" << source;
  return bytes.value_or(std::vector<std::uint8_t>{});
}

// What the definitions of a block look at: the names of its EQU and SET
// expressions and nested counts, at any depth and in the order they are
// met (a block's body before its count), and whether one of them asks the
// layout (the location counter in any operand position, a numeric local
// label) or a two-caret operator; a difference of labels does not.
TEST(DefinitionReplay, BodyReferencesAreTheNamesItsDefinitionsLookAt) {
  struct Case {
    const char* source;
    Names names;
    bool layout_or_operator;
    D dialect = D::Devpac3;
  };
  const Case cases[] = {
      {"x equ y+1\n rept n\nz set w+1\n endr\n", {"y", "w", "n"}, false},
      {" move.l d0,d1\nq equ *+2\n", {}, true},
      {"t equ ^^defined u\n", {"u"}, true, D::Madmac},
      {"size equ end-start\n", {"end", "start"}, false},
      {" rept n-*\nc equ k\nd equ 2\n endr\n", {"k", "n"}, true},
      {" rept n\n rept m\nc equ k\n endr\n endr\n", {"k", "m", "n"}, false},
      {"x equ -*\n", {}, true},
      {"x equ >*\n", {}, true},
      {"x equ 1b\n", {}, true, D::Gas},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Source s(c.source, options_for(c.dialect));
    const BodyReferences got = collect_body_references(*s.a, s.statements);
    EXPECT_EQ(got.names, c.names);
    EXPECT_EQ(got.layout_or_operator, c.layout_or_operator);
  }
}

TEST(DefinitionReplay, WithoutForwardReferencesNothingIsReplayed) {
  // Every value known where it is defined, or only labels and an include
  // directory in the log: the replay returns before it changes anything.
  for (const char* text : {"x equ 4\ny equ x*2\nstart: dc.w y\nz set start+2\n", "start: nop\n incdir \"inc\"\nend:\n"}) {
    SCOPED_TRACE(text);
    Source s(text);
    run_pass(*s.a, false, s.sink);
    const std::vector<SortedSymbol> before = sorted_symbol_list(s.a->symbols);
    const std::size_t log = s.a->exec.deferred_encodings.size();
    EXPECT_EQ(replay_definition_log(*s.a, s.sink), std::nullopt);
    const std::vector<SortedSymbol> after = sorted_symbol_list(s.a->symbols);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
      EXPECT_EQ(after[i].name, before[i].name);
      EXPECT_EQ(after[i].value, before[i].value);
    }
    EXPECT_EQ(s.a->exec.deferred_encodings.size(), log);  // the log is put back
    EXPECT_FALSE(s.sink.has_errors);
  }
}

TEST(DefinitionReplay, ASizeWrittenBeforeItsLabelsSettles) {
  const std::string text = "size equ end-start\nstart: dc.w 1,2,3\nend:\n dc.w size\n";
  Source s(text);
  const std::optional<ReplayOutcome> outcome = s.replay();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->names, Names{"size"});
  EXPECT_TRUE(outcome->converged);
  EXPECT_EQ(s.value("size"), 6u);
  EXPECT_EQ(flat_image(text), (std::vector<std::uint8_t>{0, 1, 0, 2, 0, 3, 0, 6}));
}

TEST(DefinitionReplay, AChainOfEquatesEndingInALaterLabelSettlesWithinTheBound) {
  const std::string text = " dc.l a\na equ b+1\nb equ c+1\nc equ label\n dc.w 0\nlabel: dc.w 1\n";
  Source s(text);
  const std::optional<ReplayOutcome> outcome = s.replay();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->names, (Names{"a", "b", "c"}));
  EXPECT_TRUE(outcome->converged);
  EXPECT_LE(outcome->iterations, outcome->bound);
  EXPECT_EQ(s.value("a"), 8u);  // label (6) + 2
  EXPECT_EQ(flat_image(text), (std::vector<std::uint8_t>{0, 0, 0, 8, 0, 0, 0, 1}));
}

TEST(DefinitionReplay, DefinitionsJoinTheReplayThroughWhatTheyReferTo) {
  struct Case {
    const char* text;
    Names names;
    const char* name;
    std::uint32_t value;
  };
  const Case cases[] = {
      // d was known in the first pass but reads c, whose later SET is not.
      {"c set 1\nd equ c+1\nc set fwd-fwd+5\nfwd: nop\n", {"c", "d"}, "d", 2},
      // a is replayed and reads b, an equate the layout also knows.
      {"lab: nop\nb equ lab\na equ b+(fwd-fwd)\nfwd: nop\n", {"a", "b"}, "a", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Source s(c.text);
    const std::optional<ReplayOutcome> outcome = s.replay();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->names, c.names);
    EXPECT_TRUE(outcome->converged);
    EXPECT_EQ(s.value(c.name), c.value);
  }
}

TEST(DefinitionReplay, ALongChainJoinsLinkByLink) {
  // Each link was known in the first pass; only the SET at the end is not.
  constexpr int kLinks = 400;
  std::string text = "v set 0\ne0 equ v+1\n";
  for (int i = 1; i < kLinks; ++i) text += fmt::format("e{} equ e{}+1\n", i, i - 1);
  text += "v set fwd-fwd+10\nfwd: nop\n";
  Source s(text);
  const std::optional<ReplayOutcome> outcome = s.replay();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->names.size(), static_cast<std::size_t>(kLinks) + 1);
  EXPECT_TRUE(outcome->converged);
  EXPECT_EQ(s.value(fmt::format("e{}", kLinks - 1)), static_cast<std::uint32_t>(kLinks));
}

TEST(DefinitionReplay, DefinitionsThatFeedEachOtherStopAtTheBound) {
  // x is predefined, so y is known in the first pass and every iteration
  // starts from the y of the one before.
  AsmOptions o = options_for(D::Devpac3);
  o.predefined_symbols = {{"x", 0}};
  const std::string text = "x set y+1\ny set x+1\n";
  Source s(text, o);
  const std::optional<ReplayOutcome> outcome = s.replay();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->names, (Names{"x", "y"}));
  EXPECT_FALSE(outcome->converged);
  // Two records and two names: L is 4, and L + 1 iterations run.
  EXPECT_EQ(outcome->bound, 5u);
  EXPECT_EQ(outcome->iterations, 5u);
  EXPECT_EQ(s.messages(), Names{"definition replay did not converge"});
  EXPECT_EQ(s.sink.records.front().category, DiagnosticCategory::MacroError);

  Source driven(text, o);
  EXPECT_FALSE(run_passes(*driven.a, driven.sink));
  EXPECT_EQ(driven.messages(), Names{"definition replay did not converge"});
}

TEST(DefinitionReplay, AReservationNamingLaterLabelsGetsItsCountRecomputed) {
  const std::string text = " ds.b last-first\nfirst: dc.b 1,2,3\nlast:\n";
  Source s(text);
  const std::optional<ReplayOutcome> outcome = s.replay();
  ASSERT_TRUE(outcome);
  ASSERT_EQ(s.a->exec.deferred_counts.size(), 1u);
  EXPECT_EQ(s.a->exec.deferred_counts[0].status, 0);
  EXPECT_EQ(s.a->exec.deferred_counts[0].count, 3u);  // the first pass reserved 0
  EXPECT_EQ(s.a->exec.deferred_counts[0].element_size, 1u);
  EXPECT_EQ(flat_image(text), (std::vector<std::uint8_t>{0, 0, 0, 1, 2, 3}));
  EXPECT_EQ(flat_image(" ds.w n\n dc.w 7\nn equ 2\n"), (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 7}));
}

TEST(DefinitionReplay, TheDevpacMarkerStartsEveryIterationFromItsPassStartValue) {
  // Were the marker carried from one iteration to the next, the SET would
  // count up and never settle.
  for (const auto& [dialect, settled] : {std::pair{D::Devpac2, 43u}, std::pair{D::Devpac3, 44u}}) {
    SCOPED_TRACE(static_cast<int>(dialect));
    Source s("__G2 set __G2+1+fwd-fwd\nfwd: nop\n", options_for(dialect));
    const std::optional<ReplayOutcome> outcome = s.replay();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->names, Names{"__G2"});
    EXPECT_TRUE(outcome->converged);
    EXPECT_EQ(s.value("__G2"), settled);
  }
}

TEST(DefinitionReplay, ARepeatedBlockOfDefinitionsNotFinalInThePassIsReplayed) {
  struct Case {
    const char* text;
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {
      // The count is written after the block.
      {"x set 0\n rept count\nx set x+1\n endr\n dc.w x\ncount equ 3\n", {0, 3}},
      // The count is known, a definition of the body is not.
      {" rept 2\nx set fwd-fwd+1\n endr\n dc.w x\nfwd:\n", {0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Source s(c.text);
    const std::optional<ReplayOutcome> outcome = s.replay();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->names, Names{"x"});
    EXPECT_EQ(s.value("x"), static_cast<std::uint32_t>(c.bytes[1]));
    EXPECT_EQ(flat_image(c.text), c.bytes);
  }
}

// A definition that asks whether a name is referenced makes the replay
// track references: then the blocks of definitions run again as well,
// since what they refer to counts.
TEST(DefinitionReplay, AReferencedTestReplaysTheBlocksOfDefinitions) {
  struct Case {
    const char* text;
    Names names;
  };
  const Case cases[] = {
      {" rept 1\ny set 2\n endr\nr equ ^^referenced q+fwd-fwd\nfwd:\n", {"r", "y"}},
      {" rept 1\ny set 2\n endr\nr equ ^^defined q+fwd-fwd\nfwd:\n", {"r"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Source s(c.text, options_for(D::Madmac));
    const std::optional<ReplayOutcome> outcome = s.replay();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->names, c.names);
    EXPECT_TRUE(outcome->converged);
  }
}

TEST(DefinitionReplay, ARepeatedBodyThatEmitsNeedsItsCountInTheFirstPass) {
  Source s(" rept count\n nop\n endr\ncount equ 2\n");
  EXPECT_FALSE(run_passes(*s.a, s.sink));
  EXPECT_EQ(s.messages(), Names{"forward REPT count must be known before executing this body; only scalar "
                                "definitions and INCDIR support deferred execution"});
  // A count the first pass knew and the replay confirms says nothing.
  EXPECT_EQ(flat_image("n equ 2\n rept n\n nop\n endr\n"), (std::vector<std::uint8_t>{0x4e, 0x71, 0x4e, 0x71}));
}

TEST(DefinitionReplay, ForwardReptCountsAreCheckedAgainstTheFirstPass) {
  struct Case {
    const char* text;
    Names messages;  // one empty text: none
  };
  const Case cases[] = {
      // Unknown in the first pass and settling at 0: nothing to say.
      {" rept cnt\n nop\n endr\ncnt equ 0\n", {""}},
      // Known as 2 in the first pass, which sized the forward branch short;
      // the layout gives it a word displacement over the reservation, and the
      // count becomes 3.
      {"lab1: bra far\nlab2:\n rept (lab2-lab1)/2+1\n nop\n endr\n ds.b 200\nfar: nop\n",
       {"REPT count changes after deferred definitions; only scalar definitions and INCDIR support deferred "
        "execution"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Source s(c.text);
    EXPECT_EQ(run_passes(*s.a, s.sink), c.messages == Names{""});
    EXPECT_EQ(s.messages(), c.messages);
  }
}

TEST(DefinitionReplay, EquatesSettleOnWhatTheyNameAfterTheLayout) {
  struct Case {
    const char* text;
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {
      // An equate of an equate written before it.
      {"a equ b\nb equ 5\n dc.w a\n", {0, 5}},
      // A REPT count naming a later label takes the label's final value.
      {"x set 0\nstart:\n rept (lab-start)/2\nx set x+1\n endr\n dc.w 1,2\nlab: dc.w x\n", {0, 1, 0, 2, 0, 2}},
      // A forward equate as a branch target.
      {" bra target\n nop\ntarget equ here\nhere: nop\n", {0x60, 0, 0, 4, 0x4e, 0x71, 0x4e, 0x71}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(flat_image(c.text), c.bytes);
  }
  // The first pass sized the forward branch short; the layout gives it a
  // word displacement over the reservation, and the equate of the label
  // moves with the label.
  std::vector<std::uint8_t> moved{0x60, 0, 0, 0xCA};
  moved.resize(moved.size() + 200, 0);
  moved.insert(moved.end(), {0x4e, 0x71, 0, 0xCC});
  EXPECT_EQ(flat_image(" bra far\n ds.b 200\nfar: nop\nx equ far\n dc.w x\n"), moved);
  Source s("a equ b\nb equ 5\n");
  EXPECT_TRUE(run_passes(*s.a, s.sink));
  EXPECT_EQ(s.value("a"), 5u);
  EXPECT_EQ(s.messages(), Names{""});
}

TEST(DefinitionReplay, RecordsTheLayoutPlacedAreEvaluatedWhereItPutThem) {
  Source s(" nop\nx equ *+n\nn equ 2\n");
  ASSERT_TRUE(s.replay());
  EXPECT_EQ(s.value("x"), 4u);
  const auto equates_of_x = [&] {
    std::size_t n = 0;
    for (const TapeEquate& e : s.a->tape.equates) n += tape_name(s.a->tape, e.name_start, e.name_length) == "x";
    return n;
  };
  // Before the layout the replay leaves the equate for the layout to follow.
  EXPECT_EQ(equates_of_x(), 1u);
  for (DeferredEncoding& r : s.a->exec.deferred_encodings) {
    if (r.kind != definition_kind::kValue) continue;
    r.refreshed_known = true;
    r.refreshed = 0x40;
  }
  ASSERT_TRUE(replay_definition_log(*s.a, s.sink));
  EXPECT_EQ(s.value("x"), 0x42u);
  EXPECT_EQ(equates_of_x(), 0u);
}

TEST(DefinitionReplay, OnlyReptBodiesOfDefinitionsAreReplayed) {
  // A body of definitions is a block the replay repeats; one that only
  // holds a conditional of definitions leaves the layout alone and is
  // settled by the pass records; one that emits needs its count.
  struct Case {
    const char* text;
    bool block;    // a block of definitions in the log
    bool counted;  // a forward count in the log
  };
  const Case cases[] = {
      {" rept n\nx set 1\n endr\nn equ 1\n", true, false},
      {" rept n\n if 1\nx set 1\n endc\n endr\nn equ 1\n", false, false},
      {" rept n\n dc.w 1\n endr\nn equ 1\n", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Source s(c.text);
    run_pass(*s.a, false, s.sink);
    bool block = false;
    bool counted = false;
    for (const DeferredEncoding& r : s.a->exec.deferred_encodings) {
      block = block || r.kind == definition_kind::kReptBlock;
      counted = counted || r.kind == definition_kind::kReptCount;
    }
    EXPECT_EQ(block, c.block);
    EXPECT_EQ(counted, c.counted);
  }
}

std::string run_shell_output(const std::string& command) {
  const auto out = vq::testing::shell_output("(" + command + " 2>&1)");
  return out ? std::string(out->begin(), out->end()) : std::string();
}

TEST(DefinitionReplayOracle, AForwardEquateInAnInstructionAssemblesAsGnuAsMri) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  vq::testing::ScratchFolder dir;
  ASSERT_TRUE(dir.ok());
  // Under --mri, "end" ends the source and "val" is no symbol name. A word
  // move: the long form would become MOVEQ here, which GNU as never does.
  const std::string source =
      " move.w #vv,d0\n lea vv(a0),a1\n dc.w size\nfirst dc.w 1,2\nlast\nvv equ last-first+5\nsize equ last-first\n";
  const auto src = dir / "t.s";
  const auto obj = dir / "gas.o";
  const auto bin = dir / "gas.bin";
  ASSERT_TRUE(vq::testing::write_file(
      src, std::span(reinterpret_cast<const std::uint8_t*>(source.data()), source.size())));
  const std::string as = run_shell_output(fmt::format("m68k-linux-gnu-as --mri -m68000 -o {} {}",
                                                      vq::testing::shell_quote(obj.string()),
                                                      vq::testing::shell_quote(src.string())));
  ASSERT_TRUE(vq::testing::run_shell(fmt::format("m68k-linux-gnu-objcopy -O binary -j .text {} {}",
                                                 vq::testing::shell_quote(obj.string()),
                                                 vq::testing::shell_quote(bin.string()))))
      << as;
  const auto gas = vq::testing::read_file(bin);
  ASSERT_TRUE(gas);
  EXPECT_EQ(flat_image(source, D::Mri), *gas);
}

}  // namespace
}  // namespace vq::assembler
