#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <queue>
#include <utility>
#include <vector>

#include "packers/codec_support.hpp"
#include "vq/pack/packers/pack2.hpp"

// The Pack 2.0 packer: a Huffman code of the byte counts and an end symbol,
// written as leaf counts per length and a symbol table (the 2.0 form).
namespace vq::pack {
namespace {

constexpr unsigned kPack2Symbols = 257;
constexpr unsigned kPack2End = 256;
constexpr unsigned kPack2Deepest = 24;

struct Pack2Node {
  std::int32_t child[2] = {-1, -1};
  std::uint16_t symbol = 0;
  bool leaf = false;
};

// Each occurring symbol's depth in the Huffman tree of the counts. Leaves
// are made in symbol order; the heap pops by weight, then by node index,
// so that leaves go before inner nodes of one weight and older inner nodes
// before newer ones.
std::array<unsigned, kPack2Symbols> pack2_tree_depths(const std::array<std::uint64_t, kPack2Symbols>& counts) {
  std::vector<Pack2Node> nodes;
  using Entry = std::pair<std::uint64_t, std::uint32_t>;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<>> heap;
  for (unsigned s = 0; s < kPack2Symbols; ++s) {
    if (counts[s] == 0) continue;
    Pack2Node leaf;
    leaf.symbol = static_cast<std::uint16_t>(s);
    leaf.leaf = true;
    heap.emplace(counts[s], static_cast<std::uint32_t>(nodes.size()));
    nodes.push_back(leaf);
  }
  while (heap.size() >= 2) {
    const Entry a = heap.top();
    heap.pop();
    const Entry b = heap.top();
    heap.pop();
    Pack2Node inner;
    inner.child[0] = static_cast<std::int32_t>(a.second);
    inner.child[1] = static_cast<std::int32_t>(b.second);
    heap.emplace(a.first + b.first, static_cast<std::uint32_t>(nodes.size()));
    nodes.push_back(inner);
  }
  std::array<unsigned, kPack2Symbols> depth{};
  // The end symbol always counts, so there are two leaves at least and the
  // root is inner. The tree is walked without recursion: it can be 256 deep.
  std::vector<std::pair<std::uint32_t, unsigned>> todo{{heap.top().second, 0}};
  while (!todo.empty()) {
    const auto [at, d] = todo.back();
    todo.pop_back();
    if (nodes[at].leaf) {
      depth[nodes[at].symbol] = d;
      continue;
    }
    for (const std::int32_t c : nodes[at].child) todo.emplace_back(static_cast<std::uint32_t>(c), d + 1);
  }
  return depth;
}

// Lengths of at most 24 bits that still form a complete prefix code: while
// a length above 24 has leaves, two of them become one leaf a level up and
// a leaf from the nearest shallower level that has one moves down a level
// beside a third; the sum of 2^-length stays 1. The symbols keep their
// order of depth, the shallowest getting the shortest lengths.
std::array<unsigned, kPack2Symbols> pack2_limited_lengths(const std::array<unsigned, kPack2Symbols>& depth) {
  const unsigned deepest = *std::max_element(depth.begin(), depth.end());
  if (deepest <= kPack2Deepest) return depth;
  std::vector<std::uint32_t> at_length(deepest + 1, 0);
  for (unsigned d : depth) {
    if (d != 0) ++at_length[d];
  }
  for (unsigned i = deepest; i > kPack2Deepest; --i) {
    while (at_length[i] > 0) {
      unsigned j = i - 2;
      while (at_length[j] == 0) --j;
      at_length[i] -= 2;
      at_length[i - 1] += 1;
      at_length[j + 1] += 2;
      at_length[j] -= 1;
    }
  }
  std::vector<unsigned> order;
  for (unsigned s = 0; s < kPack2Symbols; ++s) {
    if (depth[s] != 0) order.push_back(s);
  }
  std::stable_sort(order.begin(), order.end(), [&](unsigned a, unsigned b) { return depth[a] < depth[b]; });
  std::array<unsigned, kPack2Symbols> lengths{};
  unsigned length = 1;
  for (unsigned s : order) {
    while (at_length[length] == 0) ++length;
    lengths[s] = length;
    --at_length[length];
  }
  return lengths;
}

class Pack2BitWriter {
 public:
  explicit Pack2BitWriter(ByteVec& out) : out_(out) {}
  void code(std::uint32_t value, unsigned length) {
    acc_ = acc_ << length | value;
    held_ += length;
    while (held_ >= 8) {
      held_ -= 8;
      out_.push_back(static_cast<std::uint8_t>(acc_ >> held_));
    }
  }
  void finish() {
    if (held_ > 0) out_.push_back(static_cast<std::uint8_t>(acc_ << (8 - held_)));
    held_ = 0;
  }

 private:
  ByteVec& out_;
  std::uint64_t acc_ = 0;
  unsigned held_ = 0;
};

}  // namespace

PackResult<ByteVec> pack_pack2(ByteSpan input) {
  if (input.size() > std::numeric_limits<std::uint32_t>::max()) {
    return pack_failed("pack2 input exceeds its 32-bit length field");
  }
  if (input.empty()) return ByteVec{0x1F, 0x1E, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x80};
  std::array<std::uint64_t, kPack2Symbols> counts{};
  for (std::uint8_t b : input) ++counts[b];
  counts[kPack2End] = 1;
  const auto lengths = pack2_limited_lengths(pack2_tree_depths(counts));
  const unsigned levels = *std::max_element(lengths.begin(), lengths.end());

  // The lists per length in symbol order; the end symbol closes the deepest
  // one, whatever its own length (moving a leaf deeper keeps a prefix code).
  std::vector<std::vector<std::uint16_t>> lists(levels + 1);
  for (unsigned s = 0; s < kPack2End; ++s) {
    if (lengths[s] != 0) lists[lengths[s]].push_back(static_cast<std::uint16_t>(s));
  }
  lists[levels].push_back(kPack2End);
  std::vector<std::uint32_t> count(levels + 1, 0);
  for (unsigned l = 1; l <= levels; ++l) count[l] = static_cast<std::uint32_t>(lists[l].size());
  count[levels] = std::max<std::uint32_t>(count[levels], 2);

  // The assignment the depacker makes: each length takes the highest values
  // the shorter ones leave free, its leaves in list order.
  std::array<std::uint32_t, kPack2Symbols> code{};
  std::array<unsigned, kPack2Symbols> code_len{};
  std::uint32_t value = 1u << 24;
  for (unsigned l = 1; l <= levels; ++l) {
    const unsigned shift = kPack2Deepest - l;
    value -= count[l] << shift;
    for (std::uint16_t s : lists[l]) {
      code[s] = value >> shift;
      code_len[s] = l;
      value += 1u << shift;
    }
    value += (count[l] - static_cast<std::uint32_t>(lists[l].size())) << shift;
    value -= count[l] << shift;
  }

  ByteVec out{0x1F, 0x1E};
  const auto n = static_cast<std::uint32_t>(input.size());
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(n >> shift));
  out.push_back(static_cast<std::uint8_t>(levels));
  for (unsigned l = 1; l <= levels; ++l) out.push_back(static_cast<std::uint8_t>(l == levels ? count[l] - 2 : count[l]));
  for (unsigned l = 1; l <= levels; ++l) {
    for (std::uint16_t s : lists[l]) {
      if (s != kPack2End) out.push_back(static_cast<std::uint8_t>(s));
    }
  }
  out.reserve(out.size() + input.size() / 2 + 16);
  Pack2BitWriter bits(out);
  for (std::uint8_t b : input) bits.code(code[b], code_len[b]);
  bits.code(code[kPack2End], code_len[kPack2End]);
  bits.finish();
  return out;
}

}  // namespace vq::pack
