#include <algorithm>
#include <array>
#include <limits>

#include "packers/codec_support.hpp"
#include "packers/lpacker/parse.hpp"
#include "packers/match_chains.hpp"
#include "vq/pack/packers/lpacker.hpp"
#include "vq/zip/deflate_tables.hpp"

// The L-Packer encoder: a greedy parse over chains of equal two-byte
// prefixes, and one final dynamic block whose codes are Huffman codes held
// to 15 bits (7 for the code-length code) by package-merge.
namespace vq::pack {
namespace {

constexpr std::uint32_t kWindow = 32768;
constexpr std::uint32_t kMinMatch = 3;
constexpr std::uint32_t kMaxMatch = 258;
constexpr std::array<std::uint32_t, 5> kChainLimits = {16, 32, 64, 128, 256};
constexpr std::uint32_t kLongChain = 512;
namespace deflate = vq::zip::deflate;

std::uint32_t chain_limit(std::uint8_t level) {
  const auto index = static_cast<std::uint8_t>(level - 1);
  return index < kChainLimits.size() ? kChainLimits[index] : kLongChain;
}

}  // namespace

std::vector<LpackerToken> lpacker_greedy_parse(ByteSpan in, std::uint8_t level) {
  const std::size_t n = in.size();
  const std::uint32_t limit = chain_limit(level);
  // Nearest first over the chains of equal two-byte prefixes.
  const ChainScan scan{.window = kWindow, .longest = kMaxMatch, .candidates = limit, .shortest = kMinMatch};
  HashChains<PairKey> finder(in);
  std::vector<LpackerToken> tokens;
  tokens.reserve(n / 4 + 16);
  std::size_t p = 0;
  while (p < n) {
    if (p + 2 > n) {
      tokens.push_back({0, in[p]});
      ++p;
      continue;
    }
    const ChainMatch m = finder.nearest(p, scan);
    finder.insert(p);
    const std::size_t best_len = m.length;
    const std::size_t best_dist = m.distance;
    if (best_len == 0) {
      tokens.push_back({0, in[p]});
      ++p;
      continue;
    }
    tokens.push_back({static_cast<std::uint16_t>(best_len), static_cast<std::uint16_t>(best_dist)});
    for (std::size_t q = p + 1; q < p + best_len; ++q) finder.insert(q);
    p += best_len;
  }
  return tokens;
}

namespace {

// Bits least significant first into bytes.
class BitWriter {
 public:
  explicit BitWriter(ByteVec& out) : out_(out) {}
  void put(std::uint32_t value, unsigned n) {
    acc_ |= std::uint64_t{value} << held_;
    held_ += n;
    while (held_ >= 8) {
      out_.push_back(static_cast<std::uint8_t>(acc_));
      acc_ >>= 8;
      held_ -= 8;
    }
  }
  void put(const LpackerCode& code) { put(code.bits, code.length); }
  void flush() {
    if (held_ > 0) out_.push_back(static_cast<std::uint8_t>(acc_));
    acc_ = 0;
    held_ = 0;
  }

 private:
  ByteVec& out_;
  std::uint64_t acc_ = 0;
  unsigned held_ = 0;
};

struct CodeLengthToken {
  std::uint8_t symbol = 0;
  std::uint8_t extra = 0;
  std::uint8_t extra_bits = 0;
};

// The run coding of the lengths of both codes, taken as one sequence.
std::vector<CodeLengthToken> run_code(std::span<const std::uint8_t> s) {
  std::vector<CodeLengthToken> out;
  std::size_t i = 0;
  while (i < s.size()) {
    const std::uint8_t v = s[i];
    std::size_t r = 1;
    while (i + r < s.size() && s[i + r] == v) ++r;
    if (v != 0) {
      out.push_back({v, 0, 0});
      std::size_t left = r - 1;
      std::size_t coded = 0;
      while (left >= 3) {
        const std::size_t take = std::min<std::size_t>(left, 6);
        out.push_back({16, static_cast<std::uint8_t>(take - 3), 2});
        left -= take;
        coded += take;
      }
      i += 1 + coded;
    } else if (r <= 2) {
      out.push_back({0, 0, 0});
      ++i;
    } else if (r <= 10) {
      out.push_back({17, static_cast<std::uint8_t>(r - 3), 3});
      i += r;
    } else {
      const std::size_t take = std::min<std::size_t>(r, 138);
      out.push_back({18, static_cast<std::uint8_t>(take - 11), 7});
      i += take;
    }
  }
  return out;
}

// Depth of every leaf of a Huffman tree built with a stable sort of the
// work list before each step.
std::vector<std::uint8_t> huffman_depths(std::span<const std::uint32_t> f, std::span<const std::size_t> used,
                                         std::size_t symbols) {
  struct Node {
    std::uint32_t weight;
    int child[2];  // both -1 for a leaf
    std::size_t symbol;
  };
  std::vector<Node> nodes;
  nodes.reserve(used.size() * 2);
  std::vector<int> work;
  for (std::size_t s : used) {
    work.push_back(static_cast<int>(nodes.size()));
    nodes.push_back({f[s], {-1, -1}, s});
  }
  while (work.size() > 1) {
    std::stable_sort(work.begin(), work.end(), [&](int a, int b) { return nodes[a].weight < nodes[b].weight; });
    const int a = work[0];
    const int b = work[1];
    work.erase(work.begin(), work.begin() + 2);
    work.push_back(static_cast<int>(nodes.size()));
    nodes.push_back({nodes[a].weight + nodes[b].weight, {a, b}, 0});
  }
  std::vector<std::uint8_t> depth(symbols, 0);
  struct At {
    int node;
    unsigned depth;
  };
  std::vector<At> stack{{work[0], 0}};
  while (!stack.empty()) {
    const At at = stack.back();
    stack.pop_back();
    const Node& node = nodes[static_cast<std::size_t>(at.node)];
    if (node.child[0] < 0) {
      depth[node.symbol] = static_cast<std::uint8_t>(std::min(at.depth, 255u));
      continue;
    }
    stack.push_back({node.child[0], at.depth + 1});
    stack.push_back({node.child[1], at.depth + 1});
  }
  return depth;
}

// Package-merge: lengths of at most `limit` bits with the least weighted
// total, ties broken by creation order so the answer is one and the same.
std::vector<std::uint8_t> package_merge(std::span<const std::uint32_t> f, std::span<const std::size_t> used,
                                        std::size_t symbols, unsigned limit) {
  struct Item {
    std::uint64_t weight;
    int child[2];  // both -1 for a leaf
    std::size_t symbol;
  };
  std::vector<Item> items;
  for (std::size_t s : used) items.push_back({f[s], {-1, -1}, s});
  const auto order = [&](int a, int b) {
    const Item& x = items[static_cast<std::size_t>(a)];
    const Item& y = items[static_cast<std::size_t>(b)];
    return x.weight != y.weight ? x.weight < y.weight : a < b;
  };
  std::vector<int> leaves(used.size());
  for (std::size_t i = 0; i < leaves.size(); ++i) leaves[i] = static_cast<int>(i);
  std::sort(leaves.begin(), leaves.end(), order);
  std::vector<int> current = leaves;
  for (unsigned round = 1; round < limit; ++round) {
    std::vector<int> next = leaves;
    for (std::size_t i = 0; i + 1 < current.size(); i += 2) {
      const int a = current[i];
      const int b = current[i + 1];
      next.push_back(static_cast<int>(items.size()));
      items.push_back(
          {items[static_cast<std::size_t>(a)].weight + items[static_cast<std::size_t>(b)].weight, {a, b}, 0});
    }
    std::sort(next.begin(), next.end(), order);
    current = std::move(next);
  }
  const std::size_t take = std::min(current.size(), 2 * used.size() - 2);
  std::vector<std::uint8_t> lengths(symbols, 0);
  std::vector<int> stack(current.begin(), current.begin() + static_cast<std::ptrdiff_t>(take));
  while (!stack.empty()) {
    const Item& item = items[static_cast<std::size_t>(stack.back())];
    stack.pop_back();
    if (item.child[0] < 0) {
      ++lengths[item.symbol];
    } else {
      stack.push_back(item.child[0]);
      stack.push_back(item.child[1]);
    }
  }
  return lengths;
}

// The highest symbol from `from` on with a code, plus one; at least `floor`.
std::size_t trimmed(std::span<const std::uint8_t> lengths, std::size_t from, std::size_t floor) {
  for (std::size_t s = lengths.size(); s-- > from;) {
    if (lengths[s] != 0) return std::max(s + 1, floor);
  }
  return floor;
}

}  // namespace

std::vector<std::uint8_t> lpacker_code_lengths(std::span<const std::uint32_t> frequencies, std::size_t symbols,
                                               unsigned limit) {
  const std::span<const std::uint32_t> f = frequencies.first(std::min(symbols, frequencies.size()));
  std::vector<std::size_t> used;
  for (std::size_t s = 0; s < f.size(); ++s) {
    if (f[s] > 0) used.push_back(s);
  }
  std::vector<std::uint8_t> lengths(symbols, 0);
  if (used.empty()) return lengths;
  if (used.size() == 1) {
    lengths[used[0]] = 1;
    return lengths;
  }
  lengths = huffman_depths(f, used, symbols);
  if (*std::max_element(lengths.begin(), lengths.end()) <= limit) return lengths;
  return package_merge(f, used, symbols, limit);
}

std::vector<LpackerCode> lpacker_canonical_codes(std::span<const std::uint8_t> lengths) {
  std::array<std::uint32_t, 16> count{};
  for (std::uint8_t len : lengths) {
    if (len > 0 && len < 16) ++count[len];
  }
  std::array<std::uint32_t, 16> next{};
  std::uint32_t code = 0;
  for (unsigned len = 1; len < 16; ++len) {
    code = (code + count[len - 1]) << 1;
    next[len] = code;
  }
  std::vector<LpackerCode> codes(lengths.size());
  for (std::size_t s = 0; s < lengths.size(); ++s) {
    const unsigned len = lengths[s];
    if (len == 0 || len > 15) continue;
    const std::uint32_t c = next[len]++;
    std::uint32_t reversed = 0;
    for (unsigned i = 0; i < len; ++i) reversed |= (c >> i & 1u) << (len - 1 - i);
    codes[s] = {static_cast<std::uint16_t>(reversed), static_cast<std::uint8_t>(len)};
  }
  return codes;
}

LpackerSymbolCode lpacker_length_code(unsigned length) {
  std::size_t i = deflate::kLengthBase.size() - 1;
  while (i > 0 && deflate::kLengthBase[i] > length) --i;
  return {static_cast<std::uint16_t>(257 + i), static_cast<std::uint16_t>(length - deflate::kLengthBase[i]), deflate::kLengthExtra[i]};
}

LpackerSymbolCode lpacker_distance_code(unsigned distance) {
  std::size_t i = deflate::kDistanceBase.size() - 1;
  while (i > 0 && deflate::kDistanceBase[i] > distance) --i;
  return {static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(distance - deflate::kDistanceBase[i]), deflate::kDistanceExtra[i]};
}

void write_lpacker_header(std::span<const std::uint8_t, 4> magic, std::uint32_t unpacked_len, std::uint32_t stream_len,
                          ByteVec& out) {
  out.insert(out.end(), magic.begin(), magic.end());
  for (std::uint32_t v : {unpacked_len, stream_len}) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
  }
}

PackResult<ByteVec> pack_lpacker(ByteSpan input, std::uint8_t level) {
  static constexpr std::array<std::uint8_t, 4> kMagic = {'L', 'P', 'A', 'K'};
  // The header's lengths are 32-bit fields.
  if (input.size() > std::numeric_limits<std::uint32_t>::max()) {
    return pack_failed("lpacker input exceeds its 32-bit length field");
  }
  ByteVec out;
  if (input.empty()) {
    write_lpacker_header(kMagic, 0, 2, out);
    out.push_back(0x03);
    out.push_back(0x00);
    return out;
  }
  const std::vector<LpackerToken> tokens = lpacker_greedy_parse(input, level);

  std::array<std::uint32_t, 286> lit_freq{};
  std::array<std::uint32_t, 30> dist_freq{};
  for (const LpackerToken& t : tokens) {
    if (t.length == 0) {
      ++lit_freq[t.value];
    } else {
      ++lit_freq[lpacker_length_code(t.length).symbol];
      ++dist_freq[lpacker_distance_code(t.value).symbol];
    }
  }
  ++lit_freq[256];
  const std::vector<std::uint8_t> lit_len = lpacker_code_lengths(lit_freq, lit_freq.size(), 15);
  const std::vector<std::uint8_t> dist_len = lpacker_code_lengths(dist_freq, dist_freq.size(), 15);
  const std::vector<LpackerCode> lit_code = lpacker_canonical_codes(lit_len);
  const std::vector<LpackerCode> dist_code = lpacker_canonical_codes(dist_len);

  const std::size_t hlit = trimmed(lit_len, 257, 257);
  const std::size_t hdist = trimmed(dist_len, 1, 1);
  std::vector<std::uint8_t> sequence(lit_len.begin(), lit_len.begin() + static_cast<std::ptrdiff_t>(hlit));
  sequence.insert(sequence.end(), dist_len.begin(), dist_len.begin() + static_cast<std::ptrdiff_t>(hdist));
  const std::vector<CodeLengthToken> cl_tokens = run_code(sequence);
  std::array<std::uint32_t, 19> cl_freq{};
  for (const CodeLengthToken& t : cl_tokens) ++cl_freq[t.symbol];
  const std::vector<std::uint8_t> cl_len = lpacker_code_lengths(cl_freq, cl_freq.size(), 7);
  const std::vector<LpackerCode> cl_code = lpacker_canonical_codes(cl_len);
  std::size_t hclen = 4;
  for (std::size_t i = deflate::kCodeLengthOrder.size(); i-- > 4;) {
    if (cl_len[deflate::kCodeLengthOrder[i]] != 0) {
      hclen = i + 1;
      break;
    }
  }

  write_lpacker_header(kMagic, static_cast<std::uint32_t>(input.size()), 0, out);
  BitWriter w(out);
  w.put(5, 3);
  w.put(static_cast<std::uint32_t>(hlit - 257), 5);
  w.put(static_cast<std::uint32_t>(hdist - 1), 5);
  w.put(static_cast<std::uint32_t>(hclen - 4), 4);
  for (std::size_t i = 0; i < hclen; ++i) w.put(cl_len[deflate::kCodeLengthOrder[i]], 3);
  for (const CodeLengthToken& t : cl_tokens) {
    w.put(cl_code[t.symbol]);
    if (t.extra_bits > 0) w.put(t.extra, t.extra_bits);
  }
  for (const LpackerToken& t : tokens) {
    if (t.length == 0) {
      w.put(lit_code[t.value]);
      continue;
    }
    const LpackerSymbolCode len = lpacker_length_code(t.length);
    w.put(lit_code[len.symbol]);
    if (len.extra_bits > 0) w.put(len.extra, len.extra_bits);
    const LpackerSymbolCode dist = lpacker_distance_code(t.value);
    w.put(dist_code[dist.symbol]);
    if (dist.extra_bits > 0) w.put(dist.extra, dist.extra_bits);
  }
  w.put(lit_code[256]);
  w.flush();
  if (out.size() - 12 > std::numeric_limits<std::uint32_t>::max()) {
    return pack_failed("lpacker stream exceeds its 32-bit length field");
  }
  const auto stream_len = static_cast<std::uint32_t>(out.size() - 12);
  for (int i = 0; i < 4; ++i)
    out[8 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(stream_len >> (24 - 8 * i));
  return out;
}

}  // namespace vq::pack
