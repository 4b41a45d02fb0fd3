#include "vq/dsp56k/encode.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "record_dump.hpp"
#include "vq/dsp56k/decode.hpp"
#include "vq/dsp56k/text.hpp"

namespace vq::dsp56k {
namespace {

std::vector<std::uint32_t> words_of(const DspInstruction& r) {
  const auto w = encode_dsp_instruction(r);
  if (!w) return {0xDEAD0000u | static_cast<std::uint32_t>(w.error().kind)};
  return *w;
}

DspInstruction decode(const std::vector<std::uint32_t>& words) { return decode_dsp_instruction(words, 0x40); }

// Words whose records encode back to the same words: the canonical forms,
// among them the words an assembler writes for the source in comments.
const std::vector<std::uint32_t> kCanonical[] = {
    {0x00000C},            // rts
    {0x00008C},            // enddo
    {0x000005},            // illegal
    {0x0C0123},            // jmp <$123
    {0x0D0123},            // jsr <$123
    {0x0AF080, 0x000123},  // jmp $123
    {0x0BE080},            // jsr (r0)
    {0x0AE0A2},            // jne (r0)
    {0x060380, 0x000042},  // do #$3,L1
    {0x06C420},            // rep x0
    {0x0618A5},            // rep #$518
    {0x00FEB8},            // andi #$fe,mr
    {0x0000FA},            // ori #0,omr
    {0x20008C},            // mpy -x0,x0,b
    {0xF09813},            // clr a x:(r0)+,x0 y:(r4)+,y0
    {0x032041},            // tne x0,a r0,r1
    {0x044B12},            // lua (r3)+n3,r2
    {0x0AA983, 0x000040},  // jclr #3,x:<<$ffe9,*
    {0x084420},            // movep x:<<$ffe0,x0
    {0x321200},            // move #<$12,r2
    {0x56BF00},            // move x:<$3f,a
    {0x05FFA0},            // movec #$ff,m0
    {0x56F400, 0x123456},  // move #$123456,a
    {0x200000},
    {0x200013},
    {0x205B00},
    {0x4A8500},
    {0x48F000, 0x001234},
    {0x11A000},
    {0x1B5900},
    {0x08A013},
    {0x0A0005},
    {0x0AF96D},
    {0x07120E},
    {0x07F084, 0x001234},
    {0x053F60},
    {0x05F421, 0xFFFFFF},
    {0x08D860},
    {0x09F4BF, 0x000007},
    {0x0845BF},
    {0x018078},
    {0x01DD1D},
};

TEST(DspEncoder, CanonicalWordsEncodeToThemselves) {
  for (const auto& w : kCanonical) EXPECT_EQ(words_of(decode(w)), w) << fmt::format("${:06X}", w[0]);
}

TEST(DspEncoder, RecordsTheDecoderWouldNotMake) {
  // A long absolute jump given as a short absolute address takes the long
  // form; DO and REP take their words; MOVEC of -1.
  DspInstruction jmp = decode({0x0AF080, 0x000123});
  std::get<DspJumpOperands>(jmp.operands).target = {DspEaMode::ShortAbsolute, 0, 0x12};
  EXPECT_EQ(words_of(jmp), (std::vector<std::uint32_t>{0x0AF080, 0x000012}));
  DspInstruction movec = decode({0x05FFA0});
  std::get<DspControlMoveOperands>(movec.operands).other.value = 0xFFFFFFFF;
  EXPECT_EQ(words_of(movec), (std::vector<std::uint32_t>{0x05F420, 0x00FFFF}));
  DspInstruction big = decode({0x05FFA0});
  std::get<DspControlMoveOperands>(big.operands).other.value = 0x1234;
  EXPECT_EQ(words_of(big), (std::vector<std::uint32_t>{0x05F420, 0x001234}));
  // A parallel MOVE with no moves.
  DspInstruction none = decode({0x200000});
  EXPECT_EQ(words_of(none), (std::vector<std::uint32_t>{0x200000}));
}

TEST(DspEncoder, Refusals) {
  const auto error_of = [](const DspInstruction& r) {
    const auto w = encode_dsp_instruction(r);
    return w ? std::string("ok") : w.error().message();
  };
  const std::string invalid = "invalid operand for instruction";
  const std::string missing = "encoding not yet implemented";
  // Two X: moves.
  DspInstruction xy = decode({0xF09800});
  std::get<DspMemoryMove>(xy.moves[1]).space = kSpaceX;
  EXPECT_EQ(error_of(xy), invalid);
  // Both XY address registers in one half.
  xy = decode({0xF09800});
  std::get<DspMemoryMove>(xy.moves[1]).ea.n = 1;
  EXPECT_EQ(error_of(xy), invalid);
  // An L: move of X1 and A0.
  DspInstruction pair = decode({0x4A8500});
  std::get<DspLongPairMove>(pair.moves[0]).high = DspReg::X1;
  std::get<DspLongPairMove>(pair.moves[0]).low = DspReg::A0;
  EXPECT_EQ(error_of(pair), missing);
  // An invalid ALU byte, a register with no field code, MOVEP with two
  // moves.
  EXPECT_EQ(error_of(decode({0x200004})), invalid);
  DspInstruction x_reg = decode({0x084420});
  std::get<DspMemoryMove>(x_reg.moves[0]).reg = {DspReg::X, 0};
  EXPECT_EQ(error_of(x_reg), invalid);
  DspInstruction movep = decode({0x084420});
  movep.moves[1] = movep.moves[0];
  movep.move_count = 2;
  EXPECT_EQ(error_of(movep), missing);
  // A class II pair whose register move does not belong to its space.
  DspInstruction class2 = decode({0x08A013});
  std::get<DspRegisterMove>(class2.moves[1]).source = {DspReg::X0, 0};
  EXPECT_EQ(error_of(class2), invalid);
  // Tcc with a second pair that is not R to R, LUA to a data register.
  DspInstruction tcc = decode({0x032041});
  std::get<DspTransferOperands>(tcc.operands).destination2 = {DspReg::X0, 0};
  EXPECT_EQ(error_of(tcc), invalid);
  DspInstruction lua = decode({0x044B12});
  std::get<DspLoadAddressOperands>(lua.operands).destination = {DspReg::X0, 0};
  EXPECT_EQ(error_of(lua), invalid);
  // A DO whose count address needs the word the loop address takes.
  EXPECT_EQ(error_of(decode({0x067040, 0x000050, 0})), missing);
  EXPECT_EQ(fmt_dsp_encode_error({DspEncodeError::Kind::NotAvailable, DspModel::Dsp56004}),
            "instruction not available on DSP56004");
}

// The S bit of these forms tells X from Y only: a P operand has no form and
// must be refused, not written as X.
TEST(DspEncoder, PSpaceOperandsWithoutAPForm) {
  using Move = void (*)(DspInstruction&);
  struct PCase {
    const char* what;
    std::vector<std::uint32_t> words;  // the X or Y form, which encodes
    Move to_p;
  };
  const PCase cases[] = {
      {"do p:<$10", {0x061000, 0x000050},
       [](DspInstruction& r) { std::get<DspLoopOperands>(r.operands).source.space = kSpaceP; }},
      {"do p:(r0)+", {0x065840, 0x000050},
       [](DspInstruction& r) { std::get<DspLoopOperands>(r.operands).source.space = kSpaceP; }},
      {"rep p:<$10", {0x061020},
       [](DspInstruction& r) { std::get<DspRepeatOperands>(r.operands).source.space = kSpaceP; }},
      {"rep p:(r5)-n5", {0x064520},
       [](DspInstruction& r) { std::get<DspRepeatOperands>(r.operands).source.space = kSpaceP; }},
      {"bset #1,p:<$10", {0x0A1021},
       [](DspInstruction& r) { std::get<DspBitOperands>(r.operands).location.space = kSpaceP; }},
      {"bclr #0,p:(r0)+", {0x0A5800},
       [](DspInstruction& r) { std::get<DspBitOperands>(r.operands).location.space = kSpaceP; }},
      {"bchg #3,p:<<$ffe0", {0x0BA003},
       [](DspInstruction& r) { std::get<DspBitOperands>(r.operands).location.space = kSpaceP; }},
      {"jclr #0,p:<$10,$40", {0x0A1080, 0x000040},
       [](DspInstruction& r) { std::get<DspBitJumpOperands>(r.operands).location.space = kSpaceP; }},
      {"movec p:<$10,m0", {0x059020},
       [](DspInstruction& r) { std::get<DspControlMoveOperands>(r.operands).other.space = kSpaceP; }},
      {"movec p:(r0)+,m0", {0x05D820},
       [](DspInstruction& r) { std::get<DspControlMoveOperands>(r.operands).other.space = kSpaceP; }},
      {"movep p:<<$ffe3,x0", {0x084423},
       [](DspInstruction& r) { std::get<DspMemoryMove>(r.moves[0]).space = kSpaceP; }},
      {"movep x:<<$ffe3,p:$10", {0x0870A3, 0x000010},
       [](DspInstruction& r) { std::get<DspPeripheralToMemoryMove>(r.moves[0]).memory_space = kSpaceP; }},
      {"movep p:(r0)+,x:<<$ffe0", {0x08D8A0},
       [](DspInstruction& r) { std::get<DspToPeripheralMove>(r.moves[0]).source_space = kSpaceP; }},
      {"move y0,a a,p:(r0)+", {0x089800},
       [](DspInstruction& r) { std::get<DspMemoryMove>(r.moves[0]).space = kSpaceP; }},
  };
  for (const PCase& c : cases) {
    DspInstruction r = decode(c.words);
    ASSERT_EQ(words_of(r), c.words) << c.what << ": the X or Y form";
    c.to_p(r);
    const auto w = encode_dsp_instruction(r);
    ASSERT_FALSE(w.has_value()) << c.what << fmt::format(" gave ${:06X}", w->front());
    EXPECT_EQ(w.error().message(), "invalid operand for instruction") << c.what;
  }
}

TEST(DspEncoder, AluBytesAndRegisters) {
  EXPECT_TRUE(alu_byte_matches(decode_alu_byte(0x13), 0x13));
  EXPECT_FALSE(alu_byte_matches(decode_alu_byte(0x13), 0x1B));
  EXPECT_TRUE(same_dsp_register({DspReg::A, 0}, {DspReg::A, 5}));
  EXPECT_FALSE(same_dsp_register({DspReg::Rn, 1}, {DspReg::Rn, 2}));
  EXPECT_FALSE(same_dsp_register({DspReg::Raw, 1}, {DspReg::Raw, 2}));
  // Every valid ALU byte is the smallest byte of its part, or shares it
  // with a smaller one.
  for (unsigned b = 0; b < 256; ++b) {
    const DspAluPart part = decode_alu_byte(static_cast<std::uint8_t>(b));
    if (part.flag == kAluNone) continue;
    EXPECT_TRUE(alu_byte_matches(part, static_cast<std::uint8_t>(b))) << b;
  }
  DspInstruction r = decode({0x200013, 0x123456});
  EXPECT_EQ(collect_present_moves(r).size(), 0u);
  r = decode({0xF09800});
  ASSERT_EQ(collect_present_moves(r).size(), 2u);
  EXPECT_EQ(collect_present_moves(r)[0], &r.moves[0]);
}

// Every first word that decodes and has a text encodes to words that decode
// to the same record: the encoder writes the canonical word where the
// decoder ignores bits.
//
// `Whole` takes every 11th first word and expects more than a million of
// them checked; `Quick` every 1,067th (11 times 97), with the first and the
// last word, and expects more than half of its 15,725 checked, as the whole
// sweep checks more than half of its words (the optimised test stage runs `Whole`, the sanitizer stage `Quick`:
// cmake/vq.cmake).
struct DspEncodeSweep {
  const char* label;
  std::uint32_t stride;
  std::size_t at_least_checked;
  bool and_the_last = false;  // the last first word, which the stride may pass over
};

class DspEncoderSweep : public ::testing::TestWithParam<DspEncodeSweep> {};

TEST_P(DspEncoderSweep, RoundTripOverEveryFirstWord) {
  const DspEncodeSweep& sweep = GetParam();
  std::vector<std::uint32_t> words;
  for (std::uint32_t word = 0; word < (1u << 24); word += sweep.stride) words.push_back(word);
  if (sweep.and_the_last && words.back() != 0xFFFFFFu) words.push_back(0xFFFFFFu);
  std::size_t checked = 0;
  std::size_t refused = 0;
  for (const std::uint32_t word : words) {
    const std::uint32_t window[3] = {word, 0x001234, 0x00ABCD};
    const DspInstruction r = decode_dsp_instruction(window, 0x100);
    if (r.status != DspDecodeStatus::Decoded || dsp_instruction_plain_text(r).starts_with("DC ")) continue;
    const auto encoded = encode_dsp_instruction(r);
    if (!encoded) {
      ++refused;
      ASSERT_EQ(encoded.error().kind, DspEncodeError::Kind::NotImplemented) << fmt::format("${:06X}", word);
      continue;
    }
    ASSERT_EQ(encoded->size(), r.word_count == 3 ? 2u : std::size_t{r.word_count}) << fmt::format("${:06X}", word);
    std::vector<std::uint32_t> again = *encoded;
    for (std::size_t k = encoded->size(); k < 3; ++k) again.push_back(window[k]);
    DspInstruction back = decode_dsp_instruction(again, 0x100);
    back.opcode = r.opcode;  // the canonical word may differ in bits the decoder ignores
    if (back != r) {
      ASSERT_EQ(testing::dump(back), testing::dump(r)) << fmt::format("${:06X} -> ${:06X}", word, encoded->front());
      FAIL() << fmt::format("${:06X} -> ${:06X}", word, encoded->front());
    }
    ++checked;
  }
  EXPECT_GT(checked, sweep.at_least_checked);
  EXPECT_LT(refused, checked / 100);
}

INSTANTIATE_TEST_SUITE_P(Whole, DspEncoderSweep,
                         ::testing::Values(DspEncodeSweep{"every_11th_first_word", 11, 1000000}),
                         [](const auto& param_info) { return std::string(param_info.param.label); });
INSTANTIATE_TEST_SUITE_P(Quick, DspEncoderSweep,
                         ::testing::Values(DspEncodeSweep{"every_1067th_first_word_and_the_last", 11 * 97, 7800, true}),
                         [](const auto& param_info) { return std::string(param_info.param.label); });

}  // namespace
}  // namespace vq::dsp56k
