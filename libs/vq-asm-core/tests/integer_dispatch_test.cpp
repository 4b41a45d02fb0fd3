// The integer dispatcher: its gas spellings, operand counts and size rule;
// the register and immediate operand routines; the implicit-operand, trap
// and line words; and the single-operand data instructions, against the
// words GNU as writes where it takes the instruction.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encoder_bench.hpp"
#include "vq/assembler/m68000.hpp"

namespace vq::assembler {
namespace {

using testing::Bench;
using testing::hex_words;

// Bit 0x80 of these flags turns the CLR.L Dn to MOVEQ rewrite on. Rows that depend on it set or
// clear the bit themselves, so they hold whatever the default is.
constexpr std::uint32_t kDefaults = kDefaultOptFlags;

AsmOptions cpu(std::uint8_t code) { return testing::with_cpu(code); }

// One source line, the setup it is assembled under and the exact result. cpu 0 is the 68000 and 2
// the 68020, as the CLR An warnings show. words has four hex digits per 16-bit word, parted by
// single spaces.
struct WordCase {
  const char* line;
  std::uint8_t cpu;
  AsmDialect dialect;
  std::uint32_t opt_flags;
  const char* words;
  const char* message;  // the one message expected, "" for none
};

// True from the dispatcher means that it took the mnemonic, not that the line was correct, so rows
// with a message expect true as well. joined() ends each message with a line break; a second
// message would therefore fail the comparison.
void expect_words(const WordCase& k) {
  SCOPED_TRACE(k.line);
  Bench b(cpu(k.cpu), k.dialect);
  EXPECT_TRUE(b.integer(k.line, true, k.opt_flags));
  EXPECT_EQ(hex_words(b.words()), k.words);
  if (*k.message == '\0') {
    EXPECT_TRUE(b.sink.records.empty()) << b.joined();
  } else {
    EXPECT_EQ(b.joined(), std::string(k.message) + "\n");
  }
}

constexpr AsmDialect kDevpac = AsmDialect::Devpac3;

TEST(IntegerDispatch, MnemonicsAreMatchedInUpperCase) {
  for (const char* line : {" Nop", " nop", " NOP"}) {
    Bench b;
    EXPECT_TRUE(b.integer(line));
    EXPECT_EQ(hex_words(b.words()), "4E71") << line;
  }
}

// False hands the line back untouched, with no message and no bytes. The unknown mnemonic error
// comes later, from statement(), so a message here would report one mistake twice.
TEST(IntegerDispatch, UnknownOrOverlongMnemonicsAnswerFalseSilently) {
  for (const char* line : {" movemove d0,d1", " frob d0", " x"}) {
    Bench b;
    EXPECT_FALSE(b.integer(line)) << line;
    EXPECT_TRUE(b.sink.records.empty());
    EXPECT_TRUE(b.a().text.content.empty());
  }
  // A glued size is a gas spelling only.
  for (const char* line : {" clrl d3", " movel d0,d1"}) {
    Bench devpac;
    EXPECT_FALSE(devpac.integer(line)) << line;
    EXPECT_TRUE(devpac.sink.records.empty());
  }
}

// lab lies at $10 and a branch counts from two bytes after its own start, so at address 0 the
// displacement is $10 - 2 = $0E. beqs carries it in the low byte (670E); bral and bhsl leave that
// byte zero and put 000E in the next word. expect_words cannot serve here because it has no place
// to define the label.
TEST(IntegerDispatch, GasSpellingsGiveMnemonicAndSize) {
  const WordCase cases[] = {
      {" clrl d3", 0, AsmDialect::Gas, kDefaults & ~0x80u, "4283", ""},
      {" movel d0,d1", 0, AsmDialect::Gas, kDefaults, "2200", ""},
      {" negb d1", 0, AsmDialect::Gas, kDefaults, "4401", ""},
      {" tstw d0", 0, AsmDialect::Gas, kDefaults, "4A40", ""},
      {" extl d2", 0, AsmDialect::Gas, kDefaults, "48C2", ""},
      {" jra lab", 0, AsmDialect::Gas, kDefaults, "600E", ""},
      {" jbsr lab", 0, AsmDialect::Gas, kDefaults, "610E", ""},
      {" jhs lab", 0, AsmDialect::Gas, kDefaults, "640E", ""},
      {" bral lab", 2, AsmDialect::Gas, kDefaults, "6000 000E", ""},
      {" beqs lab", 0, AsmDialect::Gas, kDefaults, "670E", ""},
      {" bhsl lab", 2, AsmDialect::Gas, kDefaults, "6400 000E", ""},
  };
  for (const WordCase& k : cases) {
    SCOPED_TRACE(k.line);
    Bench b(cpu(k.cpu), k.dialect);
    b.label("lab", 0x10);
    EXPECT_TRUE(b.integer(k.line, true, k.opt_flags));
    EXPECT_EQ(hex_words(b.words()), k.words);
    EXPECT_TRUE(b.sink.records.empty()) << b.joined();
  }
  // A written suffix is never looked up: bral.w is no mnemonic.
  Bench written(testing::fully_optimised(), AsmDialect::Gas);
  EXPECT_FALSE(written.integer(" bral.w lab"));
}

// Too few operands end in an error and no code, yet the answer is still true. Surplus ones are
// ignored: neg d0,d1,d2 encodes d0 as 4440. A bad size such as .s costs a warning and is replaced
// by word size.
TEST(IntegerDispatch, OperandCountsAndSizes) {
  Bench none;
  EXPECT_TRUE(none.integer(" neg"));
  EXPECT_EQ(none.messages(), std::vector<std::string>{"E:instruction requires 1 operand(s)"});
  EXPECT_TRUE(none.a().text.content.empty());
  Bench one;
  EXPECT_TRUE(one.integer(" exg d0"));
  EXPECT_EQ(one.messages(), std::vector<std::string>{"E:instruction requires 2 operand(s)"});
  Bench three;
  EXPECT_TRUE(three.integer(" neg d0,d1,d2"));
  EXPECT_EQ(hex_words(three.words()), "4440");
  Bench odd;
  EXPECT_TRUE(odd.integer(" neg.s d0"));
  EXPECT_EQ(hex_words(odd.words()), "4440");
  EXPECT_EQ(odd.messages(), std::vector<std::string>{"W:instruction requires .B, .W, or .L size"});
}

// Goes through statement(), which gives nonzero for a line that an encoder took and 0 for one that
// none did. The error then quotes the name as the source spells it.
TEST(IntegerDispatch, EncoderChainReachesTheDispatcher) {
  for (const int code : {0, 1, 2, 3, 4, 5}) {
    Bench b(cpu(static_cast<std::uint8_t>(code)));
    EXPECT_NE(b.statement(" rts"), 0u) << code;
    EXPECT_EQ(hex_words(b.words()), "4E75");
  }
  Bench gas(testing::fully_optimised(), AsmDialect::Gas);
  gas.label("lab", 0x10);
  EXPECT_NE(gas.statement(" jra lab"), 0u);
  EXPECT_EQ(hex_words(gas.words()), "600E");
  Bench unknown;
  EXPECT_EQ(unknown.statement(" frob d0"), 0u);
  EXPECT_EQ(unknown.messages(), std::vector<std::string>{"E:unknown mnemonic 'frob'"});
}

TEST(IntegerDispatch, DialectEncodingRules) {
  // Walking the enum by number needs its values to run from 0 to kAsmDialectCount - 1 without
  // gaps. A dialect added later is held to the common expectations until it is named here as an
  // exception.
  for (std::size_t d = 0; d < kAsmDialectCount; ++d) {
    const auto dialect = static_cast<AsmDialect>(d);
    const DialectEncodingRules r = dialect_encoding_rules(dialect);
    const bool gas = dialect == AsmDialect::Gas;
    const bool madmac = dialect == AsmDialect::Madmac || dialect == AsmDialect::Rmac;
    EXPECT_EQ(r.immediate_ops_for_data_register, gas) << d;
    EXPECT_EQ(r.movem_rewrite_allowed, !gas) << d;
    EXPECT_EQ(r.quiet_clr_address_register, madmac) << d;
    EXPECT_EQ(r.true_is_one, madmac) << d;
  }
}

// Register and immediate operands.

TEST(OperandRoutines, RegistersAndImmediates) {
  Bench b;
  b.absolute("three", 3);
  b.absolute("eleven", 11);
  b.absolute("twelve", 12);
  b.absolute("minus", static_cast<std::uint32_t>(-1));
  const auto& ops = std::get<InstructionPayload>(b.parse(" x three,eleven,minus,twelve,#later,d0,(a0)").payload).operands;
  const EvalContext c = b.context(false);
  EXPECT_EQ(expect_data_register(ops[0], &c, b.sink, "t.s"), 3);
  EXPECT_TRUE(b.sink.records.empty());
  EXPECT_EQ(expect_data_register(ops[1], &c, b.sink, "t.s"), 0);
  EXPECT_EQ(expect_data_register(ops[2], &c, b.sink, "t.s"), 0);
  EXPECT_EQ(b.messages(), (std::vector<std::string>{"W:expected data register Dn", "W:expected data register Dn"}));
  EXPECT_EQ(classify_exg_register(ops[3], c), (ExgRegister{ExgClass::Address, 4}));
  EXPECT_EQ(classify_exg_register(ops[0], c), (ExgRegister{ExgClass::Data, 3}));
  EXPECT_EQ(classify_exg_register(ops[6], c), ExgRegister{});
  b.sink.records.clear();
  EXPECT_EQ(expect_immediate(ops[4], c, b.sink, "t.s"), 0u);
  EXPECT_TRUE(b.sink.records.empty());
  EXPECT_EQ(expect_immediate(ops[5], c, b.sink, "t.s"), 0u);
  EXPECT_EQ(b.messages(), std::vector<std::string>{"W:expected immediate #n"});
  // The plain forms evaluate nothing.
  EXPECT_EQ(expect_data_register_plain(ops[0], b.sink, "t.s"), 0);
  EXPECT_EQ(expect_data_register_plain(ops[5], b.sink, "t.s"), 0);
  // One record is left from the d0 immediate above and one is new, for three, which is a mere name
  // to the plain form. The real register d0 adds none.
  EXPECT_EQ(b.sink.records.size(), 2u);
  // Level 0 drops the message; the register is still 0.
  DiagnosticSink quiet = new_diagnostic_sink(testing::levels_with(DiagnosticCategory::EqurUnresolved, 0));
  EXPECT_EQ(expect_data_register(ops[6], &c, quiet, "t.s"), 0);
  EXPECT_TRUE(quiet.records.empty());
}

// Code 2 (.L) passes unchanged; 255 (no suffix) and 4 (.D) are reported and become 1 (.W). A
// routine that allows a missing suffix therefore has to fill in word size before it calls. The
// extern report needs both a true flag and a name, so the first two calls leave the count at 2.
TEST(OperandRoutines, SizeCheckAndImplicitExtern) {
  DiagnosticSink sink = new_diagnostic_sink(testing::all_reported());
  EXPECT_EQ(check_size_bwl(2, sink, "t.s", 0, 1), 2);
  EXPECT_TRUE(sink.records.empty());
  EXPECT_EQ(check_size_bwl(255, sink, "t.s", 0, 1), 1);
  EXPECT_EQ(check_size_bwl(4, sink, "t.s", 0, 1), 1);
  EXPECT_EQ(sink.records.size(), 2u);
  report_implicit_extern(false, "x", sink, "t.s", 0, 1);
  report_implicit_extern(true, std::nullopt, sink, "t.s", 0, 1);
  EXPECT_EQ(sink.records.size(), 2u);
  report_implicit_extern(true, "x", sink, "t.s", 0, 1);
  EXPECT_EQ(sink.records.back().category, DiagnosticCategory::ImplicitExtern);
}

// Implicit-operand, trap and line words.

TEST(ImplicitInstructions, Words) {
  const WordCase cases[] = {
      {" rts", 0, kDevpac, kDefaults, "4E75", ""},
      {" rtr", 0, kDevpac, kDefaults, "4E77", ""},
      {" rte", 0, kDevpac, kDefaults, "4E73", ""},
      {" reset", 0, kDevpac, kDefaults, "4E70", ""},
      {" trapv", 0, kDevpac, kDefaults, "4E76", ""},
      {" illegal", 0, kDevpac, kDefaults, "4AFC", ""},
      {" vsync", 0, kDevpac, kDefaults, "3F3C 0025 4E4E 548F", ""},
      {" nop d0", 0, kDevpac, kDefaults, "4E71", ""},
      {" trap #1", 0, kDevpac, kDefaults, "4E41", ""},
      {" trap #17", 0, kDevpac, kDefaults, "4E41", "E:TRAP vector 17 out of range (0..15)"},
      {" trap d0", 0, kDevpac, kDefaults, "4E40", "W:expected immediate #n"},
      {" stop #$2700", 0, kDevpac, kDefaults, "4E72 2700", ""},
      {" stop d0", 0, kDevpac, kDefaults, "4E72 0000", "W:expected immediate #n"},
      {" line_a $A00A", 0, kDevpac, kDefaults, "A00A", ""},
      {" line_a 10", 0, kDevpac, kDefaults, "A00A", ""},
      {" linea #10", 0, kDevpac, kDefaults, "A00A", ""},
      {" aline 1", 0, kDevpac, kDefaults, "A001", ""},
      {" line_a (a0)", 0, kDevpac, kDefaults, "A000", "E:line_a requires a numeric trap vector"},
      {" line_f $F123", 0, kDevpac, kDefaults, "F123", ""},
      {" fline (a0)", 0, kDevpac, kDefaults, "F000", "E:line_f requires a numeric trap vector"},
  };
  for (const WordCase& k : cases) expect_words(k);
}

// A value still unknown must not change the length of the code, or later labels would move once it
// is known. So stop keeps its second word as 0000 and trap is encoded with vector 0, both silently
// when called with false.
TEST(ImplicitInstructions, ValuesNotKnownYetLeaveTheirPlace) {
  Bench b;
  EXPECT_TRUE(b.integer(" stop #later", false));
  EXPECT_TRUE(b.integer(" trap #later", false));
  EXPECT_EQ(hex_words(b.words()), "4E72 0000 4E40");
  EXPECT_TRUE(b.sink.records.empty());
}

// Single-operand data instructions.

TEST(SingleOperand, Words) {
  const WordCase cases[] = {
      {" clr.l d3", 0, kDevpac, kDefaults | 0x80, "7600", ""},
      {" clr.l d3", 0, kDevpac, kDefaults & ~0x80u, "4283", ""},
      {" clr.w d3", 0, kDevpac, kDefaults | 0x80, "4243", ""},
      {" clr (a1)+", 0, kDevpac, kDefaults, "4259", ""},
      {" negx.b d0", 0, kDevpac, kDefaults, "4000", ""},
      {" not.l 4(a0)", 0, kDevpac, kDefaults, "46A8 0004", ""},
      {" clr.l a2", 0, kDevpac, kDefaults, "95CA", "W:CLR An is not valid on 68000 (synthesized as SUBA.L An,An)"},
      {" clr a2", 2, kDevpac, kDefaults, "94CA", "W:CLR An is not valid on 68020 (synthesized as SUBA.W An,An)"},
      {" clr.l a2", 0, AsmDialect::Rmac, kDefaults, "95CA", ""},
      {" tst.l a0", 0, kDevpac, kDefaults, "4A88",
       "W:TST An is not valid on 68000 (use TST on a Dn after MOVEA, or compare against 0)"},
      {" tst.l a0", 3, kDevpac, kDefaults, "4A88", ""},
      {" tst.b a0", 3, kDevpac, kDefaults, "4A08",
       "W:TST.B An is not encodable on any 680x0: the address-register form is word/long only (write TST.W An or "
       "TST.L An)"},
      {" tst.w #5", 2, kDevpac, kDefaults, "4A7C 0005", ""},
      {" tst.w #5", 0, kDevpac, kDefaults, "4A7C 0005", "W:EA mode '#imm' not allowed here"},
      {" tas (a1)", 0, kDevpac, kDefaults, "4AD1", ""},
      {" nbcd d1", 0, kDevpac, kDefaults, "4801", ""},
      {" seq d0", 0, kDevpac, kDefaults, "57C0", ""},
      {" SEQ D0", 0, kDevpac, kDefaults, "57C0", ""},
      {" st d0", 0, kDevpac, kDefaults, "50C0", ""},
      {" sf d0", 0, kDevpac, kDefaults, "51C0", ""},
      {" shs d0", 0, kDevpac, kDefaults, "54C0", ""},
      {" scc d0", 0, kDevpac, kDefaults, "54C0", ""},
      {" slo (a0)", 0, kDevpac, kDefaults, "55D0", ""},
      {" swap d3", 0, kDevpac, kDefaults, "4843", ""},
      {" ext d2", 0, kDevpac, kDefaults, "4882", ""},
      {" ext.l d2", 0, kDevpac, kDefaults, "48C2", ""},
      {" ext.b d2", 0, kDevpac, kDefaults, "4882", "E:EXT needs .W or .L"},
      {" exg a1,d2", 0, kDevpac, kDefaults, "C589", ""},
      {" exg d2,a1", 0, kDevpac, kDefaults, "C589", ""},
      {" exg d1,d2", 0, kDevpac, kDefaults, "C342", ""},
      {" exg a1,sp", 0, kDevpac, kDefaults, "C34F", ""},
      {" chk (a0),d1", 0, kDevpac, kDefaults, "4390", ""},
      {" chk.l (a0),d1", 0, kDevpac, kDefaults, "4310", ""},
      {" chk #10,d1", 0, kDevpac, kDefaults, "43BC 000A", ""},
  };
  for (const WordCase& k : cases) expect_words(k);
}

// Unlike trap #17 or ext.b, which emit a word beside their error, these leave the text section
// empty. clr.b a2 cannot be rewritten because SUBA exists for word and long alone. seq without an
// operand has its own message instead of the general operand count one.
TEST(SingleOperand, RefusalsEmitNothing) {
  const struct {
    const char* line;
    const char* message;
  } cases[] = {
      {" clr.b a2", "E:cannot use '.b' with an address register"},
      {" exg d0,(a0)", "E:EXG requires two data or address registers"},
      {" seq", "E:Scc requires a destination operand"},
  };
  for (const auto& k : cases) {
    Bench b;
    EXPECT_TRUE(b.integer(k.line));
    EXPECT_EQ(b.messages(), std::vector<std::string>{k.message}) << k.line;
    EXPECT_TRUE(b.a().text.content.empty()) << k.line;
  }
}

// GNU as writes the same words for every instruction here that it takes
// (it refuses TST.B An, CLR An, the line words and the S cc names HS and
// LO); CLR.L Dn is compared with its MOVEQ rewrite off, which GNU as does
// not make.
TEST(SingleOperandOracle, SameWordsAsGnuAs) {
  const char* lines[] = {
      " clr.l %d3",     " clr.w %d3",     " clr (%a1)+",     " negx.b %d0",    " not.l 4(%a0)",   " neg.w %d0",
      " tst.l %a0",     " tst.w #5",      " tst.b (%a2)",    " tas (%a1)",     " nbcd %d1",       " seq %d0",
      " st %d0",        " sf %d0",        " scc %d0",        " sle 2(%a3)",    " swap %d3",       " ext.w %d2",
      " ext.l %d2",     " exg %a1,%d2",   " exg %d2,%a1",    " exg %d1,%d2",   " exg %a1,%a4",    " chk (%a0),%d1",
      " chk.l (%a0),%d1", " chk #10,%d1", " trap #1",        " stop #0x2700",  " nop",            " rts",
      " rte",           " rtr",           " reset",          " trapv",         " illegal",
  };
  // Both sides have to be set to the 68020: TST on an address register or an immediate, and CHK.L,
  // are not 68000 instructions, so the GNU assembler would refuse those lines for the older
  // processor.
  testing::expect_words_of_gas(lines, "-m68020", cpu(2), kDefaults & ~0x80u);
}

}  // namespace
}  // namespace vq::assembler
