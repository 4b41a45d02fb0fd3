#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "packers/codec_support.hpp"
#include "packers/copylock/codes.hpp"
#include "vq/pack/packers/copylock.hpp"

namespace vq::pack {
namespace copylock_detail {

std::size_t pick_copylock_merge_pair(std::span<const std::size_t> group_starts,
                                     std::span<const CopylockSymbol> records) {
  std::size_t best = 0;
  // Counts are 32 bits; their sum is kept in 64 so that it cannot wrap.
  std::uint64_t best_sum = ~std::uint64_t{0};
  for (std::size_t k = 0; k + 1 < group_starts.size(); ++k) {
    const std::uint64_t sum = std::uint64_t{records[group_starts[k]].count} + records[group_starts[k + 1]].count;
    if (sum < best_sum) {
      best_sum = sum;
      best = k;
    }
  }
  return best;
}

// The adjacent pair of least sum in the count-sorted table merges, not the
// two lightest groups anywhere, and the table is never sorted again while
// the groups grow: so the codes (and the container) are the original's.
PackResult<CopylockTable> build_copylock_codes(const std::array<std::uint32_t, kCopylockSymbols>& counts) {
  CopylockTable table{};
  for (std::size_t s = 0; s < kCopylockSymbols; ++s) {
    table[s].symbol = s;
    table[s].count = counts[s];
  }
  std::stable_sort(table.begin(), table.end(),
                   [](const CopylockSymbol& a, const CopylockSymbol& b) { return a.count < b.count; });

  // Uncounted symbols sort to the front and stay outside every group list.
  std::vector<std::size_t> starts;
  starts.reserve(kCopylockSymbols);
  for (;;) {
    starts.clear();
    for (std::size_t i = 0; i < table.size(); ++i) {
      if (table[i].active && table[i].count != 0) starts.push_back(i);
    }
    if (starts.size() < 2) break;
    const std::size_t k = pick_copylock_merge_pair(starts, table);
    const std::size_t left = starts[k];
    const std::size_t right = starts[k + 1];
    const std::size_t right_end = k + 2 < starts.size() ? starts[k + 2] : table.size();
    for (std::size_t i = left; i < right_end; ++i) {
      CopylockSymbol& e = table[i];
      if (e.length == 32) return pack_failed("Copylock Huffman code exceeds original 32-bit representation");
      e.code = (e.code >> 1) | (i >= right ? 0x80000000u : 0u);
      ++e.length;
    }
    table[left].count += table[right].count;
    table[right].active = false;
  }
  std::stable_sort(table.begin(), table.end(),
                   [](const CopylockSymbol& a, const CopylockSymbol& b) { return a.symbol < b.symbol; });
  return table;
}

}  // namespace copylock_detail

namespace {

using copylock_detail::CopylockSymbol;
using copylock_detail::CopylockTable;
using copylock_detail::kCopylockMarker;
using copylock_detail::kCopylockSymbols;

constexpr std::uint64_t kCopylockMaxInput = 0x4000000;

// The input from its last byte towards its first, in maximal runs of one
// value of at most 255 bytes each: `visit(byte, run length)`.
template <class Visit>
void copylock_runs(ByteSpan input, Visit visit) {
  std::size_t end = input.size();
  while (end > 0) {
    const std::uint8_t b = input[end - 1];
    std::size_t j = 1;
    while (j < 255 && j < end && input[end - 1 - j] == b) ++j;
    visit(b, static_cast<std::uint32_t>(j));
    end -= j;
  }
}

// The counting pass: a run of three or more is counted as its byte, the
// marker and its repeat count (the run's length less one).
std::array<std::uint32_t, kCopylockSymbols> copylock_counts(ByteSpan input) {
  std::array<std::uint32_t, kCopylockSymbols> counts{};
  copylock_runs(input, [&](std::uint8_t b, std::uint32_t j) {
    if (j < 3) {
      counts[b] += j;
    } else {
      ++counts[b];
      ++counts[kCopylockMarker];
      ++counts[j - 1];
    }
  });
  return counts;
}

// Codes ORed in from bit 7 down; a new byte after bit 0, so the last byte is
// always there, empty when the bit count is a multiple of 8.
class CopylockBitWriter {
 public:
  CopylockBitWriter() { bytes_.push_back(0); }
  void code(const CopylockSymbol& e) {
    for (std::uint32_t k = 0; k < e.length; ++k) {
      if (((e.code >> (31 - k)) & 1u) != 0) bytes_.back() |= static_cast<std::uint8_t>(1u << pos_);
      if (pos_ == 0) {
        bytes_.push_back(0);
        pos_ = 7;
      } else {
        --pos_;
      }
    }
  }
  ByteVec finish() {
    std::reverse(bytes_.begin(), bytes_.end());
    return std::move(bytes_);
  }

 private:
  ByteVec bytes_;
  unsigned pos_ = 7;
};

void copylock_put_be(ByteVec& out, std::uint32_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

PackResult<ByteVec> pack_copylock(ByteSpan input) {
  if (input.empty() || input.size() > kCopylockMaxInput) return pack_failed("Copylock packing requires 1..=64 MiB");
  auto coded = copylock_detail::build_copylock_codes(copylock_counts(input));
  if (!coded) return std::unexpected(coded.error());
  const auto& table = *coded;
  if (std::none_of(table.begin(), table.end(), [](const CopylockSymbol& e) { return e.length != 0; })) {
    return pack_failed("original Copylock encoder cannot form a tree for this single-symbol input");
  }

  // Nodes in the order in which the codes of ascending symbols first need
  // them; every link points forward, to the byte offset of its child.
  std::vector<std::uint16_t> tree = {0, 0};
  for (const CopylockSymbol& e : table) {
    if (e.length == 0) continue;
    std::size_t slot = e.code >> 31;
    for (std::uint32_t k = 1; k < e.length; ++k) {
      std::size_t node = 0;
      if (tree[slot] == 0) {
        node = tree.size();
        tree[slot] = static_cast<std::uint16_t>((node - slot) * 2);
        tree.resize(tree.size() + 2, 0);
      } else {
        node = slot + tree[slot] / 2;
      }
      slot = node + ((e.code >> (31 - k)) & 1u);
    }
    tree[slot] = static_cast<std::uint16_t>(0xF000u | e.symbol);
  }

  CopylockBitWriter bits;
  const CopylockSymbol& marker = table[kCopylockMarker];
  copylock_runs(input, [&](std::uint8_t b, std::uint32_t j) {
    const CopylockSymbol& literal = table[b];
    if (j >= 3 && std::uint64_t{literal.length} * j > literal.length + marker.length + table[j - 1].length) {
      bits.code(literal);
      bits.code(marker);
      bits.code(table[j - 1]);
      return;
    }
    for (std::uint32_t i = 0; i < j; ++i) bits.code(literal);
  });
  const ByteVec stream = bits.finish();

  ByteVec out;
  out.reserve(12 + 2 * tree.size() + stream.size());
  copylock_put_be(out, static_cast<std::uint32_t>(2 * tree.size()), 4);
  for (std::uint16_t entry : tree) copylock_put_be(out, entry, 2);
  copylock_put_be(out, static_cast<std::uint32_t>(stream.size()), 4);
  copylock_put_be(out, static_cast<std::uint32_t>(input.size()), 4);
  out.insert(out.end(), stream.begin(), stream.end());
  return out;
}

}  // namespace vq::pack
