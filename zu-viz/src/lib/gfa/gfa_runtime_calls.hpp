// What the GFA-BASIC annotation knows of the run-time calls of a compiled
// program: the argument descriptors of each run-time routine, which
// instructions loaded the arguments of one call, and the scan that counts
// run-time patterns and finds the dispatch base set-up of the v2 run-time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vq/m68k/model.hpp"

namespace zuviz {

// Argument kinds that the call comments treat on their own; every other
// kind is a plain number.
inline constexpr std::uint8_t kGfaParamTextPointer = 11;
inline constexpr std::uint8_t kGfaParamStringLength = 12;
inline constexpr std::uint8_t kGfaParamHex = 41;
inline constexpr std::uint8_t kGfaParamFloat = 42;
inline constexpr std::uint8_t kGfaParamRegister = 43;

struct GfaParameter {
  std::uint8_t kind = 0;
  std::optional<std::string> label;
  std::uint8_t position = 0;
  friend bool operator==(const GfaParameter&, const GfaParameter&) = default;
};

// The argument descriptors of a run-time routine; a "_gfa_", "gfa_" or "_"
// in front of the name is ignored. Empty for a routine it does not know.
std::vector<GfaParameter> gfa_routine_parameters(std::string_view routine);

// The code a call's argument analysis reads: `bytes[0]` lies at `base`,
// the instruction addresses of the walk are ascending and `position` is the
// call's index among them.
struct GfaCallSite {
  std::uint32_t base = 0;
  std::span<const std::uint8_t> bytes;
  std::span<const std::uint32_t> addresses;
  std::size_t position = 0;
};

// What the argument analysis found for one call.
struct GfaCallArguments {
  std::vector<std::string> notes;  // passed on unchanged
  // Per parameter position, the instruction that loaded the argument.
  std::vector<std::optional<std::uint32_t>> loaders;
  std::optional<std::string> float_text;
  std::optional<std::string> register_text;
};

GfaCallArguments annotate_gfa_call_arguments(const GfaCallSite& site, std::string_view routine);

// 0 for CLR, n for MOVEQ #n; none for any other instruction.
std::optional<std::int32_t> quick_constant_of(const vq::m68k::DecodedInstruction& insn);

// What the run-time scan found in a program's text.
struct GfaRuntimeScan {
  bool v2_dispatch_base = false;  // LEA d16(A5),A6, d16 positive, even, not 0
  std::int16_t dispatch_displacement = 0;
  std::uint32_t dispatch_offset = 0;
  std::uint32_t pattern_hits = 0;
  std::uint8_t version_flags = 0;  // common to the hits: bit 0 3.50 .. bit 4 3.6TTB
  std::uint8_t evidence = 0;
};

// The instruction addresses of a text, ascending. They cost a decode of
// the whole text, so they are made the first time a scan asks for them.
using GfaInstructionStarts = std::function<std::span<const std::uint32_t>()>;

// The scan over the relocated text at `base` with its instruction
// addresses.
std::optional<GfaRuntimeScan> scan_gfa_runtime_calls(std::span<const std::uint8_t> text,
                                                     std::uint32_t base,
                                                     const GfaInstructionStarts& addresses);

}  // namespace zuviz
