/*
 * Doubles each escape byte when literal bytes are written and undoes that on reading.
 */
#include "vq/objfmt/gst.hpp"

namespace vq::objfmt {

void append_gst_literal(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
  for (const std::uint8_t b : bytes) {
    out.push_back(b);
    if (b == kGstEscape) out.push_back(kGstEscape);
  }
}

std::size_t decode_gst_literal_run(Bytes in, std::size_t pos, std::vector<std::uint8_t>& out) {
  while (pos < in.size()) {
    if (in[pos] != kGstEscape) {
      out.push_back(in[pos]);
      pos += 1;
    } else if (pos + 1 < in.size() && in[pos + 1] == kGstEscape) {
      out.push_back(kGstEscape);
      pos += 2;
    } else {
      // An escape that is not doubled, or is the last byte, ends the run; the returned position
      // points at it.
      break;
    }
  }
  return pos;
}

}  // namespace vq::objfmt
