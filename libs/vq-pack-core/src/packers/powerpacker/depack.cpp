#include <string_view>

#include "packers/codec_support.hpp"
#include "packers/single/frame_support.hpp"
#include "vq/pack/families/powerpacker.hpp"
#include "vq/pack/packers/powerpacker.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

constexpr std::uint64_t kPpHeaderLen = 8;
constexpr std::uint64_t kPpShortest = 12;
// The payload offset that a packed program's metadata gives.
constexpr std::uint64_t kPpProgramPayloadAt = 564;
constexpr std::string_view kPpShiftText = "PowerPacker trailer shift_bits exceeds 31";
constexpr std::string_view kPpLookaheadText = "match lookahead exceeds unpacked buffer";
// An offset read from a wider field than this is past any output already:
// the value stops growing there, so table entries up to 255 bits cannot
// wrap it round to a small distance.
constexpr std::uint64_t kPpOffsetCeiling = std::uint64_t{1} << 40;

std::uint32_t pp_declared_size(ByteSpan stream) {
  const std::uint64_t n = stream.size();
  return std::uint32_t{stream[n - 4]} << 16 | std::uint32_t{stream[n - 3]} << 8 | stream[n - 2];
}

// The checks every stream passes before its size is believed.
PackResult<void> pp_check_stream(ByteSpan stream) {
  if (stream.size() < kPpShortest) return std::unexpected(PackError(HeaderTooShort{kPpShortest, stream.size()}));
  if (!has_magic_at(stream, 0, "PP20")) return std::unexpected(PackError(MagicMismatch{0}));
  if (stream.back() >= 32) return corrupt(stream.size() - 1, kPpShiftText);
  return {};
}

// The bitstream's words from the one before the trailer down to offset 8,
// each giving its bits from bit 0 upward. The first word gives
// `first_bits` bits above the trailer's skip count; a stream too short to
// hold a first word (12 to 15 bytes) has none loaded.
class PpBitReader {
 public:
  PpBitReader(ByteSpan stream, unsigned first_bits) : stream_(stream), pos_(stream.size() - 4) {
    if (stream.size() >= kPpShortest + 4) {
      pos_ = stream.size() - 8;
      word_ = be32_at(stream, pos_) >> stream.back();
      left_ = first_bits;
    }
  }

  bool bit(std::uint32_t& b) {
    if (left_ == 0) {
      if (pos_ - kPpHeaderLen < 4) return false;
      pos_ -= 4;
      word_ = be32_at(stream_, pos_);
      left_ = 32;
    }
    b = word_ & 1u;
    word_ >>= 1;
    --left_;
    return true;
  }

  // `k` bits, the first read as the highest.
  bool bits(unsigned k, std::uint64_t& v) {
    v = 0;
    for (unsigned i = 0; i < k; ++i) {
      std::uint32_t b = 0;
      if (!bit(b)) return false;
      v = v < kPpOffsetCeiling ? (v << 1) | b : kPpOffsetCeiling;
    }
    return true;
  }

  std::unexpected<PackError> ran_out() const {
    return std::unexpected(PackError(HeaderTooShort{4, pos_ - kPpHeaderLen}));
  }

 private:
  ByteSpan stream_;
  std::uint64_t pos_;
  std::uint32_t word_ = 0;
  unsigned left_ = 0;
};

// The output, filled from its end: `w` bytes are still to write.
struct PpOutput {
  ByteVec bytes;
  std::uint64_t w;

  explicit PpOutput(std::uint64_t size) : bytes(size), w(size) {}

  // The match copy: each byte from o + 1 above the one written.
  PackResult<void> copy(std::uint64_t o, std::uint64_t length) {
    if (w + o + 1 > bytes.size()) return corrupt(w, kPpLookaheadText);
    for (; length > 0 && w > 0; --length, --w) bytes[w - 1] = bytes[w + o];
    return {};
  }
};

// `count` literal bytes of 8 bits, as long as there is room.
bool pp_literals(PpBitReader& r, PpOutput& out, std::uint64_t count) {
  for (; count > 0 && out.w > 0; --count) {
    std::uint64_t v = 0;
    if (!r.bits(8, v)) return false;
    out.bytes[--out.w] = static_cast<std::uint8_t>(v);
  }
  return true;
}

// The sum of `width`-bit groups, read while each is all ones.
bool pp_group_sum(PpBitReader& r, unsigned width, std::uint64_t& sum) {
  const std::uint64_t all = (std::uint64_t{1} << width) - 1;
  std::uint64_t g = 0;
  do {
    if (!r.bits(width, g)) return false;
    sum += g;
  } while (g == all);
  return true;
}

}  // namespace

bool is_powerpacker_program(ByteSpan input) {
  return input.size() >= kPowerPackerProgramMin && input[0] == 0x60 && input[1] == 0x1A &&
         has_magic_at(input, kPowerPackerProgramStream, "PP20");
}

namespace {

// The stream as PowerPacker writes it: a flag bit 0 starts a literal run,
// which a match always follows; a flag bit 1 starts a match alone. The
// first word gives every bit above the trailer's skip count. A match of
// class 0 to 2 is 2 to 4 bytes long; class 3 is 5 bytes or more, with a
// near distance of 7 bits or a far one of the class's width.
PackResult<ByteVec> pp_decode_stream(ByteSpan stream) {
  const std::uint8_t* eff = stream.data() + 4;
  PpBitReader r(stream, 32u - stream.back());
  PpOutput out(pp_declared_size(stream));
  while (out.w > 0) {
    std::uint32_t flag = 0;
    if (!r.bit(flag)) return r.ran_out();
    if (flag == 0) {
      std::uint64_t count = 0;
      if (!pp_group_sum(r, 2, count) || !pp_literals(r, out, count + 1)) return r.ran_out();
      if (out.w == 0) break;
    }
    std::uint64_t x = 0;
    std::uint64_t o = 0;
    if (!r.bits(2, x)) return r.ran_out();
    std::uint64_t length = x + 2;
    if (x == 3) {
      std::uint32_t far = 0;
      if (!r.bit(far) || !r.bits(far == 1 ? eff[3] : 7, o)) return r.ran_out();
      std::uint64_t extra = 0;
      if (!pp_group_sum(r, 3, extra)) return r.ran_out();
      length = 5 + extra;
    } else if (!r.bits(eff[x], o)) {
      return r.ran_out();
    }
    if (auto copied = out.copy(o, length); !copied) return std::unexpected(std::move(copied.error()));
  }
  return std::move(out.bytes);
}

}  // namespace

PackResult<ByteVec> depack_powerpacker(ByteSpan stream, std::optional<std::uint64_t> limit) {
  if (auto checked = pp_check_stream(stream); !checked) return std::unexpected(std::move(checked.error()));
  const std::uint32_t size = pp_declared_size(stream);
  if (limit && *limit < size) return std::unexpected(PackError(OutputTooLarge{size, *limit}));
  if (size == 0) return ByteVec{};
  return pp_decode_stream(stream);
}

namespace {

// The data segment of a packed program, which must lie inside the file.
PackResult<ByteSpan> pp_program_stream(ByteSpan input) {
  const std::uint64_t d = be32_at(input, 6);
  if (kPowerPackerProgramStream + d > input.size()) {
    return std::unexpected(PackError(HeaderTooShort{kPowerPackerProgramStream + d, input.size()}));
  }
  return input.subspan(kPowerPackerProgramStream, d);
}

PackMetadata pp_metadata(ByteSpan input, ByteSpan stream, std::uint64_t header, bool program) {
  PackMetadata m;
  m.packed_len = stream.size() - kPpShortest;
  m.unpacked_len = pp_declared_size(stream);
  m.header_len = header;
  m.version = "2_0";
  m.packer_metadata = PowerPackerMetadata{pp_declared_size(stream), be32_at(stream, 4)};
  m.family = "powerpacker";
  m.codec = "powerpacker";
  m.input_len = input.size();
  m.is_program = program;
  return m;
}

}  // namespace

PackResult<PackMetadata> identify_powerpacker(ByteSpan input) {
  return is_powerpacker_program(input) ? identify_powerpacker_prg(input) : identify_powerpacker_data(input);
}

PackResult<PackMetadata> identify_powerpacker_data(ByteSpan input) {
  if (auto checked = pp_check_stream(input); !checked) return std::unexpected(std::move(checked.error()));
  return pp_metadata(input, input, kPpHeaderLen, false);
}

PackResult<PackMetadata> identify_powerpacker_prg(ByteSpan input) {
  if (!is_powerpacker_program(input)) return std::unexpected(PackError(UnknownFormat{}));
  const std::uint64_t d = be32_at(input, 6);
  if (d < kPpShortest) return std::unexpected(PackError(HeaderTooShort{kPpShortest, d}));
  auto stream = pp_program_stream(input);
  if (!stream) return std::unexpected(std::move(stream.error()));
  if (stream->back() >= 32) return corrupt(d - 1, kPpShiftText);
  return pp_metadata(input, *stream, kPpProgramPayloadAt, true);
}

PackResult<ByteVec> depack_powerpacker_prg(ByteSpan input, std::uint64_t limit) {
  if (!is_powerpacker_program(input)) return std::unexpected(PackError(UnknownFormat{}));
  auto stream = pp_program_stream(input);
  if (!stream) return std::unexpected(std::move(stream.error()));
  return depack_powerpacker(*stream, limit);
}

}  // namespace vq::pack
