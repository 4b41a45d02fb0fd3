/*
 * Builds the text pieces of register notes: an entry with its detail and machine label, a list
 * joined by " / ", and a verb followed by a register and its fields. Nothing is kept between
 * calls; entries take their label from machine_label, and both list forms go through one join
 * helper.
 */
#include "vq/hw/note_fragments.hpp"

#include <array>

#include <fmt/format.h>


namespace vq::hw {
namespace {

// Indexed by the set's bits. Not a join of machine names: STE/TT/Falcon,
// with or without the Mega STE, reads "STE+", and ST/STE/TT/Falcon has no
// label of its own.
constexpr std::array<std::string_view, 32> kLabels = {
    "none", "ST", "STE", "ST/STE",
    "TT", "ST/TT", "STE/TT", "ST/STE/TT",
    "Falcon", "ST/Falcon", "STE/Falcon", "ST/STE/Falcon",
    "TT/Falcon", "ST/TT/Falcon", "STE+", "none",
    "MSTe", "ST/MSTe", "STE/MSTe", "ST/STE/MSTe",
    "TT/MSTe", "ST/TT/MSTe", "STE/TT/MSTe", "ST/STE/TT/MSTe",
    "Falcon/MSTe", "ST/Falcon/MSTe", "STE/Falcon/MSTe", "ST/STE/Falcon/MSTe",
    "TT/Falcon/MSTe", "ST/TT/Falcon/MSTe", "STE+", "",
};

std::string joined(std::span<const std::string> texts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i != 0) out += separator;
    out += texts[i];
  }
  return out;
}

}  // namespace

std::optional<std::string_view> machine_label(MachineSet machines) {
  if (machines == kAllMachines) return std::nullopt;
  // The table covers sets 0 to 31, so a larger value reads "none" instead of indexing past its
  // end.
  if (machines >= kLabels.size()) return "none";
  return kLabels[machines];
}

std::string register_note_fragment(const RegisterNoteEntry& entry) {
  std::string out = entry.text;
  if (entry.detail) out += fmt::format(" ({})", *entry.detail);
  // The label follows the detail: text "a", detail "b" and label "STE" give "a (b) [STE]".
  if (const auto label = machine_label(entry.machines)) out = fmt::format("{} [{}]", out, *label);
  return out;
}

std::string joined_note_fragment(std::span<const std::string> texts) {
  return joined(texts, " / ");
}

std::string field_list_fragment(std::string_view verb, std::string_view register_name,
                                std::span<const std::string> fields) {
  // Fields "x" and "y" of register "r" with verb "set" give "set r.x/y".
  return fmt::format("{} {}.{}", verb, register_name, joined(fields, "/"));
}

}  // namespace vq::hw
