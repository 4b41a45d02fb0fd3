// Building the result records; shared by every decoder of the subsystem.
#pragma once

#include <cstddef>
#include <cstdint>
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

// Fills address, bytes, length and status of a decoded record from what the
// reader consumed, and sets mnemonic, class and size.
void finish_record(DecodedInstruction& rec, const DecodeRequest& req, const ExtReader& in,
                   std::string_view mnemonic, MnemonicClass cls, InstructionSize size);

}  // namespace vq::m68k::detail
