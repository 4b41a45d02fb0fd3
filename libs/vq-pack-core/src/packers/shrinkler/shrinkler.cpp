#include <array>

#include <fmt/format.h>

#include "packers/codec_support.hpp"
#include "packers/single/frame_support.hpp"
#include "packers/single/single_version.hpp"
#include "vq/pack/packers/prg_mode.hpp"
#include "vq/pack/packers/short_header_families.hpp"

// Shrinkler 1.0: the 12-byte "SH01" or "Shri" header, bare or at 460 of a
// packed program.
namespace vq::pack {
namespace {

constexpr std::uint64_t kPrgHeader = 460;

bool has_shrinkler_magic(ByteSpan input, std::uint64_t pos) {
  return has_magic_at(input, pos, "SH01") || has_magic_at(input, pos, "Shri");
}

// A program of more than 471 bytes: the header behind the loader is whole.
bool is_program(ByteSpan input) {
  return input.size() > 471 && input[0] == 0x60 && input[1] == 0x1A && has_shrinkler_magic(input, kPrgHeader);
}

PackResult<PackMetadata> identify(ByteSpan input) {
  PackMetadata m;
  m.version = "1_0";
  m.family = "shrinkler";
  m.codec = "shrinkler";
  m.input_len = input.size();
  if (is_program(input)) {
    m.packed_len = input.size() - kPrgHeader;
    m.unpacked_len = be32_at(input, 464);
    m.header_len = 472;
    m.packer_metadata = ShrinklerMetadata{be32_at(input, 464), be32_at(input, 468)};
    m.is_program = true;
    return m;
  }
  if (input.size() < 12) return std::unexpected(PackError(pack_errors::HeaderTooShort{12, input.size()}));
  if (!has_shrinkler_magic(input, 0)) return std::unexpected(PackError(pack_errors::MagicMismatch{0}));
  m.packed_len = be32_at(input, 8);
  m.unpacked_len = be32_at(input, 4);
  m.header_len = 12;
  m.packer_metadata = ShrinklerMetadata{be32_at(input, 4), be32_at(input, 8)};
  return m;
}

// A declared length above the limit is refused before anything is
// reserved; the decoder itself never compares its output with it.
PackResult<ByteVec> depack(ByteSpan input, std::optional<std::uint64_t> limit) {
  const std::uint64_t cap = limit.value_or(kDefaultDepackLimit);
  const ByteSpan container = is_program(input) ? input.subspan(kPrgHeader) : input;
  if (container.size() >= 12 && has_shrinkler_magic(container, 0) && be32_at(container, 4) > cap) {
    return std::unexpected(PackError(pack_errors::OutputTooLarge{be32_at(container, 4), cap}));
  }
  return depack_shrinkler(container, cap);
}

PackResult<ByteVec> pack(ByteSpan input, const PackSettings& settings) {
  ShrinklerOptions o;
  if (const auto* given = std::get_if<ShrinklerOptions>(&settings.options)) {
    o = *given;
  } else {
    o.mode = pack_options_prg_mode(settings) ? PackMode::prg : PackMode::data;
    o.preset = settings.optimal ? ShrinklerPreset::extreme : ShrinklerPreset::normal;
  }
  return o.mode == PackMode::prg ? pack_shrinkler_prg(input, o) : pack_shrinkler(input, o);
}

}  // namespace

const SingleVersionOps kShrinklerOps{identify, depack, pack};

std::vector<DetectHit> detect_shrinkler(ByteSpan input) {
  if (has_shrinkler_magic(input, 0) || is_program(input)) return {DetectHit{"shrinkler", "1_0", 0, 0}};
  return {};
}

ShrinklerDecoder::ShrinklerDecoder(ByteSpan stream) : stream_(stream) { probability_.fill(0x8000); }

PackResult<std::uint32_t> ShrinklerDecoder::stream_bit() {
  if (left_ == 0) {
    if (pos_ < stream_.size()) {
      current_ = stream_[pos_++];
    } else {
      // Past its end the stream reads as zero bytes, a few of them: enough
      // for the coder's last bits, never an endless stream.
      if (++past_end_ > 64) {
        return corrupt(stream_.size(),
                       fmt::format("Shrinkler stream read {} bits past the end of its {}-byte input without "
                                   "reaching an end marker: the stream is truncated or corrupt",
                                   past_end_, stream_.size()));
      }
      current_ = 0;
    }
    left_ = 8;
  }
  --left_;
  return (current_ >> left_) & 1u;
}

PackResult<std::uint32_t> decode_shrinkler_bit(ShrinklerDecoder& d, std::uint32_t context) {
  while ((d.size_ & 0x8000u) == 0) {
    VQ_PACK_TRY(b, d.stream_bit());
    d.size_ <<= 1;
    d.value_ = (d.value_ << 1) | b;
  }
  std::uint16_t& p = d.probability_[context % ShrinklerDecoder::kContexts];
  const std::uint32_t threshold = (d.size_ * p) >> 16;
  p = static_cast<std::uint16_t>(p - (p >> 4));
  if (d.value_ < threshold) {
    d.size_ = threshold;
    p = static_cast<std::uint16_t>(p + 0x0FFF);
    return 1u;
  }
  d.value_ -= threshold;
  d.size_ -= threshold;
  return 0u;
}

namespace {

// A number of 2 or more: the unary length of its bits, then the bits below
// the leading one. No number of a 32-bit output needs more than 32 bits;
// a longer run is damage.
PackResult<std::uint64_t> shrinkler_number(ShrinklerDecoder& d, std::uint32_t base) {
  std::uint32_t k = 1;
  for (;;) {
    VQ_PACK_TRY(more, decode_shrinkler_bit(d, base + 2 * k));
    if (more == 0) break;
    if (++k > 31) return corrupt(d.consumed(), "shrinkler gamma code overflow");
  }
  std::uint64_t n = 1;
  for (std::uint32_t j = k; j-- > 0;) {
    VQ_PACK_TRY(b, decode_shrinkler_bit(d, base + 2 * j + 1));
    n = n << 1 | b;
  }
  return n;
}

constexpr std::uint32_t kShrinklerOffsetBase = 768;
constexpr std::uint32_t kShrinklerLengthBase = 1024;
constexpr std::uint32_t kShrinklerRepeatContext = 1535;

}  // namespace

PackResult<ByteVec> depack_shrinkler_stream(ByteSpan stream, std::optional<std::uint64_t> expected, bool parity,
                                            std::uint64_t limit) {
  if (stream.empty()) return ByteVec{};
  if (limit == 0) return std::unexpected(PackError(pack_errors::OutputTooLarge{1, 0}));
  ByteVec out;
  if (expected) out.reserve(static_cast<std::size_t>(std::min(limit, *expected)));
  ShrinklerDecoder d(stream);
  std::uint64_t offset = 0;
  bool after_literal = true;
  for (bool literal = true;;) {
    if (literal) {
      std::uint32_t node = 1;
      for (int k = 0; k < 8; ++k) {
        VQ_PACK_TRY(b, decode_shrinkler_bit(d, node));
        node = node * 2 + b;
      }
      out.push_back(static_cast<std::uint8_t>(node));
      after_literal = true;
    }
    VQ_PACK_TRY(kind, decode_shrinkler_bit(d, parity && out.size() % 2 == 1 ? 256 : 0));
    if (kind == 0) {
      if (out.size() >= limit) return std::unexpected(PackError(pack_errors::OutputTooLarge{out.size() + 1, limit}));
      literal = true;
      continue;
    }
    literal = false;
    bool repeat = false;
    if (after_literal) {
      VQ_PACK_TRY(flag, decode_shrinkler_bit(d, kShrinklerRepeatContext));
      repeat = flag != 0;
    }
    if (!repeat) {
      VQ_PACK_TRY(number, shrinkler_number(d, kShrinklerOffsetBase));
      if (number == 2) return out;
      offset = number - 2;
    }
    VQ_PACK_TRY(length, shrinkler_number(d, kShrinklerLengthBase));
    if (offset == 0 || offset > out.size()) {
      return corrupt(d.consumed(), fmt::format("invalid match offset {} with dst len {}", offset, out.size()));
    }
    const std::uint64_t end = out.size() + length;
    if (end > limit) return std::unexpected(PackError(pack_errors::OutputTooLarge{end, limit}));
    for (std::uint64_t k = 0; k < length; ++k) out.push_back(out[out.size() - offset]);
    after_literal = false;
  }
}

PackResult<ByteVec> depack_shrinkler(ByteSpan input, std::uint64_t limit) {
  if (input.empty()) return ByteVec{};
  if (input.size() >= 4 && has_shrinkler_magic(input, 0)) {
    if (input.size() < 12) return std::unexpected(PackError(pack_errors::HeaderTooShort{12, input.size()}));
    const std::uint64_t present = input.size() - 12;
    const std::uint64_t packed = be32_at(input, 8);
    if (present < packed) {
      return corrupt(present, fmt::format("truncated Shrinkler container: header claims a {}-byte payload, {} present",
                                          packed, present));
    }
    return depack_shrinkler_stream(input.subspan(12), be32_at(input, 4), true, limit);
  }
  return depack_shrinkler_stream(input, std::nullopt, true, limit);
}

}  // namespace vq::pack
