// Register lists of PUSH and POP, the probes that find declared but unbound
// register aliases in operands, the source text of an operand, and the
// re-parse of statements that use a mnemonic alias.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assembler_fixture.hpp"
#include "vq/assembler/alias_reparse.hpp"
#include "vq/assembler/register_aliases.hpp"
#include "vq/assembler/entry_points.hpp"
#include "vq/assembler/keywords.hpp"

namespace vq::assembler {
namespace {

using testing::Fresh;
using K = StatementKindCode;
using OK = OperandKind;

// Pairs one parsed line with an assembler set to the same dialect. The offsets in statements and
// operands count into parsed.text, so the assembler gets that same text as its current source; the
// functions that cut out an operand by its range depend on this.
struct Line {
  testing::Parsed parsed;
  Fresh f;
  Line(std::string text, AsmDialect dialect = AsmDialect::Devpac3)
      : parsed(testing::parse_line(std::move(text), dialect)), f(options_of(dialect)) {
    f.a.current_source_text = parsed.text;
  }
  static AsmOptions options_of(AsmDialect d) {
    AsmOptions o = testing::fully_optimised();
    o.dialect = d;
    return o;
  }
  // The first statement of the line; at() throws if the parse gave none.
  const AsmStatement& statement() const { return parsed.statements.at(0); }
  const AsmOperand& operand(std::size_t i) const { return parsed.operands().at(i); }
};

std::vector<std::string> messages(const DiagnosticSink& sink) {
  std::vector<std::string> out;
  for (const AsmDiagnostic& d : sink.records) out.push_back(d.message);
  return out;
}

TEST(RegisterListMask, RegistersAndBoundAliases) {
  Line line(" push d0,a7,cnt\n");
  // The table is keyed in capitals while the source writes cnt, so the lookup has to fold case.
  line.f.a.exec.register_aliases["CNT"] = 3;
  DiagnosticSink sink = new_diagnostic_sink(kDefaultDiagnosticLevels);
  const RegisterListMask m = register_list_mask(line.f.a, line.statement(), true, sink);
  EXPECT_FALSE(m.failed);
  // Bit n stands for register n, with a0 to a7 at bits 8 to 15: d0 gives 0x0001, cnt as register 3
  // gives 0x0008 and a7 gives 0x8000.
  EXPECT_EQ(m.mask, 0x8009);
  EXPECT_TRUE(sink.records.empty());
}

TEST(RegisterListMask, EveryBadOperandIsReportedOnceAtItself) {
  Line line(" push d1,later,junk,d2\n");
  // Declared but absent from the binding table, which is what separates this operand from plain
  // junk: each gets its own message and category.
  line.f.a.declared_alias_names = {"Later"};
  DiagnosticSink sink = new_diagnostic_sink(kDefaultDiagnosticLevels);
  const RegisterListMask m = register_list_mask(line.f.a, line.statement(), true, sink);
  EXPECT_TRUE(m.failed);
  // A bad operand adds no bit and doesn't end the walk, so d2 after the two bad ones still counts:
  // 0x0002 for d1 and 0x0004 for d2.
  EXPECT_EQ(m.mask, 0x0006);
  // The front end writes the mnemonic of PUSH and POP in capitals.
  EXPECT_EQ(messages(sink), (std::vector<std::string>{"unresolved register alias 'later' in PUSH operand",
                                                      "invalid register operand in PUSH"}));
  ASSERT_EQ(sink.records.size(), 2u);
  EXPECT_EQ(sink.records[0].category, DiagnosticCategory::EqurUnresolved);
  EXPECT_EQ(sink.records[0].start, line.operand(1).start);
  EXPECT_EQ(sink.records[1].category, DiagnosticCategory::EaMode);

  // With the flag false the result still says failed but the sink stays empty, so a caller can
  // probe a list without reporting anything.
  DiagnosticSink quiet = new_diagnostic_sink(kDefaultDiagnosticLevels);
  EXPECT_TRUE(register_list_mask(line.f.a, line.statement(), false, quiet).failed);
  EXPECT_TRUE(quiet.records.empty());

  Line pop(" POP junk\n");
  DiagnosticSink s2 = new_diagnostic_sink(kDefaultDiagnosticLevels);
  EXPECT_TRUE(register_list_mask(pop.f.a, pop.statement(), true, s2).failed);
  EXPECT_EQ(messages(s2), std::vector<std::string>{"invalid register operand in POP"});

  // Built by hand to reach the case of no operands at all, which is a failure and not an empty
  // mask. The mixed-case mnemonic shows that the message copies the payload's spelling as it
  // stands.
  AsmStatement empty(K::Instruction, 0, 4);
  InstructionPayload p;
  p.mnemonic = "Push";
  empty.payload = std::move(p);
  DiagnosticSink s3 = new_diagnostic_sink(kDefaultDiagnosticLevels);
  EXPECT_TRUE(register_list_mask(pop.f.a, empty, true, s3).failed);
  EXPECT_EQ(messages(s3), std::vector<std::string>{"missing operands in Push"});
}

TEST(RegisterAliasProbes, UnresolvedAliasNameNeverARegisterNumberOrSymbol) {
  Fresh f;
  // Every word of the first loop except .x and @ is in this list, so being declared is not enough.
  // A spelling that already reads as a register or number, a defined symbol and an alias that has
  // its register each give no answer.
  f.a.declared_alias_names = {"d7", "SP", "za3", "r12", "$10", "sym", "idx", "bound"};
  testing::define_label(f.a, "sym", 0);
  f.a.exec.register_aliases["BOUND"] = 1;
  for (std::string_view w : {"d7", "SP", "za3", "r12", "$10", "sym", "bound", ".x", "@"}) {
    AsmOperand op = AsmOperand::of(OK::SpecialReg, 0, 0);
    op.name = w;
    EXPECT_EQ(unresolved_alias_name(f.a, op), std::nullopt) << w;
  }
  AsmOperand idx = AsmOperand::of(OK::SpecialReg, 0, 0);
  idx.name = "IDX";
  // Declared as idx and still unbound. The match ignores case, and the answer is the operand's own
  // spelling, which is what a message should quote.
  EXPECT_EQ(unresolved_alias_name(f.a, idx), "IDX");
}

TEST(RegisterAliasProbes, MentionsAddressRegister) {
  struct Case {
    std::string_view text;
    std::uint8_t n;
    bool yes;
  };
  // The numbers r8 to r15 are another spelling of a0 to a7, so r10 counts as a2 and r15 as a7, and
  // sp is a7 too. Only whole words match: a27 doesn't contain a2, nor does x.a2, though a size
  // suffix as in a2.l is allowed.
  const Case cases[] = {{"(sp)+", 7, true}, {"-(r15)", 7, true}, {"r10", 2, true}, {"a2.l", 2, true},
                        {"a27", 2, false},  {"%a1@", 1, true},   {"r9", 1, true},   {"d2", 2, false},
                        {"x.a2", 2, false}, {"4(A7,d0)", 7, true}};
  for (const Case& c : cases) EXPECT_EQ(mentions_address_register(c.text, c.n), c.yes) << c.text;
}

TEST(RegisterAliasProbes, StatementsDeclareName) {
  // REPT { IF ... ELSE deep: ENDIF }, then a call of a macro that is not
  // defined here.
  std::vector<AsmStatement> list;
  // The tree is built from the inside out, because each inner statement is moved into its parent
  // and must be complete by then.
  AsmStatement rept(K::Repeat, 0, 40);
  BodyPayload body;
  body.value = ExprNode::int_literal(2, 5, 6);
  AsmStatement block(K::Conditional, 10, 30);
  ConditionalPayload c;
  // The payload holds its block by pointer, so the block has to exist before its else branch can
  // be filled.
  c.block = std::make_unique<ConditionalBlock>();
  AsmStatement deep(K::LabelsOnly, 20, 24);
  AsmLabel l;
  l.name = "Deep";
  deep.label = l;
  c.block->else_body.push_back(std::move(deep));
  block.payload = std::move(c);
  body.body.push_back(std::move(block));
  rept.payload = std::move(body);
  list.push_back(std::move(rept));
  AsmStatement call(K::MacroInvocation, 50, 60);
  MacroInvocationPayload invocation;
  invocation.name = "makes_inner";
  call.payload = std::move(invocation);
  list.push_back(std::move(call));
  AsmStatement xref(K::ImportList, 70, 80);
  xref.payload = NameListPayload{{"outside"}};
  list.push_back(std::move(xref));

  // Found two levels down, in the else branch inside the repeat body, whether or not that branch
  // would be assembled. Case is ignored in both directions.
  EXPECT_TRUE(statements_declare_name(list, "deep"));
  EXPECT_TRUE(statements_declare_name(list, "OUTSIDE"));
  // An unknown macro's call declares nothing that can be seen here, and its name is not searched
  // for parts; Dee fails likewise because only whole names match.
  EXPECT_FALSE(statements_declare_name(list, "inner"));
  EXPECT_FALSE(statements_declare_name(list, "Dee"));
}

TEST(OperandSourceText, CommentsAndParentheses) {
  Line move(" move.l (a0,d1.w),d0 ; comment\n");
  const std::optional<OperandText> t = operand_source_text(move.f.a, move.operand(0).start, move.operand(0).end);
  ASSERT_TRUE(t);
  // The comma inside the parentheses does not end the operand.
  EXPECT_EQ(t->text, "(a0,d1.w)");
  const std::optional<OperandText> last = operand_source_text(move.f.a, move.operand(1).start, move.operand(1).end);
  ASSERT_TRUE(last);
  // The last operand stops before the blank and the comment that follow it.
  EXPECT_EQ(last->text, "d0");

  Line gas(" movel #1,%d0\n", AsmDialect::Gas);
  const std::optional<OperandText> g = operand_source_text(gas.f.a, gas.operand(0).start, gas.operand(0).end);
  ASSERT_TRUE(g);
  // In the Gas dialect # opens a comment here, so the text is cut to nothing. The result still
  // holds a value: an empty text is not the same as no text. The Vasm case below keeps the same
  // operand whole.
  EXPECT_EQ(g->text, "");
  Line vasm(" move.l #1,d0\n", AsmDialect::Vasm);
  const std::optional<OperandText> v = operand_source_text(vasm.f.a, vasm.operand(0).start, vasm.operand(0).end);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->text, "#1");
}

TEST(OperandSourceText, RegisterNotSpelledAndBrackets) {
  AsmIndexReg d3;
  d3.kind = kRegisterData;
  d3.reg = 3;
  // register_not_spelled answers whether an index register reached the operand through an alias.
  // With CNT bound to 3, d3 in "cnt.w" did; in "d3.w" the register itself is written.
  RegisterAliasMap aliases{{"CNT", 3}};
  EXPECT_FALSE(register_not_spelled(aliases, d3, "d3.w"));
  EXPECT_TRUE(register_not_spelled(aliases, d3, "cnt.w"));
  AsmIndexReg a2;
  a2.kind = kRegisterAddress;
  a2.reg = 2;
  // r10 is a2 under its other name, so the register counts as spelled out.
  EXPECT_FALSE(register_not_spelled(aliases, a2, "4(a0,r10.l)"));
  AsmIndexReg named;
  named.kind = kRegisterNamed;
  named.name = "Cnt";
  // An index still carried by name counts only if the table has that name, in any case.
  EXPECT_TRUE(register_not_spelled(aliases, named, "cnt"));
  named.name = "other";
  EXPECT_FALSE(register_not_spelled(aliases, named, "other"));

  Fresh f;
  // a0 is declared as an alias as well, yet the bracket search passes over it because it already
  // names a register, and goes on to idx.
  f.a.declared_alias_names = {"idx", "a0"};
  EXPECT_EQ(unresolved_alias_in_brackets(f.a, "4(a0,idx.w*2)"), "idx");
  // A leading # makes the operand an immediate, and a bare idx has no brackets, so neither is
  // searched. Once idx is bound there is nothing unresolved left to find.
  EXPECT_EQ(unresolved_alias_in_brackets(f.a, "#4(a0,idx.w*2)"), std::nullopt);
  EXPECT_EQ(unresolved_alias_in_brackets(f.a, "idx"), std::nullopt);
  f.a.exec.register_aliases["IDX"] = 9;
  EXPECT_EQ(unresolved_alias_in_brackets(f.a, "4(a0,idx.w*2)"), std::nullopt);
  // Blanks and the scale are dropped while the size suffix stays. A piece with an operator, such
  // as a0+2, is an expression and no single word.
  EXPECT_EQ(bracket_piece_word(" idx.w*4 "), "idx.w");
  EXPECT_EQ(bracket_piece_word("a0+2"), std::nullopt);
}

TEST(OperandSourceText, DeclaredAliasNamesAndLineMentions) {
  std::vector<AsmStatement> list;
  for (std::string_view name : {"Cnt", "CNT", "other"}) {
    AsmStatement s(K::Equr, 0, 4);
    s.payload = TextPayload{name};
    list.push_back(std::move(s));
  }
  // Names that differ only in case are one alias: the first spelling is kept, in source order.
  EXPECT_EQ(collect_declared_alias_names(list), (std::vector<std::string>{"Cnt", "other"}));

  Line line(" move.w cnt.w,d0\n");
  // The declared list decides this, not the text alone: the same line gives no match until CNT is
  // listed.
  EXPECT_FALSE(line_mentions_declared_alias(line.f.a, line.statement()));
  line.f.a.declared_alias_names = {"CNT"};
  EXPECT_TRUE(line_mentions_declared_alias(line.f.a, line.statement()));
  // The statements now hold an EQUR of Cnt, yet the name does not count as a symbol to come, since
  // an alias names a register. A defined label does count.
  line.f.a.statements = list;
  EXPECT_FALSE(name_is_or_will_be_symbol(line.f.a, "cnt"));
  testing::define_label(line.f.a, "here", 0);
  EXPECT_TRUE(name_is_or_will_be_symbol(line.f.a, "here"));
}

// The statement is parsed again with the alias table filled.
TEST(MnemonicAliasReparse, AliasOfClrLong) {
  Line line(" clrl d0\n");
  EXPECT_EQ(reparse_for_mnemonic_alias(line.f.a, line.statement()), std::nullopt);  // no alias defined
  line.f.a.mnemonic_aliases["CLRL"] = "clr.l";
  EXPECT_EQ(reparse_for_mnemonic_alias(line.f.a, line.statement()), std::nullopt);  // none in the source
  // The table entry and this flag are both required; with either one missing the statement is left
  // as first parsed.
  line.f.a.aliases_present = true;
  const std::optional<std::vector<AsmStatement>> again = reparse_for_mnemonic_alias(line.f.a, line.statement());
  ASSERT_TRUE(again);
  ASSERT_EQ(again->size(), 1u);
  const auto& insn = std::get<InstructionPayload>(again->front().payload);
  // The mnemonic stays as written: the encoder resolves the synonym; the
  // size comes from the alias now.
  EXPECT_EQ(std::get<InstructionPayload>(line.statement().payload).size, kSizeNone);
  EXPECT_EQ(insn.mnemonic, "clrl");
  EXPECT_EQ(insn.size, 2);
  ASSERT_EQ(insn.operands.size(), 1u);
  EXPECT_EQ(insn.operands[0].kind, OK::DataReg);
}

TEST(MnemonicAliasReparse, WhenNotToParseAgain) {
  // A label with a colon is a label.
  Fresh f;
  // The flag and the table entry are both in place, so the colon alone keeps quit from being taken
  // as a mnemonic.
  f.a.aliases_present = true;
  f.a.mnemonic_aliases["QUIT"] = "rts";
  f.a.current_source_text = "quit:\n";
  AsmStatement labelled(K::LabelsOnly, 0, 5);
  AsmLabel l;
  l.name = "quit";
  labelled.label = l;
  EXPECT_EQ(reparse_for_mnemonic_alias(f.a, labelled), std::nullopt);

  // The same instruction shape: executed as parsed.
  Line same(" halt\n");
  same.f.a.aliases_present = true;
  // Neither word has a size or operands, so a second parse would give the same shape and none is
  // made.
  same.f.a.mnemonic_aliases["HALT"] = "nop";
  EXPECT_EQ(reparse_for_mnemonic_alias(same.f.a, same.statement()), std::nullopt);

  // A word is looked up by its first 32 bytes.
  const std::string word(40, 'q');
  Line longer(" " + word + " d0\n");
  longer.f.a.aliases_present = true;
  // The 40-letter word in the source finds this 32-letter key. Looking up the full word would miss
  // it.
  longer.f.a.mnemonic_aliases[std::string(32, 'Q')] = "clr.l";
  EXPECT_TRUE(reparse_for_mnemonic_alias(longer.f.a, longer.statement()).has_value());
}

TEST(MnemonicAliasReparse, AliasNameTests) {
  const RegisterAliasMap aliases{{"FP", 14}};
  // The name sits two nodes deep, under a negation and a sum, so the search has to walk down
  // through the operands. Fp matches the key FP because case is ignored.
  const ExprNode fp_plus_4 = ExprNode::unary(
      UnaryOp::Neg,
      ExprNode::binary(BinaryOp::Add, ExprNode::named(ExprKind::GlobalName, "Fp", 2, 4), ExprNode::int_literal(4, 5, 6)),
      0);
  EXPECT_TRUE(expression_names_any(fp_plus_4, aliases));
  // Here fp is the name of an operator and not of a value, so it is no use of the alias.
  ExprNode function = ExprNode::leaf(ExprKind::MacroOperator, 0, 4);
  function.operand_count = 1;
  function.name = "fp";
  EXPECT_FALSE(expression_names_any(function, aliases));
  EXPECT_FALSE(expression_names_any(ExprNode::named(ExprKind::GlobalName, "fpx", 0, 3), aliases));

  const std::string text = " move.l fp.l,d0\n";
  // Offsets 8 to 12 cover "fp.l", where the suffix does not hide the name, and 12 to 15 cover
  // ",d0". A reversed range, or one that ends beyond the 16 characters of the text, gives false.
  EXPECT_TRUE(source_range_names_any(text, 8, 12, aliases));
  EXPECT_FALSE(source_range_names_any(text, 12, 15, aliases));
  EXPECT_FALSE(source_range_names_any(text, 12, 8, aliases));
  EXPECT_FALSE(source_range_names_any(text, 8, 100, aliases));
}

}  // namespace
}  // namespace vq::assembler

namespace vq::assembler {
namespace {

// Runs the full assembler with raw output, so success gives just the code bytes to compare and
// failure gives the diagnostics.
std::expected<std::vector<std::uint8_t>, std::vector<AsmDiagnostic>> raw_devpac(std::string_view source) {
  AsmOptions o = testing::fully_optimised();
  o.dialect = AsmDialect::Devpac3;
  o.output_kind = AsmOutputKind::Raw;
  return assemble_source(source, "t.s", o);
}

// The whole assembly: the declarations come from the parsed source, the
// bindings from the pass that reaches them.
TEST(RegisterListMask, AliasesOfAWholeSource) {
  const auto bound = raw_devpac("cnt equr d3\n push d1,cnt\n");
  ASSERT_TRUE(bound.has_value()) << bound.error().front().message;
  // MOVEM to -(sp) stores its mask in reverse, with d0 at bit 15: d1 is 0x4000 and d3 is 0x1000,
  // together 0x5000. In the plain order of register_list_mask the same list is 0x000A.
  EXPECT_EQ(*bound, (std::vector<std::uint8_t>{0x48, 0xE7, 0x50, 0x00}));  // movem.l d1/d3,-(sp)

  for (std::string_view mnemonic : {"push", "PUSH"}) {
    const auto later = raw_devpac(std::string(" ") + std::string(mnemonic) + " d1,cnt\ncnt equr d3\n");
    ASSERT_FALSE(later.has_value()) << mnemonic;
    std::vector<std::string> errors;
    for (const AsmDiagnostic& d : later.error()) {
      // The list can also hold diagnostics of lower severity, so only errors are compared. That
      // exactly one is left shows that the passes don't repeat it.
      if (d.severity == Severity::Error) errors.push_back(d.message);
    }
    EXPECT_EQ(errors, std::vector<std::string>{"unresolved register alias 'cnt' in PUSH operand"}) << mnemonic;
  }

  // Every pass reads an operand before the alias's definition alike, so the
  // layout of the first pass holds in the last; the name there is no value
  // (it would be the register number its definition leaves) but an alias not
  // bound yet.
  const auto before = raw_devpac(" move.l cnt,d0\ncnt equr d3\n move.l cnt,d1\n");
  ASSERT_FALSE(before.has_value());
  EXPECT_EQ(before.error().front().message,
            "unresolved register alias 'cnt' in operand: a register alias is known only from its definition on");
  const auto after = raw_devpac("cnt equr d3\n move.l cnt,d1\n");
  ASSERT_TRUE(after.has_value()) << after.error().front().message;
  EXPECT_EQ(*after, (std::vector<std::uint8_t>{0x22, 0x03}));  // move.l d3,d1 once bound
}

// A mnemonic alias the source defines: the statement that uses it encodes
// as the instruction it names; without the definition it is no mnemonic.
TEST(MnemonicAliasReparse, AWholeSourceEncodesTheNamedInstruction) {
  const auto direct = raw_devpac(" clr.l d0\n");
  ASSERT_TRUE(direct.has_value());
  // OPSYN takes the new name either as the label or as its first operand, and the use may differ
  // from the definition in case. Both must give the same bytes as the plain instruction.
  for (std::string_view source : {"clrl opsyn clr.l\n clrl d0\n", " opsyn clrl,clr.l\n ClrL d0\n"}) {
    const auto aliased = raw_devpac(source);
    ASSERT_TRUE(aliased.has_value()) << source << aliased.error().front().message;
    EXPECT_EQ(*aliased, *direct) << source;
  }
  const auto undefined = raw_devpac(" clrl d0\n");
  ASSERT_FALSE(undefined.has_value());
  EXPECT_EQ(undefined.error().front().message, "unknown mnemonic 'clrl'");
}

}  // namespace
}  // namespace vq::assembler
