// The Crunch-Mania encoder. The decoder produces the output from its end, so
// the parse runs on the input reversed: there each match is an ordinary
// match into what came before it, and the nearest of the longest matches is
// the one the plain search from distance 1 upwards would keep.
#include <algorithm>
#include <bit>

#include "packers/codec_support.hpp"
#include "packers/crm/parse.hpp"
#include "vq/pack/packers/crm.hpp"

namespace vq::pack {
namespace {

// Bits in reading order, 64 to a word, bit j of the list at bit j % 64.
class CrmBits {
 public:
  void put(std::uint32_t v, unsigned n) {
    for (unsigned i = 0; i < n; ++i) put_bit(v >> i & 1);
  }
  void put_bit(std::uint32_t b) {
    if (size_ % 64 == 0) words_.push_back(0);
    words_.back() |= std::uint64_t{b & 1} << (size_ % 64);
    ++size_;
  }
  std::uint32_t at(std::uint64_t j) const { return static_cast<std::uint32_t>(words_[j / 64] >> (j % 64) & 1); }
  // Up to 32 bits from `j`, the bit at `j` lowest.
  std::uint32_t field(std::uint64_t j, unsigned n) const {
    std::uint32_t v = 0;
    for (unsigned i = 0; i < n; ++i) v |= at(j + i) << i;
    return v;
  }
  std::uint64_t size() const { return size_; }

 private:
  std::vector<std::uint64_t> words_;
  std::uint64_t size_ = 0;
};

ByteVec stream_of(const CrmBits& bits) {
  const std::uint64_t k = bits.size();
  const unsigned shift = k < 16 ? 0 : static_cast<unsigned>(k % 8);
  const unsigned kept = k < 16 ? static_cast<unsigned>(k) : 16 + shift;
  const std::uint32_t word = bits.field(0, kept) << (16 - shift);
  const std::uint64_t count = (k - kept) / 8;
  ByteVec out(count + count % 2 + 6, 0);
  // The first byte the decoder loads lies just below the initial word.
  std::uint64_t at = count + count % 2;
  for (std::uint64_t m = 0; m < count; ++m) {
    out[--at] = static_cast<std::uint8_t>(bits.field(kept + 8 * m, 8));
  }
  const std::uint64_t tail = out.size() - 6;
  for (int i = 0; i < 4; ++i) out[tail + i] = static_cast<std::uint8_t>(word >> (24 - 8 * i));
  out[tail + 4] = 0;
  out[tail + 5] = static_cast<std::uint8_t>(shift);
  return out;
}

void put_match(CrmBits& bits, std::uint32_t length, std::uint32_t distance) {
  bits.put_bit(0);
  // The length value skips 21, the literal-run escape.
  const std::uint32_t v = length <= 22 ? length - 2 : length - 1;
  if (v < 2) {
    bits.put(0b0, 1);
    bits.put(v, 1);
  } else if (v < 6) {
    bits.put(0b01, 2);  // 1, 0 in reading order
    bits.put(v - 2, 2);
  } else if (v < 22) {
    bits.put(0b011, 3);
    bits.put(v - 6, 4);
  } else {
    bits.put(0b111, 3);
    bits.put(v - 22, 8);
  }
  if (distance < 32) {
    bits.put(0b01, 2);
    bits.put(distance, 5);
  } else if (distance < 544) {
    bits.put(0b0, 1);
    bits.put(distance - 32, 9);
  } else {
    bits.put(0b11, 2);
    bits.put(distance - 544, 14);
  }
}

void put_be32(ByteVec& out, std::uint64_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (24 - 8 * i)));
}

}  // namespace

std::vector<NearestMatch> crm_parse(ByteSpan input) {
  std::vector<std::uint8_t> reversed(input.rbegin(), input.rend());
  return nearest_greedy_parse(reversed, kCrmWindow, kCrmMaxMatch);
}

ByteVec pack_crm_stream(const std::vector<std::uint8_t>& bits) {
  CrmBits packed;
  for (const std::uint8_t b : bits) packed.put_bit(b);
  return stream_of(packed);
}

PackResult<ByteVec> pack_crm(ByteSpan input) {
  if (input.size() > 0xFFFFFFFFu) return pack_failed("Crunch-Mania input exceeds its 32-bit length field");
  CrmBits bits;
  std::uint64_t e = 0;
  for (const NearestMatch& t : crm_parse(input)) {
    if (t.distance == 0) {
      bits.put_bit(1);
      bits.put(input[input.size() - 1 - e], 8);
    } else {
      put_match(bits, t.length, t.distance);
    }
    e += t.length;
  }
  const ByteVec stream = stream_of(bits);
  // Nine bits a byte at most: an input that fits its field can still make
  // a stream that does not fit its own.
  if (stream.size() > 0xFFFFFFFFu) return pack_failed("Crunch-Mania input exceeds its 32-bit length field");
  ByteVec out = {'C', 'r', 'M', '!', 0, 0};
  out.reserve(kCrmHeaderLen + stream.size());
  put_be32(out, input.size());
  put_be32(out, stream.size());
  out.insert(out.end(), stream.begin(), stream.end());
  return out;
}

}  // namespace vq::pack
