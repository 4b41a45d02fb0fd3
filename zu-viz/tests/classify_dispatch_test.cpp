/*
 * Feeds short hand-assembled 68000 sequences to match_bra_jump_table and checks what it reads
 * behind a JMP d(PC,Dn.W): a row of BRA instructions (kind 0) or a row of 16-bit offsets (kind 1).
 * The tests go through match, which decodes the JMP and hands over the offsets before it, because
 * a compare, a doubling or a shift of the index ahead of the jump changes the answer. A kind 0
 * result lists the address and then the target of each branch, a kind 1 result the targets alone.
 * Expected addresses are kJumpBase plus a byte offset into the words.
 */
#include <gtest/gtest.h>

#include "vq/testing/support.hpp"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

#include "classify/dispatch_tables.hpp"
#include "input/decode_front.hpp"

namespace zuviz {
namespace {

namespace m = vq::m68k;
constexpr auto kCpu = m::CpuModel::M68000;
constexpr auto kFpu = m::FpuKind::None;
constexpr std::uint32_t kJumpBase = 0x10000;

using vq::testing::words;

// Runs the matcher on the JMP at `jmp_offset`, with every earlier offset in
// `recent` plus the JMP itself, as code discovery hands them in.
std::optional<BraJumpTable> match(const std::vector<std::uint8_t>& bytes, std::size_t jmp_offset,
                                  std::vector<std::uint64_t> recent) {
  recent.push_back(jmp_offset);
  const auto insn = decode_insn_at(std::span(bytes).subspan(jmp_offset),
                                   kJumpBase + static_cast<std::uint32_t>(jmp_offset), kCpu, kFpu);
  return match_bra_jump_table(insn, kJumpBase, kJumpBase + static_cast<std::uint32_t>(bytes.size()), bytes,
                              recent, jmp_offset, insn.length, kCpu, kFpu);
}

// CMPI.W #v,D0; BHI.S; JMP 2(PC,D0.W); four BRA.S; NOP; RTS.
std::vector<std::uint8_t> bra_table_after_cmpi(std::uint16_t v) {
  // The JMP's 2 counts from its extension word at 8, which puts the table at 10. All four branches
  // lead to the RTS at 20: $6008 at 10 counts from 12, and 12 + 8 = 20. The BHI.S at 4 goes there
  // too, past the table.
  return words({0x0C40, v, 0x620E, 0x4EFB, 0x0002, 0x6008, 0x6006, 0x6004, 0x6002, 0x4E71, 0x4E75});
}

TEST(DispatchBraTable, TheBoundLimitsTheEntries) {
  // A bound of 2 lets the indices 0, 1 and 2 through, so three of the four branches count and the
  // table ends at 10 + 3 * 2 = 16.
  const auto three = match(bra_table_after_cmpi(2), 6, {0, 4});
  ASSERT_TRUE(three.has_value());
  EXPECT_EQ(three->kind, 0);
  EXPECT_EQ(three->start, kJumpBase + 10);
  EXPECT_EQ(three->end, kJumpBase + 16);
  const std::vector<std::uint32_t> expected = {kJumpBase + 10, kJumpBase + 20, kJumpBase + 12, kJumpBase + 20,
                                               kJumpBase + 14, kJumpBase + 20};
  EXPECT_EQ(three->entries, expected);

  const auto unbounded = match(bra_table_after_cmpi(0), 6, {0, 4});
  ASSERT_TRUE(unbounded.has_value());
  EXPECT_EQ(unbounded->entries.size(), 8u) << "n = 256, the NOP ends the table";
  EXPECT_EQ(unbounded->end, kJumpBase + 18);
}

TEST(DispatchBraTable, ShortAndEndedTables) {
  // JMP 2(PC,D0.W) at 0, the table at 4.
  const auto single = words({0x4EFB, 0x0002, 0x6002, 0x4E71, 0x4E75});
  EXPECT_EQ(match(single, 0, {}), std::nullopt) << "one BRA.S; its offset reading leaves the section";

  // $60FF at 8 is not taken as an entry: the two branches before it give four values, and the end
  // is 8.
  const auto long_branch = words({0x4EFB, 0x0002, 0x6006, 0x6004, 0x60FF, 0x4E71, 0x4E75});
  const auto ended = match(long_branch, 0, {});
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(ended->entries.size(), 4u);
  EXPECT_EQ(ended->end, kJumpBase + 8);

  const auto bra_w = words({0x4EFB, 0x0002, 0x6000, 0x0006, 0x6000, 0x0002, 0x4E75});
  const auto word_table = match(bra_w, 0, {});
  ASSERT_TRUE(word_table.has_value());
  EXPECT_EQ(word_table->entries, (std::vector<std::uint32_t>{kJumpBase + 4, kJumpBase + 12, kJumpBase + 8,
                                                             kJumpBase + 12}));
  EXPECT_EQ(word_table->end, kJumpBase + 12);
}

// `bytes` followed by NOPs up to `size` bytes.
std::vector<std::uint8_t> padded(std::vector<std::uint8_t> bytes, std::size_t size) {
  while (bytes.size() + 2 <= size) bytes.insert(bytes.end(), {0x4E, 0x71});
  return bytes;
}

TEST(DispatchOffsetTable, TargetsAndRefusals) {
  // In the first case the table starts at 4: its words 8 and $A give 12 and 14, and the third
  // gives 4 + 2 = 6, inside the table, so the end is 8. The two cases about doubling differ only
  // in the word before the JMP.
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::size_t jmp;
    std::vector<std::uint32_t> targets;  // empty: none
  };
  // The operand base is the table start F = JMP + 4.
  const std::vector<Case> cases = {
      {"third word points into the table", words({0x4EFB, 0x0002, 0x0008, 0x000A, 0x0002, 0x4E71, 0x4E71, 0x4E75}), 0,
       {kJumpBase + 12, kJumpBase + 14}},
      {"first word points into the table", words({0x4EFB, 0x0002, 0x0000, 0x000A, 0x4E71, 0x4E71, 0x4E75}), 0, {}},
      {"odd first target", words({0x4EFB, 0x0002, 0x0003, 0x0006, 0x4E71, 0x4E75}), 0, {}},
      {"odd later target ends it", words({0x4EFB, 0x0002, 0x0008, 0x000A, 0x0003, 0x4E71, 0x4E71, 0x4E75}), 0,
       {kJumpBase + 12, kJumpBase + 14}},
      {"doubled by add.w d0,d0", words({0xD040, 0x4EFB, 0x0002, 0x0004, 0x0006, 0x4E71, 0x4E75}), 2, {}},
      {"not doubled", words({0x4E71, 0x4EFB, 0x0002, 0x0004, 0x0006, 0x4E71, 0x4E75}), 2,
       {kJumpBase + 10, kJumpBase + 12}},
      // EmuTOS $FCCA44: the interrupt level out of SR, times 8, steps through
      // blocks of STOP #$2n00; MOVE.W D0,SR; RTS. Their words, taken for
      // offsets, point far into the image, which here reaches that far.
      {"index shifted right: blocks of code",
       padded(words({0x40C0, 0x3200, 0x0241, 0x0700, 0xEA49, 0x4EFB, 0x1002, 0x4E72, 0x2000, 0x46C0, 0x4E75}), 0x6000),
       10, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::uint64_t> recent;
    // The offsets go up by words, not by instructions, so an operand word such as the $0700 at 6
    // in the last case is in the list as well.
    for (std::size_t o = 0; o < c.jmp; o += 2) recent.push_back(o);
    const auto got = match(c.bytes, c.jmp, recent);
    if (c.targets.empty()) {
      EXPECT_EQ(got, std::nullopt) << c.name;
    } else {
      ASSERT_TRUE(got.has_value()) << c.name;
      EXPECT_EQ(got->kind, 1) << c.name;
      EXPECT_EQ(got->entries, c.targets) << c.name;
      EXPECT_EQ(got->end, got->start + 2 * c.targets.size()) << c.name;
    }
  }
}

TEST(DispatchApplicability, OnlyPcIndexedJumps) {
  // Two BRA.S follow this JMP as well, but its operand is an absolute address, so they make no
  // table.
  const auto jmp_abs = words({0x4EF9, 0x0001, 0x0004, 0x6002, 0x6002, 0x4E75});
  EXPECT_EQ(match(jmp_abs, 0, {}), std::nullopt);
  const auto at_end = words({0x4EFB, 0x0002});
  EXPECT_EQ(match(at_end, 0, {}), std::nullopt);
}

}  // namespace
}  // namespace zuviz
