// Where an access lands in the register table's records: which elements of a
// register array it touches, where a narrow access falls inside a wider
// element, and which bytes of a written value reach a register.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vq/hw/registers.hpp"
#include "vq/m68k/model.hpp"

namespace vq::hw {

// The elements of one record that an access touches.
struct ElementSpan {
  std::uint16_t first = 0;
  std::uint16_t last = 0;    // equal to first for a record of one element
  std::uint8_t offset = 0;   // byte offset of the access inside the first element
  std::uint32_t start = 0;   // address of the first element touched
};

// The span of an access of `width` bytes from `access_address`; none when
// the access starts at or past the record's end. A record of stride or
// count 0 spans nothing.
std::optional<ElementSpan> register_element_span(const HwRegister& r, std::uint32_t access_address,
                                                 std::uint32_t width);

// "palette[3]", "palette[3..4]", "palette[3]+1"; no index unless `indexed`.
std::string element_text(std::string_view name, bool indexed, std::uint16_t first, std::uint16_t last,
                         std::uint32_t offset);

struct RegisterElement {
  std::string text;
  std::uint8_t offset = 0;
  std::uint32_t start = 0;
  friend bool operator==(const RegisterElement&, const RegisterElement&) = default;
};

// The element an instruction reaches from `access_address`, for its access
// width (`access_width`).
std::optional<RegisterElement> register_element_name(const HwRegister& r, std::uint32_t access_address,
                                                     const m68k::DecodedInstruction& insn);

// A register's share of a written value: the bytes of the value written at
// [access_address, +1, +2 or +4 by the size code) that fall inside
// [register_address, register_address + register_size), each moved to its
// big-endian position in the register, with $FF in `mask` for each.
struct ProjectedBytes {
  std::uint32_t mask = 0;
  std::uint32_t value = 0;
  friend bool operator==(const ProjectedBytes&, const ProjectedBytes&) = default;
};

// None for an unsized instruction, a size code other than byte, word or
// long, a range that runs past the top of the address space, or no overlap.
std::optional<ProjectedBytes> project_value_bytes(bool unsized, std::uint8_t size_code, std::uint32_t value,
                                                  std::uint32_t access_address, std::uint32_t register_address,
                                                  std::uint8_t register_size);

}  // namespace vq::hw
