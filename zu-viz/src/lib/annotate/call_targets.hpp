// What one instruction tells the system annotator about control transfers:
// the target of a direct subroutine call, and a handler that the instruction
// stores into an exception or system vector.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "input/decode_front.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {

// (site, target) of a JSR or BSR whose target is an absolute or PC-relative
// operand; none for every other instruction and for computed targets.
std::optional<std::pair<std::uint32_t, std::uint32_t>> subroutine_call_target(
    const TimingRecord& insn);

struct VectorStore {
  bool found = false;
  std::uint32_t handler = 0;
  friend bool operator==(const VectorStore&, const VectorStore&) = default;
};

// Whether the instruction stores an address inside the text into an
// exception or system vector, and which. `recent` holds the text offsets of
// the instructions decoded before it, in sweep order.
VectorStore find_vector_store(const vq::m68k::DecodedInstruction& insn, std::uint32_t text_start,
                              std::uint32_t text_end, std::span<const std::uint8_t> text,
                              std::uint32_t text_size, std::span<const std::uint64_t> recent,
                              std::uint32_t insn_length, vq::m68k::CpuModel cpu,
                              vq::m68k::FpuKind fpu);

}  // namespace zuviz
