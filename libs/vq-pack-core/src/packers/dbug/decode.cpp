#include <algorithm>
#include <string_view>

#include <fmt/format.h>

#include "packers/codec_support.hpp"
#include "vq/pack/bytes.hpp"
#include "vq/pack/packers/dbug.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

// Most significant bit first; bits past the end read as 0.
class Bits {
 public:
  explicit Bits(ByteSpan s) : s_(s) {}
  std::uint32_t bit() {
    const std::size_t byte = pos_ >> 3;
    const std::uint32_t b = byte < s_.size() ? (s_[byte] >> (7 - (pos_ & 7))) & 1u : 0u;
    ++pos_;
    return b;
  }
  std::uint32_t bits(int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 1) | bit();
    return v;
  }
  // The stream byte the reader has reached.
  std::uint64_t position() const { return std::min<std::uint64_t>((pos_ + 7) >> 3, s_.size()); }

 private:
  ByteSpan s_;
  std::uint64_t pos_ = 0;
};

// The output grows with the tokens; a declared length is reserved only up
// to what the default limit allows (the stream decoders have callers of
// their own besides the container's).
ByteVec start_output(std::uint64_t unpacked_len) {
  ByteVec out;
  out.reserve(static_cast<std::size_t>(std::min(unpacked_len, kDefaultDepackLimit)));
  return out;
}

PackResult<void> copy(ByteVec& out, Bits& in, std::uint32_t distance, std::uint32_t length, std::string_view code) {
  if (distance > out.size()) {
    return corrupt(in.position(), fmt::format("{} lookback offset {} exceeds output len {}", code, distance, out.size()));
  }
  for (std::uint32_t k = 0; k < length; ++k) out.push_back(out[out.size() - distance]);
  return {};
}

}  // namespace

bool is_dbug_v10_magic(ByteSpan data) {
  constexpr std::string_view kMagic = "DBUG";
  return data.size() >= 4 && std::equal(kMagic.begin(), kMagic.end(), data.begin());
}

bool is_dbug_v20_magic(ByteSpan data) {
  return data.size() >= 4 && data[0] == 'D' && data[1] == 'C' && data[2] == '2' && data[3] == 0;
}

PackResult<ByteVec> depack_dbug_v1_stream(ByteSpan stream, std::uint64_t unpacked_len) {
  ByteVec out = start_output(unpacked_len);
  Bits in(stream);
  while (out.size() < unpacked_len) {
    if (in.bit() == 0) {
      out.push_back(static_cast<std::uint8_t>(in.bits(8)));
      continue;
    }
    std::uint32_t length = 2;
    while (length < 256 && in.bit() == 1) ++length;
    const std::uint32_t distance = in.bits(in.bit() == 1 ? 12 : 8) + 1;
    if (auto r = copy(out, in, distance, length, "DBUG v1"); !r) return std::unexpected(r.error());
  }
  out.resize(static_cast<std::size_t>(unpacked_len));
  return out;
}

PackResult<ByteVec> depack_dbug_stream(ByteSpan stream, std::uint64_t unpacked_len) {
  static constexpr int kDistanceBits[] = {6, 8, 10, 12};
  ByteVec out = start_output(unpacked_len);
  Bits in(stream);
  while (out.size() < unpacked_len) {
    if (in.bit() == 0) {
      if (in.bit() == 0) {
        out.push_back(static_cast<std::uint8_t>(in.bits(8)));
        continue;
      }
      const std::uint32_t run = in.bits(3) + 3;
      for (std::uint32_t k = 0; k < run && out.size() < unpacked_len; ++k) {
        out.push_back(static_cast<std::uint8_t>(in.bits(8)));
      }
      continue;
    }
    std::uint32_t length = 0;
    switch (in.bits(2)) {
      case 0: length = 2; break;
      case 1: length = 3; break;
      case 2: length = 4 + in.bits(2); break;
      default: length = 8 + in.bits(6); break;
    }
    const std::uint32_t distance = in.bits(kDistanceBits[in.bits(2)]) + 1;
    if (auto r = copy(out, in, distance, length, "DC2"); !r) return std::unexpected(r.error());
  }
  out.resize(static_cast<std::size_t>(unpacked_len));
  return out;
}

std::optional<std::string_view> dbug_version_from_magic(ByteSpan data) {
  if (is_dbug_v20_magic(data)) return "2_0";
  if (is_dbug_v10_magic(data)) return "1_0";
  return std::nullopt;
}

PackResult<DbugHeader> parse_dbug_header(ByteSpan input) {
  if (input.size() < 12) return std::unexpected(PackError(HeaderTooShort{12, input.size()}));
  if (!dbug_version_from_magic(input)) return std::unexpected(PackError(MagicMismatch{0}));
  return DbugHeader{*bytes_read_be_u32(input, 0), *bytes_read_be_u32(input, 4), *bytes_read_be_u32(input, 8)};
}

PackResult<PackMetadata> identify_dbug_data(ByteSpan input) {
  VQ_PACK_TRY(h, parse_dbug_header(input));
  PackMetadata m;
  m.packed_len = h.packed_len;
  m.unpacked_len = h.unpacked_len;
  m.header_len = 12;
  m.version = is_dbug_v10_magic(input) ? "1.0 (DBUG)" : "2.0 (DC2)";
  m.family = "dbug";
  m.codec = "dbug";
  m.input_len = std::min<std::uint64_t>(input.size(), std::uint64_t{h.packed_len} + 12);
  return m;
}

PackResult<ByteVec> depack_dbug(ByteSpan input) {
  VQ_PACK_TRY(h, parse_dbug_header(input));
  const std::uint64_t need = std::uint64_t{h.packed_len} + 12;
  if (input.size() < need) {
    return corrupt(input.size(), fmt::format("DBUG input truncated: need {} bytes, got {}", need, input.size()));
  }
  // Missing bits decode as zero literals, so a 12-byte header alone could
  // ask for 4 GiB: a length above the default limit is refused unread.
  if (h.unpacked_len > kDefaultDepackLimit) {
    return std::unexpected(PackError(OutputTooLarge{h.unpacked_len, kDefaultDepackLimit}));
  }
  const ByteSpan stream = input.subspan(12, static_cast<std::size_t>(need - 12));
  return is_dbug_v10_magic(input) ? depack_dbug_v1_stream(stream, h.unpacked_len)
                                  : depack_dbug_stream(stream, h.unpacked_len);
}

PackResult<ByteVec> depack_dbug_limited(ByteSpan input, std::uint64_t limit) {
  VQ_PACK_TRY(h, parse_dbug_header(input));
  if (h.unpacked_len > limit) return std::unexpected(PackError(OutputTooLarge{h.unpacked_len, limit}));
  return depack_dbug(input);
}

}  // namespace vq::pack
