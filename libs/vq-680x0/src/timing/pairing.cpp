// The pairing classes, the table of class pairs that can pair, and the bus
// phase test that decides whether a given pair does.
#include "vq/m68k/pairing.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "vq/m68k/model.hpp"
#include "vq/m68k/timing.hpp"
#include "timing/pairing_facts.hpp"

namespace vq::m68k {
namespace {

using C = MnemonicClass;

// Pairing class by family; families after Sbcd (Nbcd on) never pair.
constexpr std::size_t kClassedFamilies = static_cast<std::size_t>(C::Sbcd) + 1;

constexpr std::array<std::uint8_t, kClassedFamilies> make_class_table() {
  std::array<std::uint8_t, kClassedFamilies> t{};
  for (auto& c : t) c = kNoPairingClass;
  const auto set = [&t](std::initializer_list<C> families, std::uint8_t cls) {
    for (const C f : families) t[static_cast<std::size_t>(f)] = cls;
  };
  set({C::Sub, C::Subi, C::Subq}, 0);
  set({C::Suba}, 1);
  set({C::Subx}, 2);
  set({C::Sbcd}, 3);
  set({C::Add, C::Addi, C::Addq}, 4);
  set({C::Adda}, 5);
  set({C::Addx}, 6);
  set({C::Abcd}, 7);
  set({C::Neg}, 8);
  set({C::Negx}, 9);
  set({C::Clr}, 10);
  set({C::Not}, 11);
  set({C::Tst}, 12);
  set({C::Btst}, 13);
  set({C::Bchg}, 14);
  set({C::Bclr}, 15);
  set({C::Bset}, 16);
  set({C::Cmp, C::Cmpi}, 17);
  set({C::Cmpm}, 18);
  set({C::Cmpa}, 19);
  set({C::Move, C::Moveq}, 20);
  set({C::Movea}, 21);
  set({C::Swap}, 22);
  set({C::Exg}, 23);
  set({C::Ext}, 24);
  set({C::Jsr}, 25);
  set({C::Jmp}, 26);
  set({C::Bra, C::Bsr, C::Bcc}, 27);
  set({C::Lea}, 28);
  set({C::Pea}, 29);
  set({C::Dbcc}, 30);
  set({C::Scc}, 31);
  set({C::Divu}, 32);
  set({C::Divs}, 33);
  set({C::Mulu}, 34);
  set({C::Muls}, 35);
  set({C::Lsl, C::Lsr, C::Asl, C::Asr, C::Rol, C::Ror, C::Roxl, C::Roxr}, 36);
  set({C::Or, C::Ori}, 37);
  set({C::And, C::Andi}, 38);
  set({C::Eor, C::Eori}, 39);
  return t;
}
constexpr auto kClassOf = make_class_table();

// Row by first class: bit n set when a second instruction of class n pairs.
constexpr std::array<std::uint64_t, kPairingClassCount> make_pair_table() {
  std::array<std::uint64_t, kPairingClassCount> rows{};
  const auto row = [&rows](std::uint8_t first, std::initializer_list<std::uint8_t> seconds) {
    for (const std::uint8_t s : seconds) rows[first] |= std::uint64_t{1} << s;
  };
  row(0, {20});
  row(1, {27});
  row(3, {30});
  row(4, {20});
  row(5, {27});
  row(7, {30});
  row(13, {27});
  row(17, {27});
  row(19, {27});
  row(23, {20, 21, 30});
  row(34, {20, 21, 25, 32, 33});
  row(35, {20, 21, 25, 32, 33});
  row(36, {0, 2, 3, 4, 6, 7, 8, 10, 11, 20, 21, 26, 28, 30, 37, 38, 39});
  return rows;
}
constexpr auto kPairs = make_pair_table();

bool indexed(const Operand& op) { return op.is<AddrIdx>() || op.is<PcIdx>(); }

}  // namespace

bool model_pairs(CpuModel model) { return model == CpuModel::M68000 || model == CpuModel::M68010; }

PairingFacts pairing_facts(const DecodedInstruction& insn, CpuModel model) {
  return {pairing_class(insn.mnemonic_class), instruction_timing(insn, model).total, index_alignment(insn)};
}

std::uint32_t pairing_gain_of(const PairingFacts& first, const PairingFacts& second) {
  if (!pairing_classes_pair(first.pairing_class, second.pairing_class)) return 0;
  // The first instruction must leave the bus two cycles into a four-cycle
  // slot; the second then overlaps when it ends in the same phase, or when
  // its indexed operands make up the difference.
  if ((first.alignment + first.total) % 4 != 2) return 0;
  if (second.total % 4 == 2) return 4;
  return second.alignment != 0 ? 4 : 0;
}

std::uint8_t pairing_class(MnemonicClass cls) {
  const auto id = static_cast<std::size_t>(cls);
  return id < kClassOf.size() ? kClassOf[id] : kNoPairingClass;
}

bool pairing_classes_pair(std::uint8_t first, std::uint8_t second) {
  if (first >= kPairingClassCount || second >= kPairingClassCount) return false;
  return ((kPairs[first] >> second) & 1u) != 0;
}

std::uint32_t index_alignment(const DecodedInstruction& insn) {
  std::uint32_t phase = 0;
  if (insn.mnemonic_class != C::Cmp && indexed(insn.operands[0])) phase += 2;
  if (indexed(insn.operands[1])) phase += 2;
  return phase;
}

std::uint32_t pairing_gain(const DecodedInstruction& first, const DecodedInstruction& second, CpuModel model) {
  if (!model_pairs(model)) return 0;
  return pairing_gain_of(pairing_facts(first, model), pairing_facts(second, model));
}

}  // namespace vq::m68k
