// How many arguments a STOS routine takes from the A6 stack and whether it
// leaves a result there, on routines assembled at test time. Absolute
// operands are header offsets: "(x - start - 2).l" names label x.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "stos/stos_arguments.hpp"
#include "stos_fixtures.hpp"

namespace zuviz {
namespace {

using stos_test::assemble_68k;

// Address of the routine's first byte. An absolute operand counts from two bytes after it, so a
// label 6 bytes in is written as 4 and resolves to 0x4006.
constexpr std::uint32_t kBase = 0x4000;

struct Routine {
  std::vector<std::uint8_t> bytes;
  StosImage image() const { return {bytes, kBase}; }
};

// Puts the start label in front of the body, since operands such as (t1-start-2).l need it. Empty
// when assembling fails, which the callers assert on.
std::optional<Routine> routine(std::string_view body) {
  auto bytes = assemble_68k("start:\n" + std::string(body));
  if (!bytes) return std::nullopt;
  return Routine{*bytes};
}

// The instruction count limits the walk through the routine itself. The start address can differ
// from the image base, which lets a test begin outside the image.
StosArgumentAnalysis analyse(const Routine& r, std::uint64_t instructions, std::uint32_t at = kBase) {
  return analyse_stos_routine_arguments(at, instructions, kBase, r.image());
}

TEST(StosRoutineArguments, CountsPoppedAndReadWords) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  struct Case {
    std::string_view what;
    std::string_view body;
    // How many instructions of the body to walk, the RTS included where there is one.
    std::uint64_t instructions;
    // Arguments are longs: the words taken are added up and halved, rounding down. Two long pops
    // and a word read make 5 words, so 2 arguments. A read slot adds its own size and not its
    // depth, so a long at 8(A6) alone counts 1, and offsets are taken relative to A6 as it stood
    // before the pops.
    std::uint64_t count;
  } cases[] = {
      {"two long pops", " move.l (%a6)+,%d0\n move.l (%a6)+,%d1\n rts", 3, 2},
      {"one word pop", " move.w (%a6)+,%d0\n rts", 2, 0},
      {"two word pops", " move.w (%a6)+,%d0\n move.w (%a6)+,%d1\n rts", 3, 1},
      {"a byte pop counts one word", " move.b (%a6)+,%d0\n move.w (%a6)+,%d1\n rts", 3, 1},
      {"in-place reads of 4(A6) and (A6)", " move.l 4(%a6),%d0\n move.l (%a6),%d1\n rts", 3, 2},
      {"(A6) after one long pop lies beyond it", " move.l (%a6)+,%d0\n move.l (%a6),%d1\n rts", 3, 2},
      {"a word read past two pops rounds down",
       " move.l (%a6)+,%d0\n move.l (%a6)+,%d1\n move.w (%a6),%d2\n rts", 4, 2},
      {"a slot popped later adds nothing",
       " move.l (%a6)+,%d0\n move.l (%a6),%d1\n move.l (%a6)+,%d2\n rts", 4, 2},
      {"the larger size of one slot", " move.w 8(%a6),%d0\n move.l 8(%a6),%d1\n rts", 3, 1},
      {"a word slot alone", " move.w 8(%a6),%d0\n rts", 2, 0},
      {"a negative displacement is no slot", " move.l -4(%a6),%d0\n rts", 2, 0},
      {"only the instructions analysed", " move.l (%a6)+,%d0\n move.l (%a6)+,%d1\n rts", 1, 1},
      {"nothing after LEA into A6", " lea 8(%a6),%a6\n move.l (%a6)+,%d0\n move.l 4(%a6),%d1\n rts", 4, 0},
      {"nothing after MOVEA into A6", " movea.l %a0,%a6\n move.l (%a6)+,%d0\n rts", 3, 0},
      {"nothing after EXG with A6", " exg %a6,%a1\n move.l (%a6)+,%d0\n rts", 3, 0},
      {"a pop that reloads A6 still counts", " move.l (%a6)+,%a6\n move.l (%a6)+,%d0\n rts", 3, 1},
  };
  for (const Case& c : cases) {
    const auto r = routine(c.body);
    ASSERT_TRUE(r) << c.what;
    const auto a = analyse(*r, c.instructions);
    EXPECT_EQ(a.count, c.count) << c.what;
    // None of these bodies writes to the argument area, so the answer is a definite false and not
    // the empty value of a walk that broke off.
    EXPECT_EQ(a.result, std::optional<bool>{false}) << c.what;
  }
}

TEST(StosRoutineArguments, PushesAndWritesOfTheArgumentArea) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  struct Case {
    std::string_view body;
    // True for a write at A6 or above it, into the arguments in place. A predecrement push makes
    // new room below them and does not count here.
    bool writes;  // writes_a6_area
    // The wider test: a predecrement push or a write in place. A write at a negative displacement
    // is neither, and compares and bit tests only read.
    bool push;
  } cases[] = {
      {" cmp.l (%a6),%d0", false, false},     {" tst.w 2(%a6)", false, false},
      {" cmpi.w #3,(%a6)", false, false},     {" btst #1,(%a6)", false, false},
      {" cmpa.l (%a6),%a0", false, false},    {" cmpm.l (%a6)+,(%a0)+", false, false},
      {" clr.l (%a6)", true, true},           {" neg.w 2(%a6)", true, true},
      {" negx.b 1(%a6)", true, true},         {" not.l (%a6)", true, true},
      {" move.l %d0,4(%a6)", true, true},     {" add.w %d1,(%a6)", true, true},
      {" move.l %d0,-(%a6)", false, true},    {" move.l %d0,-4(%a6)", false, false},
      {" move.l (%a6),%d0", false, false},    {" clr.l -2(%a6)", false, false},
      {" clr.l (%a5)", false, false},         {" move.l %d0,(%a5)", false, false},
  };
  for (const Case& c : cases) {
    const auto r = routine(c.body);
    ASSERT_TRUE(r) << c.body;
    const auto insn = decode_stos_instruction_at(r->image(), kBase);
    ASSERT_TRUE(insn) << c.body;
    EXPECT_EQ(writes_a6_area(*insn), c.writes) << c.body;
    EXPECT_EQ(is_a6_push(*insn), c.push) << c.body;
    // With a single instruction walked, the result has to agree with the push test on that
    // instruction.
    EXPECT_EQ(analyse(*r, 1).result, std::optional<bool>{c.push}) << c.body;
  }
  // After A6 is reloaded a write through it is no result.
  const auto reloaded = routine(" lea 8(%a6),%a6\n clr.l (%a6)\n rts");
  ASSERT_TRUE(reloaded);
  EXPECT_EQ(analyse(*reloaded, 3).result, std::optional<bool>{false});
}

TEST(StosRoutineArguments, FetcherCalledFirst) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  // The last pop stands after the RTS, so a walk that ran past the return would report 3 arguments
  // instead of 2.
  const std::string fetcher = "fetch: move.l (%a6)+,%d0\n move.l (%a6)+,%d1\n rts\n move.l (%a6)+,%d2\n";
  struct Case {
    std::string what;
    std::string body;
    // Covers the caller's own instructions; those of the fetcher are not included.
    std::uint64_t instructions;
    // The fetcher's pops count when the call comes before any use of the A6 stack. After a word
    // pop the sum stays at 1 word, so 0 arguments; adding the fetcher's 4 words would have given
    // 2.
    std::uint64_t count;
  } cases[] = {
      {"BSR to the fetcher", " bsr.w fetch\n rts\n" + fetcher, 2, 2},
      {"JSR through a header offset", " jsr (fetch-start-2).l\n rts\n" + fetcher, 2, 2},
      {"a pop before the call", " move.w (%a6)+,%d3\n bsr.w fetch\n rts\n" + fetcher, 3, 0},
      {"a read before the call", " move.w (%a6),%d3\n bsr.w fetch\n rts\n" + fetcher, 3, 0},
      {"a fetcher walk ends at a branch",
       " bsr.w f2\n rts\nf2: move.l (%a6)+,%d0\n bra.w f3\nf3: move.l (%a6)+,%d1\n rts", 2, 1},
      {"a fetcher walk ends at a push",
       " bsr.w f2\n rts\nf2: move.l (%a6)+,%d0\n move.l %d0,-(%a6)\n move.l (%a6)+,%d1\n rts", 2, 1},
  };
  for (const Case& c : cases) {
    const auto r = routine(c.body);
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(analyse(*r, c.instructions).count, c.count) << c.what;
  }
}

TEST(StosRoutineArguments, JumpedRoutinesAskTheTarget) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  struct Case {
    std::string what;
    std::string body;
    // The jump out of the routine is followed, and so is one more jump found at its target. A push
    // behind a third jump goes unseen and the result is false.
    bool result;
  } cases[] = {
      {"the target pushes", " move.l (%a6)+,%d0\n jmp (t1-start-2).l\nt1: move.l %d0,-(%a6)\n rts", true},
      {"the target returns first", " jmp (t1-start-2).l\nt1: rts\n move.l %d0,-(%a6)", false},
      {"one more jump is followed", " jmp (t1-start-2).l\nt1: jmp (t2-start-2).l\n rts\nt2: clr.l (%a6)\n rts",
       true},
      {"a third jump is not",
       " jmp (t1-start-2).l\nt1: jmp (t2-start-2).l\n rts\nt2: jmp (t3-start-2).l\n rts\nt3: clr.l (%a6)\n rts",
       false},
      {"a push of its own needs no jump", " move.l %d0,-(%a6)\n jmp (t1-start-2).l\nt1: rts", true},
  };
  for (const Case& c : cases) {
    const auto r = routine(c.body);
    ASSERT_TRUE(r) << c.what;
    const auto first = decode_stos_instruction_at(r->image(), kBase);
    ASSERT_TRUE(first);
    // The walk must reach the JMP itself, which is the first or the second instruction in these
    // bodies.
    const std::uint64_t through_jump = first->mnemonic_class == vq::m68k::MnemonicClass::Jmp ? 1 : 2;
    EXPECT_EQ(analyse(*r, through_jump).result, std::optional<bool>{c.result}) << c.what;
  }
  // The push test alone, with and without following.
  const auto r = routine(" jmp (t1-start-2).l\n rts\nt1: clr.l (%a6)\n rts");
  ASSERT_TRUE(r);
  // Here the jump sits at the start address, so the last argument alone decides whether the CLR
  // behind it is found.
  EXPECT_TRUE(routine_pushes_result(kBase, kBase, r->image(), true));
  EXPECT_FALSE(routine_pushes_result(kBase, kBase, r->image(), false));
  // An address below the image has nothing to decode and yields false.
  EXPECT_FALSE(routine_pushes_result(kBase - 2, kBase, r->image(), true));
}

TEST(StosRoutineArguments, UndeterminedAndEmptyWalks) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  // Two instructions of two bytes each and no RTS, so a third decode falls off the end of the
  // image.
  const auto r = routine(" move.l (%a6)+,%d0\n move.l (%a6)+,%d1");
  ASSERT_TRUE(r);
  // Walking no instructions is a completed walk with a definite false, unlike the broken-off ones
  // below.
  EXPECT_EQ(analyse(*r, 0), (StosArgumentAnalysis{0, false}));
  const auto off = analyse(*r, 3);  // the third instruction lies past the image
  EXPECT_EQ(off.result, std::nullopt);
  // A broken-off walk leaves the count in words: two long pops give 4, where a completed walk
  // would have halved them to 2.
  EXPECT_EQ(off.count, 4u);  // the words popped so far
  EXPECT_EQ(analyse(*r, 1, kBase - 2).result, std::nullopt);
}

}  // namespace
}  // namespace zuviz
