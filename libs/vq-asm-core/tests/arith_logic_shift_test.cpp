// The remaining 68000 integer families: ADDQ/SUBQ, ADDX/SUBX, ABCD/SBCD,
// the logical and immediate instructions, the compares, shifts and
// rotates, bit operations, multiply and divide. The words of each form
// with the messages that go with them, the final-pass range reports, and
// GNU as for every form it takes (a table of lines, and the decoder's
// assembled corpus).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "encoder_bench.hpp"
#include "vq/assembler/m68000.hpp"
#include "vq/m68k/decode.hpp"

namespace vq::assembler {
namespace {

using testing::Bench;
using testing::hex_words;

constexpr std::uint32_t kDefaults = kDefaultOptFlags;
constexpr AsmDialect kDevpac = AsmDialect::Devpac3;
constexpr AsmDialect kGas = AsmDialect::Gas;

struct WordCase {
  const char* line;
  const char* words;
  const char* messages = "";  // each message and a newline
  AsmDialect dialect = kDevpac;
  std::uint8_t cpu = 0;
  std::uint32_t opt_flags = kDefaults;
};

void expect_words(const WordCase& k) {
  SCOPED_TRACE(k.line);
  Bench b(testing::with_cpu(k.cpu), k.dialect);
  b.absolute("two", 2);
  EXPECT_TRUE(b.integer(k.line, true, k.opt_flags));
  EXPECT_EQ(hex_words(b.words()), k.words);
  EXPECT_EQ(b.joined(), k.messages);
}

// A value the instruction's field cannot carry: the same words in every
// pass, and the error in the final pass alone.
struct FinalPassCase {
  const char* line;
  const char* words;
  const char* message;
};

void expect_final_pass_error(const FinalPassCase& k) {
  SCOPED_TRACE(k.line);
  Bench first;
  EXPECT_TRUE(first.integer(k.line, false));
  EXPECT_EQ(hex_words(first.words()), k.words);
  EXPECT_TRUE(first.sink.records.empty()) << first.joined();
  Bench last;
  EXPECT_TRUE(last.integer(k.line, true));
  EXPECT_EQ(hex_words(last.words()), k.words);
  EXPECT_EQ(last.messages(), std::vector<std::string>{k.message});
}

// Quick, extended and decimal arithmetic.

TEST(QuickExtendedDecimal, Words) {
  const WordCase cases[] = {
      {" addq.l #1,d0", "5280"},
      {" subq.w #8,a7", "514F"},
      {" addq.b #2,(a0)+", "5418"},
      {" subq.l #1,4(a0)", "53A8 0004"},
      {" addq #8,d1", "5041"},
      {" addq.s #1,d0", "5240", "W:instruction requires .B, .W, or .L size\n"},
      {" addq d0,d1", "5041", "W:expected immediate #n\n"},
      {" addx.l d1,d2", "D581"},
      {" subx.b -(a1),-(a2)", "9509"},
      {" subx -(sp),-(a0)", "914F"},
      {" addx.s d1,d2", "D541", "W:instruction requires .B, .W, or .L size\n"},
      {" addx d1,-(a2)", "", "W:ADDX/SUBX requires Dn,Dn or -(An),-(An)\n"},
      // The size is looked at before the operands.
      {" subx.s d1,-(a2)", "", "W:instruction requires .B, .W, or .L size\nW:ADDX/SUBX requires Dn,Dn or -(An),-(An)\n"},
      {" abcd d0,d1", "C300"},
      {" sbcd -(a0),-(a1)", "8308"},
      {" abcd.l -(a7),-(a6)", "CD0F"},
      {" abcd (a0),d1", "", "E:ABCD/SBCD requires Dn,Dn or -(An),-(An)\n"},
      {" sbcd d0,-(a1)", "", "E:ABCD/SBCD requires Dn,Dn or -(An),-(An)\n"},
  };
  for (const WordCase& k : cases) expect_words(k);
}

TEST(QuickExtendedDecimal, ByteSizeToAddressRegisterEmitsNothing) {
  for (const auto& [line, message] :
       {std::pair{" addq.b #1,a0", "E:An destination is not valid at byte size: there is no ADDQ.B form"},
        std::pair{" subq.b #1,sp", "E:An destination is not valid at byte size: there is no SUBQ.B form"}}) {
    Bench b;
    EXPECT_TRUE(b.integer(line));
    EXPECT_EQ(b.messages(), std::vector<std::string>{message}) << line;
    EXPECT_TRUE(b.a().text.content.empty()) << line;
  }
}

// The field keeps the low three bits of the value, so 9 would add 1 and 0
// would add 8: the final pass refuses such a value and keeps the bytes
// (GNU as refuses the line outright).
TEST(QuickExtendedDecimal, QuickValueOutsideOneToEightIsAnErrorInTheFinalPass) {
  const FinalPassCase cases[] = {
      {" addq #9,d0", "5240", "E:ADDQ immediate 9 out of range (1..8)"},
      {" subq.l #0,d3", "5183", "E:SUBQ immediate 0 out of range (1..8)"},
      {" addq.w #-1,(a0)", "5E50", "E:ADDQ immediate -1 out of range (1..8)"},
      {" addq #later,d0", "5040", "E:ADDQ immediate must be a constant from 1 to 8"},
  };
  for (const FinalPassCase& k : cases) expect_final_pass_error(k);
}

// Logical operations and the immediate forms.

TEST(LogicalAndImmediate, Words) {
  const WordCase cases[] = {
      {" and.w #$ff,d0", "C07C 00FF"},
      // Under gas an immediate to a data register takes the ANDI form.
      {" and.w #$ff,d0", "0240 00FF", "", kGas},
      {" or.w #1,d2", "847C 0001"},
      {" or.w #1,d2", "0042 0001", "", kGas},
      {" or.b d1,(a0)", "8310"},
      {" or.l (a0),d1", "8290"},
      {" and.l #1,4(a0)", "02A8 0000 0001 0004"},
      {" and.w d0,d1", "C240"},
      {" and.s d0,d1", "C240", "W:instruction requires .B, .W, or .L size\n"},
      {" and.w a0,d1", "C248", "E:EA mode 'An' not allowed here\n"},
      {" and #$feff,sr", "027C FEFF"},
      {" or #1,ccr", "003C 0001"},
      {" or #1,CCR", "003C 0001"},
      {" eor #4,ccr", "0A3C 0004"},
      {" eor.w d2,d3", "B543"},
      {" eor.l #1,(a1)", "0A91 0000 0001"},
      {" eor.b #$80,d7", "0A07 0080"},
      {" eor.w #$2700,sr", "0A7C 2700"},
      {" eor.w (a0),d1", "B141", "W:expected data register Dn\n"},
      {" eor.l two,(a0)", "B590"},
      {" andi #$f8ff,sr", "027C F8FF"},
      {" eori.b #$10,ccr", "0A3C 0010"},
      {" ori #x,sr", "007C 0000"},
      {" ori d0,ccr", "003C 0000", "W:expected immediate #n\n"},
      {" subi.l #$12345678,-(a2)", "04A2 1234 5678"},
      // SR and CCR take the immediate field for every immediate
      // instruction, ADDI and SUBI too (GNU as has no such form).
      {" subi #1,sr", "047C 0001"},
      {" addi.b #1,ccr", "063C 0001"},
      {" addi.b #1,8(a3)", "062B 0001 0008"},
      {" cmpi.w #-1,(a0)+", "0C58 FFFF"},
      // No immediate to take the data from: said, and zero data of the
      // size keeps the length.
      {" andi.w d0,(a0)", "0250 0000", "W:expected immediate #n\n"},
      {" eori.l d0,4(a0)", "0AA8 0000 0000 0004", "W:expected immediate #n\n"},
      // GNU as refuses the PC-relative destination on the 68000; here the
      // mode is reported and the words are written.
      {" cmpi.w #1,(4,pc)", "0C7A 0001 0004", "W:EA mode '(d16,PC)' not allowed here\n"},
      {" cmpi.w #1,(4,pc)", "0C7A 0001 0004", "", kDevpac, 2},
  };
  for (const WordCase& k : cases) expect_words(k);
}

// Compares.

TEST(Compare, Words) {
  const WordCase cases[] = {
      {" cmp.w #5,d3", "B67C 0005"},
      // GNU as writes CMPI for an immediate to a data register (0C83 0001
      // 0000 here); CMP keeps its own form in every dialect, gas included.
      {" cmp.l #0x10000,d3", "B6BC 0001 0000", "", kGas},
      {" cmp.l #5,(a0)", "0C90 0000 0005"},
      {" cmp.w d1,d2", "B441"},
      {" cmp.b a0,d0", "B008", "E:EA mode 'An' not allowed here\n"},
      {" cmp.w a0,d0", "B048"},
      {" cmp.s d0,d1", "B240", "W:instruction requires .B, .W, or .L size\n"},
      {" cmp.l (a0)+,(a1)+", "B388"},
      {" cmpm.b (a0)+,(a1)+", "B308"},
      {" cmpm (a0),(a1)+", "", "E:CMPM requires (An)+,(An)+\n"},
      // The size is looked at before the operands.
      {" cmpm.s (a0),(a1)+", "", "W:instruction requires .B, .W, or .L size\nE:CMPM requires (An)+,(An)+\n"},
      {" cmp.l d0,a1", "B3C0"},
      {" cmp.w (a0),sp", "BED0"},
      {" cmp.w #1,a0", "B0FC 0001"},
      {" cmpa #100,a0", "B0FC 0064", "", kDevpac, 0, 0x20000},
      {" cmpa #100,a0", "B1FC 0000 0064", "", kDevpac, 0, 0},
      {" cmpa.l #$12345,a0", "B1FC 0001 2345", "", kDevpac, 0, 0x20000},
      {" cmpa.w d0,a1", "B2C0"},
      {" cmpa.b d0,d1", "B0C0", "W:expected address register An\n"},
      // GNU as refuses this on the 68000.
      {" cmp.w #1,(2,pc)", "0C7A 0001 0002", "W:EA mode '(d16,PC)' not allowed here\n"},
      {" cmp.w #1,(2,pc)", "0C7A 0001 0002", "", kDevpac, 2},
  };
  for (const WordCase& k : cases) expect_words(k);
  for (const char* line : {" cmp.b d0,a1", " cmpa.b d0,a1", " cmp.b d0,sp"}) {
    Bench b;
    EXPECT_TRUE(b.integer(line));
    EXPECT_EQ(b.messages(),
              std::vector<std::string>{"E:An destination is not valid at byte size: there is no CMPA.B form"})
        << line;
    EXPECT_TRUE(b.a().text.content.empty()) << line;
  }
}

// Shifts and rotates.

// GNU as takes neither a data register alone (ASL D0, here a shift by
// one), nor a count before a memory operand, nor a count outside 1 to 8.
TEST(ShiftRotate, Words) {
  const WordCase cases[] = {
      {" asl d0", "E340"},
      {" lsr.l #8,d1", "E089"},
      {" roxl.b #3,d2", "E712"},
      {" lsl.w #8,d0", "E148"},
      {" asr.w d3,d4", "E664"},
      {" rol.l d1,d0", "E3B8"},
      {" roxr.w two,d1", "E471"},
      {" lsl (a0)", "E3D0"},
      {" asr #1,(a0)", "E0D0"},
      {" asl.w 4(a0)", "E1E8 0004"},
      {" ror.l $1234.w", "E6F8 1234"},
      // The memory form tests no size.
      {" ror.s (a0)", "E6D0"},
      {" ror.s #2,d0", "E458", "W:instruction requires .B, .W, or .L size\n"},
      {" asl.w #1,a0", "E340", "W:expected data register Dn\n"},
      {" lsl.w #0,d0", "",
       "E:shift/rotate count 0 has no immediate encoding — the count field holds 1..8; load 0 into a data register "
       "and use the register-count form\n"},
      {" lsl.w #9,d0", "",
       "E:shift/rotate count 9 has no immediate encoding — the count field holds 1..8; load 9 into a data register "
       "and use the register-count form\n"},
      {" lsl.w #-1,d0", "",
       "E:shift/rotate count -1 has no immediate encoding — the count field holds 1..8; load -1 into a data "
       "register and use the register-count form\n"},
  };
  for (const WordCase& k : cases) expect_words(k);
}

// The memory form shifts one bit whatever count is written; the final pass
// refuses another count and keeps the one-bit word. A count not known in
// the final pass has no encoding either.
TEST(ShiftRotate, CountsWithoutAnEncodingAreErrorsInTheFinalPass) {
  const FinalPassCase cases[] = {
      {" asr #4,(a0)", "E0D0",
       "E:shift/rotate count 4 has no memory form — a word in memory is shifted by one bit; write #1 or leave the "
       "count out"},
      {" roxr.w d1,4(a0)", "E4E8 0004", "E:a word in memory is shifted by one bit — the count must be #1 or left out"},
      {" lsr.w #later,d0", "E248", "E:shift/rotate count must be a constant from 1 to 8 — the count field holds 1..8"},
  };
  for (const FinalPassCase& k : cases) expect_final_pass_error(k);
}

// Bit operations.

TEST(BitOperations, Words) {
  const WordCase cases[] = {
      {" btst #3,d0", "0800 0003"},
      {" bset #7,(a0)", "08D0 0007"},
      {" bchg d1,d2", "0342"},
      {" bclr d3,4(a1)", "07A9 0004"},
      // No range test and no reduction: the processor takes the number
      // modulo 32 or 8.
      {" btst #40,d0", "0800 0028"},
      {" btst #$1ff,d0", "0800 00FF"},  // GNU as refuses a number past 255
      {" btst.l #3,d0", "0800 0003"},
      {" bset two,d0", "05C0"},
      {" bclr (a0),d1", "0181", "W:expected data register Dn\n"},
      {" bchg #1,a0", "0848 0001", "E:EA mode 'An' not allowed here\n"},
      // An immediate operand is tested by BTST: its byte follows, in one
      // word, as the processor reads it.
      {" btst d0,#5", "013C 0005"},
      // GNU as refuses it; here the mode is reported and the words written.
      {" bset #1,#5", "08FC 0001 0005", "W:EA mode '#imm' not allowed here\n"},
  };
  for (const WordCase& k : cases) expect_words(k);
}

// Multiply and divide.

TEST(MultiplyDivide, Words) {
  const WordCase cases[] = {
      {" mulu #10,d0", "C0FC 000A"},
      {" divs (a0),d1", "83D0"},
      {" muls d2,d3", "C7C2"},
      {" divu.w #$1f,d4", "88FC 001F"},
      {" mulu.l d0,d1", "C2C0"},
      {" mulu a0,d0", "C0C8", "E:EA mode 'An' not allowed here\n"},  // GNU as refuses it
      {" divu d0,(a0)", "80C0", "W:expected data register Dn\n"},
      {" muls d1,two", "C5C1"},
  };
  for (const WordCase& k : cases) expect_words(k);
}

TEST(IntegerFamilies, TooFewOperandsEmitNothing) {
  for (const char* line : {" addq #1", " addx d0", " abcd d0", " and #1", " or d0", " eor d0", " andi #1", " cmpi #1",
                           " cmp d0", " cmpa d0", " cmpm (a0)+", " btst #1", " bset d0", " mulu d0", " divs d0"}) {
    Bench b;
    EXPECT_TRUE(b.integer(line));
    EXPECT_EQ(b.messages(), std::vector<std::string>{"E:instruction requires 2 operands"}) << line;
    EXPECT_TRUE(b.a().text.content.empty()) << line;
  }
  Bench shift;
  EXPECT_TRUE(shift.integer(" lsl"));
  EXPECT_EQ(shift.messages(), std::vector<std::string>{"E:instruction requires 1 operand(s)"});
  EXPECT_TRUE(shift.a().text.content.empty());
}

// GNU as for every form these encoders share with it, in one source so
// that the words follow each other; no optimisation of ours is on, and
// GNU as makes none of these lines shorter. (The indexed modes wait for
// their extension words; the decoder's corpus below has them.)
TEST(IntegerFamiliesOracle, SameWordsAsGnuAs) {
  const char* lines[] = {
      " addq.b #1,%d0",          " addq.w #8,%a1",           " addq.l #3,(%a2)",
      " subq.b #2,-(%a3)",       " subq.w #7,(10,%a4)",      " subq.l #5,0x12345678.l",
      " subq.w #1,%sp",          " addx.b %d1,%d2",          " addx.w -(%a1),-(%a2)",
      " addx.l %d3,%d4",         " subx.b -(%a5),-(%a6)",    " subx.w %d5,%d6",
      " subx.l -(%a0),-(%a7)",   " abcd %d1,%d2",            " abcd -(%a1),-(%a2)",
      " sbcd %d3,%d4",           " sbcd -(%a3),-(%a4)",      " and.b %d1,%d2",
      " and.w (%a0),%d3",        " and.l %d4,(%a5)+",        " and.l #0x12345678,%d3",
      " and.w #0xfeff,%sr",      " and.b #0xfe,%ccr",        " or.b #0x12,%d1",
      " or.w #0x1234,(%a0)",     " or.l (8,%a1),%d2",        " or.w %d7,-(%a6)",
      " ori.w #0x0700,%sr",      " andi.w #0x0f00,(%a2)+",   " ori.l #1,-(%a3)",
      " eori.b #0x80,(4,%a4)",   " eor.b %d1,%d2",           " eor.w %d3,(%a0)",
      " eor.l %d5,0x12345678.l", " eor.w #0x00ff,%d0",       " eori.w #0x2700,%sr",
      " eori.b #4,%ccr",         " subi.b #1,%d0",           " addi.w #0x100,(%a1)",
      " cmpi.l #1000,%d2",       " cmpi.b #0x7f,(%a0)+",     " cmp.b %d1,%d2",
      " cmp.w (%a0),%d1",        " cmp.w #5,(%a0)",
      " cmp.l %d0,%a1",          " cmp.w (%a0)+,%a2",        " cmpa.l #100000,%a0",
      " cmpa.w #-1,%a3",         " cmpa.l #100,%a4",         " cmp.l (%a0)+,(%a1)+",
      " cmpm.w (%a2)+,(%a3)+",   " asl.b #1,%d0",            " asr.w #8,%d1",
      " lsl.l #3,%d2",           " lsr.b %d0,%d3",           " roxl.w %d1,%d4",
      " roxr.l #2,%d5",          " rol.b #7,%d6",            " ror.w %d7,%d0",
      " asl.w (%a0)",            " lsr.w (%a1)+",            " roxl.w -(%a2)",
      " ror.w (6,%a3)",          " rol.w 0x1234.w",
      " btst #0,%d1",            " btst #31,%d2",            " bchg #7,(%a0)",
      " bclr #0,-(%a1)",         " bset #3,(10,%a2)",        " btst %d3,%d4",
      " bchg %d5,(%a3)+",        " bclr %d6,0x1234.w",       " bset %d7,0x12345678.l",
      " btst %d0,#5",            " mulu.w #10,%d0",          " muls.w %d1,%d2",
      " divu.w (%a0),%d3",       " divs.w -(%a1),%d4",       " mulu.w 0x1234.w,%d5",
  };
  testing::expect_words_of_gas(lines, "-m68000", testing::fully_optimised(), 0);
}

// The decoder's corpus for the 68000, assembled by GNU as: every line the
// integer encoder takes gives GNU as's bytes at its place. A line that
// waits for an encoder not built yet is stepped over by the decoder's
// length.
TEST(IntegerFamiliesOracle, DecoderCorpusLinesAgreeWithGnuAs) {
  const auto dir = vq::testing::source_dir() / "libs/vq-680x0/tests/corpus";
  const auto bytes = vq::testing::read_file(dir / "m68000.bin");
  ASSERT_TRUE(bytes.has_value());
  std::ifstream in(dir / "m68000.s");
  ASSERT_TRUE(in.good());
  std::size_t at = 0;
  std::size_t taken = 0;
  std::size_t waiting = 0;  // recognised, but needing a service not built yet
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] != ' ') continue;
    ASSERT_LT(at, bytes->size()) << line;
    const auto insn = m68k::decode_instruction(std::span<const std::uint8_t>(*bytes).subspan(at),
                                               static_cast<std::uint32_t>(at), m68k::CpuModel::M68000,
                                               m68k::FpuKind::None);
    const std::size_t length = std::max<std::size_t>(insn.length, 2);
    // At its own place, so that the location counter is GNU as's.
    Bench b(testing::fully_optimised(), kGas);
    b.pad_to(static_cast<std::uint32_t>(at));
    const bool recognised = b.integer(line, true, 0);
    EXPECT_TRUE(recognised) << line;
    if (b.said("is not available yet")) {
      ++waiting;
      at += length;
      continue;
    }
    const std::vector<std::uint8_t> gas(bytes->begin() + static_cast<std::ptrdiff_t>(at),
                                        bytes->begin() + static_cast<std::ptrdiff_t>(at + length));
    EXPECT_EQ(hex_words(b.words(static_cast<std::uint32_t>(at))),
              hex_words(testing::with_byte_immediate_as_written(line, Bench::words_of(gas))))
        << line;
    EXPECT_TRUE(b.sink.records.empty()) << line << ": " << b.joined();
    at += length;
    ++taken;
  }
  EXPECT_EQ(at, bytes->size());
  EXPECT_GE(taken, 920u) << waiting << " lines wait for an encoder not built yet";
}

}  // namespace
}  // namespace vq::assembler
