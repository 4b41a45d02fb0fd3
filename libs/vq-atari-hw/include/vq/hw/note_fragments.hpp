// The text fragments of a hardware note: the annotator gathers what it has
// learnt about an instruction's registers in ordered maps and turns each
// entry into one fragment with these formatters.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vq/hw/machines.hpp"

namespace vq::hw {

struct RegisterNoteEntry {
  std::string text;
  MachineSet machines = kAllMachines;
  std::optional<std::string_view> detail;
};

// The label of a machine set in notes ("ST/STE", "STE+"); none for all
// five machines, "none" for the empty set, for ST/STE/TT/Falcon and for
// values that are no set.
std::optional<std::string_view> machine_label(MachineSet machines);

// "{text}", then " ({detail})" when there is a detail, then " [{label}]"
// unless the entry holds on all five machines.
std::string register_note_fragment(const RegisterNoteEntry& entry);

// The texts joined with " / ".
std::string joined_note_fragment(std::span<const std::string> texts);

// "{verb} {register}.{fields joined with /}", as in "set snd_ctrl.play/repeat".
std::string field_list_fragment(std::string_view verb, std::string_view register_name,
                                std::span<const std::string> fields);

}  // namespace vq::hw
