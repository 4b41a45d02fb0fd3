// The names a compiled GFA-BASIC program's A4, A5 and A6 slots get in the
// listing: run-time calls, work-area variables, buffers and variables named
// after the strings the program prints, and which A5 slots hold string
// descriptors or floats.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "gfa/gfa_annotation.hpp"
#include "gfa/gfa_catalogue.hpp"
#include "gfa/gfa_runtime_calls.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {

struct GfaSlotKey {
  std::uint8_t base_register = 0;  // 4, 5 or 6
  std::int16_t displacement = 0;
  friend bool operator==(const GfaSlotKey&, const GfaSlotKey&) = default;
};

struct GfaSlotKeyHash {
  std::size_t operator()(const GfaSlotKey& k) const noexcept {
    return (std::size_t{k.base_register} << 16) ^ static_cast<std::uint16_t>(k.displacement);
  }
};

struct GfaProgramLabel {
  std::string label;
  std::int16_t displacement = 0;
  friend bool operator==(const GfaProgramLabel&, const GfaProgramLabel&) = default;
};

struct GfaProgramLabels {
  // A4 slots, then A6, then A5, each ascending by displacement; unique.
  std::vector<GfaProgramLabel> labels;
  std::unordered_map<GfaSlotKey, std::string, GfaSlotKeyHash> slot_labels;
  std::unordered_set<std::int16_t> string_descriptor_slots;  // A5 displacements
  std::unordered_set<std::int16_t> float_slots;              // A5 displacements
};

// The string reader of the layers above, handed in.
using GfaStringComment = std::function<std::optional<std::string>(std::uint32_t address, std::uint32_t base,
                                                                  std::span<const std::uint8_t> bytes)>;

struct GfaProgramPassInputs {
  std::span<const std::uint32_t> addresses;  // instruction starts of the text, ascending
  GfaDecodeContext code;                     // the text bytes and the decode models
  GfaDecodeContext image;                    // relocated text and data; models unused
  bool collect_a6_calls = false;             // the A6 base set-up was found
  const GfaCallTargetContext* targets = nullptr;
  GfaInsnDecoder decode;
  GfaStringComment string_comment;
};

// One pass over the program's instructions; never fails.
GfaProgramLabels annotate_gfa_program(const GfaProgramPassInputs& in);

}  // namespace zuviz
