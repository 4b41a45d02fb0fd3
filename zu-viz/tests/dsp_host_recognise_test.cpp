// The upload-loop recogniser on 68000 loops assembled at test time.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "dsp/host_dsp_recognise.hpp"
#include "input/decode_front.hpp"
#include "stos_fixtures.hpp"

namespace zuviz {
namespace {

using host_dsp::branch_target_of;
using host_dsp::is_call;
using host_dsp::is_flow;

// Assembles short 68000 loops, decodes them into an instruction map and runs recognise_upload_loop
// on it. Standalone loops are judged without an entry state, so source and counter come back in
// terms of the registers at entry. Inline loops get the caller's register state, an end address
// and a set of helper addresses, and come back with constants. The statistics are checked as well,
// since they show how far the recogniser walked. The final test covers the predicates that
// classify single instructions and the reading of branch targets.
constexpr std::uint32_t kAt = 0x10000;

struct Routine {
  HostInstructionMap map;
  LoadableImage image;
};

// A failed assembly returns an empty Routine, and decoding stops at the first instruction of
// length 0, leaving a shorter map. Each address is kAt plus the byte offset, so the tests can work
// out instruction addresses from the encoded lengths.
Routine routine(std::string_view source) {
  Routine r;
  const auto code = stos_test::assemble_68k(source);
  if (!code) return r;
  r.image.bytes = *code;
  r.image.length = code->size();
  r.image.load_base = kAt;
  std::size_t at = 0;
  while (at < code->size()) {
    const auto insn = decode_insn_at(std::span(*code).subspan(at), kAt + static_cast<std::uint32_t>(at),
                                     vq::m68k::CpuModel::M68000, vq::m68k::FpuKind::None);
    if (insn.length == 0) break;
    r.map.emplace(insn.address, insn);
    at += insn.length;
  }
  return r;
}

// Passes no entry state, an end of 0 and no helpers, which is how these tests ask for a standalone
// routine.
std::optional<UploadRoutineSummary> standalone(const Routine& r, UploadStats& stats) {
  return recognise_upload_loop(kAt, r.map, r.image, stats, std::nullopt, 0, {});
}

// Index 8 is A0, since D0 to D7 take 0 to 7. The factor 1 and offset 0 mean the register exactly
// as it was on entry, before the loop advanced or counted it.
const HostValue kEntryA0 = HostValue::linear(1, 0, HostInput::reg(8));
const HostValue kEntryD0 = HostValue::linear(1, 0, HostInput::reg(0));

// The BTST and BEQ repeat until bit 1 at 0xffffa202 is set; then three bytes go out, high lane
// first. DBF closes the loop over the poll, so every word waits again.
const char* const kFalconLoop = R"(1: btst #1,0xffffa202:w
 beq.s 1b
 move.b (%a0)+,0xffffa205:w
 move.b (%a0)+,0xffffa206:w
 move.b (%a0)+,0xffffa207:w
 dbf %d0,1b)";

TEST(UploadLoop, FalconLoopWithPolling) {
  const Routine r = routine(kFalconLoop);
  // Pins the encoding, because the visit count and the instruction offsets used further down
  // depend on it. The DBF displacement 0xffea is -22, taken from its extension word at offset 22,
  // which leads back to offset 0.
  ASSERT_EQ(r.image.bytes, (std::vector<std::uint8_t>{0x08, 0x38, 0x00, 0x01, 0xa2, 0x02, 0x67, 0xf8, 0x11, 0xd8,
                                                      0xa2, 0x05, 0x11, 0xd8, 0xa2, 0x06, 0x11, 0xd8, 0xa2, 0x07,
                                                      0x51, 0xc8, 0xff, 0xea}));
  UploadStats stats;
  const auto s = standalone(r, stats);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->interface, kFalconHostInterface);
  EXPECT_EQ(s->source_stride, 3u);
  EXPECT_EQ(s->byte_lanes, (std::array<std::uint32_t, 3>{0, 1, 2}));
  EXPECT_EQ(s->loop_kind, UploadLoopKind::Dbf);
  EXPECT_EQ(s->source, kEntryA0);
  EXPECT_EQ(s->counter, kEntryD0);
  EXPECT_TRUE(s->polled);
  EXPECT_EQ(s->start, kAt);
  // Six instructions walked, five stepped again over fresh symbols.
  EXPECT_EQ(stats.routine_instruction_visits, 11u);
}

TEST(UploadLoop, StandaloneVariants) {
  struct Case {
    std::string_view what;
    std::string source;
    std::optional<std::uint32_t> stride;  // none: not recognised
  };
  // The refused rows differ from an accepted loop in one respect each. A skip before the poll runs
  // again on every failed test, because BEQ returns to the loop start, so the pointer has no fixed
  // step. With ADDQ #2 after three byte moves the step is 3 + 2 = 5. SUBQ.W counts in the low word
  // only, whereas the long form before BNE is accepted. The row without polling is refused here,
  // but the same loop can be accepted inline.
  const Case cases[] = {
      {"a skipped byte before the word", R"(1: btst #1,0xffffa202:w
 beq.s 1b
 addq.l #1,%a0
 move.b (%a0)+,0xffffa205:w
 move.b (%a0)+,0xffffa206:w
 move.b (%a0)+,0xffffa207:w
 dbf %d0,1b)", 4},
      {"the skip at the loop start, before the poll", R"(1: addq.l #1,%a0
 btst #1,0xffffa202:w
 beq.s 1b
 move.b (%a0)+,0xffffa205:w
 move.b (%a0)+,0xffffa206:w
 move.b (%a0)+,0xffffa207:w
 dbf %d0,1b)", std::nullopt},
      {"middle, high, low", R"(1: btst #1,0xffffa202:w
 beq.s 1b
 move.b (%a0)+,0xffffa206:w
 move.b (%a0)+,0xffffa205:w
 move.b (%a0)+,0xffffa207:w
 dbf %d0,1b)", std::nullopt},
      {"no polling", R"(1: move.b (%a0)+,0xffffa205:w
 move.b (%a0)+,0xffffa206:w
 move.b (%a0)+,0xffffa207:w
 dbf %d0,1b)", std::nullopt},
      {"the card interface", R"(1: btst #1,0xc10005
 beq.s 1b
 move.b (%a0)+,0xc1000b
 move.b (%a0)+,0xc1000d
 move.b (%a0)+,0xc1000f
 dbf %d0,1b)", 3},
      {"a word-sized count", R"(1: btst #1,0xffffa202:w
 beq.s 1b
 move.b (%a0)+,0xffffa205:w
 move.b (%a0)+,0xffffa206:w
 move.b (%a0)+,0xffffa207:w
 subq.w #1,%d0
 bne.s 1b)", std::nullopt},
      {"a long count before BNE", R"(1: btst #1,0xffffa202:w
 beq.s 1b
 move.b (%a0)+,0xffffa205:w
 move.b (%a0)+,0xffffa206:w
 move.b (%a0)+,0xffffa207:w
 subq.l #1,%d0
 bne.s 1b)", 3},
      {"the pointer moves by 5", R"(1: btst #1,0xffffa202:w
 beq.s 1b
 move.b (%a0)+,0xffffa205:w
 move.b (%a0)+,0xffffa206:w
 move.b (%a0)+,0xffffa207:w
 addq.l #2,%a0
 dbf %d0,1b)", std::nullopt},
      {"a stray write to a transmit register", R"(1: btst #1,0xffffa202:w
 beq.s 1b
 move.b (%a0)+,0xffffa205:w
 move.b (%a0)+,0xffffa206:w
 clr.b 0xffffa206:w
 move.b (%a0)+,0xffffa207:w
 dbf %d0,1b)", std::nullopt},
      {"a call in the loop", R"(1: btst #1,0xffffa202:w
 beq.s 1b
 jsr 0x20000
 move.b (%a0)+,0xffffa205:w
 move.b (%a0)+,0xffffa206:w
 move.b (%a0)+,0xffffa207:w
 dbf %d0,1b)", std::nullopt},
  };
  for (const Case& c : cases) {
    UploadStats stats;
    const auto s = standalone(routine(c.source), stats);
    EXPECT_EQ(s ? std::optional(s->source_stride) : std::nullopt, c.stride) << c.what;
    // The text in what also selects the extra checks, so a renamed row must be renamed here too or
    // its checks no longer run.
    if (s && c.what == std::string_view("a long count before BNE")) {
      EXPECT_EQ(s->loop_kind, UploadLoopKind::Subq);
      EXPECT_EQ(s->counter, kEntryD0);
    }
    if (s && c.what == std::string_view("the card interface")) {
      EXPECT_EQ(s->interface, kCardHostInterface);
    }
    // The skipped byte comes first in the group, so the word occupies bytes 1 to 3.
    if (s && c.stride == 4u) {
      EXPECT_EQ(s->byte_lanes, (std::array<std::uint32_t, 3>{1, 2, 3}));
    }
  }
}

TEST(UploadLoop, InlineLoops) {
  // The caller set A0 and D0 before the loop; the loop starts at kAt.
  HostState before = fresh_entry_state();
  // Known constants stand for what the caller loaded, and the summary must return them unchanged
  // as source and counter.
  before.registers[8] = HostValue::constant(0x20000);
  before.registers[0] = HostValue::constant(99);
  const Routine plain = routine(R"(1: move.b (%a0)+,0xffffa205:w
 move.b (%a0)+,0xffffa206:w
 move.b (%a0)+,0xffffa207:w
 dbf %d0,1b
 nop)");
  UploadStats stats;
  // Three moves and the DBF take 4 bytes each, so the end is the address just after the DBF, where
  // the NOP lies.
  const std::uint32_t end = kAt + 16;
  const auto s = recognise_upload_loop(kAt, plain.map, plain.image, stats, before, end, {});
  ASSERT_TRUE(s);
  EXPECT_EQ(s->interface, kFalconHostInterface);
  EXPECT_FALSE(s->polled);
  EXPECT_EQ(s->source, HostValue::constant(0x20000));
  // The counter is the raw value of D0, not the number of words: DBF runs until the register
  // reaches -1, so 99 means 100 passes.
  EXPECT_EQ(s->counter, HostValue::constant(99));
  // An unknown count is no inline upload; neither is one with a poll.
  HostState unknown = before;
  unknown.registers[0] = HostValue::unknown();
  EXPECT_FALSE(recognise_upload_loop(kAt, plain.map, plain.image, stats, unknown, end, {}));
  const Routine polled = routine(kFalconLoop);
  // This loop is accepted as a standalone routine; given an entry state, it is refused because of
  // its poll.
  EXPECT_FALSE(recognise_upload_loop(kAt, polled.map, polled.image, stats, before, kAt + 24, {}));
  const Routine card = routine(R"(1: move.b (%a0)+,0xc1000b
 move.b (%a0)+,0xc1000d
 move.b (%a0)+,0xc1000f
 dbf %d0,1b)");
  // Lacks a poll just like the accepted loop above, but writes to the card's registers; inline,
  // only the Falcon addresses are accepted in these cases.
  EXPECT_FALSE(recognise_upload_loop(kAt, card.map, card.image, stats, before, kAt + 40, {}));
  // A transparent helper's call is stepped over; another call is not.
  const Routine helped = routine(R"(1: jsr 0x30000
 move.b (%a0)+,0xffffa205:w
 move.b (%a0)+,0xffffa206:w
 move.b (%a0)+,0xffffa207:w
 dbf %d0,1b)");
  // Holds call targets: the JSR to 0x30000 is passed over because its address is in the set, and
  // the same loop with an empty set is refused. The end given, kAt + 40, lies beyond the DBF, so
  // it need not touch the loop.
  const std::set<std::uint32_t> helpers = {0x30000};
  EXPECT_TRUE(recognise_upload_loop(kAt, helped.map, helped.image, stats, before, kAt + 40, helpers));
  EXPECT_FALSE(recognise_upload_loop(kAt, helped.map, helped.image, stats, before, kAt + 40, {}));
}

TEST(UploadLoop, WindowRunsOut) {
  std::string source = "1: btst #1,0xffffa202:w\n beq.s 1b\n";
  // Together with the poll this makes 98 instructions, two more than the 96 the recogniser visits,
  // so it is the window that ends the walk and not the end of the code.
  for (int i = 0; i < 96; ++i) source += " nop\n";
  UploadStats stats;
  EXPECT_FALSE(standalone(routine(source), stats));
  EXPECT_EQ(stats.upload_windows_exhausted, 1u);
  EXPECT_EQ(stats.routine_instruction_visits, 96u);
  UploadStats quiet;
  // Here the code ends after two instructions, long before the window does, and such an ending
  // must not be counted as exhausted.
  EXPECT_FALSE(standalone(routine(" nop\n nop"), quiet));
  EXPECT_EQ(quiet.upload_windows_exhausted, 0u);
}

TEST(UploadLoop, FlowInstructionsAndTargets) {
  // Each line one instruction, in the order assembled; the ILLEGAL word is
  // read as data.
  struct Case {
    std::string_view line;
    bool flow;
    bool call;
    bool counted_close;
    bool beq;
  };
  // Some rows are easy to get wrong. BSR is both flow and call, but JSR is a call only. RTS, RTE,
  // RTR and ILLEGAL are not flow, while TRAP, TRAPV and STOP are. Of the two DBcc forms only DBF
  // closes a counted loop, and SEQ shares the EQ condition without being a branch.
  const Case table[] = {
      {"btst #1,%d0", false, false, false, false},     {"bset #1,%d0", false, false, false, false},
      {"bclr #1,%d0", false, false, false, false},     {"bchg #1,%d0", false, false, false, false},
      {"1: bsr.s 1b", true, true, false, false},       {"1: bra.s 1b", true, false, false, false},
      {"1: beq.s 1b", true, false, false, true},       {"1: bne.s 1b", true, false, false, false},
      {"1: dbf %d0,1b", true, false, true, false},     {"1: dbeq %d0,1b", true, false, false, false},
      {"jmp (%a0)", true, false, false, false},        {"trap #1", true, false, false, false},
      {"stop #0x2000", true, false, false, false},     {"trapv", true, false, false, false},
      {"illegal", false, false, false, false},          {"jsr (%a0)", false, true, false, false},
      {"rts", false, false, false, false},             {"rte", false, false, false, false},
      {"rtr", false, false, false, false},             {"nop", false, false, false, false},
      {"seq %d0", false, false, false, false},         {"subq.l #1,%d0", false, false, false, false},
  };
  // The label 1 is defined anew on each line that uses it, and 1b means the nearest one before, so
  // each of those branches targets itself.
  std::string source;
  for (const Case& c : table) source.append(" ").append(c.line).append("\n");
  const Routine all = routine(source);
  // Rows are paired with instructions by position, so each line must decode to exactly one
  // instruction; a lost or extra one would shift all rows after it.
  ASSERT_EQ(all.map.size(), std::size(table));
  std::size_t i = 0;
  for (const auto& [address, insn] : all.map) {
    const Case& c = table[i++];
    EXPECT_EQ(is_flow(insn), c.flow) << c.line << " read as " << insn.mnemonic << ", status " << int{insn.status};
    EXPECT_EQ(is_call(insn), c.call) << c.line;
    EXPECT_EQ(host_dsp::is_counted_close(insn), c.counted_close) << c.line;
    EXPECT_EQ(host_dsp::is_branch_if(insn, vq::m68k::Condition::EQ), c.beq) << c.line;
  }
  // In this loop BTST takes 6 bytes, which puts BEQ at 6, the three moves at 8, 12 and 16, and DBF
  // at 20. BTST has no target and must give nullopt.
  const Routine r = routine(kFalconLoop);
  EXPECT_EQ(branch_target_of(r.map.at(kAt + 6)), kAt);   // BEQ: first operand
  EXPECT_EQ(branch_target_of(r.map.at(kAt + 20)), kAt);  // DBF: second operand
  EXPECT_EQ(branch_target_of(r.map.at(kAt)), std::nullopt);
}

}  // namespace
}  // namespace zuviz
