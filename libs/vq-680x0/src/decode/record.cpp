#include "decode/record.hpp"

#include <algorithm>

namespace vq::m68k::detail {
namespace {

void copy_bytes(DecodedInstruction& rec, std::span<const std::uint8_t> bytes, std::size_t count) {
  const std::size_t n = std::min({count, kMaxInstructionBytes, bytes.size()});
  std::copy_n(bytes.begin(), n, rec.bytes.begin());
}

}  // namespace

DecodedInstruction data_word_record(const DecodeRequest& req, std::size_t length) {
  DecodedInstruction rec;
  set_data_word(rec, req, length);
  return rec;
}

void set_data_word(DecodedInstruction& rec, const DecodeRequest& req, std::size_t length) {
  rec.operands[0] = RawWord{req.opcode};
  for (std::size_t i = 1; i < rec.operands.size(); ++i) rec.operands[i] = Operand{};
  rec.bytes.fill(0);
  rec.mnemonic = "dc.w";
  rec.address = req.address;
  rec.length = static_cast<std::uint8_t>(std::min(length, kMaxInstructionBytes));
  copy_bytes(rec, req.bytes, rec.length);
  rec.mnemonic_class = MnemonicClass::Illegal;
  rec.size = InstructionSize::none();
  rec.status = kStatusNotInstruction;
}

void finish_record(DecodedInstruction& rec, const DecodeRequest& req, const ExtReader& in,
                   std::string_view mnemonic, MnemonicClass cls, InstructionSize size) {
  const std::size_t consumed = in.pos();
  rec.mnemonic = mnemonic;
  rec.mnemonic_class = cls;
  rec.size = size;
  rec.address = req.address;
  rec.length = static_cast<std::uint8_t>(std::min(consumed, kMaxInstructionBytes));
  copy_bytes(rec, req.bytes, consumed);
  rec.status = consumed > req.bytes.size() ? kStatusNotInstruction : kStatusComplete;
}

}  // namespace vq::m68k::detail
