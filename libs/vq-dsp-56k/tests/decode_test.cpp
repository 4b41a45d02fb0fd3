/*
 * Pins down the record that decode_dsp_instruction builds for a window of 24-bit words. Two tables
 * pair words with the text that dump makes of the record, so a change in the dump's format breaks
 * them just as a change in decoding does. Smaller tests cover short and empty windows, the extra
 * words that are stored, the address, the register field map and the filling of move slots. A
 * parameterised sweep then runs over first words and hands records to expect_frame, which checks
 * that the fields agree with each other and with the window.
 */
#include "vq/dsp56k/decode.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "record_dump.hpp"

namespace vq::dsp56k {
namespace {

using testing::dump;

// The window is exactly the words given, so a short list is how a test leaves words out. The
// default address 0x40 gives the JCLR row its meaning: its source jumps to its own address, so its
// second word is 0x000040.
DspInstruction decode(std::vector<std::uint32_t> words, std::uint32_t address = 0x40) {
  return decode_dsp_instruction(words, address);
}

// The expected text reads as mnemonic, kind number, status number, word count, then operands or
// moves: JMP k9 s0 w2 is kind 9, status 0, two words. Status 2 goes with words that name no
// instruction and with parallel words whose ALU byte is invalid, while ILLEGAL has status 1.
// Renumbering kinds or statuses changes these strings.
struct DecodeCase {
  // May hold fewer words than the record counts: 0x093004 stands alone but decodes to w2, and its
  // absent address reads as abs$0000.
  std::vector<std::uint32_t> words;
  const char* expected;
};

// Hand-encoded words, each checked bit by bit against the encodings; the
// a56 assembler writes the same words for the source in the comments.
const DecodeCase kNonParallel[] = {
    {{0x000000}, "NOP k0 s0 w1 | none"},
    {{0x000005}, "ILLEGAL k8 s1 w1 | none"},  // illegal
    {{0x000001}, "??? k33 s2 w1 | none"},
    {{0x000004}, "RTI k2 s0 w1 | none"},
    {{0x000006}, "SWI k6 s0 w1 | none"},
    {{0x00000C}, "RTS k1 s0 w1 | none"},
    {{0x000084}, "RESET k7 s0 w1 | none"},
    {{0x000085}, "??? k33 s2 w1 | none"},
    {{0x000086}, "WAIT k4 s0 w1 | none"},
    {{0x000087}, "STOP k3 s0 w1 | none"},
    {{0x00008C}, "ENDDO k5 s0 w1 | none"},
    {{0x00400C}, "??? k33 s2 w1 | none"},  // the exact words need bits 15-14 = 00
    {{0x000040}, "??? k33 s2 w1 | none"},
    {{0x0000B9}, "ANDI k20 s0 w1 | #$00 ee1"},
    {{0x0000FA}, "ORI k21 s0 w1 | #$00 ee2"},
    {{0x00FEB8}, "ANDI k20 s0 w1 | #$FE ee0"},  // andi #$fe,mr
    {{0x00C0BC}, "ANDI k20 s0 w1 | #$C0 ee0"},  // bits 4-2 are not tested
    {{0x018040}, "DIV k22 s0 w1 | X0,A"},
    {{0x018078}, "DIV k22 s0 w1 | Y1,B"},
    {{0x014040}, "??? k33 s2 w1 | none"},  // DIV needs bits 15-14 = 10
    {{0x01D518}, "NORM k23 s0 w1 | R5,B"},
    {{0x032041}, "Tcc k18 s0 w1 | cc2 X0>A R0>R1"},  // tne x0,a r0,r1
    {{0x022010}, "Tcc k18 s0 w1 | cc2 ->B"},
    {{0x027000}, "Tcc k18 s0 w1 | cc7 B>A"},
    {{0x044B12}, "LUA k19 s0 w1 | (R3)+N3>R2"},  // lua (r3)+n3,r2
    {{0x04C4B9}, "MOVEC k15 s0 w1 | w1 SR X0"},
    {{0x05FFA0}, "MOVEC k15 s0 w1 | w1 M0 #$FF"},  // movec #$ff,m0
    {{0x053F60}, "MOVEC k15 s0 w1 | w0 M0 Y:aa$3F"},
    {{0x05F421, 0xFFFFFF}, "MOVEC k15 s0 w2 | w1 M1 X:#$FFFFFF"},
    {{0x0500A0}, "MOVEC k15 s0 w1 | w1 M0 #$00"},  // bits 7-5 = 101 is the immediate form whatever bits 15-14
    {{0x060000, 0x001234}, "DO k13 s0 w2 | end$1234 X:aa$00"},
    {{0x06C400, 0x000042}, "DO k13 s0 w2 | end$0042 X0"},
    {{0x060380, 0x000042}, "DO k13 s0 w2 | end$0042 #$3"},  // do #$3,L1 with L1 = $43
    {{0x0618A5}, "REP k14 s0 w1 | #$518"},                // rep #$518
    {{0x06C420}, "REP k14 s0 w1 | X0"},
    {{0x065820}, "REP k14 s0 w1 | X:(R0)+"},
    {{0x067040, 0x000050, 0x000099}, "DO k13 s0 w3 | end$0050 Y:abs$0050"},
    {{0x068000}, "??? k33 s2 w1 | none"},  // DO/REP with bits 15-14 = 10
    {{0x06C440}, "??? k33 s2 w1 | none"},  // the register forms take 000 and 001 only
    {{0x06C460}, "??? k33 s2 w1 | none"},
    {{0x07120E}, "MOVEM k16 s0 w1 | r2m1 A P:aa$12"},
    {{0x07F084, 0x001234}, "MOVEM k16 s0 w2 | r2m0 X0 P:abs$1234"},
    {{0x07F0C4}, "??? k33 s2 w1 | none"},
    {{0x0C0123}, "JMP k9 s0 w1 | cc0 sub0 j$123"},
    {{0x0C3123}, "JMP k9 s0 w1 | cc0 sub0 j$123"},  // bits 13-12 are not tested
    {{0x0C4123}, "??? k33 s2 w1 | none"},
    {{0x0D0123}, "JSR k10 s0 w1 | cc0 sub1 j$123"},  // jsr <$123
    {{0x0E2123}, "Jcc k11 s0 w1 | cc2 sub0 j$123"},
    {{0x0FFFFF}, "JScc k12 s0 w1 | cc15 sub1 j$FFF"},
    {{0x0AF080, 0x000123}, "JMP k9 s0 w2 | cc0 sub0 abs$0123"},  // jmp $123
    {{0x0BE080}, "JSR k10 s0 w1 | cc0 sub1 (R0)"},
    {{0x0AE0A2}, "Jcc k11 s0 w1 | cc2 sub0 (R0)"},
    {{0x0A0005}, "BCLR k24 s0 w1 | #5 X:aa$00"},
    {{0x0BA805}, "BCHG k27 s0 w1 | #5 X:pp40"},
    {{0x0AF96D}, "BSET k25 s0 w1 | #13 SR"},
    {{0x0BF960}, "BTST k26 s0 w1 | #0 SR"},
    {{0x0A001F}, "BCLR k24 s0 w1 | #31 X:aa$00"},
    {{0x0BC0E5}, "??? k33 s2 w1 | none"},
    {{0x0AA983, 0x000040}, "JCLR k28 s0 w2 | #3 X:pp41 >$0040"},  // jclr #3,x:<<$ffe9,*
    {{0x0AC420, 0x001234}, "JSET k29 s0 w2 | #0 X0 >$1234"},
    {{0x0B70E3, 0x00FFE9, 0x000100}, "JSSET k31 s0 w3 | #3 Y:abs$FFE9 >$FFE9"},
    {{0x084000}, "MOVEP k17 s0 w1 | moves | X:abs$FFC0>raw0"},
    {{0x084420}, "MOVEP k17 s0 w1 | moves | X:abs$FFE0>X0"},  // movep x:<<$ffe0,x0
    {{0x08C420}, "MOVEP k17 s0 w1 | moves | X0>X:abs$FFE0"},
    {{0x08D860}, "MOVEP k17 s0 w1 | moves | P:(R0)+>pX:pp32"},
    {{0x09F4BF, 0x000007}, "MOVEP k17 s0 w2 | moves | #$000007>pY:pp63"},
    {{0x0845BF}, "MOVEP k17 s0 w1 | moves | pX:abs$FFFF>X:(R5)-N5"},
    {{0x08A013}, "PARALLEL k32 s0 w1 | moves | alu13/0 -,-,A | A>Y:(R0) | Y0>A"},
    {{0x093004}, "PARALLEL k32 s2 w2 | moves | alu0/2 -,-,- | B>X:abs$0000 | X0>B"},
};

const DecodeCase kParallel[] = {
    {{0x200000}, "PARALLEL k32 s0 w1 | moves | alu0/0 -,-,-"},
    {{0x200013}, "PARALLEL k32 s0 w1 | moves | alu13/0 -,-,A"},
    {{0x20001B}, "PARALLEL k32 s0 w1 | moves | alu13/0 -,-,B"},
    {{0x200004}, "PARALLEL k32 s2 w1 | moves | alu0/2 -,-,-"},
    {{0x200008}, "PARALLEL k32 s2 w1 | moves | alu0/2 -,-,-"},
    {{0x200015}, "PARALLEL k32 s2 w1 | moves | alu0/2 -,-,-"},
    {{0x200001}, "PARALLEL k32 s0 w1 | moves | alu1/0 B,-,A"},
    {{0x200029}, "PARALLEL k32 s0 w1 | moves | alu29/0 X,-,B"},
    {{0x20003F}, "PARALLEL k32 s0 w1 | moves | alu27/0 -,-,B"},
    {{0x200040}, "PARALLEL k32 s0 w1 | moves | alu2/0 X0,-,A"},
    {{0x20007F}, "PARALLEL k32 s0 w1 | moves | alu9/0 Y1,-,B"},
    {{0x20008C}, "PARALLEL k32 s0 w1 | moves | alu15/1 X0,X0,B"},  // mpy -x0,x0,b
    {{0x2000F7}, "PARALLEL k32 s0 w1 | moves | alu18/1 Y1,X1,A"},
    {{0x241200}, "PARALLEL k32 s0 w1 | moves | alu0/0 -,-,- | #$120000>X0"},
    {{0x321200}, "PARALLEL k32 s0 w1 | moves | alu0/0 -,-,- | #$000012>R2"},  // move #<$12,r2
    {{0x2C3400}, "PARALLEL k32 s0 w1 | moves | alu0/0 -,-,- | #$000034>A1"},
    {{0x204000}, "PARALLEL k32 s0 w1 | moves | alu0/0 -,-,- | upd (R0)-N0"},
    {{0x205B00}, "PARALLEL k32 s0 w1 | moves | alu0/0 -,-,- | upd (R3)+"},
    {{0x208E00}, "PARALLEL k32 s0 w1 | moves | alu0/0 -,-,- | X0>A"},
    {{0x200100}, "PARALLEL k32 s0 w1 | moves | alu0/0 -,-,- | raw0>raw1"},
    {{0x56F400, 0x123456}, "PARALLEL k32 s0 w2 | moves | alu0/0 -,-,- | #$123456>A"},
    {{0x56BF00}, "PARALLEL k32 s0 w1 | moves | alu0/0 -,-,- | X:aa$3F>A"},  // move x:<$3f,a
    {{0x5E7400, 0x000111}, "PARALLEL k32 s0 w2 | moves | alu0/0 -,-,- | A>Y:#$000111"},
    {{0x4E8000}, "PARALLEL k32 s0 w1 | moves | alu0/0 -,-,- | Y:aa$00>Y0"},
    {{0x6D5900}, "PARALLEL k32 s0 w1 | moves | alu0/0 -,-,- | R5>Y:(R1)+"},
    {{0xF09800}, "PARALLEL k32 s0 w1 | moves | alu0/0 -,-,- | X:(R0)+>X0 | Y:(R4)+>Y0"},
    {{0xF09813}, "PARALLEL k32 s0 w1 | moves | alu13/0 -,-,A | X:(R0)+>X0 | Y:(R4)+>Y0"},
    {{0xF09C00}, "PARALLEL k32 s0 w1 | moves | alu0/0 -,-,- | X:(R4)+>X0 | Y:(R0)+>Y0"},
    {{0x8F4800}, "PARALLEL k32 s0 w1 | moves | alu0/0 -,-,- | B>X:(R0)+N0 | B>Y:(R6)"},
    {{0x4A8500}, "PARALLEL k32 s0 w1 | moves | alu0/0 -,-,- | L:aa$05>A:B"},
    {{0x4B0500}, "PARALLEL k32 s0 w1 | moves | alu0/0 -,-,- | B:A>L:aa$05"},
    {{0x40C800}, "PARALLEL k32 s0 w1 | moves | alu0/0 -,-,- | L:(R0)+N0>A1:A0"},
    {{0x48F000, 0x001234}, "PARALLEL k32 s0 w2 | moves | alu0/0 -,-,- | L:abs$1234>acc A"},
    {{0x11A000}, "PARALLEL k32 s0 w1 | moves | alu0/0 -,-,- | X:(R0)>X0 | A>Y1"},
    {{0x11B400, 0x000777}, "PARALLEL k32 s0 w2 | moves | alu0/0 -,-,- | #$000777>X0 | A>Y1"},
    {{0x1B5900}, "PARALLEL k32 s0 w1 | moves | alu0/0 -,-,- | B>Y:(R1)+ | B>X0"},
};

TEST(DspDecode, NonParallelWordsDecodeToTheirRecords) {
  for (const DecodeCase& c : kNonParallel) {
    // EXPECT lets the loop go on after a mismatch, so one run reports every row that differs, with
    // its first word in hex.
    EXPECT_EQ(dump(decode(c.words)), c.expected) << fmt::format("${:06X}", c.words[0]);
  }
}

TEST(DspDecode, ParallelWordsDecodeToTheirRecords) {
  for (const DecodeCase& c : kParallel) {
    EXPECT_EQ(dump(decode(c.words)), c.expected) << fmt::format("${:06X}", c.words[0]);
  }
}

TEST(DspDecode, RegisterFieldsMapOrNameNothing) {
  struct Row {
    // A six-bit register number. The top three bits choose a group, and in the Rn, Nn and Mn
    // groups the low three are the index: 0b010110 is group 010 with index 6, so R6.
    std::uint32_t field;
    DspReg code;
    std::uint8_t index;
  };
  // Raw marks a field that names no register, and the index then keeps the whole field: 0b101000
  // gives Raw with 40. Registers that stand alone, such as X0 or SR, have index 0.
  const Row rows[] = {
      {0b000000, DspReg::Raw, 0},  {0b000011, DspReg::Raw, 3},  {0b000100, DspReg::X0, 0}, {0b000111, DspReg::Y1, 0},
      {0b001000, DspReg::A0, 0},   {0b001010, DspReg::A2, 0},   {0b001101, DspReg::B1, 0}, {0b001111, DspReg::B, 0},
      {0b010110, DspReg::Rn, 6},   {0b011001, DspReg::Nn, 1},   {0b100101, DspReg::Mn, 5}, {0b101000, DspReg::Raw, 40},
      {0b110111, DspReg::Raw, 55}, {0b111000, DspReg::Raw, 56}, {0b111001, DspReg::SR, 0}, {0b111111, DspReg::LC, 0},
  };
  for (const Row& r : rows) {
    const DspRegRef got = map_register_field(r.field);
    EXPECT_EQ(got.code, r.code) << r.field;
    EXPECT_EQ(got.index, r.index) << r.field;
  }
  // Tries all 64 values, including those absent from the rows. X does occur in records, as an ALU
  // source (0x200029 gives X,-,B), but it can't come from a register field.
  for (std::uint32_t f = 0; f < 64; ++f) {
    const DspReg code = map_register_field(f).code;
    EXPECT_NE(code, DspReg::X) << f;
    EXPECT_NE(code, DspReg::Y) << f;
    EXPECT_NE(code, DspReg::PC) << f;
  }
}

TEST(DspDecode, EmptyWindowIsIllegalOneWord) {
  // The braces make an empty window. The result has kind 33 like an unknown word but status 1,
  // where an unrecognised word gives status 2. expect_frame would reject this record, so it must
  // only be given windows of at least one word.
  const DspInstruction r = decode_dsp_instruction({}, 0x1234);
  EXPECT_EQ(dump(r), "??? k33 s1 w1 | none");
  EXPECT_EQ(r.address, 0x1234u);
  EXPECT_EQ(r.opcode, 0u);
  EXPECT_EQ(r.alu.flag, kAluNone);
}

TEST(DspDecode, MissingWordsReadAsZeroAndKeepTheWordCount) {
  // JMP >ea with its address word missing.
  DspInstruction r = decode({0x0AF080});
  // The first word alone fixes the word count. It stays 2 though the window has one word, so a
  // caller that steps by word_count can step past the end of its data.
  EXPECT_EQ(r.word_count, 2);
  EXPECT_EQ(r.extension, 0u);
  // The missing address looks just like a real jump to address 0. Comparing word_count with the
  // window size is the way to tell them apart.
  EXPECT_EQ(dump(r), "JMP k9 s0 w2 | cc0 sub0 abs$0000");
  // A three-word bit jump with only two words: the third is not read.
  r = decode({0x0B70E3, 0x00FFE9});
  EXPECT_EQ(r.word_count, 3);
  EXPECT_EQ(r.third, 0u);
  // Words past the three of the window are never read.
  r = decode({0x0B70E3, 0x00FFE9, 0x000100, 0x777777});
  EXPECT_EQ(r.extension, 0x00FFE9u);
  EXPECT_EQ(r.third, 0x000100u);
}

TEST(DspDecode, ExtensionWordIsKeptAsEachFormSays) {
  // Non-parallel: only when used.
  EXPECT_EQ(decode({0x000000, 0x123456}).extension, 0u);
  // The short JMP carries its target in its low 12 bits and has word count 1, so the word after it
  // is not kept. The DO below has word count 2 and keeps it.
  EXPECT_EQ(decode({0x0C0123, 0x123456}).extension, 0u);
  EXPECT_EQ(decode({0x060000, 0x123456}).extension, 0x123456u);
  // Parallel, class II and MOVEP: whenever a second word is there.
  EXPECT_EQ(decode({0x200013, 0x123456}).extension, 0x123456u);
  // The table gives 0x08A013, 0x084420 and 0x08D860 a word count of 1, yet their extension is
  // filled here. For these kinds a non-zero extension doesn't mean that the instruction has a
  // second word; word_count tells that.
  EXPECT_EQ(decode({0x08A013, 0x123456}).extension, 0x123456u);
  EXPECT_EQ(decode({0x084420, 0x123456}).extension, 0x123456u);
  EXPECT_EQ(decode({0x08D860, 0x123456}).extension, 0x123456u);
  EXPECT_EQ(decode({0x0845BF, 0x123456}).extension, 0x123456u);
  // Words are masked to 24 bits before they are stored or read.
  const DspInstruction r = decode({0xFF56F400, 0xAB123456});
  EXPECT_EQ(r.opcode, 0x56F400u);
  EXPECT_EQ(r.extension, 0x123456u);
  // Equal dumps show that the extra high bytes change neither the chosen form nor the operands.
  EXPECT_EQ(dump(r), dump(decode({0x56F400, 0x123456})));
}

TEST(DspDecode, AddressIsStoredOnEveryPath) {
  // The words take different paths: an exact word, ILLEGAL, a parallel word, MOVEP, a class II
  // move, a long jump without its address word, and a short jump. 0xBEEF differs from the helper's
  // default, so an address that was not passed on would show.
  for (std::uint32_t w : {0x000000u, 0x000005u, 0x200000u, 0x084420u, 0x08A013u, 0x0AF080u, 0x0C0123u}) {
    EXPECT_EQ(decode({w}, 0xBEEF).address, 0xBEEFu) << w;
  }
}

// Checks what every record must hold, whatever its word.
void expect_frame(const DspInstruction& r, std::uint32_t word, std::uint32_t second, std::uint32_t third,
                  std::size_t count) {
  // A failed ASSERT returns from this function only, so a caller in a loop has to test
  // HasFatalFailure and stop by itself. The word passed in must already fit 24 bits, because the
  // stored opcode is masked.
  ASSERT_EQ(r.opcode, word);
  ASSERT_GE(r.word_count, 1);
  ASSERT_LE(r.word_count, 3);
  ASSERT_LE(r.move_count, 2);
  // The two loops tie move_count to the slots. With move_count 1, slot 0 must hold a move and slot
  // 1 must be Empty, so code can walk the array up to move_count without meeting an empty slot.
  for (std::size_t i = r.move_count; i < r.moves.size(); ++i) {
    ASSERT_EQ(dsp_move_kind(r.moves[i]), DspMoveKind::Empty) << fmt::format("${:06X}", word);
  }
  for (std::size_t i = 0; i < r.move_count; ++i) {
    ASSERT_NE(dsp_move_kind(r.moves[i]), DspMoveKind::Empty) << fmt::format("${:06X}", word);
  }
  const bool in_moves = r.kind == DspInstructionKind::Parallel || r.kind == DspInstructionKind::Movep;
  // Comparing two truth values checks both directions: Parallel and MOVEP records must have the
  // InMoves operand kind, and no other record may.
  ASSERT_EQ(dsp_operand_kind(r.operands) == DspOperandKind::InMoves, in_moves) << fmt::format("${:06X}", word);
  // MOVEP has moves but no ALU part, so the condition is on Parallel and not on in_moves.
  if (r.kind != DspInstructionKind::Parallel) {
    ASSERT_EQ(r.alu.flag, kAluNone) << fmt::format("${:06X}", word);
  }
  if (!in_moves) {
    ASSERT_EQ(r.move_count, 0) << fmt::format("${:06X}", word);
  }
  // What the decoder could have seen: a word beyond the window counts as zero. With count 1 the
  // sweep still passes 0xA5C3E1 as second, but avail2 is 0.
  const std::uint32_t avail2 = count >= 2 ? second : 0;
  const std::uint32_t avail3 = count >= 3 ? third : 0;
  if (in_moves) {
    // Here the second word is kept whatever word_count says. In the other branch a word is kept
    // only if the instruction's length reaches it: a two-word JMP leaves third at 0 even in a
    // window of three.
    ASSERT_EQ(r.extension, avail2) << fmt::format("${:06X}", word);
    ASSERT_EQ(r.third, 0u);
  } else {
    ASSERT_EQ(r.extension, r.word_count >= 2 ? avail2 : 0u) << fmt::format("${:06X}", word);
    ASSERT_EQ(r.third, r.word_count >= 3 ? avail3 : 0u) << fmt::format("${:06X}", word);
  }
  ASSERT_EQ(r.kind == DspInstructionKind::Unknown, r.mnemonic == "???");
  if (r.kind == DspInstructionKind::Unknown) {
    ASSERT_EQ(r.word_count, 1);
    ASSERT_EQ(r.status, DspDecodeStatus::Unknown);
  }
  if (r.kind == DspInstructionKind::Parallel) {
    ASSERT_EQ(r.mnemonic, "PARALLEL");
    // A parallel word has status Unknown exactly when its ALU byte is invalid; its move half can't
    // cause that. 0x200100, which moves raw0 to raw1, still has status 0.
    ASSERT_EQ(r.status == DspDecodeStatus::Unknown, r.alu.flag == kAluNone);
  }
  // Holds one way only: a Parallel record may also have a zero top nibble, as the class II word
  // 0x08A013 does.
  if ((word & 0xF00000u) != 0) {
    ASSERT_EQ(r.kind, DspInstructionKind::Parallel) << fmt::format("${:06X}", word);
  }
}

// Every first word, with windows of one, two and three words: the decoder
// never reads past the window (the sanitizer build watches) and fills a
// coherent frame.
//
// `Whole` is every first word; `Quick` a fixed stride of them (257: every
// low byte comes round, the $5A the sweep singles out among them), with the
// first and the last word (the optimised test stage runs `Whole`, the
// sanitizer stage `Quick`: cmake/vq.cmake).
struct DspWordSweep {
  // Becomes the last part of the test's name, where GoogleTest accepts only letters, digits and
  // underscores.
  const char* label;
  // Must not be 0, or the sweep would stay on word 0 for ever.
  std::uint32_t stride;
};

class DspDecodeSweep : public ::testing::TestWithParam<DspWordSweep> {};

// The largest 24-bit word, typed like the loop variable because std::min needs both arguments to
// be of one type.
constexpr std::uint32_t kDspLastFirstWord = 0xFFFFFF;

TEST_P(DspDecodeSweep, EveryFirstWordDecodesToACoherentRecord) {
  constexpr std::uint32_t kSecond = 0xA5C3E1;
  constexpr std::uint32_t kThird = 0x5A3C1E;
  const std::uint32_t stride = GetParam().stride;
  // The loop has no condition of its own. std::min clamps the step to the last word, and the break
  // at the bottom ends the loop there. With stride 257 the word after 0xFFFF00 would be 0x1000001,
  // so it becomes 0xFFFFFF.
  for (std::uint32_t word = 0;; word = std::min(word + stride, kDspLastFirstWord)) {
    const std::uint32_t window[3] = {word, kSecond, kThird};
    for (std::size_t count = 1; count <= 3; ++count) {
      // The array always holds three words and the span hides those past count. A decoder that
      // took a hidden word would store a non-zero value where expect_frame wants zero.
      const DspInstruction r = decode_dsp_instruction(std::span(window, count), 7);
      // Full windows get the whole check for each word visited. Shorter windows get it only for
      // low byte 0x5A, which is one word in 256 at stride 1; the rest get the brief test below.
      if (count == 3 || (word & 0xFFu) == 0x5Au) {
        expect_frame(r, word, kSecond, kThird, count);
        if (::testing::Test::HasFatalFailure()) return;
      } else {
        ASSERT_TRUE(r.word_count >= 1 && r.word_count <= 3 && r.opcode == word) << word;
      }
    }
    if (word == kDspLastFirstWord) break;
  }
}

INSTANTIATE_TEST_SUITE_P(Whole, DspDecodeSweep, ::testing::Values(DspWordSweep{"every_first_word", 1}),
                         [](const auto& param_info) { return std::string(param_info.param.label); });
INSTANTIATE_TEST_SUITE_P(Quick, DspDecodeSweep, ::testing::Values(DspWordSweep{"every_257th_word_and_the_last", 257}),
                         [](const auto& param_info) { return std::string(param_info.param.label); });

TEST(DspDecode, DecodingIsRepeatable) {
  // The step is odd, so the low byte runs through all its values. The loop visits 4,094 words, the
  // last being 4093 * 0x1003 = 0xFFFFF7.
  for (std::uint32_t word = 0; word < (1u << 24); word += 0x1003) {
    const std::uint32_t window[3] = {word, 0x123456, 0x654321};
    // Compares whole records, not dumps, so a field that dump leaves out would count too if it
    // differed between the calls.
    ASSERT_EQ(decode_dsp_instruction(window, 9), decode_dsp_instruction(window, 9)) << word;
  }
}

TEST(DspDecode, MemoryMoveFillsTheNextFreeSlotOnly) {
  DspInstruction r;
  // The result tells whether the move used the extension word: false for the short address in
  // 0x56BF00, true for the immediate in 0x56F400.
  EXPECT_FALSE(decode_memory_move(0x56BF00, 0, r));
  EXPECT_EQ(r.move_count, 1);
  EXPECT_TRUE(decode_memory_move(0x56F400, 0x000777, r));
  EXPECT_EQ(r.move_count, 2);
  EXPECT_EQ(testing::dump_move(r.moves[1]), "#$000777>A");
  // Both slots are taken now. 0x4E8000 is a valid move, as its row in kParallel shows, so it is
  // the full record that makes the next call change nothing, move_count included.
  const DspInstruction before = r;
  decode_memory_move(0x4E8000, 0, r);
  EXPECT_EQ(r, before);
}

}  // namespace
}  // namespace vq::dsp56k
