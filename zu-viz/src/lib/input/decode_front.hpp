// The one door through which the disassembler decodes 680x0 code. On top of
// the decoder it turns Line-A words into a pseudo-instruction and reads the
// forms that only the 68020 and later have (bit fields, long multiply and
// divide, full-format index words) as the 68030 does, so that they are
// recognised whatever model the run uses (the decoder's LaterForms::As68030
// reading). It also holds the address-keyed decode helpers of the pipeline
// stages and the conversion to the record the timing model reads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/code_image.hpp"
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

// Whether a sweep that reads the instructions of a text one after another
// (the text rescan, the settlement's sweep of code references) takes nothing
// from this one but the bytes it covers: a complete instruction that holds no
// data word, changes no flow (no return, BRA, JMP or JSR), and whose first
// two operands name no address (no branch target, absolute, PC-relative or
// symbol operand) and no immediate that a push could store.
bool is_quiet_step(const vq::m68k::DecodedInstruction& insn);

// The lengths of the quiet instructions (`is_quiet_step`) of a text, kept by
// the first sweep that decodes them for the later sweeps over the same
// bytes, which then step over them without decoding them again. Four bits
// per even offset of the text, the length in words (0: nothing kept there):
// a quarter of a byte per byte of the text, an eighth of what the scan-facts
// words take, alive through the region walks where a run of random bytes
// peaks. The record serves only the very bytes, base and models it was made
// for.
class QuietSteps {
 public:
  QuietSteps() = default;
  // An empty record of `text`, whose first byte lies at `base`; throws
  // std::bad_alloc when the room for it cannot be had.
  QuietSteps(std::span<const std::uint8_t> text, std::uint32_t base, vq::m68k::CpuModel cpu,
             vq::m68k::FpuKind fpu);

  // Keeps the instruction when it is quiet; `insn` is the decode of the
  // text's bytes from its address on, with the record's models.
  void note(const vq::m68k::DecodedInstruction& insn) {
    const std::uint64_t off = std::uint64_t{insn.address} - base_;
    if (insn.address < base_ || off % 2 != 0 || off / 4 >= words_.size()) return;
    if (!is_quiet_step(insn)) return;
    const unsigned shift = (off / 2 % 2) * 4;
    std::uint8_t& slot = words_[static_cast<std::size_t>(off / 4)];
    slot = static_cast<std::uint8_t>((slot & ~(0xFu << shift)) | (unsigned{insn.length} / 2u) << shift);
  }
  // Whether a sweep over `text` at `base` with these models may read the record.
  bool serves(std::span<const std::uint8_t> text, std::uint32_t base, vq::m68k::CpuModel cpu,
              vq::m68k::FpuKind fpu) const {
    return !words_.empty() && text.data() == data_ && text.size() == size_ && base == base_ &&
           cpu == cpu_ && fpu == fpu_;
  }
  // The length of the quiet instruction at `address`; 0 when none is kept.
  std::uint8_t length_at(std::uint32_t address) const {
    const std::uint64_t off = std::uint64_t{address} - base_;
    if (address < base_ || off % 2 != 0 || off / 4 >= words_.size()) return 0;
    const unsigned shift = (off / 2 % 2) * 4;
    return static_cast<std::uint8_t>((words_[static_cast<std::size_t>(off / 4)] >> shift & 0xFu) * 2u);
  }
  // Gives the room back.
  void release() { std::vector<std::uint8_t>().swap(words_); }

 private:
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::uint32_t base_ = 0;
  vq::m68k::CpuModel cpu_ = vq::m68k::CpuModel::M68000;
  vq::m68k::FpuKind fpu_ = vq::m68k::FpuKind::None;
  std::vector<std::uint8_t> words_;  // two lengths in words a byte, the first in the low bits
};

// Whether `a` lies after the start of the instruction and within `length`
// bytes of it.
bool inside_instruction(const vq::m68k::DecodedInstruction& insn, std::uint32_t length,
                        std::uint32_t a);

}  // namespace zuviz
