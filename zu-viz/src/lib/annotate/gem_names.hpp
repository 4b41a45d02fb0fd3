// The names of the GEM AES functions by opcode, as the parameter-block and
// call comments show them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zuviz {

struct GemCallName {
  std::string_view name;
  std::uint16_t opcode = 0;
  friend bool operator==(const GemCallName&, const GemCallName&) = default;
};

// The AES entry with that opcode ("appl_init" is 10); none for an opcode
// without an entry.
std::optional<GemCallName> aes_call_name(std::uint16_t opcode);

}  // namespace zuviz
