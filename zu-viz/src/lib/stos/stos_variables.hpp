// The variable slots of a compiled STOS program as its own tables name
// them: the variable references of its relocation stream and the string
// entries of its variable table.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace zuviz {

// Type flags of a slot.
inline constexpr std::uint8_t kStosSlotString = 0x80;
inline constexpr std::uint8_t kStosSlotFloat = 0x40;
inline constexpr std::uint8_t kStosSlotArray = 0x20;
// How far past the variable base an access is taken for one of the
// program's variables.
inline constexpr std::uint64_t kStosVariableWindow = 4096;

// (slot offset, OR of its type flags), ascending; empty without the layout
// marker and a usable relocation table offset.
std::vector<std::pair<std::uint32_t, std::uint8_t>> compiled_variable_slots(std::span<const std::uint8_t> text);

}  // namespace zuviz
