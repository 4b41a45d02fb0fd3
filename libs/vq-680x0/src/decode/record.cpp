#include "decode/record.hpp"

#include <algorithm>

namespace vq::m68k::detail {

DecodedInstruction data_word_record(const DecodeRequest& req, std::size_t length) {
  DecodedInstruction rec;
  set_data_word(rec, req, length);
  return rec;
}

void set_data_word(DecodedInstruction& rec, const DecodeRequest& req, std::size_t length) {
  put_data_word(rec, req.bytes, req.address, req.opcode, length);
}

}  // namespace vq::m68k::detail
