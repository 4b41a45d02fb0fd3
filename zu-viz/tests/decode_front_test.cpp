// The decoding front: Line-A calls, re-decoding of 68020+ forms whatever the
// run's model, bit-field lengths, the address-keyed decode helpers and the
// record the timing model reads.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "input/decode_front.hpp"
#include "core/dis_options.hpp"
#include "input/data_like.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {
namespace {

namespace m = vq::m68k;
using Bytes = std::vector<std::uint8_t>;

// Used as the load address of every decode that goes through front(). It is even, as 68000
// instruction addresses must be, and non-zero, so an address field left at its default cannot pass
// for one that was filled in.
constexpr std::uint32_t kAt = 0x2000;

// ColdFire is left out on purpose: the front treats it differently, and its cases are tested
// separately below.
const m::CpuModel kClassicModels[] = {m::CpuModel::M68000, m::CpuModel::M68010,
                                      m::CpuModel::M68020, m::CpuModel::M68030,
                                      m::CpuModel::M68040, m::CpuModel::M68060};

// Runs one instruction's bytes through the front as if they were the whole text. The vector's end
// is also the end of the input, so a short vector tests a cut instruction. The FPU defaults to
// none; only tests that decode floating-point words need to pass one.
m::DecodedInstruction front(const Bytes& b, m::CpuModel cpu,
                            m::FpuKind fpu = m::FpuKind::None) {
  return decode_insn_at(b, kAt, cpu, fpu);
}

TEST(DecodeFrontLineA, FirstSixteenWordsAreCallsOnEveryClassicModel) {
  struct Case {
    Bytes bytes;
    std::uint32_t call;
  };
  // The call number is the low nibble of the word: $A00A gives 10 and $A00F gives 15. The last
  // case has an RTS behind the call, which must not be taken into the record.
  const Case cases[] = {{{0xA0, 0x0A}, 10}, {{0xA0, 0x00}, 0}, {{0xA0, 0x0F, 0x4E, 0x75}, 15}};
  for (const auto cpu : kClassicModels) {
    for (const auto& c : cases) {
      const auto insn = front(c.bytes, cpu);
      // Built once and streamed into each check, since a failing line alone would not tell which
      // model and word of the nested loops it came from.
      const auto where = ::testing::Message() << "model " << static_cast<int>(cpu) << " call "
                                              << c.call;
      EXPECT_EQ(insn.mnemonic, "LINEA") << where;
      EXPECT_EQ(insn.operands[0], m::Operand(m::Immediate{c.call})) << where;
      EXPECT_TRUE(insn.operands[1].empty()) << where;
      EXPECT_EQ(insn.length, 2) << where;
      EXPECT_EQ(insn.bytes[0], c.bytes[0]) << where;
      EXPECT_EQ(insn.bytes[1], c.bytes[1]) << where;
      // Bytes past the instruction's length stay zero. Only the case with the RTS behind it can
      // really fail here: a copy of all available input would leave $4E in this place.
      EXPECT_EQ(insn.bytes[2], 0) << where;
      EXPECT_EQ(insn.address, kAt) << where;
      EXPECT_EQ(insn.mnemonic_class, m::MnemonicClass::ALine) << where;
      EXPECT_EQ(size_code(insn), kSizeNone) << where;
      EXPECT_EQ(insn.status, m::kStatusComplete) << where;
    }
  }
}

// Marks the borders of the rule for calls. $A010 is the first word above the sixteen, $AFFF the
// last Line-A word, and a single $A0 is not yet a word. ColdFire gets no LINEA even for $A00A,
// which is a call on the other models.
TEST(DecodeFrontLineA, OtherWordsAndColdFireGoToTheDecoder) {
  struct Case {
    std::string_view what;
    Bytes bytes;
    m::CpuModel cpu;
  };
  const Case cases[] = {
      {"$A00A under ColdFire", {0xA0, 0x0A}, m::CpuModel::ColdFire},
      {"$A010", {0xA0, 0x10}, m::CpuModel::M68000},
      {"$AFFF", {0xAF, 0xFF}, m::CpuModel::M68030},
      {"one byte of a Line-A word", {0xA0}, m::CpuModel::M68000},
  };
  for (const auto& c : cases) {
    const auto insn = front(c.bytes, c.cpu);
    EXPECT_NE(insn.mnemonic, "LINEA") << c.what;
    // The expectation is taken from the plain decoder rather than written out, so the test states
    // only that the front adds nothing of its own for these words.
    const auto plain = pack_decoded_insn(c.bytes, kAt, c.cpu, m::FpuKind::None);
    EXPECT_EQ(insn.mnemonic, plain.mnemonic) << c.what;
    EXPECT_EQ(insn.length, plain.length) << c.what;
    EXPECT_EQ(insn.mnemonic_class, plain.mnemonic_class) << c.what;
  }
}

// The 68000 and 68010 have no bit-field instructions, so a complete BFEXTU on them shows that the
// run's model was set aside.
TEST(DecodeFrontBitField, DecodedThroughThe68030WithTheWholeOperandCounted) {
  struct Case {
    std::string_view what;
    Bytes bytes;
    std::uint8_t length;
  };
  // Each length is the opcode word, the bit-field word and the address extension: 2+2+2 = 6 for a
  // 16-bit displacement, 2+2+4 = 8 for a long absolute address, and 2+2 = 4 for a register. In the
  // bit-field word $1108, bits 14-12 name D1, bits 10-6 give offset 4 and bits 4-0 give width 8.
  const Case cases[] = {
      {"BFEXTU (d16,A0){4:8},D1", {0xE9, 0xE8, 0x11, 0x08, 0x00, 0x10}, 6},
      {"BFEXTU (xxx).L{4:8},D1", {0xE9, 0xF9, 0x11, 0x08, 0x00, 0x01, 0x00, 0x00}, 8},
      {"BFEXTU D0{4:8},D1", {0xE9, 0xC0, 0x11, 0x08}, 4},
  };
  for (const auto cpu : {m::CpuModel::M68000, m::CpuModel::M68010, m::CpuModel::M68060}) {
    for (const auto& c : cases) {
      const auto insn = front(c.bytes, cpu);
      EXPECT_EQ(insn.mnemonic, "BFEXTU") << c.what;
      EXPECT_EQ(insn.mnemonic_class, m::MnemonicClass::Bfextu) << c.what;
      EXPECT_EQ(insn.length, c.length) << c.what;
      EXPECT_EQ(insn.status, m::kStatusComplete) << c.what;
      // The stored bytes must reach as far as the length says, so the displacement or address at
      // the end is compared too, not just the two leading words.
      for (std::size_t i = 0; i < c.bytes.size(); ++i) {
        EXPECT_EQ(insn.bytes[i], c.bytes[i]) << c.what << " byte " << i;
      }
    }
  }
}

TEST(DecodeFrontBitField, InputShorterThanTheInstructionIsNoInstruction) {
  const Bytes whole{0xE9, 0xE8, 0x11, 0x08, 0x00, 0x10};
  // Cuts the six-byte form to 2, 3, 4 and 5 bytes. At 4 the opcode and bit-field words are both
  // whole and only the displacement is missing, so a length that left out the address extension
  // would wrongly accept it. One byte alone has its own test.
  for (std::size_t have = 2; have < whole.size(); ++have) {
    const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(have));
    const auto insn = front(cut, m::CpuModel::M68000);
    EXPECT_NE(insn.status, m::kStatusComplete) << have << " bytes";
  }
}

TEST(DecodeFrontRedecode, FullFormatIndexWordsAndLongMulDivUseThe68030) {
  // Bit 8 of an index word tells the formats apart: $0C10 has it clear and is brief, $0D30 has it
  // set and is full. The low bits of $0D30 also announce a long base displacement, hence the four
  // bytes after it. The index word is not always the second word: immediates, source extensions
  // and the MOVEM mask come first. The "odd byte" cases put $0100 there, which has bit 8 set and
  // would look like a full index word if the wrong position were examined.
  struct Case {
    std::string_view what;
    Bytes bytes;
    bool redecoded;
  };
  // D0.L*4 in a brief index word: the 68000 ignores the scale, the 68030 not.
  const Case cases[] = {
      {"MOVE.L (16,A0,D0.L*4),D0 brief", {0x20, 0x30, 0x0C, 0x10}, false},
      {"MOVE.L (bd.L,A0,D0.L*4),D0 full", {0x20, 0x30, 0x0D, 0x30, 0x00, 0x00, 0x00, 0x10}, true},
      {"MOVE.L D0,(bd.L,A0,D0.L*4) full", {0x21, 0x80, 0x0D, 0x30, 0x00, 0x00, 0x00, 0x10}, true},
      {"MOVE.L #imm,(bd.L,A0,D0.L*4) full",
       {0x21, 0xBC, 0x12, 0x34, 0x56, 0x78, 0x0D, 0x30, 0x00, 0x00, 0x00, 0x10},
       true},
      {"MOVE.L #$01000000,(4,A0,D0.L*4) brief behind an odd immediate byte",
       {0x21, 0xBC, 0x01, 0x00, 0x00, 0x00, 0x0C, 0x04},
       false},
      {"MOVE.W #$0100,(4,A0,D0.L*4) brief behind an odd immediate byte",
       {0x31, 0xBC, 0x01, 0x00, 0x0C, 0x04},
       false},
      {"MOVE.L (4,A0),(bd.L,A1,D0.L*4) full",
       {0x23, 0xA8, 0x00, 0x04, 0x0D, 0x30, 0x00, 0x00, 0x00, 0x10},
       true},
      {"MOVEM.L D0-D7,(bd.L,A0,D0.L*4) full",
       {0x48, 0xF0, 0x00, 0xFF, 0x0D, 0x30, 0x00, 0x00, 0x00, 0x10},
       true},
      {"MOVEM.L A0,(4,A0,D0.L*4) brief behind an odd mask byte",
       {0x48, 0xF0, 0x01, 0x00, 0x0C, 0x04},
       false},
      {"MULU.L D0,D1", {0x4C, 0x00, 0x10, 0x00}, true},
      {"DIVS.L (A0),D1", {0x4C, 0x50, 0x18, 0x01}, true},
  };
  for (const auto& c : cases) {
    const auto got = front(c.bytes, m::CpuModel::M68000);
    // The expected record comes from the decoder under the model that should have been used, and
    // the other record from the model that should not.
    const auto want = pack_decoded_insn(
        c.bytes, kAt, c.redecoded ? m::CpuModel::M68030 : m::CpuModel::M68000, m::FpuKind::None);
    const auto other = pack_decoded_insn(
        c.bytes, kAt, c.redecoded ? m::CpuModel::M68000 : m::CpuModel::M68030, m::FpuKind::None);
    // Guards the test itself. If both models gave the same record, the checks below would pass
    // whichever one the front picked.
    ASSERT_FALSE(want.operands == other.operands && want.length == other.length &&
                 want.mnemonic == other.mnemonic)
        << c.what << ": the two models must disagree for this case to tell anything";
    EXPECT_EQ(got.mnemonic, want.mnemonic) << c.what;
    EXPECT_EQ(got.length, want.length) << c.what;
    EXPECT_EQ(got.operands, want.operands) << c.what;
    EXPECT_EQ(got.status, m::kStatusComplete) << c.what;
  }
}

TEST(DecodeFrontRedecode, ColdFireKeepsItsOwnModel) {
  // MULU.L exists on ColdFire; a full-format index word does not.
  const Bytes mulu{0x4C, 0x00, 0x10, 0x00};
  // The same bytes are re-decoded through the 68030 when the run is a 68000, so this shows that
  // the exception hangs on the model and not on the bytes.
  const Bytes full{0x20, 0x30, 0x0D, 0x30, 0x00, 0x00, 0x00, 0x10};
  for (const Bytes& b : {mulu, full}) {
    const auto got = front(b, m::CpuModel::ColdFire);
    const auto want = pack_decoded_insn(b, kAt, m::CpuModel::ColdFire, m::FpuKind::None);
    EXPECT_EQ(got.mnemonic, want.mnemonic);
    EXPECT_EQ(got.length, want.length);
    EXPECT_EQ(got.operands, want.operands);
    // Status is compared with the decoder's own answer instead of with "complete", so the test
    // holds whether or not ColdFire accepts the bytes.
    EXPECT_EQ(got.status, want.status);
  }
}

TEST(DecodeFront, OneByteGoesToTheDecoderAlone) {
  // $E9 and $4C are the high bytes of the bit-field and long multiply/divide opcodes used above.
  // The second byte is needed to recognise those forms, so a front that looked for it here would
  // read past the input.
  for (const Bytes& b : {Bytes{0x4E}, Bytes{0xE9}, Bytes{0x4C}}) {
    const auto got = front(b, m::CpuModel::M68000);
    const auto want = pack_decoded_insn(b, kAt, m::CpuModel::M68000, m::FpuKind::None);
    EXPECT_EQ(got.mnemonic, want.mnemonic);
    EXPECT_EQ(got.length, want.length);
    EXPECT_NE(got.status, m::kStatusComplete);
  }
}

TEST(DecodeFrontClosures, AnswerOnlyInsideTheImage) {
  // Five bytes at $10000: a NOP, the call $A00A and half a word. The last valid address is
  // therefore $10004, where one byte remains.
  const Bytes image{0x4E, 0x71, 0xA0, 0x0A, 0x4E};
  const CodeImage code{0x10000, image};
  const DisOptions options = default_dis_options();
  struct Case {
    std::uint32_t address;
    bool any;    // decode_at_with_models / _with_options / decode_converted_at
    bool plain;  // decode_plain_at: two bytes must remain
  };
  // The half word at $10004 separates the helpers: three of them answer for a single remaining
  // byte, and decode_plain_at does not. Addresses below the base must be refused too: $0FFFF minus
  // $10000 wraps to a huge offset in 32 bits, and must not be used as an index.
  const Case cases[] = {
      {0x0FFFF, false, false}, {0x10000, true, true},  {0x10002, true, true},
      {0x10004, true, false},  {0x10005, false, false}, {0xFFFFFFFF, false, false},
      {0x00000000, false, false},
  };
  for (const auto& c : cases) {
    const auto at = ::testing::Message() << "address " << c.address;
    const auto with_models = decode_at_with_models(code, c.address, m::CpuModel::M68000,
                                                   m::FpuKind::None);
    // Having a value means only that the address lies in the image. At $10004 there is a record
    // although one byte cannot hold an instruction.
    EXPECT_EQ(with_models.has_value(), c.any) << at;
    EXPECT_EQ(decode_at_with_options(code, c.address, options).has_value(), c.any) << at;
    EXPECT_EQ(decode_converted_at(code, c.address, options).has_value(), c.any) << at;
    EXPECT_EQ(decode_plain_at(code, c.address).has_value(), c.plain) << at;
    if (with_models) {
      EXPECT_EQ(with_models->address, c.address) << at;
    }
  }
  // The same address read in two ways: the helper with models goes through the front and reports
  // the call, while the plain helper shows what comes out without the front's Line-A rule.
  EXPECT_EQ(decode_at_with_models(code, 0x10002, m::CpuModel::M68000, m::FpuKind::None)->mnemonic,
            "LINEA");
  EXPECT_NE(decode_plain_at(code, 0x10002)->mnemonic, "LINEA");
  EXPECT_EQ(decode_at_with_options(code, 0x10000, options)->mnemonic, "NOP");
}

TEST(DecodeFrontClosures, ImageAtTheTopOfTheAddressSpace) {
  const Bytes image{0x4E, 0x71};
  // The image ends exactly at 2^32, so base plus size wraps to 0 in 32-bit arithmetic. A bounds
  // test written as "address < base + size" in that width would refuse every address here.
  const CodeImage code{0xFFFFFFFE, image};
  EXPECT_TRUE(decode_plain_at(code, 0xFFFFFFFE).has_value());
  EXPECT_TRUE(
      decode_at_with_models(code, 0xFFFFFFFF, m::CpuModel::M68000, m::FpuKind::None).has_value());
  // One byte remains at the last address: enough for the helper with models above, too little for
  // the plain one.
  EXPECT_FALSE(decode_plain_at(code, 0xFFFFFFFF).has_value());
  EXPECT_FALSE(decode_plain_at(code, 0xFFFFFFFD).has_value());
}

// The timing record splits the operand size in two. Class 0 holds integer sizes with index 0, 1, 2
// for byte, word and long; class 1 holds floating-point sizes with single at 0 and double at 1;
// class 2 stands for no size. An index means nothing without its class: MOVE.W and FADD.D both
// carry 1.
TEST(DecodeFrontTiming, ConvertedRecordCarriesSizeAsClassAndIndex) {
  struct Case {
    std::string_view what;
    Bytes bytes;
    std::uint8_t size_class;
    std::uint8_t size_index;
  };
  const Case cases[] = {
      {"MOVE.B D0,D1", {0x12, 0x00}, 0, 0},
      {"MOVE.W D0,D1", {0x32, 0x00}, 0, 1},
      {"MOVE.L D0,D1", {0x22, 0x00}, 0, 2},
      {"FMOVE.S D0,FP0", {0xF2, 0x00, 0x44, 0x00}, 1, 0},
      {"FADD.D (A0),FP0", {0xF2, 0x10, 0x54, 0x22}, 1, 1},
      {"NOP", {0x4E, 0x71}, 2, 0},
  };
  for (const auto& c : cases) {
    // The FPU has to be named here, because the table contains FMOVE and FADD.
    const auto insn = front(c.bytes, m::CpuModel::M68030, m::FpuKind::M68882);
    ASSERT_EQ(insn.status, m::kStatusComplete) << c.what;
    const TimingRecord rec = convert_decoded_instruction(insn);
    EXPECT_EQ(rec.size_class, c.size_class) << c.what;
    EXPECT_EQ(rec.size_index, c.size_index) << c.what;
    // From here on the fields must come through the conversion unchanged; only the size is
    // expressed in another way.
    EXPECT_EQ(rec.operands, insn.operands) << c.what;
    EXPECT_EQ(rec.mnemonic, insn.mnemonic) << c.what;
    EXPECT_EQ(rec.address, kAt) << c.what;
    EXPECT_EQ(rec.bytes, insn.bytes) << c.what;
    EXPECT_EQ(rec.length, insn.length) << c.what;
    EXPECT_EQ(rec.mnemonic_class, insn.mnemonic_class) << c.what;
  }
}

TEST(DecodeFrontTiming, ClassesAndModelsWithoutCycleCosts) {
  using C = m::MnemonicClass;
  // Coverage depends on class and model together. NOP and MOVE are covered on the 68000 and 68060
  // rows but not on ColdFire, while Illegal, BKPT, CAS, MOVE16, MOVCLR and Line-F are not covered
  // on the models given. Line-A differs from Line-F in that it is covered.
  struct Case {
    C cls;
    m::CpuModel cpu;
    bool covered;
  };
  const Case cases[] = {
      {C::Nop, m::CpuModel::M68000, true},     {C::Nop, m::CpuModel::ColdFire, false},
      {C::Move, m::CpuModel::ColdFire, false}, {C::Move, m::CpuModel::M68060, true},
      {C::Illegal, m::CpuModel::M68000, false}, {C::Bkpt, m::CpuModel::M68020, false},
      {C::Rtd, m::CpuModel::M68020, true},      {C::Trapcc, m::CpuModel::M68020, true},
      {C::Cas, m::CpuModel::M68020, false},     {C::Move16, m::CpuModel::M68040, false},
      {C::Movclr, m::CpuModel::M68030, false},  {C::ALine, m::CpuModel::M68000, true},
      {C::FLine, m::CpuModel::M68030, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(timing_covers(c.cls, c.cpu), c.covered)
        << m::class_name(c.cls) << " on model " << static_cast<int>(c.cpu);
  }
}

// The query answers the model's total for what it prices and nothing for
// the processor and the families it does not price; Line-A calls, made by
// this front, are priced as traps.
TEST(DecodeFrontTiming, CycleCountQuery) {
  // An empty cycles value means "no price", which callers must keep apart from a cost of zero. As
  // an example of a total, MOVE.L (A0),(A1) on the 68000 takes one opcode fetch, two word reads
  // and two word writes, five bus cycles of 4 clocks each, which makes 20.
  struct Case {
    const char* what;
    Bytes bytes;
    m::CpuModel cpu;
    std::optional<std::uint32_t> cycles;
  };
  const Case cases[] = {
      {"MOVE.L (A0),(A1)", {0x22, 0x90}, m::CpuModel::M68000, 20},
      {"MOVE.L D0,-(A1) on the 68010", {0x23, 0x00}, m::CpuModel::M68010, 14},
      {"RTS on the 68030", {0x4E, 0x75}, m::CpuModel::M68030, 4},
      {"LINEA #0", {0xA0, 0x00}, m::CpuModel::M68000, 34},
      {"MOVE.L (A0),(A1) on ColdFire", {0x22, 0x90}, m::CpuModel::ColdFire, std::nullopt},
      {"MOVE16 (A0)+,(A1)+", {0xF6, 0x20, 0x90, 0x00}, m::CpuModel::M68040, std::nullopt},
      {"BKPT #1", {0x48, 0x49}, m::CpuModel::M68020, std::nullopt},
  };
  for (const auto& c : cases) {
    // The ColdFire row is decoded as a 68000 instruction and only then priced for ColdFire. That
    // way the empty answer must come from the cost query and cannot be the result of a failed
    // decode.
    const auto insn = front(c.bytes, c.cpu == m::CpuModel::ColdFire ? m::CpuModel::M68000 : c.cpu);
    ASSERT_EQ(insn.status, m::kStatusComplete) << c.what;
    EXPECT_EQ(instruction_cycle_count(insn, c.cpu), c.cycles) << c.what;
  }
}

TEST(SmallFunctions, InsideInstruction) {
  vq::m68k::DecodedInstruction insn;
  insn.address = 0x100;
  // Both ends are excluded: with address $100 and length 4 only $101 to $103 are inside. The start
  // is where the instruction may properly be entered, and $104 already belongs to the next one.
  // The length is passed as an argument; the record's own length is not set here.
  EXPECT_FALSE(inside_instruction(insn, 4, 0x100));
  EXPECT_TRUE(inside_instruction(insn, 4, 0x103));
  EXPECT_FALSE(inside_instruction(insn, 4, 0x104));
  EXPECT_FALSE(inside_instruction(insn, 4, 0x0FF));
}

TEST(SmallFunctions, MnemonicHeadAndWholeText) {
  // The texts are cut from a longer buffer, as the decoder's static texts
  // lie side by side: a test that read past a text's end would find the
  // head in the bytes that follow it ("MOV" is followed by "E").
  constexpr std::string_view kBuffer = "MOVEMOVEQ";
  const std::string_view move = kBuffer.substr(0, 4);
  // The second row is the text "MOVEQ", which begins with both heads yet is not the whole text
  // "MOVE". The third is "MOV" with an "E" directly behind it in the buffer. Comparison is by
  // exact case.
  struct Case {
    const char* what;
    std::string_view mnemonic;
    bool begins_move;
    bool begins_moveq;
    bool is_move;
  } cases[] = {
      {"the head itself", move, true, false, true},
      {"a longer mnemonic", kBuffer.substr(4), true, true, false},
      {"one letter short", move.substr(0, 3), false, false, false},
      {"differs in the last letter", "MOVA", false, false, false},
      {"lower case", "move", false, false, false},
      {"empty", "", false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(mnemonic_begins(c.mnemonic, "MOVE"), c.begins_move);
    EXPECT_EQ(mnemonic_begins(c.mnemonic, "MOVEQ"), c.begins_moveq);
    EXPECT_EQ(mnemonic_is(c.mnemonic, "MOVE"), c.is_move);
  }
}

}  // namespace
}  // namespace zuviz

namespace zuviz {
namespace {

// Every first word with the extension words after it: the record keeps the
// decode's length exactly where the decode is quiet, nothing elsewhere, and
// nothing at an odd address or outside its text.
TEST(DecodeFrontQuietSteps, KeepsTheLengthOfEveryQuietFirstWord) {
  // Gives every first word enough extension words to decode. Its 22 bytes and the 2 of the first
  // word must add up to kBlock, or the offsets computed below no longer hit the first words. The
  // even block size keeps each of them on an even address.
  const Bytes tail = {0x00, 0x04, 0x4E, 0x75, 0x12, 0x34, 0x00, 0x08, 0x4E, 0x71, 0x00, 0x00,
                      0x4E, 0x75, 0x01, 0x00, 0x4E, 0x75, 0x00, 0x02, 0x00, 0x00};
  constexpr std::size_t kBlock = 24;
  Bytes text;
  for (std::uint32_t w = 0; w < 0x10000; ++w) {
    text.push_back(static_cast<std::uint8_t>(w >> 8));
    text.push_back(static_cast<std::uint8_t>(w));
    text.insert(text.end(), tail.begin(), tail.end());
  }
  const std::uint32_t base = 0x40000;
  for (const auto cpu : {m::CpuModel::M68000, m::CpuModel::M68030}) {
    // One record covers the whole text of 65536 blocks, 1.5 MiB, and is filled step by step
    // through note(), so an entry that spilled into a later block would show up there.
    QuietSteps steps(text, base, cpu, m::FpuKind::M68881);
    int quiet = 0;
    for (std::uint32_t w = 0; w < 0x10000; ++w) {
      const std::size_t at = std::size_t{w} * kBlock;
      const auto address = static_cast<std::uint32_t>(base + at);
      const auto insn = decode_insn_at(std::span<const std::uint8_t>(text).subspan(at), address, cpu,
                                       m::FpuKind::M68881);
      steps.note(insn);
      const bool q = is_quiet_step(insn);
      // note() is called for every decode, quiet or not. The record itself must drop the ones that
      // are not quiet and answer 0 for them.
      ASSERT_EQ(steps.length_at(address), q ? insn.length : 0) << "word " << w;
      ASSERT_EQ(steps.length_at(address + 1), 0) << "word " << w;
      quiet += q;
    }
    // Registers, indirect and immediate forms make up most of the words.
    EXPECT_GT(quiet, 20000);
    // Just below the base and just past the end. The first gives a negative offset, which wraps if
    // computed unsigned; the second is $40000 + $180000 = $1C0000, one step beyond the last block.
    EXPECT_EQ(steps.length_at(base - 2), 0);
    EXPECT_EQ(steps.length_at(static_cast<std::uint32_t>(base + text.size())), 0);
  }
}

TEST(DecodeFrontQuietSteps, QuietMeansNoFlowAndNoAddress) {
  // Quiet needs a complete decode, no change of flow, and no operand that gives an address in the
  // text: PC-relative and absolute operands disqualify an instruction. An immediate moved to D0 is
  // quiet, but one pushed through -(A7) is not, even a small one like 38. TRAP #1 and PEA (A0)
  // count as quiet.
  struct Case {
    const char* what;
    Bytes bytes;
    bool quiet;
  } cases[] = {
      {"MOVEQ #1,D0", {0x70, 0x01}, true},
      {"ADDQ.L #4,A7", {0x58, 0x8F}, true},
      {"MOVE.L D0,(A1)+", {0x22, 0xC0}, true},
      {"MOVE.W 4(A6),D1", {0x32, 0x2E, 0x00, 0x04}, true},
      {"MOVE.L #$12345678,D0", {0x20, 0x3C, 0x12, 0x34, 0x56, 0x78}, true},
      {"BNE.S", {0x66, 0x02}, false},
      {"BSR.S", {0x61, 0x02}, false},
      {"BRA.S", {0x60, 0x02}, false},
      {"DBF D0", {0x51, 0xC8, 0xFF, 0xFE}, false},
      {"RTS", {0x4E, 0x75}, false},
      {"RTE", {0x4E, 0x73}, false},
      {"JMP (A0)", {0x4E, 0xD0}, false},
      {"JSR (A0)", {0x4E, 0x90}, false},
      {"LEA 6(PC),A0", {0x41, 0xFA, 0x00, 0x06}, false},
      {"MOVE.W $4(PC,D0.W),D1", {0x32, 0x3B, 0x00, 0x04}, false},
      {"MOVE.L D0,$70.W", {0x21, 0xC0, 0x00, 0x70}, false},
      {"MOVE.L #h,-(A7)", {0x2F, 0x3C, 0x00, 0x01, 0x00, 0x20}, false},
      {"MOVE.W #38,-(A7)", {0x3F, 0x3C, 0x00, 0x26}, false},
      {"PEA (A0)", {0x48, 0x50}, true},
      {"TRAP #1", {0x4E, 0x41}, true},
      {"a word that does not decode", {0x4E, 0x7A}, false},
      {"cut short", {0x20, 0x3C, 0x12}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_quiet_step(front(c.bytes, m::CpuModel::M68000)), c.quiet) << c.what;
  }
}

// The record serves the very bytes it was made of, at its base and with its
// models, and nothing once released.
TEST(DecodeFrontQuietSteps, ServesOnlyItsOwnBytesBaseAndModels) {
  const Bytes text = {0x70, 0x01, 0x4E, 0x71, 0x4E, 0x75, 0x4E, 0x71};
  // Equal bytes in other storage. Since the record must serve text and refuse copy, it has to go
  // by where the bytes lie and not by their contents.
  const Bytes copy = text;
  const std::span<const std::uint8_t> span(text);
  QuietSteps steps(text, kAt, m::CpuModel::M68000, m::FpuKind::None);
  EXPECT_FALSE(QuietSteps().serves(text, kAt, m::CpuModel::M68000, m::FpuKind::None));
  EXPECT_TRUE(steps.serves(text, kAt, m::CpuModel::M68000, m::FpuKind::None));
  EXPECT_FALSE(steps.serves(copy, kAt, m::CpuModel::M68000, m::FpuKind::None));
  // Same start but a shorter span: the length is part of the match. The next three lines change
  // the base, the CPU and the FPU one at a time, so each is shown to matter by itself.
  EXPECT_FALSE(steps.serves(span.first(6), kAt, m::CpuModel::M68000, m::FpuKind::None));
  EXPECT_FALSE(steps.serves(text, kAt + 2, m::CpuModel::M68000, m::FpuKind::None));
  EXPECT_FALSE(steps.serves(text, kAt, m::CpuModel::M68020, m::FpuKind::None));
  EXPECT_FALSE(steps.serves(text, kAt, m::CpuModel::M68000, m::FpuKind::M68881));
  // An entry is made before the release, so that the 0 read afterwards proves it was dropped and
  // not merely never noted.
  steps.note(decode_insn_at(span, kAt, m::CpuModel::M68000, m::FpuKind::None));
  EXPECT_EQ(steps.length_at(kAt), 2);
  steps.release();
  EXPECT_FALSE(steps.serves(text, kAt, m::CpuModel::M68000, m::FpuKind::None));
  EXPECT_EQ(steps.length_at(kAt), 0);
}

}  // namespace
}  // namespace zuviz
