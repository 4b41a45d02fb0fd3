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

struct HwNoteTexts {
  std::string text;       // as the listing shows it
  std::string full_text;  // uncut
  friend bool operator==(const HwNoteTexts&, const HwNoteTexts&) = default;
};
std::optional<HwNoteTexts> hw_access_texts(const m68k::DecodedInstruction& insn, hw::MachineFilter filter);

}  // namespace vq::annotate
