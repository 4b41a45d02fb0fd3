// The normalised listing of an object: a plain, symbol-relative text with no
// header, no addresses and no indentation, so that two builds of the same
// code compare line by line (`--normalise`). Operands that a relocation fills
// show the relocation's target instead of the placeholder value, and branch
// targets without a symbol get numbered labels. Two objects whose code or
// data differ give different texts: every operand field is shown, and a
// relocation that no operand shows is noted behind its line.
#pragma once

#include <cstddef>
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

// How the normalised listing names a relocation's target: by the target
// symbol and addend ("ext+4"); a relocation against a section (the form
// assemblers give references to local labels) by the nearest named symbol
// of that section at or below its target ("msg", "table+8"), and by the
// section only where there is none (".rodata+12"). A PC8 field sits one
// byte before the place the CPU counts from, so its addend is one short of
// the target: the text names the target.
class NormalisedTargets {
 public:
  explicit NormalisedTargets(const vq::link::ObjectFile& object);
  std::string text(const vq::link::ObjectReloc& reloc) const;
  // How many texts were made: the listing makes one per relocation it shows.
  std::size_t made() const { return made_; }

 private:
  const vq::link::ObjectFile& object_;
  mutable std::size_t made_ = 0;
  // Per section, its named symbols in value order.
  std::vector<std::vector<const vq::link::ObjectSymbol*>> symbols_;
};

// What one operand of one instruction is rendered against. `relocations` is
// the instruction's queue: the section's relocations whose field lies in the
// instruction's bytes, ordered by position; rendering an operand removes the
// relocations it shows.
struct NormalisedOperandContext {
  const vq::link::ObjectFile& object;
  const NormalisedTargets& targets;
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
// model and FPU setting count. `relocations_shown`, when given, receives the
// number of relocations the text shows, as operands or as notes.
std::string render_normalised_object(const vq::link::ObjectFile& object, const DisOptions& options,
                                     std::size_t* relocations_shown = nullptr);

}  // namespace zuviz
