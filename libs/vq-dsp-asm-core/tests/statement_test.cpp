/*
 * Checks the statement parser by rendering each parsed statement as one line of text and comparing
 * it with tables. parse() runs a source with its own sink, sends the statement kinds through
 * KindText and their operands through OperandText, and returns statements and diagnostics side by
 * side. The tables cover label detection, directive forms, operand syntax and recovery after
 * errors. A last test asks the word lookups directly.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "vq/dsp_asm/statement.hpp"

namespace vq::dsp_asm {
namespace {

// A missing space prints as nothing, so "Org Num 1" and "Org p:Num 1" stay distinguishable. The
// final return is reached just for a value outside the enumerators.
std::string space_text(DspAsmSpace s) {
  switch (s) {
    case DspAsmSpace::P: return "p:";
    case DspAsmSpace::X: return "x:";
    case DspAsmSpace::Y: return "y:";
    case DspAsmSpace::L: return "l:";
    case DspAsmSpace::None: return "";
  }
  return "?";
}

std::string force_text(DspForce f) { return f == DspForce::Short ? "<" : f == DspForce::Long ? ">" : ""; }

std::string ea_text(const DspEa& ea) {
  // The mode's numeric value is the index, so the names must stand in the order of the enum, and a
  // mode added there needs an entry here.
  static constexpr std::string_view kModes[] = {"Indirect", "PreDec", "PostInc", "PostDec", "PostIncN", "PostDecN", "Indexed"};
  return fmt::format("{} {}", kModes[static_cast<int>(ea.mode)], ea.n);
}

struct OperandText {
  std::string operator()(const DspOperandRegister& r) const { return "Register " + r.name; }
  std::string operator()(const DspOperandImmediate& i) const {
    return "Immediate " + force_text(i.force) + dsp_expr_debug_text(i.value);
  }
  std::string operator()(const DspOperandMemory& m) const {
    // The target is either an address register form or an expression, and std::get would throw on
    // the wrong one.
    std::string target = std::holds_alternative<DspEa>(m.target) ? ea_text(std::get<DspEa>(m.target))
                                                                   : "Absolute " + dsp_expr_debug_text(std::get<DspExpr>(m.target));
    return "Memory " + space_text(m.space) + force_text(m.force) + target;
  }
  std::string operator()(const DspOperandExpression& e) const { return "Expression " + dsp_expr_debug_text(e.value); }
};

std::string exprs(const std::vector<DspExpr>& es) {
  std::string out;
  for (const auto& e : es) out += (out.empty() ? "" : ", ") + dsp_expr_debug_text(e);
  return out;
}

struct KindText {
  std::string operator()(const DspStmtEqu& s) const { return "Equ " + dsp_expr_debug_text(s.value); }
  std::string operator()(const DspStmtOrg& s) const { return "Org " + space_text(s.space) + dsp_expr_debug_text(s.address); }
  std::string operator()(const DspStmtDc& s) const { return "Dc " + space_text(s.space) + exprs(s.values); }
  std::string operator()(const DspStmtDs& s) const { return "Ds " + space_text(s.space) + dsp_expr_debug_text(s.count); }
  std::string operator()(const DspStmtDsm& s) const { return "Dsm " + space_text(s.space) + dsp_expr_debug_text(s.count); }
  std::string operator()(const DspStmtBsc& s) const {
    return "Bsc " + space_text(s.space) + dsp_expr_debug_text(s.count) + ", " + dsp_expr_debug_text(s.fill);
  }
  std::string operator()(const DspStmtAlign& s) const { return "Align " + dsp_expr_debug_text(s.boundary); }
  // Keeps a missing value apart from a written 0.
  std::string operator()(const DspStmtRsSet& s) const {
    return s.value ? "RsSet " + dsp_expr_debug_text(*s.value) : std::string("RsSet");
  }
  std::string operator()(const DspStmtRs& s) const { return "Rs " + dsp_expr_debug_text(s.count); }
  std::string operator()(const DspStmtEnd&) const { return "End"; }
  std::string operator()(const DspStmtListingControl&) const { return "ListingControl"; }
  std::string operator()(const DspStmtLabelOnly&) const { return "LabelOnly"; }
  std::string operator()(const DspStmtInstruction& s) const {
    std::string out = "Instruction " + s.mnemonic;
    // Each operand group gets its own brackets, with semicolons inside. Thus "x0,a x:(r3),b" shows
    // whether the parallel part was split off at the blank.
    for (const auto& g : s.groups) {
      out += " [";
      for (std::size_t i = 0; i < g.size(); ++i) out += (i ? "; " : "") + std::visit(OperandText{}, g[i]);
      out += "]";
    }
    return out;
  }
};

struct Parsed {
  std::vector<std::string> statements;  // "label: kind" or "kind", with the line
  std::vector<std::string> errors;
};

// The line number is part of the text, so the tables also catch a statement placed on the wrong
// line.
Parsed parse(std::string_view text) {
  DspDiagnosticSink sink;
  Parsed out;
  for (const DspStatement& s : dsp_parse_source(text, "p.asm", sink)) {
    out.statements.push_back(fmt::format("{}{}{} @{}", s.label ? *s.label : "", s.label ? ": " : "",
                                         std::visit(KindText{}, s.kind), s.line));
  }
  for (const auto& d : sink.diagnostics) out.errors.push_back(d.text());
  return out;
}

using V = std::vector<std::string>;

// A first word in column 0 is a label when an operation follows, even if it is itself a mnemonic,
// as in "jmp rts". Alone on its line, a known mnemonic such as nop stays an instruction and
// another word becomes a label. An indented word needs a colon to be a label, so "  loop move
// x0,a" makes loop the instruction.
TEST(DspStatementParser, LabelsAndKinds) {
  struct Case {
    std::string_view text;
    V statements;
  };
  // Omitted operands get defaults: a bsc fill is 0 and an rs count is 1. The form rs.l counts
  // double, so it yields 2 alone and 3 * 2 with an operand. Text after end is ignored, however
  // malformed, and so is a second address after org. Unknown words are not errors at this stage:
  // .Word becomes an instruction with its name in lower case.
  const Case cases[] = {
      {"loop move x0,a", {"loop: Instruction move [Register x0; Register a] @1"}},
      {"  loop move x0,a", {"Instruction loop [Expression Symbol \"move\"] [Register x0; Register a] @1"}},
      {"move", {"Instruction move @1"}},
      {"nop x", {"nop: Instruction x @1"}},
      {"nop", {"Instruction nop @1"}},
      {"jmp rts", {"jmp: Instruction rts @1"}},
      {"  name: nop", {"name: Instruction nop @1"}},
      {"lbl = 5", {"lbl: Equ Num 5 @1"}},
      {"lbl == 5", {"lbl: Equ Num 5 @1"}},
      {"Lbl equ 5", {"Lbl: Equ Num 5 @1"}},
      {" equ NAME,5", {"NAME: Equ Num 5 @1"}},
      {"ORG x:$10", {"Org x:Num 16 @1"}},
      {" .org $10", {"Org p:Num 16 @1"}},
      {" org p:1,p:2", {"Org p:Num 1 @1"}},
      {" dc 1,2,'A'", {"Dc Num 1, Num 2, Num 65 @1"}},
      {" dc y:*", {"Dc y:Symbol \"*\" @1"}},
      {" ds 10", {"Ds Num 10 @1"}},
      {" dsm x:5", {"Dsm x:Num 5 @1"}},
      {" bsc 4", {"Bsc Num 4, Num 0 @1"}},
      {" bsc p:4,$ab", {"Bsc p:Num 4, Num 171 @1"}},
      {" align 4", {"Align Num 4 @1"}},
      {" rs", {"Rs Num 1 @1"}},
      {" rs.w 3", {"Rs Num 3 @1"}},
      {" rs.l", {"Rs Num 2 @1"}},
      {" rs.l 3", {"Rs Binary(Mul, Num 3, Num 2) @1"}},
      {" rsreset", {"RsSet @1"}},
      {" rsreset 4", {"RsSet Num 4 @1"}},
      {" rsset 2", {"RsSet Num 2 @1"}},
      {" end start ) (", {"End @1"}},
      {" page 132", {"ListingControl @1"}},
      {" OPT cc", {"ListingControl @1"}},
      {"label", {"label: LabelOnly @1"}},
      {"", {}},
      {"\n\n  nop\n", {"Instruction nop @3"}},
      {"  NAME equ 5", {"Instruction name [Expression Symbol \"equ\"] [Expression Num 5] @1"}},
      {" .Word a", {"Instruction .word [Register a] @1"}},
  };
  for (const Case& c : cases) {
    const Parsed p = parse(c.text);
    EXPECT_EQ(p.statements, c.statements) << c.text;
    // The check for an empty list is needed because the message is built from the first error.
    EXPECT_TRUE(p.errors.empty()) << c.text << ": " << (p.errors.empty() ? "" : p.errors[0]);
  }
}

TEST(DspStatementParser, Operands) {
  struct Case {
    std::string_view text;
    std::string_view statement;
  };
  // A force mark may stand before or after the space, and in "<x:>$10" the outer one wins. On a
  // register it is dropped. With a mark, "jmp >label" becomes a memory operand without a space,
  // while plain "jmp label" stays an expression. The letters x and y name a space before a colon;
  // otherwise x is a register here, whereas l and p are read as symbols. In "x0+1" the register
  // ends the first group, and +1 starts another.
  const Case cases[] = {
      {" move x:(r0)+n0,x0", "Instruction move [Memory x:PostIncN 0; Register x0] @1"},
      {" move y:-(r1),a", "Instruction move [Memory y:PreDec 1; Register a] @1"},
      {" move x:(r2)-,a x:(r3),b", "Instruction move [Memory x:PostDec 2; Register a] [Memory x:Indirect 3; Register b] @1"},
      {" move y:(r5+n5),b", "Instruction move [Memory y:Indexed 5; Register b] @1"},
      {" move (r4)-n4", "Instruction move [Memory PostDecN 4] @1"},
      {" move x:<<$ffe0,a", "Instruction move [Memory x:<Absolute Num 65504; Register a] @1"},
      {" move <x:>$10,a", "Instruction move [Memory x:<Absolute Num 16; Register a] @1"},
      {" move x:>$10,a", "Instruction move [Memory x:>Absolute Num 16; Register a] @1"},
      {" move <r0,a", "Instruction move [Register r0; Register a] @1"},
      {" move #>$12,x0", "Instruction move [Immediate >Num 18; Register x0] @1"},
      {" move #<<1,x0", "Instruction move [Immediate <Num 1; Register x0] @1"},
      {" jmp >label", "Instruction jmp [Memory >Absolute Symbol \"label\"] @1"},
      {" jmp label", "Instruction jmp [Expression Symbol \"label\"] @1"},
      {" jmp b", "Instruction jmp [Register b] @1"},
      {" move x,a", "Instruction move [Register x; Register a] @1"},
      {" move x:y,a", "Instruction move [Memory x:Absolute Symbol \"y\"; Register a] @1"},
      {" jmp l", "Instruction jmp [Expression Symbol \"l\"] @1"},
      {" jmp p", "Instruction jmp [Expression Symbol \"p\"] @1"},
      {" add x0+1", "Instruction add [Register x0] [Expression Num 1] @1"},
      {" and #$fe,mr", "Instruction and [Immediate Num 254; Expression Symbol \"mr\"] @1"},
      {" mac x0,y0,a x:(r0)+,x0 y:(r4)+,y0",
       "Instruction mac [Register x0; Register y0; Register a] [Memory x:PostInc 0; Register x0] [Memory y:PostInc 4; "
       "Register y0] @1"},
  };
  for (const Case& c : cases) {
    const Parsed p = parse(c.text);
    EXPECT_EQ(p.statements, V{std::string(c.statement)}) << c.text;
    EXPECT_TRUE(p.errors.empty()) << c.text << ": " << (p.errors.empty() ? "" : p.errors[0]);
  }
}

TEST(DspStatementParser, ErrorsDropTheStatementOnly) {
  struct Case {
    std::string_view text;
    V statements;
    V errors;
  };
  // A syntax error loses its own statement, and parsing resumes on the next line. A wrong offset
  // register is milder: the error is reported, but the statement is kept with the number of the
  // address register, so (r0)+n1 reads as PostIncN 0.
  const Case cases[] = {
      {" equ 5,6", {}, {"p.asm:1: error: unexpected tokens after statement"}},
      {"lbl dc 1 2\n nop", {"Instruction nop @2"}, {"p.asm:1: error: unexpected tokens after statement"}},
      {" move -(1),a", {}, {"p.asm:1: error: expected an address register (R0-R7)"}},
      {" move x:(r0+x0),a", {}, {"p.asm:1: error: expected an offset register (N0-N7)"}},
      {" move x:(r0 a", {}, {"p.asm:1: error: malformed effective address"}},
      {" move x:(r0+n0,a", {}, {"p.asm:1: error: expected RParen"}},
      {" move x:(r0)+n1,x0",
       {"Instruction move [Memory x:PostIncN 0; Register x0] @1"},
       {"p.asm:1: error: address register R0 must pair with offset N0, not N1"}},
      {" move x:(r3+n2),x0",
       {"Instruction move [Memory x:Indexed 3; Register x0] @1"},
       {"p.asm:1: error: address register R3 must pair with offset N3, not N2"}},
      {"lbl: ,\n nop", {"Instruction nop @2"}, {"p.asm:1: error: expected a mnemonic or directive"}},
      {" dc 1,\n dc 2\n dc )", {"Dc Num 2 @2"},
       {"p.asm:1: error: expected an expression", "p.asm:3: error: expected an expression"}},
      {" org x:", {}, {"p.asm:1: error: expected an expression"}},
  };
  for (const Case& c : cases) {
    const Parsed p = parse(c.text);
    EXPECT_EQ(p.statements, c.statements) << c.text;
    EXPECT_EQ(p.errors, c.errors) << c.text;
  }
}

TEST(DspStatementParser, WordTables) {
  // The lookup accepts a size suffix and a leading dot as part of the word.
  EXPECT_TRUE(is_dsp_directive_word("rs.l"));
  EXPECT_TRUE(is_dsp_directive_word(".org"));
  EXPECT_TRUE(is_dsp_directive_word("xdef"));
  EXPECT_FALSE(is_dsp_directive_word("move"));
  EXPECT_TRUE(is_dsp_listing_control_word(".force"));
  EXPECT_FALSE(is_dsp_listing_control_word("end"));
  EXPECT_EQ(parse_dsp_space("L"), DspAsmSpace::L);
  // Empty text gives no result at all, which differs from the enumerator None.
  EXPECT_EQ(parse_dsp_space(""), std::nullopt);
  EXPECT_EQ(parse_dsp_space("xy"), std::nullopt);
}

}  // namespace
}  // namespace vq::dsp_asm
