// The decoders of the four JAM methods. Each reads its member from the end
// of its stream downwards and writes the output from its last byte.
#include <algorithm>
#include <limits>

#include "packers/codec_support.hpp"
#include "packers/ice/codes.hpp"
#include "vq/lzh/lh1.hpp"
#include "vq/pack/packers/jam.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;
using ice_codes::literal_count;
using ice_codes::match_length;
using ice_codes::copy_match_down;
using ice_codes::match_offset;

// A byte-wide bit buffer whose lowest 1 bit marks its end; bytes below the
// position give the next bits and the literal bytes.
class ByteReader {
 public:
  ByteReader(ByteSpan in, std::uint64_t pos, std::string_view exhausted)
      : in_(in), pos_(pos), buf_(in[pos]), exhausted_(exhausted) {}

  PackResult<unsigned> bit() {
    const auto shifted = static_cast<std::uint8_t>(buf_ << 1);
    if (shifted != 0) {
      const unsigned b = buf_ >> 7;
      buf_ = shifted;
      return b;
    }
    if (pos_ == 0) return corrupt(0, exhausted_);
    --pos_;
    buf_ = static_cast<std::uint8_t>((in_[pos_] << 1) | 1);
    return in_[pos_] >> 7;
  }

  PackResult<std::uint32_t> bits(unsigned n) { return read_bits_msb_first(*this, n); }

  std::uint64_t pos() const { return pos_; }
  std::uint8_t take() { return in_[--pos_]; }
  // No bit is left above `floor`, the first byte of the stream (a reader
  // already below it has nothing of the stream left either).
  bool drained(std::uint64_t floor) const { return pos_ < floor || (buf_ == 0x80 && pos_ == floor); }

 private:
  ByteSpan in_;
  std::uint64_t pos_;
  std::uint8_t buf_;
  std::string_view exhausted_;
};

// The V2 and ICE literal runs: `count` bytes from just below the position.
PackResult<void> copy_literals(ByteReader& r, ByteVec& out, std::uint64_t& dst, std::uint32_t count,
                               std::string_view underflow) {
  for (std::uint32_t i = 0; i < count; ++i) {
    if (dst == 0 || r.pos() == 0) return corrupt(r.pos(), underflow);
    out[--dst] = r.take();
  }
  return {};
}

}  // namespace

PackResult<ByteVec> depack_jam_v2(ByteSpan buffer, std::uint64_t start, std::uint64_t end, std::uint64_t unpacked) {
  ByteVec out;
  if (unpacked == 0) return out;
  if (end < 4) return corrupt(end, "V2 stream too short");
  if (end > buffer.size()) return std::unexpected(PackError(HeaderTooShort{end, buffer.size()}));
  out.assign(unpacked, 0);
  std::uint64_t dst = unpacked;
  // The trailer tells whether a pad byte sits between the stream and it.
  ByteReader r(buffer, (buffer[end - 2] & 0x80) != 0 ? end - 4 : end - 3, "V2 bitstream exhausted");
  for (;;) {
    ICE_TRY(flag, r.bit());
    if (flag == 1) {
      ICE_TRY(n, literal_count(r, ice_codes::kCountSteps113));
      if (auto c = copy_literals(r, out, dst, n, "V2 literal run underflows"); !c) return std::unexpected(c.error());
    }
    // A stream that reaches its start before the output is full has lost
    // bytes: the output's first bytes would be made up.
    if (r.pos() <= start) {
      if (dst == 0) return out;
      return corrupt(r.pos(), "JAM V2 stream ended before the declared length");
    }
    ICE_TRY(length, match_length(r));
    ICE_TRY(offset, match_offset(r, length));
    const std::uint64_t distance = std::uint64_t{length} + offset;
    if (dst + distance > unpacked) return corrupt(r.pos(), "V2 match source out of bounds");
    if (auto c = copy_match_down(out, dst, length, distance, r.pos(), "V2 match underflows output"); !c) {
      return std::unexpected(c.error());
    }
  }
}

// The member's stream starts below its 12-byte header ("Ice!" and two lengths).
constexpr std::uint64_t kJamIceStreamStart = 12;

// The ICE method writes Pack-Ice's 2.x stream, whose packer may leave a
// picture flag below the tokens (after the one flag bit that follows a
// completing match). This method has no picture pass: with the flag set
// its output would be the picture with its planes still re-ordered, so the
// stream is refused rather than given back wrong. A stream that ends
// before the flag is read as it always was.
PackResult<ByteVec> finish_jam_ice(ByteReader& r, ByteVec out, bool after_match) {
  if (after_match) {
    if (r.drained(kJamIceStreamStart) || !r.bit()) return out;
  }
  if (r.drained(kJamIceStreamStart)) return out;
  auto picture = r.bit();
  if (picture && *picture == 1) {
    return corrupt(r.pos(), "ICE stream sets the picture flag, which the JAM ICE method does not restore");
  }
  return out;
}

PackResult<ByteVec> depack_jam_ice(ByteSpan buffer, std::uint64_t end, std::uint64_t unpacked) {
  ByteVec out;
  if (unpacked == 0) return out;
  if (end == 0) return corrupt(0, "ICE stream too short");
  if (end > buffer.size()) return std::unexpected(PackError(HeaderTooShort{end, buffer.size()}));
  out.assign(unpacked, 0);
  std::uint64_t dst = unpacked;
  ByteReader r(buffer, end - 1, "ICE bitstream exhausted");
  for (;;) {
    ICE_TRY(flag, r.bit());
    if (flag == 1) {
      ICE_TRY(n, literal_count(r, ice_codes::kCountSteps2x));
      if (auto c = copy_literals(r, out, dst, n, "ICE literal run underflows"); !c) return std::unexpected(c.error());
      if (dst == 0) return finish_jam_ice(r, std::move(out), false);
    }
    ICE_TRY(length, match_length(r));
    ICE_TRY(offset, match_offset(r, length));
    // The lowest offset code repeats the byte produced last.
    const std::uint64_t distance = offset == 0 ? 1 : std::uint64_t{length} + offset - 1;
    if (dst + distance > unpacked) return corrupt(r.pos(), "ICE match source out of bounds");
    if (auto c = copy_match_down(out, dst, length, distance, r.pos(), "ICE match underflows output"); !c) {
      return std::unexpected(c.error());
    }
    if (dst == 0) return finish_jam_ice(r, std::move(out), true);
  }
}

PackResult<ByteVec> depack_jam_lzw(ByteSpan buffer, std::uint64_t end, std::uint64_t unpacked) {
  ByteVec out;
  if (unpacked == 0) return out;
  out.assign(unpacked, 0);
  std::uint64_t dst = unpacked;
  std::uint64_t remaining = unpacked;
  std::uint32_t ring = 4077;  // advances with every byte produced, modulo 4096
  std::uint64_t pos = std::min<std::uint64_t>(end, buffer.size());
  for (;;) {
    if (pos == 0) return corrupt(0, "packed cursor underflow");
    const std::uint8_t flags = buffer[--pos];
    for (unsigned bit = 0; bit < 8; ++bit) {
      if (((flags >> bit) & 1) != 0) {
        if (pos == 0) return corrupt(0, "packed cursor underflow");
        out[--dst] = buffer[--pos];
        if (remaining == 1) return out;
        --remaining;
        ring = (ring + 1) & 0xFFF;
        continue;
      }
      if (pos < 2) return corrupt(pos, "LZW match underflows packed stream");
      pos -= 2;
      const std::uint8_t high = buffer[pos];
      const std::uint32_t position = (std::uint32_t{high} >> 4 << 8) | buffer[pos + 1];
      const std::uint32_t length = (high & 0x0Fu) + 3;
      // The bytes before the first one produced read as spaces.
      std::uint64_t source = dst + ((ring - position) & 0xFFF);
      for (std::uint32_t k = 0; k < length; ++k) {
        const bool space = source >= unpacked;
        if (dst == 0) return corrupt(pos, space ? "space run underflows output" : "LZW match underflows output");
        out[dst - 1] = space ? 0x20 : out[source];
        --dst;
        --source;
      }
      if (length >= remaining) return out;
      remaining -= length;
      ring = (ring + length) & 0xFFF;
    }
  }
}

// The stream is an LZHUF stream of the reversed input with its bytes
// reversed: read forwards it is the plain adaptive-Huffman stream. The
// output is made from its last byte down; the 60 spaces that fill the
// coder's window before the data lie just above the output's end. The
// declared length ends the stream, which has no end marker: the bits run
// on below the stream (into a member's header), and codes that need bits
// below the buffer's first byte are a cut stream.
PackResult<ByteVec> depack_jam_lzh(ByteSpan buffer, std::uint64_t end, std::uint64_t unpacked) {
  ByteVec out;
  if (unpacked == 0) return out;
  if (end == 0) return corrupt(0, "LZH packed cursor underflow");
  constexpr std::uint64_t kSpaces = 60;
  if (unpacked > std::numeric_limits<std::size_t>::max() - kSpaces) return pack_failed("LZH output exceeds memory");
  const ByteSpan stream = buffer.first(static_cast<std::size_t>(std::min<std::uint64_t>(end, buffer.size())));
  const ByteVec forward(stream.rbegin(), stream.rend());
  lzh::LzhufReader codes(forward);
  // The read position in the buffer: the byte the codes have reached.
  const auto at = [&] { return stream.size() - std::min<std::uint64_t>(codes.bytes_reached(), stream.size()); };
  out.assign(static_cast<std::size_t>(unpacked + kSpaces), 0x20);
  std::uint64_t dst = unpacked;
  while (dst > 0) {
    const auto symbol = codes.symbol();
    if (!symbol) return corrupt(0, "LZH packed cursor underflow");
    if (*symbol < 256) {
      out[--dst] = static_cast<std::uint8_t>(*symbol);
      continue;
    }
    const std::uint64_t length = *symbol - 253;
    const auto position = codes.position();
    if (!position) return corrupt(0, "LZH match underflows packed stream");
    if (dst + *position + 1 > unpacked + kSpaces) return corrupt(at(), "LZH match source out of bounds");
    if (length > dst) return corrupt(at(), "LZH match underflows output");
    for (std::uint64_t k = 0; k < length; ++k, --dst) out[dst - 1] = out[dst + *position];
  }
  out.resize(static_cast<std::size_t>(unpacked));
  return out;
}

}  // namespace vq::pack
