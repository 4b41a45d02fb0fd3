#include <algorithm>

#include "packers/codec_support.hpp"
#include "vq/pack/bytes.hpp"
#include "vq/pack/packers/bytekiller.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

std::uint32_t longword(ByteSpan s, std::size_t index) {
  const auto* p = s.data() + index * 4;
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
}

// Bits from the last longword backwards, lowest bit first; the highest set
// bit of each loaded longword marks its end.
class BackwardBits {
 public:
  explicit BackwardBits(ByteSpan stream) : stream_(stream), next_(stream.size() / 4 - 1) {
    buf_ = longword(stream_, next_);
  }

  PackResult<std::uint32_t> bit() {
    const std::uint32_t shifted = buf_ >> 1;
    if (shifted != 0) {
      const std::uint32_t b = buf_ & 1;
      buf_ = shifted;
      return b;
    }
    if (next_ == 0) return corrupt(0, "Bytekiller packed bitstream exhausted");
    --next_;
    const std::uint32_t w = longword(stream_, next_);
    buf_ = (w >> 1) | 0x80000000u;
    return w & 1;
  }

  PackResult<std::uint32_t> bits(int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
      VQ_PACK_TRY(b, bit());
      v = (v << 1) | b;
    }
    return v;
  }

 private:
  ByteSpan stream_;
  std::size_t next_;  // index of the longword loaded last
  std::uint32_t buf_ = 0;
};

// The output is produced from its last byte towards its first; it is kept
// here in that order (index 0 = the last byte) and grows only as the stream
// really yields bytes, so a header that declares far more than its stream
// can produce never reserves that much.
class BackwardOutput {
 public:
  explicit BackwardOutput(std::uint64_t total, std::uint64_t stream_len) : total_(total) {
    // At most 256 bytes from the 23 bits of a long copy.
    out_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(total, stream_len * 8 * 12 + 16)));
  }
  std::uint64_t left() const { return total_ - out_.size(); }
  void put(std::uint8_t b) { out_.push_back(b); }
  // The byte `offset` above the one written next; the caller checked that
  // it lies inside the output. Offset 0 is the byte being written, still 0.
  std::uint8_t above(std::uint64_t offset) const {
    return offset == 0 ? 0 : out_[out_.size() - static_cast<std::size_t>(offset)];
  }
  std::uint64_t written() const { return out_.size(); }
  ByteVec finish() {
    std::reverse(out_.begin(), out_.end());
    return std::move(out_);
  }

 private:
  std::uint64_t total_;
  ByteVec out_;
};

PackResult<void> literals(BackwardBits& in, BackwardOutput& out, std::uint32_t count, std::string_view overflow) {
  for (std::uint32_t i = 0; i < count; ++i) {
    VQ_PACK_TRY(byte, in.bits(8));
    if (out.left() == 0) return corrupt(0, overflow);
    out.put(static_cast<std::uint8_t>(byte));
  }
  return {};
}

PackResult<void> copy(BackwardOutput& out, std::uint32_t count, std::uint32_t offset) {
  for (std::uint32_t i = 0; i < count; ++i) {
    if (out.left() == 0) return corrupt(0, "Bytekiller output overflow on match");
    // The source lies `offset` above the destination; past the output end
    // when more than the bytes written so far.
    if (offset > out.written()) return corrupt(out.left() - 1, "Bytekiller match source out of bounds");
    out.put(out.above(offset));
  }
  return {};
}

PackResult<ByteVec> depack_container(ByteSpan input, std::optional<std::uint64_t> max_output,
                                     std::string_view short_detail) {
  VQ_PACK_TRY(h, read_bytekiller_header(input));
  if (max_output && h.unpacked_len > *max_output) {
    return std::unexpected(PackError(OutputTooLarge{h.unpacked_len, *max_output}));
  }
  if (input.size() - 12 < h.packed_len) return corrupt(0, short_detail);
  return depack_bytekiller_stream(input.subspan(12, h.packed_len), h.checksum, h.unpacked_len, 8);
}

}  // namespace

PackResult<ByteVec> depack_bytekiller_stream(ByteSpan stream, std::uint32_t checksum, std::uint64_t unpacked_len,
                                             std::uint64_t checksum_offset) {
  if (stream.size() < 4) return std::unexpected(PackError(HeaderTooShort{4, stream.size()}));
  if (stream.size() % 4 != 0) return corrupt(stream.size(), "Bytekiller stream is not a whole number of longwords");
  std::uint32_t x = 0;
  for (std::size_t i = 0; i < stream.size() / 4; ++i) x ^= longword(stream, i);
  if (x != checksum) return corrupt(checksum_offset, "Bytekiller checksum mismatch");
  if (unpacked_len == 0) return ByteVec{};

  BackwardBits in(stream);
  BackwardOutput out(unpacked_len, stream.size());
  while (out.left() > 0) {
    // Prefixes 00 (short literal run), 01 (2-byte copy), then 1 and a
    // 2-bit kind: 3-byte copy, 4-byte copy, long copy, long literal run.
    std::string_view literal_overflow;
    std::uint32_t count = 0;
    std::uint32_t offset = 0;
    VQ_PACK_TRY(first, in.bit());
    if (first == 0) {
      VQ_PACK_TRY(second, in.bit());
      if (second == 0) {
        VQ_PACK_TRY(n, in.bits(3));
        count = n + 1;
        literal_overflow = "Bytekiller output overflow on literal";
      } else {
        VQ_PACK_TRY(o, in.bits(8));
        count = 2;
        offset = o;
      }
    } else {
      VQ_PACK_TRY(kind, in.bits(2));
      if (kind == 3) {
        VQ_PACK_TRY(n, in.bits(8));
        count = n + 9;
        literal_overflow = "Bytekiller output overflow on extended literal";
      } else if (kind == 2) {
        VQ_PACK_TRY(n, in.bits(8));
        VQ_PACK_TRY(o, in.bits(12));
        count = n + 1;
        offset = o;
      } else {
        VQ_PACK_TRY(o, in.bits(kind == 0 ? 9 : 10));
        count = kind + 3;
        offset = o;
      }
    }
    auto step = literal_overflow.empty() ? copy(out, count, offset) : literals(in, out, count, literal_overflow);
    if (!step) return std::unexpected(step.error());
  }
  return out.finish();
}

PackResult<BytekillerHeader> read_bytekiller_header(ByteSpan input) {
  if (input.size() < 12) return std::unexpected(PackError(HeaderTooShort{12, input.size()}));
  BytekillerHeader h{*bytes_read_be_u32(input, 0), *bytes_read_be_u32(input, 4), *bytes_read_be_u32(input, 8)};
  if (h.unpacked_len == 0) return corrupt(4, "Bytekiller unpacked length is 0");
  return h;
}

PackResult<PackMetadata> parse_bytekiller_header(ByteSpan input, std::string_view version_id) {
  VQ_PACK_TRY(h, read_bytekiller_header(input));
  PackMetadata m;
  m.packed_len = input.size() - 12;
  m.unpacked_len = h.unpacked_len;
  m.header_len = 12;
  m.version = std::string(version_id);
  m.family = "bytekiller";
  m.codec = "bytekiller";
  m.input_len = input.size();
  return m;
}

PackResult<ByteVec> depack_bytekiller_v20(ByteSpan input, std::optional<std::uint64_t> max_output) {
  return depack_container(input, max_output, "Bytekiller container is shorter than the stream its header declares");
}

PackResult<ByteVec> depack_bytekiller_v20_unlimited(ByteSpan input, std::uint64_t limit) {
  return depack_bytekiller_v20(input, limit);
}

PackResult<ByteVec> depack_bytekiller_v30(ByteSpan input, std::uint64_t limit) {
  return depack_container(input, limit, "Bytekiller 3.0 container is shorter than the stream its header declares");
}

}  // namespace vq::pack
