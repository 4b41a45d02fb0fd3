// Decoding must accept any byte sequence: no read past the available bytes,
// no length beyond the longest encoding, the same answer whatever follows
// the available bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "vq/m68k/decode.hpp"

namespace {

using namespace vq::m68k;

constexpr CpuModel kModels[] = {CpuModel::M68000, CpuModel::M68010, CpuModel::M68020, CpuModel::M68030,
                                CpuModel::M68040, CpuModel::M68060, CpuModel::ColdFire};
// Combined with every model in the prefix test, including pairs no real machine has, such as a
// ColdFire unit on a 68000. Those must give a well-formed record too.
constexpr FpuKind kFpus[] = {FpuKind::None, FpuKind::M68882, FpuKind::ColdFire};

// A heap block of exactly n bytes, so that the address sanitizer reports any
// read past its end.
std::unique_ptr<std::uint8_t[]> exact_copy(const std::uint8_t* src, std::size_t n) {
  // An empty input gets a one-byte block, while the caller's span over it keeps length 0.
  auto block = std::make_unique<std::uint8_t[]>(n == 0 ? 1 : n);
  for (std::size_t i = 0; i < n; ++i) block[i] = src[i];
  return block;
}

::testing::AssertionResult sane(const DecodedInstruction& r, std::size_t available) {
  // The rules a record must keep whatever the input was. They are tested in order, and the first
  // one broken is reported.
  if (r.length > kMaxInstructionBytes) return ::testing::AssertionFailure() << "length " << int(r.length);
  // With at least an opcode word available, the length is 2 or more, so a caller stepping by it
  // moves on. With 0 or 1 bytes, the length must be exactly what is there.
  if (available >= 2 ? r.length < 2 : r.length != available)
    return ::testing::AssertionFailure() << "length " << int(r.length) << " with " << available << " bytes";
  // A length above the available count is allowed, as it tells how long the whole instruction
  // would be, but the status must then say that this is not an instruction.
  if (r.length > available && r.status != kStatusNotInstruction)
    return ::testing::AssertionFailure() << "cut short but status " << int(r.status);
  // Bytes of the record that the input did not supply must be zero; otherwise equal inputs could
  // give records that compare unequal. The minimum keeps the start within the longest encoding
  // when more bytes than that are available.
  for (std::size_t i = std::min<std::size_t>(available, kMaxInstructionBytes); i < r.bytes.size(); ++i) {
    if (r.bytes[i] != 0) return ::testing::AssertionFailure() << "byte " << i << " not zero";
  }
  return ::testing::AssertionSuccess();
}

TEST(Robustness, EveryPrefixOfLongInstructions) {
  const std::vector<std::vector<std::uint8_t>> instructions = {
      // MOVE.L ([bd.l,A3,D0.L],od.l),([bd.l,A0,D0.L],od.l): 22 bytes on the 68020 line.
      {0x21, 0xB3, 0x09, 0x33, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0,
       0x09, 0x33, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88},
      // CMPI.L #imm,([bd.l,A0],od.l) and CAS2, BRA.L, MOVEM, MULU.L with an immediate.
      {0x0C, 0xB0, 0x12, 0x34, 0x56, 0x78, 0x09, 0x33, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x20, 0x00},
      {0x0E, 0xFC, 0x40, 0x80, 0xD0, 0xC1},
      {0x60, 0xFF, 0x00, 0x00, 0x10, 0x00},
      {0x4C, 0xF9, 0x7F, 0xFF, 0x00, 0xFC, 0x00, 0x00},
      {0x4C, 0x3C, 0x0C, 0x01, 0x00, 0x00, 0x00, 0x07},
      {0x41, 0xFB, 0x01, 0x73, 0x12, 0x34, 0x56, 0x78, 0x00, 0x10},
      {0xF2, 0x3C, 0x48, 0x00, 0x40, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
  };
  for (const auto& insn : instructions) {
    // Runs from the empty prefix to the whole instruction, both included, so a cut falls inside
    // each extension word and displacement as well as between them.
    for (std::size_t n = 0; n <= insn.size(); ++n) {
      // A new block for each prefix length puts the end of the allocation right at the cut. The 21
      // pairs of model and unit then share it.
      const auto block = exact_copy(insn.data(), n);
      for (CpuModel model : kModels) {
        for (FpuKind fpu : kFpus) {
          const auto r = decode_instruction(std::span(block.get(), n), n, 0xFC0000, model, fpu);
          ASSERT_TRUE(sane(r, n)) << "opcode " << std::hex << int(insn[0]) << int(insn[1]) << " prefix "
                                  << std::dec << n << " model " << int(model);
          // A model without this form may give a shorter record, such as a data word, so just the
          // first r.length bytes are compared. A length beyond the input is left out, as insn has
          // no bytes to compare there.
          if (n == insn.size() && r.length <= n) {
            for (std::size_t i = 0; i < r.length; ++i) ASSERT_EQ(r.bytes[i], insn[i]);
          }
        }
      }
    }
  }
}

// The 22 bytes are the opcode word and two equal halves, source and destination: an extension
// word, a long base displacement and a long outer displacement, so 2 + 2 * (2 + 4 + 4).
TEST(Robustness, LongestInstructionTakesAllTwentyTwoBytes) {
  const std::uint8_t insn[] = {0x21, 0xB3, 0x09, 0x33, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE,
                               0xF0, 0x09, 0x33, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  const auto r = decode_instruction(insn, 0, CpuModel::M68020, FpuKind::None);
  EXPECT_EQ(r.mnemonic, "MOVE");
  EXPECT_EQ(r.length, 22);
  EXPECT_EQ(r.status, 0);
  // One byte short, the decoder still reports the full length of 22, and status 1 marks the record
  // as cut. Length alone therefore does not show that the bytes were there.
  const auto cut = decode_instruction(std::span(insn).first(21), 0, CpuModel::M68020, FpuKind::None);
  EXPECT_EQ(cut.length, 22);
  EXPECT_EQ(cut.status, 1);
}

// Every opcode word alone (two bytes, nothing after them), and the same word
// followed by bytes beyond `available` that must not change the answer.
TEST(Robustness, EveryWordOnEveryModel) {
  // Mostly FF rather than zero, so that extension words wrongly taken from here would show up in
  // the operands, the length or the stored bytes.
  const std::uint8_t trailer[] = {0xFF, 0xFF, 0x01, 0x73, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  for (CpuModel model : kModels) {
    // The counter is wider than 16 bits on purpose: a uint16_t would wrap after FFFF and the loop
    // would not end.
    for (unsigned w = 0; w <= 0xFFFF; ++w) {
      const std::uint8_t word[2] = {static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w)};
      const auto block = exact_copy(word, 2);
      const auto alone = decode_instruction(std::span(block.get(), 2), 2, 0x1000, model, FpuKind::M68882);
      ASSERT_TRUE(sane(alone, 2)) << std::hex << "word " << w << " model " << int(model);

      std::uint8_t padded[2 + sizeof trailer];
      padded[0] = word[0];
      padded[1] = word[1];
      for (std::size_t i = 0; i < sizeof trailer; ++i) padded[2 + i] = trailer[i];
      // Here the span really holds 14 bytes and just the count says 2, so reading on would be
      // legal memory access that the sanitizer cannot see. The comparison with `alone` catches it
      // instead.
      const auto bounded = decode_instruction(padded, 2, 0x1000, model, FpuKind::M68882);
      const bool same = bounded.mnemonic == alone.mnemonic && bounded.length == alone.length &&
                        bounded.status == alone.status && bounded.bytes == alone.bytes &&
                        bounded.operands == alone.operands;
      ASSERT_TRUE(same) << std::hex << "word " << w << " model " << int(model)
                        << " reads past the available bytes";
    }
  }
}

}  // namespace
