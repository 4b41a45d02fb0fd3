// The library's refusals: a caller's request that the memory cannot serve,
// and the scheduler's guard against a dependency graph it did not build.
#pragma once

#include <cstdint>
#include <string>

namespace vq::m68k {

enum class M68kErrorKind : std::uint8_t {
  BusLoadOverflow,      // a load that runs past the end of the bus memory
  BusRangeOutOfBounds,  // a read of bytes that run past the end of the bus memory
  NoReadyInstruction,   // the scheduler found nothing ready while instructions were left
};

struct M68kError {
  M68kErrorKind kind = M68kErrorKind::NoReadyInstruction;
  std::uint32_t address = 0;  // where the load or read starts
  std::uint64_t length = 0;   // how many bytes it asked for
  std::uint64_t limit = 0;    // the size it overran

  // The one-line English text of the refusal.
  std::string message() const;
  friend constexpr bool operator==(const M68kError&, const M68kError&) = default;
};

}  // namespace vq::m68k
