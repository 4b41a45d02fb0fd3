// The normalised listing of an object: a plain, symbol-relative text with no
// header, no addresses, no comments on the code and no indentation, so that
// two builds of the same code compare line by line (`--normalise`). Operands
// that a relocation fills show the relocation's target instead of the
// placeholder value, and branch targets without a symbol get numbered labels.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/dis_options.hpp"
#include "vq/link/object.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {

// What one operand of one instruction is rendered against. `relocations` is
// the instruction's queue: the section's relocations whose offset lies in
// the instruction's bytes, ordered by offset; rendering an operand removes
// the relocations it shows.
struct NormalisedOperandContext {
  const vq::link::ObjectFile& object;
  vq::m68k::InstructionSize size;
  // The first symbol of the section at each address.
  const std::unordered_map<std::uint32_t, std::string_view>& symbol_names;
  // Branch targets inside the section, numbered in the order first met.
  const std::map<std::uint32_t, std::uint64_t>& branch_labels;
  std::vector<const vq::link::ObjectReloc*>& relocations;
};

// "D1:D2", "12(A3)", "L0", "<mask:00FF>", ...; an empty slot gives "".
std::string format_normalised_operand(NormalisedOperandContext& context, const vq::m68k::Operand& operand);

// The whole normalised text of `object`; of the options only the decode CPU
// model and FPU setting count.
std::string render_normalised_object(const vq::link::ObjectFile& object, const DisOptions& options);

}  // namespace zuviz
