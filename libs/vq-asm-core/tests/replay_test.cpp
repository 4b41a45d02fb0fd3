// Replayed definitions: expressions evaluated as they stood where they were
// written, with only the replayed names taking their new values, and REPT
// blocks of definitions repeated at the place they stood.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "assembler_fixture.hpp"
#include "vq/assembler/definition_log.hpp"
#include "vq/assembler/eval_context.hpp"
#include "vq/assembler/execute.hpp"
#include "vq/assembler/frontend.hpp"
#include "vq/assembler/replay.hpp"
#include "vq/assembler/statement_queries.hpp"
#include "vq/assembler/tape.hpp"

namespace vq::assembler {
namespace {

using testing::Fresh;
using testing::define_label;
using D = AsmDialect;
using K = StatementKindCode;

struct Source {
  std::string text;
  std::vector<AsmStatement> statements;
};

Source parse(std::string text, D dialect = D::Devpac3) {
  Source s;
  s.text = std::move(text);
  DiagnosticSink sink = new_diagnostic_sink(kDefaultDiagnosticLevels);
  s.statements =
      parse_source(dialect, dialect_features(dialect), s.text, "t.s", nullptr, MacroSnapshot{}, sink).statements;
  EXPECT_FALSE(sink.has_errors) << s.text;
  return s;
}

const ExprNode& value_of(const AsmStatement& s) { return std::get<NamedValuePayload>(s.payload).value; }

void define_absolute(Assembler& a, std::string_view name, std::uint32_t value) {
  DiagnosticSink sink = new_diagnostic_sink(kDefaultDiagnosticLevels);
  define_symbol(a.symbols, name, value, SymbolSection::absolute(), 0, 0, 0, sink, "t.s", true, true);
}

// The capture of a definition met now, as the first pass takes it.
ReplayCapture capture_of(Assembler& a, const ExprNode& expression) { return capture_definition(a, expression); }

AsmOptions dialect_options(D d) {
  AsmOptions o = testing::fully_optimised();
  o.dialect = d;
  return o;
}

std::int64_t evaluate(Assembler& a, const ExprNode& e, const ReplayCapture& c) {
  const ExprValue v = eval_expr(context_from_capture(c, a), e);
  EXPECT_TRUE(v.is(ExprValue::Kind::Int));
  return v.value;
}

TEST(ReplayResolver, NamesOutsideTheReplaySetKeepTheirFirstPassValues) {
  Fresh f;
  Source src = parse("x equ y+1\n");
  const ExprNode& e = value_of(src.statements.at(0));
  define_absolute(f.a, "y", 4);
  const ReplayCapture c = capture_of(f.a, e);
  define_absolute(f.a, "y", 10);

  ReplayState not_replayed;
  EXPECT_EQ(evaluate(f.a, resolve_replay_expression(f.a, e, c, not_replayed), c), 5);
  EXPECT_TRUE(not_replayed.referenced.contains("y"));

  ReplayState replayed;
  replayed.replay_set.insert("y");
  EXPECT_EQ(evaluate(f.a, resolve_replay_expression(f.a, e, c, replayed), c), 11);

  // A label stays a reference: its value is the layout's, not a number.
  undefine_symbol(f.a.symbols, "y");
  define_label(f.a, "y", 0x40);
  const ExprNode r = resolve_replay_expression(f.a, e, c, replayed);
  ASSERT_EQ(r.kind, ExprKind::Binary);
  ASSERT_EQ(r.left->kind, ExprKind::GlobalName);
  EXPECT_EQ(r.left->name, "y");
  const ExprValue v = eval_expr(context_from_capture(c, f.a), r);
  ASSERT_TRUE(v.is(ExprValue::Kind::Reloc));
  EXPECT_EQ(v.value, 0x41);
}

TEST(ReplayResolver, TestsOfDefinitionAndReferenceFollowTheReplay) {
  struct Case {
    D dialect;
    std::int64_t truth;
  };
  for (const Case& k : {Case{D::Rmac, 1}, Case{D::Devpac3, -1}}) {
    Fresh f(dialect_options(k.dialect));
    Source src = parse("a equ z\nb equ ^^defined z\nc equ ^^referenced z\n", D::Madmac);
    define_absolute(f.a, "z", 3);  // defined at the end of the first pass
    const ReplayCapture ca = capture_of(f.a, value_of(src.statements[0]));
    const ReplayCapture cb = capture_of(f.a, value_of(src.statements[1]));
    const ReplayCapture cc = capture_of(f.a, value_of(src.statements[2]));
    ReplayState s;
    s.replay_set.insert("z");
    EXPECT_EQ(evaluate(f.a, resolve_replay_expression(f.a, value_of(src.statements[1]), cb, s), cb), 0);
    EXPECT_EQ(evaluate(f.a, resolve_replay_expression(f.a, value_of(src.statements[2]), cc, s), cc), 0);
    (void)resolve_replay_expression(f.a, value_of(src.statements[0]), ca, s);  // refers to z
    EXPECT_EQ(evaluate(f.a, resolve_replay_expression(f.a, value_of(src.statements[2]), cc, s), cc), k.truth);
    s.defined.insert("z");
    EXPECT_EQ(evaluate(f.a, resolve_replay_expression(f.a, value_of(src.statements[1]), cb, s), cb), k.truth);
  }
}

TEST(ReplayResolver, FileSizeAlongTheReplaysIncludeList) {
  Fresh f;
  ASSERT_TRUE(f.fs.create_dir_all("inc"));
  ASSERT_TRUE(f.fs.write("inc/data.bin", std::vector<std::uint8_t>(37, 0)));
  Source src = parse("n equ ^^filesize \"data.bin\"\n", D::Madmac);
  const ExprNode& e = value_of(src.statements.at(0));
  collect_statement_refs(f.a, src.statements);
  const ReplayCapture c = capture_of(f.a, e);
  ASSERT_EQ(evaluate(f.a, e, c), 0);  // the first pass did not know the directory

  ReplayState s;
  s.include_list.emplace_back("inc", 0);
  const ReplayCapture context = replay_context_for(f.a, e, c, s.include_list);
  EXPECT_EQ(evaluate(f.a, resolve_replay_expression(f.a, e, c, s), context), 37);
  // The capture keeps what the first pass saw.
  EXPECT_EQ(evaluate(f.a, e, c), 0);
  ASSERT_TRUE(c.file_sizes);
  EXPECT_EQ(c.file_sizes->at("data.bin"), 0);
}

TEST(ReplayResolver, StringListOperandBecomesAConcatenationChain) {
  Fresh f;
  ExprNode var = ExprNode::named(ExprKind::GlobalName, "s", 5, 6);
  ReplayCapture c;
  c.string_dependencies.push_back({5, 6, 1, StringValue::from_list({"a", "b", "c"})});
  ReplayState st;
  const ExprNode r = resolve_string_operand_tree(f.a, var, c, st);
  const ExprNode* n = &r;
  for (const char* text : {"a", "b", "c"}) {
    ASSERT_EQ(n->kind, ExprKind::Binary);
    EXPECT_EQ(n->binary_op(), BinaryOp::Concat);
    EXPECT_EQ(n->start, 5u);
    ASSERT_EQ(n->left->kind, ExprKind::StringLiteral);
    EXPECT_EQ(n->left->bytes, text);
    n = n->right.get();
  }
  EXPECT_EQ(n->kind, ExprKind::ConcatEnd);

  // A text value is one literal; without a dependency the name resolves as
  // any other.
  c.string_dependencies[0] = {5, 6, 0, StringValue::from_bytes("hello")};
  const ExprNode t = resolve_string_operand_tree(f.a, var, c, st);
  ASSERT_EQ(t.kind, ExprKind::StringLiteral);
  EXPECT_EQ(t.bytes, "hello");
  c.string_dependencies.clear();
  EXPECT_EQ(resolve_string_operand_tree(f.a, var, c, st).kind, ExprKind::GlobalName);
}

TEST(ReplayResolver, OperatorNamesThroughOperatorsOnly) {
  Source src = parse("x equ -(^^defined a+(^^referenced b*^^filesize \"c\"))+^^macdef d\n", D::Madmac);
  std::vector<std::string> names;
  collect_operator_names(value_of(src.statements.at(0)), names);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(ReplayResolver, DeepChainsResolveWithoutExhaustingTheStack) {
  Fresh f;
  std::string text = "x equ y";
  for (int i = 0; i < 20000; ++i) text += "+1";
  Source src = parse(text + "\n");
  define_absolute(f.a, "y", 1);
  const ReplayCapture c = capture_of(f.a, value_of(src.statements.at(0)));
  ReplayState s;
  s.replay_set.insert("y");
  const ExprNode r = resolve_replay_expression(f.a, value_of(src.statements.at(0)), c, s);
  EXPECT_EQ(evaluate(f.a, r, c), 20001);
}

// What moves with the layout: the location counter or a numeric local
// label reached through operators, on either side of a two-operand one; a
// name, a difference of names or a test such as "^^defined" does not.
TEST(ReplayDependencies, LocationDependenceThroughOperatorsOnly) {
  struct Case {
    const char* expression;
    bool dependent;
    D dialect = D::Devpac3;
  };
  const Case cases[] = {
      {"*", true},
      {"-*", true},
      {">*", true},            // the high word
      {"<*", true},            // the low byte
      {"~(*&$ff)", true},
      {"4+2*(end-*)", true},   // the right operand of the right operand
      {"*-start", true},
      {"end-start", false},
      {"3*4", false},
      {"\"*\"", false},       // a string, not the location counter
      {"^^defined x", false, D::Madmac},
      {"^^defined x+*", true, D::Madmac},
      {"1b", true, D::Gas},
      {"x+(1f-2)", true, D::Gas},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    Source src = parse(std::string("v equ ") + c.expression + "\n", c.dialect);
    ASSERT_EQ(src.statements.size(), 1u);
    EXPECT_EQ(is_location_dependent(value_of(src.statements[0])), c.dependent);
  }
  // A test's node is a leaf whatever it carries: one made to carry the
  // location counter is still not looked into.
  ExprNode query = ExprNode::leaf(ExprKind::MacroOperator, 0, 1);
  query.op = static_cast<std::uint8_t>(MacroOperatorKind::Defined);
  query.left = std::make_unique<ExprNode>(ExprNode::leaf(ExprKind::Location, 0, 1));
  EXPECT_FALSE(is_location_dependent(query));
  EXPECT_TRUE(is_location_dependent(ExprNode::binary(BinaryOp::Add, ExprNode::int_literal(1, 0, 1),
                                                     ExprNode::leaf(ExprKind::Location, 2, 3))));
}

// A REPT statement's count and body, replayed from a capture taken at
// `location`.
struct Rept {
  Fresh f;
  Source src;
  ReplayCapture capture;
  ReplayState state;
  DiagnosticSink sink = new_diagnostic_sink(kDefaultDiagnosticLevels);

  explicit Rept(std::string text, std::uint32_t location = 0) : src(parse(std::move(text))) {
    f.a.current_source_text = src.text;
    f.a.text.content.resize(location);
    capture_replay_context(f.a, capture);
    for (const AsmStatement& s : src.statements) {
      if (s.kind == K::Repeat) {
        const auto& p = std::get<BodyPayload>(s.payload);
        note_rept_body_dependencies(f.a, p.body, capture);
      }
    }
  }
  const AsmStatement& rept() const {
    for (const AsmStatement& s : src.statements) {
      if (s.kind == K::Repeat) return s;
    }
    throw std::logic_error("no REPT");
  }
  std::uint32_t run() {
    const AsmStatement& s = rept();
    const auto& p = std::get<BodyPayload>(s.payload);
    return execute_rept(f.a, p.value, p.body, capture, s.start, s.end, sink, state);
  }
  std::optional<std::uint32_t> value(std::string_view name) const {
    const AsmSymbol* s = find_symbol(f.a.symbols, name);
    if (s == nullptr) return std::nullopt;
    return s->value;
  }
};

TEST(ReptReplay, CountLimitAndEmptyCounts) {
  struct Case {
    const char* count;
    std::optional<std::uint32_t> x;
    bool too_large;
  };
  const Case cases[] = {
      {"1048576", 1048576u, false}, {"1048577", 0u, true}, {"$100000000", 0u, true},
      {"0", 0u, false},             {"-5", 0u, false},
  };
  for (const Case& k : cases) {
    Rept r(std::string(" rept ") + k.count + "\nx set x+1\n endr\n");
    define_absolute(r.f.a, "x", 0);
    r.state.replay_set.insert("x");
    EXPECT_EQ(r.run(), 0u) << k.count;
    EXPECT_EQ(r.value("x"), k.x) << k.count;
    ASSERT_EQ(r.sink.records.size(), k.too_large ? 1u : 0u) << k.count;
    if (k.too_large) {
      EXPECT_EQ(r.sink.records[0].message, "REPT count too large");
      EXPECT_EQ(r.sink.records[0].category, DiagnosticCategory::MacroError);
    }
  }
}

TEST(ReptReplay, SetRepeatsFromTheValueBeforeTheBlock) {
  Rept r(" rept 3\nx set x+1\n endr\n");
  define_absolute(r.f.a, "x", 0);
  r.state.replay_set.insert("x");
  EXPECT_EQ(r.run(), 0u);
  EXPECT_EQ(r.value("x"), 3u);
  EXPECT_TRUE(r.state.defined.contains("x"));
}

TEST(ReptReplay, CountNamingALaterLabelUsesItsFinalValue) {
  Rept r(" rept finish-begin\nx set x+2\n endr\n");
  define_absolute(r.f.a, "x", 0);
  r.state.replay_set.insert("x");
  // The first pass met the count before the labels: nothing was recorded.
  define_label(r.f.a, "begin", 8);
  define_label(r.f.a, "finish", 12);
  EXPECT_EQ(r.run(), 0u);
  EXPECT_EQ(r.value("x"), 8u);
}

TEST(ReptReplay, LabelsInsideTakeTheBlocksLocation) {
  Rept r(" rept 2\nfirst: equ 1\nsecond x set 5\n endr\n", 0x20);
  EXPECT_EQ(r.run(), 0u);
  EXPECT_EQ(r.value("second"), 0x20u);
  const AsmSymbol* s = find_symbol(r.f.a.symbols, "second");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->section.tag, SymbolSection::kText);
  // An EQU without a name field defines its label as the value.
  EXPECT_EQ(r.value("first"), 1u);
  EXPECT_EQ(r.value("x"), 5u);
}

TEST(ReptReplay, UnknownCountAndFailedDefinitionsAreCounted) {
  Rept unknown(" rept later\nx set 1\n endr\n");
  EXPECT_EQ(unknown.run(), 1u);
  EXPECT_FALSE(unknown.value("x"));

  Rept failing(" rept 2\ny set missing\n endr\n");
  EXPECT_EQ(failing.run(), 2u);
  EXPECT_TRUE(failing.sink.records.empty());
}

TEST(ReptReplay, NestedBlocksAndIncdir) {
  Rept r(" rept 2\n rept 3\nx set x+1\n endr\n incdir \"inc\"\n endr\n");
  define_absolute(r.f.a, "x", 0);
  r.state.replay_set.insert("x");
  EXPECT_EQ(r.run(), 0u);
  EXPECT_EQ(r.value("x"), 6u);
  ASSERT_EQ(r.state.include_list.size(), 2u);
  EXPECT_EQ(r.state.include_list[0].first, "inc");
}

TEST(ReptReplay, BodyDefinitionsAndDeferrableBodies) {
  struct Case {
    const char* body;
    bool deferrable;
  };
  const Case cases[] = {
      {"", true},
      {"a equ 1\nb set 2\n incdir \"x\"\n", true},
      {"a equ 1\n dc.w 1\n", false},
      {" ds.b 4\n", false},
      {" rept 2\nc set 1\n endr\n", true},
      {" rept 2\n nop\n endr\n", false},
      {"lab incdir \"x\"\n", false},
  };
  for (const Case& k : cases) {
    Source src = parse(std::string(" rept 1\n") + k.body + " endr\n");
    Fresh f;
    f.a.current_source_text = src.text;
    const auto& p = std::get<BodyPayload>(src.statements.at(0).payload);
    EXPECT_EQ(rept_body_is_deferrable(f.a, p.body), k.deferrable) << k.body;
  }

  Source src = parse(" rept 1\na equ 1\nlab dc.w 1\n rept 2\nc set 1\n endr\n endr\n");
  Fresh f;
  NameSet names;
  collect_body_definitions(f.a, std::get<BodyPayload>(src.statements.at(0).payload).body, names);
  EXPECT_EQ(names, (NameSet{"a", "c"}));
}


// Numeric local labels are split by how many the first pass had recorded
// where the definition stood, not by their values or the location.
TEST(ReplayContext, NumericLabelsSplitAtTheCountCapturedWithTheDefinition) {
  Fresh f;
  // Two labels 1 recorded before the definition, the larger value first;
  // after it a label 1 whose value lies below the captured location.
  for (const auto& [number, value] : {std::pair{1u, 0x10u}, {1u, 0x08u}, {1u, 0x04u}, {1u, 0x30u}, {2u, 0x50u}}) {
    f.a.exec.numeric_labels.push_back(NumericLabelRecord{SectionDest::text(), true, number, value, 0});
  }
  ReplayCapture c;
  c.location = 0x20;
  const auto ref = [](std::uint32_t number, bool forward) {
    ExprNode n = ExprNode::leaf(ExprKind::NumericLocalRef, 0, 2);
    n.local_number = number;
    n.direction = forward ? 1 : 0;
    return n;
  };
  // The first pass captures how many it had recorded by then.
  EXPECT_EQ(capture_of(f.a, ref(1, false)).local_label_count, 5u);
  struct Case {
    std::size_t count;
    std::uint32_t number;
    bool forward;
    std::optional<std::int64_t> value;  // none: still pending
  };
  const Case cases[] = {
      {2, 1, false, 0x08},           // the last before, though 0x10 is larger
      {2, 1, true, 0x04},            // the first after, though below the location
      {2, 2, false, std::nullopt},   // 2 comes later
      {2, 2, true, 0x50},
      {99, 1, false, 0x30},          // a count past the list: every label before
      {99, 1, true, std::nullopt},
      {0, 1, true, 0x10},
      {0, 1, false, std::nullopt},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << k.count << " " << k.number << (k.forward ? "f" : "b"));
    c.local_label_count = k.count;
    const ExprValue v = eval_expr(context_from_capture(c, f.a), ref(k.number, k.forward));
    if (!k.value) {
      EXPECT_TRUE(v.is(ExprValue::Kind::Pending));
      continue;
    }
    ASSERT_TRUE(v.is(ExprValue::Kind::Reloc));
    EXPECT_EQ(v.value, *k.value);
    EXPECT_EQ(v.section.tag, SymbolSection::kText);
  }
}

TEST(ReplayContext, TheSectionIsTheCapturedOne) {
  struct Case {
    std::uint8_t kind;
    std::uint16_t named;
    std::uint16_t id;
  };
  const Case cases[] = {{0, 0, 1}, {1, 0, 2}, {2, 0, 3}, {3, 5, 9}, {3, 65531, 65535}, {3, 65532, 65535},
                        {3, 65535, 65535}};
  Fresh f;
  for (const Case& k : cases) {
    ReplayCapture c;
    c.section_kind = k.kind;
    c.named_index = k.named;
    c.location = 0x1234;
    const EvalContext context = context_from_capture(c, f.a);
    EXPECT_EQ(context.section_id, k.id) << int{k.kind} << " " << k.named;
    EXPECT_EQ(context.location, 0x1234u);
    EXPECT_FALSE(context.final_pass);
  }
}

// One definition replayed before the layout placed it: what is defined and
// what the tape is told about it.
TEST(ReplayContext, ASingleDefinitionDefinesWhatItsValueGives) {
  struct Case {
    const char* text;
    bool defined;
    std::uint16_t section;
    std::uint32_t value;
    const char* term;  // the name the tape's equate starts from; none: no equate
  };
  const Case cases[] = {
      {"label2 equ label1+4\n", true, SymbolSection::kText, 0x14, "label1"},
      {"label2 equ 3*5\n", true, SymbolSection::kAbsolute, 15, nullptr},
      {"label2 equ later+4\n", false, 0, 0, nullptr},  // still pending
      {"label2 equ ext+4\n", false, 0, 0, nullptr},    // an import plus a constant
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    Fresh f;
    define_label(f.a, "label1", 0x10);
    declare_external(f.a.symbols, "ext");
    Source src = parse(k.text);
    ValueDefinition d{"label2", clone_expr_node(value_of(src.statements.at(0))), capture_of(f.a, value_of(src.statements.at(0))),
                      false, 1};
    ReplayState state;
    std::uint32_t sub = 0;
    const std::size_t equates = f.a.tape.equates.size();
    EXPECT_EQ(replay_single_definition(f.a, d, state, sub), k.defined);
    const AsmSymbol* s = find_symbol(f.a.symbols, "label2");
    EXPECT_EQ(state.defined.contains("label2"), k.defined);
    if (!k.defined) {
      EXPECT_EQ(s, nullptr);
      EXPECT_EQ(f.a.tape.equates.size(), equates);
      continue;
    }
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->section.tag, k.section);
    EXPECT_EQ(s->value, k.value);
    if (k.term == nullptr) {
      EXPECT_EQ(f.a.tape.equates.size(), equates);
      continue;
    }
    ASSERT_EQ(f.a.tape.equates.size(), equates + 1);
    const TapeEquate& e = f.a.tape.equates.back();
    EXPECT_EQ(tape_name(f.a.tape, e.name_start, e.name_length), "label2");
    ASSERT_EQ(e.term1.kind, kEquateTermName);
    EXPECT_EQ(tape_name(f.a.tape, e.term1.marker_or_name_start, e.term1.location_or_name_length), k.term);
    EXPECT_EQ(e.c1, 1);
    EXPECT_EQ(e.constant, 4);
    EXPECT_EQ(e.term2.kind, kEquateTermNone);
  }
}

}  // namespace
}  // namespace vq::assembler
