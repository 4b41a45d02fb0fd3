/*
 * Checks how operand text is read into operands. A parser over a short string runs
 * parse_effective_address or parse_operand_list, and the result is turned into a compact string by
 * describe_operand for comparison with a table. Every table row also states the token left unread
 * and the messages reported, so reading too far or too little shows up even when the operand is
 * right. One test assembles the same operands with GNU as and compares the modes that objdump
 * names. The last tests cover operand lists, bit fields and the register list probe.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "test_support.hpp"
#include "vq/assembler/ea.hpp"

namespace vq::assembler {
namespace {

using D = AsmDialect;
using testing::describe_operand;
using testing::parser_over;

struct Parsed {
  std::string operand;
  // The first token the parser left unread, or "Eof" when it took the whole text.
  std::string next;
  std::vector<std::string> messages;
};

// Reads one operand with a parser and sink of its own. The FPU flag is set on the parser before
// reading, because the raw form #{...} is accepted only when it is on.
Parsed parse_ea(std::string_view text, D dialect, bool fpu = false,
                const DiagnosticLevels& levels = kDefaultDiagnosticLevels) {
  AsmParser p = parser_over(text, dialect);
  p.fpu_instruction = fpu;
  DiagnosticSink sink = new_diagnostic_sink(levels);
  const AsmOperand o = parse_effective_address(p, sink);
  return {describe_operand(o), testing::rest(p), testing::describe_diagnostics(sink)};
}

// The defaults carry meaning: a row with just two strings also claims that the whole text was
// read, that nothing was reported and that the dialect is Devpac3.
struct Case {
  const char* text;
  const char* operand;
  const char* next = "Eof";
  std::vector<std::string> messages = {};
  D dialect = D::Devpac3;
};

// Non-fatal expectations let one bad row be reported without hiding the others, and the text is
// printed to identify it.
void check(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    const Parsed r = parse_ea(c.text, c.dialect);
    EXPECT_EQ(r.operand, c.operand) << c.text;
    EXPECT_EQ(r.next, c.next) << c.text;
    EXPECT_EQ(r.messages, c.messages) << c.text;
  }
}

// The r names count through both banks, so r12 is A4. "fp" is A6 in Gas and Mri but an ordinary
// symbol in Devpac3. Whitespace ends a pair or a list, leaving the separator unread. In an integer
// list D0 is bit 0 and A7 bit 15, so a0-a6/d0 is $7F01. Float lists run the other way: fp0-fp3
// gives $F0 and fp7 adds $01. A bare "<<" is an operand of its own, but "<<2" is an expression
// whose missing left side is 0.
TEST(EffectiveAddresses, RegistersAndPairs) {
  check({
      {"d3", "D3"},
      {"R5", "D5"},
      {"a2", "A2"},
      {"r12", "A4"},
      {"sp", "SP"},
      {"SP", "SP"},
      {"fp0", "FP0"},
      {"fp", "Abs(fp)", "Eof", {}, D::Devpac3},
      {"fp", "A6", "Eof", {}, D::Gas},
      {"fp", "A6", "Eof", {}, D::Mri},
      {"usp", "Special(usp)"},
      {"Vbr", "Special(Vbr)"},
      {"mmusr", "Special(mmusr)"},
      {"pc", "Abs(*)"},
      {"fpcr/fpsr", "FpCtl(6)"},
      {"fpsr", "Special(fpsr)"},
      {"d0:d1", "D0:D1"},
      {"d0 : d1", "D0", "Colon"},
      {"fp0:fp1", "FP0:FP1"},
      {"(a0):(d1)", "(A0):(D1)"},
      {"(d2):(sp)", "(D2):(A7)"},
      {"d0-d7/a0-a6", "RegList($7FFF)"},
      {"a0-a6/d0", "RegList($7F01)"},
      {"sp/d0", "RegList($8001)"},
      {"d0 -d1", "D0", "Minus"},
      {"d0/x", "D0", "Slash"},
      {"fp0-fp3/fp7", "FpList($F1)"},
      {"<<,d0", "<<", "Comma"},
      {">>", ">>"},
      {"<<2", "Abs((<< 0 2))"},
  });
}

TEST(EffectiveAddresses, AliasesComeAfterTheBuiltInNames) {
  AsmParser p = parser_over("count/d1 ptr usp", D::Devpac3);
  // Register numbers run from 0 to 7 for data and 8 to 15 for address registers. So 2 is D2 and 9
  // is A1, and "count/d1" sets bits 2 and 1, which makes $0006.
  define_register_alias(p, "count", 2);
  define_register_alias(p, "ptr", 9);
  define_register_alias(p, "USP", 3);  // a special register's name stays the register
  DiagnosticSink sink;
  // All three calls share one parser, and each goes on where the one before stopped. The order of
  // these lines has to follow the order of the words in the text.
  EXPECT_EQ(describe_operand(parse_effective_address(p, sink)), "RegList($0006)");
  EXPECT_EQ(describe_operand(parse_effective_address(p, sink)), "A1");
  EXPECT_EQ(describe_operand(parse_effective_address(p, sink)), "Special(usp)");
  // Aliases must work wherever a register may stand: in a pair, with postincrement and
  // predecrement, and as the base before an index. Number 13 is A5.
  AsmParser q = parser_over("cnt:d2 (ptr)+ -(ptr) 4(ptr,d0)", D::Devpac3);
  define_register_alias(q, "cnt", 1);
  define_register_alias(q, "ptr", 13);
  EXPECT_EQ(describe_operand(parse_effective_address(q, sink)), "D1:D2");
  EXPECT_EQ(describe_operand(parse_effective_address(q, sink)), "(A5)+");
  EXPECT_EQ(describe_operand(parse_effective_address(q, sink)), "-(A5)");
  EXPECT_EQ(describe_operand(parse_effective_address(q, sink)), "AddrIndex(A5,255,4,D0.w*1)");
  EXPECT_TRUE(sink.records.empty());
}

// In the descriptions 255 means that the displacement had no size suffix, 1 stands for .w and 2
// for .l. Order can change the meaning: "(table,d0.w)" is PC-relative, while "(d0,label)" has no
// base at all. Minus before a data register is negation, not predecrement. A bad suppressed base
// is reported but reading goes on, so the closing parenthesis is still consumed. A plain name
// where a register belongs is dropped with a warning, and the displacement becomes the address.
TEST(EffectiveAddresses, IndirectForms) {
  check({
      {"(a0)+", "(A0)+"},
      {"-(a7)", "-(A7)"},
      {"-(sp)", "-(A7)"},
      {"-(d0)", "Abs((neg d0))"},
      {"(a3)", "(A3)"},
      {"8(a0,d1.w*4)", "AddrIndex(A0,255,8,D1.w*4)"},
      {"(8,a0,d1.w*4)", "AddrIndex(A0,255,8,D1.w*4)"},
      {"(8.w,a0)", "AddrDisp(A0,1,8)"},
      {"(a0,8)", "AddrDisp(A0,255,8)"},
      {"(a0,-2)", "AddrDisp(A0,255,(neg 2))"},
      {"(a0,d0)", "AddrIndex(A0,255,0,D0.w*1)"},
      {"-4(a6)", "AddrDisp(A6,255,(neg 4))"},
      {"x.w(a1)", "AddrDisp(A1,255,x.w)"},
      {"4(d0,a1)", "AddrIndex(A1,255,4,D0.w*1)"},
      {"(pc)", "PcDisp(0)"},
      {"(pc,d0.l)", "PcIndex(255,0,D0.l*1)"},
      {"table(pc,d0.w)", "PcIndex(255,table,D0.w*1)"},
      {"(table,pc,d0.w)", "PcIndex(255,table,D0.w*1)"},
      {"(table,pc)", "PcDisp(table)"},
      {"(table,pc.l)", "PcDisp(table)"},
      {"label(pc)", "PcDisp(label)"},
      {"(table,d0.w)", "PcIndex(255,table,D0.w*1)"},
      {"(d0,label)", "NoBaseIndex(label,D0.w*1)"},
      {"(d0.l*4)", "NoBaseIndex(0,D0.l*4)"},
      {"(4,za2,d0)", "NoBaseIndex(ZA2,4,D0.w*1)"},
      {"(4,za9)", "Post(4,255,-,0,-)", "Eof", {"E:invalid suppressed base register 'ZA9'; expected ZA0..ZA7"}},
      {"(4,za8,d1)", "NoBaseIndex(ZA0,4,D1.w*1)", "Eof",
       {"E:invalid suppressed base register 'ZA8'; expected ZA0..ZA7"}},
      {"(4,ZA7,d1)", "NoBaseIndex(ZA7,4,D1.w*1)"},
      // The location counter opens a displacement as any other term does.
      {"(*+20,pc)", "PcDisp((+ * 20))", "Eof", {}, D::Mri},
      {"(*,pc)", "PcDisp(*)", "Eof", {}, D::Devpac3},
      {"(*-4,pc,d0.w)", "PcIndex(255,(- * 4),D0.w*1)", "Eof", {}, D::Mri},
      {"(*+8,a0)", "AddrDisp(A0,255,(+ * 8))", "Eof", {}, D::Mri},
      {"(*+8).w", "AbsShort((+ * 8))", "Eof", {}, D::Mri},
      {"(*)", "Abs(*)", "Eof", {}, D::Mri},
      {"(*-2)*2", "Abs((* (- * 2) 2))", "Eof", {}, D::Mri},
      {"(4,x)", "Abs(4)", "Eof", {"W:expected An or PC in indirect EA"}},
      {"(4,\"s\")", "Abs(4)", "Eof", {"W:expected An or PC in indirect EA"}},
  });
}

// An index inside the brackets makes the form pre-indexed, and one outside makes it post-indexed.
// With no index the operand also counts as post-indexed. A fourth item inside the brackets is read
// as the scale, so "([8,a0,d1,4])" gives D1.w*4. After the brackets, a name followed by another
// item is taken as an index, but a name standing alone is the outer displacement. A number where
// the index belongs is an error and stays unread.
TEST(EffectiveAddresses, MemoryIndirectForms) {
  check({
      {"([8,a0],d1,4)", "Post(8,255,A0,4,D1.w*1)"},
      {"([8,a0,d1])", "Pre(8,255,A0,0,D1.w*1)"},
      {"([8,a0,d1],12)", "Pre(8,255,A0,12,D1.w*1)"},
      {"(12,[8,a0],d1)", "Post(8,255,A0,12,D1.w*1)"},
      {"([a0])", "Post(0,255,A0,0,-)"},
      {"([pc,d0])", "Pre(0,255,PC,0,D0.w*1)"},
      {"([8,d0])", "Pre(8,255,-,0,D0.w*1)"},
      {"([8,a0,d1,4])", "Pre(8,255,A0,0,D1.w*4)"},
      {"([8,a0,d1*2])", "Pre(8,255,A0,0,D1.w*2)"},
      {"([label.w,a0])", "Post(label,1,A0,0,-)"},
      {"([.loc.l,a0])", "Post(L:loc,2,A0,0,-)"},
      {"([8,a0],label)", "Post(8,255,A0,label,-)"},
      {"([8,a0],x5,4)", "Post(8,255,A0,4,N:x5.w*1)"},
      {"([8,a0],d1.l*2,4)", "Post(8,255,A0,4,D1.l*2)"},
      {"([8.w,a0],d1)", "Post(8,1,A0,0,D1.w*1)"},
      {"([8,a0,d1],d2)", "Pre(8,255,A0,d2,D1.w*1)"},
      {"[8,a0]", "Post(8,255,A0,0,-)"},
      {"([a0,8])", "Pre(0,255,A0,0,D0.w*1)", "Int", {"E:expected index register"}},
  });
}

TEST(EffectiveAddresses, AbsoluteAndImmediateForms) {
  check({
      {"$4.w", "AbsShort(4)"},
      {"($4).w", "AbsShort(4)"},
      {"($4).s", "AbsShort(4)"},
      {"($4).l", "AbsL(4)"},
      {"($4).b", "Abs(4)"},
      {"($4).x", "Abs(4)", "Dot"},
      {"label.l", "AbsL(label)"},
      {"label.w", "AbsShort(label)"},
      {"label.b", "Abs(label.b)"},
      {"label", "Abs(label)"},
      {"($4)", "Abs(4)"},
      {"(a+b)*2", "Abs((* (+ a b) 2))"},
      {"(a)+1", "Abs((+ a 1))"},
      {"(a)+(b)", "Abs((+ a b))"},
      {"(a)+#1", "Abs((+ a 1))"},
      {"(a)+", "(A0)+"},
      {"(1)-(2)", "Abs((- 1 2))"},
      {"(4)(a0)", "AddrDisp(A0,255,4)"},
      {"()", "#0"},
      {"(\"str\")", "Abs(0)", "Eof", {"E:unexpected token in indirect EA"}},
      {"(\"str\") x", "Abs(0)", "Ident", {"E:unexpected token in indirect EA"}},
      {"#5", "#5"},
      {"#-1", "#(neg 1)"},
      {"#{$1}", "#0", "Eof", {"E:raw FPU immediate `#{$...}` is only valid on an FPU instruction"}},
      {"#{}", "#0", "Eof",
       {"E:raw FPU immediate `#{$...}` is only valid on an FPU instruction",
        "E:FPU raw immediate must be one to three 32-bit words",
        "E:FPU raw immediate must contain at least one 32-bit word"}},
      {"lab\\w", "AbsShort(lab)"},
  });
  // With the FPU flag on, the three 32-bit words are accepted and give 12 bytes. The same brace
  // form is an error in the table, where the flag is off.
  const Parsed raw = parse_ea("#{$3FFF0000,$80000000,$0}", D::Devpac3, true);
  EXPECT_EQ(raw.operand, "Raw(12)");
  EXPECT_TRUE(raw.messages.empty());
}

TEST(EffectiveAddresses, TheRewoundExpressionReportsOnce) {
  // The first reading of "(x))+1" as an operand reports nothing of its own;
  // what the second reading reports comes once.
  const Parsed r = parse_ea("(1+)*2", D::Devpac3, false, testing::levels_with(DiagnosticCategory::ParserHeuristic, 1));
  EXPECT_EQ(r.operand, "Abs((* (+ 1 0) 2))");
  EXPECT_EQ(r.messages, std::vector<std::string>{"W:expected expression"});
  // A parenthesis that stands keeps the messages of its only reading.
  const Parsed s = parse_ea("(1+)", D::Devpac3, false, testing::levels_with(DiagnosticCategory::ParserHeuristic, 1));
  EXPECT_EQ(s.operand, "Abs((+ 1 0))");
  EXPECT_EQ(s.messages, std::vector<std::string>{"W:expected expression"});
}

// In Gas the @ forms belong to registers written with a percent sign: "x@" remains one symbol
// there, as "a0@" does in Devpac3. Inside the parentheses an index needs a size after a colon.
// "%a0@(%d1:b)" is indexed, while "%a0@(%d1)" takes d1 as a displacement name.
TEST(EffectiveAddresses, GasMitForms) {
  const D g = D::Gas;
  check({
      {"%a0@", "(A0)", "Eof", {}, g},
      {"%a0@+", "(A0)+", "Eof", {}, g},
      {"%a0@-", "-(A0)", "Eof", {}, g},
      {"%a0@(8)", "AddrDisp(A0,255,8)", "Eof", {}, g},
      {"%a0@(%d1:l:4)", "AddrIndex(A0,255,0,D1.l*4)", "Eof", {}, g},
      {"%a0@(%d1:b)", "AddrIndex(A0,255,0,D1.b*1)", "Eof", {}, g},
      {"%a0@(%d1)", "AddrDisp(A0,255,d1)", "Eof", {}, g},
      {"%sp@-", "-(A7)", "Eof", {}, g},
      {"%fp@(8)", "AddrDisp(A6,255,8)", "Eof", {}, g},
      {"%fp", "A6", "Eof", {}, g},
      {"x@", "Abs(x@)", "Eof", {}, g},
      {"%d0", "D0", "Eof", {}, g},
      {"(%a0)+", "(A0)+", "Eof", {}, g},
      {"a0@", "Abs(a0@)", "Eof", {}, D::Devpac3},
  });
}

// A macro parameter standing where a register is expected is read as register 0 of the fitting
// bank, so "(\1)+" becomes (A0)+ and "d\1" becomes D0. This works inside parentheses but not for
// "4(\1)", which ends as the plain address 4 with the parenthesis unread.
TEST(EffectiveAddresses, UnexpandedMacroBodies) {
  check({
      {"\\1+", "(A0)+"},
      {"(\\1)+", "(A0)+"},
      {"(4,\\1)", "AddrDisp(A0,255,4)"},
      {"(4,\\1,d0)", "AddrIndex(A0,255,4,D0.w*1)"},
      {"(4,\\1.l)", "AddrDisp(A0,255,4)"},
      {"4(\\1)", "Abs(4)", "LParen"},
      {"(\\name)+", "(A0)+"},
      {"(\\name)", "(A0)"},
      {"(a0,d\\1)", "AddrIndex(A0,255,0,D0.w*1)"},
  });
}

// What gas assembles, objdump names: its mode agrees with the operand kind
// read from the same text in the gas dialect.
TEST(EffectiveAddresses, GasAgreesOnTheModes) {
  struct Row {
    const char* operand;
    const char* mode;
  };
  const std::vector<Row> rows = {
      {"%a0@", "AddrInd"},
      {"%a0@+", "AddrPostInc"},
      {"%a0@-", "AddrPreDec"},
      {"%a0@(8)", "AddrDisp"},
      {"%a0@(%d1:l:4)", "AddrIndex"},
      {"%fp@(8)", "AddrDisp"},
      {"([8,%a0],%d1,4)", "MemIndirectPost"},
      {"([8,%a0,%d1])", "MemIndirectPre"},
      {"([%a0])", "MemIndirectPost"},
      {"([%pc,%d0])", "MemIndirectPre"},
      {"([8,%d0])", "MemIndirectPre"},
      {"8(%a0,%d1.w*4)", "AddrIndex"},
      {"(8,%a0,%d1.w*4)", "AddrIndex"},
      {"(8.w,%a0)", "AddrDisp"},
      {"(%a0,%d0)", "AddrIndex"},
      {"(%pc)", "PcDisp"},
      {"(%pc,%d0.l)", "PcIndex"},
      {"(%d0,4)", "NoBaseIndex"},
      {"(4,%za2,%d0)", "NoBaseIndex"},
      {"(%a0)+", "AddrPostInc"},
      {"-(%sp)", "AddrPreDec"},
      {"(%a2)", "AddrInd"},
  };
  std::string source;
  // Each row becomes exactly one move.l, so the nth line found in the disassembly belongs to the
  // nth row.
  for (const Row& r : rows) source += std::string("move.l ") + r.operand + ",%d0\n";
  const std::string as = vq::testing::find_tool("m68k-linux-gnu-as");
  const std::string objdump = vq::testing::find_tool("m68k-linux-gnu-objdump");
  // Missing tools fail the run in continuous integration and merely skip the test elsewhere, so
  // the comparison cannot drop out unnoticed where it counts.
  if (as.empty() || objdump.empty()) {
    if (vq::testing::in_ci()) FAIL() << "binutils for m68k are not installed";
    GTEST_SKIP() << "binutils for m68k are not installed";
  }
  // The process id in the name keeps test processes running at the same time out of each other's
  // files.
  const auto dir = std::filesystem::temp_directory_path() / fmt::format("vq-asm-ea-{}", ::getpid());
  std::filesystem::create_directories(dir);
  {
    std::ofstream f(dir / "t.s");
    f << source;
  }
  // The 68020 option is needed for the memory-indirect and scaled rows. If the assembler rejects a
  // row, objdump does not run, and the assembler's messages end up in the output printed below.
  const std::string out = testing::run_capture(fmt::format("'{}' -m68020 -o '{}' '{}' 2>&1 && '{}' -d '{}'", as,
                                                           (dir / "t.o").string(), (dir / "t.s").string(), objdump,
                                                           (dir / "t.o").string()));
  std::filesystem::remove_all(dir);
  // The source operand of each "movel X,%d0" line.
  std::vector<std::string> modes;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    const auto at = line.find("movel ");
    if (at == std::string::npos) continue;
    std::string operand = line.substr(at + 6);
    // The search runs from the right because an operand can itself contain ",%d0" as its index.
    // Only the last match is the destination.
    operand = operand.substr(0, operand.rfind(",%d0"));
    std::string mode;
    // Two groups in a row mean memory indirection. This has to be tested first, since such text
    // also contains "@(" and would otherwise pass for a simpler form. A comma within the first
    // group shows that the index is applied before the fetch.
    if (operand.find(")@(") != std::string::npos) {
      const std::string first = operand.substr(0, operand.find(")@("));
      mode = first.find(',') != std::string::npos ? "MemIndirectPre" : "MemIndirectPost";
    } else if (operand.rfind("@(", 0) == 0) {
      // Text that starts with the group has no base register in front of it.
      mode = "NoBaseIndex";
    } else if (operand.rfind("%pc@(", 0) == 0) {
      // The PC is looked for before the general case, which would match it too and call it an
      // address register form. A comma separates an index from a lone displacement.
      mode = operand.find(',') != std::string::npos ? "PcIndex" : "PcDisp";
    } else if (operand.find("@(") != std::string::npos) {
      mode = operand.find(',') != std::string::npos ? "AddrIndex" : "AddrDisp";
    } else if (operand.ends_with("@+")) {
      mode = "AddrPostInc";
    } else if (operand.ends_with("@-")) {
      mode = "AddrPreDec";
    } else if (operand.ends_with("@")) {
      mode = "AddrInd";
    } else {
      // The text is kept in the result, so a form not covered here shows itself in the failure
      // message.
      mode = "other:" + operand;
    }
    modes.push_back(mode);
  }
  // The two lists are paired by position below, so a different count has to stop the test. The
  // tools' output is printed to show which line was refused.
  ASSERT_EQ(modes.size(), rows.size()) << out;
  // Indexed by the numeric value of the operand kind, so the names must stay in the order of that
  // enumeration. A kind added in the middle would shift all names after it.
  static constexpr const char* kKinds[] = {
      "DataReg",   "AddrReg",     "StackReg",        "AddrInd",        "AddrPostInc",   "AddrPreDec",
      "AddrDisp",  "AddrIndex",   "NoBaseIndex",     "MemIndirectPost", "MemIndirectPre", "PcDisp",
      "PcIndex",   "AbsShort",    "Absolute",        "Immediate",      "FpuRawImmediate", "FpReg",
      "SpecialReg", "FpuControlList", "RegList",     "FpRegList",      "DataRegPair",   "FpRegPair",
      "IndirectPair", "Omitted",  "MacShift"};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(modes[i], rows[i].mode) << rows[i].operand;
    AsmParser p = parser_over(rows[i].operand, D::Gas);
    DiagnosticSink sink;
    const AsmOperand o = parse_effective_address(p, sink);
    EXPECT_EQ(kKinds[static_cast<std::size_t>(o.kind)], std::string(rows[i].mode)) << rows[i].operand;
    EXPECT_TRUE(sink.records.empty()) << rows[i].operand;
  }
}

// The list counterpart of Case, with the same meaning for its defaults. Empty positions appear
// among the operands as "Omitted".
struct ListCase {
  const char* text;
  std::vector<std::string> operands;
  const char* next = "Eof";
  std::vector<std::string> messages = {};
  D dialect = D::Devpac3;
};

// A comma at the start or a single one at the end adds nothing, but a gap between commas counts as
// an omitted operand. Bit field parts follow their operand as separate entries, so "d0{4:8},d1"
// yields four. The width and the closing brace may be missing. A brace after a space ends the list
// like a trailing comment.
TEST(OperandLists, OmittedOperandsAndBitFields) {
  for (const ListCase& c : std::vector<ListCase>{
           {"d0,d1", {"D0", "D1"}},
           {"d0,,d1", {"D0", "Omitted", "D1"}},
           {"d0,", {"D0"}},
           {"d0,,", {"D0", "Omitted"}},
           {",d0", {"D0"}},
           {",,d0", {"D0"}},
           {",", {}},
           {"", {}},
           {"d0{4:8},d1", {"D0", "#4", "#8", "D1"}},
           {"(a0){d1:d2}", {"(A0)", "D1", "D2"}},
           {"d0{#4:#8}", {"D0", "#4", "#8"}},
           {"d0{4}", {"D0", "#4"}},
           {"d0{4:8", {"D0", "#4", "#8"}},
           {"d0 {4:8},d1", {"D0"}, "Eof"},
           {"d0 d1", {"D0"}, "Ident"},
           {"}", {}, "RBrace", {}, D::Genpc},
           {"d0 }", {"D0"}, "RBrace", {}, D::Genpc},
       }) {
    AsmParser p = parser_over(c.text, c.dialect);
    DiagnosticSink sink;
    const auto ops = parse_operand_list(p, sink);
    std::vector<std::string> got;
    for (const AsmOperand& o : ops) got.push_back(describe_operand(o));
    EXPECT_EQ(got, c.operands) << c.text;
    EXPECT_EQ(testing::rest(p), c.next) << c.text;
    EXPECT_EQ(testing::describe_diagnostics(sink), c.messages) << c.text;
  }
  AsmParser p = parser_over("d0,,d1", D::Devpac3);
  DiagnosticSink sink;
  const auto ops = parse_operand_list(p, sink);
  ASSERT_EQ(ops.size(), 3u);
  // An omitted operand still has a position: an empty span at the second comma, which is offset 3
  // in "d0,,d1".
  EXPECT_EQ(ops[1].start, 3u);
  EXPECT_EQ(ops[1].end, 3u);
  AsmParser b = parser_over("d0 {4:8},d1", D::Devpac3);
  // The warning needs its category raised to be seen. The same text in the table above reports
  // nothing.
  DiagnosticSink heuristic = new_diagnostic_sink(testing::levels_with(DiagnosticCategory::ParserHeuristic, 1));
  parse_operand_list(b, heuristic);
  EXPECT_EQ(testing::describe_diagnostics(heuristic),
            std::vector<std::string>{"W:'{' after whitespace treated as trailing comment; use '{offset:width}' "
                                     "directly after operand for bitfield"});
  EXPECT_EQ(heuristic.records[0].start, 3u);
}

// The probe accepts a single register as a list of one: sp is bit 15 and a1 is bit 9. It may stop
// before a colon, but a comma makes it refuse, so that "d0,d1" can be read as two operands.
TEST(OperandLists, RegisterListProbe) {
  struct Probe {
    const char* text;
    bool ok;
    std::uint16_t mask;
  };
  for (const Probe& c : {Probe{"d0-d7/a0-a6", true, 0x7FFF}, Probe{"sp", true, 0x8000}, Probe{"a1", true, 0x0200},
                        Probe{"d3:", true, 0x0008}, Probe{"(a0)", false, 0}, Probe{"d0,d1", false, 0},
                        Probe{"#1", false, 0}, Probe{"(\"x\")", false, 0}}) {
    AsmParser p = parser_over(c.text, D::Devpac3);
    const RegisterListOperand r = try_parse_register_list_operand(p);
    EXPECT_EQ(r.ok, c.ok) << c.text;
    EXPECT_EQ(r.mask, c.mask) << c.text;
    if (!c.ok) {
      // A refused attempt must leave the parser where it was, here at the first token, because the
      // caller then reads the same text in another way.
      EXPECT_EQ(p.cursor, 0u) << c.text;
    }
  }
}

}  // namespace
}  // namespace vq::assembler
