#include <algorithm>

#include "packers/codec_support.hpp"
#include "vq/pack/bytes.hpp"
#include "vq/pack/decoder_output.hpp"
#include "vq/pack/packers/titan.hpp"

namespace vq::pack {
namespace {

constexpr std::uint64_t kHeader = 12;
// A header may declare up to 4 GiB; the output is reserved up to this much
// at once and grows only as the stream really fills it.
constexpr std::uint64_t kFirstReserve = 64ull << 20;

// Bits from the highest of each byte down; the position is the number of
// stream bytes taken so far, which is what errors report.
class TitanReader {
 public:
  explicit TitanReader(ByteSpan stream) : stream_(stream) {}

  std::uint64_t pos() const { return pos_; }

  PackResult<unsigned> bit() {
    if (left_ == 0) {
      if (pos_ == stream_.size()) return corrupt(pos_, "Unexpected end of Titan compressed stream");
      byte_ = stream_[pos_++];
      left_ = 8;
    }
    --left_;
    return (byte_ >> left_) & 1u;
  }

  PackResult<std::uint32_t> bits(unsigned n) { return read_bits_msb_first(*this, n); }

 private:
  ByteSpan stream_;
  std::uint64_t pos_ = 0;
  std::uint8_t byte_ = 0;
  unsigned left_ = 0;
};

// 0: 2; 10: 3; 110: 4; 111 and three bits v: 5 + v, or with v = 7 eight
// more bits w: 12 + w.
PackResult<std::uint32_t> read_length(TitanReader& in) {
  std::uint32_t length = 2;
  for (int prefix = 0; prefix < 3; ++prefix) {
    VQ_PACK_TRY(more, in.bit());
    if (more == 0) return length;
    ++length;
  }
  VQ_PACK_TRY(v, in.bits(3));
  if (v < 7) return 5 + v;
  VQ_PACK_TRY(w, in.bits(8));
  return 12 + w;
}

}  // namespace

PackResult<ByteVec> depack_titan(ByteSpan input) {
  if (input.size() < kHeader) return corrupt(0, "Titan stream too short for header");
  const std::string_view magic(reinterpret_cast<const char*>(input.data()), 4);
  if (magic != "TITN" && magic != "TPAK") return corrupt(0, "Invalid Titan magic signature");
  VQ_PACK_TRY(unpacked, bytes_read_be_u32(input, 4));
  if (unpacked == 0) return ByteVec{};

  auto created = decoder_output_new(std::min<std::uint64_t>(unpacked, kFirstReserve), unpacked);
  if (!created) return std::unexpected(std::move(created.error()));
  DecoderOutput out = std::move(*created);
  TitanReader in(input.subspan(kHeader));
  while (out.size() < unpacked) {
    VQ_PACK_TRY(is_match, in.bit());
    if (is_match == 0) {
      VQ_PACK_TRY(literal, in.bits(8));
      if (auto pushed = decoder_output_push(out, static_cast<std::uint8_t>(literal)); !pushed) {
        return std::unexpected(std::move(pushed.error()));
      }
      continue;
    }
    VQ_PACK_TRY(length, read_length(in));
    VQ_PACK_TRY(wide, in.bit());
    VQ_PACK_TRY(field, in.bits(wide != 0 ? 12 : 8));
    const std::uint64_t offset = std::uint64_t{field} + 1;
    if (offset > out.size()) return corrupt(in.pos(), "Titan match offset exceeds output window");
    const std::uint64_t n = std::min<std::uint64_t>(length, unpacked - out.size());
    // Byte by byte: the source may run into the bytes this copy writes.
    for (std::uint64_t k = 0; k < n; ++k) {
      const std::uint8_t b = out.bytes()[out.size() - offset];
      if (auto pushed = decoder_output_push(out, b); !pushed) return std::unexpected(std::move(pushed.error()));
    }
  }
  return out.take();
}

}  // namespace vq::pack
