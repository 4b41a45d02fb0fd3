// The one door through which the disassembler decodes 680x0 code. On top of
// the decoder it turns Line-A words into a pseudo-instruction, re-decodes the
// forms that only the 68020 and later have (bit fields, long multiply and
// divide, full-format index words) with the 68030 model so that they are
// recognised whatever model the run uses, and makes sure a bit-field
// instruction's length covers its memory operand. It also holds the
// address-keyed decode helpers of the pipeline stages and the conversion to
// the record the timing model reads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

#include "vq/m68k/model.hpp"

namespace zuviz {

struct DisOptions;

// Decodes the instruction at bytes[0]; every byte of the span belongs to the
// input. Never fails: what forms no instruction comes back with a non-zero
// status. Allocates nothing.
vq::m68k::DecodedInstruction decode_insn_at(std::span<const std::uint8_t> bytes,
                                            std::uint32_t address, vq::m68k::CpuModel cpu,
                                            vq::m68k::FpuKind fpu);

// The bare decoder's reading of bytes[0] with the given models (every byte
// of the span belongs to the input): no Line-A and no re-decode, for the
// checks that must see the words as that one processor reads them.
vq::m68k::DecodedInstruction decode_bare_insn(std::span<const std::uint8_t> bytes,
                                              std::uint32_t address, vq::m68k::CpuModel cpu,
                                              vq::m68k::FpuKind fpu);

// An image as the pipeline stages see it: `bytes[0]` lies at `base`.
struct CodeImage {
  std::uint32_t base = 0;
  std::span<const std::uint8_t> bytes;
};

// The instruction at `address` of the image, decoded up to the image's end;
// none when the address lies below the base or at or beyond the end.
std::optional<vq::m68k::DecodedInstruction> decode_at_with_models(const CodeImage& image,
                                                                  std::uint32_t address,
                                                                  vq::m68k::CpuModel cpu,
                                                                  vq::m68k::FpuKind fpu);

// The same with the run's decode model and floating-point unit.
std::optional<vq::m68k::DecodedInstruction> decode_at_with_options(const CodeImage& image,
                                                                   std::uint32_t address,
                                                                   const DisOptions& options);

// The bare decoder's view at `address` (68000, no FPU, no Line-A or re-decode):
// none unless at least two bytes of the image remain there.
std::optional<vq::m68k::DecodedInstruction> decode_plain_at(const CodeImage& image,
                                                            std::uint32_t address);

// The record the timing model reads: the instruction with its size as a
// (class, index) pair: class 0 integer (index 0 byte, 1 word, 2 long),
// class 1 floating point (index = format), class 2 no size (index 0).
struct TimingRecord {
  std::array<vq::m68k::Operand, 4> operands{};
  std::string_view mnemonic;
  std::uint32_t address = 0;
  std::array<std::uint8_t, vq::m68k::kMaxInstructionBytes> bytes{};
  std::uint8_t length = 0;
  vq::m68k::MnemonicClass mnemonic_class = vq::m68k::MnemonicClass::Illegal;
  std::uint8_t size_class = 2;
  std::uint8_t size_index = 0;
  std::uint8_t status = vq::m68k::kStatusNotInstruction;
};

TimingRecord convert_decoded_instruction(const vq::m68k::DecodedInstruction& insn);

// Whether the instruction changes control flow: a branch, DBcc, jump, call,
// return (RTD included), TRAP or TRAPV, STOP, RESET, or the illegal-opcode
// class. The backward and forward instruction windows stop at these.
bool changes_flow(const vq::m68k::DecodedInstruction& insn);

inline vq::m68k::DecodedInstruction clone_decoded_instruction(
    const vq::m68k::DecodedInstruction& insn) {
  return insn;
}

// The timing record of the instruction at `address` with the run's models;
// none when the address lies outside the image.
std::optional<TimingRecord> decode_converted_at(const CodeImage& image, std::uint32_t address,
                                                const DisOptions& options);

// Whether the timing model prices this class on this processor: it knows no
// ColdFire costs, and none for ILLEGAL, BKPT, the classes from CAS on (68020
// extras, MMU, cache, ColdFire and MAC instructions) and F-line words.
bool timing_covers(vq::m68k::MnemonicClass cls, vq::m68k::CpuModel cpu);

// The instruction's total cycle cost on `cpu`, or none where the timing
// model has no price for it.
std::optional<std::uint32_t> instruction_cycle_count(const vq::m68k::DecodedInstruction& insn,
                                                     vq::m68k::CpuModel cpu);

// Whether a mnemonic text begins with, or is, the given text. The passes ask
// these of every instruction, many times over; the library's general
// comparison, left out of line in the large units, cost more than the tests
// around it, where a fixed number of bytes compares in a word or two.
template <std::size_t N>
[[gnu::always_inline]] inline bool mnemonic_begins(std::string_view mnemonic, const char (&head)[N]) {
  return mnemonic.size() >= N - 1 && std::memcmp(mnemonic.data(), head, N - 1) == 0;
}
template <std::size_t N>
[[gnu::always_inline]] inline bool mnemonic_is(std::string_view mnemonic, const char (&text)[N]) {
  return mnemonic.size() == N - 1 && std::memcmp(mnemonic.data(), text, N - 1) == 0;
}

// Whether `a` lies after the start of the instruction and within `length`
// bytes of it.
bool inside_instruction(const vq::m68k::DecodedInstruction& insn, std::uint32_t length,
                        std::uint32_t a);

}  // namespace zuviz
