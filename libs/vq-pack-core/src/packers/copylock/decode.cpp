#include <algorithm>

#include "packers/codec_support.hpp"
#include "packers/single/single_version.hpp"
#include "vq/pack/bytes.hpp"
#include "vq/pack/packers/copylock.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

constexpr std::uint32_t kCopylockRunMarker = 256;

// The checks that every operation runs first, in their order.
PackResult<CopylockShape> copylock_header(ByteSpan input) {
  if (input.size() < 12) return corrupt(0, "Copylock container too short for the 12-byte header");
  const std::uint32_t tree_len = *bytes_read_be_u32(input, 0);
  if (tree_len == 0 || tree_len % 2 != 0) {
    return corrupt(0, "Copylock tree length is not a non-zero whole number of u16 nodes");
  }
  // In 64 bits: T can be as large as 2^32 - 2.
  const std::uint64_t t = tree_len;
  if (12 + t > input.size()) return corrupt(0, "Copylock tree length overruns the container");
  const std::uint32_t packed_len = *bytes_read_be_u32(input, 4 + t);
  const std::uint32_t unpacked_len = *bytes_read_be_u32(input, 8 + t);
  if (packed_len == 0 || unpacked_len == 0) {
    return corrupt(t + 4, "Copylock container declares a zero packed or unpacked length");
  }
  if (input.size() != 12 + t + packed_len) {
    return corrupt(t + 12, "Copylock bitstream length does not match the container length");
  }
  return CopylockShape{tree_len, packed_len, unpacked_len};
}

// Bits from the stream's last byte towards its first, bit 7 first.
class CopylockBits {
 public:
  explicit CopylockBits(ByteSpan stream) : stream_(stream), pos_(stream.size()) {}

  PackResult<std::uint32_t> bit() {
    if (left_ == 0) {
      if (pos_ == 0) return corrupt(0, "Copylock bitstream exhausted mid-symbol");
      byte_ = stream_[--pos_];
      left_ = 8;
    }
    --left_;
    return (byte_ >> left_) & 1u;
  }

 private:
  ByteSpan stream_;
  std::size_t pos_;
  std::uint8_t byte_ = 0;
  unsigned left_ = 0;
};

// One leaf value, walking the serialised tree from the root.
PackResult<std::uint32_t> copylock_leaf(ByteSpan tree, CopylockBits& bits) {
  std::uint64_t node = 0;
  for (;;) {
    VQ_PACK_TRY(b, bits.bit());
    const std::uint64_t entry = node + 2 * std::uint64_t{b};
    if (entry + 2 > tree.size()) return corrupt(entry, "Copylock tree walk ran past the serialised tree");
    const std::uint32_t v = *bytes_read_be_u16(tree, entry);
    if ((v & 0x8000u) != 0) return v;
    node = entry + v;
  }
}

}  // namespace

std::optional<CopylockShape> probe_copylock_container(ByteSpan input) {
  auto shape = copylock_header(input);
  if (!shape || (input[4] & 0x80) != 0) return std::nullopt;
  return *shape;
}

std::vector<DetectHit> detect_copylock(ByteSpan input) {
  if (!probe_copylock_container(input)) return {};
  return {DetectHit{"copylock", "1_0", 0, 2}};
}

PackResult<PackMetadata> identify_copylock(ByteSpan input) {
  VQ_PACK_TRY(shape, copylock_header(input));
  PackMetadata m;
  m.packed_len = shape.packed_len;
  m.unpacked_len = shape.unpacked_len;
  m.header_len = std::uint64_t{shape.tree_len} + 12;
  m.version = "1_0";
  m.family = "copylock";
  m.codec = "copylock";
  m.input_len = input.size();
  return m;
}

PackResult<ByteVec> depack_copylock(ByteSpan input, std::uint64_t limit) {
  VQ_PACK_TRY(shape, copylock_header(input));
  const std::uint64_t total = shape.unpacked_len;
  if (total > limit) return std::unexpected(PackError(OutputTooLarge{total, limit}));
  const ByteSpan tree = input.subspan(4, shape.tree_len);
  CopylockBits bits(input.subspan(12 + std::uint64_t{shape.tree_len}, shape.packed_len));
  ByteVec out;
  // Every output byte costs a bit at least, a run of 255 two bits: a header
  // that claims more than its stream can give reserves no more than that.
  out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(total, std::uint64_t{shape.packed_len} * 8 * 128)));
  while (out.size() < total) {
    VQ_PACK_TRY(leaf, copylock_leaf(tree, bits));
    const std::uint32_t symbol = leaf & 0x0FFFu;
    if (symbol < kCopylockRunMarker) {
      out.push_back(static_cast<std::uint8_t>(symbol));
      continue;
    }
    if (symbol > kCopylockRunMarker) return corrupt(0, "Copylock leaf outside the 257-symbol alphabet");
    VQ_PACK_TRY(count_leaf, copylock_leaf(tree, bits));
    const std::uint64_t count = count_leaf & 0xFFu;
    if (count == 0) return corrupt(0, "Copylock run count of zero would not advance the stream");
    if (out.empty()) return corrupt(0, "Copylock run marker with no preceding literal");
    if (out.size() + count > total) return std::unexpected(PackError(OutputTooLarge{out.size() + count, total}));
    const std::uint8_t previous = out.back();
    out.insert(out.end(), static_cast<std::size_t>(count), previous);
  }
  std::reverse(out.begin(), out.end());
  return out;
}

namespace copylock_detail {
namespace {

// The caller's limit is not this decoder's to apply: the depack entry holds
// the declared length to it. Only a limit above the default widens the
// bound within which the decoder reserves.
PackResult<ByteVec> copylock_depack_slot(ByteSpan input, std::optional<std::uint64_t> limit) {
  return depack_copylock(input, std::max(limit.value_or(0), kDefaultDepackLimit));
}

// The data container is all there is: neither the mode nor the optimal
// flag is looked at.
PackResult<ByteVec> copylock_pack_slot(ByteSpan input, const PackSettings&) { return pack_copylock(input); }

}  // namespace
}  // namespace copylock_detail

const SingleVersionOps kCopylockOps{identify_copylock, copylock_detail::copylock_depack_slot, copylock_detail::copylock_pack_slot};

}  // namespace vq::pack
