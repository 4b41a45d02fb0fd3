/*
 * Exercises the operand parsers of directives: sections, data, strings, reserved space, includes,
 * processor targets and options. Each test feeds short texts through parser_over in a chosen
 * dialect, calls the parser for the directive, and reads the returned AsmStatement by its kind,
 * its argument and the variant payload that goes with the kind. Expressions are compared as text
 * through describe_expr. Where it matters, the tests also look at the token left under the cursor
 * and at the diagnostics, because many malformed operands still produce a statement.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.hpp"
#include "vq/assembler/keywords.hpp"
#include "vq/assembler/operands_cpu.hpp"
#include "vq/assembler/operands_data.hpp"

namespace vq::assembler {
namespace {

using D = AsmDialect;
using S = StatementKindCode;
using testing::describe_expr;
using testing::parser_over;

// Joins the values with commas and no blanks; an empty list gives an empty string. std::get throws
// if the statement carries another payload, so this is for statements that hold an
// ExprListPayload.
std::string values_of(const AsmStatement& s) {
  std::string out;
  for (const ExprNode& e : std::get<ExprListPayload>(s.payload).values) {
    if (!out.empty()) out += ",";
    out += describe_expr(e);
  }
  return out;
}

TEST(SectionOperands, NamesFlagsTypesAndEntrySizes) {
  // entry is a null pointer where no entry size is expected, which keeps that apart from an entry
  // size of some value. next is the kind of the token at the cursor afterwards.
  struct Case {
    const char* text;
    const char* name;
    const char* flags;
    bool progbits;
    bool nobits;
    const char* entry;  // nullptr: none
    const char* next = "Eof";
    std::vector<std::string> messages = {};
  };
  // A number after the name selects the flags: 0 code, -1 data, 2 bss, and 7 leaves them empty.
  // For -2 the minus is consumed and the Int stays behind. Empty fields keep their place, so
  // foo,,,8 still reaches the entry size. A section name may hold dots and hyphens, and a leading
  // + is reported but not consumed.
  for (const Case& c : std::vector<Case>{
           {"", "", "", false, false, nullptr},
           {"1", "", "", false, false, nullptr},
           {".text.hot-path,\"ax\",@progbits,4", ".text.hot-path", "ax", true, false, "4", "Eof", {}},
           {"foo,2", "foo", "bss", false, false, nullptr},
           {"foo,-1", "foo", "data", false, false, nullptr},
           {"foo,-2", "foo", "", false, false, nullptr, "Int"},
           {"foo,data,16", "foo", "data", false, false, nullptr, "Int"},
           {"foo,0", "foo", "code", false, false, nullptr},
           {"foo,7", "foo", "", false, false, nullptr},
           {"\"name\",\"aw\",%NoBits", "name", "aw", false, true, nullptr},
           {".bss", ".bss", "", false, false, nullptr},
           {".", "", "", false, false, nullptr},
           {"foo,,,8", "foo", "", false, false, "8"},
           {"+x", "", "", false, false, nullptr, "Plus", {"E:expected identifier"}},
       }) {
    AsmParser p = parser_over(c.text, D::Gas);
    DiagnosticSink sink;
    const AsmStatement s = parse_named_section(p, sink, true);
    EXPECT_EQ(s.kind, S::NamedSection);
    EXPECT_EQ(s.argument, 1);
    const auto& sec = std::get<NamedSectionPayload>(s.payload);
    EXPECT_EQ(sec.name, c.name) << c.text;
    EXPECT_EQ(sec.flags, c.flags) << c.text;
    EXPECT_EQ(sec.progbits, c.progbits) << c.text;
    EXPECT_EQ(sec.nobits, c.nobits) << c.text;
    // Both sides fall back to the word none, so a missing entry size can be compared as text and
    // the optional is not dereferenced when empty.
    EXPECT_EQ(sec.entry_size ? describe_expr(*sec.entry_size) : std::string("none"), c.entry ? c.entry : "none")
        << c.text;
    EXPECT_EQ(testing::rest(p), c.next) << c.text;
    EXPECT_EQ(testing::describe_diagnostics(sink), c.messages) << c.text;
  }
}

TEST(DataOperands, Lists) {
  struct Case {
    const char* text;
    std::uint8_t size;
    const char* values;
    const char* next = "Eof";
    D dialect = D::Devpac3;
  };
  // Quoting decides how text is split. Single quotes pack characters into a word, so 'ab' is 97 *
  // 256 + 98 = 24930, while with byte size they give one value a character; double quotes give one
  // value a character even for long. A doubled quote inside is one quote, 39. A trailing comma
  // adds no value, and a star after a blank ends the list, as does a closing brace in Genpc.
  for (const Case& c : std::vector<Case>{
           {"'abc'", kSizeByte, "97,98,99"},
           {"'ab'", kSizeWord, "24930"},
           {"'a'", kSizeByte, "97"},
           {"\"hi\"", kSizeByte, "104,105"},
           {"\"hi\"", kSizeLong, "104,105"},
           {"1,2,", kSizeByte, "1,2"},
           {"1,2,\n", kSizeByte, "1,2", "Newline"},
           {"* a comment", kSizeByte, "", "Star", D::Gas},
           {"1,x+2 * text", kSizeWord, "1,(+ x 2)", "Star"},
           {"1 2", kSizeWord, "1", "Int"},
           {"1,2}", kSizeWord, "1,2", "RBrace", D::Genpc},
           {"1,}", kSizeWord, "1", "RBrace", D::Genpc},
           {"}", kSizeWord, "", "RBrace", D::Genpc},
           {"'it''s'", kSizeByte, "105,116,39,115"},
           {"\"\\n\"", kSizeByte, "10", "Eof", D::Madmac},
       }) {
    AsmParser p = parser_over(c.text, c.dialect);
    DiagnosticSink sink;
    const AsmStatement s = parse_data_list(p, sink, c.size);
    EXPECT_EQ(s.kind, S::Data);
    EXPECT_EQ(s.argument, c.size);
    EXPECT_EQ(values_of(s), c.values) << c.text;
    EXPECT_EQ(testing::rest(p), c.next) << c.text;
  }
}

TEST(DataOperands, ReserveAndSpace) {
  // The second operand is consumed, since the cursor reaches Eof, but the payload holds a single
  // expression, the count 10.
  AsmParser ds = parser_over("10,$FF", D::Devpac3);
  DiagnosticSink sink;
  const AsmStatement r = parse_reserve(ds, sink, kSizeWord);
  EXPECT_EQ(r.kind, S::Reserve);
  EXPECT_EQ(r.argument, kSizeWord);
  EXPECT_EQ(describe_expr(std::get<ExprPayload>(r.payload).value), "10");
  EXPECT_EQ(ds.kind(), AsmTokenKind::Eof);
  // One operand gives a Reserve of bytes; a second one, the fill value, turns the same directive
  // into a Fill with element size 1.
  AsmParser space = parser_over("4", D::Gas);
  const AsmStatement s = parse_space(space, sink);
  EXPECT_EQ(s.kind, S::Reserve);
  EXPECT_EQ(s.argument, kSizeByte);
  AsmParser fill = parser_over("4,$20 ; x", D::Gas);
  const AsmStatement f = parse_space(fill, sink);
  // A fatal check comes first because std::get on the wrong payload would throw.
  ASSERT_EQ(f.kind, S::Fill);
  const auto& v = std::get<FillValuesPayload>(f.payload);
  EXPECT_EQ(describe_expr(v.repeat), "4");
  EXPECT_EQ(describe_expr(v.size), "1");
  EXPECT_EQ(describe_expr(v.value), "32");
  EXPECT_TRUE(sink.records.empty());
}

TEST(DataOperands, StringLists) {
  struct Case {
    const char* text;
    bool ascii_l;
    const char* values;
    std::vector<std::string> messages = {};
  };
  // The missing-string messages are warnings of the ParserHeuristic category, so the sink is made
  // with that category at level 1 for them to be recorded.
  const auto heuristic_on = testing::levels_with(DiagnosticCategory::ParserHeuristic, 1);
  // Zero-terminated strings get a 0 after each string, and an empty operand still yields one 0
  // with a warning. After a trailing comma there is a warning but no further 0. The
  // length-prefixed form has no terminator: the last 0 in 2,97,98,0 is the length of the empty
  // string, and with no operand there are no values.
  for (const Case& c : std::vector<Case>{
           {"\"ab\",\"c\"", false, "97,98,0,99,0"},
           {"", false, "0", {"W:expected string after .string/.asciz"}},
           {"\"ab\",", false, "97,98,0", {"W:expected string after .string/.asciz"}},
           {"\"ab\" x", false, "97,98,0"},
           {"'xy'", false, "120,121,0"},
           {"5", false, "0", {"W:expected string after .string/.asciz"}},
           {"\"ab\",\"\"", true, "2,97,98,0"},
           {"", true, "", {"W:expected string after ASCIIL"}},
       }) {
    AsmParser p = parser_over(c.text, D::Gas);
    DiagnosticSink sink = new_diagnostic_sink(heuristic_on);
    const AsmStatement s = c.ascii_l ? parse_length_prefixed_strings(p, sink) : parse_string_list(p, sink);
    EXPECT_EQ(s.argument, kSizeByte);
    EXPECT_EQ(values_of(s), c.values) << c.text;
    EXPECT_EQ(testing::describe_diagnostics(sink), c.messages) << c.text;
  }
  // The length is limited to 255, the bytes are not.
  const std::string long_string = "\"" + std::string(300, 'x') + "\"";
  // The text sits in a named string because the tokens are views into it and must not outlive it.
  AsmParser p = parser_over(long_string, D::Gas);
  DiagnosticSink sink;
  const AsmStatement s = parse_length_prefixed_strings(p, sink);
  const auto& values = std::get<ExprListPayload>(s.payload).values;
  // One length value plus 300 characters. The length stops at 255, yet index 300 still holds a
  // character, so the two counts differ for strings this long.
  ASSERT_EQ(values.size(), 301u);
  EXPECT_EQ(values[0].int_value, 255);
  EXPECT_EQ(values[300].int_value, 'x');
}

TEST(DataOperands, InitialisedData) {
  struct Item {
    std::uint32_t count;
    std::uint8_t size;
    const char* value;
  };
  struct Case {
    const char* text;
    std::vector<Item> items;
    std::vector<std::string> messages = {};
  };
  // The count after # applies to the first item alone: in the first row $1234 (4660) is repeated 3
  // times and 5 once. A count that is not constant becomes 0. An unknown suffix such as .x means
  // word, and a dot with nothing after it is reported, also read as word, and does not stop the
  // list.
  for (const Case& c : std::vector<Case>{
           {"#3,$1234.l,5", {{3, kSizeLong, "4660"}, {1, 9, "5"}}},
           {"#n,5", {{0, 9, "5"}}},
           {"7.b,8.w,9.x", {{1, kSizeByte, "7"}, {1, kSizeWord, "8"}, {1, kSizeWord, "9"}}},
           {"7.,8", {{1, kSizeWord, "7"}, {1, 9, "8"}}, {"E:expected identifier"}},
           {"", {}},
       }) {
    AsmParser p = parser_over(c.text, D::Devpac3);
    DiagnosticSink sink;
    // 9 is passed as the default size, so a 9 in an item shows that it had no suffix of its own.
    const AsmStatement s = parse_initialised_data(p, sink, 9);
    EXPECT_EQ(s.kind, S::Init);
    EXPECT_EQ(s.argument, 9);
    const auto& items = std::get<InitPayload>(s.payload).items;
    // A fatal check on the count, since the loop indexes the expected items by the position of the
    // parsed ones.
    ASSERT_EQ(items.size(), c.items.size()) << c.text;
    for (std::size_t i = 0; i < items.size(); ++i) {
      EXPECT_EQ(items[i].count, c.items[i].count) << c.text;
      EXPECT_EQ(items[i].size, c.items[i].size) << c.text;
      EXPECT_EQ(describe_expr(items[i].value), c.items[i].value) << c.text;
    }
    EXPECT_EQ(testing::describe_diagnostics(sink), c.messages) << c.text;
  }
}

TEST(DataOperands, ArgumentOffsets) {
  struct Case {
    const char* text;
    bool reverse;
    std::vector<std::pair<std::string, std::int64_t>> equates;
  };
  // Offsets start at the # value, or at 4 when it is absent or not constant, and grow by the size
  // of the argument before; no suffix means word. From 8, a takes 2 and b.l takes 4, giving 8, 10
  // and 14. In reverse the last argument is placed first: c at 8, b at 8 + 1 = 9, a at 9 + 4 = 13.
  // The equates stay in source order either way.
  for (const Case& c : std::vector<Case>{
           {"#8,a,b.l,c.b", false, {{"a", 8}, {"b", 10}, {"c", 14}}},
           {"#8,a,b.l,c.b", true, {{"a", 13}, {"b", 9}, {"c", 8}}},
           {"x", false, {{"x", 4}}},
           {"", false, {}},
           {"#n,.loc.w,q", false, {{".loc", 4}, {"q", 6}}},
       }) {
    AsmParser p = parser_over(c.text, D::Devpac3);
    DiagnosticSink sink;
    const AsmStatement s = parse_argument_offsets(p, sink, c.reverse);
    EXPECT_EQ(s.kind, S::Repeat);
    const auto& body = std::get<BodyPayload>(s.payload);
    // The equates are wrapped in a Repeat that runs once, which lets one directive return several
    // statements.
    EXPECT_EQ(describe_expr(body.value), "1");
    std::vector<std::pair<std::string, std::int64_t>> got;
    for (const AsmStatement& e : body.body) {
      EXPECT_EQ(e.kind, S::Equate);
      const auto& v = std::get<NamedValuePayload>(e.payload);
      got.emplace_back(std::string(v.name), v.value.int_value);
    }
    EXPECT_EQ(got, c.equates) << c.text;
  }
  // A size token of a caller's token list counts as well.
  AsmParser p = parser_over("x y z", D::Devpac3);
  // The tokens are edited by hand into x, a long Size, a comma and z. The insertion at index 2
  // pushes z to index 3, so tokens[2] is then the new token.
  p.tokens[1].kind = AsmTokenKind::Size;
  p.tokens[1].aux = kSizeLong;
  p.tokens.insert(p.tokens.begin() + 2, AsmToken{});
  p.tokens[2].kind = AsmTokenKind::Comma;
  DiagnosticSink sink;
  const AsmStatement s = parse_argument_offsets(p, sink, false);
  const auto& body = std::get<BodyPayload>(s.payload).body;
  ASSERT_EQ(body.size(), 2u);
  // x sits at the default 4 and the Size token makes it long, so z follows at 4 + 4 = 8.
  EXPECT_EQ(std::get<NamedValuePayload>(body[1].payload).value.int_value, 8);
}

TEST(DataOperands, PrintAndIncbin) {
  // A string item has text and no value. For an expression the text is its /qualifier, empty if
  // there is none; of two qualifiers, as in /y/z, the first is kept.
  AsmParser p = parser_over("\"s\",/x val,3,/y/z 4", D::Devpac3);
  DiagnosticSink sink;
  const AsmStatement s = parse_print_list(p, sink);
  const auto& items = std::get<PrintPayload>(s.payload).items;
  ASSERT_EQ(items.size(), 4u);
  EXPECT_FALSE(items[0].value);
  EXPECT_EQ(items[0].text, "s");
  EXPECT_EQ(describe_expr(*items[1].value), "val");
  EXPECT_EQ(items[1].text, "x");
  EXPECT_EQ(items[2].text, "");
  EXPECT_EQ(items[3].text, "y");
  EXPECT_EQ(describe_expr(*items[3].value), "4");
  AsmParser bad = parser_over("/ 4", D::Devpac3);
  parse_print_list(bad, sink);
  // The sink is shared with the list above, so this single message also shows that the well-formed
  // list reported nothing.
  EXPECT_EQ(testing::describe_diagnostics(sink), std::vector<std::string>{"E:expected identifier"});
  struct Inc {
    const char* text;
    const char* file;
    const char* offset;
    const char* length;
  };
  // The file name may be quoted or bare. A trailing comma counts as an operand left out: it is
  // consumed without giving an offset or length.
  for (const Inc& c : {Inc{"\"f\",", "f", "none", "none"}, Inc{"data.bin,10,20", "data.bin", "10", "20"},
                       Inc{"f,10,", "f", "10", "none"}, Inc{"f", "f", "none", "none"}}) {
    AsmParser q = parser_over(c.text, D::Devpac3);
    DiagnosticSink quiet;
    const AsmStatement st = parse_binary_include(q, quiet);
    const auto& inc = std::get<IncbinPayload>(st.payload);
    EXPECT_EQ(inc.file, c.file) << c.text;
    EXPECT_EQ(inc.offset ? describe_expr(*inc.offset) : std::string("none"), c.offset) << c.text;
    EXPECT_EQ(inc.length ? describe_expr(*inc.length) : std::string("none"), c.length) << c.text;
    EXPECT_EQ(q.kind(), AsmTokenKind::Eof) << c.text;
  }
}

TEST(ProcessorDirectives, CpuAndFpuTargets) {
  struct Case {
    const char* text;
    int which;  // 0 CPU, 1 PUSHCPU, 2 FPU
    std::uint8_t code;
    std::vector<std::string> messages = {};
  };
  // Numbers and names go by separate rules: 68008 is accepted as code 0, but m68008 is unknown. An
  // unknown target is reported in upper case and falls back to code 0. PUSHCPU without an operand
  // gives 255, which cannot be confused with a CPU code seen here. The FPU form wants a name, so
  // the bare number 68881 brings two errors while m68882 gives 2.
  for (const Case& c : std::vector<Case>{
           {"68008", 0, 0},
           {"68000", 0, 0},
           {"68060", 0, 5},
           {"68050", 0, 0, {"E:unknown CPU target '68050'"}},
           {"m68040", 0, 4},
           {"M68020", 0, 2},
           {"coldfire", 0, 6},
           {"cf548x", 0, 6},
           {"m68008", 0, 0, {"E:unknown CPU target 'M68008'"}},
           {"cpu32", 0, 0, {"E:unknown CPU target 'CPU32'"}},
           {"\"x\"", 0, 0, {"E:expected identifier", "E:unknown CPU target ''"}},
           {"", 1, 255},
           {"68020", 1, 2},
           {"68881", 2, 0, {"E:expected identifier", "E:unknown FPU target ''"}},
           {"m68882", 2, 2},
           {"none", 2, 0},
           {"ColdFire", 2, 5},
           {"m68060", 2, 4},
           {"x87", 2, 0, {"E:unknown FPU target 'X87'"}},
       }) {
    AsmParser p = parser_over(c.text, D::Devpac3);
    DiagnosticSink sink;
    const AsmStatement s = c.which == 0   ? parse_cpu_target(p, sink)
                           : c.which == 1 ? parse_push_cpu(p, sink)
                                          : parse_fpu_target(p, sink);
    EXPECT_EQ(s.kind, c.which == 0 ? S::Cpu : c.which == 1 ? S::PushCpu : S::Fpu) << c.text;
    EXPECT_EQ(s.argument, c.code) << c.text;
    EXPECT_EQ(testing::describe_diagnostics(sink), c.messages) << c.text;
  }
}

TEST(ProcessorDirectives, NumberDirectives) {
  AsmParser p = parser_over("", D::Rmac);
  DiagnosticSink sink;
  // One function serves both kinds: 68882 gives an Fpu statement and 68010 a Cpu statement, with
  // the same codes as the named targets.
  const auto fpu = parse_cpu_number_directive(p, sink, "t.s", 68882, 0, 6);
  ASSERT_TRUE(fpu);
  EXPECT_EQ(fpu->kind, S::Fpu);
  EXPECT_EQ(fpu->argument, 2);
  const auto cpu = parse_cpu_number_directive(p, sink, "t.s", 68010, 0, 6);
  ASSERT_TRUE(cpu);
  EXPECT_EQ(cpu->kind, S::Cpu);
  EXPECT_EQ(cpu->argument, 1);
  EXPECT_TRUE(sink.records.empty());
  // A refused number returns nothing and leaves a diagnostic, with one wording for 56001 and
  // another for a number it does not know. The last two arguments become the span of the record,
  // checked below as 3 to 9.
  EXPECT_FALSE(parse_cpu_number_directive(p, sink, "t.s", 56001, 3, 9));
  EXPECT_FALSE(parse_cpu_number_directive(p, sink, "t.s", 12, 3, 6));
  EXPECT_EQ(testing::describe_diagnostics(sink),
            (std::vector<std::string>{"E:RMAC target '.56001' is not supported in vq-asm (680x0 only)",
                                      "E:unknown RMAC numeric directive '.12'"}));
  EXPECT_EQ(sink.records[0].start, 3u);
  EXPECT_EQ(sink.records[0].end, 9u);
}

TEST(ProcessorDirectives, Options) {
  const auto notes_on = testing::levels_with(DiagnosticCategory::DirectiveIgnored, 1);
  struct Case {
    const char* text;
    D dialect;
    std::vector<std::string> items;
    std::vector<std::string> messages = {};
  };
  // A warning does not drop the option: case and p=68030 stay in the list under Devpac2. The short
  // switches o+ and x- pass without one, and names keep their spelling. A bare number is left out
  // without a message. Rmac takes words parted by blanks, quoted or not.
  for (const Case& c : std::vector<Case>{
           {"case,p=68030,o+", D::Devpac2, {"case", "p=68030", "o+"},
            {"W:OPT case requires GenST3 (--dialect=devpac3)", "W:OPT p=68030 requires GenST3 (--dialect=devpac3)"}},
           {"case,p=68030,o+", D::Devpac3, {"case", "p=68030", "o+"}},
           {"NoDebug,x-", D::Devpac1, {"NoDebug", "x-"}, {"W:OPT NoDebug requires GenST3 (--dialect=devpac3)"}},
           {"case", D::Vasm, {"case"}},
           {"w=", D::Devpac3, {"w="}},
           {"a=b,5,O-", D::Devpac3, {"a=b", "O-"}},
           {"5 x \"y\"", D::Rmac, {"x", "y"}},
       }) {
    AsmParser p = parser_over(c.text, c.dialect);
    DiagnosticSink sink = new_diagnostic_sink(notes_on);
    const AsmStatement s = c.dialect == D::Rmac ? parse_option_words(p, sink) : parse_devpac_options(p, sink);
    EXPECT_EQ(s.kind, S::Options);
    EXPECT_EQ(std::get<OwnedNamesPayload>(s.payload).names, c.items) << c.text;
    EXPECT_EQ(testing::describe_diagnostics(sink), c.messages) << c.text;
    EXPECT_EQ(p.kind(), AsmTokenKind::Eof) << c.text;
  }
  AsmParser p = parser_over("", D::Devpac1);
  DiagnosticSink sink = new_diagnostic_sink(notes_on);
  note_not_in_genst_v1(p, sink, 0, 4, "RSRESET");
  note_requires_genst3(p, sink, 0, 4, "IFMACROD");
  // Replacing the features on the same parser is enough to change the outcome. With the first set
  // both notes appear, with Devpac2 just the GenST3 one, and with Brainstorm none, which makes
  // three messages from five calls.
  p.features = dialect_features(D::Devpac2);
  note_not_in_genst_v1(p, sink, 0, 4, "RSRESET");
  note_requires_genst3(p, sink, 0, 4, "IFMACROD");
  p.features = dialect_features(D::Brainstorm);
  note_requires_genst3(p, sink, 0, 4, "IFMACROD");
  EXPECT_EQ(testing::describe_diagnostics(sink),
            (std::vector<std::string>{"W:RSRESET is not in GenST v1 (Devpac ST v1)",
                                      "W:IFMACROD requires GenST3 (--dialect=devpac3)",
                                      "W:IFMACROD requires GenST3 (--dialect=devpac3)"}));
}

}  // namespace
}  // namespace vq::assembler
