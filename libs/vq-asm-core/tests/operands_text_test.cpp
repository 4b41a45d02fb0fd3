/*
 * Feeds short source texts to the assembler's operand and definition parsers and checks the value
 * read, the diagnostics recorded and, in many cases, where reading stopped. Each table row gets
 * its own parser, and its own sink where one is used, so no message or cursor position carries
 * over to the next row. Messages compare as text, with E: for an error and W: for a warning. The
 * later definition tests call helpers that change the parser itself (its macro sets, synonyms or
 * depth counters), so there the order of the calls is part of what is tested.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.hpp"
#include "vq/assembler/defs.hpp"
#include "vq/assembler/names.hpp"
#include "vq/assembler/operands_text.hpp"

namespace vq::assembler {
namespace {

using D = AsmDialect;
using testing::parser_over;

// Copies the views into owning strings, so that results compare directly with the string vectors
// in the tables. The copy must happen while the parsed text is still alive.
std::vector<std::string> strings(const std::vector<std::string_view>& v) { return {v.begin(), v.end()}; }

TEST(NameOperands, NameLists) {
  struct Case {
    const char* text;
    std::uint8_t code;
    std::vector<std::string> names;
    std::vector<std::string> messages = {};
  };
  // An empty entry between commas stays in the list as "" and draws an error, while a wholly empty
  // text gives an empty list and no error. With code 1 the "1:" prefix is dropped from the name. A
  // macro argument ends its own name, so the x of \@x is lost, and \0 reads as \@.
  for (const Case& c : std::vector<Case>{
           {"a,,b", 0, {"a", "", "b"}, {"E:expected identifier"}},
           {"1:name", 1, {"name"}},
           {"x,y", 2, {"x", "y"}},
           {"", 0, {}},
           {"\\@x,\\1y,\\0", 0, {"\\@", "\\1", "\\@"}},
           {"a b", 0, {"a"}},
       }) {
    AsmParser p = parser_over(c.text, D::Devpac3);
    DiagnosticSink sink;
    const AsmStatement s = parse_name_list(p, sink, c.code);
    // The code passed in selects the statement kind by offset: 0, 1 and 2 give kinds 26, 27 and
    // 28. Reordering the kind enumeration would break this sum.
    EXPECT_EQ(static_cast<int>(s.kind), 26 + c.code) << c.text;
    EXPECT_EQ(strings(std::get<NameListPayload>(s.payload).names), c.names) << c.text;
    EXPECT_EQ(testing::describe_diagnostics(sink), c.messages) << c.text;
  }
  AsmParser p = parser_over("a,,b", D::Devpac3);
  DiagnosticSink sink;
  parse_name_list(p, sink, 0);
  ASSERT_EQ(sink.records.size(), 1u);
  EXPECT_EQ(sink.records[0].start, 2u);  // the second comma
  EXPECT_EQ(sink.records[0].category, DiagnosticCategory::SyntaxError);
}

TEST(NameOperands, SymbolNamesAndLists) {
  struct Case {
    const char* text;
    std::vector<std::string> names;
    std::vector<std::string> messages = {};
  };
  // Unlike the name list above, a leading or doubled comma is skipped without a message and leaves
  // no empty entry. A bad entry ends the list but keeps what came before it: "a,.,b" yields only
  // a, and b is not reported.
  for (const Case& c : std::vector<Case>{
           {",a,b", {"a", "b"}},
           {"a,,.b", {"a", ".b"}},
           {"a,.,b", {"a"}, {"E:expected symbol name after '.'"}},
           {"a,5", {"a"}, {"E:expected symbol name"}},
           {"a b", {"a"}},
       }) {
    AsmParser p = parser_over(c.text, D::Gas);
    DiagnosticSink sink;
    EXPECT_EQ(strings(parse_symbol_name_list(p, sink)), c.names) << c.text;
    EXPECT_EQ(testing::describe_diagnostics(sink), c.messages) << c.text;
  }
  struct One {
    const char* text;
    const char* name;
    const char* message;
  };
  // A dot must be followed by a name to form a local symbol, so ". 5" fails with the message about
  // the dot, while "5" fails with the general one. Both failures return an empty name.
  for (const One& c : {One{"main", "main", nullptr}, One{".L1", ".L1", nullptr},
                       One{". 5", "", "E:expected symbol name"}, One{"5", "", "E:expected identifier"}}) {
    AsmParser p = parser_over(c.text, D::Gas);
    DiagnosticSink sink;
    EXPECT_EQ(parse_symbol_name(p, sink), c.name) << c.text;
    EXPECT_EQ(testing::describe_diagnostics(sink),
              c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{})
        << c.text;
  }
}

TEST(NameOperands, LocalNamesAndDefinedSymbols) {
  AsmParser p = parser_over("a,b .c . 5", D::Devpac3);
  EXPECT_EQ(parse_local_names(p), (std::vector<std::string>{"a", "b", ".c"}));
  // Commas and blanks both separate local names. The lone dot ends the list but has already been
  // consumed, which is why the next token is the integer and not the dot.
  EXPECT_EQ(testing::rest(p), "Int");
  struct Case {
    const char* text;
    const char* symbol;
    const char* next;
  };
  // Here adjoining pieces are joined into one symbol: name, \1 and x become "name\1x". A blank
  // ends the join, so "\1 x" gives only "\1" and leaves x to be read next.
  for (const Case& c : {Case{"name", "name", "Eof"}, Case{"name\\1x rest", "name\\1x", "Ident"},
                        Case{".\\@x", ".\\@x", "Eof"}, Case{"\\1 x", "\\1", "Ident"}, Case{"a b", "a", "Ident"}}) {
    AsmParser q = parser_over(c.text, D::Devpac3);
    DiagnosticSink sink;
    EXPECT_EQ(parse_defined_symbol(q, sink), c.symbol) << c.text;
    EXPECT_EQ(testing::rest(q), c.next) << c.text;
    EXPECT_TRUE(sink.records.empty()) << c.text;
  }
  AsmParser bad = parser_over("5", D::Devpac3);
  DiagnosticSink sink;
  EXPECT_EQ(parse_defined_symbol(bad, sink), "");
  EXPECT_EQ(testing::describe_diagnostics(sink), std::vector<std::string>{"E:expected identifier"});
  // A failed read leaves the cursor where it was, so the caller can still look at the offending
  // token.
  EXPECT_EQ(bad.cursor, 0u);
}

TEST(TextOperands, ComparedTexts) {
  struct Case {
    const char* text;
    std::vector<std::string> texts;  // read one after another, with a comma between
  };
  // A bare number compares as empty text, whereas a quoted '5' gives its contents. Quotes are
  // removed but brackets are kept as part of the text, even when the closing one is absent.
  for (const Case& c : std::vector<Case>{
           {"5,5", {"", ""}},
           {"'5','5'", {"5", "5"}},
           {"abc,\"x y\"", {"abc", "x y"}},
           {"[name],[.loc]", {"[name]", "[.loc]"}},
           {"[name", {"[name"}},
           {",x", {"", "x"}},
       }) {
    AsmParser p = parser_over(c.text, D::Devpac3);
    std::vector<std::string> got;
    for (std::size_t i = 0; i < c.texts.size(); ++i) {
      got.emplace_back(parse_text_operand(p));
      // The separator is the caller's to step over. The check lets the final operand, which has no
      // comma after it, pass through the same loop.
      if (p.kind() == AsmTokenKind::Comma) p.advance();
    }
    EXPECT_EQ(got, c.texts) << c.text;
  }
}

TEST(TextOperands, IrpValuesAndIrpcStrings) {
  // Blank values vanish: neither the gap between the first two commas nor the trailing comma adds
  // an entry. Blanks around a value are trimmed, but the one inside "c d" stays.
  AsmParser p = parser_over("a, ,b, c d ,", D::Devpac3);
  EXPECT_EQ(strings(parse_irp_values(p)), (std::vector<std::string>{"a", "b", "c d"}));
  struct Case {
    const char* text;
    const char* value;
    const char* message;
  };
  // Quotes come off a quoted string, while unquoted text is taken across several tokens with its
  // inner blanks and without the trailing one. Only an empty operand is an error.
  for (const Case& c : {Case{"abc", "abc", nullptr}, Case{"\"a b\"", "a b", nullptr}, Case{"1 2 3 ", "1 2 3", nullptr},
                        Case{"", "", "E:expected string after IRPC sym,"}}) {
    AsmParser q = parser_over(c.text, D::Devpac3);
    DiagnosticSink sink;
    EXPECT_EQ(parse_irpc_string(q, sink), c.value) << c.text;
    EXPECT_EQ(testing::describe_diagnostics(sink),
              c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{})
        << c.text;
  }
}

TEST(TextOperands, RegisterEquates) {
  struct Case {
    const char* text;
    std::uint8_t code;
  };
  // Data registers number 0 to 7 and address registers 8 to 15, with sp equal to a7; the r names
  // run straight through 0 to 15. An unknown name such as foo also gives 0 without a message, so a
  // result of 0 does not by itself prove that d0 was written.
  for (const Case& c : {Case{"d0", 0}, Case{"R7", 7}, Case{"a0", 8}, Case{"A7", 15}, Case{"sp", 15}, Case{"r8", 8},
                        Case{"R9", 9}, Case{"r10", 10}, Case{"R15", 15}, Case{"foo", 0}, Case{"count", 4}}) {
    AsmParser p = parser_over(c.text, D::Devpac3);
    // The alias has to be in the parser before the operand is read. It is defined as "Count" and
    // found as "count", so the lookup ignores case.
    define_register_alias(p, "Count", 4);
    DiagnosticSink sink;
    EXPECT_EQ(parse_register_equate(p, sink), c.code) << c.text;
    EXPECT_TRUE(sink.records.empty()) << c.text;
    EXPECT_EQ(testing::rest(p), "Eof") << c.text;
  }
  AsmParser p = parser_over("#1", D::Devpac3);
  DiagnosticSink sink;
  EXPECT_EQ(parse_register_equate(p, sink), 0);
  EXPECT_EQ(testing::describe_diagnostics(sink), std::vector<std::string>{"E:expected register name after equr"});
  // Something that is not a name is reported and left unread, unlike the unknown name foo above,
  // which is consumed.
  EXPECT_EQ(p.cursor, 0u);
}

TEST(TextOperands, TypesAndSizes) {
  struct Case {
    const char* text;
    std::uint8_t type;
    std::vector<std::string> messages = {};
  };
  const auto levels = testing::levels_with(DiagnosticCategory::SyntaxError, 1);
  // The comma before the kind is optional, and @, #, % or quotes may mark it. A number behind @ is
  // used directly (@1 gives 1), but #5 falls back to 0 in silence and an unmarked 1 is an error.
  // An unknown word such as tls only warns and also gives 0.
  for (const Case& c : std::vector<Case>{
           {"x,@object", 1},
           {"x,\"object\"", 1},
           {"x,#object", 1},
           {"x,@1", 1},
           {"x @function", 2},
           {"x,@STT_FUNC", 2},
           {"x,%object", 1},
           {"x,#5", 0},
           {"x,1", 0, {"E:expected @function or @object after .type"}},
           {"x,@tls ;", 0, {"W:unrecognised .type kind 'tls', defaulting to STT_NOTYPE"}},
       }) {
    AsmParser p = parser_over(c.text, D::Gas);
    DiagnosticSink sink = new_diagnostic_sink(levels);
    const AsmStatement s = parse_symbol_type(p, sink);
    EXPECT_EQ(s.kind, StatementKindCode::SymbolType);
    EXPECT_EQ(s.argument, c.type) << c.text;
    EXPECT_EQ(std::get<TextPayload>(s.payload).text, "x") << c.text;
    EXPECT_EQ(testing::describe_diagnostics(sink), c.messages) << c.text;
  }
  AsmParser at = parser_over("x,@tls y", D::Gas);
  DiagnosticSink sink = new_diagnostic_sink(levels);
  parse_symbol_type(at, sink);
  ASSERT_EQ(sink.records.size(), 1u);
  EXPECT_EQ(sink.records[0].start, 7u);  // the token after the word
  AsmParser size = parser_over("main, .-main", D::Gas);
  DiagnosticSink quiet;
  const AsmStatement s = parse_symbol_size(size, quiet);
  EXPECT_EQ(s.kind, StatementKindCode::SymbolSize);
  const auto& payload = std::get<NamedValuePayload>(s.payload);
  EXPECT_EQ(payload.name, "main");
  // The dot for the current location is described as *, so ".-main" prints in prefix form as the
  // location minus main.
  EXPECT_EQ(testing::describe_expr(payload.value), "(- * main)");
}

TEST(TextOperands, SetstrValues) {
  AsmParser p = parser_over("'ab'+\"cd\",x ; rest", D::Devpac3);
  DiagnosticSink sink;
  const auto [text, value] = parse_setstr_value(p, sink);
  // Two results come from one read: the source spelling with its quotes and operators, ending
  // before the blank and the comment, and the evaluated bytes. Both + and the comma join pieces,
  // and the name x contributes its own letter, so ab, cd and x give abcdx.
  EXPECT_EQ(text, "'ab'+\"cd\",x");
  EXPECT_EQ(value, StringValue::from_bytes("abcdx"));
  AsmParser empty = parser_over("", D::Devpac3);
  const auto [none, nothing] = parse_setstr_value(empty, sink);
  // Nothing is consumed; the missing expression reads as 0.
  EXPECT_EQ(none, "");
  EXPECT_EQ(nothing, StringValue::from_bytes("0"));
}

TEST(TextOperands, ExpressionHelpers) {
  AsmParser p = parser_over("+2*3", D::Devpac3);
  DiagnosticSink sink;
  // The left operand has already been parsed by the caller, and reading resumes at the operator.
  // Precedence still holds: the 1 is added to the product 2*3, not multiplied with it.
  const ExprNode e = continue_expr(p, ExprNode::int_literal(1, 0, 0), sink);
  EXPECT_EQ(testing::describe_expr(e), "(+ 1 (* 2 3))");
  // The operands keep their order even though the second one stands earlier in the source. The
  // span covers both: from 2..3 and 0..1 the result starts at 0 and ends at 3.
  const ExprNode d = make_subtraction(ExprNode::int_literal(7, 2, 3), ExprNode::int_literal(4, 0, 1));
  EXPECT_EQ(testing::describe_expr(d), "(- 7 4)");
  EXPECT_EQ(d.start, 0u);
  EXPECT_EQ(d.end, 3u);
}

TEST(Definitions, DialectsWithoutMacros) {
  const auto heuristic_on = testing::levels_with(DiagnosticCategory::ParserHeuristic, 1);
  AsmParser alcyon = parser_over("", D::Alcyon);
  DiagnosticSink sink = new_diagnostic_sink(heuristic_on);
  // Outside strict mode the check lets the macro through, and the warning appears only when the
  // heuristic category is switched on. Strict mode turns the same text into an error and a
  // refusal.
  EXPECT_TRUE(check_macro_support(alcyon, sink, 3, 8));
  EXPECT_EQ(testing::describe_diagnostics(sink),
            std::vector<std::string>{"W:this dialect does not support macros (DR AS68 / Alcyon)"});
  DiagnosticSink quiet;
  EXPECT_TRUE(check_macro_support(alcyon, quiet, 3, 8));
  EXPECT_TRUE(quiet.records.empty());
  alcyon.features.strict_dialect = 1;
  DiagnosticSink strict;
  EXPECT_FALSE(check_macro_support(alcyon, strict, 3, 8));
  EXPECT_EQ(testing::describe_diagnostics(strict),
            std::vector<std::string>{"E:this dialect does not support macros (DR AS68 / Alcyon)"});
  EXPECT_EQ(strict.records[0].start, 3u);
  AsmParser turbo = parser_over("", D::Turboasm);
  EXPECT_TRUE(check_macro_support(turbo, quiet, 0, 1));
  EXPECT_TRUE(check_strict_include(turbo, quiet, 0, 1));
  turbo.features.strict_dialect = 1;
  DiagnosticSink refused;
  EXPECT_FALSE(check_macro_support(turbo, refused, 0, 1));
  EXPECT_FALSE(check_strict_include(turbo, refused, 0, 1));
  EXPECT_EQ(testing::describe_diagnostics(refused),
            (std::vector<std::string>{"E:Turbo Assembler does not support macros (--strict-dialect)",
                                      "E:Turbo Assembler does not support INCLUDE (--strict-dialect)"}));
  // Strictness alone refuses nothing in a dialect that has macros. The last check on the quiet
  // sink also covers the lenient Turbo calls above, which share it.
  AsmParser devpac = parser_over("", D::Devpac3);
  devpac.features.strict_dialect = 1;
  EXPECT_TRUE(check_macro_support(devpac, quiet, 0, 1));
  EXPECT_TRUE(quiet.records.empty());
}

TEST(Definitions, MacroParameters) {
  struct Case {
    const char* text;
    std::vector<std::string> names;
    std::vector<std::optional<std::string>> defaults;
    const char* next = "Eof";
    D dialect = D::Devpac3;
  };
  const std::optional<std::string> none;
  // Names and defaults run in parallel. No default is nullopt, while "x=" gives an empty string,
  // and the two must stay distinct. Grouped names are flattened and the :req suffix is dropped.
  // The first entry that is not a name ends the list and the rest of the line is skipped, but in
  // Genpc the opening brace is left for the body.
  for (const Case& c : std::vector<Case>{
           {"a,b=1,c:req,[d,e]", {"a", "b", "c", "d", "e"}, {none, "1", none, none, none}},
           {"x=,y=a b", {"x", "y"}, {"", "a b"}},
           {"<p q>,r", {"p", "q", "r"}, {none, none, none}},
           {"a,\\1,b", {"a"}, {none}},
           {"a,5,b", {"a"}, {none}},
           {"a {", {"a"}, {none}, "LBrace", D::Genpc},
           {"a,5 {", {"a"}, {none}, "LBrace", D::Genpc},
       }) {
    AsmParser p = parser_over(c.text, c.dialect);
    const MacroParameters m = parse_macro_parameters(p);
    EXPECT_EQ(strings(m.names), c.names) << c.text;
    std::vector<std::optional<std::string>> defaults;
    for (const auto& d : m.defaults) defaults.push_back(d ? std::optional<std::string>(std::string(*d)) : none);
    EXPECT_EQ(defaults, c.defaults) << c.text;
    EXPECT_EQ(testing::rest(p), c.next) << c.text;
  }
}

TEST(Definitions, MacroNames) {
  AsmParser p = parser_over("", D::Devpac3);
  const MacroSnapshot shared = p.macros;
  // With the flag true, foo goes into local_macros alone, while align goes into both sets. Names
  // are stored in upper case, so every lookup here uses that spelling.
  record_macro_name(p, true, "align");
  record_macro_name(p, true, "foo");
  EXPECT_TRUE(p.macros.contains("ALIGN"));
  EXPECT_TRUE(p.local_macros.contains("ALIGN"));
  EXPECT_FALSE(p.macros.contains("FOO"));
  EXPECT_TRUE(p.local_macros.contains("FOO"));
  EXPECT_FALSE(shared.contains("ALIGN"));  // the shared snapshot was copied first
  // A plain definition moves the name: it enters macros and leaves local_macros.
  record_macro_name(p, false, "Foo");
  EXPECT_TRUE(p.macros.contains("FOO"));
  EXPECT_FALSE(p.local_macros.contains("FOO"));
  // Raising the depth by hand puts the parser inside a repeat body. A name first defined there
  // enters both sets, but FOO, already in macros, is not made local again.
  ++p.repeat_depth;
  record_macro_name(p, false, "inrept");
  record_macro_name(p, false, "foo");
  --p.repeat_depth;
  EXPECT_TRUE(p.macros.contains("INREPT"));
  EXPECT_TRUE(p.local_macros.contains("INREPT"));
  EXPECT_FALSE(p.local_macros.contains("FOO"));
  record_macro_name(p, false, "m\\1");
  record_macro_name(p, false, "m@x");
  ++p.skip_depth;
  record_macro_name(p, false, "dead");
  --p.skip_depth;
  EXPECT_FALSE(p.macros.contains("M\\1") || p.macros.contains("M@X") || p.macros.contains("DEAD"));
}

TEST(Definitions, Synonyms) {
  AsmParser p = parser_over("", D::Devpac3);
  record_opsyn(p, false, "jump", "jmp.s");
  EXPECT_EQ(p.mnemonic_aliases.at("JUMP"), "JMP.S");
  // Redefining a synonym inside a repeat removes it instead of replacing it, so JUMP maps to
  // neither JMP.S nor BRA afterwards. The true flag and an empty target below have the same
  // effect.
  ++p.repeat_depth;
  record_opsyn(p, false, "jump", "bra");
  --p.repeat_depth;
  EXPECT_EQ(p.mnemonic_aliases.count("JUMP"), 0u);
  record_opsyn(p, false, "go", "bra");
  record_opsyn(p, true, "go", "jmp");
  EXPECT_EQ(p.mnemonic_aliases.count("GO"), 0u);
  record_opsyn(p, false, "x", "nop");
  record_opsyn(p, false, "x", "");
  EXPECT_EQ(p.mnemonic_aliases.count("X"), 0u);
  record_opsyn(p, false, "y\\1", "nop");
  ++p.skip_depth;
  record_opsyn(p, false, "z", "nop");
  --p.skip_depth;
  EXPECT_TRUE(p.mnemonic_aliases.empty());
}

TEST(Definitions, GlobalEquates) {
  AsmStatement assign(StatementKindCode::Assign, 0, 9);
  assign.payload = NamedValuePayload{"size", ExprNode::int_literal(4, 8, 9)};
  // One source line has to export and assign, yet only one statement is returned. The pair is
  // therefore wrapped in a Repeat with the value 1, the export first.
  const AsmStatement r = make_global_equate(std::move(assign), "size", 0, 9);
  EXPECT_EQ(r.kind, StatementKindCode::Repeat);
  const auto& body = std::get<BodyPayload>(r.payload);
  EXPECT_EQ(testing::describe_expr(body.value), "1");
  ASSERT_EQ(body.body.size(), 2u);
  EXPECT_EQ(body.body[0].kind, StatementKindCode::ExportList);
  EXPECT_EQ(strings(std::get<NameListPayload>(body.body[0].payload).names), std::vector<std::string>{"size"});
  EXPECT_EQ(body.body[1].kind, StatementKindCode::Assign);
  EXPECT_FALSE(body.body[1].label);
}

TEST(Definitions, StripDotSize) {
  // The suffix matches in any case, while the rest keeps its spelling. It must include the dot and
  // stand at the very end, so "size" and "a.sizes" come back unchanged.
  EXPECT_EQ(strip_dot_size("name.size"), "name");
  EXPECT_EQ(strip_dot_size("NAME.SiZe"), "NAME");
  EXPECT_EQ(strip_dot_size(".size"), "");
  EXPECT_EQ(strip_dot_size("name.siz"), "name.siz");
  EXPECT_EQ(strip_dot_size("size"), "size");
  EXPECT_EQ(strip_dot_size("a.sizes"), "a.sizes");
}

}  // namespace
}  // namespace vq::assembler
