// The names of the GEM AES and VDI functions by opcode.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vq::tos {

struct GemCallName {
  std::string_view name;
  std::uint16_t opcode = 0;
  friend bool operator==(const GemCallName&, const GemCallName&) = default;
};

// The entry with that opcode; none for an opcode without an entry.
std::optional<GemCallName> aes_call_name(std::uint16_t opcode);
std::optional<GemCallName> vdi_call_name(std::uint16_t opcode);

// The whole tables, in the bindings' own order (not sorted by opcode).
std::span<const GemCallName> aes_call_names();
std::span<const GemCallName> vdi_call_names();

}  // namespace vq::tos
