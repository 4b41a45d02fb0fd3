/*
 * Copies record bytes where the header's inline fast paths do not apply, near the end of the input
 * or for long instructions, and wraps a request into a data-word record.
 */
#include "decode/record.hpp"

#include <algorithm>

namespace vq::m68k::detail {

DecodedInstruction data_word_record(const DecodeRequest& req, std::size_t length) {
  DecodedInstruction rec;
  set_data_word(rec, req, length);
  return rec;
}

void fill_record_bytes_copied(DecodedInstruction& rec, std::span<const std::uint8_t> bytes, std::size_t count) {
  std::size_t n = count < bytes.size() ? count : bytes.size();
  if (n > kMaxInstructionBytes) n = kMaxInstructionBytes;
  rec.bytes.fill(0);
  std::copy_n(bytes.begin(), n, rec.bytes.begin());
}

std::size_t finish_record_bytes_copied(DecodedInstruction& rec, std::span<const std::uint8_t> bytes,
                                       std::size_t consumed) {
  rec.length = static_cast<std::uint8_t>(std::min(consumed, kMaxInstructionBytes));
  fill_record_bytes(rec, bytes, consumed);
  // A truncated instruction still reports the length it wanted: 3 bytes given and 4 consumed leave
  // length 4, the missing byte zero and status kStatusNotInstruction.
  rec.status = consumed > bytes.size() ? kStatusNotInstruction : kStatusComplete;
  return rec.length;
}

void set_data_word(DecodedInstruction& rec, const DecodeRequest& req, std::size_t length) {
  put_data_word(rec, req.bytes, req.address, req.opcode, length);
}

}  // namespace vq::m68k::detail
