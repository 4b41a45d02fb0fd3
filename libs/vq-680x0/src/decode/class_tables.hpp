// The per-model tables of the classification, painted from the form rows,
// and the processor sets of the classes the decoder tests every word against.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "decode/form_table.hpp"
#include "vq/m68k/model.hpp"

namespace vq::m68k::detail {

// Whether `model`'s bit is in the class's set.
constexpr bool allowed_on(MnemonicClass cls, CpuModel model) {
  const auto i = static_cast<std::size_t>(cls);
  const unsigned bit = cpu_set_bit(model);
  return i < kFormClassCpuSets.size() && bit < 16 && ((kFormClassCpuSets[i] >> bit) & 1u) != 0;
}

using ClassTable = std::array<MnemonicClass, 0x10000>;

// One table per model, null until painted; then only read.
extern std::array<std::atomic<const ClassTable*>, kCpuModelCount> g_class_tables;

// The answer while the model's table is not painted yet (it paints it once
// the model has been asked about enough words to pay for it).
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

}  // namespace vq::m68k::detail
