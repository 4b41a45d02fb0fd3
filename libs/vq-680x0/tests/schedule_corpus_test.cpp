// The pairing scheduler on the straight-line code of a real ROM: whatever
// order it answers must keep every register, memory and condition-code
// dependency of the block, and it may leave block order only for a strictly
// larger gain. Real code pairs seldom, so the dependency graph is also put
// under a pick rule that moves every instruction as far forward as the graph
// lets it.
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <span>
#include <vector>

#include "schedule/list_schedule.hpp"
#include "vq/m68k/decode.hpp"
#include "vq/m68k/effects.hpp"
#include "vq/m68k/model.hpp"
#include "vq/m68k/pairing.hpp"
#include "vq/m68k/schedule.hpp"
#include "vq/testing/support.hpp"

namespace vq::m68k {
namespace {

using C = MnemonicClass;
using Block = std::vector<DecodedInstruction>;

// Instructions that end a straight-line run, or whose effects are not
// modelled, close a block and belong to none.
bool closes_block(const DecodedInstruction& insn) {
  if (insn.status != kStatusComplete || insn.is_data()) return true;
  switch (insn.mnemonic_class) {
    case C::Bra: case C::Bsr: case C::Bcc: case C::Dbcc: case C::Jmp: case C::Jsr:
    case C::Rts: case C::Rtr: case C::Rte: case C::Rtd: case C::Trap: case C::Trapv:
    case C::Trapcc: case C::Chk: case C::Illegal: case C::Stop: case C::Reset:
    case C::ALine: case C::FLine:
      return true;
    default:
      return false;
  }
}

// Straight-line blocks of at most 48 instructions, decoded from the start
// of the image as one run.
std::vector<Block> blocks_of(std::span<const std::uint8_t> image, std::uint32_t base) {
  std::vector<Block> blocks(1);
  std::size_t offset = 0;
  while (offset + 1 < image.size()) {
    const auto insn = decode_instruction(image.subspan(offset), static_cast<std::uint32_t>(base + offset),
                                         CpuModel::M68000, FpuKind::None);
    const std::size_t step = std::clamp<std::size_t>(insn.length, 2, image.size() - offset);
    offset += step;
    if (closes_block(insn) || step != insn.length) {
      if (!blocks.back().empty()) blocks.emplace_back();
      continue;
    }
    blocks.back().push_back(insn);
    if (blocks.back().size() == 48) blocks.emplace_back();
  }
  return blocks;
}

std::uint32_t gain_of(const Block& block, const std::vector<std::size_t>& order) {
  std::uint32_t sum = 0;
  for (std::size_t k = 1; k < order.size(); ++k) {
    sum += pairing_gain(block[order[k - 1]], block[order[k]], CpuModel::M68000);
  }
  return sum;
}

// Checks `order` against the block's dependencies; the failures name the
// block by its first address.
void expect_dependencies_kept(const Block& block, const std::vector<std::size_t>& order) {
  const std::size_t n = block.size();
  std::vector<std::size_t> pos(n, n);
  for (std::size_t k = 0; k < order.size(); ++k) {
    ASSERT_LT(order[k], n);
    ASSERT_EQ(pos[order[k]], n) << "placed twice";
    pos[order[k]] = k;
  }
  const std::uint32_t at = block.front().address;

  std::vector<InstructionEffects> fx;
  std::vector<bool> uses_cc, defines_cc;
  for (const auto& insn : block) {
    auto e = instruction_effects(insn);
    uses_cc.push_back(e.uses.contains(RegSet::ccr()));
    defines_cc.push_back(e.defs.contains(RegSet::ccr()));
    e.uses.bits &= ~RegSet::ccr().bits;
    e.defs.bits &= ~RegSet::ccr().bits;
    fx.push_back(e);
  }
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j) {
      const bool registers = !(fx[i].defs & (fx[j].uses | fx[j].defs)).empty() ||
                             !(fx[i].uses & fx[j].defs).empty();
      const bool memory = (fx[i].writes_memory && (fx[j].reads_memory || fx[j].writes_memory)) ||
                          (fx[i].reads_memory && fx[j].writes_memory);
      if (registers || memory) {
        EXPECT_LT(pos[i], pos[j]) << std::hex << "block at $" << at << ": " << block[i].mnemonic << " and "
                                  << block[j].mnemonic << " swapped";
      }
    }
  }
  // A user of the condition codes still reads them from the definer that
  // stood nearest before it; one that had none still has none.
  for (std::size_t p = 0; p < n; ++p) {
    if (!uses_cc[p]) continue;
    std::size_t before = n;
    for (std::size_t c = 0; c < p; ++c) {
      if (defines_cc[c]) before = c;
    }
    std::size_t now = n;
    for (std::size_t k = 0; k < pos[p]; ++k) {
      if (defines_cc[order[k]] && order[k] != p) now = order[k];
    }
    EXPECT_EQ(now, before) << std::hex << "block at $" << at << ": " << block[p].mnemonic
                           << " reads other condition codes";
  }
}

TEST(ScheduleForPairing, KeepsEveryDependencyOfTheBlocksOfARealRom) {
  VQ_LOAD_CORPUS(rom, "emutos/etos192uk.img");
  ASSERT_EQ(rom.size(), 196608u);
  const auto blocks = blocks_of(rom, 0xFC0000);

  std::size_t scheduled = 0;
  std::size_t reordered = 0;
  std::size_t reversed = 0;
  std::uint32_t gained = 0;
  for (const Block& block : blocks) {
    if (block.size() < 2) continue;
    ++scheduled;
    std::vector<std::size_t> identity(block.size());
    std::iota(identity.begin(), identity.end(), std::size_t{0});

    const auto order = schedule_for_pairing(block, CpuModel::M68000);
    ASSERT_TRUE(order) << order.error().message();
    ASSERT_EQ(order->size(), block.size());
    expect_dependencies_kept(block, *order);
    if (*order != identity) {
      ++reordered;
      EXPECT_GT(gain_of(block, *order), gain_of(block, identity)) << std::hex << "$" << block.front().address;
      gained += gain_of(block, *order) - gain_of(block, identity);
    }
    EXPECT_EQ(schedule_for_pairing(block, CpuModel::M68030), identity);

    // The latest ready instruction first: as far from block order as the
    // dependencies allow.
    const auto graph = dependency_graph(block);
    const std::vector<std::uint32_t> flat(block.size(), 0);
    const auto later_gains_more = [](std::size_t, std::size_t next) { return static_cast<std::uint32_t>(next); };
    const auto latest_first = list_schedule(graph.successors, graph.in_degrees, flat, later_gains_more);
    ASSERT_TRUE(latest_first);
    expect_dependencies_kept(block, *latest_first);
    if (*latest_first != identity) ++reversed;
    if (HasFailure()) return;  // one broken block says enough
  }
  // The ROM's code gives many blocks, and some of them room to pair.
  EXPECT_GT(scheduled, 5000u);
  EXPECT_GT(reversed, scheduled / 4);
  EXPECT_GE(reordered, 5u);
  EXPECT_GE(gained, 4 * reordered);
  RecordProperty("blocks", static_cast<int>(scheduled));
  RecordProperty("reordered", static_cast<int>(reordered));
  RecordProperty("reversed", static_cast<int>(reversed));
  RecordProperty("cycles_gained", static_cast<int>(gained));
}

}  // namespace
}  // namespace vq::m68k
