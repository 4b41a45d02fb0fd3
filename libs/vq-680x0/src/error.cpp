// The display texts of the library's refusals.
#include "vq/m68k/error.hpp"

#include <fmt/format.h>

namespace vq::m68k {

std::string M68kError::message() const {
  switch (kind) {
    case M68kErrorKind::BusLoadOverflow:
      return fmt::format("SimpleBus::load: address {:#x} + {} bytes overflows {:#x}", address, length, limit);
    case M68kErrorKind::BusRangeOutOfBounds:
      return fmt::format("SimpleBus::bytes: address {:#x} + {} bytes lies beyond {:#x}", address, length, limit);
    // Leaves the switch for the shared text at the end, where a kind value outside the three
    // listed would land too, so the function returns a string in every case.
    case M68kErrorKind::NoReadyInstruction:
      break;
  }
  return "internal: an acyclic dependency DAG always has a ready node";
}

}  // namespace vq::m68k
