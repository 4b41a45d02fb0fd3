// The DEK encoder: at each position the longest match 1 to 16,384 bytes
// back (2 to 261 bytes long, the nearest of equally long ones), else a
// literal, written most significant bit first behind the 12-byte header.
#include <limits>

#include "packers/codec_support.hpp"
#include "packers/nearest_match.hpp"
#include "vq/pack/bytes.hpp"
#include "vq/pack/packers/dek.hpp"

namespace vq::pack {
namespace {

constexpr std::uint32_t kWindow = 16384;
constexpr std::uint32_t kMaxLength = 261;

void put_length(MsbBitWriter& w, std::uint32_t length) {
  if (length == 2) {
    w.put(0b0, 1);
  } else if (length == 3) {
    w.put(0b10, 2);
  } else if (length <= 5) {
    w.put(0b110, 3);
    w.put(length - 4, 1);
  } else {
    w.put(0b111, 3);
    w.put(length - 6, 8);
  }
}

void put_distance(MsbBitWriter& w, std::uint32_t distance) {
  if (distance <= 64) {
    w.put(0, 1);
    w.put(distance - 1, 6);
  } else {
    w.put(1, 1);
    w.put(distance - 1, 14);
  }
}

}  // namespace

PackResult<ByteVec> pack_dek(ByteSpan input) {
  if (input.size() > std::numeric_limits<std::uint32_t>::max()) {
    return pack_failed("DEK input exceeds its 32-bit length field");
  }
  MsbBitWriter w;
  std::size_t p = 0;
  for (const NearestMatch& t : nearest_greedy_parse(input, kWindow, kMaxLength)) {
    if (t.distance == 0) {
      w.put(0, 1);
      w.put(input[p], 8);
    } else {
      w.put(1, 1);
      put_length(w, t.length);
      put_distance(w, t.distance);
    }
    p += t.length;
  }
  const ByteVec stream = w.finish();
  ByteVec out;
  out.reserve(kDekHeaderLen + stream.size());
  write_container_header({'D', 'E', 'K', '!'}, static_cast<std::uint32_t>(input.size()),
                         static_cast<std::uint32_t>(stream.size()), out);
  out.insert(out.end(), stream.begin(), stream.end());
  return out;
}

}  // namespace vq::pack
