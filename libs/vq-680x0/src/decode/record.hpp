// Building the result records; shared by every decoder of the subsystem.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "decode/ext_reader.hpp"
#include "vq/m68k/model.hpp"

namespace vq::m68k::detail {

// What one decoding call is about, handed to the per-family decoders.
struct DecodeRequest {
  std::span<const std::uint8_t> bytes;  // clamped to the available bytes
  std::uint32_t address = 0;
  CpuModel model = CpuModel::M68000;
  FpuKind fpu = FpuKind::None;
  std::uint16_t opcode = 0;
  MnemonicClass cls = MnemonicClass::Illegal;

  ExtReader reader() const { return ExtReader(bytes, bytes.size(), address); }
};

// The data-word record of the request's opcode word: "dc.w", RawWord(opcode),
// class Illegal, no size, status 1. `length` is 2 unless the refusal came
// after reading extension words.
DecodedInstruction data_word_record(const DecodeRequest& req, std::size_t length = 2);

// The same, written over `rec` (every slot is emptied first).
void set_data_word(DecodedInstruction& rec, const DecodeRequest& req, std::size_t length = 2);

// Sets rec.bytes to the first `count` bytes given (as far as they exist),
// zero after them. The usual instruction of up to four words goes as one
// masked 8-byte move rather than a call to memmove.
inline void fill_record_bytes(DecodedInstruction& rec, std::span<const std::uint8_t> bytes,
                              std::size_t count) {
  // Two plain minimums: the three-way std::min runs a loop over a list.
  std::size_t n = count < bytes.size() ? count : bytes.size();
  if (n > kMaxInstructionBytes) n = kMaxInstructionBytes;
  static_assert(kMaxInstructionBytes >= 16 && kMaxInstructionBytes <= 24);
  std::uint8_t* out = rec.bytes.data();
  const std::uint64_t zero = 0;
  std::memcpy(out + 8, &zero, 8);
  std::memcpy(out + kMaxInstructionBytes - 8, &zero, 8);
  if constexpr (std::endian::native == std::endian::little) {
    if (n != 0 && n <= 8 && bytes.size() >= 8) {
      std::uint64_t v = 0;
      std::memcpy(&v, bytes.data(), 8);
      v &= ~std::uint64_t{0} >> (64 - 8 * n);  // keeps the low n bytes, without a branch on n
      std::memcpy(out, &v, 8);
      return;
    }
  }
  std::memcpy(out, &zero, 8);
  std::copy_n(bytes.begin(), n, rec.bytes.begin());
}

// Fills address, bytes, length and status of a decoded record from what the
// reader consumed, and sets mnemonic and class; the size is left as it is
// (decoders that set it in each case write it there, where it is a
// constant, rather than carry it to here).
inline void finish_record(DecodedInstruction& rec, std::span<const std::uint8_t> bytes, std::uint32_t address,
                          const ExtReader& in, std::string_view mnemonic, MnemonicClass cls) {
  const std::size_t consumed = in.pos();
  rec.mnemonic = mnemonic;
  rec.mnemonic_class = cls;
  rec.address = address;
  rec.length = static_cast<std::uint8_t>(std::min(consumed, kMaxInstructionBytes));
  fill_record_bytes(rec, bytes, consumed);
  rec.status = consumed > bytes.size() ? kStatusNotInstruction : kStatusComplete;
}

inline void finish_record(DecodedInstruction& rec, const DecodeRequest& req, const ExtReader& in,
                          std::string_view mnemonic, MnemonicClass cls) {
  finish_record(rec, req.bytes, req.address, in, mnemonic, cls);
}

// The same, setting the size too.
inline void finish_record(DecodedInstruction& rec, const DecodeRequest& req, const ExtReader& in,
                          std::string_view mnemonic, MnemonicClass cls, InstructionSize size) {
  rec.size = size;
  finish_record(rec, req, in, mnemonic, cls);
}

}  // namespace vq::m68k::detail
