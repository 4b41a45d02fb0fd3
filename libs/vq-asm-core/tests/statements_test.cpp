/*
 * Parses short assembler sources in many dialects and compares the resulting statements and
 * messages with expected text. Most tests are tables run through check, which calls parse_text and
 * compares the described statement list and the diagnostics. Others look into the payloads
 * directly, call parse_statement without the label field, or drive a parser line by line and then
 * ask condition_truth_at_parse what it has learnt. The nesting tests run on a deliberately small
 * stack and bring their results out through captured variables, so that both parsing and freeing
 * happen there. The rows depend on the dialect and on the diagnostic levels, so the same text can
 * rightly give different results.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.hpp"
#include "vq/assembler/blocks.hpp"
#include "vq/assembler/dispatch.hpp"

namespace vq::assembler {
namespace {

using D = AsmDialect;
using testing::parse_text;

// The expected text joins statements with "; " and puts labels before a colon. Sizes are digits:
// move.l shows as move.2, movem.w as .1 and an .x size as .5, while "Data/1" is word data.
// Expressions are in prefix form, so 12+1 becomes (+ 12 1), and bodies stand in braces.
struct Case {
  D dialect;
  const char* text;
  const char* statements;
  std::vector<std::string> messages = {};
};

// Two categories are raised to 1 on top of the defaults, so that the tables can assert their
// warnings. Without this the heuristics would act without a message and the rows with W: texts
// would fail.
const DiagnosticLevels kHeuristicsOn = [] {
  DiagnosticLevels l = kDefaultDiagnosticLevels;
  l[static_cast<std::size_t>(DiagnosticCategory::ParserHeuristic)] = 1;
  l[static_cast<std::size_t>(DiagnosticCategory::DirectiveIgnored)] = 1;
  return l;
}();

void check(const std::vector<Case>& cases, const DiagnosticLevels& levels = kHeuristicsOn) {
  for (const Case& c : cases) {
    // Messages are compared as a whole list, in order, so a row that names none also asserts that
    // the line parses silently.
    const auto r = parse_text(c.text, c.dialect, levels);
    EXPECT_EQ(r.statements(), c.statements) << c.text << " in dialect " << static_cast<int>(c.dialect);
    EXPECT_EQ(r.messages(), c.messages) << c.text << " in dialect " << static_cast<int>(c.dialect);
  }
}

// The dialect decides what a dot and a number mean. In Rmac ".68020" selects a CPU and ".56001" is
// refused as a target, but in Vasm the latter is just a local label, and a colon makes ".68020:" a
// label in Rmac too. Lines taken as comments yield no statement at all.
TEST(StatementStart, CommentHeuristicsAndTheDot) {
  check({
      {D::Vasm, " -- heading --", "", {"W:decorative separator line ('----...') treated as comment"}},
      {D::Vasm, " - x", "", {"E:expected directive or instruction mnemonic"}},
      {D::Vasm, " , x", "", {"W:unexpected ',' at start of statement; treating line as comment"}},
      {D::Vasm, " (x)", "", {"W:'(' at start of statement treated as parenthesised comment"}},
      {D::Vasm, " [x]", "", {"W:'[' at start of statement treated as comment block"}},
      {D::Vasm, " ~x", "", {"W:'~' at start of statement treated as comment"}},
      {D::Vasm, " > x", "", {"W:unexpected '>'/'<' at start of statement; treating line as comment"}},
      {D::Vasm, " 12 x", "", {"W:integer at start of statement; treating line as comment"}},
      {D::Vasm, " ..", ""},
      {D::Vasm, " .", ""},
      {D::Vasm, " . = 100", "", {"W:'.=expr' (SunOS location-counter assignment) treated as space reservation"}},
      {D::Vasm, " .5", "..5: Empty"},
      {D::Vasm, " .\"x\"", "", {"E:expected directive name after '.'"}},
      {D::Rmac, " .68020", "Cpu/2"},
      {D::Rmac, " .68882", "Fpu/2"},
      {D::Rmac, " .56001", "", {"E:RMAC target '.56001' is not supported in vq-asm (680x0 only)"}},
      {D::Vasm, " .56001", "..56001: Empty"},
      {D::Rmac, ".68020: nop", "..68020: Instruction nop"},
      {D::Rmac, " .tom", "", {"E:RMAC target 'TOM' is not supported in vq-asm (680x0 only)"}},
      {D::Vasm, " .tom", ".tom: Empty"},
      {D::Vasm, " = 5", "Assign/0 =5"},
  });
  // With the parser-heuristic level at 0 every heuristic is silent.
  check({{D::Vasm, " -- heading --\n , x\n (x)", ""}}, kDefaultDiagnosticLevels);
}

TEST(StatementStart, NumericLabelsWithoutNumericLocals) {
  // The category is set to 1 explicitly, so the table does not depend on its default level.
  const auto levels = testing::levels_with(DiagnosticCategory::NumericLocalDialect, 1);
  check({{D::Vasm, " 1: move.l d0,d1", "Instruction move.2 D0,D1",
          {"W:numeric local '1:' needs a dialect with numeric locals (GAS); '1' is not defined as a label here"}},
         {D::Vasm, " 1:", "",
          {"W:numeric local '1:' needs a dialect with numeric locals (GAS); '1' is not defined as a label here"}},
         {D::Vasm, " 1: 2: 3: nop", "Instruction nop",
          {"W:numeric local '1:' needs a dialect with numeric locals (GAS); '1' is not defined as a label here",
           "W:numeric local '2:' needs a dialect with numeric locals (GAS); '2' is not defined as a label here",
           "W:numeric local '3:' needs a dialect with numeric locals (GAS); '3' is not defined as a label here"}}},
        levels);
  // A thousand of them in a row need no deep stack.
  std::string many = " ";
  // Each "1:" is dropped and the start of the statement is tried again. Done by recursion, that
  // would use a stack frame or more for each of the thousand.
  for (int i = 0; i < 1000; ++i) many += "1: ";
  many += "nop";
  bool ok = false;
  ASSERT_TRUE(testing::run_on_small_stack([&] {
    const auto r = parse_text(many, D::Vasm, kDefaultDiagnosticLevels);
    // The comparison is made inside the lambda because the parse result is gone when it returns;
    // just the flag survives.
    ok = r.statements() == "Instruction nop";
  }));
  EXPECT_TRUE(ok);
}

// In Rmac and Madmac "==" also exports the name. One line then stands for two statements, which
// are wrapped in a Repeat that runs once. A mnemonic with a size is not taken as a name: in
// "move.l equ 5" the equ is an operand and the 5 is trailing text. "EQU12" is a fused value on its
// own, but a plain name when another EQU follows.
TEST(StatementStart, DefinitionsByName) {
  check({
      {D::Vasm, " \\1 equ 5", "\\1: Equate/0 =5"},
      {D::Vasm, " \\name set 2", "Assign/0 \\name=2"},
      {D::Vasm, " \\1 = 3", "\\1: Assign/0 =3"},
      {D::Vasm, " \\{n} equ 5", "Equate/0 \\{n}=5"},
      {D::Vasm, " \\1 move.l d0,d1", "\\1: Instruction move.2 D0,D1"},
      {D::Vasm, " EQU12", "Equate/0 =12",
       {"W:'EQU12' interpreted as EQU with fused value; add whitespace between EQU and the value"}},
      {D::Vasm, " EQU12+1", "Equate/0 =(+ 12 1)",
       {"W:'EQU12' interpreted as EQU with fused value; add whitespace between EQU and the value"}},
      {D::Vasm, " EQU12 EQU 3", "Equate/0 EQU12=3"},
      {D::Vasm, " foo == 3", "Assign/0 foo=3"},
      {D::Rmac, " foo == 3", "Repeat(1){ExportList foo; Assign/0 foo=3}"},
      {D::Madmac, " foo == 3", "Repeat(1){ExportList foo; Assign/0 foo=3}"},
      {D::Rmac, " foo = 3", "Assign/0 foo=3"},
      {D::Vasm, " x equr d3", "Equr/3 'x'"},
      {D::Vasm, " x set 1", "Assign/0 x=1"},
      {D::Vasm, " move.l equ 5", "Instruction move.2 Abs(equ)",
       {"W:unexpected token after operand interpreted as trailing comment"}},
  });
}

// What the dispatcher itself makes of a line, without a label field.
std::string dispatched(std::string_view text, D dialect, std::vector<std::string>* messages = nullptr) {
  AsmParser p = testing::parser_over(text, dialect);
  DiagnosticSink sink = new_diagnostic_sink(kHeuristicsOn);
  const auto s = parse_statement(p, sink, false);
  // The list is replaced, not extended, so each check sees the messages of the latest call alone.
  if (messages != nullptr) *messages = testing::describe_diagnostics(sink);
  return s ? testing::describe_statement(*s) : "none";
}

TEST(StatementStart, TheDispatcherAlone) {
  std::vector<std::string> messages;
  // Without the label field the name goes into the Equate itself; the same text through the whole
  // parser gives the label form "\1: Equate/0 =5".
  EXPECT_EQ(dispatched("\\1 equ 5", D::Vasm), "Equate/0 \\1=5");
  EXPECT_EQ(dispatched("\\1 move.l d0,d1", D::Vasm), "none");
  // EQUR after a directive's name: in column 1 the name is defined; after
  // a blank the directive comes first.
  EXPECT_EQ(dispatched("text equr d1", D::Vasm), "Equr/1 'text'");
  // The blank in front is the whole difference from the line above: "text" is now read as the
  // section directive.
  EXPECT_EQ(dispatched(" text equr d1", D::Vasm), "SectionSwitch");
  EXPECT_EQ(dispatched(" regs equr d1", D::Vasm), "Equr/1 'regs'");
  // In the table above the indented ".tom" becomes a local label in Vasm. That is the label
  // field's doing; the dispatcher alone finds no directive of this name and ignores it with a
  // warning.
  EXPECT_EQ(dispatched(".tom", D::Vasm, &messages), "none");
  EXPECT_EQ(messages, std::vector<std::string>{"W:unknown dot-directive '.tom' silently ignored"});
  EXPECT_EQ(dispatched(".tom", D::Rmac, &messages), "none");
  EXPECT_EQ(messages, std::vector<std::string>{"E:RMAC target 'TOM' is not supported in vq-asm (680x0 only)"});
  EXPECT_EQ(dispatched(".5", D::Vasm, &messages), "none");
  EXPECT_EQ(messages, std::vector<std::string>{"E:expected directive name after '.'"});
  EXPECT_EQ(dispatched("\n", D::Vasm, &messages), "none");
  EXPECT_EQ(dispatched("", D::Vasm, &messages), "none");
  // This checks the empty text. The messages of the newline call were overwritten before anything
  // looked at them.
  EXPECT_EQ(messages, std::vector<std::string>{"E:expected directive or instruction mnemonic"});
}

TEST(StatementStart, SynonymChainsStop) {
  // A chain of 17 synonyms is followed 16 times.
  std::string text;
  // Defines s0 as s1 and so on up to s16 as s17. From s0 the end is 17 steps away, one more than
  // is followed, while s1 reaches it in exactly 16.
  for (int i = 0; i < 17; ++i) text += fmt::format(" s{} opsyn s{}\n", i, i + 1);
  text += " s0 d0\n s1 d0\n";
  const auto r = parse_text(text, D::Vasm);
  // Seventeen Opsyn statements and two instructions, so index 17 is the line "s0 d0".
  ASSERT_EQ(r.result.statements.size(), 19u);
  const auto& first = std::get<InstructionPayload>(r.result.statements[17].payload);
  // The payload keeps the mnemonic as it was written, even though synonyms were followed to decide
  // how to parse the line.
  EXPECT_EQ(first.mnemonic, "s0");
  // A cycle stops where a name repeats.
  const auto cycle = parse_text(" a opsyn b\n b opsyn a\n a d0\n", D::Vasm);
  // Following a to b and back to a must end. The line is still accepted as an instruction named a.
  EXPECT_EQ(cycle.statements(), "Opsyn a->b; Opsyn b->a; Instruction a D0");
  // The resolved name counts: a synonym of FADD parses FPU immediates.
  const auto fpu = parse_text(" add opsyn fadd\n add.x #{$1},fp0\n", D::Vasm);
  // One long makes Raw(4). The mnemonic stays "add", yet the raw immediate is allowed because the
  // name resolves to fadd; on a real integer instruction it is an error, as the MOVE row in the
  // next test shows.
  EXPECT_EQ(fpu.statements(), "Opsyn add->fadd; Instruction add.5 Raw(4),FP0");
  EXPECT_TRUE(fpu.messages().empty());
}

// Glued size letters are split in Gas: "movel" becomes MOVE.2 there and stays a plain name in
// Vasm. "addab" is not split, since ADDA has no byte form. A string used as a number keeps its
// first four characters: "ABCDE" gives 1094861636, which is $41424344 or "ABCD".
TEST(OperationStatements, SizesAndGluedLetters) {
  check({
      {D::Gas, " movel %d0,%d1", "Instruction MOVE.2 D0,D1"},
      {D::Vasm, " movel d0,d1", "Instruction movel D0,D1"},
      {D::Gas, " movq #1,%d0", "Instruction MOVEQ.2 #1,D0"},
      {D::Gas, " move.q #1,%d0", "Instruction MOVEQ.2 #1,D0"},
      {D::Gas, " leal %a0@,%a1", "Instruction LEA.2 (A0),A1"},
      {D::Gas, " swapw %d0", "Instruction swapw D0"},
      {D::Gas, " addal %a0,%a1", "Instruction ADDA.2 A0,A1"},
      {D::Gas, " addab %a0,%a1", "Instruction addab A0,A1"},
      {D::Gas, " movmw %d0-%d1,%sp@-", "Instruction MOVEM.1 RegList($0003),-(A7)"},
      {D::Vasm, " fmove.x #{$3FFF0000,$80000000,$0},fp0", "Instruction fmove.5 Raw(12),FP0"},
      {D::Vasm, " move.l #{$1},d0", "Instruction move.2 #0,D0",
       {"E:raw FPU immediate `#{$...}` is only valid on an FPU instruction"}},
      {D::Vasm, " mymac \"ABCDE\"", "Instruction mymac Abs(1094861636)"},
      {D::Vasm, " move.l #\"ABCDE\",d0", "Instruction move.2 #1094861636,D0",
       {"W:char literal too wide for expression (max 4 bytes)"}},
      {D::Vasm, " move.\\1 d0,d1", "Instruction move D0,D1"},
  });
  EXPECT_TRUE(is_branch_name("JBNE"));
  EXPECT_TRUE(is_branch_name("BRA"));
  // The JB prefix has to be followed by a real condition; XX is none.
  EXPECT_FALSE(is_branch_name("JBXX"));
  EXPECT_FALSE(is_branch_name("MOVE"));
  EXPECT_TRUE(is_fpu_mnemonic("FBNGT"));
  EXPECT_TRUE(is_fpu_mnemonic("FTRAPST"));
  EXPECT_TRUE(is_fpu_mnemonic("FSINCOS"));
  // FB without a condition is not an instruction, whereas FBNGT above is the prefix with the
  // condition NGT.
  EXPECT_FALSE(is_fpu_mnemonic("FB"));
  EXPECT_FALSE(is_fpu_mnemonic("MOVE"));
}

// GNU as agrees with the glued table, except for swapw, which it takes
// and the glued table leaves as written.
TEST(OperationStatements, GasAgreesWithTheGluedTable) {
  struct Line {
    const char* gas;
    bool accepted;
  };
  // These are lines from the table above, so a change there should be matched here. Refusing
  // "addab" is the case that justifies leaving that name unsplit.
  for (const Line& l : {Line{"movel %d0,%d1", true}, Line{"leal %a0@,%a1", true}, Line{"addal %a0,%a1", true},
                        Line{"movq #1,%d0", true}, Line{"movmw %d0-%d1,%sp@-", true}, Line{"swapw %d0", true},
                        Line{"addab %a0,%a1", false}}) {
    const auto gas = testing::assemble_with_gas(std::string(l.gas) + "\n");
    VQ_REQUIRE_GAS(gas);
    EXPECT_EQ(gas.accepted, l.accepted) << l.gas;
  }
}

// PUSH is MOVEM.L to -(sp): GNU as writes the register mask of the same
// list reversed, as predecrement mode stores it.
TEST(DirectiveTable, PushMatchesGasMovem) {
  const auto gas = testing::assemble_with_gas("movem.l %d0-%d3/%a2,-(%sp)\n");
  VQ_REQUIRE_GAS(gas);
  ASSERT_TRUE(gas.accepted);
  // One opcode word and one mask word. The upper half of the long read below is the opcode $48E7,
  // MOVEM.L to -(A7), and the lower half is the mask.
  ASSERT_EQ(gas.text.size(), 4u);
  EXPECT_EQ(testing::be32(gas.text, 0) >> 16, 0x48E7u);
  const auto r = parse_text(" PUSH d0-d3/a2", D::Vasm);
  ASSERT_EQ(r.result.statements.size(), 1u);
  const auto& op = std::get<InstructionPayload>(r.result.statements[0].payload);
  ASSERT_EQ(op.operands.size(), 2u);
  std::uint16_t reversed = 0;
  for (int bit = 0; bit < 16; ++bit) {
    // The parsed list has D0 in bit 0 and A7 in bit 15, and predecrement mode stores it the other
    // way round. For d0-d3/a2 the mask $040F has bits 0 to 3 and 10 set; they move to bits 15 to
    // 12 and 5, which gives $F020.
    if ((op.operands[0].mask >> bit) & 1u) reversed = static_cast<std::uint16_t>(reversed | (1u << (15 - bit)));
  }
  EXPECT_EQ(reversed, testing::be32(gas.text, 0) & 0xFFFFu);
  EXPECT_EQ(op.operands[1].kind, OperandKind::AddrPreDec);
  EXPECT_EQ(op.operands[1].reg, 7);
}

TEST(DirectiveTable, SectionsDataAndSymbols) {
  // A register list given to REG becomes a number with D0 in bit 0 and A0 in bit 8. For d0-d2/a4
  // that is 7 for the data registers plus 4096 for bit 12, together 4103. After an error the
  // statement is still produced: "d0," keeps the 1 read so far, and "#1" gives 0.
  check({
      {D::Devpac1, " CODE", "SectionSwitch", {"W:TEXT is not in GenST v1 (Devpac ST v1)"}},
      {D::Genpc, " BSS", ""},
      // COMMENT HEAD= is the flags word in the Devpac syntax alone; elsewhere
      // COMMENT is a comment (gstasm keeps its text).
      {D::Devpac3, " COMMENT HEAD=1+2", "ProgramFlags/0 (+ 1 2)"},
      {D::Devpac1, " comment head=Fastload", "ProgramFlags/0 Fastload"},
      {D::Vasm, " COMMENT HEAD=$7", "ProgramFlags/0 7"},
      {D::Vasm, " COMMENT anything else", ""},
      {D::Madmac, " COMMENT HEAD=5", ""},
      {D::Genpc, " COMMENT HEAD=5", ""},
      {D::Gstasm, " COMMENT HEAD=5", "Comment"},
      {D::Genpc, " SECTION .data", "", {"E:SECTION is not supported by sc68/genpc flat assembly"}},
      {D::Gstasm, " BSS", "SectionSwitch/2", {"W:BSS section is not supported by historical GST-ASM"}},
      {D::Alcyon, " SECTION 15", "SectionSwitch/2"},
      {D::Alcyon, " SECTION 3", "SectionSwitch"},
      {D::Vasm, " DC 1,2", "Data/1 1,2"},
      {D::Vasm, " DB 1", "Data/0 1"},
      {D::Vasm, " INT 1", "Data/2 1"},
      {D::Rmac, " LONG", "AlignConstant/0 4"},
      {D::Vasm, " DR.W label", "Data/1 (- label *)"},
      {D::Gas, " .skip 4", "Reserve/0 4"},
      {D::Gas, " skip 4", "Instruction skip Abs(4)"},
      {D::Vasm, " .skip 4", ".skip: Equate/0 =4"},
      {D::Vasm, " .space 4", "Reserve/0 4"},
      {D::Vasm, " ALIGN 4", "Align"},
      {D::Vasm, " XDEF a,b\n XREF c", "ExportList a,b; ImportList c"},
      {D::Devpac3, " PUBLIC a", "", {"E:instruction not recognised"}},
      {D::Vasm, " PUBLIC a", "ExportList a"},
      {D::Vasm, "x EQU 5", "Equate/0 x=5"},
      {D::Vasm, "x: EQU 5", "x: Equate/0 =5"},
      {D::Vasm, " EQU y,5", "Equate/0 y=5"},
      {D::Vasm, " OPT o+,w-", "Options o+,w-"},
      {D::Vasm, " END\n nop", ""},
      {D::Vasm, " EVEN\n ODD\n CNOP 0,4", "Even; Odd; Cnop"},
      {D::Vasm, " RS.L 1\n RSRESET", "CounterAllocate/2; CounterReset"},
      {D::Vasm, " INCLUDE \"x.s\"\n INCBIN d.bin\n INCDIR a:\\inc", "Include/0 'x.s'; Incbin; IncludeDirectory/0 'a:\\inc'"},
      {D::Vasm, " ERROR \"x\"\n ERROR x", "Fail/0 'x'; Instruction ERROR Abs(x)"},
      {D::Vasm, " FAIL", "Fail/0 ''"},
      {D::Vasm, " PIC maybe", "Pic/1",
       {"E:expected 'on' or 'off' after pic", "W:unexpected token after operand interpreted as trailing comment"}},
      {D::Devpac3, " MACHINE 68030", "", {"E:wrong processor"}},
      {D::Vasm, " MACHINE 68030", ""},
      {D::Devpac2, " REPEAT", "", {"E:instruction not recognised"}},
      {D::Vasm, " PUSH d0-d3/a2", "Instruction movem.2 RegList($040F),-(A7)"},
      {D::Vasm, " POP d0", "Instruction movem.2 (A7)+,RegList($0001)"},
      {D::Vasm, " PUSHALL", "Instruction movem.2 RegList($7FFF),-(A7)"},
      {D::Vasm, " PUSH.L d0", "Instruction PUSH.2 D0"},
      {D::Vasm, " CPU 68020\n FPU m68882", "Cpu/2; Fpu/2"},
      {D::Vasm, " IFMACROND x\n ENDC", "Conditional(3:x){}{}"},
  });
  // REG needs a label, and takes registers or one expression.
  check({{D::Vasm, "regs REG d0-d2/a4", "regs: Equate/1 =4103"},
         {D::Vasm, "regs REG 5", "regs: Equate/1 =5"},
         {D::Vasm, " REG d0", "Equate/1 =1", {"E:REG requires a symbol in the label field"}},
         {D::Vasm, "r REG #1", "r: Equate/1 =0",
          {"E:REG operand must be a register, a register list, or an expression"}},
         {D::Vasm, "r REG d0,", "r: Equate/1 =1", {"E:REG needs a register, a register list, or one expression"}},
         {D::Vasm, "r REG d0,5", "r: Equate/1 =1", {"E:REG needs a register, a register list, or one expression"}}});
  // A macro named ALIGN makes ALIGN a call; a macro named EQU does not.
  const auto prepare = [](AsmParser& p) {
    // The names are entered before parsing starts, as if macros of these names had been defined
    // earlier in the source.
    p.macros.add("ALIGN");
    p.macros.add("EQU");
  };
  EXPECT_EQ(parse_text(" ALIGN 4", D::Vasm, kHeuristicsOn, prepare).statements(), "Instruction ALIGN Abs(4)");
  EXPECT_EQ(parse_text("x EQU 4", D::Vasm, kHeuristicsOn, prepare).statements(), "Equate/0 x=4");
}

TEST(DirectiveTable, StringVariablesAndScopes) {
  // The named form sets the variable at once; the label form sets it for
  // the label.
  const auto r = parse_text(" SETSTR msg,'hi'\ngreet SETSTR msg+'!'\n IFC [greet],hi!\n nop\n ENDC\n", D::Vasm);
  // The second SETSTR can give 'hi!' because msg already had its value when that line was parsed.
  // The conditional still carries "[greet]" as written; the name is looked up when the condition
  // is judged.
  EXPECT_EQ(r.statements(), "SetString msg='hi'; SetString greet='hi!'; Conditional(10:[greet],hi!){Instruction nop}{}");
  // A bare LOCAL opens a new scope for local labels.
  const auto local = parse_text("main:\n.x nop\n LOCAL\n.x nop\n", D::Vasm);
  EXPECT_EQ(local.statements(), "main: Empty; .x: Instruction nop; LocalNames; .x: Instruction nop");
  // The second ".x" is no duplicate, since LOCAL came between the two.
  EXPECT_TRUE(local.messages().empty());
}

// In column 1 the next token decides whether a word is a label. What can only be an operand (a
// register, "#1", "(a0)" or a string) makes it an instruction, another word makes it a label, and
// a bare number turns it into an Equate. A known mnemonic standing alone is an instruction if it
// takes no operands, like nop; "move" alone becomes a label with a warning. Purec and Gfaasm do
// not take an unmarked word in column 1 as a label.
TEST(LabelField, WordLabels) {
  check({
      {D::Vasm, "loop", "loop: Empty"},
      {D::Vasm, " loop", "Instruction loop"},
      {D::Vasm, " loop:", "loop: Empty"},
      {D::Vasm, "loop nop", "loop: Instruction nop"},
      {D::Vasm, "foo dc.w 1", "foo: Data/1 1"},
      {D::Vasm, "nop\nrts\nillegal", "Instruction nop; Instruction rts; Instruction illegal"},
      {D::Vasm, "vsync", "vsync: Empty"},
      {D::Gas, "vsync", "Instruction vsync"},
      {D::Vasm, "move", "move: Empty",
       {"W:instruction 'MOVE' at column 1 with no operands interpreted as label; add ':' to be explicit"}},
      {D::Vasm, "move.l", "move.l: Empty",
       {"W:instruction 'MOVE' at column 1 with no operands interpreted as label; add ':' to be explicit"}},
      {D::Vasm, "move foo", "Instruction move Abs(foo)"},
      {D::Vasm, "move d0", "Instruction move D0"},
      {D::Vasm, "foo d0", "Instruction foo D0"},
      {D::Vasm, "foo #1", "Instruction foo #1"},
      {D::Vasm, "foo (a0)", "Instruction foo (A0)"},
      {D::Vasm, "foo \"s\"", "Instruction foo Abs(115)"},
      {D::Vasm, "foo 1", "foo: Equate/0 =1"},
      {D::Vasm, "foo bar", "foo: Instruction bar"},
      {D::Vasm, "align", "Align"},
      {D::Devpac3, "align", "align: Empty"},
      {D::Vasm, "align nop", "align: Instruction nop"},
      {D::Vasm, "align foo", "Align"},
      {D::Vasm, "fail", "fail: Empty"},
      {D::Vasm, "fail \"x\"", "Fail/0 'x'"},
      {D::Vasm, "fail foo", "fail: Instruction foo"},
      {D::Vasm, "pic", "pic: Empty"},
      {D::Vasm, "pic on", "Pic/1"},
      {D::Vasm, "loop\\@: nop", "loop\\@: Instruction nop"},
      {D::Vasm, "a\\1b: nop", "a\\1b: Instruction nop"},
      {D::Vasm, "x&y: nop", "x&y: Instruction nop"},
      {D::Vasm, "\\1 nop", "\\1: Instruction nop"},
      {D::Vasm, "foo:: nop", "foo:: Instruction nop",
       {"W:double-colon label ('::') is not standard Motorola syntax"}},
      {D::Madmac, "foo:: nop", "foo:: Instruction nop"},
      {D::Vasm, "1$ nop", ".1$: Instruction nop"},
      {D::Vasm, "L?12 nop", ".L?12: Instruction nop"},
      {D::Turboasm, "@@x nop", ".@@x: Instruction nop"},
      {D::Vasm, " @x nop", "@x: Instruction nop"},
      {D::Vasm, "a: b: c: nop", "a,b,c: Instruction nop"},
      {D::Vasm, "a: b: c:", "a,b,c: Empty"},
      {D::Vasm, "foo 5", "foo: Equate/0 =5"},
      {D::Purec, "loop nop", "Instruction loop Abs(nop)"},
      {D::Gfaasm, "loop nop", "", {"E:unknown op 'LOOP'"}},
      // A macro defined earlier is called in column 1 as well.
      {D::Gfaasm, "show: macro\n nop\n endm\nshow\nshow 1",
       "show: MacroDefinition show(){Instruction nop}; Instruction show; Instruction show Abs(1)"},
  });
}

// A dotted directive name in column 1 becomes a local label when its operands are missing or an
// instruction follows, and the warning says so; after a blank, ".even" and ".dc 1" are directives.
// A numeric label in Gas is a statement of its own. In "x: 1: nop" the x therefore needs a
// LabelsOnly statement in front, so that the order of the labels is kept.
TEST(LabelField, DotLabelsAndSpecialLines) {
  check({
      {D::Vasm, ".loop", ".loop: Empty"},
      {D::Vasm, ".loop: nop", ".loop: Instruction nop"},
      {D::Vasm, ".loop nop", ".loop: Instruction nop"},
      {D::Vasm, " .even", "Even"},
      {D::Vasm, ".dc", ".dc: Empty",
       {"W:'.DC' without operands interpreted as local label; add ':' to be explicit"}},
      {D::Vasm, " .dc 1", "Data/1 1"},
      {D::Vasm, ".align nop", ".align: Instruction nop",
       {"W:'.ALIGN' before instruction interpreted as local label; add ':' to be explicit"}},
      {D::Vasm, ".fail", ".fail: Empty",
       {"W:'.FAIL' without string argument interpreted as local label; add ':' to be explicit"}},
      {D::Vasm, " .fail \"x\"", "Fail/1 'x'"},
      {D::Vasm, ".end", ".end: Empty"},
      {D::Vasm, "#include \"x.s\"", "Include/0 'x.s'"},
      {D::Vasm, "#include <stdio.h>", "Empty", {"W:C preprocessor #include ignored"}},
      {D::Vasm, "#define X 1", "Empty", {"W:C preprocessor directive ignored"}},
      {D::Vasm, "#1234", "Empty",
       {"W:'#N...' at start of statement; treating line as comment (truncated instruction?)"}},
      {D::Madmac, "!move.l d0,d1\n!dc.w 1", "BangInstruction move.2 D0,D1"},
      {D::Madmac, " :name", "ColonLabel/0 'name'"},
      {D::Gas, "1: 2: bra 1b", "NumericLabel 1; NumericLabel 2; Instruction bra Abs(1b)"},
      {D::Gas, "x: 1: nop", "x: LabelsOnly; NumericLabel 1; Instruction nop"},
      {D::Vasm, " move.l d0,d1 copy the value", "Instruction move.2 D0,D1",
       {"W:unexpected token after operand interpreted as trailing comment"}},
      {D::Vasm, " move.l d0,(a1))", "Instruction move.2 D0,(A1)", {"E:expected end of line"}},
  });
}

// Bodies may end at a keyword or at a brace. With UNTIL a,b the last expression is the one kept.
// In Genpc a WHILE without its brace gets an empty body and the next line is parsed after it,
// while a body cut off by the end of the text keeps what was read. REPEAT { } without UNTIL has no
// condition to test, so the whole loop is dropped with an error.
TEST(Bodies, RepeatsMacrosAndBraces) {
  check({
      {D::Vasm, " REPT 3\n nop\n endr\n rts", "Repeat(3){Instruction nop}; Instruction rts"},
      {D::Vasm, " REPT 2\n nop\n .ENDM", "Repeat(2){Instruction nop}"},
      {D::Vasm, " REPEAT\n nop\n UNTILNE x", "RepeatUntil(x){Instruction nop}"},
      {D::Vasm, " REPEAT\n nop\n UNTIL a,b", "RepeatUntil(b){Instruction nop}"},
      {D::Vasm, " IRP x,a,b\n dc.w x\n endr", "Irp x{Data/1 x}"},
      {D::Vasm, "mac MACRO a,b=1\n move.l \\1,\\2\n ENDM\n mac d0,d1",
       "MacroDefinition mac(a,b){Instruction move.2 Abs(0),Abs(0)}; Instruction mac D0,D1"},
      {D::Vasm, " MACRO mac2\n nop\n ENDM", "MacroDefinition mac2(){Instruction nop}"},
      {D::Vasm, " ENDM", "", {"W:ENDM outside macro definition"}},
      {D::Genpc, " WHILE 1 { nop }", "While(1){Instruction nop}"},
      {D::Genpc, " WHILE 1\n nop", "While(1){}; Instruction nop", {"E:'{' expected"}},
      {D::Genpc, " WHILE 1 {\n nop", "While(1){Instruction nop}",
       {"E:unclosed brace block \xE2\x80\x94 '}' expected"}},
      {D::Vasm, " REM\n anything at all\n EREM\n nop", "Instruction nop"},
      {D::Genpc, " REPEAT { nop } UNTIL x", "RepeatUntil(x){Instruction nop}"},
      {D::Genpc, " REPEAT 2 { nop }", "Repeat(2){Instruction nop}"},
      {D::Genpc, " REPEAT { nop }\n rts", "Instruction rts",
       {"E:UNTIL expected after REPEAT { \xE2\x80\xA6 }"}},
  });
  const auto cut = parse_text(" REPT 3\n nop\n", D::Vasm);
  EXPECT_EQ(cut.statements(), "Repeat(3){Instruction nop}");
  // The end of the text closes the open body, and its statements are kept, but the parse as a
  // whole counts as failed.
  EXPECT_FALSE(cut.result.ok);
  // Twenty-four nested brace blocks parse, the twenty-fifth is refused in
  // both sinks.
  std::string nested;
  // One level more than the limit of 24, so exactly one block is refused.
  for (int i = 0; i < 25; ++i) nested += " WHILE 1 {\n";
  nested += " nop\n";
  for (int i = 0; i < 25; ++i) nested += " }\n";
  const auto deep = parse_text(nested, D::Genpc);
  const auto messages = deep.messages();
  // Both copies show up in messages() here. In the IF nest of the Conditionals tests one copy
  // stays with the innermost arm, and the count there is 1.
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "E:conditional nesting too deep"), 2);
}

// If a line that yields no statement ended the body, the REPT would close at the heading, and nop
// and ENDR would land outside it. The parser must therefore tell a line that moved the cursor from
// one that made no progress.
TEST(Bodies, LinesWithoutAStatementDoNotEndARepeat) {
  // A line taken as a comment moves the cursor: the body goes on.
  check({
      {D::Vasm, " REPT 2\n -- heading --\n nop\n ENDR\n rts", "Repeat(2){Instruction nop}; Instruction rts",
       {"W:decorative separator line ('----...') treated as comment"}},
      {D::Vasm, " REPEAT\n , x\n nop\n UNTIL y",
       "RepeatUntil(y){Instruction nop}",
       {"W:unexpected ',' at start of statement; treating line as comment"}},
      {D::Vasm, " IRP x,a\n - x\n dc.w x\n ENDR", "Irp x{Data/1 x}",
       {"E:expected directive or instruction mnemonic"}},
  });
}

// Every kind of statement body counts in one bound: 256 levels parse, the
// next is refused in both sinks and its lines go to the enclosing level, so
// each further level is refused in turn; a refused IIF drops its line.
TEST(Bodies, StatementBodyNestingIsBounded) {
  // Each form builds the source for a nest of the given depth. The lambdas capture nothing, so
  // they convert to plain function pointers.
  struct Form {
    const char* name;
    std::string (*text)(int levels);
    // True where the whole nest stands on one line. Refusing a level then drops all the deeper
    // ones with it, so there is one refusal however deep the text goes.
    bool whole_line = false;
  };
  const Form forms[] = {
      {"REPT",
       [](int n) {
         std::string t;
         for (int i = 0; i < n; ++i) t += " REPT 1\n";
         t += " nop\n";
         for (int i = 0; i < n; ++i) t += " ENDR\n";
         return t;
       }},
      {"REPEAT",
       [](int n) {
         std::string t;
         for (int i = 0; i < n; ++i) t += " REPEAT\n";
         t += " nop\n";
         for (int i = 0; i < n; ++i) t += " UNTIL 1\n";
         return t;
       }},
      {"MACRO",
       [](int n) {
         std::string t;
         for (int i = 0; i < n; ++i) t += fmt::format("m{} MACRO\n", i);
         t += " nop\n";
         for (int i = 0; i < n; ++i) t += " ENDM\n";
         return t;
       }},
      {"IIF",
       [](int n) {
         std::string t;
         for (int i = 0; i < n; ++i) t += " IIF 1,";
         return t + " nop\n";
       },
       true},
  };
  for (const Form& f : forms) {
    // The last depth accepted, the first one refused, and one far past the bound.
    for (const int levels : {256, 257, 2000}) {
      std::vector<std::string> messages;
      std::string first;
      // The whole nest fits in half the stack of an ordinary thread (8 MiB),
      // in the sanitizer build too.
      ASSERT_TRUE(testing::run_on_small_stack(
          [&] {
            const auto r = parse_text(f.text(levels), D::Vasm);
            messages = r.messages();
            // The label is copied out as a string because the parse result is freed when the
            // lambda returns, still on the small stack.
            first = r.result.statements.empty() ? "" : testing::kind_label(r.result.statements.front().kind);
          },
          4 * 1024 * 1024));
      const auto refusals = std::count(messages.begin(), messages.end(), "E:statement body nesting too deep");
      // For the line-by-line forms 257 levels give 1 refusal and 2000 give 1744. IIF gives 1 in
      // both cases.
      const long refused_levels = levels <= 256 ? 0 : f.whole_line ? 1 : levels - 256;
      // Each refusal is counted twice because it goes to both sinks: 2000 levels of REPT give 3488
      // messages.
      EXPECT_EQ(refusals, 2 * refused_levels) << f.name << " " << levels;
      // Going past the bound must not lose the outer levels: the outermost statement is still in
      // the result.
      EXPECT_FALSE(first.empty()) << f.name << " " << levels;
    }
  }
}

TEST(Bodies, MacroBodiesKeepTheKnowledge) {
  const auto r = parse_text(
      " SETSTR v,'a'\nm MACRO\n SETSTR v,'b'\ninner MACRO\n ENDM\n ENDM\n IFC [v],a\n nop\n ENDC\n inner\n", D::Vasm,
      kHeuristicsOn, [](AsmParser&) {});
  // The SETSTR and the inner macro are kept as parsed statements inside m. The IFC after it keeps
  // "[v]" as written, and the last line is an ordinary call.
  EXPECT_EQ(r.statements(),
            "SetString v='a'; MacroDefinition m(){SetString v='b'; MacroDefinition inner(){}}; "
            "Conditional(10:[v],a){Instruction nop}{}; Instruction inner");
  EXPECT_TRUE(r.messages().empty());
}

// The number after "Conditional(" is the kind of test, 5 for IF and 4 for IFEQ. A comparison
// becomes a test against zero: "x >= 3" is kind 7 on x - 3, so x = 5 gives 2 and holds. ELSEIF
// turns into a Conditional inside the else arm, and without an expression it acts as ELSE. In
// "lab: ELSE" the label belongs to the arm being closed, whereas "else:" with a colon is itself a
// label.
TEST(Conditionals, ArmsFoldsAndKnowledge) {
  check({
      {D::Vasm, " IF 1\n nop\n ELSE\n rts\n ENDC", "Conditional(5:1){Instruction nop}{Instruction rts}"},
      {D::Vasm, " IF x >= 3\n nop\n ENDIF", "Conditional(7:(- x 3)){Instruction nop}{}"},
      {D::Vasm, " IF x\n nop\n ELSEIF y\n rts\n ELSE\n rte\n ENDIF",
       "Conditional(5:x){Instruction nop}{Conditional(5:y){Instruction rts}{Instruction rte}}"},
      {D::Vasm, " IFEQ x extra\n ENDC", "Conditional(4:x){}{}"},
      {D::Vasm, " IF 1\nlab: ELSE\n nop\n ENDC", "Conditional(5:1){lab: LabelsOnly}{Instruction nop}"},
      {D::Vasm, " IF 1\n ENDIF nop", "Conditional(5:1){}{}; Instruction nop"},
      {D::Vasm, " IF 1\n ELSE nop\n .endif", "Conditional(5:1){}{Instruction nop}"},
      {D::Vasm, " IF 1\nelse: nop\n ENDC", "Conditional(5:1){else: Instruction nop}{}"},
      {D::Devpac1, " IF 1\n ELSEIF 2\n ENDC", "Conditional(5:1){}{Conditional(5:2){}{}}",
       {"W:ELSEIF is not in GenST v1 (Devpac ST v1)"}},
      {D::Vasm, " IF 1\n ELSEIF\n nop\n ENDC", "Conditional(5:1){}{Instruction nop}"},
      {D::Genpc, " IF x { nop } ELSE { rts }", "Conditional(5:x){Instruction nop}{Instruction rts}"},
      {D::Vasm, " IIF 1, nop", "Conditional(5:1){Instruction nop}{}"},
  });
  const auto open = parse_text(" IF 1\n nop\n", D::Vasm);
  EXPECT_EQ(open.statements(), "Conditional(5:1){Instruction nop}{}");
  // A missing ENDC does not lose the block; it makes the parse fail.
  EXPECT_FALSE(open.result.ok);
  // Twenty-four nested blocks parse; the twenty-fifth is refused.
  std::string nested;
  // The limit is 24 here as well, so just the innermost IF is refused.
  for (int i = 0; i < 25; ++i) nested += " IF 1\n";
  for (int i = 0; i < 25; ++i) nested += " ENDC\n";
  const auto deep = parse_text(nested, D::Vasm);
  const auto messages = deep.messages();
  // Once in the parser's own sink, handed on at the end, and once in the
  // innermost arm's, which travels with that arm.
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "E:conditional nesting too deep"), 1);
  const AsmStatement* at = &deep.result.statements.front();
  // The front statement is the first level, so 23 steps lead to the twenty-fourth, the last one
  // accepted. Its then arm is where the twenty-fifth was refused.
  for (int i = 0; i < 23; ++i) at = &std::get<ConditionalPayload>(at->payload).block->then_body.front();
  const auto& innermost = std::get<ConditionalPayload>(at->payload).block->then_diagnostics;
  ASSERT_EQ(innermost.size(), 1u);
  EXPECT_EQ(innermost[0].message, "conditional nesting too deep");
}

TEST(Conditionals, ElseIfArmsFoldIntoNestedConditionals) {
  // A message inside an ELSEIF arm travels with the nested Conditional
  // that the fold makes for that arm.
  const auto r = parse_text(" IF x\n nop\n ELSEIF y\n move.l d0,(a1))\n ENDC", D::Vasm);
  ASSERT_EQ(r.result.statements.size(), 1u);
  const auto& outer = *std::get<ConditionalPayload>(r.result.statements[0].payload).block;
  // The bad line belongs to the ELSEIF arm. If its message stayed here, it would be tied to the
  // wrong condition.
  EXPECT_TRUE(outer.then_diagnostics.empty());
  ASSERT_EQ(outer.else_body.size(), 1u);
  const auto& inner = *std::get<ConditionalPayload>(outer.else_body[0].payload).block;
  ASSERT_EQ(inner.then_diagnostics.size(), 1u);
  EXPECT_EQ(inner.then_diagnostics[0].message, "expected end of line");
  // Twenty thousand arms fold into a chain that deep: built and freed
  // without recursion.
  std::string many = " IF x\n";
  for (int i = 0; i < 20000; ++i) many += " ELSEIF y\n nop\n";
  many += " ENDC\n rts\n";
  std::size_t count = 0;
  ASSERT_TRUE(testing::run_on_small_stack([&] {
    // The result is local to the lambda, so the chain is also freed on the small stack.
    const auto chain = parse_text(many, D::Vasm);
    count = chain.result.statements.size();
  }));
  // The whole chain is one top-level statement, and the rts after it is the second.
  EXPECT_EQ(count, 2u);
}

TEST(Conditionals, TruthWhileParsing) {
  // IFD on a label defined earlier is True, so the ELSE arm is dead and
  // its label is in neither set.
  const auto r = parse_text("here:\n IFD here\na:\n ELSE\nb:\n ENDC\n IFD a\n IFD b\n", D::Vasm, kHeuristicsOn,
                            [](AsmParser&) {});
  (void)r;
  const auto truth_of = [](std::string_view setup, const Condition& c) {
    // The source text is declared before the lexer and the parser, so it is destroyed after both
    // of them.
    const auto parsed = std::make_unique<std::string>(setup);
    const FrontendOptions o = frontend_options_for_dialect(D::Vasm);
    DiagnosticSink sink;
    AsmLexer lexer(*parsed, "t.s", o.lexer);
    AsmParser p = new_token_parser(scan_all_tokens(lexer, sink), "t.s", *parsed, o.features);
    while (p.kind() != AsmTokenKind::Eof) {
      const std::size_t before = p.cursor;
      (void)parse_label_field(p, sink, false);
      // A call that leaves the cursor where it was would otherwise make this loop run for ever, so
      // one token is skipped by force.
      if (p.cursor == before) p.advance();
    }
    // The question is put after the whole setup has been parsed, so the answer rests on everything
    // learnt up to its last line.
    return condition_truth_at_parse(p, c, sink);
  };
  const auto def = [](ConditionKind k, std::string_view name) {
    Condition c;
    c.kind = k;
    c.name = name;
    return c;
  };
  // "here" is certain, so "a" is live and "b" is dead. The value of "unknown" and the count n
  // cannot be known while parsing, so "maybe" and "rep" may or may not come to exist.
  const char* setup = "here:\n IFD here\na:\n ELSE\nb:\n ENDC\n IFEQ unknown\nmaybe:\n ENDC\n REPT n\nrep:\n ENDR\n";
  // Labels of a body parsed dead are not recorded.
  EXPECT_EQ(truth_of(" REPT 0\nz:\n ENDR\n IRP s\nw:\n ENDR\n", def(ConditionKind::IfDef, "z")),
            StaticTruth::False);
  EXPECT_EQ(truth_of(" REPT 0\nz:\n ENDR\n IRP s\nw:\n ENDR\n", def(ConditionKind::IfDef, "w")),
            StaticTruth::False);
  EXPECT_EQ(truth_of(setup, def(ConditionKind::IfDef, "here")), StaticTruth::True);
  EXPECT_EQ(truth_of(setup, def(ConditionKind::IfDef, "a")), StaticTruth::True);
  EXPECT_EQ(truth_of(setup, def(ConditionKind::IfDef, "b")), StaticTruth::False);
  EXPECT_EQ(truth_of(setup, def(ConditionKind::IfDef, "maybe")), StaticTruth::Unknown);
  EXPECT_EQ(truth_of(setup, def(ConditionKind::IfDef, "rep")), StaticTruth::Unknown);
  // Negation leaves Unknown as it is; turning it into True or False would commit to an arm too
  // early.
  EXPECT_EQ(truth_of(setup, def(ConditionKind::IfNotDef, "rep")), StaticTruth::Unknown);
  EXPECT_EQ(truth_of(setup, def(ConditionKind::IfNotDef, "nowhere")), StaticTruth::True);
  // The ELSEIF arms: only the first true arm lives; after an unknown
  // condition every later arm is unknown.
  const char* arms = " IF 0\n ELSEIF 1\na:\n ELSEIF 1\nb:\n ENDC\n IF x\n ELSEIF 1\nc:\n ENDC\n";
  // IF 0 is false and the first ELSEIF 1 is true, so "a" is defined. The second ELSEIF 1 is true
  // as well but comes too late, so "b" is not.
  EXPECT_EQ(truth_of(arms, def(ConditionKind::IfDef, "a")), StaticTruth::True);
  EXPECT_EQ(truth_of(arms, def(ConditionKind::IfDef, "b")), StaticTruth::False);
  EXPECT_EQ(truth_of(arms, def(ConditionKind::IfDef, "c")), StaticTruth::Unknown);
  // A string variable counts as defined for IFD, just as a label does.
  EXPECT_EQ(truth_of(" SETSTR s,'x'\n", def(ConditionKind::IfDef, "s")), StaticTruth::True);
  EXPECT_EQ(truth_of(" SETSTR s,'x'\n", def(ConditionKind::IfNotDef, "s")), StaticTruth::False);
  EXPECT_EQ(truth_of("main:\n.x:\n", def(ConditionKind::IfDef, ".x")), StaticTruth::True);
  // Macro names are found whatever their case: the macro is written "mac" and asked for as "MAC".
  EXPECT_EQ(truth_of("mac MACRO\n ENDM\n", def(ConditionKind::IfMacroDef, "MAC")), StaticTruth::True);
  EXPECT_EQ(truth_of("mac MACRO\n ENDM\n", def(ConditionKind::IfMacroDef, "mac")), StaticTruth::True);
  // The macro stands in a body whose count is not known, so it may never be defined.
  EXPECT_EQ(truth_of(" REPT n\nmac MACRO\n ENDM\n ENDR\n", def(ConditionKind::IfMacroDef, "mac")),
            StaticTruth::Unknown);
  const auto expr = [](ConditionKind k, std::int64_t v) {
    Condition c;
    c.kind = k;
    c.value = ExprNode::int_literal(v, 0, 0);
    return c;
  };
  // The value is compared with zero. 0 > 0 fails here, 1 <= 0 fails next, then 0 >= 0 and -1 < 0
  // hold.
  EXPECT_EQ(truth_of("", expr(ConditionKind::IfGt, 0)), StaticTruth::False);
  EXPECT_EQ(truth_of("", expr(ConditionKind::IfLe, 1)), StaticTruth::False);
  EXPECT_EQ(truth_of("", expr(ConditionKind::IfGe, 0)), StaticTruth::True);
  EXPECT_EQ(truth_of("", expr(ConditionKind::IfLt, -1)), StaticTruth::True);
  Condition unknown;
  unknown.kind = ConditionKind::IfEq;
  unknown.value = ExprNode::named(ExprKind::GlobalName, "undefined", 0, 0);
  EXPECT_EQ(truth_of("", unknown), StaticTruth::Unknown);
  Condition ifc;
  ifc.kind = ConditionKind::IfC;
  ifc.first = "abc";
  ifc.second = "ABC";
  // The comparison respects case, so "abc" and "ABC" differ.
  EXPECT_EQ(truth_of("", ifc), StaticTruth::False);
  Condition ifb;
  ifb.kind = ConditionKind::IfB;
  ifb.first = "   ";
  // Three blanks count as blank, not just an empty text.
  EXPECT_EQ(truth_of("", ifb), StaticTruth::True);
}

// IFD of the local forms looks in the scope of the last global label;
// IFC and IFB read a bracketed name as its string variable's text.
TEST(Conditionals, TruthOfLocalNamesAndBracketedTexts) {
  const auto truth_of = [](std::string_view setup, D dialect, ConditionKind kind, std::string_view first,
                           std::string_view second = {}) {
    const auto parsed = std::make_unique<std::string>(setup);
    const FrontendOptions o = frontend_options_for_dialect(dialect);
    DiagnosticSink sink;
    AsmLexer lexer(*parsed, "t.s", o.lexer);
    AsmParser q = new_token_parser(scan_all_tokens(lexer, sink), "t.s", *parsed, o.features);
    while (q.kind() != AsmTokenKind::Eof) {
      const std::size_t before = q.cursor;
      (void)parse_label_field(q, sink, false);
      if (q.cursor == before) q.advance();
    }
    Condition c;
    c.kind = kind;
    // The same text fills both fields, because the IFD kinds read the name and the IFC and IFB
    // kinds read the first text; the caller need not care which.
    c.name = first;
    c.first = first;
    c.second = second;
    return condition_truth_at_parse(q, c, sink);
  };
  // A name that is local must be lost once another global label opens a new scope, while a global
  // one stays defined. In Devpac3 "12$" and "L?3" are local, but "L?x" is not, as no number
  // follows the question mark. "@@a" is local in Turboasm and an ordinary global name in Devpac3.
  const struct {
    const char* setup;
    D dialect;
    const char* name;
    StaticTruth in_scope;     // asked right after the definition
    StaticTruth other_scope;  // asked after a further global label
  } locals[] = {
      {"main:\n12$:\n", D::Devpac3, "12$", StaticTruth::True, StaticTruth::False},
      {"main:\nL?3:\n", D::Devpac3, "L?3", StaticTruth::True, StaticTruth::False},
      {"main:\nL?x:\n", D::Devpac3, "L?x", StaticTruth::True, StaticTruth::True},
      {"main:\n@@a:\n", D::Turboasm, "@@a", StaticTruth::True, StaticTruth::False},
      {"main:\n@@a:\n", D::Devpac3, "@@a", StaticTruth::True, StaticTruth::True},
  };
  for (const auto& c : locals) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(truth_of(c.setup, c.dialect, ConditionKind::IfDef, c.name), c.in_scope);
    // The added "other:" moves the scope on, so a local of "main" can no longer be found under its
    // short name.
    EXPECT_EQ(truth_of(std::string(c.setup) + "other:\n", c.dialect, ConditionKind::IfDef, c.name), c.other_scope);
  }
  const char* vars = " SETSTR greeting,'hello'\n SETSTR empty,$()\n";
  EXPECT_EQ(truth_of(vars, D::Vasm, ConditionKind::IfC, "[greeting]", "hello"), StaticTruth::True);
  EXPECT_EQ(truth_of(vars, D::Vasm, ConditionKind::IfC, "[greeting]", "HELLO"), StaticTruth::False);
  EXPECT_EQ(truth_of(vars, D::Vasm, ConditionKind::IfNb, "[empty]"), StaticTruth::False);
  // A bracketed name is replaced by the variable's text before the test. The characters "[empty]"
  // themselves are not blank, so True shows that the variable was read.
  EXPECT_EQ(truth_of(vars, D::Vasm, ConditionKind::IfB, "[empty]"), StaticTruth::True);
  EXPECT_EQ(truth_of(vars, D::Vasm, ConditionKind::IfNb, "[greeting]"), StaticTruth::True);
}

TEST(Conditionals, KeywordPeeksRestoreTheCursor) {
  struct Peek {
    const char* text;
    // 0 stands for ELSE, 1 for an ELSEIF with a condition, 2 for the end of the block and 255 for
    // no conditional keyword. A bare " elif" counts as 0, and " elif x" as 1.
    std::uint8_t cls;
  };
  for (const Peek& c : {Peek{" else", 0}, Peek{" ELSEC", 0}, Peek{" elif", 0}, Peek{" elif x", 1},
                        Peek{" endif", 2}, Peek{" .ENDC", 2}, Peek{"lab: else", 0}, Peek{" nop", 255},
                        Peek{"1: else", 255}}) {
    AsmParser p = testing::parser_over(c.text, D::Vasm);
    const ConditionalKeyword k = peek_conditional_keyword(p);
    EXPECT_EQ(k.cls, c.cls) << c.text;
    // Peeking must leave the cursor at the start, since the caller may still have to parse the
    // line as an ordinary statement.
    EXPECT_EQ(p.cursor, 0u) << c.text;
  }
  AsmParser p = testing::parser_over("a: .b: else nop", D::Vasm);
  const auto split = split_conditional_line(p);
  ASSERT_TRUE(split);
  // The blanks are kept on both sides of the keyword, so the labels "a: .b: ", the word "else" and
  // the rest " nop" together give back the whole line.
  EXPECT_EQ(split->labels, "a: .b: ");
  EXPECT_EQ(split->cls, 0);
  EXPECT_EQ(split->rest, " nop");
  EXPECT_EQ(p.cursor, 0u);
}

}  // namespace
}  // namespace vq::assembler
