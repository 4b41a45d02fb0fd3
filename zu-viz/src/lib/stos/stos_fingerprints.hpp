// Recognising the run-time and extension routines that compiled STOS code
// calls, by a fingerprint of their first instructions: each instruction is
// written as a normalised text in which absolute addresses and branch
// distances are neutralised, and the texts are folded into a 64-bit FNV-1a
// hash that is looked up with the instruction count and byte span in the
// built-in catalogues.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "stos/stos_catalogues.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {

struct StosCallMatch;

// The bytes of a program with the address of their first byte.
struct StosImage {
  std::span<const std::uint8_t> bytes;
  std::uint32_t base = 0;

  bool contains(std::uint64_t address) const {
    return address >= base && address - base < bytes.size();
  }
};

inline constexpr std::uint64_t kStosFingerprintStart = 0xcbf29ce484222325ull;
inline constexpr std::uint64_t kStosFingerprintPrime = 0x100000001b3ull;
inline constexpr std::uint8_t kStosFingerprintSeparator = 0x1F;
// The longest prefixes the walks hash: run-time routines, extension
// routines, and the walk to an extension routine's first exit.
inline constexpr std::uint64_t kStosRuntimeWalk = 512;
inline constexpr std::uint64_t kStosExtensionWalk = 16;
inline constexpr std::uint64_t kStosExitWalk = 64;
// Names in comments are cut to this many characters.
inline constexpr std::size_t kStosCommentNameMax = 60;

// The instruction at an address inside the image, decoded for the 68000
// without a floating-point unit; none outside it.
std::optional<vq::m68k::DecodedInstruction> decode_stos_instruction_at(const StosImage& image,
                                                                       std::uint64_t address);
std::optional<vq::m68k::DecodedInstruction> decode_stos_instruction_at(std::span<const std::uint8_t> bytes,
                                                                       std::uint32_t base,
                                                                       std::uint64_t address);

// How far the walks step past an instruction: its length, 2 at least.
std::uint32_t stos_instruction_step(const vq::m68k::DecodedInstruction& insn);

// "-" for an empty slot, "ABS" for an absolute address, "PCREL{d}" and
// "REL{d}" for PC-relative and branch targets (target minus the
// instruction's address), the operand's debug form otherwise.
std::string operand_fingerprint_text(const vq::m68k::Operand* operand, std::uint32_t address);

// "{class} {mnemonic} {size} {op1} {op2} {op3}".
std::string normalised_instruction_text(const vq::m68k::DecodedInstruction& insn);

// Folds one instruction's text and the separator byte into the state.
std::uint64_t fingerprint_step(std::uint64_t state, std::string_view text);

// The routine a BSR or JSR (absolute, or a branch target) or a JMP
// (absolute long only) calls; absolute values are header offsets, so v
// names v + base + 2. None for other instructions, other operand forms, or
// a v + base at 0xFFFFFFFE or beyond.
std::optional<std::uint32_t> stos_call_target(const vq::m68k::DecodedInstruction& insn, std::uint32_t base);

// The target that the first operand (or the second, when the first slot is
// empty) of a call names, by the same rule, whatever the instruction.
std::optional<std::uint32_t> stos_call_operand_target(const vq::m68k::DecodedInstruction& insn,
                                                      std::uint32_t base);

// The target of a JMP to an absolute long value (v + base + 2, 32-bit).
std::optional<std::uint32_t> stos_jump_target(const vq::m68k::DecodedInstruction& insn, std::uint32_t base);

// The recognised calls of the instructions at `instructions` (ascending),
// against catalogues given by the caller.
std::vector<StosCallMatch> match_stos_calls(std::span<const std::uint32_t> instructions, std::uint32_t base,
                                            const StosImage& image, const RoutineCatalogue& routines,
                                            std::span<const ExtensionFingerprint> extensions);

// The extension rows whose fingerprint a routine's first instructions (at
// most 16, all valid, inside `bytes`) match at the shortest prefix that
// matches any: the first row's slot letter and the names of all of them.
std::optional<std::pair<char, std::vector<std::string>>> match_extension_routine_at(
    std::span<const std::uint8_t> bytes, std::uint32_t address,
    std::span<const ExtensionFingerprint> extensions);
std::optional<std::pair<char, std::vector<std::string>>> match_extension_routine_at(
    std::span<const std::uint8_t> bytes, std::uint32_t address);

// The name of the built-in run-time row with the index; none without one.
std::optional<std::string> runtime_routine_name_by_index(std::uint64_t index);
std::optional<std::string> runtime_routine_label_by_index(std::uint64_t index);

// "EXT_" and one more character, or the name of a built-in extension row.
bool is_stos_extension_routine_name(std::string_view name);

// The name cut to its first 60 characters.
std::optional<std::string> truncated_routine_name(const std::optional<std::string>& name);

}  // namespace zuviz
