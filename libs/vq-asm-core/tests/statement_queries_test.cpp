// Walks over expressions and statements, directive arguments with their
// fallbacks, REPT counts, body texts, and the symbol and substitution
// events of the pass logs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assembler_fixture.hpp"
#include "directive_source.hpp"
#include "test_support.hpp"
#include "vq/assembler/directive_args.hpp"
#include "vq/assembler/entry_points.hpp"
#include "vq/assembler/eval_context.hpp"
#include "vq/assembler/statement_queries.hpp"
#include "vq/assembler/symbol_events.hpp"

namespace vq::assembler {
namespace {

using testing::Fresh;
using K = StatementKindCode;

// The argument goes into the node's name and not into a child node, which is why a walk for global
// names does not meet it. The span is four characters from at, whatever the length of text, so a
// test that checks positions has to pass at.
ExprNode function(MacroOperatorKind kind, std::string_view text, std::uint32_t at = 0) {
  ExprNode n = ExprNode::leaf(ExprKind::MacroOperator, at, at + 4);
  n.op = static_cast<std::uint8_t>(kind);
  n.operand_count = 1;
  n.name = text;
  return n;
}

// Both helpers use the span 0 to 1, so nodes built with them cannot be told apart by position.
ExprNode global(std::string_view name) { return ExprNode::named(ExprKind::GlobalName, name, 0, 1); }
ExprNode one(std::int64_t v) { return ExprNode::int_literal(v, 0, 1); }

// The function is found at the right of a sum and under a negation, so the walk has to go down
// into both operator forms.
TEST(ExpressionQueries, ReferencedOutsideArguments) {
  EXPECT_TRUE(expression_uses_referenced(
      ExprNode::binary(BinaryOp::Add, one(1), function(MacroOperatorKind::Referenced, "x"))));
  EXPECT_FALSE(expression_uses_referenced(function(MacroOperatorKind::Defined, "x")));
  EXPECT_TRUE(expression_uses_referenced(ExprNode::unary(UnaryOp::Neg, function(MacroOperatorKind::Referenced, "x"), 0)));
  // The node kind decides and not the spelling: a symbol that happens to be called REFERENCED is a
  // plain global name.
  EXPECT_FALSE(expression_uses_referenced(global("REFERENCED")));
}

// Names are compared whole and without regard to case: Count matches COUNT and count, but not
// Counter. A local of the same spelling is another symbol and does not count.
TEST(ExpressionQueries, MentionsAnyIgnoresCaseButNotLocalsOrArguments) {
  const std::vector<std::string> names{"Count"};
  EXPECT_TRUE(expression_mentions_any(ExprNode::binary(BinaryOp::Mul, global("COUNT"), one(2)), names));
  EXPECT_FALSE(expression_mentions_any(ExprNode::named(ExprKind::LocalName, "count", 0, 6), names));
  EXPECT_FALSE(expression_mentions_any(function(MacroOperatorKind::Defined, "Count"), names));
  EXPECT_FALSE(expression_mentions_any(global("Counter"), names));
  // The high-word and low-byte forms end the walk, as the function forms do.
  EXPECT_FALSE(expression_mentions_any(ExprNode::wrap(ExprKind::HighWord, global("COUNT"), 0), names));
  EXPECT_TRUE(expression_mentions_any(ExprNode::unary(UnaryOp::Neg, global("count"), 0), names));
}

// The order of the paths is part of the result: operands from left to right, a REPT count before
// its body, and the body in statement order.
TEST(ExpressionQueries, FilesizePathsInOrderFromStatementsAndBodies) {
  std::vector<std::string> paths;
  collect_filesize_paths(
      ExprNode::binary(BinaryOp::Add, function(MacroOperatorKind::Filesize, "a.bin"),
                       function(MacroOperatorKind::Filesize, "b.bin")),
      paths);
  EXPECT_EQ(paths, (std::vector<std::string>{"a.bin", "b.bin"}));

  // REPT count, then its body: a DS inside and a DC.
  AsmStatement rept(K::Repeat, 0, 10);
  // The body is filled first and moved into the statement last. After the move at the end this
  // variable must not be used again.
  BodyPayload body;
  body.value = function(MacroOperatorKind::Filesize, "count.bin");
  AsmStatement ds(K::Reserve, 2, 4);
  ds.payload = ExprPayload{function(MacroOperatorKind::Filesize, "ds.bin")};
  body.body.push_back(std::move(ds));
  AsmStatement dc(K::Data, 5, 6);
  ExprListPayload values;
  values.values.push_back(one(1));
  // The path stands second in the list, behind a literal, so a walk that looked at the first value
  // alone would miss it.
  values.values.push_back(function(MacroOperatorKind::Filesize, "dc.bin"));
  dc.payload = std::move(values);
  body.body.push_back(std::move(dc));
  rept.payload = std::move(body);
  // The vector still holds a.bin and b.bin from the check above. It is emptied so that the
  // comparison sees just what the statement walk finds.
  paths.clear();
  collect_statement_filesize_paths(rept, paths);
  EXPECT_EQ(paths, (std::vector<std::string>{"count.bin", "ds.bin", "dc.bin"}));
}

// The sum has four leaves and three recorded values: size gives 12, the local n gives 3 and the
// function gives -1. The label code belongs to a section, so it is left out.
TEST(ExpressionQueries, RecordedValuesOfAbsoluteNamesAndFunctions) {
  Fresh f;
  DiagnosticSink sink = new_diagnostic_sink(kDefaultDiagnosticLevels);
  define_symbol(f.a.symbols, "size", 12, SymbolSection::absolute(), 0, 0, 0, sink, "t.s", false, false);
  testing::define_label(f.a, "code", 4);
  // The local is stored under its qualified name, while the expression below says just n. The two
  // meet through the capture's scope, which has to be main before the recording starts.
  define_symbol(f.a.symbols, qualify_local_name("main", "n", false), 3, SymbolSection::absolute(), 0, 0, 0, sink,
                "t.s", false, false);
  ReplayCapture capture;
  capture.scope = "main";
  ExprNode e = ExprNode::binary(
      BinaryOp::Add, ExprNode::binary(BinaryOp::Add, global("size"), global("code")),
      ExprNode::binary(BinaryOp::Add, ExprNode::named(ExprKind::LocalName, "n", 0, 1),
                       function(MacroOperatorKind::Defined, "size", 20)));
  record_expression_symbol_values(f.a, e, capture);
  ASSERT_EQ(capture.recorded_values.size(), 3u);
  EXPECT_EQ(capture.recorded_values[0].value, 12);
  EXPECT_EQ(capture.recorded_values[1].value, 3);
  // The third record is recognised by position: 20 is the start given to the function node, while
  // the other leaves start at 0.
  EXPECT_EQ(capture.recorded_values[2].start, 20u);
  EXPECT_EQ(capture.recorded_values[2].kind, ExprValue::Kind::Int);
  EXPECT_EQ(capture.recorded_values[2].value, -1);  // the evaluator's true
}

// A flat chain is as deep as it is long: every walk keeps its own stack.
TEST(ExpressionQueries, LongChainsOnASmallStack) {
  // The flag is set as the last step inside the callback and checked outside it. It stays false if
  // the callback never gets that far, so an early end cannot pass as success.
  bool ok = false;
  const bool started = testing::run_on_small_stack([&] {
    Fresh f;
    ExprNode chain = one(0);
    // Each round makes the whole chain so far the left operand of a new sum, which gives a tree
    // that leans left with 199999 additions. The chain is moved in each time, as copying it would
    // repeat the work for the full length on every round.
    for (int i = 1; i < 200000; ++i) chain = ExprNode::binary(BinaryOp::Add, std::move(chain), one(i));
    chain = ExprNode::binary(BinaryOp::Add, std::move(chain), function(MacroOperatorKind::Filesize, "z.bin"));
    std::vector<std::string> paths;
    collect_filesize_paths(chain, paths);
    const std::vector<std::string> names{"nothing"};
    ReplayCapture capture;
    record_expression_symbol_values(f.a, chain, capture);
    // The 200000 literals record nothing, so the one recorded value comes from the function at the
    // right of the root. The chain is a local of the callback, so its destruction has to manage
    // with the small stack too.
    ok = paths.size() == 1 && !expression_mentions_any(chain, names) && !expression_uses_referenced(chain) &&
         capture.recorded_values.size() == 1;
  });
  ASSERT_TRUE(started);
  EXPECT_TRUE(ok);
}

TEST(StatementQueries, NestedBodiesDeepOnASmallStack) {
  bool ok = false;
  const bool started = testing::run_on_small_stack([&] {
    std::vector<AsmStatement> top;
    // Points at the innermost REPT so far. The pointer stays good because top and each body
    // receive one statement and are not added to again; a second push into the same vector could
    // move the statement it points to.
    AsmStatement* at = nullptr;
    for (std::uint32_t depth = 0; depth < 20000; ++depth) {
      AsmStatement rept(K::Repeat, depth, depth + 1);
      rept.payload = BodyPayload{one(1), {}};
      if (at == nullptr) {
        top.push_back(std::move(rept));
        at = &top.back();
      } else {
        auto& body = std::get<BodyPayload>(at->payload).body;
        body.push_back(std::move(rept));
        at = &body.back();
      }
    }
    AsmLabel l;
    l.name = "deep";
    // The label sits on the innermost REPT alone. That statement starts at 19999, the last value
    // of depth, which is the position looked up below.
    at->label = l;
    std::map<std::string, int> names;
    collect_labels_at_positions<int>(top, {{19999u, 7}}, names);
    std::vector<std::string> paths;
    collect_statement_filesize_paths(top.front(), paths);
    // Comparing the whole map also shows that no other level added a name. The path list stays
    // empty, but the walk still has to pass through all 20000 levels to find that out.
    ok = names == std::map<std::string, int>{{"deep", 7}} && paths.empty();
  });
  ASSERT_TRUE(started);
  EXPECT_TRUE(ok);
}

TEST(DirectiveArguments, FallbackValueWithItsWarning) {
  Fresh f;
  const EvalContext c = new_eval_context(f.a, true);
  DiagnosticSink sink = new_diagnostic_sink(kDefaultDiagnosticLevels);
  // The span 6 to 13 is what the warning has to carry; its start is checked below.
  const ExprNode undefined = ExprNode::named(ExprKind::GlobalName, "nowhere", 6, 13);
  EXPECT_EQ(eval_or_default(c, undefined, 2, "ALIGN", true, sink, "t.s"), 2);
  ASSERT_EQ(sink.records.size(), 1u);
  EXPECT_EQ(sink.records[0].message, "ALIGN does not evaluate to a constant; using 2");
  EXPECT_EQ(sink.records[0].severity, Severity::Warning);
  EXPECT_EQ(sink.records[0].start, 6u);
  // With the warning switched off the fallback is still returned. The record count at the end of
  // the test shows that this call stayed silent.
  EXPECT_EQ(eval_or_default(c, undefined, 1, ".balign", false, sink, "t.s"), 1);
  EXPECT_EQ(eval_or_default(c, one(8), 2, "ALIGN", true, sink, "t.s"), 8);
  // Level 0 silences the category but does not change the value returned. One record at the end
  // therefore covers the three calls made after the first warning.
  sink.levels[static_cast<std::size_t>(DiagnosticCategory::ExprFallback)] = 0;
  EXPECT_EQ(eval_or_default(c, undefined, 0, "RORG", true, sink, "t.s"), 0);
  EXPECT_EQ(sink.records.size(), 1u);
}

// Two steps are tested apart: clamping a number that is known, then turning an evaluated value
// into a count or a diagnostic.
TEST(DirectiveArguments, ReptCounts) {
  struct Case {
    std::int64_t count;
    std::int64_t result;
    bool too_large;
  };
  // 1048576 is the largest count that passes. One more gives 0 with an error and is not cut down
  // to the limit, while a negative count becomes 0 without a message.
  for (const Case c : {Case{1048576, 1048576, false}, Case{1048577, 0, true}, Case{-5, 0, false}, Case{0, 0, false}}) {
    DiagnosticSink sink = new_diagnostic_sink(kDefaultDiagnosticLevels);
    EXPECT_EQ(clamp_rept_count(c.count, sink, "t.s", 1, 2), c.result) << c.count;
    EXPECT_EQ(sink.records.size(), c.too_large ? 1u : 0u) << c.count;
    if (c.too_large) {
      EXPECT_EQ(sink.records[0].message, "REPT count too large");
    }
  }
  DiagnosticSink sink = new_diagnostic_sink(kDefaultDiagnosticLevels);
  EXPECT_TRUE(rept_count_value(ExprValue::integer(3), true, sink, "t.s", 0, 1).ok);
  // A pending value is no count yet, but with the flag false it is not reported. The same value
  // with the flag true gives the first of the messages below.
  EXPECT_FALSE(rept_count_value(ExprValue::pending(), false, sink, "t.s", 0, 1).ok);
  EXPECT_TRUE(sink.records.empty());
  EXPECT_FALSE(rept_count_value(ExprValue::pending(), true, sink, "t.s", 0, 1).ok);
  EXPECT_FALSE(rept_count_value(ExprValue::failure("division by zero"), true, sink, "t.s", 0, 1).ok);
  EXPECT_FALSE(rept_count_value(ExprValue::reloc(SymbolSection{}, 4), true, sink, "t.s", 0, 1).ok);
  // The records follow the order of the calls: pending, failure, relocatable. A failure keeps its
  // own text and the expression category, while a pending value gets the REPT message as a macro
  // error.
  ASSERT_EQ(sink.records.size(), 3u);
  EXPECT_EQ(sink.records[0].message, "forward REPT count must resolve to an absolute integer");
  EXPECT_EQ(sink.records[0].category, DiagnosticCategory::MacroError);
  EXPECT_EQ(sink.records[1].message, "division by zero");
  EXPECT_EQ(sink.records[1].category, DiagnosticCategory::ExprError);
}

TEST(DirectiveArguments, BodyTextFromTheLineStart) {
  // The second line starts at offset 10 and its dc.w at 15, behind the label. The text has to
  // begin at 10, or the label would be lost when the body is read again.
  const std::string text = "x: rept 2\nlab: dc.w 1\n dc.w 2\n endr\n";
  std::vector<AsmStatement> body;
  body.emplace_back(K::Data, 15, 21);  // "dc.w 1", after its label
  body.emplace_back(K::Data, 23, 29);
  // A count of 1 takes the text from offset 10 up to 21, the end of the first statement. With 2 it
  // runs on to 29, and the line break between the two is kept as it stands in the source.
  EXPECT_EQ(statements_source_text(body, 1, text), "\nlab: dc.w 1");
  EXPECT_EQ(statements_source_text(body, 2, text), "\nlab: dc.w 1\n dc.w 2");
  EXPECT_EQ(statements_source_text(body, 0, text), "");
  // Lines that a carriage return alone ends.
  EXPECT_EQ(statements_source_text(body, 2, "x: rept 2\rlab: dc.w 1\r dc.w 2\r endr\r"), "\nlab: dc.w 1\r dc.w 2");
  std::vector<AsmStatement> first;
  // On the first line there is no line break to go back to, so the text starts at offset 0. The
  // result still opens with a newline, which is therefore put in front and not taken from the
  // source.
  first.emplace_back(K::Data, 3, 9);
  EXPECT_EQ(statements_source_text(first, 1, text), "\nx: rept 2");
  std::vector<AsmStatement> broken;
  // The start lies behind the end. Such a span has to give an empty text and not a slice of
  // negative length.
  broken.emplace_back(K::Data, 20, 5);
  EXPECT_EQ(statements_source_text(broken, 1, text), "");
}

// Reads the log of the first pass. Substitutions made with the final flag go to the other log and
// do not show up here.
std::vector<PassRecord> substitution_events(const Assembler& a) {
  std::vector<PassRecord> out;
  for (const PassRecord& r : a.exec.first_pass_records) {
    if (r.kind == pass_record::kSubstitution) out.push_back(r);
  }
  return out;
}

TEST(ValueSubstitution, DevpacDialectsOnly) {
  AsmOptions o = testing::fully_optimised();
  o.dialect = AsmDialect::Devpac3;
  Fresh f(o);
  DiagnosticSink sink = new_diagnostic_sink(kDefaultDiagnosticLevels);
  define_symbol(f.a.symbols, "SIZE", 12, SymbolSection::absolute(), 0, 0, 0, sink, "t.s", false, false);
  // All 32 bits are set, so the digits put in below show that the value is written unsigned, as
  // 4294967295 and not as -1.
  define_symbol(f.a.symbols, "MINUS", 0xFFFFFFFF, SymbolSection::absolute(), 0, 0, 0, sink, "t.s", false, false);
  testing::define_label(f.a, "code", 4);
  EXPECT_EQ(substitute_symbol_values(f.a, "dc.b \\<SIZE>", false), "dc.b 12");
  std::vector<PassRecord> events = substitution_events(f.a);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].outcome, 1);
  EXPECT_EQ(events[0].value, 12);

  // A name without a usable value is replaced by nothing. The spaces on both sides of the code
  // marker stay, which is why two of them stand before the number.
  EXPECT_EQ(substitute_symbol_values(f.a, "x\\<none>y \\<code> \\<MINUS>", false), "xy  4294967295");
  events = substitution_events(f.a);
  // The log goes on from the call above: one event from there and three from this text, in the
  // order of the markers. A name that gives no value is logged too, with outcome 0.
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[1].outcome, 0);
  EXPECT_EQ(events[2].outcome, 0);  // a section's symbol is no value
  EXPECT_EQ(events[3].outcome, 1);

  // A marker without its closing bracket and a text without a marker both come back byte for byte
  // and leave no event, so the log must keep this length.
  const std::size_t before = f.a.exec.first_pass_records.size();
  EXPECT_EQ(substitute_symbol_values(f.a, "a \\<SIZE b", false), "a \\<SIZE b");
  EXPECT_EQ(substitute_symbol_values(f.a, "no marker \xE9", false), "no marker \xE9");
  EXPECT_EQ(f.a.exec.first_pass_records.size(), before);
  // Once it works, each byte becomes the character of its code.
  EXPECT_EQ(substitute_symbol_values(f.a, "\xE9\\<SIZE>", true), "\xC3\xA9" "12");
  // The flag chooses the log: this is the first call that passes true, and its event lands among
  // the final pass records.
  EXPECT_EQ(f.a.exec.final_pass_records.size(), 1u);

  AsmOptions v = testing::fully_optimised();
  v.dialect = AsmDialect::Vasm;
  Fresh g(v);
  define_symbol(g.a.symbols, "SIZE", 12, SymbolSection::absolute(), 0, 0, 0, sink, "t.s", false, false);
  EXPECT_EQ(substitute_symbol_values(g.a, "dc.b \\<SIZE>", false), "dc.b \\<SIZE>");
  EXPECT_TRUE(g.a.exec.first_pass_records.empty());
}

// One call can write to two places, the pass log and the label records. The steps below show which
// of them the final flag and the suppress switch turn off.
TEST(SymbolEvents, DefinitionEventAndLabelRecord) {
  Fresh f;
  DiagnosticSink sink = new_diagnostic_sink(kDefaultDiagnosticLevels);
  // A name that is not in the symbol table has no value to log, so nothing is written.
  log_symbol_definition(f.a, false, "unknown");
  EXPECT_TRUE(f.a.exec.first_pass_records.empty());
  define_symbol(f.a.symbols, "RS_LABEL", 6, SymbolSection::absolute(), 0, 0, 0, sink, "t.s", false, false);
  log_symbol_definition(f.a, false, "RS_LABEL");
  ASSERT_EQ(f.a.exec.first_pass_records.size(), 1u);
  EXPECT_EQ(f.a.exec.first_pass_records[0].value, 6);
  EXPECT_EQ(f.a.exec.first_pass_records[0].name, "RS_LABEL");
  ASSERT_EQ(f.a.label_records.size(), 1u);
  EXPECT_EQ(f.a.label_records[0].type, 1);
  EXPECT_EQ(f.a.label_records[0].name, "RS_LABEL");
  log_symbol_definition(f.a, true, "RS_LABEL");
  EXPECT_EQ(f.a.exec.final_pass_records.size(), 1u);
  // The switch stops the label record but not the event. The last two checks show this: still one
  // record, yet a second entry in the first pass log.
  f.a.exec.suppress_label_records = true;
  log_symbol_definition(f.a, false, "RS_LABEL");
  EXPECT_EQ(f.a.label_records.size(), 1u);
  EXPECT_EQ(f.a.exec.first_pass_records.size(), 2u);
}

std::vector<std::string> symbol_event_names(const Assembler& a) {
  std::vector<std::string> out;
  for (const PassRecord& r : a.exec.first_pass_records) {
    if (r.kind == pass_record::kSymbolDefinition) out.push_back(r.name);
  }
  return out;
}

// Type 1 is the type that a logged symbol definition gives its record, so ordinary statement
// labels are left out if theirs differs.
std::vector<std::string> counter_label_records(const Assembler& a) {
  std::vector<std::string> out;
  for (const LabelRecord& r : a.label_records) {
    if (r.type == 1) out.push_back(r.name);
  }
  return out;
}

// The counter directives log their label and the counter, with a label
// record each for the replay; .comm and EQUR only note the event.
TEST(SymbolEvents, CounterDirectivesAndOtherDefinitionsLogTheirSymbols) {
  testing::DirectiveSource rs("\trsreset\nfield\trs.w 2\n", AsmDialect::Devpac3);
  rs.run();
  // The reset logs the counter once. The rs.w line logs its label first and then the counter it
  // has moved, so __RS stands on both sides of field.
  EXPECT_EQ(symbol_event_names(rs.a), (std::vector<std::string>{"__RS", "field", "__RS"}));
  EXPECT_EQ(counter_label_records(rs.a), (std::vector<std::string>{"__RS", "field", "__RS"}));
  const std::vector<PassRecord>& events = rs.a.exec.first_pass_records;
  // Two words from a counter of 0 make 4. The last event thus holds the counter after the step and
  // not the value of field.
  EXPECT_EQ(events.back().value, 4);

  testing::DirectiveSource comm("\t.comm cbuf,32\n", AsmDialect::Gas);
  comm.run();
  EXPECT_EQ(symbol_event_names(comm.a), std::vector<std::string>{"cbuf"});
  EXPECT_TRUE(counter_label_records(comm.a).empty());

  // The final pass logs the same events for the layout driver to compare.
  testing::DirectiveSource final_rs("\trsreset\nfield\trs.w 2\n", AsmDialect::Devpac3);
  final_rs.run(true);
  EXPECT_EQ(final_rs.a.exec.final_pass_records.size(), 3u);
  EXPECT_TRUE(counter_label_records(final_rs.a).empty());
}

// A counter whose step is only known after the layout: the first pass
// logs another value than the final one, and the assembly still settles.
TEST(SymbolEvents, ACounterThatMovesWithTheLayoutStillAssembles) {
  AsmOptions o = testing::fully_optimised();
  o.dialect = AsmDialect::Devpac3;
  o.output_kind = AsmOutputKind::Raw;
  // In the end field is 0 and after is 0 + 3 = 3, as size is defined on the last line. The dc.b
  // writes that 3, the single byte of the image.
  const AsmBytesResult bytes =
      assemble_source("\trsreset\nfield\trs.b size\nafter\trs.b 1\n\tdc.b after\nsize\tequ 3\n", "t.s", o);
  ASSERT_TRUE(bytes) << bytes.error().front().message;
  EXPECT_EQ(*bytes, std::vector<std::uint8_t>{3});
}

// The symbol's value holds the alignment. It is the third operand if that is usable, as 4 for a,
// or else the size if no operand is given, as 8 for b. An operand without a value, a negative one
// and a size of 0 each give 1, without a message.
TEST(CommAlignment, TheOperandOrTheSize) {
  testing::DirectiveSource s("\t.comm a,32,4\n\t.comm b,8\n\t.comm c,8,later\n\t.comm d,8,-2\n\t.comm e,0\n",
                             AsmDialect::Gas);
  s.run();
  const auto value = [&](std::string_view name) {
    const AsmSymbol* sym = find_symbol(s.a.symbols, name);
    // A missing symbol gives a number that none of the checks expects, so it fails the comparison
    // and is not read through a null pointer.
    return sym != nullptr ? sym->value : 0xDEADu;
  };
  EXPECT_EQ(value("a"), 4u);
  EXPECT_EQ(value("b"), 8u);
  EXPECT_EQ(value("c"), 1u);
  EXPECT_EQ(value("d"), 1u);
  EXPECT_EQ(value("e"), 1u);
  EXPECT_TRUE(s.messages().empty());
}

std::vector<std::uint8_t> raw_image(std::string_view source, AsmDialect dialect) {
  AsmOptions o = testing::fully_optimised();
  o.dialect = dialect;
  o.output_kind = AsmOutputKind::Raw;
  const AsmBytesResult bytes = assemble_source(source, "t.s", o);
  // This has to be EXPECT, because ASSERT returns without a value and cannot stand in a function
  // that returns one. After a failure the function hands back an empty image, which matches none
  // of the images its callers expect.
  EXPECT_TRUE(bytes) << (bytes ? std::string() : bytes.error().front().message) << "\n" << source;
  return bytes.value_or(std::vector<std::uint8_t>{});
}

// The texts that macro calls expand to are read again: there the Devpac
// dialects put in the values of absolute symbols, in both passes alike.
TEST(ValueSubstitution, MacroExpansionsCarryTheValues) {
  const std::string source = "SIZE\tequ 12\nput\tmacro\n\tdc.b \\<SIZE>,\\1\n\tendm\n\tput 5\n";
  // The call expands to dc.b 12,5: the marker in the body gives 12 and the call's argument gives
  // 5.
  EXPECT_EQ(raw_image(source, AsmDialect::Devpac3), (std::vector<std::uint8_t>{12, 5}));
  EXPECT_EQ(raw_image(source, AsmDialect::Brainstorm), (std::vector<std::uint8_t>{12, 5}));

  testing::DirectiveSource s(source, AsmDialect::Devpac3);
  s.run();
  const std::vector<PassRecord> events = substitution_events(s.a);
  // The single call leaves a single event for the one marker in the macro's body.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].outcome, 1);
  EXPECT_EQ(events[0].value, 12);
}

// A \<name> written as a macro call's argument reaches the body whole and
// leaves it as the value's digits; a name defined further down settles on
// the value it is defined with, as any forward reference does.
TEST(ValueSubstitution, CallArgumentsCarryTheValues) {
  const std::string put_byte = "put\tmacro\n\tdc.b \\1\n\tendm\n";
  // The quotes make the argument a string, so the bytes show the text that reached the body: the
  // digits 1 and 2, and not the number 12.
  const std::string put_text = "put\tmacro\n\tdc.b '\\1'\n\tendm\n";
  // Two arguments go into one instruction word. For moveq #12,d3 the register number lies in bits
  // 9 to 11, so 0x7000 + 0x0600 + 0x0C gives the bytes 0x76 and 0x0C.
  const std::string moveq = "put\tmacro\n\tmoveq #\\1,d\\2\n\tendm\n";
  struct Case {
    std::string source;
    AsmDialect dialect;
    std::vector<std::uint8_t> bytes;
  };
  const std::vector<Case> cases = {
      {put_byte + "SIZE\tequ 12\n\tput \\<SIZE>\n", AsmDialect::Devpac3, {12}},
      {put_byte + "SIZE\tequ 12\n\tput \\<SIZE>+1\n", AsmDialect::Devpac2, {13}},
      {put_text + "SIZE\tequ 12\n\tput \\<SIZE>\n", AsmDialect::Brainstorm, {'1', '2'}},
      {put_byte + "\tput \\<SIZE>\nSIZE\tequ 12\n", AsmDialect::Devpac3, {12}},
      {moveq + "\tput \\<SIZE>,\\<REG>\nSIZE\tequ 12\nREG\tequ 3\n", AsmDialect::Devpac3, {0x76, 0x0C}},
      // Elsewhere the text stays as written.
      {put_text + "SIZE\tequ 12\n\tput \\<SIZE>\n", AsmDialect::Vasm, {'\\', '<', 'S', 'I', 'Z', 'E', '>'}},
  };
  for (const Case& c : cases) EXPECT_EQ(raw_image(c.source, c.dialect), c.bytes) << c.source;
}

// The REPT directive counts through the argument checks.
TEST(DirectiveArguments, ReptDirectiveCounts) {
  // A negative count is a loop that runs no times: the body adds no bytes and no message appears.
  testing::DirectiveSource negative("\trept -5\n\tdc.b 1\n\tendr\n", AsmDialect::Devpac3);
  negative.run();
  EXPECT_EQ(negative.text_size(), 0u);
  EXPECT_TRUE(negative.messages().empty());

  // The label stands behind the loop, so its address would depend on the count it is meant to
  // supply. The pass run with the final flag reports this once.
  testing::DirectiveSource forward("\trept later\n\tdc.b 1\n\tendr\nlater\tdc.b 2\n", AsmDialect::Devpac3);
  forward.run(true);
  EXPECT_EQ(forward.messages(), std::vector<std::string>{"forward REPT count must resolve to an absolute integer"});

  // One above the limit. The body is dropped as a whole, so the section stays empty next to the
  // error.
  testing::DirectiveSource over("\trept 1048577\n\tdc.b 1\n\tendr\n", AsmDialect::Devpac3);
  over.run();
  EXPECT_EQ(over.messages(), std::vector<std::string>{"REPT count too large"});
  EXPECT_EQ(over.text_size(), 0u);
}

}  // namespace
}  // namespace vq::assembler
