// The classification rules themselves, and the tables that answer for them
// once a model is in real use.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "vq/m68k/model.hpp"

namespace vq::m68k {

MnemonicClass classify_by_rules(std::uint16_t word, CpuModel model);

namespace detail {

// The processors of each class, as CpuSet bits.
inline constexpr std::array<std::uint16_t, kMnemonicClassCount> kClassCpuSets = [] {
  using C = MnemonicClass;
  // Bit 0 the 68000 ... bit 9 ColdFire ISA_C.
  constexpr std::uint16_t kAll = 0x3FF;
  constexpr std::uint16_t k000to040 = 0x01F;
  constexpr std::uint16_t k000to060 = 0x03F;
  constexpr std::uint16_t kTas = 0x3BF;  // every 680x0, ColdFire from ISA_A+
  constexpr std::uint16_t k010up = 0x3FE;
  constexpr std::uint16_t k010to060 = 0x03E;
  constexpr std::uint16_t k020to060 = 0x03C;
  constexpr std::uint16_t k020up = 0x3FC;
  constexpr std::uint16_t k020 = 0x004;
  constexpr std::uint16_t k030 = 0x008;
  constexpr std::uint16_t k030to060 = 0x038;
  constexpr std::uint16_t k040to060 = 0x030;
  constexpr std::uint16_t k060 = 0x020;
  constexpr std::uint16_t kCfB = 0x300;
  constexpr std::uint16_t kCfC = 0x200;
  constexpr std::uint16_t kCf = 0x3C0;
  std::array<std::uint16_t, kMnemonicClassCount> t{};
  for (auto& v : t) v = kAll;
  auto set = [&t](std::initializer_list<C> classes, std::uint16_t bits) {
    for (C c : classes) t[static_cast<std::size_t>(c)] = bits;
  };
  set({C::Movep}, k000to040);
  set({C::Exg, C::Cmpm, C::Rol, C::Ror, C::Roxl, C::Roxr, C::Dbcc, C::Rtr, C::Abcd, C::Sbcd,
       C::Nbcd, C::Chk, C::Trapv, C::Reset},
      k000to060);
  set({C::Tas}, kTas);
  set({C::MoveCcrFrom, C::Movec}, k010up);
  set({C::Moves, C::Bkpt, C::Rtd}, k010to060);
  set({C::Bfextu, C::Bfexts, C::Bfchg, C::Bfclr, C::Bfins, C::Bfset, C::Bftst, C::Bfffo,
       C::Chk2Cmp2, C::Trapcc, C::Cas, C::Cas2, C::Pack, C::Unpk},
      k020to060);
  set({C::MulDivL}, k020up);
  set({C::Callm, C::Rtm}, k020);
  set({C::Pmove}, k030);
  set({C::PtestPflush}, k030to060);
  set({C::MmuBuiltin, C::CacheOp, C::Move16}, k040to060);
  set({C::MmuLpa}, k060);
  set({C::Mvs, C::Mvz, C::Mov3q, C::Byterev, C::Ff1, C::Sats}, kCfB);
  set({C::Bitrev, C::Intouch, C::Stldsr}, kCfC);
  set({C::Tpf, C::Wdebug, C::Wddata, C::Halt, C::Pulse, C::Mac, C::Msac, C::Maac, C::MoveAcc,
       C::MoveMacsr, C::MoveMask, C::Movclr},
      kCf);
  return t;
}();

// Whether `model`'s bit is in the class's set.
constexpr bool allowed_on(MnemonicClass cls, CpuModel model) {
  const auto i = static_cast<std::size_t>(cls);
  const unsigned bit = cpu_set_bit(model);
  return i < kClassCpuSets.size() && bit < 16 && ((kClassCpuSets[i] >> bit) & 1u) != 0;
}

using ClassTable = std::array<MnemonicClass, 0x10000>;

// One table per model, null until built from the rules; then only read.
extern std::array<std::atomic<const ClassTable*>, kCpuModelCount> g_class_tables;

// The answer while the model's table is not built yet (it builds it once the
// model has been asked about as many words as the table holds).
MnemonicClass classify_before_table(std::uint16_t word, CpuModel model);

// classify_opcode with the table read in line: the decoder asks once per
// instruction.
inline MnemonicClass classify_fast(std::uint16_t word, CpuModel model) {
  const auto m = static_cast<std::size_t>(model);
  if (m < static_cast<std::size_t>(kCpuModelCount)) {
    if (const ClassTable* t = g_class_tables[m].load(std::memory_order_acquire)) return (*t)[word];
  }
  return classify_before_table(word, model);
}

}  // namespace detail
}  // namespace vq::m68k
