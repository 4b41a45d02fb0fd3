/*
 * Feeds short source strings through the front end's entry points and checks what comes back:
 * identifier lists, line outlines, operand ranges, single lines for an incremental view,
 * register-list probes, and the nodes made from strings and raw bytes. Small helpers turn a
 * dialect into lexer options and flatten an outline to its operand texts. The cases share no
 * state, as each builds its own sinks, views and output vectors. Inside a case the order can
 * matter: the count of fed lines carries over from one call to the next.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vq/assembler/frontend.hpp"

namespace vq::assembler {
namespace {

using D = AsmDialect;
using V = std::vector<std::string_view>;

LexerOptions lexer_of(D d) { return frontend_options_for_dialect(d).lexer; }

// The result owns its strings, so it does not depend on the outline passed in, which is often a
// temporary.
std::vector<std::string> texts(const LineOutline& o) {
  std::vector<std::string> out;
  for (const OperandOutline& op : o.operands) out.emplace_back(op.text);
  return out;
}

TEST(FrontendEntries, IdentifiersAndOutlines) {
  // Operators and parentheses just separate names; registers are listed like labels, in source
  // order.
  EXPECT_EQ(identifiers_in("d0-label(a1)", "t.s", lexer_of(D::Vasm)), (V{"d0", "label", "a1"}));

  // The token scan and the full parser must agree on the mnemonic, the operand split and the
  // identifiers of the same line.
  for (const bool parsed : {false, true}) {
    const LineOutline o = parsed ? outline_line("loop: dbra d0,loop", "t.s", lexer_of(D::Vasm),
                                                dialect_features(D::Vasm), MacroSnapshot{})
                                 : outline_line_tokens("loop: dbra d0,loop", "t.s", lexer_of(D::Vasm));
    EXPECT_EQ(o.mnemonic, "dbra") << parsed;
    ASSERT_EQ(o.operands.size(), 2u) << parsed;
    EXPECT_EQ(o.operands[0].identifiers, V{"d0"});
    EXPECT_EQ(o.operands[1].identifiers, V{"loop"});
    // The token outline has no label; the parsed one has the statement's.
    EXPECT_EQ(o.label.has_value(), parsed);
  }
  EXPECT_EQ(outline_line_tokens("a:: moveq #1,d0", "t.s", lexer_of(D::Vasm)).mnemonic, "moveq");
  // Without a leading word there is no mnemonic, and then the rest of the line is not reported as
  // operands either.
  const LineOutline none = outline_line_tokens("(a0)+", "t.s", lexer_of(D::Vasm));
  EXPECT_FALSE(none.mnemonic);
  EXPECT_TRUE(none.operands.empty());
  // A comma inside parentheses does not split, so this gives two operands, not three.
  EXPECT_EQ(texts(outline_line_tokens(" move.l (a0,d0.w),d1", "t.s", lexer_of(D::Vasm))),
            (std::vector<std::string>{"(a0,d0.w)", "d1"}));
  // The trailing comma adds no empty third operand.
  EXPECT_EQ(texts(outline_line_tokens(" dc.b 1,2,", "t.s", lexer_of(D::Vasm))), (std::vector<std::string>{"1", "2"}));
  const LineOutline parsed =
      outline_line(" move.l (a0,d0.w),d1 ; c", "t.s", lexer_of(D::Vasm), dialect_features(D::Vasm), MacroSnapshot{});
  EXPECT_EQ(parsed.mnemonic, "move");  // the statement's mnemonic, without its size
  EXPECT_EQ(texts(parsed), (std::vector<std::string>{"(a0,d0.w)", "d1"}));
  const LineOutline arg =
      outline_line(" \\1", "t.s", lexer_of(D::Devpac3), dialect_features(D::Devpac3), MacroSnapshot{});
  EXPECT_EQ(arg.mnemonic, "\\1");
  EXPECT_TRUE(arg.operands.empty());

  // Ranges are half-open token indexes. In ",a" the comma is token 0, so {0,0} is the empty
  // operand before it and {1,2} is the name; a leading empty operand is kept.
  const auto ranges = [](std::string_view text) {
    DiagnosticSink s;
    AsmLexer l(text, "t", lexer_of(D::Vasm));
    const auto t = scan_all_tokens(l, s);
    return split_operand_ranges(t, 0);
  };
  EXPECT_EQ(ranges(",a"), (std::vector<OperandRange>{{0, 0}, {1, 2}}));
  EXPECT_TRUE(ranges("").empty());
}

TEST(FrontendEntries, IncrementalLinesAndGasText) {
  std::vector<std::string> fed;
  // The callback holds a reference to `fed`, so `fed` must outlive the view.
  IncrementalLineView view{D::Devpac3, dialect_features(D::Devpac3), [&fed](std::string_view s) { fed.emplace_back(s); }};
  const IncrementalLine endif = parse_incremental_line(view, "done: ENDIF ; x", true);
  // The label before ENDIF goes to the callback, while the line itself still gets the class of its
  // ENDIF.
  EXPECT_EQ(endif.cls, 2);
  EXPECT_EQ(fed.size(), 1u);
  EXPECT_NE(fed[0].find("done"), std::string::npos);
  EXPECT_EQ(parse_incremental_line(view, " nop", true).cls, 255);
  EXPECT_EQ(parse_incremental_line(view, "x: else", false).cls, 0);
  // Still one entry: neither the nop nor, with the last argument false, the label x was fed.
  EXPECT_EQ(fed.size(), 1u);

  DiagnosticSink warn;
  // In gas text a character constant needs no closing quote, so 'a must not swallow the line break
  // and the nop after it.
  const auto ok = parse_gas_text(" .byte 'a\n nop\n", "t.s", warn);
  EXPECT_FALSE(warn.has_errors);
  EXPECT_EQ(ok.size(), 2u);
  DiagnosticSink err;
  // An error already in the sink empties the result even for valid text, so a caller cannot reuse
  // a sink that holds errors.
  push_asm_error(err, DiagnosticCategory::SyntaxError, "t.s", 0, 1, "earlier");
  EXPECT_TRUE(parse_gas_text(" nop\n", "t.s", err).empty());

  DiagnosticSink sink;
  const auto statements = parse_source_for_dialect(D::Devpac3, " move.l d0,d1\nlab: rts\n", "t.s", sink);
  ASSERT_EQ(statements.size(), 2u);
  EXPECT_EQ(statements[0].kind, StatementKindCode::Instruction);
  EXPECT_FALSE(sink.has_errors);
}

TEST(OperandProbes, RegisterListsAndOperands) {
  const std::string_view t = " move.l d0/d1,-(sp)";
  EXPECT_TRUE(position_in_register_list(t, t.find('/'), D::Vasm));
  // The offset of d0, a register in that same list, does not count; the slash does.
  EXPECT_FALSE(position_in_register_list(t, t.find('d'), D::Vasm));
  const std::string_view e = " move.l #8/2,d0 ; a/b";
  // Here the slash divides inside an immediate; the one below stands in a comment.
  EXPECT_FALSE(position_in_register_list(e, e.find('/'), D::Vasm));
  EXPECT_FALSE(position_in_register_list(e, e.rfind('/'), D::Vasm));
  const std::string_view second = " movem.l (a7)+,d2-d7/a2";
  EXPECT_TRUE(position_in_register_list(second, second.find('/'), D::Vasm));
  const auto prefix = register_list_prefix_len("d0-d7/a0-a6,-(sp)", frontend_options_for_dialect(D::Vasm));
  EXPECT_TRUE(prefix.first);
  // The prefix is the 11 characters of "d0-d7/a0-a6" and stops before the comma.
  EXPECT_EQ(prefix.second, 11u);
  const FrontendOptions o = frontend_options_for_dialect(D::Vasm);
  // Offset 8 is the second byte of a two-byte UTF-8 character, so the probe must cope with a
  // position inside a character.
  EXPECT_EQ(position_in_operation_operand(" dc.b \"\xC3\xA9\"", 8, o), 2);
  const std::string deep = " dc.w " + std::string(256, '(') + "1" + std::string(256, ')');
  EXPECT_EQ(position_in_operation_operand(deep, 3, o), 2);  // "expression nesting too deep"
  // Offset 2 lies in nop on the first line, offset 7 in rts on the second.
  EXPECT_EQ(position_in_operation_operand(" nop\n rts", 2, o), 1);
  EXPECT_EQ(position_in_operation_operand(" nop\n rts", 7, o), 0);
}

TEST(ValueLists, FromStringsAndBytes) {
  StringValue list;
  list.kind = StringValue::Kind::List;
  list.items = {"$1F", "%101", "-3", "label", ".loc", "'ab'", "99999999999999999999"};
  std::vector<ExprNode> out;
  // Seven items make ten nodes, because the quoted 'ab' becomes one node per character, quotes
  // included (indexes 5 to 8). The 4 and 9 are the source range stamped on the nodes.
  values_from_strings(0, list, 4, 9, out);
  ASSERT_EQ(out.size(), 10u);
  EXPECT_EQ(out[0].int_value, 31);
  EXPECT_EQ(out[1].int_value, 5);
  EXPECT_EQ(out[2].int_value, -3);
  EXPECT_EQ(out[3].kind, ExprKind::GlobalName);
  EXPECT_EQ(out[3].name, "label");
  EXPECT_EQ(out[4].kind, ExprKind::LocalName);
  // The leading dot is dropped from the name and survives only as the node's kind.
  EXPECT_EQ(out[4].name, "loc");
  EXPECT_EQ(out[5].int_value, '\'');
  EXPECT_EQ(out[6].int_value, 'a');
  EXPECT_EQ(out[8].int_value, '\'');
  EXPECT_EQ(out[9].int_value, 0);  // a decimal beyond 64 bits
  EXPECT_EQ(out[9].start, 4u);
  EXPECT_EQ(out[9].end, 9u);

  const std::string bytes("\x01\x02\x03", 3);
  std::vector<ExprNode> w;
  // Code 1 packs two bytes per node, high byte first, and fills the last one with zeros on the
  // right: 01 02 03 gives 0x0102 and 0x0300.
  bytes_to_values(1, bytes, 0, 0, w);
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(w[0].int_value, 0x0102);
  EXPECT_EQ(w[1].int_value, 0x0300);
  std::vector<ExprNode> l;
  // Code 2 packs four bytes, so the same three need one zero byte of filling.
  bytes_to_values(2, bytes, 0, 0, l);
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(l[0].int_value, 0x01020300);
  std::vector<ExprNode> d;
  // Code 4 yields no nodes at all.
  bytes_to_values(4, bytes, 0, 0, d);
  EXPECT_TRUE(d.empty());
}

}  // namespace
}  // namespace vq::assembler
