// Instruction shapes. Data decodes as 680x0 code almost as often as code does,
// so every classifier asks the same few questions about one decoded
// instruction or the first words of a stretch: does real code use this shape,
// does this mnemonic end the flow, does the stretch open like a routine.
// All of them are pure and safe on any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "vq/m68k/model.hpp"

namespace zuviz {

// True when the instruction has a shape that data produces and hand-written
// or compiled code practically never contains (an immediate destination, a
// word move into an address register, a byte operation on an address
// register, ...). An instruction the decoder refused is always junk.
bool is_junk_insn(const vq::m68k::DecodedInstruction& insn);

// True when execution does not fall through the instruction: the returns and
// every BRA or JMP form. BSR and JSR come back, so they do not end the flow.
bool ends_flow(const vq::m68k::DecodedInstruction& insn);

// True when `bytes` open with a routine-entry idiom: stack-frame set-up,
// register saves, or the first moves of a routine that takes its arguments
// in A0.
bool looks_like_prologue(std::span<const std::uint8_t> bytes);

// True when the immediate operand of the mnemonic is at most 16 bits wide:
// the quick and shift forms, the traps, and every byte- or word-sized form.
bool has_short_immediate(std::string_view mnemonic);

// The length in bytes of the run of short BRA or BSR words at the front of
// `bytes` (the first at `address`) that all jump to one address at or past
// the run's end, when there are at least `kShortBranchLadderMin` of them;
// 0 otherwise. It is the stub table of exception vectors: each stub calls
// the common handler, which tells the vector by its return address. Text
// of letters a and ` reads as such branches only by accident, and then not
// with one shared target.
inline constexpr std::size_t kShortBranchLadderMin = 8;
std::size_t short_branch_ladder_length(std::span<const std::uint8_t> bytes, std::uint32_t address);

// The length in bytes of the run of big-endian words at the front of
// `bytes` that rise at every step, or fall at every step, when there are at
// least `kSmoothTableMin` of them; 0 otherwise. A table of a function's
// values (a sine wave, a curve) does that; the words of code, opcodes and
// their operands, do not for as long, but for a stub table
// (`short_branch_ladder_length`), which is never one.
inline constexpr std::size_t kSmoothTableMin = 16;
std::size_t smooth_word_table_length(std::span<const std::uint8_t> bytes, std::uint32_t address);

}  // namespace zuviz
