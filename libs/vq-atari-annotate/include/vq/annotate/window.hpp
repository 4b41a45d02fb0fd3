// The call window: the short straight-line run of instructions that ends with
// a system call (a TRAP, or a JSR/BSR to a wrapper routine). The annotators
// never analyse whole routines; they look back from the call to the nearest
// label, flow end or earlier call, and at most 32 instructions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "vq/m68k/model.hpp"

namespace vq::annotate {

// One instruction position of a code run.
struct WindowEntry {
  std::uint32_t address = 0;
  bool ends_flow = false;
  bool is_call = false;
};

// Why the window starts where it does.
enum class WindowStartReason : std::uint8_t {
  Label = 0,        // the first instruction is a branch or call target
  AfterFlowEnd = 1, // the instruction before it ends straight-line flow
  AfterCall = 2,    // the instruction before it is a subroutine call
  Limit = 3,        // the window holds its 32 instructions
  RunStart = 4,     // the first position of the run, not a label
};

struct WindowStart {
  std::size_t start = 0;  // index of the first instruction of the window
  std::size_t end = 0;    // index of the call
  WindowStartReason reason = WindowStartReason::RunStart;
  friend bool operator==(const WindowStart&, const WindowStart&) = default;
};

// The most instructions a window holds, the call included.
inline constexpr std::size_t kCallWindowLimit = 32;

// JSR and BSR (every displacement size).
bool is_subroutine_call(const m68k::DecodedInstruction& insn);

// A record that is no usable instruction (a data word, an encoding cut short
// by the end of the image), or RTS, RTE, RTR, RTD, a BRA or a JMP form.
bool instruction_ends_flow(const m68k::DecodedInstruction& insn);

// Where the window that ends with the call at `call` begins. `labels` holds
// the run's label addresses, sorted ascending. A `call` past the last entry
// is a caller error; it gets the empty window {call, call, RunStart}.
WindowStart call_window_start(std::span<const WindowEntry> entries, std::size_t call,
                              std::span<const std::uint32_t> labels);

// The instructions at `addresses`, in order; an address that does not decode
// is left out, so the list may be shorter than the addresses.
using DecodeAt = std::function<std::optional<m68k::DecodedInstruction>(std::uint32_t)>;
std::vector<m68k::DecodedInstruction> decode_call_window(std::span<const std::uint32_t> addresses,
                                                         const DecodeAt& decode);

// The part of a run of `length` units starting at `start` that lies at or
// beyond `end`.
std::uint32_t excess_beyond(std::uint32_t start, std::uint32_t end, std::uint32_t length);

}  // namespace vq::annotate
