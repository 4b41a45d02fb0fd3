// Whether an instruction installs a routine of the program as an interrupt
// or exception handler: by storing its address into a vector, or by pushing
// it for a vector-setting system call (Setexc, Supexec, Xbtimer, Mfpint).
#pragma once

#include <cstdint>
#include <span>

#include "vq/m68k/model.hpp"

namespace zuviz {

struct VectorStore {
  bool found = false;
  std::uint32_t handler = 0;
  friend bool operator==(const VectorStore&, const VectorStore&) = default;
};

// `text` holds the section's bytes (relocated), the first at `text_start`;
// a routine of the program is an address in [text_start, text_end).
// `recent` holds the text offsets of the instructions decoded so far in
// walk order, ending with `insn` itself; the neighbours are decoded again
// from `text` with `cpu` and `fpu`. `insn_length` is the length of `insn`
// as the walk counts it.
VectorStore find_vector_store(const vq::m68k::DecodedInstruction& insn, std::uint32_t text_start,
                              std::uint32_t text_end, std::span<const std::uint8_t> text,
                              std::uint32_t text_size, std::span<const std::uint64_t> recent,
                              std::uint32_t insn_length, vq::m68k::CpuModel cpu,
                              vq::m68k::FpuKind fpu);

}  // namespace zuviz
