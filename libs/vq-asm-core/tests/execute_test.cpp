// Statement execution: file names of included text, the statement budget,
// the capture log, the layout-tape item of a statement, the alignment log,
// the dispatch by kind and the shared statement and text routines.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "assembler_fixture.hpp"
#include "directive_source.hpp"
#include "vq/assembler/execute.hpp"
#include "vq/assembler/entry_points.hpp"
#include "vq/assembler/eval_context.hpp"
#include "vq/assembler/macro.hpp"
#include "vq/assembler/relax.hpp"
#include "vq/assembler/section.hpp"

namespace vq::assembler {
namespace {

using testing::Fresh;
using K = StatementKindCode;

// Each call gives an empty sink, so a test can count the reports of a single case. The default
// levels decide which categories get through, so a count of zero means silence at those levels
// only.
DiagnosticSink sink_of() { return new_diagnostic_sink(kDefaultDiagnosticLevels); }

// Builds a statement without the parser. The payload stays at its default, so a test that needs a
// name, a value or a body sets it afterwards. The kind is not checked, which lets tests pass a
// code past the end of the table.
AsmStatement statement(K kind, std::uint32_t start, std::uint32_t end, std::uint8_t argument = 0) {
  AsmStatement s(kind, start, end);
  s.argument = argument;
  return s;
}

// Carries a mnemonic and no operands. The kind is a parameter because a BangInstruction uses the
// same payload as a plain Instruction.
AsmStatement instruction(std::string_view mnemonic, std::uint32_t start = 0, std::uint32_t end = 4,
                         K kind = K::Instruction) {
  AsmStatement s(kind, start, end);
  InstructionPayload p;
  p.mnemonic = mnemonic;
  s.payload = std::move(p);
  return s;
}

// The span must match the source text of the test when a colon matters: "mymac" at 6 to 11 in
// "mymac:" has its colon at offset 11, just past the label's end.
AsmLabel label(std::string_view name, std::uint32_t start, std::uint32_t end) {
  AsmLabel l;
  l.name = name;
  l.start = start;
  l.end = end;
  return l;
}

// An empty body: what a call of it runs leaves nothing on the tape.
void define_macro_named(Assembler& a, std::string_view name) {
  define_macro(a.macros, name, "", {}, {}, {}, MacroKind::Block);
}

// A statement of an included file reports under that file's name, the next
// main-file statement under the main name again, and a segment without a
// name keeps the name in force; the caller's name is back afterwards.
TEST(StatementExecution, AttributesIncludedTextToItsFile) {
  Fresh f;
  // The text only has to be long enough for the spans used below, which reach offset 70. Its
  // content is never assembled, since the statements are built by hand.
  f.a.source_text = std::string(100, ' ');
  f.a.current_source_text = f.a.source_text;
  SourceMap map;
  // The second value of a segment is the offset where it starts, and it runs up to the next one.
  // Offset 25 therefore falls in inc.s (20 to 40) and offset 45 in the second main.s segment (40
  // to 60).
  map.segments = {{"main.s", 0, 1}, {"inc.s", 20, 1}, {"main.s", 40, 3}, {"", 60, 5}};
  f.a.exec.source_map = map;
  f.a.source_name = "caller.s";

  struct Case {
    std::uint32_t start;
    std::uint32_t end;
    std::string_view file;
  };
  // 65 lies in the nameless segment, so the caller's name stays in force. The span 5 to 5 is empty
  // and keeps the caller's name too, although the segment around it is called main.s.
  const Case cases[] = {{25, 30, "inc.s"}, {45, 50, "main.s"}, {65, 70, "caller.s"}, {5, 5, "caller.s"}};
  for (const Case& c : cases) {
    DiagnosticSink sink = sink_of();
    // A kind past the table's end: its one report shows the file.
    execute_statement(f.a, statement(static_cast<K>(kStatementKindCount), c.start, c.end), false, sink);
    ASSERT_EQ(sink.records.size(), 1u) << c.start;
    EXPECT_EQ(sink.records[0].file, c.file) << c.start;
    EXPECT_EQ(sink.records[0].message,
              "internal: statement kind " + std::to_string(kStatementKindCount) + " has no executor");
    // Checked after each statement: a name left behind by one case would be taken as the caller's
    // name by the next.
    EXPECT_EQ(f.a.source_name, "caller.s");
  }

  // Text of an expansion is not the main text: its offsets say nothing of
  // the files.
  f.a.exec.current_is_main = false;
  DiagnosticSink sink = sink_of();
  // The same span, 25 to 30, gave inc.s above. With current_is_main off the source map is not
  // consulted and the report carries the caller's name.
  execute_statement(f.a, statement(static_cast<K>(kStatementKindCount), 25, 30), false, sink);
  ASSERT_EQ(sink.records.size(), 1u);
  EXPECT_EQ(sink.records[0].file, "caller.s");
}

TEST(StatementExecution, StatementBudgetStopsThePassOnce) {
  Fresh f;
  // One below the limit leaves room for a single statement. Of the three that follow, the first
  // runs and the other two add one report between them, so the message does not repeat for each
  // refused statement.
  f.a.exec.executed_statements = kExecutedStatementLimit - 1;
  DiagnosticSink sink = sink_of();
  for (int i = 0; i < 3; ++i) execute_statement(f.a, statement(K::ColonLabel, 0, 1), false, sink);
  ASSERT_EQ(sink.records.size(), 1u);
  EXPECT_EQ(sink.records[0].message, "executed-statement limit exceeded (nested loops?)");
  EXPECT_EQ(sink.records[0].category, DiagnosticCategory::LayoutError);
  // The request to leave is what ends enclosing loops; without it they would keep offering
  // statements to a pass whose budget is spent.
  EXPECT_TRUE(f.a.exec.exit_request);
  // Only the statement inside the budget ran and was counted.
  EXPECT_EQ(f.a.exec.top_level_counter, 1u);
}

TEST(StatementExecution, OrdinalsCountTopLevelStatementsAndFramesComeBackEmpty) {
  Fresh f;
  DiagnosticSink sink = sink_of();
  // End does nothing when executed, so whatever the counter shows comes from the bookkeeping
  // around the statement and not from its executor.
  for (int i = 0; i < 3; ++i) execute_statement(f.a, statement(K::End, 0, 1), false, sink);
  EXPECT_EQ(f.a.exec.top_level_counter, 3u);
  // With a frame open, statements count as children of the innermost frame. Two more End
  // statements raise its children from 0 to 2, while the top-level counter stays at 3.
  f.a.exec.frames.push_back(LoopFrame{7, 0, 0, false, 0});
  execute_statement(f.a, statement(K::End, 0, 1), false, sink);
  execute_statement(f.a, statement(K::End, 0, 1), false, sink);
  EXPECT_EQ(f.a.exec.frames.back().children, 2);
  EXPECT_EQ(f.a.exec.top_level_counter, 3u);
  // Depth 0 means that each tape item opened by a statement was closed again, with or without a
  // frame around it.
  EXPECT_EQ(f.a.tape.depth, 0u);
  EXPECT_TRUE(sink.records.empty());
}

// The log is the final pass's: a first pass that ran the same statements
// before must not show in a checkpoint.
TEST(StatementExecution, CpuStackLogOnlyWhileACaptureListExistsInTheFinalPass) {
  for (const bool final_pass : {false, true}) {
    Fresh f;
    DiagnosticSink sink = sink_of();
    // No capture list exists yet, so this push must leave no entry even in the final pass.
    execute_statement(f.a, statement(K::PushCpu, 0, 1), final_pass, sink);
    EXPECT_TRUE(f.a.exec.capture.cpu_stack_log.empty());
    // An empty list is enough: logging depends on the list existing, not on it holding a
    // checkpoint.
    f.a.exec.capture.points.emplace();
    execute_statement(f.a, statement(K::PushCpu, 0, 1), final_pass, sink);
    execute_statement(f.a, statement(K::PopCpu, 2, 3), final_pass, sink);
    execute_statement(f.a, statement(K::Cpu, 4, 5), final_pass, sink);
    // The final pass ends with two entries, 0 and 1, for the three statements run since the list
    // was created. The push made before that is absent, and the first pass logs nothing at all.
    EXPECT_EQ(f.a.exec.capture.cpu_stack_log,
              final_pass ? (std::vector<std::uint8_t>{0, 1}) : std::vector<std::uint8_t>{})
        << final_pass;
  }
}

// With a capture label, once a checkpoint is taken nothing more runs.
TEST(StatementExecution, NothingRunsAfterTheCaptureLabelsCheckpoint) {
  Fresh f;
  // One default checkpoint stands for a capture that has already been taken. Together with the
  // label below it makes execute_statement return before it counts the statement, hence the zero
  // counter.
  f.a.exec.capture.points.emplace(1);
  f.a.exec.capture.label = "here";
  DiagnosticSink sink = sink_of();
  execute_statement(f.a, statement(K::Comment, 0, 1), false, sink);
  EXPECT_TRUE(sink.records.empty());
  EXPECT_EQ(f.a.exec.top_level_counter, 0u);
}

// The first pass records every statement on the tape; the items that must
// stay even when the statement added no byte are kept.
TEST(StatementExecution, KeepsTheTapeItemsThatMustStay) {
  struct Case {
    std::string_view what;
    AsmStatement s;
    bool offset_mode;
    bool final_pass;
    std::size_t items;
  };
  // None of these statements adds a byte, so an item stays only because of its kind or mnemonic.
  // The section mnemonics match in any case but only as whole names: "BSSLONG" keeps its item and
  // "txtlongs" does not. OFFSET mode and the final pass keep nothing.
  Case cases[] = {
      {"txtlong", instruction("TxtLong"), false, false, 1},
      {"datlong", instruction("datlong"), false, false, 1},
      {"bsslong bang", instruction("BSSLONG", 0, 4, K::BangInstruction), false, false, 1},
      {"txtlong in OFFSET", instruction("txtlong"), true, false, 0},
      {"txtlong final pass", instruction("txtlong"), false, true, 0},
      {"another mnemonic", instruction("txtlongs"), false, false, 0},
      {"DS", statement(K::Reserve, 0, 4, 1), false, false, 1},
      {"DCB", statement(K::ConstantBlock, 0, 4, 1), false, false, 1},
      {"DS in OFFSET", statement(K::Reserve, 0, 4, 1), true, false, 0},
      {"DS final pass", statement(K::Reserve, 0, 4, 1), false, true, 0},
      {"COMMENT", statement(K::Comment, 0, 4), false, false, 0},
  };
  for (Case& c : cases) {
    Fresh f;
    f.a.offset_block.active = c.offset_mode;
    DiagnosticSink sink = sink_of();
    execute_statement(f.a, c.s, c.final_pass, sink);
    EXPECT_EQ(f.a.tape.items.size(), c.items) << c.what;
    // The depth must return to 0 whether the item was kept or dropped, or the next statement would
    // be recorded as nested in this one.
    EXPECT_EQ(f.a.tape.depth, 0u) << c.what;
  }

  // A reservation noted at the current tape length keeps its item.
  Fresh f;
  // The count is noted for a tape of length 0. The first Comment starts there and keeps its item;
  // the second starts at length 1, matches no noted count and is dropped, so the tape holds one
  // item after both.
  f.a.exec.deferred_counts.push_back(DeferredCount{0, 4, 1, 0});
  DiagnosticSink sink = sink_of();
  execute_statement(f.a, statement(K::Comment, 0, 4), false, sink);
  EXPECT_EQ(f.a.tape.items.size(), 1u);
  execute_statement(f.a, statement(K::Comment, 4, 8), false, sink);
  EXPECT_EQ(f.a.tape.items.size(), 1u);
}

// A statement that opens a frame records nothing on the tape itself.
TEST(StatementExecution, FrameStatementsOpenNoTapeItem) {
  struct Case {
    std::string_view what;
    AsmStatement s;
    std::string_view macro;
    bool frame;
  };
  // The frame column depends on kind, argument and macros together. Fail gives way to a macro
  // named either fail or error, but with argument 1, the dotted form, it never becomes a call.
  // Even ignores a macro called align, because only Align looks for that name.
  Case cases[] = {
      {"ALIGN", statement(K::Align, 0, 4), "", false},
      {"ALIGN with a macro ALIGN", statement(K::Align, 0, 4), "align", true},
      {"FAIL with a macro fail", statement(K::Fail, 0, 4), "fail", true},
      {"FAIL with a macro error", statement(K::Fail, 0, 4), "error", true},
      {"dotted ERROR", statement(K::Fail, 0, 4, 1), "fail", false},
      {"FAIL", statement(K::Fail, 0, 4), "", false},
      {"IF block", statement(K::Conditional, 0, 4), "", true},
      {"REPT", statement(K::Repeat, 0, 4), "", true},
      {"INCLUDE", statement(K::Include, 0, 4), "", true},
      {"EVEN", statement(K::Even, 0, 4), "align", false},
  };
  for (Case& c : cases) {
    Fresh f;
    if (!c.macro.empty()) define_macro_named(f.a, c.macro);
    DiagnosticSink sink = sink_of();
    execute_statement(f.a, c.s, false, sink);
    // A statement that opens its own tape item leaves a snapshot behind, even if the item is
    // dropped later. An empty snapshot list therefore shows that the statement was treated as a
    // frame.
    EXPECT_EQ(f.a.tape.snapshots.empty(), c.frame) << c.what;
    // The frame is popped before execute_statement returns; one left open would turn later
    // top-level statements into its children.
    EXPECT_TRUE(f.a.exec.frames.empty()) << c.what;
  }
  // A line holding only a macro's name is a call without a colon (the body
  // runs), a label with one.
  for (const bool colon : {false, true}) {
    Fresh f;
    define_macro(f.a.macros, "mymac", " dc.w 7\n", {}, {}, {}, MacroKind::Block);
    f.a.current_source_text = colon ? "mymac:\n" : "mymac\n";
    // The statement's span takes in the colon (6 bytes against 5), while the label's span below
    // covers the name alone in both rounds.
    AsmStatement line = statement(K::Empty, 0, colon ? 6 : 5);
    line.label = label("mymac", 0, 5);
    DiagnosticSink sink = sink_of();
    execute_statement(f.a, line, false, sink);
    // A call defines no symbol and its body adds the two bytes of dc.w 7. With the colon it is the
    // other way round: the symbol exists and the text stays empty.
    EXPECT_EQ(find_symbol(f.a.symbols, "mymac") != nullptr, colon) << colon;
    EXPECT_EQ(section_size(f.a.text), colon ? 0u : 2u) << colon;
  }
}

// EVEN, ODD, .balign, .p2align and CNOP log their padding, ALIGN only
// without a user macro of that name, and only with the log flag set and
// outside OFFSET.
TEST(StatementExecution, AlignmentLogRecordsThePaddingOfAlignments) {
  struct Case {
    std::string_view what;
    AsmStatement s;
    bool log;
    bool offset_mode;
    std::string_view macro;
    bool final_pass;
    bool records;
  };
  // The macro name is compared without regard to case: a macro "Align" takes over the mnemonic
  // "align", and its padding is then not logged. Rorg is listed to show that moving the origin is
  // not logged as an alignment.
  Case cases[] = {
      {"EVEN", statement(K::Even, 0, 4), true, false, "", false, true},
      {"CNOP final", statement(K::Cnop, 0, 4), true, false, "", true, true},
      {".p2align", statement(K::AlignPowerOfTwo, 0, 4), true, false, "", false, true},
      {"ALIGN", statement(K::Align, 0, 4), true, false, "", false, true},
      {"align mnemonic", instruction("ALIGN"), true, false, "", false, true},
      {"ALIGN with its macro", statement(K::Align, 0, 4), true, false, "ALIGN", false, false},
      {"align mnemonic with the macro", instruction("align"), true, false, "Align", false, false},
      {"EVEN with a macro ALIGN", statement(K::Even, 0, 4), true, false, "ALIGN", false, true},
      {"log off", statement(K::Even, 0, 4), false, false, "", false, false},
      {"OFFSET", statement(K::Even, 0, 4), true, true, "", false, false},
      {"RORG", statement(K::Rorg, 0, 4), true, false, "", false, false},
  };
  for (Case& c : cases) {
    Fresh f;
    f.a.exec.alignment_log = c.log;
    f.a.offset_block.active = c.offset_mode;
    if (!c.macro.empty()) define_macro_named(f.a, c.macro);
    DiagnosticSink sink = sink_of();
    execute_statement(f.a, c.s, c.final_pass, sink);
    // A macro ALIGN leaves its own expansion record; only the logs count.
    const auto logs = [](const std::vector<PassRecord>& records) {
      std::vector<PassRecord> out;
      for (const PassRecord& r : records) {
        if (r.kind == pass_record::kAlignmentLog) out.push_back(r);
      }
      return out;
    };
    // Each pass writes to its own list. The test picks the list of the pass it ran and requires
    // the other to hold no log, since a record in the wrong list would upset a comparison of the
    // two passes.
    const auto mine = logs(c.final_pass ? f.a.exec.final_pass_records : f.a.exec.first_pass_records);
    const auto other = logs(c.final_pass ? f.a.exec.first_pass_records : f.a.exec.final_pass_records);
    EXPECT_TRUE(other.empty()) << c.what;
    ASSERT_EQ(mine.size(), c.records ? 1u : 0u) << c.what;
    if (c.records) {
      EXPECT_EQ(mine[0].kind, pass_record::kAlignmentLog) << c.what;
      // The text is empty, so offset 0 is already aligned. The record is still written with value
      // 0, which keeps the logs in step whether or not an alignment padded.
      EXPECT_EQ(mine[0].value, 0) << c.what;
    }
  }

  // An alignment that left its record for the tape logs nothing; the final
  // pass clears the record.
  Fresh f;
  f.a.exec.alignment_log = true;
  // Set by hand, as if an earlier alignment had left it. The Even below would otherwise log a 0,
  // as its case above does.
  f.a.pending_alignment = PendingAlignment{4, 0};
  DiagnosticSink sink = sink_of();
  execute_statement(f.a, statement(K::Even, 0, 4), true, sink);
  EXPECT_TRUE(f.a.exec.final_pass_records.empty());
  EXPECT_FALSE(f.a.pending_alignment.has_value());
}

// A parsed ALIGN that pads: 2 logs its one byte of padding; 4 and more
// leave the alignment for the tape instead, and log nothing.
TEST(StatementExecution, AlignOfTwoLogsItsPaddingAndWiderAlignmentsLeaveTheRecord) {
  struct Case {
    std::string_view source;
    bool final_pass;
    std::vector<std::int64_t> logged;
    std::uint32_t size;
  };
  // After dc.b 1 the offset is 1, so align 2 adds one byte, logs 1 and ends at 2. After dc.w 1 the
  // offset is 2, so it adds none and logs 0. Align 4 pads from 1 to 4 and align 16 from 1 to 16,
  // both with an empty log.
  const Case cases[] = {
      {" dc.b 1\n align 2\n", false, {1}, 2},
      {" dc.b 1\n align 2\n", true, {1}, 2},
      {" dc.w 1\n align 2\n", false, {0}, 2},
      {" dc.b 1\n align 4\n", false, {}, 4},
      {" dc.b 1\n align 16\n", true, {}, 16},
  };
  for (const Case& c : cases) {
    testing::DirectiveSource d(std::string(c.source), AsmDialect::Devpac3);
    // The flag must be set before run, because the padding is logged while the statements execute.
    d.a.exec.alignment_log = true;
    d.run(c.final_pass);
    EXPECT_TRUE(d.messages().empty()) << c.source;
    std::vector<std::int64_t> logged;
    for (const PassRecord& r : c.final_pass ? d.a.exec.final_pass_records : d.a.exec.first_pass_records) {
      if (r.kind == pass_record::kAlignmentLog) logged.push_back(r.value);
    }
    EXPECT_EQ(logged, c.logged) << c.source << " final " << c.final_pass;
    EXPECT_EQ(d.text_size(), c.size) << c.source;
  }
}

// Block ends without their block: ENDM alone is a parser-heuristic report
// at that category's level; ENDC and ENDR alone, a second ELSE (its lines
// join the else-arm) and a MACRO or IF the input ends inside say nothing,
// and what stands around them still assembles.
TEST(StatementExecution, BlockEndsWithoutTheirBlocks) {
  struct Case {
    std::string_view source;
    std::vector<std::uint8_t> bytes;
    std::string_view heuristic;  // reported with the category on
  };
  // In the fourth source the condition is false, so dc.b 1 is skipped and both later arms are
  // assembled, giving 2 and 3. The MACRO without an end swallows dc.b 5 as its body, so only the 4
  // before it remains.
  const Case cases[] = {
      {"\tendc\n\tnop\n", {0x4E, 0x71}, ""},
      {"\tendr\n\tnop\n", {0x4E, 0x71}, ""},
      {"\tendm\n\tnop\n", {0x4E, 0x71}, "ENDM outside macro definition"},
      {"\tifne 0\n\tdc.b 1\n\telse\n\tdc.b 2\n\telse\n\tdc.b 3\n\tendc\n", {2, 3}, ""},
      {"\tdc.b 4\nm\tmacro\n\tdc.b 5\n", {4}, ""},
      {"\tifne 1\n\tdc.b 6\n", {6}, ""},
  };
  for (const Case& c : cases) {
    for (const bool heuristics : {false, true}) {
      AsmOptions o;
      o.dialect = AsmDialect::Devpac3;
      o.output_kind = AsmOutputKind::Raw;
      // Level 0 turns the category off and 1 makes it a warning. At neither level does the stray
      // ENDM stop assembly, so the bytes are the same in both rounds.
      o.levels[static_cast<std::size_t>(DiagnosticCategory::ParserHeuristic)] = heuristics ? 1 : 0;
      const auto out = assemble_source_full(c.source, "t.s", o);
      ASSERT_TRUE(out) << c.source << ": " << out.error().front().message;
      EXPECT_EQ(out->bytes, c.bytes) << c.source;
      std::vector<std::string> said;
      for (const AsmDiagnostic& d : out->diagnostics) said.push_back(d.message);
      const bool expected = heuristics && !c.heuristic.empty();
      EXPECT_EQ(said, expected ? std::vector<std::string>{std::string(c.heuristic)} : std::vector<std::string>{})
          << c.source << " heuristics " << heuristics;
    }
  }
}

TEST(StatementExecution, LabelMacroCallNeedsALabelNamingAMacroWithoutColon) {
  Fresh f;
  define_macro_named(f.a, "mymac");
  // The offsets below index this text: the first mymac is 0 to 5, the second 6 to 11 with its
  // colon at 11, and other is 13 to 18.
  f.a.current_source_text = "mymac\nmymac:\nother\n";
  AsmStatement plain = statement(K::Empty, 0, 5);
  plain.label = label("mymac", 0, 5);
  AsmStatement colon = statement(K::Empty, 6, 12);
  colon.label = label("mymac", 6, 11);
  AsmStatement other = statement(K::Empty, 13, 18);
  other.label = label("other", 13, 18);
  // The same name and span as the plain line, but of kind LabelsOnly. Only an Empty statement can
  // be a label macro call, so the kind alone makes this false.
  AsmStatement labels_only = statement(K::LabelsOnly, 0, 5);
  labels_only.label = label("mymac", 0, 5);
  EXPECT_TRUE(is_label_macro_call(f.a, plain));
  EXPECT_FALSE(is_label_macro_call(f.a, colon));
  EXPECT_FALSE(is_label_macro_call(f.a, other));
  EXPECT_FALSE(is_label_macro_call(f.a, labels_only));
  EXPECT_FALSE(is_label_macro_call(f.a, statement(K::Empty, 0, 5)));
}

TEST(StatementExecution, OperandlessMnemonicOfALabel) {
  Fresh f;
  f.a.current_source_text = "tpf\nstart\n";
  AsmStatement s = statement(K::LabelsOnly, 0, 3);
  s.label = label("tpf", 0, 3);
  // A mnemonic written in the label column is a label; only an OPSYN name of
  // an operandless mnemonic is that instruction.
  EXPECT_EQ(label_as_operandless_mnemonic(f.a, s), std::nullopt);
  // The alias is stored in capitals while the source has "tpf" in small letters, so the lookup
  // folds case. The result is the mnemonic the alias stands for, not the label as written.
  f.a.mnemonic_aliases["TPF"] = "tpf";
  EXPECT_EQ(label_as_operandless_mnemonic(f.a, s), std::optional<std::string>("tpf"));
  s.label = label("start", 4, 9);
  EXPECT_EQ(label_as_operandless_mnemonic(f.a, s), std::nullopt);
  s.label.reset();
  EXPECT_EQ(label_as_operandless_mnemonic(f.a, s), std::nullopt);
}

TEST(DirectiveDispatch, KindsThatDoNothingChangeNothing) {
  // These go straight to execute_operation, which skips the counting and tape work of
  // execute_statement. Whatever changed here would have to come from the executor itself.
  for (const K kind : {K::ColonLabel, K::End, K::Org}) {
    Fresh f;
    DiagnosticSink sink = sink_of();
    execute_operation(f.a, statement(kind, 0, 4), true, sink);
    EXPECT_TRUE(sink.records.empty());
    EXPECT_EQ(section_size(f.a.text), 0u);
    EXPECT_TRUE(f.a.exec.final_pass_records.empty());
    EXPECT_TRUE(f.a.symbols.symbols.empty());
  }
  // A label line that names neither a macro nor a mnemonic holds labels only.
  Fresh f;
  AsmStatement s = statement(K::LabelsOnly, 0, 4);
  s.label = label("here", 0, 4);
  DiagnosticSink sink = sink_of();
  execute_operation(f.a, s, true, sink);
  EXPECT_TRUE(sink.records.empty());
}

// A label line whose label is an OPSYN name of an operandless mnemonic
// assembles that mnemonic, and reports at the statement's span.
TEST(DirectiveDispatch, LabelsOnlyLineAssemblesTheMnemonicItsLabelNames) {
  struct Case {
    std::string_view target;
    std::vector<std::uint8_t> bytes;
    bool reported;
  };
  // nop and rts give their one opcode word. bgnd resolves through its alias too, but ends in a
  // report and leaves no bytes behind.
  const Case cases[] = {{"nop", {0x4E, 0x71}, false}, {"rts", {0x4E, 0x75}, false}, {"bgnd", {}, true}};
  for (const Case& c : cases) {
    Fresh f;
    // The leading line and the two spaces put zz at 4 to 6. A report that used offsets within the
    // mnemonic's own text would start at 0 and fail the check below.
    f.a.current_source_text = "x\n  zz\n";
    f.a.mnemonic_aliases["ZZ"] = std::string(c.target);
    AsmStatement s = statement(K::LabelsOnly, 4, 6);
    s.label = label("zz", 4, 6);
    DiagnosticSink sink = sink_of();
    execute_operation(f.a, s, true, sink);
    EXPECT_EQ(f.a.text.content, c.bytes) << c.target;
    ASSERT_EQ(sink.records.size(), c.reported ? 1u : 0u) << c.target;
    if (c.reported) {
      EXPECT_EQ(sink.records[0].start, 4u);
      EXPECT_EQ(sink.records[0].end, 6u);
    }
  }
}

TEST(DirectiveDispatch, EveryKindHasAnExecutorAndAnUnknownOneSaysWhich) {
  for (std::size_t i = 0; i < kStatementKindCount; ++i) {
    Fresh f;
    DiagnosticSink sink = sink_of();
    // The statements have only a default payload, so this also requires each executor to cope with
    // one. Other reports are allowed; only the message of a missing executor fails the test.
    execute_operation(f.a, statement(static_cast<K>(i), 3, 9), false, sink);
    for (const AsmDiagnostic& d : sink.records) {
      EXPECT_EQ(d.message.find("has no executor"), std::string::npos) << i << ": " << d.message;
    }
  }
  const K unknown = static_cast<K>(kStatementKindCount);
  Fresh f;
  DiagnosticSink sink = sink_of();
  execute_operation(f.a, statement(unknown, 3, 9), false, sink);
  ASSERT_EQ(sink.records.size(), 1u);
  EXPECT_EQ(sink.records[0].message,
            "internal: statement kind " + std::to_string(kStatementKindCount) + " has no executor");
  EXPECT_EQ(sink.records[0].start, 3u);
  EXPECT_EQ(sink.records[0].category, DiagnosticCategory::None);
}

TEST(DirectiveDispatch, BangInstructionRestoresTheOptimisationMask) {
  Fresh f;
  f.a.options.optimisation_mask = 0x1234;
  DiagnosticSink sink = sink_of();
  // "frobnicate" is no instruction, so the mask has to come back even when there is nothing to
  // encode. A mask left changed would alter the optimisation of all later lines.
  execute_operation(f.a, instruction("frobnicate", 0, 4, K::BangInstruction), true, sink);
  EXPECT_EQ(f.a.options.optimisation_mask, 0x1234u);
}

TEST(ExecutionSupport, ReservationPastTheSectionLimitIsReported) {
  Fresh f;
  DiagnosticSink sink = sink_of();
  EXPECT_TRUE(reserve_bytes(f.a, 16, 0, 1, sink));
  EXPECT_EQ(section_size(f.a.text), 16u);
  // 0x10000000 is 268435456 bytes, exactly 256 MiB. With 16 bytes already in the section the total
  // passes the limit by 16. The message gives the size of the request, not the excess.
  EXPECT_FALSE(reserve_bytes(f.a, 0x10000000, 4, 9, sink));
  ASSERT_EQ(sink.records.size(), 1u);
  EXPECT_EQ(sink.records[0].message,
            "section exceeds the 256 MiB limit (needs 268435456 more bytes) — no 68k program is this large, so the "
            "source or its inputs are malformed");
  EXPECT_EQ(sink.records[0].category, DiagnosticCategory::LayoutError);
  EXPECT_EQ(sink.records[0].start, 4u);
  // A refused reservation adds nothing, not even the part that would have fitted, so the section
  // is still usable and the alignment below can take it from 16 to 32.
  EXPECT_EQ(section_size(f.a.text), 16u);
  EXPECT_TRUE(align_or_report(f.a, 32, 0, 1, sink));
  EXPECT_EQ(section_size(f.a.text), 32u);
}

TEST(ExecutionSupport, FillOperandsFallBackToZeroInTheFinalPassOnly) {
  Fresh f;
  ExprNode name;
  name.kind = ExprKind::GlobalName;
  name.name = "nowhere";
  name.start = 5;
  name.end = 12;
  ExprNode seven;
  seven.int_value = 7;
  EvalContext context = new_eval_context(f.a, true);
  DiagnosticSink sink = sink_of();
  EXPECT_EQ(eval_fill_word(context, true, sink, "t.s", seven), 7);
  // The context is a final-pass one throughout; it is the flag argument that decides whether the
  // fallback is reported. With false the unknown name quietly gives 0, since an earlier pass may
  // simply not know it yet.
  EXPECT_EQ(eval_fill_word(context, false, sink, "t.s", name), 0);
  EXPECT_TRUE(sink.records.empty());
  EXPECT_EQ(eval_fill_word(context, true, sink, "t.s", name), 0);
  // The word and byte versions share the fallback but name different directives: the word is the
  // fill of ALIGN, the byte that of RORG.
  EXPECT_EQ(eval_fill_byte(context, true, sink, "t.s", name), 0);
  ASSERT_EQ(sink.records.size(), 2u);
  EXPECT_EQ(sink.records[0].message, "ALIGN fill does not evaluate to a constant; using 0");
  EXPECT_EQ(sink.records[1].message, "RORG fill does not evaluate to a constant; using 0");
  EXPECT_EQ(sink.records[0].category, DiagnosticCategory::ExprFallback);
  EXPECT_EQ(sink.records[0].start, 5u);
}

TEST(ExecutionSupport, DefinitionNameAndRelocatableTerms) {
  Fresh f;
  f.a.scope_label = "outer";
  AsmStatement own = statement(K::Equate, 0, 4);
  NamedValuePayload p;
  p.name = "size";
  own.payload = std::move(p);
  own.label = label("ignored", 0, 1);
  // The name in the payload wins over the label on the same line. The label is used only when the
  // payload's name is empty, as in the Assign below.
  EXPECT_EQ(definition_name(f.a, own), std::optional<std::string>("size"));
  AsmStatement global = statement(K::Assign, 0, 4);
  global.payload = NamedValuePayload{};
  global.label = label("count", 0, 5);
  EXPECT_EQ(definition_name(f.a, global), std::optional<std::string>("count"));
  global.label->is_local = true;
  // A local label is qualified with the current scope label, so the same local name under another
  // global label gives a different definition.
  EXPECT_EQ(definition_name(f.a, global), std::optional<std::string>(qualify_local_name("outer", "count", false)));
  global.label.reset();
  EXPECT_EQ(definition_name(f.a, global), std::nullopt);
  AsmStatement other = statement(K::Data, 0, 4);
  other.label = label("count", 0, 5);
  // Data is not a defining kind: its label marks a position, so there is no definition name even
  // though a label is present.
  EXPECT_EQ(definition_name(f.a, other), std::nullopt);

  testing::define_label(f.a, "code", 4);
  DiagnosticSink sink = sink_of();
  // "plain" has the same value, 4, as the label "code". Only the section differs, so the checks
  // below show that the section and not the value makes a term relocatable. An unknown name counts
  // as not relocatable.
  define_symbol(f.a.symbols, "plain", 4, SymbolSection::absolute(), 0, 0, 0, sink, "t.s", false, false);
  EXPECT_TRUE(is_relocatable_term(f.a, SymbolTerm{SymbolTerm::Kind::Location, 1, ""}));
  EXPECT_TRUE(is_relocatable_term(f.a, SymbolTerm{SymbolTerm::Kind::Global, 1, "code"}));
  EXPECT_FALSE(is_relocatable_term(f.a, SymbolTerm{SymbolTerm::Kind::Global, 1, "plain"}));
  EXPECT_FALSE(is_relocatable_term(f.a, SymbolTerm{SymbolTerm::Kind::Global, 1, "missing"}));
}

TEST(ExecutionSupport, TapeItemClassesByKind) {
  std::string classes;
  for (std::size_t k = 0; k < kStatementKindCount; ++k) {
    // The digit at position k is the class of the kind with code k. Adding or reordering kinds
    // shifts the digits, and the expected string must then change at the same position.
    classes += static_cast<char>('0' + statement_emission_class(static_cast<K>(k)));
  }
  EXPECT_EQ(classes,
            "22111112222222211111111222222222222222222222222222222222222222202212211022");
}

TEST(ExecutionSupport, PassRecordsCompareInOrder) {
  PassRecord a3;
  a3.kind = pass_record::kAlignmentLog;
  a3.value = 1;
  PassRecord b3 = a3;
  b3.value = 2;
  const std::vector<PassRecord> one{a3, b3};
  const std::vector<PassRecord> swapped{b3, a3};
  // The last argument is how many leading records to compare. With 1, the longer list equals the
  // one-record list because both start with a3; with 2 the shorter list has too few records, and
  // the answer is false instead of a read past its end.
  EXPECT_TRUE(pass_records_equal(one, one, 2));
  EXPECT_FALSE(pass_records_equal(one, swapped, 2));
  EXPECT_TRUE(pass_records_equal(one, std::vector<PassRecord>{a3}, 1));
  EXPECT_FALSE(pass_records_equal(one, std::vector<PassRecord>{a3}, 2));
}

// Statements start at 0, 10 and 70; the conditional at 10 holds one at 20 in its then arm and one
// at 40 in its else arm. The label "first" occurs at both 0 and 40, which the label test relies
// on.
std::vector<AsmStatement> nested_list() {
  std::vector<AsmStatement> list;
  AsmStatement first = statement(K::Comment, 0, 4);
  first.label = label("first", 0, 5);
  list.push_back(std::move(first));
  AsmStatement block = statement(K::Conditional, 10, 60);
  ConditionalPayload c;
  c.block = std::make_unique<ConditionalBlock>();
  AsmStatement inner = statement(K::Comment, 20, 24);
  inner.label = label("inner", 20, 25);
  c.block->then_body.push_back(std::move(inner));
  AsmStatement late = statement(K::Comment, 40, 44);
  late.label = label("first", 40, 45);
  c.block->else_body.push_back(std::move(late));
  block.payload = std::move(c);
  list.push_back(std::move(block));
  list.push_back(statement(K::Comment, 70, 74));
  return list;
}

TEST(ExecutionSupport, LabelValuesComeFromNestedStatementsTheLaterWinning) {
  const std::vector<AsmStatement> list = nested_list();
  // The keys are statement start offsets. "first" gets 1 from offset 0 and then 3 from offset 40,
  // and "inner" gets 2. The statement at 70 has a key but no label, so its 4 appears nowhere.
  const std::unordered_map<std::uint32_t, int> keys{{0, 1}, {20, 2}, {40, 3}, {70, 4}};
  std::map<std::string, int> out;
  collect_labels_at_positions<int>(list, keys, out);
  EXPECT_EQ(out, (std::map<std::string, int>{{"first", 3}, {"inner", 2}}));
}

TEST(ExecutionSupport, StatementsFromAnOffsetAreDropped) {
  std::vector<AsmStatement> list = nested_list();
  // The cut at 30 falls inside the conditional. The block starts at 10 and stays, but is trimmed
  // within: the statement at 20 survives, while those at 40 and 70 go.
  drop_statements_from(list, 30);
  ASSERT_EQ(list.size(), 2u);
  const auto& block = *std::get<ConditionalPayload>(list[1].payload).block;
  EXPECT_EQ(block.then_body.size(), 1u);
  EXPECT_TRUE(block.else_body.empty());

  std::vector<AsmStatement> all = nested_list();
  truncate_statements_at(all, 0);
  EXPECT_TRUE(all.empty());
  std::vector<AsmStatement> top = nested_list();
  // The bound is inclusive: the block that starts exactly at 10 is removed whole, and only the
  // statement at 0 is left.
  truncate_statements_at(top, 10);
  EXPECT_EQ(top.size(), 1u);
}

TEST(ExecutionSupport, QueuedMessagesReachTheCallbackInOrderOnce) {
  Fresh f;
  std::vector<std::string> seen;
  f.a.options.on_message = [&](std::string_view t) { seen.emplace_back(t); };
  f.a.exec.message_queue = {"one", "two"};
  deliver_queued_messages(f.a);
  // The second call finds the queue already emptied and must deliver nothing, otherwise each
  // message would appear twice in seen.
  deliver_queued_messages(f.a);
  EXPECT_EQ(seen, (std::vector<std::string>{"one", "two"}));
  EXPECT_TRUE(f.a.exec.message_queue.empty());
}

TEST(ExecutionSupport, IncludeOnceSetIsInstalledWithItsWorkingCopy) {
  Fresh f;
  attach_include_once_set(f.a, PathSet{"a.s"});
  EXPECT_FALSE(f.a.exec.include_once_flag);  // only a registry that lists the main source turns it on
  EXPECT_EQ(f.a.exec.include_once, (std::optional<PathSet>{PathSet{"a.s"}}));
  EXPECT_EQ(f.a.exec.include_once_working, f.a.exec.include_once);
  // Sets attached one after another add up in include_once, so a.s is still there, while the
  // working copy holds only the set attached last. Attaching nullopt then clears the registry and
  // the flag.
  attach_include_once_set(f.a, PathSet{"t.s"});
  EXPECT_TRUE(f.a.exec.include_once_flag);
  EXPECT_TRUE(f.a.exec.include_once_active);
  EXPECT_EQ(f.a.exec.include_once, (std::optional<PathSet>{PathSet{"a.s", "t.s"}}));
  EXPECT_EQ(f.a.exec.include_once_working, (std::optional<PathSet>{PathSet{"t.s"}}));
  attach_include_once_set(f.a, std::nullopt);
  EXPECT_FALSE(f.a.exec.include_once_flag);
  EXPECT_FALSE(f.a.exec.include_once.has_value());
}

AsmOperand operand_at(std::uint32_t start, std::uint32_t end) {
  AsmOperand op;
  op.start = start;
  op.end = end;
  return op;
}

TEST(ExecutionSupport, OperandTextsLoseCommentsAndAngleBrackets) {
  struct Case {
    std::string source;
    std::string_view expected;
  };
  // A semicolon starts a comment only outside quotes, so "';' ,x" is kept whole. A star does so
  // only at the start of the operand: "*+4" becomes empty but "2*3" stays. Angle brackets go only
  // as a pair, which leaves a lone "<" as it is.
  const Case cases[] = {
      {"  (a0)+ ;c", "(a0)+"},   {"<1,2,3>", "1,2,3"},      {"2*3", "2*3"},       {"*+4", ""},
      {" \t* comment", ""},      {"';' ,x", "';' ,x"},      {"\"a;b\";c", "\"a;b\""}, {"< x >", "x"},
      {"<", "<"},                {"d0 \t\r\n", "d0"},       {"'*'", "'*'"},
  };
  for (const Case& c : cases) {
    const AsmOperand op = operand_at(0, static_cast<std::uint32_t>(c.source.size()));
    EXPECT_EQ(operand_texts(std::span(&op, 1), c.source), std::vector<std::string>{std::string(c.expected)})
        << c.source;
  }
  // Four bytes, with a two-byte character at 1 and 2. The spans below are reversed (3 to 2), past
  // the end (0 to 99) and starting inside that character (2 to 4); each gives an empty text
  // instead of a failure.
  const std::string utf8 = "x\xC3\xA9y";
  const AsmOperand bad[] = {operand_at(3, 2), operand_at(0, 99), operand_at(2, 4)};
  EXPECT_EQ(operand_texts(bad, utf8), (std::vector<std::string>{"", "", ""}));
}

TEST(ExecutionSupport, UnresolvedRegisterAliasUntilItsDefinition) {
  Fresh f;
  f.a.declared_alias_names = {"FOO", "bar"};
  // Registers, numbers and undeclared names such as za3 are passed over. "foo.l" matches the
  // declared FOO once its size suffix and case are set aside, and it is returned as it was
  // written.
  const std::vector<std::string_view> words{"d0", "$10", "sp", ".x", "@", "A7", "r15", "za3", "foo.l", "bar"};
  EXPECT_EQ(first_unresolved_equr_name(words, f.a), std::optional<std::string_view>("foo.l"));
  f.a.exec.register_aliases.emplace("FOO", 3);
  EXPECT_EQ(first_unresolved_equr_name(words, f.a), std::optional<std::string_view>("bar"));
  // An ordinary symbol resolves the name just as a register alias does, so defining bar as a label
  // clears the last open name.
  testing::define_label(f.a, "bar", 0);
  EXPECT_EQ(first_unresolved_equr_name(words, f.a), std::nullopt);
  const std::vector<std::string_view> other{"baz", "r16"};
  EXPECT_EQ(first_unresolved_equr_name(other, f.a), std::nullopt);
}

TEST(ExecutionSupport, PrefixSumsWrapAndStartAtZero) {
  // Each result has one entry more than its list, starting at 0: {2, 3, -1} gives 0, 2, 5, 4, and
  // the empty list gives just 0. Adding 1 to 0x7FFFFFFF wraps to the smallest 32-bit value.
  const std::vector<std::vector<std::int32_t>> lists{{}, {2, 3, -1}, {0x7FFFFFFF, 1}};
  const auto sums = prefix_sums_per_list(lists);
  ASSERT_EQ(sums.size(), 3u);
  EXPECT_EQ(sums[0], std::vector<std::int32_t>{0});
  EXPECT_EQ(sums[1], (std::vector<std::int32_t>{0, 2, 5, 4}));
  EXPECT_EQ(sums[2], (std::vector<std::int32_t>{0, 0x7FFFFFFF, std::numeric_limits<std::int32_t>::min()}));
  const std::vector<std::vector<std::int32_t>> deltas{{4, -2}, {}, {1, 1, 1}};
  const auto trees = fenwick_trees_per_list(deltas);
  ASSERT_EQ(trees.size(), 3u);
  // Building many trees in one call must give the same as building each alone, with the empty list
  // in the middle keeping its place.
  for (std::size_t i = 0; i < deltas.size(); ++i) EXPECT_EQ(trees[i], build_fenwick_tree(deltas[i]));
}

TEST(ExecutionSupport, SymbolStatesAndCapturedStringBytes) {
  Fresh f;
  testing::define_label(f.a, "here", 6);
  // "gone" is declared global without ever being defined. Its state must keep the two facts apart:
  // the tag says there is no such symbol, while pending_global is still true.
  f.a.symbols.pending_globals.insert("gone");
  const std::vector<std::string> names{"here", "gone"};
  const auto states = symbol_states_of_names(f.a.symbols, names);
  EXPECT_EQ(states[0].section.tag, SymbolSection::kText);
  EXPECT_EQ(states[0].value, 6u);
  EXPECT_FALSE(states[0].pending_global);
  EXPECT_EQ(states[1].section.tag, kNoSuchSymbolTag);
  EXPECT_TRUE(states[1].pending_global);

  // The first two numbers together form the key. Byte positions count from 1, so position 2 of
  // "ab" is 'b' and position 9, past the end, reads as 0. No captured value, or no matching key,
  // gives nullopt; the pair 2, 1 does not match 1, 2.
  const std::vector<CapturedString> values{{1, 2, StringValue::from_bytes("ab")}, {3, 4, std::nullopt}};
  EXPECT_EQ(captured_string_byte(values, 1, 2, 2), std::optional<std::uint8_t>('b'));
  EXPECT_EQ(captured_string_byte(values, 1, 2, 9), std::optional<std::uint8_t>(0));
  EXPECT_EQ(captured_string_byte(values, 3, 4, 1), std::nullopt);
  EXPECT_EQ(captured_string_byte(values, 2, 1, 1), std::nullopt);
}

// A predicate for definition_depends_on that looks at one node. It needs no context, so the tests
// pass nullptr.
bool names_x(const ExprNode& node, const void*) { return node.kind == ExprKind::GlobalName && node.name == "x"; }

TEST(ExecutionSupport, ReplayPredicatesLookIntoReptBodies) {
  AsmStatement equ = statement(K::Equate, 0, 1);
  NamedValuePayload p;
  p.value.kind = ExprKind::GlobalName;
  p.value.name = "x";
  equ.payload = std::move(p);
  AsmStatement rept = statement(K::Repeat, 0, 9);
  BodyPayload body;
  body.body.push_back(std::move(equ));
  body.body.push_back(statement(K::IncludeDirectory, 2, 3));
  rept.payload = std::move(body);
  // Neither property belongs to the Repeat itself: the reference to x sits in the value of the
  // Equate inside its body, and the include directory is a second statement there. Both functions
  // must descend into the body to find them.
  EXPECT_TRUE(definition_depends_on(rept, names_x, nullptr));
  EXPECT_TRUE(defines_macro_or_incdir(rept));
  AsmStatement empty_rept = statement(K::Repeat, 0, 9);
  empty_rept.payload = BodyPayload{};
  // The same kind with nothing in its body is false for both questions, which shows that the
  // answers above came from the contents.
  EXPECT_FALSE(definition_depends_on(empty_rept, names_x, nullptr));
  EXPECT_FALSE(defines_macro_or_incdir(empty_rept));
  EXPECT_FALSE(definition_depends_on(statement(K::Data, 0, 1), names_x, nullptr));
  EXPECT_TRUE(defines_macro_or_incdir(statement(K::MacroDefinition, 0, 1)));
}

}  // namespace
}  // namespace vq::assembler
