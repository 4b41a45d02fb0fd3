// The decoding of a sweep that walks a text item after item. A run of one
// repeated instruction (a fill of TRAP words, of NOPs) decodes to the same
// record at every step but for its address: where the bytes at an address
// are the bytes of the decode before, the decoder answers that decode moved
// to the new address instead of decoding again.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "input/decode_front.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {

// Whether nothing in a decoded record but its `address` depends on where it
// lies: no operand counts from the program counter (a branch target, a
// PC-relative address), and none carries a name a later stage put there.
inline bool decode_is_address_free(const vq::m68k::DecodedInstruction& insn) {
  using Op = vq::m68k::Operand;
  for (const Op& op : insn.operands) {
    switch (op.tag()) {
      case Op::kSym:
      case Op::kSymPc:
      case Op::kSymBase:
      case Op::kPcDisp:
      case Op::kPcIdx:
      case Op::kPcIdxEnc:
      case Op::kBranchTarget:
        return false;
      default:
        break;
    }
  }
  return true;
}

class RepeatDecoder {
 public:
  RepeatDecoder(vq::m68k::CpuModel cpu, vq::m68k::FpuKind fpu) : cpu_(cpu), fpu_(fpu) {}

  // What `decode_insn_at(bytes, address, cpu, fpu)` answers.
  vq::m68k::DecodedInstruction operator()(std::span<const std::uint8_t> bytes, std::uint32_t address) {
    const std::span<const std::uint8_t> window = bytes.first(std::min(bytes.size(), kept_bytes_.size()));
    // The window is every byte a decode may read; the parity keeps an odd
    // address from taking the reading of an even one.
    if (kept_ && window.size() == kept_size_ && (address - last_.address) % 2 == 0 &&
        std::equal(window.begin(), window.end(), kept_bytes_.begin())) {
      last_.address = address;
      return last_;
    }
    last_ = decode_insn_at(bytes, address, cpu_, fpu_);
    kept_ = decode_is_address_free(last_);
    if (kept_) {
      kept_size_ = window.size();
      std::copy(window.begin(), window.end(), kept_bytes_.begin());
    }
    return last_;
  }

 private:
  vq::m68k::CpuModel cpu_;
  vq::m68k::FpuKind fpu_;
  bool kept_ = false;  // `last_` may be handed out again
  vq::m68k::DecodedInstruction last_{};
  std::size_t kept_size_ = 0;
  std::array<std::uint8_t, vq::m68k::kMaxInstructionBytes> kept_bytes_{};
};

}  // namespace zuviz
