// The naming rules of the smart-label pass for texts and library code: a
// string or VT-52 sequence gets "STR_" and its words or a "VT52_" name, and
// a routine whose bytes match a C or GFA-BASIC library signature gets the
// routine's name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "labels/smart_label_pass.hpp"
#include "labels/smart_label_windows.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {

inline constexpr std::uint8_t kPriorityLoadedVt52 = 11;
inline constexpr std::uint8_t kPriorityLoadedString = 10;
inline constexpr std::uint8_t kPriorityLibraryRoutine = 9;
inline constexpr std::uint8_t kPriorityLabelledVt52 = 6;
inline constexpr std::uint8_t kPriorityLabelledString = 5;

// The name of the text at `a` and whether it is a VT-52 name: the VT-52
// name of its escape sequences, else "STR_" and the words of a text of
// three bytes or more that holds more than digits and white space.
struct TextName {
  std::string name;
  bool vt52 = false;
};
std::optional<TextName> text_address_name(const SmartLabelScan& scan, std::uint32_t a);

// The text whose address instruction i loads into a register, a variable
// or the stack, or takes with LEA or PEA.
void rule_loaded_text(const SmartLabelScan& scan, std::size_t i,
                      const vq::m68k::DecodedInstruction& insn, std::vector<LabelCandidate>& out);

// Every labelled code entry point whose bytes match a library signature.
void rule_library_routines(const SmartLabelScan& scan, std::vector<LabelCandidate>& out);

// Every other labelled address that holds text.
void rule_labelled_text(const SmartLabelScan& scan, std::vector<LabelCandidate>& out);

}  // namespace zuviz
