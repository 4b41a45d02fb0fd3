// LZHUF as LHarc's "-lh1-" method: an adaptive Huffman tree for literals and
// match lengths, and a fixed prefix code for the upper six bits of a match
// position. The tree must follow LZHUF step for step (update order, the
// rebuild's rounding and its insertion rule): any deviation changes the codes
// from then on and desynchronises every later symbol of a real stream.
#include <algorithm>
#include <array>
#include <memory>
#include <optional>

#include "output.hpp"
#include "vq/lzh/bit_input.hpp"
#include "vq/lzh/lh1.hpp"
#include "vq/lzh/lzhuf_trees.hpp"

namespace vq::lzh {
namespace {

constexpr unsigned kSymbols = 314;  // 256 literals, match lengths 3 to 60
constexpr unsigned kNodes = 2 * kSymbols - 1;
constexpr unsigned kRoot = kNodes - 1;
constexpr std::uint32_t kRebuildAt = 0x8000;
constexpr unsigned kRingSize = kLzhufRing;
constexpr unsigned kRingStart = kLzhufRingStart;

}  // namespace

// Named, not file-local: the public writer holds one.
namespace lh1_detail {

class AdaptiveTree {
 public:
  AdaptiveTree() {
    for (unsigned c = 0; c < kSymbols; ++c) {
      weight_[c] = 1;
      child_[c] = static_cast<std::uint16_t>(c + kNodes);
      parent_[c + kNodes] = static_cast<std::uint16_t>(c);
    }
    for (unsigned j = kSymbols, i = 0; j < kNodes; ++j, i += 2) {
      weight_[j] = weight_[i] + weight_[i + 1];
      child_[j] = static_cast<std::uint16_t>(i);
      parent_[i] = parent_[i + 1] = static_cast<std::uint16_t>(j);
    }
    weight_[kNodes] = 0xFFFF;  // stops the upward scans of update()
    parent_[kRoot] = 0;
  }

  // Walks from the root one bit per step; none of the steps can leave the
  // table for a tree built here, but a bound keeps that a checked fact.
  LzhResult<unsigned> decode(MsbBitInput& in) const {
    unsigned node = child_[kRoot];
    for (unsigned steps = 0; node < kNodes; ++steps) {
      if (steps > kNodes) return std::unexpected(LzhError::of(LzhErrorKind::BadHuffmanTable));
      node = child_[node + in.bit()];
    }
    if (node - kNodes >= kSymbols) return std::unexpected(LzhError::of(LzhErrorKind::BadHuffmanTable));
    return node - kNodes;
  }

  // The path from the root to the symbol's leaf, one bit per node, root
  // first; a skewed tree can make it longer than any machine word.
  template <class Writer>
  void encode(unsigned symbol, Writer& out) const {
    std::array<std::uint8_t, kNodes> path{};
    unsigned depth = 0;
    for (unsigned k = parent_[symbol + kNodes]; k != kRoot; k = parent_[k]) path[depth++] = k & 1;
    while (depth > 0) out.bit(path[--depth]);
  }

  void update(unsigned symbol) {
    if (weight_[kRoot] == kRebuildAt) rebuild();
    unsigned k = parent_[symbol + kNodes];
    do {
      const std::uint32_t w = ++weight_[k];
      if (w > weight_[k + 1]) {
        unsigned l = k + 1;
        while (w > weight_[l + 1]) ++l;
        weight_[k] = weight_[l];
        weight_[l] = w;
        const unsigned ck = child_[k];
        parent_[ck] = static_cast<std::uint16_t>(l);
        if (ck < kNodes) parent_[ck + 1] = static_cast<std::uint16_t>(l);
        const unsigned cl = child_[l];
        child_[l] = static_cast<std::uint16_t>(ck);
        parent_[cl] = static_cast<std::uint16_t>(k);
        if (cl < kNodes) parent_[cl + 1] = static_cast<std::uint16_t>(k);
        child_[k] = static_cast<std::uint16_t>(cl);
        k = l;
      }
      k = parent_[k];
    } while (k != 0);
  }

 private:
  void rebuild() {
    unsigned j = 0;
    for (unsigned i = 0; i < kNodes; ++i) {
      if (child_[i] >= kNodes) {
        weight_[j] = (weight_[i] + 1) / 2;
        child_[j] = child_[i];
        ++j;
      }
    }
    for (unsigned i = 0, n = kSymbols; n < kNodes; i += 2, ++n) {
      const std::uint32_t f = weight_[i] + weight_[i + 1];
      weight_[n] = f;
      unsigned k = n - 1;
      while (f < weight_[k]) --k;
      ++k;
      for (unsigned m = n; m > k; --m) {
        weight_[m] = weight_[m - 1];
        child_[m] = child_[m - 1];
      }
      weight_[k] = f;
      child_[k] = static_cast<std::uint16_t>(i);
    }
    for (unsigned i = 0; i < kNodes; ++i) {
      const unsigned c = child_[i];
      parent_[c] = static_cast<std::uint16_t>(i);
      if (c < kNodes) parent_[c + 1] = static_cast<std::uint16_t>(i);
    }
  }

  std::array<std::uint32_t, kNodes + 1> weight_{};
  std::array<std::uint16_t, kNodes> child_{};
  std::array<std::uint16_t, kNodes + kSymbols> parent_{};
};

}  // namespace lh1_detail

namespace {

using lh1_detail::AdaptiveTree;

// The fixed code of a position's upper six bits, as two tables indexed by
// the next eight stream bits: the six-bit value and the length of its code.
struct PositionTables {
  std::array<std::uint8_t, 256> upper{};
  std::array<std::uint8_t, 256> length{};
};

// The length of the code of a position's upper six bits; decoder and
// encoder read the one rule.
constexpr unsigned position_code_length(unsigned upper) {
  return upper == 0 ? 3 : upper < 4 ? 4 : upper < 12 ? 5 : upper < 24 ? 6 : upper < 48 ? 7 : 8;
}

constexpr PositionTables make_position_tables() {
  PositionTables t{};
  unsigned code = 0;
  for (unsigned k = 0; k < 64; ++k) {
    const unsigned len = position_code_length(k);
    for (unsigned n = 0; n < (1u << (8 - len)); ++n, ++code) {
      t.upper[code] = static_cast<std::uint8_t>(k);
      t.length[code] = static_cast<std::uint8_t>(len);
    }
  }
  return t;
}

constexpr PositionTables kPositions = make_position_tables();

// ---- The encoder.

}  // namespace

namespace lh1_detail {

class MsbBitWriter {
 public:
  void bit(unsigned b) {
    pending_ = static_cast<std::uint8_t>(pending_ << 1 | b);
    if (++count_ == 8) {
      out_.push_back(pending_);
      pending_ = 0;
      count_ = 0;
    }
  }
  void bits(unsigned v, unsigned n) {
    for (unsigned i = n; i-- > 0;) bit((v >> i) & 1);
  }
  std::vector<std::uint8_t> finish() {
    if (count_ != 0) out_.push_back(static_cast<std::uint8_t>(pending_ << (8 - count_)));
    return std::move(out_);
  }

 private:
  std::vector<std::uint8_t> out_;
  std::uint8_t pending_ = 0;
  unsigned count_ = 0;
};

}  // namespace lh1_detail

namespace {

using lh1_detail::MsbBitWriter;

// The code of a position's upper six bits: its length, and the code itself.
struct PositionCodes {
  std::array<std::uint8_t, 64> length{};
  std::array<std::uint8_t, 64> code{};
};

constexpr PositionCodes make_position_codes() {
  PositionCodes t{};
  unsigned code = 0;
  unsigned previous = 3;
  for (unsigned u = 0; u < 64; ++u) {
    const unsigned len = position_code_length(u);
    if (u > 0) code = (code + 1) << (len - previous);
    previous = len;
    t.length[u] = static_cast<std::uint8_t>(len);
    t.code[u] = static_cast<std::uint8_t>(code);
  }
  return t;
}

constexpr PositionCodes kPositionCodes = make_position_codes();

}  // namespace

struct LzhufWriter::State {
  AdaptiveTree tree;
  MsbBitWriter bits;
};

LzhufWriter::LzhufWriter() : state_(std::make_unique<State>()) {}
LzhufWriter::~LzhufWriter() = default;

void LzhufWriter::literal(std::uint8_t byte) {
  state_->tree.encode(byte, state_->bits);
  state_->tree.update(byte);
}

void LzhufWriter::match(unsigned length, unsigned position) {
  const unsigned symbol = length + 253;
  state_->tree.encode(symbol, state_->bits);
  state_->tree.update(symbol);
  const unsigned u = position >> 6;
  state_->bits.bits(kPositionCodes.code[u], kPositionCodes.length[u]);
  state_->bits.bits(position & 63, 6);
}

std::vector<std::uint8_t> LzhufWriter::finish() { return state_->bits.finish(); }

struct LzhufReader::State {
  explicit State(std::span<const std::uint8_t> stream) : in(stream) {}
  AdaptiveTree tree;
  MsbBitInput in;
};

LzhufReader::LzhufReader(std::span<const std::uint8_t> stream) : state_(std::make_unique<State>(stream)) {}
LzhufReader::~LzhufReader() = default;

std::optional<unsigned> LzhufReader::symbol() {
  auto symbol = state_->tree.decode(state_->in);
  // Past the end the input reads zero bits: the walk still ends, and the
  // code is refused here.
  if (!symbol || state_->in.position() > state_->in.size_in_bits()) return std::nullopt;
  state_->tree.update(*symbol);
  return *symbol;
}

std::optional<unsigned> LzhufReader::position() {
  MsbBitInput& in = state_->in;
  std::uint32_t i = in.bits(8);
  const unsigned upper = kPositions.upper[i];
  for (unsigned n = kPositions.length[i] - 2u; n > 0; --n) i = (i << 1) | in.bit();
  if (in.position() > in.size_in_bits()) return std::nullopt;
  return (upper << 6) | (i & 63);
}

std::uint64_t LzhufReader::bytes_reached() const { return (state_->in.position() + 7) / 8; }

std::optional<std::vector<std::uint8_t>> encode_lh1(std::span<const std::uint8_t> data) {
  auto trees = std::make_unique<LzhufTrees<LzhufHashRoots>>();
  if (data.empty()) {
    // This coder has always written one literal for an empty input, the
    // ring's fill; a decoder told of 0 bytes reads none of it, and the
    // members written so far keep their bytes.
    LzhufWriter out;
    out.literal(trees->at(kRingStart));
    return out.finish();
  }
  return encode_lzhuf_with(*trees, data, data.size() + 62);
}

namespace {

// The decoder of both entries. With a bit bound it gives up, as
// StreamEnded, as soon as a code has taken more bits than the bound: the
// zero bits past the input's end would only go on making output that the
// strict entry refuses anyway.
LzhResult<Lh1Output> lh1_decode(std::span<const std::uint8_t> data, std::uint64_t unpacked_size,
                                std::optional<std::uint64_t> bit_bound) {
  Lh1Output result;
  result.bytes = detail::reserve_output(unpacked_size);
  if (unpacked_size == 0) return result;
  std::vector<std::uint8_t>& out = result.bytes;

  std::array<std::uint8_t, kRingSize> ring;
  ring.fill(0x20);
  unsigned r = kRingStart;
  AdaptiveTree tree;
  MsbBitInput in(data);

  while (out.size() < unpacked_size) {
    auto symbol = tree.decode(in);
    if (!symbol) return std::unexpected(symbol.error());
    tree.update(*symbol);
    if (bit_bound && in.position() > *bit_bound) return std::unexpected(LzhError::of(LzhErrorKind::StreamEnded));
    if (*symbol < 256) {
      const auto b = static_cast<std::uint8_t>(*symbol);
      out.push_back(b);
      ring[r] = b;
      r = (r + 1) % kRingSize;
      continue;
    }
    const unsigned length = *symbol - 253;
    std::uint32_t i = in.bits(8);
    const unsigned upper = kPositions.upper[i];
    for (unsigned n = kPositions.length[i] - 2u; n > 0; --n) i = (i << 1) | in.bit();
    if (bit_bound && in.position() > *bit_bound) return std::unexpected(LzhError::of(LzhErrorKind::StreamEnded));
    const unsigned position = (upper << 6) | (i & 63);
    unsigned src = (r - position - 1) % kRingSize;
    for (unsigned k = 0; k < length; ++k) {
      if (out.size() >= unpacked_size) {
        result.overran = true;
        break;
      }
      const std::uint8_t b = ring[src];
      src = (src + 1) % kRingSize;
      out.push_back(b);
      ring[r] = b;
      r = (r + 1) % kRingSize;
    }
  }
  result.bits_read = in.position();
  return result;
}

}  // namespace

LzhResult<Lh1Output> decode_lh1(std::span<const std::uint8_t> data, std::uint64_t unpacked_size) {
  return lh1_decode(data, unpacked_size, std::nullopt);
}

LzhResult<std::vector<std::uint8_t>> decode_lh1_strict(std::span<const std::uint8_t> data,
                                                      std::uint64_t unpacked_size) {
  auto decoded = lh1_decode(data, unpacked_size, std::uint64_t{data.size()} * 8);
  if (!decoded) return std::unexpected(decoded.error());
  if (decoded->bits_read > std::uint64_t{data.size()} * 8) {
    return std::unexpected(LzhError::of(LzhErrorKind::StreamEnded));
  }
  if (decoded->overran) return std::unexpected(LzhError::output_limit(unpacked_size));
  return std::move(decoded->bytes);
}

LzhResult<std::vector<std::uint8_t>> decode_lh1_data(std::span<const std::uint8_t> data,
                                                    std::uint64_t unpacked_size) {
  // Bits past the member's data are no data: read as zeros they would make
  // up the whole declared size, megabytes from a few bytes.
  auto decoded = lh1_decode(data, unpacked_size, std::uint64_t{data.size()} * 8);
  if (!decoded) return std::unexpected(decoded.error());
  return std::move(decoded->bytes);
}

}  // namespace vq::lzh
