// The note on an instruction that touches a hardware register, an exception
// vector or a system variable: which register is read, written or stored,
// what a constant puts into it, or that all MFP interrupts go at once.
#pragma once

#include <optional>
#include <string>

#include "vq/annotate/io_tracking.hpp"
#include "vq/annotate/notes.hpp"
#include "vq/hw/machines.hpp"
#include "vq/m68k/model.hpp"

namespace vq::annotate {

// The note for `insn`, with memory operands resolved through the address
// registers `state` knows; records are those `filter` accepts (with Any,
// every machine's, and the note names the machines of each).
std::optional<AnnotationNote> hw_access_note(const m68k::DecodedInstruction& insn, const AddressRegisterState& state,
                                             hw::MachineFilter filter);

// The same with no address register known.
std::optional<AnnotationNote> hw_access_note(const m68k::DecodedInstruction& insn, hw::MachineFilter filter);

// Whether an operand of the instruction is an absolute address. With no
// address register known nothing else can name a hardware address, so an
// instruction without one gets no note.
inline bool has_absolute_operand(const m68k::DecodedInstruction& insn) {
  const auto absolute = [](const m68k::Operand& op) { return op.is<m68k::AbsShort>() || op.is<m68k::AbsLong>(); };
  return absolute(insn.operands[0]) || absolute(insn.operands[1]);
}

struct HwNoteTexts {
  std::string text;       // as the listing shows it
  std::string full_text;  // uncut
  friend bool operator==(const HwNoteTexts&, const HwNoteTexts&) = default;
};
std::optional<HwNoteTexts> hw_access_texts(const m68k::DecodedInstruction& insn, hw::MachineFilter filter);

}  // namespace vq::annotate
