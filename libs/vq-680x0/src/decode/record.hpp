// Building the result records; shared by every decoder of the subsystem.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "decode/ea.hpp"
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
// The low n bytes of a little-endian word kept, by n (0 to 8).
inline constexpr std::array<std::uint64_t, 9> kKeepLowBytes = [] {
  std::array<std::uint64_t, 9> t{};
  for (std::size_t n = 1; n < t.size(); ++n) t[n] = ~std::uint64_t{0} >> (64 - 8 * n);
  return t;
}();

// The bytes of fill_record_bytes where fewer than 8 were given or more than
// 8 are wanted: a copy of what there is. Out of line, so that a decoder
// that fills its record in line makes no frame for the call.
[[gnu::cold]] void fill_record_bytes_copied(DecodedInstruction& rec, std::span<const std::uint8_t> bytes,
                                            std::size_t count);

inline void fill_record_bytes(DecodedInstruction& rec, std::span<const std::uint8_t> bytes,
                              std::size_t count) {
  static_assert(kMaxInstructionBytes >= 16 && kMaxInstructionBytes <= 24);
  std::uint8_t* out = rec.bytes.data();
  const std::uint64_t zero = 0;
  std::memcpy(out + 8, &zero, 8);
  std::memcpy(out + kMaxInstructionBytes - 8, &zero, 8);
  if constexpr (std::endian::native == std::endian::little) {
    // At least 8 bytes given and at most 8 wanted: all `count` are there.
    if (count <= 8 && bytes.size() >= 8) {
      std::uint64_t v = 0;
      std::memcpy(&v, bytes.data(), 8);
      v &= kKeepLowBytes[count];
      std::memcpy(out, &v, 8);
      return;
    }
  }
  fill_record_bytes_copied(rec, bytes, count);
}

// The low n bytes of two little-endian words kept (the first word's, then
// the second's), by n (0 to 16).
inline constexpr std::array<std::array<std::uint64_t, 2>, 17> kKeepLowBytes16 = [] {
  std::array<std::array<std::uint64_t, 2>, 17> t{};
  for (std::size_t n = 0; n < t.size(); ++n) {
    t[n][0] = kKeepLowBytes[n < 8 ? n : 8];
    t[n][1] = kKeepLowBytes[n < 8 ? 0 : n - 8];
  }
  return t;
}();

// Length, bytes and status of finish_record_bytes beyond its usual case:
// more than 16 bytes consumed or fewer than 16 given. Out of line (see
// fill_record_bytes_copied).
[[gnu::cold]] std::size_t finish_record_bytes_copied(DecodedInstruction& rec, std::span<const std::uint8_t> bytes,
                                                     std::size_t consumed);

// Fills address, bytes, length and status of a decoded record from what the
// reader consumed. Mnemonic, class and size are the decoder's to write: the
// integer decoder writes them where they are known, rather than carry them
// across its switch to here. Returns the length written.
[[gnu::always_inline]] inline std::size_t finish_record_bytes(DecodedInstruction& rec, std::span<const std::uint8_t> bytes,
                                std::uint32_t address, const ExtReader& in) {
  static_assert(kMaxInstructionBytes >= 16 && kMaxInstructionBytes <= 24);
  const std::size_t consumed = in.pos();
  rec.address = address;
  if constexpr (std::endian::native == std::endian::little) {
    // The usual case in one test: at most 16 bytes wanted and at least 16
    // given, so every byte wanted is there; two masked 8-byte moves and
    // zeros after them.
    if (consumed <= 16 && bytes.size() >= 16) {
      std::uint8_t* out = rec.bytes.data();
      const std::uint64_t zero = 0;
      std::uint64_t lo = 0;
      std::uint64_t hi = 0;
      std::memcpy(&lo, bytes.data(), 8);
      std::memcpy(&hi, bytes.data() + 8, 8);
      lo &= kKeepLowBytes16[consumed][0];
      hi &= kKeepLowBytes16[consumed][1];
      std::memcpy(out + kMaxInstructionBytes - 8, &zero, 8);
      std::memcpy(out + 8, &hi, 8);
      std::memcpy(out, &lo, 8);
      rec.length = static_cast<std::uint8_t>(consumed);
      rec.status = kStatusComplete;
      return consumed;
    }
  }
  return finish_record_bytes_copied(rec, bytes, consumed);
}

// The data-word record of `opcode` written over `rec`: "dc.w",
// RawWord(opcode), the other slots empty, class Illegal, no size, status 1,
// `length` bytes (clamped to the record's). In line for the decoder of the
// words that are never instructions; set_data_word for the others. Returns
// the length written.
[[gnu::always_inline]] inline std::size_t put_data_word(DecodedInstruction& rec, std::span<const std::uint8_t> bytes,
                                                 std::uint32_t address, std::uint16_t opcode, std::size_t length) {
  put_operand(rec.operands[0], RawWord{opcode});
  for (std::size_t i = 1; i < rec.operands.size(); ++i) put_operand(rec.operands[i], NoOperand{});
  rec.mnemonic = "dc.w";
  rec.address = address;
  const auto kept = static_cast<std::uint8_t>(std::min(length, kMaxInstructionBytes));
  rec.length = kept;
  rec.mnemonic_class = MnemonicClass::Illegal;
  rec.size = InstructionSize::none();
  rec.status = kStatusNotInstruction;
  // Last, so that its rare copy is the decoder's last call.
  fill_record_bytes(rec, bytes, kept);
  return kept;
}

// The same, setting mnemonic and class too; the size is left as it is.
inline void finish_record(DecodedInstruction& rec, const DecodeRequest& req, const ExtReader& in,
                          std::string_view mnemonic, MnemonicClass cls) {
  rec.mnemonic = mnemonic;
  rec.mnemonic_class = cls;
  finish_record_bytes(rec, req.bytes, req.address, in);
}

// The same, setting the size too.
inline void finish_record(DecodedInstruction& rec, const DecodeRequest& req, const ExtReader& in,
                          std::string_view mnemonic, MnemonicClass cls, InstructionSize size) {
  rec.size = size;
  finish_record(rec, req, in, mnemonic, cls);
}

}  // namespace vq::m68k::detail
