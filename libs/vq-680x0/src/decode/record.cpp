#include "decode/record.hpp"

#include <algorithm>

namespace vq::m68k::detail {

DecodedInstruction data_word_record(const DecodeRequest& req, std::size_t length) {
  DecodedInstruction rec;
  set_data_word(rec, req, length);
  return rec;
}

void set_data_word(DecodedInstruction& rec, const DecodeRequest& req, std::size_t length) {
  rec.operands[0] = RawWord{req.opcode};
  for (std::size_t i = 1; i < rec.operands.size(); ++i) rec.operands[i] = Operand{};
  rec.mnemonic = "dc.w";
  rec.address = req.address;
  rec.length = static_cast<std::uint8_t>(std::min(length, kMaxInstructionBytes));
  fill_record_bytes(rec, req.bytes, rec.length);
  rec.mnemonic_class = MnemonicClass::Illegal;
  rec.size = InstructionSize::none();
  rec.status = kStatusNotInstruction;
}

}  // namespace vq::m68k::detail
