// The historical loaders are kept as their originals were, and those clear
// a program's BSS, or move it, with longword accesses from the end of its
// DATA: a program whose TEXT and DATA add up to an odd length stops them
// with an address error (JEK's ends without running it). Packing such a
// program with one of them is refused, and the message names the loader
// that runs it.
#pragma once

#include <string_view>

#include <fmt/format.h>

#include "vq/pack/error.hpp"
#include "vq/pack/registry.hpp"

namespace vq::pack {

// `loader` names it: "Pack-Ice 2.40", "Bytekiller 3.0" and so on.
inline PackResult<void> refuse_odd_program_for_historical(ByteSpan program, std::string_view loader) {
  if (program.size() < 28 || program[0] != 0x60 || program[1] != 0x1A) return {};
  const auto be32 = [&](std::size_t at) {
    return std::uint64_t{program[at]} << 24 | std::uint64_t{program[at + 1]} << 16 |
           std::uint64_t{program[at + 2]} << 8 | program[at + 3];
  };
  if ((be32(2) + be32(6)) % 2 == 0) return {};
  return std::unexpected(PackError(pack_errors::PackFailed{fmt::format(
      "the historical {} loader fails on a program whose TEXT and DATA add up to an odd length; the corrected "
      "loader (loader=corrected) runs it",
      loader)}));
}

}  // namespace vq::pack
