// A flat memory over the whole 24-bit address space of the 68000: 16 MiB of
// zeros on creation, into which program images are loaded and from which
// byte ranges are read. Every byte from $000000 to $FFFFFF is backed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "vq/m68k/error.hpp"

namespace vq::m68k {

class SimpleBus {
 public:
  static constexpr std::uint32_t kSize = 0x1000000;

  SimpleBus();

  // Copies `bytes` in from `address` on. A load that would end past the
  // memory is refused whole and changes nothing; one that ends exactly at
  // the end is accepted.
  std::expected<void, M68kError> load(std::uint32_t address, std::span<const std::uint8_t> bytes);

  // The `length` bytes from `address` on, valid while the bus lives and is
  // not loaded again; refused when they run past the memory.
  std::expected<std::span<const std::uint8_t>, M68kError> bytes(std::uint32_t address, std::size_t length) const;

 private:
  std::vector<std::uint8_t> memory_;
};

}  // namespace vq::m68k
