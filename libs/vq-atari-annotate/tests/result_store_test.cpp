/*
 * Places code after an operating system trap or a Line-A call and checks which following
 * instruction is reported as storing the call's result. CodeRun turns decoded words into the
 * window entries and the decoder callback that the annotators take, and resolve_trap supplies the
 * resolved call. The annotators then walk forward from the index of the call, and the tests fix
 * where that walk stops, which store widths count and which result description is chosen.
 */
#include "vq/annotate/result_store.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "code_words.hpp"

namespace vq::annotate {
namespace {

using namespace testing;

// A straight run of code: its window entries and a decoder over it.
// The decoder shares the instructions, so copies of a run stay valid.
struct CodeRun {
  // Entries are built in the same order, so one index addresses the same instruction in both
  // vectors. The tests rely on this when they pass the trap's index and compare addresses.
  std::vector<m68k::DecodedInstruction> insns;
  std::vector<WindowEntry> entries;
  DecodeAt decode;

  explicit CodeRun(std::vector<m68k::DecodedInstruction> code) : insns(std::move(code)) {
    auto shared = std::make_shared<const std::vector<m68k::DecodedInstruction>>(insns);
    // Only the exact start address of an instruction in the run is answered. Any other address,
    // including the one just after the last instruction, gives nothing.
    decode = [shared](std::uint32_t a) -> std::optional<m68k::DecodedInstruction> {
      for (const auto& i : *shared) {
        if (i.address == a) return i;
      }
      return std::nullopt;
    };
    // The decoder has to be set before this loop, because flow_entry_for receives it for each
    // entry.
    for (const auto& i : insns) entries.push_back(flow_entry_for(i.address, decode));
  }
  // Returns the size of the run when there is no match. Callers that build a window from the
  // result need a run that contains a trap, since the window takes one instruction more than this
  // index.
  std::size_t index_of_trap() const {
    for (std::size_t i = 0; i < insns.size(); ++i) {
      if (insns[i].mnemonic == "TRAP" || insns[i].mnemonic.starts_with("dc")) return i;
    }
    return insns.size();
  }
  ResolvedOsCall resolve_trap(std::uint8_t trap) const {
    const std::size_t t = index_of_trap();
    // The window stops at the trap, so the store placed after it cannot affect the stack model.
    // The span borrows from insns and is used only within this call.
    std::span<const m68k::DecodedInstruction> window(insns.data(), t + 1);
    return resolve_os_call(trap, window, track_stack_pushes(window));
  }
};

constexpr std::uint16_t kMoveWD0Abs = 0x33C0;  // MOVE.W D0,abs.l
constexpr std::uint16_t kMoveLD0Abs = 0x23C0;  // MOVE.L D0,abs.l
constexpr std::uint16_t kMoveBD0Abs = 0x13C0;  // MOVE.B D0,abs.l

// Fopen(name, 0) then `after`.
CodeRun fopen_then(std::initializer_list<std::initializer_list<std::uint16_t>> after) {
  auto head = decode_words({{kMoveWImmPush, 0}, {kPeaPc, 0x40}, {kMoveWImmPush, 0x3D}, {kTrap1}});
  // TRAP is two bytes long, so the tail is decoded at the address directly after it and the run
  // stays contiguous. The trap has index 3, and the first instruction of the tail therefore has
  // index 4.
  const std::uint32_t next = head.back().address + 2;
  auto tail = decode_words(after, next);
  head.insert(head.end(), tail.begin(), tail.end());
  return CodeRun(std::move(head));
}

TEST(CallResultStore, FopenHandleStores) {
  struct Case {
    const char* what;
    CodeRun run;
    std::optional<std::size_t> store_at;  // index of the storing instruction
  };
  // TST.L D0 and BMI take indices 4 and 5, so the store after them is found at 6. The walk looks
  // at eight instructions: seven NOPs put the store at 4 + 7 = 11, still within reach, and an
  // eighth NOP pushes it out. An instruction that reads D0 into another register lets the walk go
  // on, while one that changes D0 ends it, because a later store would no longer hold the handle.
  const std::vector<Case> cases = {
      {"MOVE.W D0 (a word store the handle allows)", fopen_then({{kMoveWD0Abs, 0, 0x8000}}), 4},
      {"MOVE.L D0", fopen_then({{kMoveLD0Abs, 0, 0x8000}}), 4},
      {"MOVE.B D0 is too narrow", fopen_then({{kMoveBD0Abs, 0, 0x8000}}), std::nullopt},
      {"TST.L D0 / BMI do not end the walk", fopen_then({{0x4A80}, {0x6B00, 0x20}, {kMoveWD0Abs, 0, 0x8000}}), 6},
      {"BRA ends the walk", fopen_then({{0x6002}, {kMoveWD0Abs, 0, 0x8000}}), std::nullopt},
      {"RTS ends the walk", fopen_then({{kRts}, {kMoveWD0Abs, 0, 0x8000}}), std::nullopt},
      {"JSR ends the walk", fopen_then({{0x4EB9, 0, 0x4000}, {kMoveWD0Abs, 0, 0x8000}}), std::nullopt},
      {"ADDQ.L #1,D0 ends it", fopen_then({{0x5280}, {kMoveWD0Abs, 0, 0x8000}}), std::nullopt},
      {"SWAP D0 changes D0 in place", fopen_then({{0x4840}, {kMoveWD0Abs, 0, 0x8000}}), std::nullopt},
      {"MOVE.W D0,D1 does not change D0", fopen_then({{0x3200}, {kMoveWD0Abs, 0, 0x8000}}), 5},
      {"MOVEA.L D0,A0 is no store", fopen_then({{0x2040}}), std::nullopt},
      {"the eighth instruction is looked at",
       fopen_then({{kNop}, {kNop}, {kNop}, {kNop}, {kNop}, {kNop}, {kNop}, {kMoveWD0Abs, 0, 0x8000}}), 11},
      {"the ninth is not",
       fopen_then({{kNop}, {kNop}, {kNop}, {kNop}, {kNop}, {kNop}, {kNop}, {kNop}, {kMoveWD0Abs, 0, 0x8000}}),
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ResolvedOsCall call = c.run.resolve_trap(1);
    ASSERT_NE(call.call, nullptr);
    const auto record = annotate_call_result_store(call, c.run.entries, 3, {}, c.run.decode);
    // Asserting that both are present or both absent comes first, so that store_at can be
    // dereferenced safely once a record exists.
    ASSERT_EQ(record.has_value(), c.store_at.has_value());
    if (!record) continue;
    EXPECT_EQ(record->address, c.run.insns[*c.store_at].address);
    EXPECT_EQ(record->kind, AnnotationKind::TrapReturn);
    EXPECT_EQ(record->trap, "gemdos");
    EXPECT_EQ(record->call, "Fopen");
    EXPECT_EQ(record->opcode, 0x3D);
    EXPECT_EQ(record->confidence, Confidence::Certain);
    // The detail joins the result's name and its description, and text repeats the same string.
    EXPECT_EQ(record->detail, "store handle - file handle, or negative error code");
    EXPECT_EQ(record->text, *record->detail);
    EXPECT_FALSE(record->arg.has_value());
  }
}

TEST(CallResultStore, ALabelEndsTheWalk) {
  CodeRun run = fopen_then({{kNop}, {kMoveWD0Abs, 0, 0x8000}});
  // The label sits on the store itself, one NOP after the trap. Code elsewhere may jump to a label
  // with something else in D0, so the store can no longer be credited to this call.
  const std::vector<std::uint32_t> labels = {run.insns[5].address};
  EXPECT_FALSE(annotate_call_result_store(run.resolve_trap(1), run.entries, 3, labels, run.decode).has_value());
}

TEST(CallResultStore, ConditionalResults) {
  // Malloc(-1): MOVE.L #-1,-(SP) / MOVE.W #$48,-(SP) / TRAP #1 / MOVE.L D0,var
  auto known = decode_words({{kMoveLImmPush, 0xFFFF, 0xFFFF}, {kMoveWImmPush, 0x48}, {kTrap1}, {kMoveLD0Abs, 0, 0x8000}});
  CodeRun run_known(known);
  // Two pushes come before the trap, so the walk starts from index 2. The pushed -1 selects the
  // result for the largest free block, whereas 1000 further down falls through to the default one.
  const auto r = annotate_call_result_store(run_known.resolve_trap(1), run_known.entries, 2, {}, run_known.decode);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->detail, "store largest free block - largest free block size");

  // Malloc(D3): the condition cannot be decided, so no result at all.
  CodeRun run_reg(decode_words({{0x2F03}, {kMoveWImmPush, 0x48}, {kTrap1}, {kMoveLD0Abs, 0, 0x8000}}));
  EXPECT_FALSE(annotate_call_result_store(run_reg.resolve_trap(1), run_reg.entries, 2, {}, run_reg.decode).has_value());

  // Malloc(1000) takes the default result.
  CodeRun run_default(decode_words({{kMoveLImmPush, 0, 1000}, {kMoveWImmPush, 0x48}, {kTrap1}, {kMoveLD0Abs, 0, 0x8000}}));
  const auto d = annotate_call_result_store(run_default.resolve_trap(1), run_default.entries, 2, {}, run_default.decode);
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->detail, "store block - allocated block, or null on failure");

  // Pterm's result is void; an uncatalogued call has none.
  CodeRun pterm(decode_words({{kMoveWImmPush, 0x4C}, {kTrap1}, {kMoveLD0Abs, 0, 0x8000}}));
  EXPECT_FALSE(annotate_call_result_store(pterm.resolve_trap(1), pterm.entries, 1, {}, pterm.decode).has_value());
  CodeRun unknown(decode_words({{kMoveWImmPush, 40}, {kTrap14}, {kMoveLD0Abs, 0, 0x8000}}));
  EXPECT_FALSE(annotate_call_result_store(unknown.resolve_trap(14), unknown.entries, 1, {}, unknown.decode).has_value());
}

TEST(LineAResults, StoresOfTheResultRegistersInOrder) {
  // $A000 / MOVE.L A0,var / MOVE.L A1,var2 / LEA x,A2 / MOVE.L A2,var3
  CodeRun run(decode_words({{0xA000}, {0x23C8, 0, 0x8000}, {0x23C9, 0, 0x8004}, {0x45F9, 0, 0x9000}, {0x23CA, 0, 0x8008}}));
  const LineAEntry* init = find_linea_entry(0xA000);
  // Each result register is followed separately. LEA overwrites A2 before its store, which drops
  // that one result and leaves the records for A0 and A1 in place.
  const auto records = annotate_linea_results(*init, run.entries, 0, {}, run.decode);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].address, run.insns[1].address);
  EXPECT_EQ(records[0].detail, "store linea_vars - Line-A variable table pointer");
  EXPECT_EQ(records[1].address, run.insns[2].address);
  EXPECT_EQ(records[1].detail, "store font_table - font headers table pointer");
  for (const auto& r : records) {
    EXPECT_EQ(r.trap, "line-a");
    EXPECT_EQ(r.call, "a_init");
    // Unlike the records for traps, those for Line-A carry neither an opcode nor a confidence.
    EXPECT_FALSE(r.opcode.has_value());
    EXPECT_FALSE(r.confidence.has_value());
  }

  // $A002's pixel colour is a word in D0: MOVE.W D0 is its store, NOT.W D0
  // before it ends the result silently.
  const LineAEntry* getpix = find_linea_entry(0xA002);
  CodeRun word(decode_words({{0xA002}, {kMoveWD0Abs, 0, 0x8000}}));
  ASSERT_EQ(annotate_linea_results(*getpix, word.entries, 0, {}, word.decode).size(), 1u);
  CodeRun negated(decode_words({{0xA002}, {0x4640}, {kMoveWD0Abs, 0, 0x8000}}));
  EXPECT_TRUE(annotate_linea_results(*getpix, negated.entries, 0, {}, negated.decode).empty());
  // A long store of this word result is refused, although the Fopen handle accepts both widths.
  // The permitted width therefore depends on the result, not on the register.
  CodeRun wide(decode_words({{0xA002}, {kMoveLD0Abs, 0, 0x8000}}));
  EXPECT_TRUE(annotate_linea_results(*getpix, wide.entries, 0, {}, wide.decode).empty());

  // A call without results gives nothing.
  CodeRun plain(decode_words({{0xA00A}, {kMoveLD0Abs, 0, 0x8000}}));
  EXPECT_TRUE(annotate_linea_results(*find_linea_entry(0xA00A), plain.entries, 0, {}, plain.decode).empty());
}

}  // namespace
}  // namespace vq::annotate
