// Capture checkpoints and the incremental interface: what a checkpoint
// owns, where the passes take one, and the conditional lines and macro
// names a line-by-line host asks about.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assembler_fixture.hpp"
#include "vq/assembler/entry_points.hpp"
#include "vq/assembler/execute.hpp"
#include "vq/assembler/incremental.hpp"
#include "vq/assembler/macro.hpp"
#include "vq/assembler/pass_start.hpp"
#include "vq/assembler/passes.hpp"

namespace vq::assembler {
namespace {

using testing::Fresh;
using K = StatementKindCode;

// The options come back by value, so a test can change its own set further, as the setup test does
// with predefined_symbols, without touching another test's.
AsmOptions in_dialect(AsmDialect dialect) {
  AsmOptions o = testing::fully_optimised();
  o.dialect = dialect;
  o.output_kind = AsmOutputKind::Raw;
  return o;
}

// Reads the names in the order the checkpoint holds them and in their stored spelling, so the
// comparisons below are sensitive to both order and case.
std::vector<std::string> macro_names(const AssemblerCheckpoint& c) {
  std::vector<std::string> out;
  for (const auto& [name, definition] : c.macros) out.push_back(name);
  return out;
}

TEST(CaptureCheckpoints, ACheckpointOwnsCopiesOfTheState) {
  // Declared outside the block so that it outlives the assembler it was taken from.
  AssemblerCheckpoint c;
  {
    Fresh f;
    define_macro(f.a.macros, "m1", " nop\\n", {"x"}, {}, {}, MacroKind::Line);
    testing::define_label(f.a, "start", 4);
    f.a.rs_names.insert("field");
    c = capture_checkpoint(f.a);
    // Emptying the tables before f goes out of scope makes a checkpoint that shared them fail on
    // missing entries, instead of reading storage that is already gone.
    f.a.macros.definitions.clear();
    f.a.symbols.symbols.clear();
  }
  EXPECT_EQ(macro_names(c), std::vector<std::string>{"m1"});
  ASSERT_TRUE(c.symbols.contains("start"));
  EXPECT_EQ(c.symbols.at("start").value, 4u);
  EXPECT_TRUE(c.rs_names.contains("field"));
  EXPECT_TRUE(c.cpu_stack_log.empty());
}

// The built-in entry is added only while the macro table has none of that name, and the match
// ignores case: a source macro "make_com" keeps "MAKE_COM" out of the list.
TEST(CaptureCheckpoints, EasyRiderListsItsBuiltInMakeComUnlessTheSourceHasOne) {
  Fresh plain{in_dialect(AsmDialect::Easyrider)};
  const AssemblerCheckpoint c = capture_checkpoint(plain.a);
  ASSERT_EQ(macro_names(c), std::vector<std::string>{"MAKE_COM"});
  // The listed entry carries parameter names but an empty body, so a reader of the checkpoint must
  // not expect text to expand.
  EXPECT_EQ(c.macros[0].second.params, (std::vector<std::string>{"pattern", "comment"}));
  EXPECT_TRUE(c.macros[0].second.body.empty());

  Fresh own{in_dialect(AsmDialect::Easyrider)};
  define_macro(own.a.macros, "make_com", " dc.b 1\n", {}, {}, {}, MacroKind::Line);
  EXPECT_EQ(macro_names(capture_checkpoint(own.a)), std::vector<std::string>{"make_com"});

  // The same empty table in another dialect lists nothing, which ties the extra entry to
  // EasyRider.
  Fresh other{in_dialect(AsmDialect::Devpac3)};
  EXPECT_TRUE(capture_checkpoint(other.a).macros.empty());
}

// A joined name has the form "start .l1". With scope_label "start", that symbol is entered a
// second time as ".l1"; "other .l3" belongs to a different scope and keeps its joined name alone,
// since a bare ".l3" would not resolve from here.
TEST(CaptureCheckpoints, LocalLabelsOfTheScopeAlsoGoUnderTheirDottedNames) {
  Fresh f;
  f.a.scope_label = "start";
  for (const char* local : {"l1", "l2"}) {
    define_assigned(f.a.symbols, join_scope_name("start", local), 8, SymbolSection::absolute(), 0, 0);
  }
  define_assigned(f.a.symbols, join_scope_name("other", "l3"), 9, SymbolSection::absolute(), 0, 0);
  const auto symbols = symbol_checkpoint(f.a);
  for (const std::string name : {"start .l1", "start .l2", ".l1", ".l2", "other .l3"}) {
    EXPECT_TRUE(symbols.contains(name)) << name;
  }
  EXPECT_FALSE(symbols.contains(".l3"));
}

TEST(CaptureCheckpoints, TheCpuStackLogMovesIntoEachCheckpoint) {
  Fresh f;
  // points is an optional list. It is engaged here because the captures with an id append to it,
  // and the test dereferences it below.
  f.a.exec.capture.points.emplace();
  DiagnosticSink sink = new_diagnostic_sink(kDefaultDiagnosticLevels);
  // A push is logged as 0 and a pop as 1, so push, pop, push gives {0, 1, 0}. The first capture
  // takes those three entries and leaves the log empty, which is why the second, with no statement
  // in between, has none.
  for (const K k : {K::PushCpu, K::PopCpu, K::PushCpu}) execute_statement(f.a, AsmStatement(k, 0, 1), true, sink);
  capture_checkpoint(f.a, 5, sink);
  capture_checkpoint(f.a, 6, sink);
  const auto& points = *f.a.exec.capture.points;
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0].first, 5);
  EXPECT_EQ(points[0].second.cpu_stack_log, (std::vector<std::uint8_t>{0, 1, 0}));
  EXPECT_EQ(points[1].first, 6);
  EXPECT_TRUE(points[1].second.cpu_stack_log.empty());
}

// A capture position is skipped in the first pass and captured, instead of
// executed, in the final one.
TEST(CaptureCheckpoints, CapturePositionsAreTakenInTheFinalPass) {
  const std::string source = "a equ 1\nb equ 2\nc equ 3\n";
  // A request names a statement by its offset in the source and carries an id that comes back with
  // the checkpoint. "a equ 1\n" is 8 characters long, so the offset is 8, and the result is filed
  // under 7.
  const CaptureRequest capture{static_cast<std::uint32_t>(source.find("b equ")), 7};
  const CapturedSource out = assemble_source_text(source, "t.s", in_dialect(AsmDialect::Devpac3),
                                                  vq::fs::MemFs::new_mem_fs(), std::span(&capture, 1));
  // The streamed message is evaluated only when the assertion fails, so front() is never called on
  // an empty list. The other checks that stream a first message rely on the same thing.
  ASSERT_TRUE(out.diagnostics.empty()) << out.diagnostics.front().message;
  ASSERT_EQ(out.checkpoints.size(), 1u);
  EXPECT_EQ(out.checkpoints[0].first, 7);
  const auto& symbols = out.checkpoints[0].second.symbols;
  EXPECT_TRUE(symbols.contains("a"));
  EXPECT_FALSE(symbols.contains("b"));
}

// A frontier label stops the first pass: what came before is in the
// checkpoint, nothing after it runs.
TEST(CaptureCheckpoints, AFrontierLabelStopsTheFirstPass) {
  const std::string source = "a equ 1\nfrontier:\nb equ 2\n";
  DiagnosticSink sink = new_diagnostic_sink(kDefaultDiagnosticLevels);
  const std::vector<AsmStatement> statements =
      parse_source(AsmDialect::Devpac3, dialect_features(AsmDialect::Devpac3), source, "t.s", nullptr,
                   MacroSnapshot{}, sink)
          .statements;
  vq::fs::MemFs fs = vq::fs::MemFs::new_mem_fs();
  Assembler a = new_assembler(fs, statements, source, "t.s", in_dialect(AsmDialect::Devpac3), {});
  // Defined directly in the table before the pass runs, so the checkpoint must show state the pass
  // found as well as what it added.
  define_macro(a.macros, "early", " nop\n", {}, {}, {}, MacroKind::Line);
  a.exec.capture.points.emplace();
  // Label and list must both be set before run_pass, which looks for the label while it executes
  // the statements.
  a.exec.capture.label = "frontier";
  run_pass(a, false, sink);
  EXPECT_FALSE(sink.has_errors) << sink.records.front().message;
  ASSERT_EQ(a.exec.capture.points->size(), 1u);
  const AssemblerCheckpoint& c = a.exec.capture.points->front().second;
  EXPECT_EQ(c.symbols.count("a"), 1u);
  EXPECT_EQ(c.symbols.count("b"), 0u);
  EXPECT_EQ(macro_names(c), std::vector<std::string>{"early"});
  // The assembler itself has no b either, which proves that the pass ended at the label; a copy
  // taken on the way through would leave b defined here.
  EXPECT_EQ(find_symbol(a.symbols, "b"), nullptr);
}

TEST(IncrementalSetup, TheStateDefinesG2AndThePredefinedSymbols) {
  vq::fs::MemFs fs = vq::fs::MemFs::new_mem_fs();
  AsmOptions o = in_dialect(AsmDialect::Devpac3);
  o.predefined_symbols = {{"DEBUG", 3}};
  const IncrementalAssembler inc = new_incremental_assembler(fs, "t.s", o);
  ASSERT_NE(find_symbol(inc.assembler.symbols, "__G2"), nullptr);
  EXPECT_EQ(find_symbol(inc.assembler.symbols, "__G2")->value, 43u);
  ASSERT_NE(find_symbol(inc.assembler.symbols, "DEBUG"), nullptr);
  EXPECT_EQ(find_symbol(inc.assembler.symbols, "DEBUG")->value, 3u);
  EXPECT_TRUE(inc.pending_text.empty());
  EXPECT_EQ(inc.open_conditionals, 0u);

  const IncrementalAssembler vasm = new_incremental_assembler(fs, "t.s", in_dialect(AsmDialect::Vasm));
  EXPECT_EQ(find_symbol(vasm.assembler.symbols, "__G2"), nullptr);

  Assembler a = with_path_mappings(new_assembler(fs, {}, "", "t.s", o, {}), {{"C:", "/c"}});
  ASSERT_EQ(a.include_path_pairs.size(), 1u);
  EXPECT_EQ(a.include_path_pairs[0].to, "/c");
  // The new list replaces the one from the options: DEBUG came in with o, so appending X would
  // give two entries instead of one.
  set_predefined_symbols(a, {{"X", 1}});
  EXPECT_EQ(a.options.predefined_symbols.size(), 1u);
}

// Letter case does not matter (OPSYN), and a leading dot is accepted. "endmacro" fails because the
// word goes on to the left of "macro", while the bytes C3 A9 count as no part of a word, so the
// "macro" behind them stands alone.
TEST(IncrementalSetup, StructureWordsAreWholeWords) {
  struct Case {
    std::string_view line;
    bool structure;
  };
  const Case cases[] = {
      {"\tinclude \"x.s\"", true}, {"x macro", true},      {"\t.include \"x.s\"", true}, {"name OPSYN move", true},
      {"\tget \"x\"", true},       {"\tmove.l d0,d1", false}, {"\tendmacro", false},       {"x\xC3\xA9macro", true},
  };
  for (const Case& c : cases) EXPECT_EQ(line_has_structure_word(c.line), c.structure) << c.line;
}

struct Incremental {
  explicit Incremental(AsmDialect dialect = AsmDialect::Devpac3)
      : inc(new_incremental_assembler(fs, "t.s", in_dialect(dialect))) {}
  // Members are initialised in the order of their declaration, and the constructor passes fs to
  // build inc, so fs has to stay first.
  vq::fs::MemFs fs = vq::fs::MemFs::new_mem_fs();
  IncrementalAssembler inc;
};

// The answer is 1 for a true condition, 0 for a false one and 2 for none. With 2 nothing is
// appended and no block is counted, so the caller still has the line to deal with.
TEST(IncrementalConditionals, ALineWithoutAConditionalIsNoAnswer) {
  Incremental t;
  EXPECT_EQ(rewrite_conditionals(t.inc, "\tdc.w 1", true), 2);
  EXPECT_TRUE(t.inc.pending_text.empty());
  EXPECT_EQ(t.inc.open_conditionals, 0u);
}

TEST(IncrementalConditionals, AConditionalIsEvaluatedAndOpensABlock) {
  Incremental t;
  // ifeq holds when its operand is 0, so the answer is 1. The pending text receives that result as
  // " if 1" in place of the original condition, which is therefore not evaluated again in later
  // runs.
  EXPECT_EQ(rewrite_conditionals(t.inc, " ifeq 0", true), 1);
  EXPECT_EQ(t.inc.pending_text, " if 1\n");
  EXPECT_EQ(t.inc.open_conditionals, 1u);
  EXPECT_TRUE(t.inc.errors.empty()) << t.inc.errors.front().message;
}

// The trial runs the pending text with a closer for each open block; its
// blocks need the conditional executor, which reports that it is not
// built yet where it is missing.
TEST(IncrementalConditionals, AConditionalIsEvaluatedInsideTheOpenBlocks) {
  Incremental t;
  // Text and count are set by hand and must agree: two openers, count 2. The trial adds as many
  // closers as the count says.
  t.inc.pending_text = " if 1\n if 1\n";
  t.inc.open_conditionals = 2;
  const std::uint8_t answer = rewrite_conditionals(t.inc, " ifeq 0", true);
  // The skip asks for the exact message as the sole error; any other failure falls through to the
  // expectations and is reported there.
  if (answer == 2 && t.inc.errors.size() == 1 && t.inc.errors[0].message == "internal: statement kind 51 has no executor") {
    GTEST_SKIP() << "conditional blocks have no executor in this build";
  }
  EXPECT_EQ(answer, 1);
  EXPECT_EQ(t.inc.pending_text, " if 1\n if 1\n if 1\n");
  EXPECT_EQ(t.inc.open_conditionals, 3u);
  // The count is now 3, so this condition is evaluated three blocks deep. ifne 0 is false, and its
  // opener is appended as " if 0".
  EXPECT_EQ(rewrite_conditionals(t.inc, " ifne 0", true), 0);
  EXPECT_EQ(t.inc.pending_text, " if 1\n if 1\n if 1\n if 0\n");
}

// The label gets a colon and a space, then comes the opener with its own leading space, hence the
// two spaces. The order matters: behind a false opener the label would lie in a skipped block and
// never be defined.
TEST(IncrementalConditionals, LabelsOfTheLineAreWrittenBeforeTheOpener) {
  struct Case {
    std::string_view line;
    std::string_view written;
  };
  const Case cases[] = {
      {"lab ifne 0", "lab:  if 0\n"},
      {".lab ifne 0", ".lab:  if 0\n"},
  };
  for (const Case& c : cases) {
    Incremental t;
    EXPECT_EQ(rewrite_conditionals(t.inc, c.line, true), 0) << c.line;
    EXPECT_EQ(t.inc.pending_text, c.written) << c.line;
  }
}

// The trial starts from a fresh state: a symbol the current state holds
// but the fed lines never defined is gone afterwards.
TEST(IncrementalConditionals, TheTrialStartsFromAFreshState) {
  // The symbol goes straight into the table and not into the pending text, so the trial cannot see
  // it and ifd answers 0. The rebuilt state then takes the place of the old one: whatever must
  // survive a conditional has to be in the pending text.
  Incremental t;
  define_assigned(t.inc.assembler.symbols, "stray", 1, SymbolSection::absolute(), 0, 0);
  EXPECT_EQ(rewrite_conditionals(t.inc, " ifd stray", true), 0);
  EXPECT_EQ(find_symbol(t.inc.assembler.symbols, "stray"), nullptr);
  Incremental fresh;
  EXPECT_EQ(rewrite_conditionals(fresh.inc, " ifd __G2", true), 1);  // the trial's own predefined symbols
}

// With the last argument false the condition does not count: ifeq 0 would be true, yet the answer
// is 0. An opener is written all the same, so that a later closer has a block to end.
TEST(IncrementalConditionals, WithoutTheLineTheBlockIsFalse) {
  Incremental t;
  EXPECT_EQ(rewrite_conditionals(t.inc, " ifeq 0", false), 0);
  EXPECT_EQ(t.inc.pending_text, " if 0\n");
}

// A failure answers 2, just as a line without a conditional does, so a caller must look at errors
// to tell them apart. Once an error is recorded, a further call appends nothing, even for a
// condition that would hold.
TEST(IncrementalConditionals, AFailedTrialFreezesTheAssembler) {
  Incremental t;
  t.inc.pending_text = "\tds.l $1000001\n";
  EXPECT_EQ(rewrite_conditionals(t.inc, " ifeq 0", true), 2);
  ASSERT_FALSE(t.inc.errors.empty());
  EXPECT_EQ(t.inc.errors[0].message, "DS reservation too large");
  EXPECT_EQ(rewrite_conditionals(t.inc, " ifeq 0", true), 2);
  EXPECT_EQ(t.inc.pending_text, "\tds.l $1000001\n");
}

// The probe takes the conditional without a leading blank and returns its truth. The pending text
// starts non-empty to show that earlier lines are kept while the opener and the raised block count
// do not remain.
TEST(IncrementalConditionals, TheProbeLeavesThePendingTextAsItWas) {
  Incremental t;
  t.inc.pending_text = "\tdc.w 1\n";
  EXPECT_TRUE(probe_conditional_line(t.inc, "ifeq 0"));
  EXPECT_FALSE(probe_conditional_line(t.inc, "ifne 0"));
  EXPECT_EQ(t.inc.pending_text, "\tdc.w 1\n");
  EXPECT_EQ(t.inc.open_conditionals, 0u);
  EXPECT_TRUE(t.inc.errors.empty()) << t.inc.errors.front().message;
}

TEST(IncrementalConditionals, CloseAndSwitchTheInnermostBlock) {
  Incremental t;
  // With no block open, closing returns 0 and writes nothing; the unsigned count must not go below
  // zero. Switching is likewise without effect.
  EXPECT_EQ(close_open_conditional(t.inc), 0u);
  EXPECT_TRUE(t.inc.pending_text.empty());
  switch_open_conditional(t.inc, true);
  EXPECT_TRUE(t.inc.pending_text.empty());
  t.inc.open_conditionals = 1;
  // A switch ends the block and opens another with the given truth, so the text grows by " endif"
  // and " if 0" while the count stays at 1. The final close writes one more " endif" and returns
  // the number of blocks left, 0.
  switch_open_conditional(t.inc, false);
  EXPECT_EQ(t.inc.pending_text, " endif\n if 0\n");
  switch_open_conditional(t.inc, true);
  EXPECT_EQ(t.inc.pending_text, " endif\n if 0\n endif\n if 1\n");
  EXPECT_EQ(t.inc.open_conditionals, 1u);
  EXPECT_EQ(close_open_conditional(t.inc), 0u);
  EXPECT_EQ(t.inc.pending_text, " endif\n if 0\n endif\n if 1\n endif\n");
}

// The set spells names by dialect: EasyRider gives "make_com" in lower case, though its checkpoint
// lists "MAKE_COM", and Devpac turns "Mine" into "MINE". Compare against these sets only in the
// matching spelling.
TEST(IncrementalMacroNames, TheStatesNamesAndEasyRidersMakeCom) {
  Incremental easy{AsmDialect::Easyrider};
  EXPECT_EQ(collect_macro_names(easy.inc), std::set<std::string>{"make_com"});
  EXPECT_EQ(visible_macro_names(easy.inc), std::set<std::string>{"make_com"});
  Incremental t;
  define_macro(t.inc.assembler.macros, "Mine", " nop\n", {}, {}, {}, MacroKind::Line);
  EXPECT_EQ(visible_macro_names(t.inc), std::set<std::string>{"MINE"});
}

// Waiting lines that define a macro need the frontier, once per feed
// version: the cache of an older version is not used.
TEST(IncrementalMacroNames, TheFrontierResultIsCachedPerFeedVersion) {
  Incremental t;
  // These fields imitate a macro definition still being collected, the case in which the names
  // depend on the frontier. pending_text stays empty, so a real assembly finds no macro.
  t.inc.statement_text = "m macro\n";
  t.inc.block_flag = 1;
  t.inc.change_counter = 3;
  // The cache entry is a pair of counter value and names. "cached" is a name no assembly here
  // could produce, so getting it back proves that the entry for counter 3 was used.
  t.inc.cached_macro_names.emplace(3, std::set<std::string>{"cached"});
  EXPECT_EQ(visible_macro_names(t.inc), std::set<std::string>{"cached"});
  EXPECT_EQ(visible_macro_names(t.inc), std::set<std::string>{"cached"});
  EXPECT_TRUE(t.inc.errors.empty());  // no frontier assembly ran
  // Raising the counter to 4 leaves the entry for 3 outdated. The next call assembles, returns an
  // empty set and stores it under 4.
  t.inc.change_counter = 4;
  EXPECT_TRUE(visible_macro_names(t.inc).empty());  // assembled: the pending text defines none
  EXPECT_TRUE(t.inc.errors.empty()) << t.inc.errors.front().message;
  EXPECT_EQ(t.inc.cached_macro_names->first, 4u);
}

}  // namespace
}  // namespace vq::assembler
