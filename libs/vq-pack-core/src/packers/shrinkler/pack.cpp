#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <vector>

#include "packers/codec_support.hpp"
#include "packers/nearest_match.hpp"
#include "packers/shrinkler/loader_text.hpp"
#include "packers/single/frame_support.hpp"
#include "vq/pack/packers/short_header_families.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/prg_stubs.hpp"

// The Shrinkler compressor: a greedy parse, the decisions the decoder's
// model will make on it (each with the interval's threshold and how often
// the interval is doubled after it), and the coded bits generated from the
// last decision back to the first, which needs no carry.
namespace vq::pack {
namespace {

constexpr std::size_t kShrinklerContexts = 1536;
constexpr std::uint32_t kShrinklerNumberOffsets = 3;
constexpr std::uint32_t kShrinklerNumberLengths = 4;
constexpr std::uint32_t kShrinklerRepeat = 1535;
constexpr std::uint32_t kShrinklerLongest = 65535;
constexpr std::uint64_t kShrinklerLoaderLen = 460;
constexpr std::uint64_t kShrinklerFootprintAt = 456;

constexpr char kShrinklerLoaderHex[] =
#include "packers/shrinkler/loaders/shrinkler.hex.inc"
    ;

std::uint32_t shrinkler_window(ShrinklerPreset preset) {
  switch (preset) {
    case ShrinklerPreset::fast:
      return 4096;
    case ShrinklerPreset::normal:
      return 16384;
    case ShrinklerPreset::extreme:
      break;
  }
  return 65536;
}

// One decision: the threshold (16 bits), the bit, and the doublings of the
// interval after it (below 16), in one word.
class ShrinklerModel {
 public:
  ShrinklerModel() { probability_.fill(0x8000); }

  void decide(std::uint32_t context, unsigned bit) {
    std::uint16_t& p = probability_[context % kShrinklerContexts];
    const std::uint32_t threshold = (size_ * p) >> 16;
    p = static_cast<std::uint16_t>(p - (p >> 4));
    if (bit != 0) {
      p = static_cast<std::uint16_t>(p + 0x0FFF);
      size_ = threshold;
    } else {
      size_ -= threshold;
    }
    std::uint32_t doublings = 0;
    while ((size_ & 0x8000u) == 0) {
      size_ <<= 1;
      ++doublings;
    }
    records_.push_back(threshold | (bit & 1u) << 16 | doublings << 17);
  }

  // A number of 2 or more in group 3 (offsets) or 4 (lengths).
  void number(std::uint32_t group, std::uint64_t n) {
    const std::uint32_t base = group * 256;
    const unsigned k = static_cast<unsigned>(std::bit_width(n)) - 1;
    for (unsigned u = 1; u < k; ++u) decide(base + 2 * u, 1);
    decide(base + 2 * k, 0);
    for (unsigned j = k; j-- > 0;) decide(base + 2 * j + 1, static_cast<unsigned>(n >> j & 1u));
  }

  // The bits the decoder reads: from the last decision back, the doublings'
  // bits of the value below the interval, then the threshold where the
  // decision was 0; last the 15 bits that the decoder shifts in first. The
  // list, reversed, is the stream.
  ByteVec bits() const {
    std::vector<std::uint8_t> reversed;
    std::uint64_t d = 0;
    for (auto r = records_.rbegin(); r != records_.rend(); ++r) {
      for (std::uint32_t k = *r >> 17; k > 0; --k) {
        reversed.push_back(static_cast<std::uint8_t>(d & 1u));
        d >>= 1;
      }
      if ((*r >> 16 & 1u) == 0) d += *r & 0xFFFFu;
    }
    for (int k = 0; k < 15; ++k) {
      reversed.push_back(static_cast<std::uint8_t>(d & 1u));
      d >>= 1;
    }
    ByteVec out((reversed.size() + 7) / 8, 0);
    std::size_t at = 0;
    for (auto b = reversed.rbegin(); b != reversed.rend(); ++b, ++at) {
      if (*b != 0) out[at / 8] = static_cast<std::uint8_t>(out[at / 8] | 0x80u >> (at % 8));
    }
    return out;
  }

 private:
  std::array<std::uint16_t, kShrinklerContexts> probability_{};
  std::uint32_t size_ = 0x8000;
  std::vector<std::uint32_t> records_;
};

void shrinkler_be32(ByteVec& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

}  // namespace

PackResult<ByteVec> pack_shrinkler_stream(ByteSpan input, const ShrinklerOptions& options) {
  if (input.size() > std::numeric_limits<std::uint32_t>::max()) {
    return pack_failed("shrinkler input exceeds its 32-bit length field");
  }
  const std::size_t n = input.size();
  if (n == 0) return ByteVec{};
  // The rule tries every distance from 1 to the window, nearest first, and
  // keeps the first strictly longer match; the finder gives that match.
  NearestMatchFinder finder(input, shrinkler_window(options.preset), kShrinklerLongest);
  ShrinklerModel model;
  bool after_literal = true;
  std::uint64_t previous = 0;
  for (std::size_t pos = 0; pos < n;) {
    NearestMatch m;
    if (pos > 0 && n - pos >= 2) m = finder.longest(pos);
    const bool match = m.length >= 3;
    // The first token is a literal without a kind decision.
    if (pos > 0) model.decide(pos % 2 == 1 ? 256 : 0, match ? 1 : 0);
    if (!match) {
      std::uint32_t node = 1;
      for (int k = 7; k >= 0; --k) {
        const unsigned bit = input[pos] >> k & 1u;
        model.decide(node, bit);
        node = node * 2 + bit;
      }
      after_literal = true;
      ++pos;
      continue;
    }
    if (after_literal) {
      const bool repeat = m.distance == previous;
      model.decide(kShrinklerRepeat, repeat ? 1 : 0);
      if (!repeat) model.number(kShrinklerNumberOffsets, std::uint64_t{m.distance} + 2);
    } else {
      model.number(kShrinklerNumberOffsets, std::uint64_t{m.distance} + 2);
    }
    model.number(kShrinklerNumberLengths, m.length);
    previous = m.distance;
    after_literal = false;
    pos += m.length;
  }
  // The end: a match whose offset number is 2.
  model.decide(n % 2 == 1 ? 256 : 0, 1);
  if (after_literal) model.decide(kShrinklerRepeat, 0);
  model.number(kShrinklerNumberOffsets, 2);
  return model.bits();
}

PackResult<ByteVec> pack_shrinkler(ByteSpan input, const ShrinklerOptions& options) {
  auto stream = pack_shrinkler_stream(input, options);
  if (!stream) return stream;
  ByteVec out{'S', 'H', '0', '1'};
  shrinkler_be32(out, static_cast<std::uint32_t>(input.size()));
  if (stream->size() > std::numeric_limits<std::uint32_t>::max()) {
    return pack_failed("shrinkler stream exceeds its 32-bit length field");
  }
  shrinkler_be32(out, static_cast<std::uint32_t>(stream->size()));
  out.insert(out.end(), stream->begin(), stream->end());
  return out;
}

std::string_view shrinkler_loader_text() { return {kShrinklerLoaderHex, sizeof kShrinklerLoaderHex - 1}; }

PackResult<ByteVec> shrinkler_prg_stub() {
  const PrgStubRow* row = find_prg_stub("Shrinkler");
  if (row == nullptr) return pack_failed("internal: no Shrinkler PRG stub row");
  return prg_stub_template(*row);
}

PackResult<ByteVec> build_shrinkler_prg(ByteSpan loader, ByteSpan program, const ShrinklerOptions& options) {
  if (loader.size() != kShrinklerLoaderLen) return pack_failed("internal: shrinkler loader is not 460 bytes");
  auto container = pack_shrinkler(program, options);
  if (!container) return container;
  auto footprint = prg_load_footprint(program);
  if (!footprint) return std::unexpected(std::move(footprint.error()));
  return build_prg_with_patch(loader, *container, PrgPatch{kShrinklerFootprintAt, *footprint});
}

PackResult<ByteVec> pack_shrinkler_prg(ByteSpan program, const ShrinklerOptions& options) {
  if (!has_program_header(program)) {
    return std::unexpected(
        PackError(pack_errors::InvalidOptions{"shrinkler", "PRG pack requires a GEMDOS executable input"}));
  }
  auto loader = shrinkler_prg_stub();
  if (!loader) return std::unexpected(std::move(loader.error()));
  return build_shrinkler_prg(*loader, program, options);
}

}  // namespace vq::pack
