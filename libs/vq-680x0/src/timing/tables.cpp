// The per-processor price tables. The named costs are written as groups that
// cost the same on every processor, one column per processor, and spread into
// one table per processor at compile time; the build fails when a name is
// priced twice or not at all.
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "vq/m68k/timing.hpp"

namespace vq::m68k {

namespace {

using C = Cost;

// Column order has to match the numeric values of CpuModel: timing_table casts the model to an
// index and uses it unchanged. A new processor needs a column in each price group and an entry in
// kEaByModel.
constexpr std::size_t kModels = 6;  // 68000, 68010, 68020, 68030, 68040, 68060
using Prices = std::array<std::uint16_t, kModels>;

// A name may sit in whichever group has its prices, since build_tables files each price under the
// name's own enum value. Position within a group has no effect.
struct CostGroup {
  Prices prices;
  std::initializer_list<Cost> names;
};

// These are base prices, to which the rules in timing.cpp add operand costs. A zero can therefore
// be a real price: Lea is 0 in each column, so LEA with a 16-bit displacement on the 68000 costs 0
// + 8, all of it from the address row below.
constexpr CostGroup kGroups[] = {
    {{4, 4, 2, 2, 1, 1},
     {C::MoveB, C::MoveW, C::MoveL, C::Moveq, C::MoveaW, C::MoveaL, C::AddB, C::AddW, C::AddqB,
      C::AddqW, C::AddxB, C::AddxW, C::SubB, C::SubW, C::SubqB, C::SubqW, C::SubxB, C::SubxW,
      C::AndB, C::AndW, C::OrB, C::OrW, C::EorB, C::EorW, C::NotB, C::NotW, C::NegB, C::NegW,
      C::NegxB, C::NegxW, C::ClrB, C::ClrW, C::CmpB, C::CmpW, C::TstB, C::TstW, C::TstL,
      C::Trapv}},
    {{6, 6, 2, 2, 1, 1},
     {C::AddL, C::AddaL, C::SubL, C::SubaL, C::AndL, C::OrL, C::NotL, C::NegL, C::NegxL, C::ClrL,
      C::CmpL, C::ShiftRegB, C::ShiftRegW}},
    {{8, 8, 2, 2, 1, 1}, {C::AddaW, C::AddqL, C::AddxL, C::SubaW, C::SubqL, C::SubxL, C::ShiftRegL}},
    {{8, 6, 2, 2, 1, 1}, {C::EorL}},
    {{12, 12, 4, 4, 2, 1}, {C::MovemLoadW, C::MovemLoadL}},
    {{16, 16, 16, 16, 8, 4}, {C::MovepW}},
    {{24, 24, 24, 24, 12, 6}, {C::MovepL}},
    {{6, 6, 4, 4, 1, 1}, {C::CmpaW, C::CmpaL, C::Exg, C::BtstReg}},
    {{12, 12, 8, 8, 3, 2}, {C::CmpmB, C::CmpmW, C::Bitfield}},
    {{20, 20, 12, 12, 3, 2}, {C::CmpmL}},
    {{70, 40, 28, 28, 13, 2}, {C::Mulu}},
    {{70, 42, 28, 28, 13, 2}, {C::Muls}},
    {{140, 108, 44, 44, 20, 22}, {C::Divu}},
    {{158, 122, 56, 56, 27, 22}, {C::Divs}},
    {{0, 0, 44, 44, 20, 2}, {C::MulDivLong}},
    {{4, 4, 6, 6, 2, 1}, {C::ShiftMem}},
    {{4, 4, 4, 4, 2, 1}, {C::BtstMem}},
    {{8, 8, 6, 6, 2, 1}, {C::BsetReg, C::BchgReg}},
    {{8, 8, 4, 4, 2, 1}, {C::BsetMem, C::BchgMem}},
    {{10, 10, 6, 6, 2, 1}, {C::BclrReg}},
    {{8, 10, 4, 4, 2, 1}, {C::BclrMem}},
    {{10, 10, 6, 4, 3, 1}, {C::BraShort, C::Bra, C::BccShort, C::Bcc, C::Dbcc}},
    {{18, 18, 14, 12, 5, 2}, {C::BsrShort, C::Bsr}},
    {{0, 0, 0, 0, 0, 0}, {C::Lea}},
    {{8, 8, 4, 4, 2, 1}, {C::Pea}},
    {{4, 4, 4, 4, 1, 1}, {C::Swap, C::ExtW, C::ExtL}},
    {{16, 16, 8, 8, 3, 1}, {C::Link}},
    {{12, 12, 6, 6, 2, 1}, {C::Unlk}},
    {{4, 4, 2, 2, 2, 1}, {C::Nop}},
    {{4, 4, 8, 2, 4, 2}, {C::Stop}},
    {{132, 132, 518, 518, 300, 200}, {C::Reset}},
    {{34, 34, 20, 20, 12, 8}, {C::Trap}},
    {{10, 8, 8, 8, 4, 3}, {C::Chk}},
    {{12, 12, 6, 6, 4, 2}, {C::Movec}},
    {{14, 14, 10, 10, 4, 2}, {C::Moves}},
    {{18, 18, 14, 14, 6, 4}, {C::Chk2Cmp2}},
    {{4, 4, 4, 4, 2, 1}, {C::Trapcc}},
    {{16, 16, 10, 4, 10, 7}, {C::Rts}},
    {{20, 20, 14, 14, 14, 8}, {C::Rtr}},
    {{20, 20, 21, 14, 15, 17}, {C::Rte}},
    {{16, 16, 10, 10, 12, 7}, {C::Rtd}},
};

// Effective-address rows (byte/word, long) of the four distinct tables.
using EaTable = std::array<std::array<std::uint16_t, 2>, kEaRowCount>;
// Rows follow EaRow: Dn, An, (An), (An)+, -(An), d16, d8 indexed, abs.W, abs.L, d16(PC), d8(PC)
// indexed, immediate. A long operand at an absolute long address thus costs 16 here, the second
// figure of the ninth row.
constexpr EaTable kEa68000 = {{{0, 0}, {0, 0}, {4, 8}, {4, 8}, {6, 10}, {8, 12}, {10, 14},
                               {8, 12}, {12, 16}, {8, 12}, {10, 14}, {4, 8}}};
// Operand size matters in the immediate row alone here, 2 against 4.
constexpr EaTable kEa68020 = {{{0, 0}, {0, 0}, {3, 3}, {3, 3}, {3, 3}, {5, 5}, {7, 7},
                               {5, 5}, {7, 7}, {5, 5}, {7, 7}, {2, 4}}};
constexpr EaTable kEa68040 = {{{0, 0}, {0, 0}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {3, 3},
                               {1, 1}, {1, 1}, {1, 1}, {3, 3}, {0, 0}}};
// Just the two indexed rows cost anything on this processor.
constexpr EaTable kEa68060 = {{{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {1, 1},
                               {0, 0}, {0, 0}, {0, 0}, {1, 1}, {0, 0}}};

// Six processors share four tables, so the first two and the next two entries repeat. The order is
// that of the price columns.
constexpr std::array<const EaTable*, kModels> kEaByModel = {&kEa68000, &kEa68000, &kEa68020,
                                                            &kEa68020, &kEa68040, &kEa68060};

// Spreads the groups into one table per processor; an unpriced or twice
// priced name makes the constant expression ill-formed.
constexpr std::array<TimingTable, kModels> build_tables() {
  std::array<TimingTable, kModels> tables{};
  // Counts how often each cost name has been met, indexed by its enum value.
  std::array<int, kCostCount> seen{};
  for (const auto& group : kGroups) {
    for (const Cost name : group.names) {
      const auto i = static_cast<std::size_t>(name);
      // The old count is tested and then raised, so the second mention of a name reaches the
      // throw. A throw cannot be part of a constant expression, which turns the mistake into a
      // build error.
      if (seen[i]++ != 0) throw "cost priced twice";
      // Column m goes to table m: Muls puts 70 in the first table, 42 in the second and 28 in the
      // third.
      for (std::size_t m = 0; m < kModels; ++m) tables[m].cost[i] = group.prices[m];
    }
  }
  // Repeats were stopped above, so a count other than 1 here is 0: a name that no group lists.
  for (const int n : seen) {
    if (n != 1) throw "cost not priced";
  }
  // The rows are copied, so each finished table holds its own address costs beside its prices.
  for (std::size_t m = 0; m < kModels; ++m) tables[m].ea = *kEaByModel[m];
  return tables;
}

// Being constexpr forces build_tables to run during compilation; that is what makes its two throws
// act as build checks.
constexpr std::array<TimingTable, kModels> kTables = build_tables();

}  // namespace

// A model outside the six columns gets the first one, the 68000's, rather than an index past the
// end. The reference points to static storage and stays valid for the whole run.
const TimingTable& timing_table(CpuModel model) {
  const auto m = static_cast<std::size_t>(model);
  return kTables[m < kModels ? m : 0];
}

}  // namespace vq::m68k
