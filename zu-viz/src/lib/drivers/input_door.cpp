/*
 * Maps an input's kind to the road that takes it, and a road to its printed name.
 */
#include "drivers/input_door.hpp"

#include <array>
#include <cstddef>

namespace zuviz {

std::string_view input_road_name(InputRoad road) {
  // Indexed by the enumerator's value, so the order here must follow InputRoad.
  static constexpr std::array<std::string_view, 9> kNames = {
      "dsp", "hd6301", "boot sector", "disk", "report", "object", "archive", "program", "no text"};
  return kNames[static_cast<std::size_t>(road)];
}

InputRoad road_of_kind(InputKind kind) {
  switch (kind) {
    case InputKind::Elf:
    case InputKind::Dri:
    case InputKind::Aout:
    case InputKind::Gst:
      return InputRoad::Object;
    case InputKind::Archive:
      return InputRoad::Archive;
    case InputKind::Tos:
    case InputKind::Cpx:
    case InputKind::Raw:
      return InputRoad::Program;
    case InputKind::Disk:
      // Falls to NoText below, as does a value outside the enumeration.
      break;
  }
  return InputRoad::NoText;
}

}  // namespace zuviz
