// Statement labels (symbols, scope, tape and label records, the words in the
// label column that are no labels) and the instruction probe.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assembler_fixture.hpp"
#include "vq/assembler/execute.hpp"
#include "vq/assembler/macro.hpp"
#include "vq/assembler/probe.hpp"
#include "vq/assembler/section.hpp"

namespace vq::assembler {
namespace {

using testing::Fresh;
using K = StatementKindCode;

AsmLabel label(std::string_view name, std::uint32_t start, bool local = false) {
  AsmLabel l;
  l.name = name;
  l.start = start;
  l.end = start + static_cast<std::uint32_t>(name.size());
  l.is_local = local;
  return l;
}

AsmStatement labelled(K kind, AsmLabel main, std::vector<AsmLabel> further = {}) {
  AsmStatement s(kind, main.start, main.end);
  s.label = main;
  s.extra_labels = std::move(further);
  return s;
}

DiagnosticSink sink_of() { return new_diagnostic_sink(kDefaultDiagnosticLevels); }

// Inside an OFFSET block a label is the counter's value, absolute, and only
// the label records keep it (by name): the tape never moves it.
TEST(StatementLabels, OffsetBlockLabelsAreAbsoluteAndOffTheTape) {
  Fresh f;
  f.a.offset_block = {true, 12};
  DiagnosticSink sink = sink_of();
  define_statement_label(f.a, labelled(K::Reserve, label("field", 0)), false, sink);
  const AsmSymbol* s = find_symbol(f.a.symbols, "field");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->value, 12u);
  EXPECT_EQ(s->section.tag, SymbolSection::kAbsolute);
  EXPECT_EQ(s->offset_label, 1);
  EXPECT_TRUE(tape_pass_labels(f.a.tape).empty());
  ASSERT_EQ(f.a.label_records.size(), 1u);
  EXPECT_EQ(f.a.label_records[0].name, "field");
  EXPECT_FALSE(f.a.label_records[0].tape_slot.has_value());
  EXPECT_TRUE(sink.records.empty());
}

// Locals take the last global as their scope; a global further label on the
// same statement is defined but does not become the scope. Outside OFFSET
// each label lies at the section address, on the tape, with its record.
TEST(StatementLabels, LocalsAreQualifiedWithTheLastMainGlobal) {
  Fresh f;
  f.a.data.base = 0x100;
  f.a.current_kind = 1;
  emit_word(f.a, 0);
  DiagnosticSink sink = sink_of();
  define_statement_label(f.a, labelled(K::LabelsOnly, label("main", 0), {label("other", 6), label("loop", 13, true)}),
                         false, sink);
  define_statement_label(f.a, labelled(K::LabelsOnly, label("next", 20, true)), false, sink);
  EXPECT_TRUE(sink.records.empty());
  EXPECT_EQ(f.a.scope_label, "main");
  for (const std::string& name : {std::string("main"), std::string("other"), qualify_local_name("main", "loop", false),
                                 qualify_local_name("main", "next", false)}) {
    const AsmSymbol* s = find_symbol(f.a.symbols, name);
    ASSERT_NE(s, nullptr) << name;
    EXPECT_EQ(s->value, 0x102u) << name;
    EXPECT_EQ(s->section.tag, SymbolSection::kData) << name;
  }
  EXPECT_EQ(find_symbol(f.a.symbols, qualify_local_name("other", "loop", false)), nullptr);
  ASSERT_EQ(tape_pass_labels(f.a.tape).size(), 4u);
  ASSERT_EQ(f.a.label_records.size(), 4u);
  EXPECT_EQ(f.a.label_records[1].tape_slot, std::optional<std::uint64_t>(1));
}

// A word alone in the label column that names a macro is a call unless a
// colon follows it; an alias of an operandless mnemonic is the instruction.
TEST(StatementLabels, WordsThatAreNoLabels) {
  struct Case {
    std::string text;
    bool alias;
    bool defined;
  };
  const Case cases[] = {
      {"mymac\n", false, false},   {"mymac   :\n", false, true}, {"quiet\n", true, false},
      {"quiet:\n", true, true},    {"plain\n", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Fresh f;
    define_macro(f.a.macros, "mymac", " nop\n", {}, {}, {}, MacroKind::Block);
    if (c.alias) f.a.mnemonic_aliases["QUIET"] = "nop";
    f.a.current_source_text = c.text;
    const std::size_t end = c.text.find_first_of(": \n");
    const AsmStatement s = labelled(K::Empty, label(std::string_view(c.text).substr(0, end), 0));
    DiagnosticSink sink = sink_of();
    define_statement_label(f.a, s, false, sink);
    EXPECT_EQ(find_symbol(f.a.symbols, s.label->name) != nullptr, c.defined);
    EXPECT_EQ(label_as_operandless_mnemonic(f.a, s).has_value(), c.alias && !c.defined);
  }
}

// The alias is answered as written; an alias of an instruction that takes
// operands is no instruction in the label column.
TEST(StatementLabels, AliasMustNameAnOperandlessMnemonic) {
  Fresh f;
  f.a.mnemonic_aliases["QUIET"] = "Rts";
  f.a.mnemonic_aliases["COPY"] = "move.l";
  f.a.current_source_text = "quiet\ncopy\n";
  EXPECT_EQ(label_as_operandless_mnemonic(f.a, labelled(K::LabelsOnly, label("quiet", 0))), "Rts");
  EXPECT_EQ(label_as_operandless_mnemonic(f.a, labelled(K::LabelsOnly, label("copy", 6))), std::nullopt);
  EXPECT_EQ(label_as_operandless_mnemonic(f.a, labelled(K::Equate, label("quiet", 0))), std::nullopt);
}

TEST(StatementLabels, FinalPassDefinesButRecordsNothing) {
  Fresh f;
  DiagnosticSink sink = sink_of();
  define_statement_label(f.a, labelled(K::LabelsOnly, label("start", 0)), true, sink);
  EXPECT_NE(find_symbol(f.a.symbols, "start"), nullptr);
  EXPECT_TRUE(tape_pass_labels(f.a.tape).empty());
  EXPECT_TRUE(f.a.label_records.empty());
}

// The definitions that name their label themselves leave it alone; EQU with
// a name of its own does not.
TEST(StatementLabels, DefinitionKindsKeepTheirLabel) {
  Fresh f;
  DiagnosticSink sink = sink_of();
  AsmStatement equ = labelled(K::Equate, label("value", 0));
  equ.payload = NamedValuePayload{{}, ExprNode::int_literal(1, 10, 11)};
  define_statement_label(f.a, equ, false, sink);
  AsmStatement equr = labelled(K::Equr, label("reg", 20));
  define_statement_label(f.a, equr, false, sink);
  AsmStatement named = labelled(K::Equate, label("here", 30));
  named.payload = NamedValuePayload{"other", ExprNode::int_literal(1, 40, 41)};
  define_statement_label(f.a, named, false, sink);
  EXPECT_EQ(find_symbol(f.a.symbols, "value"), nullptr);
  EXPECT_EQ(find_symbol(f.a.symbols, "reg"), nullptr);
  EXPECT_NE(find_symbol(f.a.symbols, "here"), nullptr);
}

TEST(StatementLabels, DoubleColonExportsAndRedefinitionIsReported) {
  Fresh f;
  DiagnosticSink sink = sink_of();
  AsmLabel exported = label("entry", 0);
  exported.double_colon = true;
  define_statement_label(f.a, labelled(K::LabelsOnly, exported), false, sink);
  const AsmSymbol* s = find_symbol(f.a.symbols, "entry");
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->global);
  define_statement_label(f.a, labelled(K::LabelsOnly, label("entry", 10)), false, sink);
  ASSERT_EQ(sink.records.size(), 1u);
  EXPECT_EQ(sink.records[0].message, "symbol 'entry' already defined");
}

TEST(StatementLabels, LabelHasColon) {
  struct Case {
    std::string_view text;
    AsmLabel label;
    bool colon;
  };
  AsmLabel dotted;  // the front end's span of a local label is its dot
  dotted.name = "loop";
  dotted.start = 0;
  dotted.end = 1;
  AsmLabel cut;  // an end inside a character
  cut.name = "x";
  cut.start = 10;
  cut.end = 11;
  const Case cases[] = {
      {"label   :", label("label", 0), true},     {"label nop", label("label", 0), false},
      {"label", label("label", 0), false},        {"label\t:", label("label", 0), true},
      {".loop:", dotted, true},                   {"\xC3\xA9:", label("\xC3", 0), false},
      {"0123456789\xC3\xA9:", cut, false},
  };
  for (const Case& c : cases) EXPECT_EQ(label_has_colon(c.text, c.label), c.colon) << c.text;
}

TEST(InstructionProbe, WordsAnsweredWithoutEncoding) {
  for (std::string_view w : {"vsync", "VSync"}) EXPECT_TRUE(is_vsync_word(w)) << w;
  for (std::string_view w : {"push", "POPALL", "TxtLong", "xdef", "align", "global", "pushall", "run"}) {
    EXPECT_TRUE(probe_skips_word(w)) << w;
  }
  for (std::string_view w : {"move", "nop", "pusha", "vsyncx"}) {
    EXPECT_FALSE(probe_skips_word(w) || is_vsync_word(w)) << w;
  }
  Fresh f;
  define_macro(f.a.macros, "VSYNC", " nop\n", {}, {}, {}, MacroKind::Block);
  EXPECT_EQ(probe_instruction_size(f.fs, "", "t.s", f.a.options, testing::instruction_statement("VSYNC")), 0u);
}

// The probe encodes in a state of its own: the caller's sections, symbols
// and messages stay as they were, whatever the encoder says.
TEST(InstructionProbe, LeavesTheCallerUntouched) {
  const testing::Parsed line = testing::parse_line(" move d0,a0\n");
  Fresh f;
  define_macro(f.a.macros, "move", " nop\n", {}, {}, {}, MacroKind::Block);
  DiagnosticSink caller = sink_of();
  const std::uint32_t size =
      probe_instruction_size(f.fs, line.text, "t.s", f.a.options, line.statements.at(0));
  EXPECT_TRUE(caller.records.empty());
  EXPECT_EQ(section_size(f.a.text), 0u);
  EXPECT_TRUE(f.a.symbols.symbols.empty());

  // The answer itself is the encoder's: a move from D0 to A0 is an
  // instruction once the integer encoder is in.
  Fresh direct;
  DiagnosticSink probe_sink = sink_of();
  encode_instruction_statement(direct.a, line.statements.at(0), false, probe_sink);
  for (const AsmDiagnostic& d : probe_sink.records) {
    if (d.message.find("is not available yet") != std::string::npos) GTEST_SKIP() << d.message;
  }
  EXPECT_NE(size, 0u);
}

}  // namespace
}  // namespace vq::assembler
