/*
 * Checks the notes put on the loop that clears a table of GFA string descriptors. Sources are
 * built from a loop template with exchangeable parts, assembled, split into instructions and
 * passed to the annotator. A match gives two notes, one at the LEA with the number of slots and
 * one at the first instruction of the loop body; a near miss gives none.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gfa/gfa_annotation.hpp"
#include "mri_oracle.hpp"
#include "vq/m68k/decode.hpp"

namespace zuviz {
namespace {

namespace m = vq::m68k;
constexpr std::uint32_t kDescBase = 0x10000;

// The notes over a text assembled by GNU as, its instructions read front
// to back.
std::vector<AddressComment> descriptor_notes(const std::string& source) {
  const auto out = mri_testing::assemble_mri(source, "gfa-descriptors");
  EXPECT_EQ(out.status, 0) << out.errors << source;
  std::vector<std::uint32_t> addresses;
  for (std::size_t at = 0; at + 2 <= out.bytes.size();) {
    addresses.push_back(kDescBase + static_cast<std::uint32_t>(at));
    // Moves on by at least a word, so that bytes the decoder cannot read do not stall the loop.
    at += std::max<std::size_t>(
        m::decode_instruction(std::span(out.bytes).subspan(at), out.bytes.size() - at, 0, m::CpuModel::M68000,
                              m::FpuKind::None)
            .length,
        2);
  }
  const GfaDecodeContext decode{kDescBase, out.bytes, m::CpuModel::M68000, m::FpuKind::None};
  return annotate_gfa_string_descriptors(addresses, decode);
}

// Each NOP is one instruction of two bytes, so n of them shift the loop by n instructions and 2n
// bytes.
std::string nops(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += " nop\n";
  return s;
}

// Writes one slot per round: four bytes of pointer from A4, then a zero word as the length. The
// DBF normally goes back to fill; passing len instead makes a loop that stores the pointer only
// once.
std::string clearing_loop(std::string_view lea, std::string_view count, std::string_view target = "fill") {
  return std::string(" ") + std::string(lea) + "\n " + std::string(count) +
         "\nfill move.l a4,(a0)+\nlen clr.w (a0)+\n dbf d0," + std::string(target) + "\n";
}

TEST(GfaStringDescriptors, TheClearingLoopAndItsSize) {
  struct Case {
    std::string source;
    std::vector<AddressComment> notes;
    std::string_view what;
  };
  // Fits only counts loaded by a two-byte instruction: with the four-byte LEA, the loop body then
  // begins at lea + 6.
  const auto table = [](std::uint32_t lea, std::uint32_t slots) {
    return std::vector<AddressComment>{
        {kDescBase + lea, "GFA string descriptor table (" + std::to_string(slots) + " slots)"},
        {kDescBase + lea + 6, "init string descriptor (empty @ A4, len 0)"}};
  };
  // DBF runs once more than the low word of D0 says: 19 gives 20 slots, 0 gives 1, -1 gives 65536,
  // and $12345 keeps $2345, which is 9029, and gives 9030. That row writes its notes out because
  // its MOVE.L takes six bytes. The NOP rows set the limit: the LEA may be the 60th instruction at
  // the latest.
  const Case cases[] = {
      {clearing_loop("lea -120(a5),a0", "moveq #19,d0") + " rts\n", table(0, 20), "the loop"},
      {clearing_loop("lea -120(a5),a0", "clr.w d0") + " rts\n", table(0, 1), "CLR count"},
      {clearing_loop("lea -120(a5),a0", "moveq #-1,d0") + " rts\n", table(0, 65536), "MOVEQ #-1"},
      {" nop\n" + clearing_loop("lea -8(a5),a0", "move.l #$12345,d0") + " rts\n",
       {{kDescBase + 2, "GFA string descriptor table (9030 slots)"},
        {kDescBase + 2 + 4 + 6, "init string descriptor (empty @ A4, len 0)"}},
       "MOVE.L count, low word"},
      {clearing_loop("lea -120(a5),a0", "moveq #19,d0", "len") + " rts\n", {}, "DBF to the CLR"},
      {clearing_loop("lea 120(a5),a0", "moveq #19,d0") + " rts\n", {}, "table above A5"},
      {clearing_loop("lea -120(a6),a0", "moveq #19,d0") + " rts\n", {}, "not A5"},
      {clearing_loop("lea -120(a5),a1", "moveq #19,d0") + " rts\n", {}, "not A0"},
      {clearing_loop("lea -120(a5),a0", "moveq #19,d1") + " rts\n", {}, "count not in D0"},
      {clearing_loop("lea -120(a5),a0", "move.w d1,d0") + " rts\n", {}, "count not constant"},
      {clearing_loop("lea -120(a5),a0", "moveq #19,d0"), table(0, 20), "the loop alone: one window"},
      {nops(59) + clearing_loop("lea -120(a5),a0", "moveq #19,d0"), table(59 * 2, 20), "60th instruction"},
      {nops(60) + clearing_loop("lea -120(a5),a0", "moveq #19,d0"), {}, "61st instruction"},
      {" lea -120(a5),a0\n moveq #19,d0\n move.l a4,(a0)+\n rts\n", {}, "four instructions"},
  };
  for (const Case& c : cases) EXPECT_EQ(descriptor_notes(c.source), c.notes) << c.what;
  // Two tables give two pairs, in order.
  const auto two = descriptor_notes(clearing_loop("lea -120(a5),a0", "moveq #19,d0") +
                                    " lea -300(a5),a0\n moveq #4,d0\nfill2 move.w a4,(a0)+\n clr.l (a0)+\n"
                                    " dbra d0,fill2\n rts\n");
  ASSERT_EQ(two.size(), 4u);
  EXPECT_EQ(two[2], (AddressComment{kDescBase + 14, "GFA string descriptor table (5 slots)"}));
  EXPECT_EQ(two[3].first, kDescBase + 20);
  // No instructions, or addresses the bytes do not hold, give nothing.
  const std::vector<std::uint8_t> none;
  // Five addresses, as many as the loop has instructions, but all of them below the base and with
  // no bytes behind them.
  const std::vector<std::uint32_t> far = {0, 2, 4, 6, 8};
  EXPECT_TRUE(annotate_gfa_string_descriptors(far, GfaDecodeContext{kDescBase, none}).empty());
}

}  // namespace
}  // namespace zuviz
