// The symbolic 68000 of the upload search: value arithmetic by table, and
// instruction effects on 68000 code assembled at test time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dsp/host_machine.hpp"
#include "dsp/host_upload_support.hpp"
#include "input/decode_front.hpp"
#include "stos_fixtures.hpp"

namespace zuviz {
namespace {

using V = HostValue;
using In = HostInput;
using vq::dsp_dis::DspWordMap;

// Load address of all code assembled in these tests; run() also puts its image here, so an operand
// that must point into the image is written as kBase plus a byte count.
constexpr std::uint32_t kBase = 0x1000;

// Pins which symbolic values survive an added constant. A wrong but known value would mislead the
// search more than an unknown one, so forms that cannot carry the offset must become unknown.
TEST(HostValues, OffsetAndCombine) {
  const In arg = In::long_argument(8);
  struct Case {
    V value;
    std::int32_t c;
    V want;
  };
  // Constants wrap at 32 bits and words at 16: 0xFFFE + 4 = 2. Table bases wrap too, 0xFFFFFFFE +
  // 3 = 1. Stack and linear offsets are signed and become unknown on overflow. A word argument has
  // no room for an offset, so adding 1 loses it while adding 0 returns it unchanged.
  const Case offsets[] = {
      {V::stack_rel(std::numeric_limits<std::int32_t>::max()), 1, V::unknown()},
      {V::stack_rel(-8), -4, V::stack_rel(-12)},
      {V::constant(static_cast<std::uint32_t>(-16)), 16, V::constant(0)},
      {V::constant(0xFFFFFFFF), 2, V::constant(1)},
      {V::word(0xFFFE), 4, V::word(2)},
      {V::linear(1, std::numeric_limits<std::int32_t>::min(), arg), -1, V::unknown()},
      {V::linear(2, 3, arg), 5, V::linear(2, 8, arg)},
      {V::table_addr(0xFFFFFFFE, 4, arg), 3, V::table_addr(1, 4, arg)},
      {V::word_arg(In::word_argument(12)), 1, V::unknown()},
      {V::table_entry(0, 4, arg), 1, V::unknown()},
      {V::word_arg(In::word_argument(12)), 0, V::word_arg(In::word_argument(12))},
  };
  for (const Case& c : offsets) EXPECT_EQ(offset_host_value(c.value, c.c), c.want) << int(c.value.kind) << " + " << c.c;

  // The last argument selects subtraction: true gives 0 - 4 = -4, false adds.
  EXPECT_EQ(combine_host_values(V::stack_rel(0), V::constant(4), true), V::stack_rel(-4));
  EXPECT_EQ(combine_host_values(V::word(0xFFFE), V::constant(4), false), V::word(2));
  // Subtracting 0x80000000 gives unknown, as its negation does not fit a signed 32-bit offset.
  // Adding the same constant is allowed and wraps: 0x80000001 + 0x80000000 = 1.
  EXPECT_EQ(combine_host_values(V::constant(1), V::constant(0x80000000), true), V::unknown());
  EXPECT_EQ(combine_host_values(V::constant(0x80000001), V::constant(0x80000000), false), V::constant(1));
  // A word on the right is refused even when the left side is a full constant, since only its low
  // 16 bits are known.
  EXPECT_EQ(combine_host_values(V::constant(10), V::word(1), false), V::unknown());
  EXPECT_EQ(combine_host_values(V::constant(10), V::constant(3), false), V::constant(13));
}

// A distance is first minus second and exists only when it cannot be negative: 7 - 5 = 2, but 5 -
// 7 has none.
TEST(HostValues, Distance) {
  const In a8 = In::long_argument(8);
  EXPECT_EQ(host_value_distance(V::constant(5), V::constant(7)), std::nullopt);
  EXPECT_EQ(host_value_distance(V::constant(7), V::constant(5)), 2u);
  EXPECT_EQ(host_value_distance(V::linear(1, 3, a8), V::linear(1, 1, a8)), 2u);
  // Equal scales are not enough: with scale 2 on both sides the result is still empty. The next
  // two cases keep scale 1 but differ in the input's offset or width, which also rules out a
  // distance.
  EXPECT_EQ(host_value_distance(V::linear(2, 3, a8), V::linear(2, 1, a8)), std::nullopt);
  EXPECT_EQ(host_value_distance(V::linear(1, 3, a8), V::linear(1, 1, In::long_argument(12))), std::nullopt);
  EXPECT_EQ(host_value_distance(V::linear(1, 3, a8), V::linear(1, 1, In::word_argument(8))), std::nullopt);
  EXPECT_EQ(host_value_distance(V::linear(1, 1, a8), V::linear(1, 3, a8)), std::nullopt);
  // The true difference is 2^31, which would fit an unsigned result but overflows the signed
  // subtraction, so it must be refused.
  EXPECT_EQ(host_value_distance(V::linear(1, std::numeric_limits<std::int32_t>::max(), a8),
                                V::linear(1, -1, a8)),
            std::nullopt);
  EXPECT_EQ(host_value_distance(V::stack_rel(4), V::stack_rel(0)), std::nullopt);
}

// Translates what a routine sees as its argument into the caller's stack slot. The 8 subtracted
// from the offset spans the return address and the saved frame register, which lie below the first
// argument in the callee's frame.
TEST(HostValues, InputsOfTheCaller) {
  const In w10 = In::word_argument(10);
  const auto with = [](std::initializer_list<std::pair<const std::int32_t, StackSlot>> slots) {
    HostState s;
    s.registers[kHostA7] = V::stack_rel(-20);
    s.stack = HostStack(slots);
    return s;
  };
  // The slot key is 10 + (-20) - 8 = -18.
  EXPECT_EQ(read_host_input(with({{-18, {2, V::constant(static_cast<std::uint32_t>(-2))}}}), w10),
            V::constant(static_cast<std::uint32_t>(-2)));
  // A word slot is sign-extended on reading: 0x8001 comes back as 0xFFFF8001.
  EXPECT_EQ(read_host_input(with({{-18, {2, V::word(0x8001)}}}), w10), V::constant(0xFFFF8001));
  // A long slot starting at the key yields its high word, here 5, because the 68000 stores the
  // high half at the lower address. In the next case the long starts two bytes earlier, at -20, so
  // the key falls on its low word, 7.
  EXPECT_EQ(read_host_input(with({{-18, {4, V::constant(5 * 65536 + 9)}}}), w10), V::constant(5));
  EXPECT_EQ(read_host_input(with({{-20, {4, V::constant(7)}}}), w10), V::constant(7));
  // A slot exactly at the key takes precedence. The byte at -18 is too narrow, and the long at -20
  // is not used instead.
  EXPECT_EQ(read_host_input(with({{-18, {1, V::constant(7)}}, {-20, {4, V::constant(7)}}}), w10), V::unknown());
  EXPECT_EQ(read_host_input(with({{-20, {2, V::constant(7)}}}), w10), V::unknown());
  EXPECT_EQ(read_host_input(with({{-18, {4, V::constant(1)}}}), In::long_argument(10)), V::constant(1));
  // A long argument needs a four-byte slot; a word at the right key is not widened.
  EXPECT_EQ(read_host_input(with({{-18, {2, V::constant(1)}}}), In::long_argument(10)), V::unknown());
  HostState no_stack;
  // Without a stack-relative A7 no slot key can be formed, so stack inputs are unknown. Register
  // inputs do not depend on it, as the read of register 3 below shows.
  no_stack.registers[kHostA7] = V::constant(0x8000);
  EXPECT_EQ(read_host_input(no_stack, w10), V::unknown());
  HostState edge;
  // The key would be -1 + INT32_MIN - 8, below the signed range; it must give unknown instead of
  // wrapping to some other slot.
  edge.registers[kHostA7] = V::stack_rel(std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(read_host_input(edge, In::long_argument(-1)), V::unknown());
  no_stack.registers[3] = V::constant(9);
  EXPECT_EQ(read_host_input(no_stack, In::reg(3)), V::constant(9));

  // The slot at -12 serves the long argument at offset 16: 16 - 20 - 8 = -12. With the linear
  // offset -4 that gives 0x100 - 4 = 0xFC.
  HostState caller = with({{-18, {2, V::constant(0x12345)}}, {-12, {4, V::constant(0x100)}}});
  caller.registers[2] = V::constant(40);
  EXPECT_EQ(rebase_host_value(caller, V::linear(1, 4, In::reg(2))), V::constant(44));
  EXPECT_EQ(rebase_host_value(caller, V::linear(1, -4, In::long_argument(16))), V::constant(0xFC));
  // Only scale 1 is rebased; 2 * 40 + 4 could be computed but stays unknown.
  EXPECT_EQ(rebase_host_value(caller, V::linear(2, 4, In::reg(2))), V::unknown());
  // The slot holds 0x12345, but a word argument carries 16 bits, so the result is the word 0x2345.
  EXPECT_EQ(rebase_host_value(caller, V::word_arg(w10)), V::word(0x2345));
  EXPECT_EQ(rebase_host_value(caller, V::word(7)), V::word(7));
  // A stack-relative value of the callee has its own origin and means nothing in the caller's
  // frame.
  EXPECT_EQ(rebase_host_value(caller, V::stack_rel(0)), V::unknown());
  EXPECT_EQ(rebase_host_value(caller, V::table_entry(0, 4, In::reg(2))), V::unknown());
}

TEST(HostValues, OverlappingSlotsAndControlTransfers) {
  HostStack stack{{-8, {4, V::constant(1)}}, {-4, {4, V::constant(2)}}, {0, {2, V::constant(3)}}, {2, {1, {}}}};
  // The range is half open: two bytes from -2 end at 0, so the long at -4 goes while the slot
  // starting at 0 stays.
  extract_overlapping_slots(stack, -2, 2);
  EXPECT_EQ(stack.size(), 3u);
  EXPECT_FALSE(stack.contains(-4));
  // The end of this range exceeds the signed maximum; it must not wrap round and remove low slots.
  extract_overlapping_slots(stack, std::numeric_limits<std::int32_t>::max(), 4);
  EXPECT_EQ(stack.size(), 3u);
  // Bytes -7 up to 2 touch the slots at -8 and 0. The slot starting at 2 is just outside and
  // remains.
  extract_overlapping_slots(stack, -7, 9);
  EXPECT_EQ(stack.size(), 1u);
  EXPECT_TRUE(stack.contains(2));

  // One block, decoded in order: each line one instruction. The decoder
  // reads the ILLEGAL word as data, which transfers nothing.
  const std::pair<std::string_view, bool> table[] = {
      {"1: bra.s 1b", true},      {"1: bsr.s 1b", true},   {"1: beq.w 1b", true},    {"1: dbf %d0,1b", true},
      {"1: dbne %d1,1b", true},   {"jmp 0x2000", true},    {"trap #14", true},       {"stop #0x2700", true},
      {"trapv", true},            {"illegal", false},       {"btst #1,%d0", false},   {"bset #1,%d0", false},
      {"bclr %d1,(%a0)", false},  {"bchg #1,%d0", false},  {"jsr 0x2000", false},    {"rts", false},
      {"rte", false},             {"nop", false},          {"move.l %d0,%d1", false}, {"dc.w 0xffff", false},
  };
  // All lines form one source, so the numeric label 1 is defined repeatedly; each 1b refers to the
  // nearest definition before it, the one on its own line.
  std::string source;
  for (const auto& [line, transfers] : table) source.append(" ").append(line).append("\n");
  const auto code = stos_test::assemble_68k(source);
  ASSERT_TRUE(code);
  std::size_t at = 0;
  for (const auto& [line, transfers] : table) {
    ASSERT_LT(at, code->size()) << line;
    const auto insn = decode_insn_at(std::span(*code).subspan(at), kBase + static_cast<std::uint32_t>(at),
                                     vq::m68k::CpuModel::M68000, vq::m68k::FpuKind::None);
    // BSR counts as a transfer here although JSR, RTS and RTE do not, so the predicate cannot
    // stand in for a general test for calls or returns.
    EXPECT_EQ(is_control_transfer(insn), transfers) << line << " read as " << insn.mnemonic << ", status "
                                                     << int{insn.status};
    // Steps at least one 68000 word, so an instruction decoded with length zero cannot hold the
    // table and the code out of step.
    at += std::max<std::size_t>(insn.length, 2);
  }
}

// Runs the instructions of `source`, assembled at kBase, over `state`; the
// image is the code itself followed by `data`.
std::vector<AbsoluteStore> run(std::string_view source, HostState& state, std::vector<std::uint8_t> data = {}) {
  const auto code = stos_test::assemble_68k(source);
  // If assembly fails, the state is untouched and the result empty; callers that index the result
  // check its size first.
  if (!code) return {};
  LoadableImage image;
  image.bytes = *code;
  // The data starts directly behind the code, so its address is kBase plus the assembled size and
  // shifts whenever the source changes length.
  image.bytes.insert(image.bytes.end(), data.begin(), data.end());
  image.length = image.bytes.size();
  image.load_base = kBase;
  std::vector<AbsoluteStore> stores;
  std::size_t at = 0;
  // Walks in address order and never follows a branch. Skipped-over instructions in a source are
  // therefore stepped too.
  while (at < code->size()) {
    const auto insn = decode_insn_at(std::span(*code).subspan(at), kBase + static_cast<std::uint32_t>(at),
                                     vq::m68k::CpuModel::M68000, vq::m68k::FpuKind::None);
    EXPECT_EQ(insn.status, vq::m68k::kStatusComplete) << source;
    // A zero length would leave the position unchanged and loop forever.
    if (insn.length == 0) break;
    // One entry is kept for each instruction, whether or not it stores, so indexes into the result
    // match instruction positions.
    stores.push_back(step_host_instruction(state, insn, image));
    at += insn.length;
  }
  return stores;
}

TEST(HostStepping, FramesAndArguments) {
  HostState s;
  run(" link %a6,#-16", s);
  // LINK makes the frame register the new stack origin: A6 is 0 and A7 is -16, with the pushed old
  // A6 not counted. Index 14 is A6, as address registers follow the eight data registers.
  EXPECT_EQ(s.registers[14], V::stack_rel(0));
  EXPECT_EQ(s.registers[kHostA7], V::stack_rel(-16));
  EXPECT_TRUE(s.frame_active);
  EXPECT_EQ(s.frame_register, 6);
  run(" move.l 8(%a6),%a0\n move.w 12(%a6),%d0\n move.l 4(%a6),%d1", s);
  EXPECT_EQ(s.registers[8], V::linear(1, 0, In::long_argument(8)));
  EXPECT_EQ(s.registers[0], V::word_arg(In::word_argument(12)));
  // 4(A6) holds the return address, below the first argument at 8, so it is no routine input.
  EXPECT_EQ(s.registers[1], V::unknown());
  // A word store replaces the long slot it overlaps.
  s.stack[-4] = {4, V::constant(1)};
  s.registers[2] = V::constant(0x55);
  run(" move.w %d2,-2(%a6)", s);
  EXPECT_EQ(s.stack, (HostStack{{-2, {2, V::constant(0x55)}}}));
  // A call keeps the frame register and the stack pointer, nothing else.
  s.registers[3] = V::constant(1);
  s.registers[13] = V::constant(2);
  run(" jsr 0x2000", s);
  EXPECT_EQ(s.registers[14], V::stack_rel(0));
  EXPECT_EQ(s.registers[kHostA7], V::stack_rel(-16));
  EXPECT_EQ(s.registers[3], V::unknown());
  EXPECT_EQ(s.registers[13], V::unknown());
  EXPECT_TRUE(s.stack.empty());
  EXPECT_TRUE(s.frame_active);
}

TEST(HostStepping, MovesStoresAndAddressSteps) {
  HostState s;
  // The first move takes 4 bytes; the second takes 8: opcode, immediate word and long address.
  s.registers[8] = V::constant(kBase + 12);  // the data byte behind the 12 bytes of code
  s.registers[9] = V::constant(0xFFFFA200);
  auto stores = run(" move.b (%a0)+,2(%a1)\n move.b #0,0xc00000", s, {0x5A});
  ASSERT_EQ(stores.size(), 2u);
  EXPECT_EQ(stores[0], (HostStore{0xFFFFA202, V::constant(0x5A)}));
  EXPECT_EQ(s.registers[8], V::constant(kBase + 13));
  EXPECT_EQ(stores[1], (HostStore{0xC00000, V::constant(0)}));
  // A byte outside the image is unknown.
  HostState outside;
  // 0x500 lies below the image, which starts at kBase. The store must still be reported with its
  // address, only its value being unknown.
  outside.registers[8] = V::constant(0x500);
  outside.registers[9] = V::constant(0x600);
  stores = run(" move.b (%a0)+,(%a1)", outside);
  ASSERT_EQ(stores.size(), 1u);
  EXPECT_EQ(stores[0], (HostStore{0x600, V::unknown()}));

  HostState steps;
  steps.registers[8] = V::constant(0x100);
  // A byte step through A7 moves it by 2, because the 68000 keeps the stack pointer even; A0 moves
  // by 1.
  run(" move.b (%a7)+,%d0\n move.b (%a0)+,%d1", steps);
  EXPECT_EQ(steps.registers[kHostA7], V::stack_rel(2));
  EXPECT_EQ(steps.registers[8], V::constant(0x101));
  // -(A7) is taken before the source is read: the source is the new slot.
  HostState push;
  push.stack[-4] = {4, V::constant(0x11)};
  push.stack[0] = {4, V::constant(0x22)};
  run(" move.l (%a7),-(%a7)", push);
  EXPECT_EQ(push.registers[kHostA7], V::stack_rel(-4));
  EXPECT_EQ(push.stack.at(-4).value, V::constant(0x11));
  HostState pea;
  pea.registers[kHostA7] = V::stack_rel(-8);
  run(" pea 0x12345", pea);
  EXPECT_EQ(pea.registers[kHostA7], V::stack_rel(-12));
  EXPECT_EQ(pea.stack, (HostStack{{-12, {4, V::constant(0x12345)}}}));
}

TEST(HostStepping, RegisterWidthsAndArithmetic) {
  HostState s;
  // The byte move replaces only the low eight bits: 0xFFFFFFFF becomes 0xFFFFFF00, which is -256.
  // On unknown registers a word move leaves a known low word, whereas a byte move leaves nothing
  // known.
  run(" moveq #-1,%d0\n move.b #0,%d0\n move.w #5,%d1\n move.b #5,%d2\n addq.l #4,%a7", s);
  EXPECT_EQ(s.registers[0], V::constant(static_cast<std::uint32_t>(-256)));
  EXPECT_EQ(s.registers[1], V::word(5));
  EXPECT_EQ(s.registers[2], V::unknown());
  EXPECT_EQ(s.registers[kHostA7], V::stack_rel(4));
  s.registers[8] = V::constant(16);
  s.registers[9] = V::constant(16);
  // The word form of ADDA loses A0, while the long form gives 16 + 4 = 20. MOVEA.W sign-extends -2
  // to the full register.
  run(" adda.w #4,%a0\n adda.l #4,%a1\n movea.w #-2,%a2\n subq.l #4,%a7", s);
  EXPECT_EQ(s.registers[8], V::unknown());
  EXPECT_EQ(s.registers[9], V::constant(20));
  EXPECT_EQ(s.registers[10], V::constant(0xFFFFFFFE));
  EXPECT_EQ(s.registers[kHostA7], V::stack_rel(0));
  s.registers[3] = V::linear(1, 0, In::reg(4));
  s.registers[5] = V::constant(3);
  // A shift by 2 multiplies the linear scale by 4. D5 becomes 3 * 16 = 0x30, whose bit 7 is clear,
  // so EXT.W does not alter it.
  run(" asl.l #2,%d3\n lsl.l #4,%d5\n ext.w %d5\n clr.l %d6", s);
  EXPECT_EQ(s.registers[3], V::linear(4, 0, In::reg(4)));
  EXPECT_EQ(s.registers[5], V::constant(0x30));
  EXPECT_EQ(s.registers[6], V::constant(0));
  // An indexed table: base in A0, index a routine input scaled by 4.
  HostState t;
  t.registers[8] = V::constant(0x8000);
  t.registers[1] = V::linear(1, 0, In::reg(1));
  // The displacement is folded into the table base: 0x8000 + 4 = 0x8004.
  run(" move.l 4(%a0,%d1.l*1),%d2", t);
  EXPECT_EQ(t.registers[2], V::table_entry(0x8004, 1, In::reg(1)));
  // Everything else resets the machine.
  for (const char* other : {" mulu %d1,%d0", " and.l %d1,%d0", " or.w #1,%d0", " divs %d1,%d0", " unlk %a6"}) {
    // A register, the stack pointer and a slot are all set beforehand, so the comparison with a
    // fresh state fails if any of them survives.
    HostState r;
    r.registers[0] = V::constant(1);
    r.registers[kHostA7] = V::stack_rel(-8);
    r.stack[-8] = {4, V::constant(1)};
    run(other, r);
    EXPECT_EQ(r, HostState{}) << other;
  }
  HostState branches;
  branches.registers[0] = V::constant(1);
  const HostState before = branches;
  run(" bra.s 1f\n nop\n1: bsr.s 2f\n nop\n2: nop", branches);  // BSR is a call
  EXPECT_EQ(branches.registers[0], V::unknown());
  HostState kept = before;
  // Conditional branches, returns, TRAP and DBF leave the state equal, including D0, the DBF
  // counter.
  run(" beq.s 1f\n nop\n1: rts\n trap #1\n dbf %d0,1b", kept);
  EXPECT_EQ(kept, before);
  HostState movem;
  movem.registers[0] = V::constant(1);
  movem.registers[8] = V::constant(0x100);
  movem.stack[0] = {4, V::constant(1)};
  // MOVEM keeps data register D0 but gives up A0, A7 and the stack slots, although the store goes
  // through A0.
  run(" movem.l %d0-%d1,-(%a0)", movem);
  EXPECT_EQ(movem.registers[0], V::constant(1));
  EXPECT_EQ(movem.registers[8], V::unknown());
  EXPECT_EQ(movem.registers[kHostA7], V::unknown());
  EXPECT_TRUE(movem.stack.empty());
}

TEST(HostUpload, LoadableImages) {
  TosProgram raw;
  raw.kind = InputKind::Raw;
  raw.text_size = 8;
  raw.data_size = 2;
  raw.load_base = 0x100;
  std::vector<std::uint8_t> ten(10, 0);
  const auto image = prepare_loadable_image(ten, raw);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->length, 10u);
  EXPECT_EQ(image->header_length, 0u);
  TosProgram tos = raw;
  tos.kind = InputKind::Tos;
  // A TOS file needs its 28-byte header plus 8 bytes of text and 2 of data, 38 in all; 37 is one
  // short.
  EXPECT_FALSE(prepare_loadable_image(std::vector<std::uint8_t>(37, 0), tos));
  ASSERT_TRUE(prepare_loadable_image(std::vector<std::uint8_t>(38, 0), tos));
  tos.kind = InputKind::Elf;
  EXPECT_FALSE(prepare_loadable_image(std::vector<std::uint8_t>(38, 0), tos));
  // A relocation 4 bytes before the end is applied, 2 bytes before ignored,
  // one below the load base drops the image.
  raw.relocs = {0x106, 0x108};
  // The long at offset 6 is 0x00000001; adding the load base 0x100 gives 0x00000101, hence the two
  // final bytes 1, 1.
  std::vector<std::uint8_t> bytes = {0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  auto moved = prepare_loadable_image(bytes, raw);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->bytes, (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 1, 1}));
  // The source copy keeps the bytes as they were before relocation, so byte 8 is still 0 there.
  EXPECT_EQ(moved->source[9], 1u);
  EXPECT_EQ(moved->source[8], 0u);
  raw.relocs = {0xFF};
  EXPECT_FALSE(prepare_loadable_image(bytes, raw));
}

TEST(HostUpload, PayloadWordsAndPredicates) {
  const std::vector<std::uint8_t> image = {0xEE, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0x12, 0x34, 0x56};
  HostDspFinding f;
  f.offset = 1;
  f.length = 9;
  f.words = 3;
  f.source_stride = 3;
  f.byte_lanes = {0, 1, 2};
  auto program = extract_host_payload_words(f, image);
  ASSERT_TRUE(program);
  EXPECT_EQ(program->p_words, (DspWordMap{{0, 0x010203}, {1, 0x040506}, {2, 0x070809}}));
  // Word count and length must agree: two words of stride 3 are 6 bytes, not 9.
  f.words = 2;
  EXPECT_FALSE(extract_host_payload_words(f, image));
  f.offset = 10;
  f.length = 4;
  f.words = 1;
  f.source_stride = 4;
  f.byte_lanes = {1, 2, 3};
  program = extract_host_payload_words(f, image);
  ASSERT_TRUE(program);
  EXPECT_EQ(program->p_words, (DspWordMap{{0, 0x123456}}));
  // With stride 4 the lanes must skip the lead byte; lanes 0, 1, 2 are refused.
  f.byte_lanes = {0, 1, 2};
  EXPECT_FALSE(extract_host_payload_words(f, image));
  f.byte_lanes = {1, 2, 3};
  f.offset = 11;  // runs past the image
  EXPECT_FALSE(extract_host_payload_words(f, image));
  // A 32-bit sum of offset and length would wrap to 3 and seem to lie inside the image.
  f.offset = 0xFFFFFFFF;
  EXPECT_FALSE(extract_host_payload_words(f, image));

  const std::vector<std::uint8_t> p56 = {0, 0, 0, 0, 0, 0x40, 0, 0, 1, 0x0C, 0, 0x40};
  EXPECT_EQ(load_embedded_dsp_program({std::nullopt, "p56", 0, 12}, p56)->p_words, (DspWordMap{{0x40, 0x0C0040}}));
  EXPECT_FALSE(load_embedded_dsp_program({std::nullopt, "p56", 3, 12}, p56));
  EXPECT_FALSE(load_embedded_dsp_program({std::nullopt, "bin", 0, 12}, p56));
  EXPECT_FALSE(load_embedded_dsp_program({std::nullopt, "p56", 0, 8}, p56));

  const std::vector<HostPortStore> stores = {{0xFFFFA200, 0, 0x120}, {0xFFFFA200, 0, 0x124}};
  EXPECT_FALSE(byte_stores_disagree(stores, 0xFFFFA200));
  // With no store to the asked address the answer is also true, so false means that stores exist
  // and agree.
  EXPECT_TRUE(byte_stores_disagree(stores, 0xC10000));
  const std::vector<HostPortStore> mixed = {{0xFFFFA200, 0, 0x120}, {0xFFFFA200, 1, 0x124}};
  EXPECT_TRUE(byte_stores_disagree(mixed, 0xFFFFA200));

  // BEQ.S at $110 back to $10C.
  const std::vector<std::uint8_t> beq_bytes = {0x67, 0xFA};
  const auto beq = decode_insn_at(beq_bytes, 0x110, vq::m68k::CpuModel::M68000, vq::m68k::FpuKind::None);
  ASSERT_EQ(beq.operands[0], vq::m68k::Operand(vq::m68k::BranchTarget{0x10C}));
  const std::vector<vq::m68k::DecodedInstruction> loop = {beq};
  EXPECT_TRUE(has_status_poll_branch(loop, 0x110, stores, 0x100, 0x10C));
  // The upper bound is inclusive: the target 0x10C passes with 0x10C and fails with 0x10B.
  EXPECT_FALSE(has_status_poll_branch(loop, 0x110, stores, 0x100, 0x10B));
  EXPECT_FALSE(has_status_poll_branch(loop, 0x112, stores, 0x100, 0x10C));
  EXPECT_FALSE(has_status_poll_branch(loop, 0x110, std::vector<HostPortStore>{{0xFFFFA200, 0, 0x110}}, 0, 0x200));

  bool give_up = false;
  const std::vector<HostTableCandidate> tables = {{0x3000, 4, 8}, {0x3100, 2, 4}};
  // The position is 1,025 bytes above the last table. The result is true here only because the
  // search gave up, so callers need the flag to tell this from a real cover.
  EXPECT_TRUE(find_covering_table(tables, 0x3100 + 1025, 0, give_up));
  EXPECT_TRUE(give_up);
  give_up = false;
  // From the last candidate back: the first covers 0x3008, the second
  // (1,024 bytes below 0x3400) is still looked at.
  EXPECT_TRUE(find_covering_table(tables, 0x3400, 0x3107, give_up));
  EXPECT_TRUE(find_covering_table(tables, 0x3100, 0x3008, give_up));
  EXPECT_FALSE(give_up);
  EXPECT_FALSE(find_covering_table(tables, 0x3100, 0x3020, give_up));
  EXPECT_FALSE(give_up);
  // The table at 0x3100 does not cover 0x3020, and the next one back lies 1,025 bytes below
  // 0x3401, so the walk gives up there.
  EXPECT_TRUE(find_covering_table(tables, 0x3401, 0x3020, give_up));
  EXPECT_TRUE(give_up);
  give_up = false;
  // A table near the top of the address space: base plus size would pass 2^32, yet 0xFFFFFFFE is
  // covered and 0xFFFFFFFF is not.
  const std::vector<HostTableCandidate> top = {{0xFFFFFFF0, 0xFFFF, 0xFF}};
  EXPECT_TRUE(find_covering_table(top, 0, 0xFFFFFFFE, give_up));
  EXPECT_FALSE(find_covering_table(top, 0, 0xFFFFFFFF, give_up));

  const std::uint8_t lanes[] = {0, 1, 2, 3, 0, 4, 5, 6, 9};
  // Lead bytes at 0 and 4 are zero; the ninth byte is an incomplete group and is ignored. With
  // stride 3 the lead byte at index 3 is 3, and stride 0 must end with false.
  EXPECT_FALSE(has_nonzero_lead_byte(lanes, 4));
  EXPECT_TRUE(has_nonzero_lead_byte(std::span(lanes).first(8), 3));
  EXPECT_FALSE(has_nonzero_lead_byte(lanes, 0));
}

}  // namespace
}  // namespace zuviz
