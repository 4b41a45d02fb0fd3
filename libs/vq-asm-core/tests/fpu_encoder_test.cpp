/*
 * Encodes one FPU source line at a time and compares the words, messages and layout records that
 * come out. A line is parsed under the dialect of a fresh assembler, handed to the FPU encoder,
 * and the bytes it added to the text section are cut out and shown as hex words. Tables of cases
 * give the line and the words expected from it. Branch cases also run a non-final pass, where the
 * encoder leaves a fixup for the layout. Some cases alter the parsed operands before encoding, to
 * reach inputs the parser would not produce.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "assembler_fixture.hpp"
#include "test_support.hpp"
#include "vq/assembler/encoder.hpp"
#include "vq/assembler/eval_context.hpp"
#include "vq/assembler/fpu.hpp"
#include "vq/assembler/relax.hpp"
#include "vq/assembler/section.hpp"
#include "vq/m68k/extended.hpp"

namespace vq::assembler {
namespace {

using testing::Fresh;
using testing::Parsed;
using testing::define_label;
using testing::parse_line;
using testing::describe_diagnostics;
using D = AsmDialect;

AsmOptions fpu_options(D dialect = D::Devpac3) {
  // Starts from the fully optimised set; the dialect must be in the options before a line is
  // parsed, because encode_at takes it from there.
  AsmOptions o = testing::fully_optimised();
  o.fpu = 1;
  o.cpu = 2;
  o.dialect = dialect;
  return o;
}

struct Encoded {
  // False when the mnemonic is not one of the encoder's; a recognised instruction with bad
  // operands is still handled and reports a message.
  bool handled = false;
  std::vector<std::uint8_t> bytes;  // what this statement added to the text
  std::vector<std::string> messages;
};

// One line encoded at the current position of `f`, implicit externals
// reported as warnings.
Encoded encode_statement(Fresh& f, const AsmStatement& statement, bool final_pass = true) {
  DiagnosticLevels levels = kDefaultDiagnosticLevels;
  // Raised to warning level so that a reference to an undeclared symbol appears among the
  // messages; the relocation test looks for exactly that.
  levels[static_cast<std::size_t>(DiagnosticCategory::ImplicitExtern)] = 1;
  DiagnosticSink sink = new_diagnostic_sink(levels);
  f.a.symbols.final_pass = final_pass;
  EvalContext c = new_eval_context(f.a, final_pass);
  // The section may already hold bytes, as when a test emits data ahead of a branch, so just the
  // part beyond this mark belongs to the statement.
  const std::size_t before = f.a.text.content.size();
  Encoded out;
  out.handled = encode_fpu_instruction(statement, c, f.a, f.a.symbols, f.a.options, sink, "t.s");
  out.bytes.assign(f.a.text.content.begin() + static_cast<std::ptrdiff_t>(before), f.a.text.content.end());
  out.messages = describe_diagnostics(sink);
  return out;
}

Encoded encode_at(Fresh& f, std::string line, bool final_pass = true) {
  const Parsed p = parse_line(std::move(line), f.a.options.dialect);
  return encode_statement(f, p.statements.at(0), final_pass);
}

Encoded encode_line(std::string line, D dialect = D::Devpac3) {
  // A fresh assembler puts the instruction at address 0, so * in the expected words stands for 0.
  Fresh f(fpu_options(dialect));
  return encode_at(f, std::move(line));
}

std::string hex_words(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    if (!out.empty()) out += ' ';
    // An odd last byte is printed alone as two digits: F2 00 05 gives "F200 05".
    out += i + 1 < bytes.size() ? fmt::format("{:02X}{:02X}", bytes[i], bytes[i + 1]) : fmt::format("{:02X}", bytes[i]);
  }
  return out;
}

struct WordCase {
  const char* line;
  const char* words;
};

void expect_words(std::span<const WordCase> cases, D dialect = D::Devpac3) {
  for (const WordCase& c : cases) {
    SCOPED_TRACE(c.line);
    const Encoded e = encode_line(c.line, dialect);
    EXPECT_TRUE(e.handled);
    EXPECT_EQ(hex_words(e.bytes), c.words);
    // The message text is read on failure alone, so front() is not called on an empty list.
    EXPECT_TRUE(e.messages.empty()) << e.messages.front();
  }
}

TEST(FpuEncoder, ArithmeticMovesAndControlRegisters) {
  // The command word packs source, destination and operation: fadd.x fp1,fp2 is 1 shifted by 10, 2
  // shifted by 7 and $22, together $0522. The FMOVEM mask for fp0-fp2 is $07 when storing to
  // -(a7), with fp0 in bit 0, and $E0 when loading from (a7)+, with fp0 in bit 7. A static
  // k-factor keeps seven bits, so -3 is $7D, which joined with $80 for fp1 gives $FD.
  const WordCase cases[] = {
      {" fadd.x fp1,fp2\n", "F200 0522"},
      {" fadd.s (a0),fp3\n", "F210 45A2"},
      {" fsub.w d0,fp0\n", "F200 5028"},
      {" ftst fp5\n", "F200 143A"},
      {" fabs fp3\n", "F200 0D98"},
      {" ftst.l d2\n", "F202 403A"},
      {" fmove fp1,(a0)\n", "F210 6880"},
      {" fmove.l fp2,d3\n", "F203 6100"},
      {" fmove.p fp1,(a0)\n", "F210 6C80"},
      {" fmove.p fp1,(a0){#-3}\n", "F210 6CFD"},
      {" fmove.p fp1,(a0){d2}\n", "F210 7CA0"},
      {" fmovem fp0-fp2,-(a7)\n", "F227 E007"},
      {" fmovem (a7)+,fp0-fp2\n", "F21F D0E0"},
      {" fmovem fp3,(a0)\n", "F210 F010"},
      {" fmovem -(a0),fp0\n", "F220 C080"},
      {" fmovem fpcr/fpsr,-(a7)\n", "F227 B800"},
      {" fmovem (a0),fpiar\n", "F210 8400"},
      {" fmovem d1,(a0)\n", "F210 F810"},
      {" fmovem d1,-(a0)\n", "F220 E810"},
      {" fmovem (a0)+,d2\n", "F218 D820"},
      {" fmove.l fpcr,d0\n", "F200 B000"},
      {" fmove.l d0,fpsr\n", "F200 8800"},
      {" fmove.l #0,fpcr\n", "F23C 9000 0000 0000"},
      {" fmove.l fpiar,(a1)\n", "F211 A400"},
      {" fmovecr #$32,fp1\n", "F200 5CB2"},
      {" fsincos fp0,fp1:fp2\n", "F200 0131"},
      {" fsincos.x fp2\n", "F200 0930"},
      {" fsincos.s (a0),fp3:fp4\n", "F210 4633"},
      {" fnop\n", "F280 0000"},
      // Unsized immediate sources are written as doubles, and the word says so.
      {" fadd #1,fp0\n", "F23C 5422 3FF0 0000 0000 0000"},
      {" ftst #{$3FF00000,0}\n", "F23C 543A 3FF0 0000 0000 0000"},
      {" fadd.x fp0,(a0)\n", "F210 6800"},  // a register source stores, whatever the name
      {" fsave -(a1)\n", "F321"},
      {" frestore (a3)+\n", "F35B"},
  };
  for (const WordCase& c : cases) {
    SCOPED_TRACE(c.line);
    const Encoded e = encode_line(c.line);
    EXPECT_TRUE(e.handled);
    EXPECT_EQ(hex_words(e.bytes).substr(0, std::string_view(c.words).size()), c.words);
  }
}

TEST(FpuEncoder, ConditionalInstructions) {
  // Displacements count from the address after the opcode word: * gives 0 - 2 = $FFFE and *+6
  // gives 4. FDBcc has a condition word in between, so its * gives 0 - 4 = $FFFC. *-32766 gives
  // -32768, the last value a word holds, while *+40002 gives 40000 and takes the long form.
  const WordCase cases[] = {
      {" fseq d0\n", "F240 0001"},
      {" fsgt (a0)\n", "F250 0012"},
      {" fsst -(a2)\n", "F262 001F"},
      {" fdbne d1,*\n", "F249 000E FFFC"},
      {" fbeq *\n", "F281 FFFE"},
      {" fbne.l *+6\n", "F2CE 0000 0004"},
      {" fbngle *+40002\n", "F2D8 0000 9C40"},  // too far for a word without .l
      {" fbf *-32766\n", "F280 8000"},
      {" fbeq\n", "F281 0000"},
      {" ftrapeq\n", "F27C 0001"},
      {" ftrapeq.w #5\n", "F27A 0001 0005"},
      {" ftrapeq.l #5\n", "F27B 0001 0000 0005"},
      {" ftrapeq.b #5\n", "F27A 0001 0005"},  // not verified: GNU as takes no .b here
  };
  expect_words(cases);
}

// The immediate data after the two opcode words, by size.
TEST(FpuImmediate, DataOfEachSize) {
  struct Case {
    const char* line;
    const char* data;
  };
  // A byte sits in the low half of a word, so -1 gives 00FF. Packed decimal has signs and exponent
  // first, then one digit and the fraction: -12.5 is -1.25 times 10 to the 1, hence 8001 0001
  // 2500, and 0.001 has the exponent sign set, hence 4003. Negative zero keeps its sign in .x but
  // not in .p.
  const Case cases[] = {
      {" fadd.b #255,fp0\n", "00FF"},
      {" fadd.b #-1,fp0\n", "00FF"},
      {" fadd.b #$FFFF,fp0\n", "FFFF"},
      {" fadd.w #-1,fp0\n", "FFFF"},
      {" fadd.w #65535,fp0\n", "FFFF"},
      {" fadd.l #4294967295,fp0\n", "FFFF FFFF"},
      {" fadd.l #-2147483648,fp0\n", "8000 0000"},
      {" fadd.l #1.5,fp0\n", "3FC0 0000"},
      {" fadd.s #1,fp0\n", "3F80 0000"},
      {" fadd.d #1,fp0\n", "3FF0 0000 0000 0000"},
      {" fadd #1,fp0\n", "3FF0 0000 0000 0000"},
      {" fadd.x #1.0,fp0\n", "3FFF 0000 8000 0000 0000 0000"},
      {" fadd.x #-2.0,fp0\n", "C000 0000 8000 0000 0000 0000"},
      {" fadd.x #0.0,fp0\n", "0000 0000 0000 0000 0000 0000"},
      {" fadd.x #-0.0,fp0\n", "8000 0000 0000 0000 0000 0000"},
      {" fadd.p #1.0,fp0\n", "0000 0001 0000 0000 0000 0000"},
      {" fadd.p #-12.5,fp0\n", "8001 0001 2500 0000 0000 0000"},
      {" fadd.p #0.001,fp0\n", "4003 0001 0000 0000 0000 0000"},
      // 1.0e300 is 1.00000000000000005250e300 as a double: the sixteenth
      // fraction digit rounds up (a rounding that dropped it would give 0).
      {" fadd.p #1.0e300,fp0\n", "0300 0001 0000 0000 0000 0001"},
      {" fadd.p #-0.0,fp0\n", "0000 0000 0000 0000 0000 0000"},
      {" fadd.p #0.1,fp0\n", "4001 0001 0000 0000 0000 0001"},
      {" fadd.s #{$3F800000},fp0\n", "3F80 0000"},
      {" fadd #{$3FF00000,0},fp0\n", "3FF0 0000 0000 0000"},
      {" fadd.x #{$3FFF0000,$80000000,0},fp0\n", "3FFF 0000 8000 0000 0000 0000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const Encoded e = encode_line(c.line);
    // Without the opcode and command words the iterator below would start past the end, so this
    // has to stop the test.
    ASSERT_GE(e.bytes.size(), 4u);
    EXPECT_EQ(hex_words({e.bytes.begin() + 4, e.bytes.end()}), c.data);
    EXPECT_TRUE(e.messages.empty()) << e.messages.front();
  }
}


// Messages, and what is still written after each.
TEST(FpuEncoder, Refusals) {
  struct Case {
    const char* line;
    std::vector<std::string> messages;
    const char* words;
  };
  // Words are empty where the instruction is refused before anything is written. Elsewhere the
  // opcode goes out with what could be settled: a register that is refused is encoded as 0, and
  // FMOVECR #$81 keeps the low seven bits, 01. The integer limits are tried one step outside: 256,
  // -32769 and -2147483649.
  const Case cases[] = {
      {" frestore\n", {"E:instruction requires 1 operand(s)"}, ""},
      {" fadd\n", {"E:instruction requires 1 operand(s)"}, ""},
      {" fmovem fp0\n", {"E:instruction requires 2 operands"}, ""},
      {" fmovem d0/d1,(a0)\n", {"E:FMOVEM: unsupported operand combination"}, ""},
      {" fmovecr #1\n", {"E:FMOVECR requires 2 operands: #index,FPn"}, ""},
      {" fmovecr d0,fp1\n", {"E:FMOVECR: expected #<index>"}, "F200 5C80"},
      {" fmovecr #nowhere,fp1\n", {"E:FMOVECR: constant index must be resolvable"}, "F200 5C80"},
      {" fmovecr #$81,d0\n", {"E:expected FPU register FPn"}, "F200 5C01"},
      {" fabs (a0)\n", {"E:expected FPU register FPn"}, "F200 0018"},
      {" fadd (a0),d0\n", {"E:expected FPU register FPn"}, "F210 4822"},
      {" fsincos fp0,fp1\n", {"E:FSINCOS destination must be an FPc:FPs register pair"}, ""},
      {" fmove.p d0,(a0){#1}\n", {"E:FMOVE.P store source must be an FP register"}, ""},
      {" fmove.p fp0,(a0){#64}\n", {"E:FMOVE.P static k-factor must fit in 7 bits (-64..63)"}, "F210 6C40"},
      {" fmove.p fp0,(a0){#nowhere}\n", {"E:FMOVE.P k-factor must be a constant"}, "F210 6C00"},
      {" fmove.l usp,d0\n", {"E:unknown FP control register 'usp'"}, "F200 A000"},
      {" fseq\n", {"E:FScc requires a destination operand"}, ""},
      {" fseq (8,pc)\n", {"E:FScc destination cannot be PC-relative"}, ""},
      {" fdbeq d0\n", {"E:FDBcc requires 2 operands"}, ""},
      {" ftrapeq d0\n", {"E:FTRAPcc immediate must be #imm"}, ""},
      {" ftrapne.w #nowhere\n", {"E:FTRAPcc immediate must be a constant integer"}, "F27A 000E 0000"},
      {" fbra *\n", {"E:unknown FPU branch condition (FBCC/FBRA/FBSR/FBUNE are not valid FP predicates)"}, ""},
      {" fb\n", {"E:unknown FPU branch condition (FBCC/FBRA/FBSR/FBUNE are not valid FP predicates)"}, ""},
      // Immediate data refused: the opcode words stay, the data does not.
      {" fadd.b #256,fp0\n", {"E:FPU .b integer immediate 256 out of range (-128..255)"}, "F23C 5822"},
      {" fadd.w #-32769,fp0\n", {"E:FPU .w integer immediate -32769 out of range (-32768..65535)"}, "F23C 5022"},
      {" fadd.l #-2147483649,fp0\n",
       {"E:FPU .l integer immediate -2147483649 out of range (-2147483648..4294967295)"},
       "F23C 4022"},
      {" fadd.w #1.5,fp0\n", {"E:FPU immediate: a floating-point literal needs a .l/.s/.d/.x size"}, "F23C 5022"},
      {" fadd.s #nowhere,fp0\n", {"E:FPU immediate: cannot evaluate expression"}, "F23C 4422"},
      {" fadd.l #nowhere,fp0\n", {"E:FPU immediate: cannot evaluate expression"}, "F23C 4022"},
      {" fadd.p #nowhere,fp0\n", {"E:FPU packed immediate: cannot evaluate expression"}, "F23C 4C22"},
      {" fadd.w #{$3F800000},fp0\n", {"E:raw FPU immediate is only valid for .s/.d/.x/.p"}, "F23C 5022"},
      {" fadd.d #{$3F800000},fp0\n", {"E:raw FPU immediate is 4 bytes but the size needs 8"}, "F23C 5422"},
      {" fadd.x #{$3F800000,0},fp0\n", {"E:raw FPU immediate is 8 bytes but the size needs 12"}, "F23C 4822"},
      {" fadd #{$3F800000},fp0\n", {"E:raw FPU immediate is 4 bytes but the size needs 8"}, "F23C 5422"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const Encoded e = encode_line(c.line);
    EXPECT_TRUE(e.handled);
    EXPECT_EQ(e.messages, c.messages);
    EXPECT_EQ(hex_words(e.bytes), c.words);
  }
}

TEST(FpuImmediate, PackedDigitsReadBackAsTheSameDouble) {
  // Seventeen significant digits correctly rounded: the packed-decimal
  // reader of the decoder gets back every bit of the double.
  const double values[] = {1.0, -12.5, 0.1, 1.0 / 3.0, 2.0 / 3.0, 1e300, 1e-300, 4.9e-324, 1.7976931348623157e308,
                           123456789.125, -0.000123456789};
  for (const double v : values) {
    SCOPED_TRACE(v);
    Fresh f(fpu_options());
    // Seventeen digits are enough to name a double uniquely. The value 1.0 prints as 1, so it
    // arrives as an integer literal.
    const Parsed p = parse_line(fmt::format(" fadd.p #{:.17g},fp0\n", v));
    DiagnosticSink sink = new_diagnostic_sink(kDefaultDiagnosticLevels);
    EvalContext c = new_eval_context(f.a, true);
    // Called directly, so the section receives the twelve data bytes and no opcode words; the
    // count is checked before they are copied to the array.
    encode_fpu_immediate(p.operands()[0], 6, f.a, c, sink, "t.s");
    ASSERT_EQ(f.a.text.content.size(), 12u);
    vq::m68k::PackedBytes bytes{};
    std::copy(f.a.text.content.begin(), f.a.text.content.end(), bytes.begin());
    const auto back = vq::m68k::packed_to_extended(bytes, vq::m68k::RoundingMode::Nearest);
    // Compared as bit patterns, so a difference in the last place of the smallest or largest
    // double is caught.
    EXPECT_EQ(vq::m68k::extended_to_f64_bits(back, vq::m68k::RoundingMode::Nearest), std::bit_cast<std::uint64_t>(v));
  }
}

TEST(FpuEncoder, KFactorOfAnotherKind) {
  // The parser gives a k-factor as Dn or an immediate; an operand list
  // built otherwise gets the message and a zero command word.
  Parsed p = parse_line(" fmove.p fp0,(a0){d1}\n");
  // The k-factor is the third operand. Its kind is changed after parsing, and encode_statement is
  // used so that the line is not parsed again.
  std::get<InstructionPayload>(p.statements.at(0).payload).operands.at(2).kind = OperandKind::AddrReg;
  Fresh f(fpu_options());
  const Encoded e = encode_statement(f, p.statements.at(0));
  EXPECT_EQ(e.messages, std::vector<std::string>{"E:FMOVE.P k-factor must be `#k` or a data register"});
  EXPECT_EQ(hex_words(e.bytes), "F210 0000");
}

TEST(FpuImmediate, PackedRefusesWhatHasNoDecimalForm) {
  // The evaluator makes no infinity of a literal: one is put in its place.
  for (const double v : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                         std::numeric_limits<double>::quiet_NaN()}) {
    SCOPED_TRACE(v);
    Parsed p = parse_line(" fadd.p #1.5,fp0\n");
    // The operand remains a floating-point literal; just its value is swapped. The opcode words
    // are still written, with no data after them.
    std::get<InstructionPayload>(p.statements.at(0).payload).operands.at(0).expr->float_value = v;
    Fresh f(fpu_options());
    const Encoded e = encode_statement(f, p.statements.at(0));
    EXPECT_EQ(e.messages, std::vector<std::string>{"E:FPU packed immediate must be a finite value"});
    EXPECT_EQ(hex_words(e.bytes), "F23C 4C22");
  }
}

TEST(FpuEncoder, NamesThatAreNoFpuInstruction) {
  // Each must leave no trace, neither bytes nor message, so that the caller is free to try the
  // name elsewhere. faddx is among them because a size glued to the name counts in the Gas
  // dialect, not in this one; an unknown size such as .q also makes the name unrecognised.
  for (const char* line : {" fsxx d0\n", " ftrapxx\n", " fdbxx d0,*\n", " faddx fp0,fp1\n", " fsmove fp0,fp1\n",
                           " fmove.q fp0,fp1\n"}) {
    SCOPED_TRACE(line);
    const Encoded e = encode_line(line);
    EXPECT_FALSE(e.handled);
    EXPECT_TRUE(e.bytes.empty());
    EXPECT_TRUE(e.messages.empty());
  }
}

TEST(FpuEncoder, GasGluedSizes) {
  struct Case {
    const char* glued;
    const char* dotted;
  };
  const Case cases[] = {
      {" fadds (%a0),%fp0\n", " fadd.s (%a0),%fp0\n"},
      {" fsinx %fp1,%fp2\n", " fsin.x %fp1,%fp2\n"},
      {" fmovep %fp1,(%a0)\n", " fmove.p %fp1,(%a0)\n"},
      {" fmoveml %fpcr,-(%sp)\n", " fmovem.l %fpcr,-(%sp)\n"},
      {" ftstl %d0\n", " ftst.l %d0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.glued);
    const Encoded glued = encode_line(c.glued, D::Gas);
    const Encoded dotted = encode_line(c.dotted, D::Gas);
    EXPECT_TRUE(glued.handled);
    // Two empty results would compare equal, so there must be bytes first.
    EXPECT_FALSE(glued.bytes.empty());
    EXPECT_EQ(hex_words(glued.bytes), hex_words(dotted.bytes));
  }
}

// The record an FBcc leaves for the layout in a pass before the final one.
struct BranchRecord {
  Encoded encoded;
  std::uint32_t pair_state = 0;
  Fixup fixup;
  std::string name;
};

BranchRecord first_pass_branch(Fresh& f, std::string line) {
  BranchRecord r;
  r.encoded = encode_at(f, std::move(line), false);
  r.pair_state = f.a.pair_state;
  // Slot 0 is read whatever the state, so pair_state has to be checked before the fixup is
  // believed.
  r.fixup = f.a.pending_fixups[0];
  r.name = std::string(fixup_name(f.a, r.fixup.name1));
  return r;
}

TEST(FpuBranch, LabelTargetsLeaveARecordForTheLayout) {
  Fresh f(fpu_options());
  const BranchRecord r = first_pass_branch(f, " fbne ahead+4\n");
  EXPECT_EQ(hex_words(r.encoded.bytes), "F28E 0000");
  ASSERT_EQ(r.pair_state, kPairOne);
  EXPECT_EQ(r.fixup.relax_rule, &relax_rules::kFpuBranch);
  EXPECT_EQ(r.name, "ahead");
  EXPECT_EQ(r.fixup.addend, 4u);
  EXPECT_EQ(r.fixup.target_value, 0u);
  // Rung 0 is the word form and rung 1 the long one. With floor 0 and ceil 1 the layout may pick
  // either; the written .l below raises rung, floor and fallback to 1, so it cannot shrink.
  EXPECT_EQ(r.fixup.rung, 0u);
  EXPECT_EQ(r.fixup.emitted_rung, 0u);
  EXPECT_EQ(r.fixup.floor, 0u);
  EXPECT_EQ(r.fixup.ceil, 1u);
  EXPECT_EQ(r.fixup.fallback_rung, 0u);
  // 2 marks a target referred to by name; a numeric local label gives 1.
  EXPECT_EQ(r.fixup.ref_kind, 2u);
  EXPECT_EQ(r.fixup.absolute_target, 0);

  // A written .l pins the long form.
  Fresh g(fpu_options());
  const BranchRecord l = first_pass_branch(g, " fbne.l ahead\n");
  // The long form sets $40 in the opcode: F28E becomes F2CE.
  EXPECT_EQ(hex_words(l.encoded.bytes), "F2CE 0000 0000");
  EXPECT_EQ(l.fixup.rung, 1u);
  EXPECT_EQ(l.fixup.floor, 1u);
  EXPECT_EQ(l.fixup.fallback_rung, 1u);
}

TEST(FpuBranch, KnownTargetsGoIntoThePairWithTheirAddress) {
  // A constant address beyond the word's reach takes the long form without
  // .l; the layout may still lower it.
  Fresh f(fpu_options());
  const BranchRecord far = first_pass_branch(f, " fbeq $40000\n");
  // $40000 - 2 = $3FFFE, too large for a signed word.
  EXPECT_EQ(hex_words(far.encoded.bytes), "F2C1 0003 FFFE");
  EXPECT_EQ(far.fixup.rung, 1u);
  EXPECT_EQ(far.fixup.floor, 0u);
  EXPECT_EQ(far.fixup.target_value, 0x40000u);
  EXPECT_EQ(far.fixup.absolute_target, 1);
  EXPECT_EQ(far.fixup.name1.present, 0u);

  // A label of this section already defined: its address, not a plain
  // constant.
  Fresh g(fpu_options());
  // Puts the branch at 4, so the distance to the label at 2 is 2 - 6 = -4, or FFFC.
  emit_long(g.a, 0);
  define_label(g.a, "back", 2);
  const BranchRecord back = first_pass_branch(g, " fbeq back\n");
  EXPECT_EQ(hex_words(back.encoded.bytes), "F281 FFFC");
  EXPECT_EQ(back.fixup.target_value, 2u);
  EXPECT_EQ(back.fixup.absolute_target, 0);

  // The final pass repeats the layout's choice and records nothing.
  Fresh h(fpu_options());
  // ahead has no definition here, so the displacement is left 0; what matters is that the pair
  // remains idle.
  const Encoded last = encode_at(h, " fbeq ahead\n", true);
  EXPECT_EQ(h.a.pair_state, kPairIdle);
  EXPECT_EQ(hex_words(last.bytes), "F281 0000");
}

TEST(FpuBranch, NumericLocalLabelsAreRecordedByNumber) {
  Fresh f(fpu_options(D::Gas));
  const BranchRecord r = first_pass_branch(f, " fbgt 3f\n");
  EXPECT_EQ(hex_words(r.encoded.bytes), "F292 0000");
  ASSERT_EQ(r.pair_state, kPairOne);
  EXPECT_EQ(r.fixup.ref_kind, 1u);
  EXPECT_EQ(r.fixup.local_number, 3u);
  EXPECT_EQ(r.fixup.name1.present, 0u);
}

TEST(FpuBranch, ExternalTargetsAreRelocated) {
  struct Case {
    const char* line;
    const char* words;
    // Where the displacement starts: after one opcode word it is 2, and FDBcc has its condition
    // word as well, so 4.
    std::uint32_t offset;
    AsmRelocKind kind;
  };
  const Case cases[] = {
      {" fbeq elsewhere+2\n", "F281 0000", 2, AsmRelocKind::Pc16},
      {" fbeq.l elsewhere+2\n", "F2C1 0000 0000", 2, AsmRelocKind::Pc32},
      {" fdbne d3,elsewhere+2\n", "F24B 000E 0000", 4, AsmRelocKind::Pc16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Fresh f(fpu_options());
    const Encoded e = encode_at(f, c.line);
    EXPECT_EQ(hex_words(e.bytes), c.words);
    ASSERT_EQ(f.a.text.relocations.size(), 1u);
    const AsmReloc& r = f.a.text.relocations[0];
    EXPECT_EQ(r.symbol.value_or(""), "elsewhere");
    EXPECT_EQ(r.offset, c.offset);
    // The addend goes in the record and the field itself stays 0.
    EXPECT_EQ(r.addend, 2);
    EXPECT_EQ(r.kind, c.kind);
    ASSERT_EQ(e.messages.size(), 1u);
    EXPECT_TRUE(e.messages[0].starts_with("W:'elsewhere' is not declared in this file")) << e.messages[0];
    EXPECT_EQ(f.a.pair_state, kPairIdle);
  }
}

}  // namespace
}  // namespace vq::assembler
