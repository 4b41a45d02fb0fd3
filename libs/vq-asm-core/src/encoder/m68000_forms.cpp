#include "m68000_forms.hpp"

#include <fmt/format.h>

#include "vq/assembler/assembler.hpp"

namespace vq::assembler::m68000 {

std::uint16_t row_word(std::string_view mnemonic, vq::m68k::OperandShape first, vq::m68k::SizeRule size,
                       vq::m68k::OperandShape second) {
  using vq::m68k::OperandShape;
  using vq::m68k::SizeRule;
  const vq::m68k::NamedForms rows = vq::m68k::forms_named(mnemonic);
  for (const vq::m68k::NamedForm& row : rows.view()) {
    if (first != OperandShape::None && row.form->operands[0] != first) continue;
    if (size != SizeRule::None && row.form->size != size) continue;
    if (second != OperandShape::None && row.form->operands[1] != second) continue;
    // The table gives condition 0 to every row outside the conditional
    // families.
    return static_cast<std::uint16_t>(row.form->match | row.condition << 8);
  }
  assembler_internal_stop(fmt::format("the form table has no {} row the encoder asks for", mnemonic));
}

std::uint16_t immediate_base(std::string_view mnemonic) {
  return row_word(mnemonic, vq::m68k::OperandShape::Imm, vq::m68k::SizeRule::Standard);
}

}  // namespace vq::assembler::m68000
