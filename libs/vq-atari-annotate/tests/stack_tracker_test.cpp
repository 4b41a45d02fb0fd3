/*
 * Runs decoded instruction windows through track_stack_pushes and compares the model it gives for
 * the stack at the final trap. Slots are found by their offset from the stack pointer, and each
 * remembers its size, its kind and the instruction that wrote it. One group of cases lists the
 * expected slots and checks them through expect_slots; the other needs the tracker to abandon the
 * model and keep no slots.
 */
#include "vq/annotate/stack_tracker.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "code_words.hpp"

namespace vq::annotate {
namespace {

using namespace testing;

// Offset -> (known, value, size, kind, index of the writing instruction).
struct Expected {
  // Counted in bytes upwards from the stack pointer at the end of the window, so the latest push
  // is at 0.
  std::uint16_t offset;
  bool known;
  std::int32_t value;
  std::uint16_t size;
  SlotKind kind;
  // An index into the window; expect_slots turns it into an address, so the tables need no
  // absolute addresses.
  std::size_t writer;
};

// The slot count is compared before the look-ups, so a leftover slot that no row mentions fails
// too. A failed ASSERT leaves this helper alone, and the caller continues with its next case.
void expect_slots(const std::vector<m68k::DecodedInstruction>& window, const StackModel& model,
                  const std::vector<Expected>& expected) {
  EXPECT_FALSE(model.abandoned);
  ASSERT_EQ(model.slots.size(), expected.size());
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.offset);
    const StackSlot* s = model.slot_at(e.offset);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->known, e.known);
    // An unknown slot's value is not compared, and the 0 in such rows is filler.
    if (e.known) {
      EXPECT_EQ(s->value, e.value);
    }
    EXPECT_EQ(s->size, e.size);
    EXPECT_EQ(s->kind, e.kind);
    EXPECT_EQ(s->address, window[e.writer].address);
  }
}

TEST(StackPushTracker, PushesStoresAndSaves) {
  struct Case {
    const char* what;
    std::vector<m68k::DecodedInstruction> window;
    std::vector<Expected> slots;
  };
  // In the LEA row, ADDQ drops the long and LEA then reserves the same memory again; the old value
  // must not come back as an argument. ADDA.W sign-extends $FFF8 to -8, which moves the existing
  // word from offset 0 to 8. Space reserved by SUBQ gets no slot until something is stored there.
  // A byte pop through SP moves it by two to keep it even, so after two pops the long is back at
  // offset 0.
  const std::vector<Case> cases = {
      {"MOVE.W #72,-(SP)", decode_words({{kMoveWImmPush, 72}, {kTrap1}}), {{0, true, 72, 2, SlotKind::Push, 0}}},
      {"MOVE.L #$004C0000,-(SP) is one long slot",
       decode_words({{kMoveLImmPush, 0x004C, 0x0000}, {kTrap1}}),
       {{0, true, 0x004C0000, 4, SlotKind::Push, 0}}},
      {"PEA label(PC) then a word",
       decode_words({{kPeaPc, 0x0100}, {kMoveWImmPush, 61}, {kTrap1}}),
       {{0, true, 61, 2, SlotKind::Push, 1}, {2, true, 0x1002 + 0x100, 4, SlotKind::Push, 0}}},
      {"PEA (A0) is pushed but not known", decode_words({{0x4850}, {kTrap1}}), {{0, false, 0, 4, SlotKind::Push, 0}}},
      {"MOVE.W D0,-(SP) comes from a register", decode_words({{0x3F00}, {kTrap1}}),
       {{0, false, 0, 2, SlotKind::Push, 0}}},
      {"CLR.L -(SP)", decode_words({{0x42A7}, {kTrap1}}), {{0, true, 0, 4, SlotKind::Push, 0}}},
      {"MOVEM.L D0-D2/A0,-(SP)",
       decode_words({{0x48E7, 0xE080}, {kTrap1}}),
       {{0, false, 0, 4, SlotKind::RegisterSave, 0},
        {4, false, 0, 4, SlotKind::RegisterSave, 0},
        {8, false, 0, 4, SlotKind::RegisterSave, 0},
        {12, false, 0, 4, SlotKind::RegisterSave, 0}}},
      {"ADDQ.L #8,SP removes two long pushes",
       decode_words({{kMoveLImmPush, 0, 1}, {kMoveLImmPush, 0, 2}, {0x508F}, {kTrap1}}),
       {}},
      {"SUBQ.L #4,SP then MOVE.W #5,(SP) stores without moving",
       decode_words({{0x598F}, {0x3EBC, 5}, {kTrap1}}),
       {{0, true, 5, 2, SlotKind::Store, 1}}},
      {"MOVE.L #7,4(SP) and CLR.W 2(SP) store below the top",
       decode_words({{kMoveWImmPush, 9}, {0x2F7C, 0, 7, 4}, {0x426F, 2}, {kTrap1}}),
       {{0, true, 9, 2, SlotKind::Push, 0},
        {2, true, 0, 2, SlotKind::Store, 2},
        {4, true, 7, 4, SlotKind::Store, 1}}},
      {"LEA -8(SP),SP clears stale slots in the space it reserves",
       decode_words({{kMoveLImmPush, 0, 1}, {0x588F}, {0x4FEF, 0xFFF8}, {kMoveWImmPush, 3}, {kTrap1}}),
       {{0, true, 3, 2, SlotKind::Push, 3}}},
      {"ADDA.W #$FFF8,SP reserves eight bytes",
       decode_words({{kMoveWImmPush, 1}, {0xDEFC, 0xFFF8}, {kTrap1}}),
       {{8, true, 1, 2, SlotKind::Push, 0}}},
      {"LINK resets, later pushes still count",
       decode_words({{kMoveWImmPush, 1}, {0x4E56, 0xFFFC}, {kMoveWImmPush, 2}, {kTrap1}}),
       {{0, true, 2, 2, SlotKind::Push, 2}}},
      {"MOVE.W (SP)+,D1 and MOVE.B (SP)+,D1 each pop two bytes",
       decode_words({{kMoveLImmPush, 0, 1}, {kMoveWImmPush, 2}, {kMoveWImmPush, 3}, {0x321F}, {0x121F}, {kTrap1}}),
       {{0, true, 1, 4, SlotKind::Push, 0}}},
      {"MOVEM.L (SP)+,D0-D1 pops eight bytes",
       decode_words({{kMoveWImmPush, 1}, {kMoveLImmPush, 0, 2}, {kMoveLImmPush, 0, 3}, {0x4CDF, 0x0003}, {kTrap1}}),
       {{0, true, 1, 2, SlotKind::Push, 0}}},
      {"register arithmetic, branches and reads through SP leave the stack alone",
       decode_words({{kMoveWImmPush, 4}, {0x5240}, {0x6100, 0x0010}, {0x4A57}, {0x302F, 2}, {kTrap1}}),
       {{0, true, 4, 2, SlotKind::Push, 0}}},
      {"the call alone gives an empty model", decode_words({{kTrap1}}), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expect_slots(c.window, track_stack_pushes(c.window), c.slots);
  }
}

TEST(StackPushTracker, GivesUpOnWhatItCannotModel) {
  // These windows move SP by an unknown amount, write to an address that depends on an index
  // register, or alter a pushed value in ways the tracker does not follow. Every window starts
  // with a valid push, to prove that earlier slots are discarded as well.
  const std::vector<std::pair<const char*, std::vector<m68k::DecodedInstruction>>> cases = {
      {"MOVE.B D0,-(SP)", decode_words({{kMoveWImmPush, 1}, {0x1F00}, {kTrap1}})},
      {"ADDA.W D0,SP", decode_words({{kMoveWImmPush, 1}, {0xDEC0}, {kTrap1}})},
      {"a data word", decode_words({{kMoveWImmPush, 1}, {0xFFFF}, {kTrap1}})},
      {"TST.B (SP)+", decode_words({{kMoveWImmPush, 1}, {0x4A1F}, {kTrap1}})},
      {"MOVE.W -(SP),D0", decode_words({{kMoveWImmPush, 1}, {0x3027}, {kTrap1}})},
      {"MOVE.L (SP)+,(SP)", decode_words({{kMoveWImmPush, 1}, {0x2E9F}, {kTrap1}})},
      {"MOVE.B #1,(SP)", decode_words({{kMoveWImmPush, 1}, {0x1EBC, 1}, {kTrap1}})},
      // Single-operand writers change a pushed value in place.
      {"NEG.W (SP)", decode_words({{kMoveWImmPush, 1}, {0x4457}, {kTrap1}})},
      {"ST 1(SP)", decode_words({{kMoveWImmPush, 1}, {0x50EF, 1}, {kTrap1}})},
      {"ASL.W (SP)", decode_words({{kMoveWImmPush, 1}, {0xE1D7}, {kTrap1}})},
      {"MOVE.W D0,2(SP,D1.W)", decode_words({{kMoveWImmPush, 1}, {0x3F80, 0x1002}, {kTrap1}})},
  };
  for (const auto& [what, window] : cases) {
    SCOPED_TRACE(what);
    const StackModel model = track_stack_pushes(window);
    EXPECT_TRUE(model.abandoned);
    // An empty slot list keeps a caller that looks up an offset from picking up a value that may
    // have moved or changed.
    EXPECT_TRUE(model.slots.empty());
  }
}

TEST(StackPushTracker, MoveToStackPointerResets) {
  // MOVEA.L A0,SP: the stack is somewhere else now; only what follows counts.
  const auto window = decode_words({{kMoveWImmPush, 1}, {0x2E48}, {kMoveWImmPush, 2}, {kTrap1}});
  // Assigning SP restarts the model without abandoning it, unlike adding an unknown D0. Offsets
  // are counted from the stack's new position, so the second push is reliable and the first has
  // gone.
  expect_slots(window, track_stack_pushes(window), {{0, true, 2, 2, SlotKind::Push, 2}});
}

}  // namespace
}  // namespace vq::annotate
