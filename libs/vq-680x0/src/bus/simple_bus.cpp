// The 16 MiB bus memory.
#include "vq/m68k/simple_bus.hpp"

#include <algorithm>

namespace vq::m68k {

// The memory gets its full kSize here, which lets load and bytes check ranges against kSize alone.
SimpleBus::SimpleBus() : memory_(kSize, 0) {}

std::expected<void, M68kError> SimpleBus::load(std::uint32_t address, std::span<const std::uint8_t> bytes) {
  // In 64 bits: neither the address nor the length can wrap the end.
  if (std::uint64_t{address} + bytes.size() > kSize) {
    return std::unexpected(M68kError{M68kErrorKind::BusLoadOverflow, address, bytes.size(), kSize});
  }
  // Reached only after the range check, so a refused load changes nothing.
  std::copy(bytes.begin(), bytes.end(), memory_.begin() + address);
  return {};
}

std::expected<std::span<const std::uint8_t>, M68kError> SimpleBus::bytes(std::uint32_t address,
                                                                         std::size_t length) const {
  // The address is tested first so that the subtraction cannot wrap. Address kSize with length 0
  // passes and gives an empty span.
  if (std::uint64_t{address} > kSize || length > kSize - std::uint64_t{address}) {
    return std::unexpected(M68kError{M68kErrorKind::BusRangeOutOfBounds, address, length, kSize});
  }
  // The result is a view, not a copy: a later load into the range shows through it.
  return std::span<const std::uint8_t>(memory_).subspan(address, length);
}

}  // namespace vq::m68k
