/*
 * Appends big-endian longs and byte runs zero-padded to a multiple of four.
 */
#include "vq/objfmt/hunk.hpp"

#include "vq/base/bytes.hpp"

namespace vq::objfmt {

void append_hunk_long(std::vector<std::uint8_t>& out, std::uint32_t value) { put_be32(out, value); }

void append_hunk_padded(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
  // The outer % 4 adds nothing to an aligned run: 5 bytes get 3 zeros, 8 get none.
  out.resize(out.size() + (4 - bytes.size() % 4) % 4, 0);
}

}  // namespace vq::objfmt
