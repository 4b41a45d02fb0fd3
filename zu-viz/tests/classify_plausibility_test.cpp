/*
 * Checks the functions that judge whether bytes read as 68000 code, from one instruction, through
 * a run or a span that must reach a return, up to confirming a code start and finding the next one
 * behind data. Each test lays big-endian words at a base address, wraps them in a DecodingView
 * where the function wants one, and compares answers with a table or with a slower reference. A
 * view may carry a memo of instruction starts, so several tests ask the same question without it
 * and with it. The two answers must agree, which guards the memo as well as the scan.
 */
#include <gtest/gtest.h>

#include "vq/testing/support.hpp"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "classify/plausibility.hpp"

namespace zuviz {
namespace {

namespace m = vq::m68k;
constexpr auto kCpu = m::CpuModel::M68000;
constexpr auto kFpu = m::FpuKind::None;
// Even and non-zero, so kInsnAt + 1 is an odd address and kInsnAt - 2 lies below the bytes without
// wrapping around zero.
constexpr std::uint32_t kInsnAt = 0x10000;

using vq::testing::words;

TEST(PlausibleInsn, RefusesZeroFillAndBadAddresses) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::uint32_t address;
    bool expected;
  };
  // The ORI, ANDI and EORI rows are legal encodings, yet an immediate of zero marks them as
  // filler. In "one byte left" the 0x70 would begin a MOVEQ, but an opcode word needs two bytes.
  const std::vector<Case> cases = {
      {"ori.b #0,d0 is a zero word", words({0x0000, 0x0000}), kInsnAt, false},
      {"ori.w #0,d1", words({0x0041, 0x0000}), kInsnAt, false},
      {"ori.b #0,d1", words({0x0001, 0x0000}), kInsnAt, false},
      {"andi.w #0,d2", words({0x0242, 0x0000}), kInsnAt, false},
      {"eori.l #0,d3", words({0x0A83, 0x0000, 0x0000}), kInsnAt, false},
      {"moveq", words({0x7001, 0x4E75}), kInsnAt, true},
      {"odd address", words({0x7001, 0x7001}), kInsnAt + 1, false},
      {"below the base", words({0x7001}), kInsnAt - 2, false},
      {"one byte left", {0x70}, kInsnAt, false},
      {"undecodable", words({0xFFFF, 0x4E75}), kInsnAt, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_plausible_insn_at(c.address, kInsnAt, c.bytes, kCpu, kFpu), c.expected) << c.name;
  }
}

// Builds 2 * nops + 2 bytes with `last` at offset 2 * nops, high byte first as the 68000 reads it.
// nops_then(31, 0x4E75) is 64 bytes long and has its RTS at 62.
std::vector<std::uint8_t> nops_then(std::size_t nops, std::uint16_t last) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < nops; ++i) {
    out.push_back(0x4E);
    out.push_back(0x71);
  }
  out.push_back(static_cast<std::uint8_t>(last >> 8));
  out.push_back(static_cast<std::uint8_t>(last & 0xFF));
  return out;
}

TEST(PlausibleCleanRun64, ReachesAReturnWithin64Bytes) {
  // The RTS at 62 fills bytes 62 and 63, the last two of the window. One NOP more moves it to 64,
  // just outside.
  EXPECT_TRUE(clean_code_run_64(nops_then(31, 0x4E75), kInsnAt, kInsnAt, kCpu, kFpu)) << "rts at 62";
  EXPECT_FALSE(clean_code_run_64(nops_then(32, 0x4E75), kInsnAt, kInsnAt, kCpu, kFpu)) << "rts at 64";
  EXPECT_TRUE(clean_code_run_64(nops_then(0, 0x4E73), kInsnAt, kInsnAt, kCpu, kFpu)) << "rte";
  // 0x6002 is BRA.S to offset 4 (2 + 2), where an RTS stands. The run still fails, so a branch is
  // not followed to its target.
  EXPECT_FALSE(clean_code_run_64(words({0x6002, 0x4E71, 0x4E75}), kInsnAt, kInsnAt, kCpu, kFpu))
      << "a branch first";
  EXPECT_FALSE(clean_code_run_64(words({0x4E75}), kInsnAt, kInsnAt + 2, kCpu, kFpu)) << "nothing left";
}

TEST(CodeStartConfirms, NeedsTheAddressBelowTheLimit) {
  const auto code = words({0x7001, 0x7202, 0x4E75, 0x4E71});
  InsnStartMemo memo;
  const DecodingView view{code, kInsnAt, kCpu, kFpu, false, &memo};
  // The only boundary lies right behind the RTS, so the span from kInsnAt is the six bytes MOVEQ,
  // MOVEQ, RTS.
  const std::vector<std::uint32_t> boundaries = {kInsnAt + 6};
  struct Case {
    std::uint32_t address;
    std::uint32_t limit;
    bool expected;
  };
  // The limit must lie strictly above the address: equal and lower limits both refuse, even at
  // kInsnAt + 2, where the bytes are good code. The last row starts below the view's base.
  const std::vector<Case> cases = {
      {kInsnAt, kInsnAt + 8, true},
      {kInsnAt, kInsnAt, false},
      {kInsnAt + 2, kInsnAt + 2, false},
      {kInsnAt + 2, kInsnAt, false},
      {kInsnAt - 2, kInsnAt + 8, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(confirms_code_start(c.address, boundaries, c.limit, view), c.expected)
        << std::hex << c.address << " " << c.limit;
  }
  const auto data = words({0x0000, 0x0000, 0xFFFF, 0xFFFF});
  const DecodingView data_view{data, kInsnAt, kCpu, kFpu, false, &memo};
  EXPECT_FALSE(confirms_code_start(kInsnAt, boundaries, kInsnAt + 8, data_view));
}

// A long list of boundaries, far past the scans' reach, is cut short where
// no longer span can read as code: the answer must still be that of every
// boundary's span tested one by one. The sections: noise; noise with a long
// zero stretch and a NOP stretch (the filler a span's end is read back
// over); and a NOP sled ending in a return far past the reach (a long span
// that does read as code).
TEST(PlausibleConfirmsCodeStart, LongBoundaryListsGiveEachSpansAnswer) {
  constexpr std::size_t kSize = 24 * 1024;
  // The fixed seed gives the same noise on every run, so a failure can be repeated. The xorshift
  // state must not be zero, or it would stay zero.
  std::uint64_t seed = 0x2545F4914F6CDD1Du;
  const auto next = [&] {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  };
  std::vector<std::vector<std::uint8_t>> sections;
  std::vector<std::uint8_t> noise(kSize);
  for (auto& b : noise) b = static_cast<std::uint8_t>(next());
  sections.push_back(noise);
  std::vector<std::uint8_t> filled = noise;
  std::fill(filled.begin() + 0x800, filled.begin() + 0x3000, std::uint8_t{0});
  for (std::size_t i = 0x3000; i < 0x4800; i += 2) {
    filled[i] = 0x4E;
    filled[i + 1] = 0x71;
  }
  sections.push_back(filled);
  std::vector<std::uint8_t> sled = noise;
  for (std::size_t i = 0; i < 0x2400; i += 2) {
    sled[i] = 0x4E;
    sled[i + 1] = 0x71;
  }
  sled[0x2400] = 0x4E;
  sled[0x2401] = 0x75;
  sections.push_back(sled);

  for (std::size_t k = 0; k < sections.size(); ++k) {
    const auto& bytes = sections[k];
    // Boundaries a few dozen bytes apart, and one just past the return.
    std::vector<std::uint32_t> boundaries;
    // Steps are 2 to 48 bytes and even, so all boundaries are word aligned.
    for (std::uint32_t at = 2; at < kSize; at += 2 + 2 * static_cast<std::uint32_t>(next() % 24)) {
      boundaries.push_back(kInsnAt + at);
    }
    boundaries.push_back(kInsnAt + 0x2402);
    std::sort(boundaries.begin(), boundaries.end());
    // 0x2402 may already be among the random boundaries, and it was appended out of order. The
    // sort has to come first, since unique drops only neighbours and upper_bound below needs
    // ascending input.
    boundaries.erase(std::unique(boundaries.begin(), boundaries.end()), boundaries.end());
    InsnStartMemo memo;
    // The memo is new for each section because the bytes change, but all six offsets share it, so
    // later questions meet entries left by earlier ones.
    for (InsnStartMemo* mp : {static_cast<InsnStartMemo*>(nullptr), &memo}) {
      const DecodingView view{bytes, kInsnAt, kCpu, kFpu, false, mp};
      // In the filled section these fall just before the zeros (0x7FE), shortly before the NOPs
      // (0x2FF0), on the first NOP (0x3000) and 16 bytes before the NOPs end (0x47F0).
      for (const std::uint32_t off : {0u, 2u, 0x7FEu, 0x2FF0u, 0x3000u, 0x47F0u}) {
        const std::uint32_t x = kInsnAt + off;
        const auto first_after = std::upper_bound(boundaries.begin(), boundaries.end(), x);
        ASSERT_NE(first_after, boundaries.end());
        // Past the section's end too: those boundaries give no span.
        const std::uint32_t limit = kInsnAt + kSize + 0x1000;
        // With the limit set to the first boundary above x, this call settles that boundary alone.
        // The loop then adds the plain span test for each later one, which makes the slow
        // reference for the long list.
        bool expected = confirms_code_start(x, boundaries, *first_after, view);
        const std::span<const std::uint8_t> rest(bytes.data() + off, bytes.size() - off);
        for (auto it = first_after + 1; !expected && it != boundaries.end() && *it <= limit; ++it) {
          const std::size_t length = *it - x;
          // The length has to be checked first, as first(length) beyond the span's size is
          // undefined.
          expected = length <= rest.size() && span_reads_as_code(view, rest.first(length), x);
        }
        EXPECT_EQ(confirms_code_start(x, boundaries, limit, view), expected)
            << "section " << k << " at +" << std::hex << off << (mp ? " with the memo" : "");
      }
    }
  }
  // A routine followed by zeros, with a boundary inside it and the next one
  // far down the zeros: the long span's end is read back over the zeros to
  // the return, and it reads as code though the scan stopped on a zero.
  std::vector<std::uint8_t> routine(16 * 1024, 0);
  routine[0] = 0x70;  // MOVEQ #1,D0
  routine[1] = 0x01;
  routine[2] = 0x4E;  // RTS
  routine[3] = 0x75;
  const std::vector<std::uint32_t> far = {kInsnAt + 2, kInsnAt + 0x2000};
  InsnStartMemo memo;
  for (InsnStartMemo* mp : {static_cast<InsnStartMemo*>(nullptr), &memo}) {
    const DecodingView view{routine, kInsnAt, kCpu, kFpu, false, mp};
    // The near span holds only the MOVEQ and has no return, so the confirmation below can come
    // only from the far boundary.
    EXPECT_FALSE(span_reads_as_code(view, std::span<const std::uint8_t>(routine).first(2), kInsnAt));
    EXPECT_TRUE(confirms_code_start(kInsnAt, far, kInsnAt + 0x3000, view)) << (mp ? "with the memo" : "");
  }
}

TEST(PlausibleSpanReadsAsCode, WithAndWithoutTheMemo) {
  const auto code = words({0x7001, 0x7202, 0x4E75});
  // Four MOVEQs and no return: each instruction decodes, but the span runs out without an end to
  // the routine.
  const auto cut = words({0x7001, 0x7202, 0x7403, 0x7604});
  InsnStartMemo memo;
  for (InsnStartMemo* mp : {static_cast<InsnStartMemo*>(nullptr), &memo}) {
    const DecodingView view{code, kInsnAt, kCpu, kFpu, false, mp};
    EXPECT_TRUE(span_reads_as_code(view, code, kInsnAt));
    const DecodingView cut_view{cut, kInsnAt, kCpu, kFpu, false, mp};
    EXPECT_FALSE(span_reads_as_code(cut_view, cut, kInsnAt));
  }
}

TEST(CodeStartNextAfter, SkipsTextAndStopsAtConfirmedCode) {
  // "Hello, world" NUL NUL at 0, code at 16 (MOVEQ, MOVEQ, RTS), then zeros.
  std::vector<std::uint8_t> bytes = {'H', 'e', 'l', 'l', 'o', ',', ' ', 'w',
                                     'o', 'r', 'l', 'd', 0, 0, 0, 0};
  const auto code = words({0x7001, 0x7202, 0x4E75, 0x0000, 0x0000, 0x0000});
  bytes.insert(bytes.end(), code.begin(), code.end());
  const auto end = kInsnAt + static_cast<std::uint32_t>(bytes.size());
  InsnStartMemo insn_memo;
  const DecodingView view{bytes, kInsnAt, kCpu, kFpu, false, &insn_memo};
  struct Case {
    const char* name;
    std::vector<std::uint32_t> candidates;
    std::vector<std::uint32_t> labels;
    std::uint32_t expected;
  };
  // The text fills offsets 0 to 15, the code 16 to 21 and the zeros 22 to 27. With no confirmed
  // candidate the answer is the block's end, and a label below the code wins over it, as 14 does
  // over 16.
  const std::vector<Case> cases = {
      {"code after the text", {kInsnAt + 4, kInsnAt + 16}, {}, kInsnAt + 16},
      {"only a candidate in the text", {kInsnAt + 4}, {}, end},
      {"a label limits the block", {kInsnAt + 16}, {kInsnAt + 14}, kInsnAt + 14},
      {"zero filler is no code", {kInsnAt + 22}, {}, end},
  };
  for (const auto& c : cases) {
    const DataBlockContext ctx{c.labels, c.candidates, bytes, kInsnAt, end, end, view, false, kCpu, kFpu};
    // Made anew for each case, since its answers depend on that case's candidates and labels. The
    // second call below repeats the question on the same memo and must not drift.
    CodeStartMemo memo{{}, {}, view};
    EXPECT_EQ(next_code_start_after(ctx, kInsnAt, memo), c.expected) << c.name;
    EXPECT_EQ(next_code_start_after(ctx, kInsnAt, memo), c.expected) << c.name << " (memoised)";
  }
}

}  // namespace
}  // namespace zuviz
