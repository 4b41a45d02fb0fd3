// Replayed definitions: expressions evaluated as they stood where they were
// written, with only the replayed names taking their new values, and REPT
// blocks of definitions repeated at the place they stood.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assembler_fixture.hpp"
#include "vq/assembler/definition_log.hpp"
#include "vq/assembler/eval_context.hpp"
#include "vq/assembler/execute.hpp"
#include "vq/assembler/frontend.hpp"
#include "vq/assembler/replay.hpp"
#include "vq/assembler/statement_queries.hpp"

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
  AsmOptions o;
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

}  // namespace
}  // namespace vq::assembler
