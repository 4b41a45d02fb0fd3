// Instruction statements: the pseudo-instructions, synonyms, macro calls
// and the register-alias checks, and generated text run where its cause is.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "assembler_fixture.hpp"
#include "vq/assembler/entry_points.hpp"
#include "vq/assembler/execute.hpp"
#include "vq/assembler/expansion.hpp"
#include "vq/assembler/instruction.hpp"
#include "vq/assembler/macro.hpp"
#include "vq/assembler/section.hpp"

namespace vq::assembler {
namespace {

using K = StatementKindCode;

// Sinks made here use the default levels; tests that depend on another level for a category build
// their own with new_diagnostic_sink.
DiagnosticSink sink_of() { return new_diagnostic_sink(kDefaultDiagnosticLevels); }

// A source parsed in a dialect, and an assembler whose current text is it.
struct Source {
  // The parser is given an empty MacroSnapshot, so macros a test defines afterwards are unknown at
  // parse time and a call to one is parsed as a plain instruction. `text` is declared before
  // `fresh` and `statements`, so it is initialised first and destroyed last. Parse errors fail the
  // test without stopping it.
  explicit Source(std::string source, AsmDialect dialect = AsmDialect::Devpac3) : text(std::move(source)) {
    AsmOptions options = testing::fully_optimised();
    options.dialect = dialect;
    fresh.emplace(options);
    a().source_text = text;
    a().current_source_text = text;
    DiagnosticSink sink = sink_of();
    statements = parse_source(dialect, dialect_features(dialect), text, "t.s", nullptr, MacroSnapshot{}, sink).statements;
    EXPECT_FALSE(sink.has_errors) << text;
  }
  Assembler& a() { return fresh->a; }
  // State stays in the one assembler between calls, so a test can run the first pass and then the
  // final pass over the same statements, with a separate sink for each.
  void run(bool final_pass, DiagnosticSink& sink) {
    for (const AsmStatement& s : statements) execute_statement(a(), s, final_pass, sink);
  }
  std::string text;
  std::optional<testing::Fresh> fresh;
  std::vector<AsmStatement> statements;
};

// Because one kind of message is filtered out, the result can be shorter than sink.records, and an
// index into one is not an index into the other. Tests that count or index sink.records directly
// see the filtered records too.
std::vector<std::string> messages(const DiagnosticSink& sink) {
  std::vector<std::string> out;
  for (const AsmDiagnostic& d : sink.records) {
    // The encoders behind the chain are not built yet; what they say is not
    // what these tests look at.
    if (d.message.find("encode_integer_instruction is not available") == std::string::npos) out.push_back(d.message);
  }
  return out;
}

// The macro is stored under the kind that belongs to the assembler's own dialect, so
// options.dialect must already be set; Source does that in its constructor.
void define_macro_named(Assembler& a, std::string_view name, std::string body) {
  define_macro(a.macros, name, std::move(body), {}, {}, {}, macro_kind_for_dialect(a.options.dialect));
}

// One instruction statement with the operands of `operands` under a
// mnemonic the parser has no directive for (the parser makes most of these
// words directives; they reach the instruction path as macro expansions and
// synonyms do).
struct Insn : Source {
  // The operands are parsed under the placeholder zzz, then the payload gets the wanted mnemonic
  // and size. The source text still says zzz, so spans in diagnostics refer to that line. Size 255
  // means none was written; 0, 1 and 2 are byte, word and long.
  Insn(std::string_view mnemonic, std::string_view operands, std::uint8_t size = 255,
       AsmDialect dialect = AsmDialect::Devpac3)
      : Source("\tzzz " + std::string(operands) + "\n", dialect), name(mnemonic) {
    auto& p = std::get<InstructionPayload>(statements.at(0).payload);
    p.mnemonic = name;
    p.size = size;
  }
  const AsmStatement& statement() const { return statements.at(0); }
  // Goes straight to the instruction path, past execute_statement. The result does not mean
  // success: refused PUSH operands and a ColdFire CPU give true, while ALIGN, FAIL, macro calls
  // and unknown mnemonics give false.
  bool encode(bool final_pass, DiagnosticSink& sink) {
    return encode_instruction_statement(a(), statement(), final_pass, sink).encoded != 0;
  }
  std::string name;
};

// One reserved byte puts the section at an odd offset, so there is something to pad. This test
// runs the first pass through execute_statement, as the log goes to first_pass_records.
TEST(InstructionStatements, AlignPadsAndLogsItsPadding) {
  Insn two("align", "");
  two.a().exec.alignment_log = true;
  DiagnosticSink sink = sink_of();
  ASSERT_TRUE(reserve_bytes(two.a(), 1, 0, 0, sink));
  execute_statement(two.a(), two.statement(), false, sink);
  // Without an operand the alignment is 2: offset 1 needs one byte of padding, and that 1 is the
  // value logged below.
  EXPECT_EQ(section_size(two.a().text), 2u);
  ASSERT_EQ(two.a().exec.first_pass_records.size(), 1u);
  EXPECT_EQ(two.a().exec.first_pass_records[0].kind, pass_record::kAlignmentLog);
  EXPECT_EQ(two.a().exec.first_pass_records[0].value, 1);
  // An alignment of 4 or more is the tape's to record, not the log's.
  Insn four("ALIGN", "4");
  four.a().exec.alignment_log = true;
  ASSERT_TRUE(reserve_bytes(four.a(), 1, 0, 0, sink));
  execute_statement(four.a(), four.statement(), false, sink);
  EXPECT_EQ(section_size(four.a().text), 4u);
  EXPECT_TRUE(four.a().exec.first_pass_records.empty());
  EXPECT_TRUE(messages(sink).empty()) << messages(sink).front();
}

// Covers the fill operand, the reading of the operand as a power of two, and an operand that
// cannot be evaluated. All three share one sink, so the last check also shows that the first two
// reported nothing.
TEST(InstructionStatements, AlignWithAFillAndByExponent) {
  Insn fill("align", "4,$4e71");
  DiagnosticSink sink = sink_of();
  emit_byte(fill.a(), 0xFF);
  EXPECT_FALSE(fill.encode(true, sink));
  // Three bytes are missing from offset 1 to 4. The fill word starts with its high byte directly
  // after the data, whatever the parity of the offset, and is cut off when the boundary is
  // reached: 4E 71 4E.
  EXPECT_EQ(fill.a().text.content, (std::vector<std::uint8_t>{0xFF, 0x4E, 0x71, 0x4E}));
  Insn exponent("align", "3");
  exponent.a().exec.align_by_exponent = true;
  emit_byte(exponent.a(), 0xFF);
  exponent.encode(true, sink);
  // With align_by_exponent the operand 3 means 2^3 = 8, so the single byte is padded to 8; read as
  // a byte count it would not give that size.
  EXPECT_EQ(section_size(exponent.a().text), 8u);
  Insn unknown("align", "nowhere");
  unknown.encode(true, sink);
  EXPECT_EQ(messages(sink), std::vector<std::string>{"ALIGN does not evaluate to a constant; using 2"});
}

TEST(InstructionStatements, LongReservationsAndDeclarations) {
  // The mixed spellings show that the words are matched without regard to case. For all three the
  // four bytes are counted in the text section, which is current here.
  for (std::string_view word : {"txtlong", "DatLong", "BSSLONG"}) {
    Insn s(word, "");
    DiagnosticSink sink = sink_of();
    EXPECT_FALSE(s.encode(true, sink));
    EXPECT_EQ(section_size(s.a().text), 4u);
    EXPECT_TRUE(s.a().text.content.empty());  // reserved, not written
    EXPECT_TRUE(messages(sink).empty());
  }
  // The list mixes a name with a register: the name becomes an external symbol, and d0 is passed
  // over without a diagnostic, which the shared sink confirms at the end.
  Insn xref("xref", "away,d0");
  DiagnosticSink sink = sink_of();
  EXPECT_FALSE(xref.encode(true, sink));
  ASSERT_NE(find_symbol(xref.a().symbols, "away"), nullptr);
  EXPECT_EQ(find_symbol(xref.a().symbols, "away")->section.tag, SymbolSection::kExternal);
  Insn run("run", "x");
  EXPECT_FALSE(run.encode(true, sink));
  EXPECT_TRUE(messages(sink).empty());
}

// In these two dialects FAIL is an error under the default levels. Either kind of quote is taken
// off before the text goes into the message.
TEST(InstructionStatements, FailReportsItsTextWithoutQuotes) {
  struct Case {
    AsmDialect dialect;
    std::string_view operand;
    std::string_view message;
  };
  const Case cases[] = {{AsmDialect::Vasm, "\"x y\"", "fail: x y"},
                        {AsmDialect::Devpac3, "'it'", "fail: it"}};
  for (const Case& c : cases) {
    Insn s("fail", c.operand, 255, c.dialect);
    DiagnosticSink sink = sink_of();
    EXPECT_FALSE(s.encode(true, sink));
    ASSERT_EQ(messages(sink), std::vector<std::string>{std::string(c.message)}) << c.operand;
    // The severity and category are only in the record itself, so it is looked up again here. The
    // ASSERT above has proved that it exists, which makes the iterator valid to dereference.
    const auto it = std::find_if(sink.records.begin(), sink.records.end(),
                                 [](const AsmDiagnostic& d) { return d.message.starts_with("fail:"); });
    EXPECT_EQ(it->severity, Severity::Error);
    EXPECT_EQ(it->category, DiagnosticCategory::DirectiveIgnored);
    // A capture run takes no notice of it.
    s.a().exec.capture.points.emplace();
    DiagnosticSink quiet = sink_of();
    s.encode(true, quiet);
    EXPECT_TRUE(messages(quiet).empty());
  }
}

// In the gas dialect the same directive follows the DirectiveIgnored level: 0 leaves no record at
// all, 1 gives a warning and 2 an error.
TEST(InstructionStatements, FailElsewhereTakesTheLevelOfItsCategory) {
  for (const std::uint8_t level : {std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{2}}) {
    Insn s("fail", "\"x\"", 255, AsmDialect::Gas);
    DiagnosticLevels levels = kDefaultDiagnosticLevels;
    levels[static_cast<std::size_t>(DiagnosticCategory::DirectiveIgnored)] = level;
    DiagnosticSink sink = new_diagnostic_sink(levels);
    s.encode(true, sink);
    const auto it = std::find_if(sink.records.begin(), sink.records.end(),
                                 [](const AsmDiagnostic& d) { return d.message == "fail: x"; });
    if (level == 0) {
      EXPECT_EQ(it, sink.records.end());
      continue;
    }
    ASSERT_NE(it, sink.records.end());
    EXPECT_EQ(it->severity, level == 1 ? Severity::Warning : Severity::Error);
  }
}

// Level 0 silences the message but does not change the outcome: the statement still adds no bytes,
// so the size is 0 after both runs.
TEST(InstructionStatements, UnknownMnemonicAtTheLevelOfItsCategory) {
  Insn s("frobnicate", "d0");
  DiagnosticSink sink = sink_of();
  EXPECT_FALSE(s.encode(true, sink));
  EXPECT_EQ(messages(sink), std::vector<std::string>{"unknown mnemonic 'frobnicate'"});
  DiagnosticLevels levels = kDefaultDiagnosticLevels;
  levels[static_cast<std::size_t>(DiagnosticCategory::UnknownMnemonic)] = 0;
  DiagnosticSink quiet = new_diagnostic_sink(levels);
  s.encode(true, quiet);
  EXPECT_TRUE(messages(quiet).empty());
  EXPECT_EQ(section_size(s.a().text), 0u);
}

// The CPU setting is changed after parsing, so the refusal comes from the encoding step. The
// record count is taken from the raw sink, which rules out a second message from an encoder that
// messages() would hide.
TEST(InstructionStatements, ColdFireIsRefused) {
  Insn s("nop", "");
  s.a().options.cpu = 6;
  DiagnosticSink sink = sink_of();
  EXPECT_TRUE(s.encode(true, sink));
  ASSERT_EQ(sink.records.size(), 1u);
  EXPECT_EQ(sink.records[0].message, "ColdFire encoding requires the `vq680x0` feature");
  EXPECT_EQ(sink.records[0].category, DiagnosticCategory::CpuAvailability);
}

// Alias keys are stored in upper case while their targets may be in lower case, so each step looks
// the name up in upper case. A message after at least one step therefore shows the upper-case
// name, where a directly written unknown mnemonic keeps its spelling.
TEST(InstructionStatements, SynonymChainsStopAtACycleAndAfterSixteenSteps) {
  {
    Insn s("x", "");
    s.a().mnemonic_aliases.emplace("X", "y");
    s.a().mnemonic_aliases.emplace("Y", "txtlong");
    DiagnosticSink sink = sink_of();
    s.encode(true, sink);
    // The chain goes x, Y, TXTLONG and ends at a pseudo-instruction, whose four reserved bytes
    // prove that it was reached.
    EXPECT_EQ(section_size(s.a().text), 4u);
  }
  {
    Insn s("x", "");
    s.a().mnemonic_aliases.emplace("X", "y");
    s.a().mnemonic_aliases.emplace("Y", "x");
    DiagnosticSink sink = sink_of();
    s.encode(true, sink);
    // From Y the next step would lead back to X, which has already been visited, so the chain
    // stops and Y is the name reported.
    EXPECT_EQ(messages(sink), std::vector<std::string>{"unknown mnemonic 'Y'"});
  }
  {
    Insn s("m0", "");
    // Twenty links are more than the limit: after sixteen steps from M0 the name is M16, and it is
    // reported although M16 has an alias of its own.
    for (int k = 0; k < 20; ++k) s.a().mnemonic_aliases.emplace(fmt::format("M{}", k), fmt::format("m{}", k + 1));
    DiagnosticSink sink = sink_of();
    s.encode(true, sink);
    EXPECT_EQ(messages(sink), std::vector<std::string>{"unknown mnemonic 'M16'"});
  }
  {
    // The target's size stands in for a statement written without one.
    Insn plain("ld", "d0");
    Insn sized("ld", "d0", 2);
    for (Insn* s : {&plain, &sized}) {
      s->a().mnemonic_aliases.emplace("LD", "sz.w");
      define_macro_named(s->a(), "sz", "\tfrob.size\n");
    }
    DiagnosticSink sink = sink_of();
    plain.encode(true, sink);
    sized.encode(true, sink);
    // The macro body's frob is unknown, so each of the two calls leaves one message, which shows
    // that both expansions ran.
    ASSERT_EQ(messages(sink).size(), 2u);
    // The size replaces .size in the body. The statement without a size takes .w from the alias
    // target sz.w, and the one with size 2 keeps its own .l.
    EXPECT_EQ(plain.a().expansions.texts.back(), "\tfrob.w\n");
    EXPECT_EQ(sized.a().expansions.texts.back(), "\tfrob.l\n");
  }
}

// Made-up mnemonics serve as tracers here: each leaves one unknown-mnemonic message, so the
// messages list which generated lines ran, and in what order.
TEST(InstructionStatements, MacroCallRunsItsExpansionAtTheInvocation) {
  Insn s("twice", "");
  define_macro_named(s.a(), "twice", "\tfrob1\n\tfrob2\n");
  DiagnosticSink sink = sink_of();
  EXPECT_FALSE(s.encode(false, sink));
  EXPECT_EQ(messages(sink), (std::vector<std::string>{"unknown mnemonic 'frob1'", "unknown mnemonic 'frob2'"}));
  for (const AsmDiagnostic& d : sink.records) {
    // Offsets into the generated text would mean nothing in the user's source, so diagnostics from
    // an expansion carry the span of the calling statement.
    EXPECT_EQ(d.start, s.statement().start);
    EXPECT_EQ(d.end, s.statement().end);
  }
  ASSERT_EQ(s.a().exec.first_pass_records.size(), 1u);
  EXPECT_EQ(s.a().exec.first_pass_records[0].kind, pass_record::kExpansionInstance);
  // The call must put back the depth, the current text and the main-text flag; otherwise the
  // statements after it would be read against the expansion's text.
  EXPECT_EQ(s.a().exec.expansion_depth, 0u);
  EXPECT_EQ(s.a().current_source_text, s.text);
  EXPECT_TRUE(s.a().exec.current_is_main);
  // A macro named vsync is always called.
  Insn vsync("VSync", "");
  define_macro_named(vsync.a(), "vsync", "\tfrob3\n");
  DiagnosticSink other = sink_of();
  vsync.encode(true, other);
  EXPECT_EQ(messages(other), std::vector<std::string>{"unknown mnemonic 'frob3'"});
}

// PUSH counts against the same limit as macros and is refused with the macro wording. Unlike a
// refusal for bad operands, this one gives false.
TEST(InstructionStatements, ExpansionDepthLimitsMacroCallsAndPseudoInstructions) {
  Insn push("push", "d0");
  push.a().exec.expansion_depth = 32;
  DiagnosticSink sink = sink_of();
  EXPECT_FALSE(push.encode(true, sink));
  EXPECT_EQ(messages(sink), std::vector<std::string>{"macro 'push' exceeded recursion limit of 32"});

  Insn nested("deep", "");
  define_macro_named(nested.a(), "deep", "\tdeep\n");
  DiagnosticSink deep_sink = sink_of();
  nested.encode(false, deep_sink);
  EXPECT_EQ(messages(deep_sink), std::vector<std::string>{"macro 'deep' exceeded recursion limit of 32"});
  // The calls at depths 0 to 31 each expand and leave one record; the next one, at depth 32, is
  // refused. The depth must then unwind all the way to 0.
  EXPECT_EQ(nested.a().exec.first_pass_records.size(), 32u);
  EXPECT_EQ(nested.a().exec.expansion_depth, 0u);
}

TEST(InstructionStatements, PushAndPopPickMovemOrMove) {
  struct Case {
    std::string_view mnemonic;
    std::string_view operands;
    std::uint8_t size;
    std::vector<std::uint8_t> made;  // MOVEM.L/.W list,-(SP) or (SP)+,list; MOVE to or from the stack
  };
  // The MOVEM mask is reversed for -(SP): D0 is bit 15 and A1 is bit 6, so d0,a1 gives 8040. For
  // (SP)+ bit 0 is D0 and bit 15 is A7, so sp gives 8000. PUSHALL and POPALL leave A7 out, and
  // POPALL stays long (4CDF) even with size 1. A lone register also goes through MOVEM; memory
  // operands use MOVE.
  const Case cases[] = {{"push", "d0", 255, {0x48, 0xE7, 0x80, 0x00}},
                        {"push", "d0,a1", 255, {0x48, 0xE7, 0x80, 0x40}},
                        {"push", "d0-d3", 255, {0x48, 0xE7, 0xF0, 0x00}},
                        {"push", "d0-d3", 1, {0x48, 0xA7, 0xF0, 0x00}},
                        {"push", "(a0)", 255, {0x2F, 0x10}},
                        {"push", "(a0)", 0, {0x1F, 0x10}},
                        {"pop", "(a0)", 0, {0x10, 0x9F}},
                        {"pushall", "", 255, {0x48, 0xE7, 0xFF, 0xFE}},
                        {"popall", "", 1, {0x4C, 0xDF, 0x7F, 0xFF}},
                        {"pop", "sp", 255, {0x4C, 0xDF, 0x80, 0x00}},
                        {"push", "label", 255, {0x2F, 0x39, 0, 0, 0, 0}}};
  for (const Case& c : cases) {
    Insn s(c.mnemonic, c.operands, c.size);
    DiagnosticSink sink = sink_of();
    EXPECT_TRUE(s.encode(true, sink)) << c.mnemonic << " " << c.operands;
    EXPECT_EQ(s.a().text.content, c.made) << c.mnemonic << " " << c.operands;
  }
  struct Refused {
    std::string_view mnemonic;
    std::string_view operands;
    std::string message;
  };
  // The missing-operand messages name the mnemonic in upper case even when it was written as push,
  // while the invalid-register message keeps the statement's spelling, as in Push.
  const Refused refused[] = {{"pop", "#1", "cannot pop to immediate"},
                             {"push", "", "missing operands in PUSH"},
                             {"POP", "", "missing operands in POP"},
                             {"Push", "fp0", "invalid register operand in Push"}};
  for (const Refused& r : refused) {
    Insn s(r.mnemonic, r.operands);
    DiagnosticSink first = sink_of();
    // Both passes treat the statement as handled, but the first stays silent, so that the user
    // gets the error once, from the final pass.
    EXPECT_TRUE(s.encode(false, first)) << r.mnemonic << " " << r.operands;
    EXPECT_TRUE(messages(first).empty()) << r.mnemonic << " " << r.operands;
    DiagnosticSink sink = sink_of();
    EXPECT_TRUE(s.encode(true, sink));
    EXPECT_EQ(messages(sink), std::vector<std::string>{r.message}) << r.mnemonic << " " << r.operands;
    for (const AsmDiagnostic& d : sink.records) {
      EXPECT_EQ(d.category, DiagnosticCategory::OperandError) << r.message;
    }
  }
}

// A synonym of a sized mnemonic gives that instruction, its size unless the
// statement names one.
TEST(InstructionStatements, SynonymOfASizedMnemonicEncodesIt) {
  struct Case {
    std::uint8_t size;
    std::vector<std::uint8_t> made;
  };
  // The size shows in the top digit of the MOVE word: 3 is word, 2 is long and 1 is byte. Without
  // a size the alias target's .w applies; sizes 2 and 0 override it.
  const Case cases[] = {{255, {0x32, 0x00}}, {2, {0x22, 0x00}}, {0, {0x12, 0x00}}};
  for (const Case& c : cases) {
    Insn s("ld", "d0,d1", c.size);
    s.a().mnemonic_aliases.emplace("LD", "move.w");
    DiagnosticSink sink = sink_of();
    EXPECT_TRUE(s.encode(true, sink));
    EXPECT_TRUE(messages(sink).empty()) << messages(sink).front();
    EXPECT_EQ(s.a().text.content, c.made) << int{c.size};
  }
}

// BAR is declared as an alias name but never bound to a register. The first pass must not mention
// the alias; the final pass reports it, with a span covering just the three letters of the name.
TEST(InstructionStatements, UnresolvedAddressRegisterAliasIsReportedAtItsName) {
  Source s("\tmove.l (BAR),d0\n");
  s.a().declared_alias_names = {"BAR"};
  DiagnosticSink first = sink_of();
  s.run(false, first);
  for (const std::string& m : messages(first)) EXPECT_EQ(m.find("alias"), std::string::npos) << m;
  DiagnosticSink sink = sink_of();
  s.run(true, sink);
  ASSERT_EQ(messages(sink), std::vector<std::string>{"unresolved address-register alias 'BAR' in effective-address operand"});
  // This indexes the raw records, so the alias error must also be the first thing the final pass
  // reports.
  EXPECT_EQ(sink.records[0].category, DiagnosticCategory::EqurUnresolved);
  EXPECT_EQ(sink.records[0].start, s.text.find("BAR"));
  EXPECT_EQ(sink.records[0].end, s.text.find("BAR") + 3);
}

// A register alias used above its definition reads the same in every pass
// (nothing is bound there yet), so the layout of the first pass holds in the
// last and the user is told which name it is, at the name. Once defined
// first, the same operands encode with the register.
TEST(InstructionStatements, RegisterAliasUsedAboveItsDefinitionIsAUserError) {
  struct Case {
    std::string_view use;  // one instruction line, FOO its only alias
    std::string_view alias;
    std::string_view message;
    std::vector<std::uint8_t> bound;  // the line's bytes when the alias comes first
  };
  const std::string_view ea = "unresolved address-register alias 'FOO' in effective-address operand";
  const std::string_view value =
      "unresolved register alias 'FOO' in operand: a register alias is known only from its definition on";
  // Names used inside an address form get the `ea` message, and bare operands the `value` one. In
  // the bound bytes A3 appears as register 3 of its mode: 13 is (A3), 1B is (A3)+, 23 is -(A3) and
  // 0B is A3 itself. The indexed case has the extension word 3000, which is D3 as a word index.
  const std::vector<Case> cases = {
      {" move.l (FOO),d0", "a3", ea, {0x20, 0x13}},
      {" move.l (FOO)+,d0", "a3", ea, {0x20, 0x1B}},
      {" move.l -(FOO),d0", "a3", ea, {0x20, 0x23}},
      {" lea (FOO),a0", "a3", ea, {0x41, 0xD3}},
      {" move.l (a0,FOO),d0", "d3", ea, {0x20, 0x30, 0x30, 0x00}},
      {" move.l FOO,d0", "a3", value, {0x20, 0x0B}},
      {" move.l d0,FOO", "d3", value, {0x26, 0x00}},
  };
  AsmOptions o;
  o.dialect = AsmDialect::Devpac3;
  o.output_kind = AsmOutputKind::Raw;
  for (const Case& c : cases) {
    const std::string forward = fmt::format("{}\nFOO equr {}\n nop\n", c.use, c.alias);
    const auto refused = assemble_source(forward, "t.s", o);
    ASSERT_FALSE(refused.has_value()) << forward;
    // Exactly one error is allowed: the unresolved name must not cause follow-up errors on its own
    // line or on the lines after it.
    ASSERT_EQ(refused.error().size(), 1u) << forward << refused.error().front().message;
    const AsmDiagnostic& d = refused.error().front();
    EXPECT_EQ(d.message, c.message) << forward;
    EXPECT_EQ(d.category, DiagnosticCategory::EqurUnresolved) << forward;
    // The use comes before the definition, so find returns the use: offset 9 in the first case,
    // just after the opening parenthesis.
    EXPECT_EQ(d.start, forward.find("FOO")) << forward;

    // The same two lines in the other order must assemble. There is no trailing nop here, so the
    // output is the bytes of the one instruction.
    const std::string defined = fmt::format("FOO equr {}\n{}\n", c.alias, c.use);
    const auto encoded = assemble_source(defined, "t.s", o);
    ASSERT_TRUE(encoded.has_value()) << defined << encoded.error().front().message;
    EXPECT_EQ(*encoded, c.bound) << defined;
  }
  // A macro takes the name as text.
  const auto text = assemble_source("m\tmacro\n\tdc.b '\\1'\n\tendm\n\tm FOO\nFOO equr a3\n", "t.s", o);
  ASSERT_TRUE(text.has_value()) << text.error().front().message;
  EXPECT_EQ(*text, (std::vector<std::uint8_t>{'F', 'O', 'O'}));
}

// Reading the line again gives a result only when a bound alias changes its operands; otherwise
// nothing comes back and the caller keeps the statement it has.
TEST(Reparsing, RegisterAliasDefinedAfterUseReparsesTheLine) {
  Source s("\tmove.l (FOO),d0\n\tmove.l (a3),d0\n");
  s.a().declared_alias_names = {"FOO"};
  EXPECT_FALSE(reparse_register_alias_statement(s.a(), s.statements[0]).has_value());
  // Alias values number the data registers 0 to 7 and the address registers 8 to 15, so 11 is A3.
  // In the parsed operand the kind tells that it is an address register, and reg holds just 3.
  s.a().exec.register_aliases.emplace("FOO", 11);
  const auto fresh = reparse_register_alias_statement(s.a(), s.statements[0]);
  ASSERT_TRUE(fresh.has_value());
  const auto& operands = std::get<InstructionPayload>(fresh->at(0).payload).operands;
  ASSERT_EQ(operands.size(), 2u);
  EXPECT_EQ(operands[0].kind, OperandKind::AddrInd);
  EXPECT_EQ(operands[0].reg, 3);
  // Equal operands keep the old statement.
  s.a().exec.register_aliases.emplace("A3", 11);
  EXPECT_FALSE(reparse_register_alias_statement(s.a(), s.statements[1]).has_value());
}

TEST(Reparsing, GasLabelNamingAMacroBecomesACall) {
  Source s("mymac 1,2\nmymac: nop\n", AsmDialect::Gas);
  define_macro_named(s.a(), "mymac", "\tnop\n");
  // Built by hand as an empty statement with a label, covering the nine bytes of the first line,
  // with the name at 0 to 5. Being read again turns the label into a call, so the new statement
  // must have none.
  AsmStatement call(K::Empty, 0, 9);
  AsmLabel l;
  l.name = "mymac";
  l.start = 0;
  l.end = 5;
  call.label = l;
  DiagnosticSink sink = sink_of();
  const auto statements = reparse_label_macro_call(s.a(), call, sink);
  ASSERT_TRUE(statements.has_value());
  ASSERT_FALSE(statements->empty());
  EXPECT_FALSE(statements->front().label.has_value());
  // The second line starts at offset 10, after nine characters and the newline. Here a colon
  // follows the name, so it stays a label even though a macro has the same name.
  AsmStatement labelled(K::Empty, 10, 20);
  l.start = 10;
  l.end = 15;
  labelled.label = l;
  EXPECT_FALSE(reparse_label_macro_call(s.a(), labelled, sink).has_value());
  // Outside gas no line is read again.
  Source devpac("mymac 1,2\n");
  define_macro_named(devpac.a(), "mymac", "\tnop\n");
  call.label->start = 0;
  call.label->end = 5;
  EXPECT_FALSE(reparse_label_macro_call(devpac.a(), call, sink).has_value());
}

TEST(Reparsing, LineIsOnlyCutOnCharacterBoundaries) {
  Source s("\xC3\xA9tiq: nop\n", AsmDialect::Gas);
  define_macro_named(s.a(), "\xA9tiq", "\tnop\n");
  // The two bytes C3 A9 form one UTF-8 character, so offset 1 lies in its middle. A line cut there
  // would start with half a character, and nothing is returned.
  AsmStatement call(K::Empty, 1, 10);
  AsmLabel l;
  l.name = std::string_view(s.text).substr(1, 5);
  l.start = 1;
  l.end = 6;
  call.label = l;
  DiagnosticSink sink = sink_of();
  EXPECT_FALSE(reparse_label_macro_call(s.a(), call, sink).has_value());
}

TEST(IrpInstances, RunAtTheIrpWithinTheDepthLimit) {
  Source s("\tirp x,1\n");
  DiagnosticSink sink = sink_of();
  // The arguments 1 and 8 are the span of "irp x,1" after the tab. Diagnostics from the generated
  // lines must carry it, as those from a macro call carry the span of the call.
  execute_irp(s.a(), "\tirp1\n\tirp2\n\tfrob\n", 1, 8, false, sink);
  ASSERT_EQ(messages(sink), (std::vector<std::string>{"unknown mnemonic 'irp1'", "unknown mnemonic 'irp2'",
                                                      "unknown mnemonic 'frob'"}));
  EXPECT_EQ(sink.records.back().start, 1u);
  EXPECT_EQ(sink.records.back().end, 8u);
  EXPECT_EQ(s.a().exec.expansion_depth, 0u);

  // Setting the depth by hand reaches the limit without nesting. The single message shows that
  // irp1 was not run at all, since it would have left an unknown-mnemonic message of its own.
  s.a().exec.expansion_depth = 32;
  DiagnosticSink deep = sink_of();
  execute_irp(s.a(), "\tirp1\n", 1, 8, false, deep);
  EXPECT_EQ(messages(deep), std::vector<std::string>{"IRP/IRPC exceeded recursion limit of 32"});
}

}  // namespace
}  // namespace vq::assembler
