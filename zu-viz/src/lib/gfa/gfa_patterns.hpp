// Small tests by which the GFA-BASIC annotation recognises a compiled
// program and its run-time library: the run-only banner or the check for
// the run-time's signature word, the LEA that sets up the A6 dispatch base,
// the run-time variants whose patterns match some code, and the pointer or
// constant one instruction loads. They read bytes and decoded instructions
// only and cannot fail.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "crt/gfa_pattern_table.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {

// The banner ESC "H" "GFA BASIC RUN ONLY" CR LF anywhere in `bytes`, or a
// CMPI (at an even offset) of "GfAB" followed within 34 bytes by "ASIC".
bool has_gfa_runtime_marker(std::span<const std::uint8_t> bytes);

// Where the program loads the run-time's dispatch base: LEA d16(A5),A6.
struct GfaA6BaseSetup {
  std::uint16_t displacement = 0;  // positive as a signed word, and even
  std::uint32_t offset = 0;        // of the LEA within the bytes searched
  friend bool operator==(const GfaA6BaseSetup&, const GfaA6BaseSetup&) = default;
};

// The first LEA d16(A5),A6 at an even offset whose displacement is
// positive and even; a zero, negative or odd one is passed over.
std::optional<GfaA6BaseSetup> find_gfa_a6_base_setup(std::span<const std::uint8_t> bytes);

// The variants of the longest run-time patterns that match at the start of
// `code` (equally long matches ORed together); none when none matches.
std::optional<GfaSignatureVariants> gfa_pattern_flags_at(std::span<const std::uint8_t> code);

// The same over a table and its index (`build_gfa_pattern_index`).
std::optional<GfaSignatureVariants> gfa_pattern_flags_in(std::span<const std::uint8_t> code,
                                                         std::span<const GfaPatternEntry> table,
                                                         const GfaPatternIndex& index);

// The library object the built-in pattern `index` was taken from; none
// past the end of the table.
std::optional<std::string_view> gfa_signature_object(std::size_t index);

// The address a string argument is set up from: LEA abs,A2, PEA abs, or
// MOVE/MOVEA #imm to -(A7) or A2.
std::optional<std::uint32_t> string_pointer_setup_value(const vq::m68k::DecodedInstruction& insn);

// The constant a MOVEQ (its byte, sign-extended), a CLR (0) or a MOVE of an
// immediate loads.
std::optional<std::int32_t> loaded_constant_value(const vq::m68k::DecodedInstruction& insn);

// Whether straight-line flow ends at `insn`: a branch, call, jump, return,
// trap (TRAPcc too), STOP, RESET or an opcode that is no instruction. The
// scans before a call and after it end there.
bool gfa_ends_straight_line_flow(const vq::m68k::DecodedInstruction& insn);

}  // namespace zuviz
