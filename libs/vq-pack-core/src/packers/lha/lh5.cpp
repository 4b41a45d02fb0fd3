// LHA's -lh5- coder: LZ77 over an 8 KiB dictionary with a one-step lazy
// parse, the matches found by a trie of every window position, written as
// blocks of static Huffman codes. Archivers compare their output with the
// original's byte for byte, so the trie's choice among equally long matches,
// the block boundaries and the code construction all follow it exactly.
#include <algorithm>
#include <array>
#include <memory>

#include "packers/lha/lh5_block.hpp"
#include "vq/pack/packers/lha/lha.hpp"

namespace vq::pack::lha_lh5 {
namespace {

constexpr unsigned kLh5LongestCode = 16;

unsigned lh5_position_bits(unsigned value) {
  unsigned n = 0;
  for (; value != 0; value >>= 1) ++n;
  return n;
}

}  // namespace

Lh5CodeSet lh5_make_code(std::span<const std::uint32_t> counts) {
  const unsigned n = static_cast<unsigned>(counts.size());
  Lh5CodeSet set;
  set.length.assign(n, 0);
  set.code.assign(n, 0);
  // Symbols first, then the internal nodes in the order they are made.
  std::vector<std::uint64_t> weight(2 * n + 1, 0);
  std::vector<unsigned> left(2 * n + 1, 0);
  std::vector<unsigned> right(2 * n + 1, 0);
  std::vector<unsigned> heap(n + 1, 0);  // 1-based
  unsigned size = 0;
  for (unsigned i = 0; i < n; ++i) {
    weight[i] = counts[i];
    if (counts[i] != 0) heap[++size] = i;
  }
  if (size < 2) {
    set.single = true;
    set.symbol = static_cast<std::uint16_t>(heap[1]);
    return set;
  }
  const auto sift = [&](unsigned i) {
    const unsigned moving = heap[i];
    for (unsigned j = 2 * i; j <= size; j = 2 * i) {
      if (j < size && weight[heap[j + 1]] < weight[heap[j]]) ++j;
      if (weight[moving] <= weight[heap[j]]) break;
      heap[i] = heap[j];
      i = j;
    }
    heap[i] = moving;
  };
  for (unsigned i = size / 2; i >= 1; --i) sift(i);
  std::vector<unsigned> order;  // leaves as they leave the heap, lightest first
  order.reserve(n);
  unsigned next = n;
  while (size >= 2) {
    const unsigned a = heap[1];
    if (a < n) order.push_back(a);
    heap[1] = heap[size--];
    sift(1);
    const unsigned b = heap[1];
    if (b < n) order.push_back(b);
    const unsigned k = next++;
    weight[k] = weight[a] + weight[b];
    left[k] = a;
    right[k] = b;
    heap[1] = k;
    sift(1);
  }
  const unsigned root = next - 1;

  std::array<std::uint64_t, kLh5LongestCode + 1> at_depth{};
  std::vector<std::pair<unsigned, unsigned>> stack{{root, 0}};
  while (!stack.empty()) {
    const auto [node, depth] = stack.back();
    stack.pop_back();
    if (node < n) {
      ++at_depth[std::min(depth, kLh5LongestCode)];
    } else {
      stack.emplace_back(right[node], depth + 1);
      stack.emplace_back(left[node], depth + 1);
    }
  }
  // Leaves cut to 16 bits overfill the code space; move leaves down one
  // level at a time until it is exactly full again.
  std::uint64_t cum = 0;
  for (unsigned d = 1; d <= kLh5LongestCode; ++d) cum += at_depth[d] << (kLh5LongestCode - d);
  while (cum > (std::uint64_t{1} << kLh5LongestCode)) {
    --at_depth[kLh5LongestCode];
    for (unsigned d = kLh5LongestCode - 1; d >= 1; --d) {
      if (at_depth[d] != 0) {
        --at_depth[d];
        at_depth[d + 1] += 2;
        break;
      }
    }
    --cum;
  }
  std::size_t taken = 0;
  for (unsigned d = kLh5LongestCode; d >= 1; --d) {
    for (std::uint64_t c = 0; c < at_depth[d]; ++c) set.length[order[taken++]] = static_cast<std::uint8_t>(d);
  }
  std::array<std::uint32_t, kLh5LongestCode + 2> start{};
  for (unsigned d = 1; d <= kLh5LongestCode; ++d) {
    start[d + 1] = (start[d] + static_cast<std::uint32_t>(at_depth[d])) << 1;
  }
  for (unsigned i = 0; i < n; ++i) {
    if (set.length[i] != 0) set.code[i] = static_cast<std::uint16_t>(start[set.length[i]]++);
  }
  return set;
}

void lh5_put_code(MsbBitWriter& out, const Lh5CodeSet& set, unsigned symbol) {
  if (set.single) return;
  if (set.length[symbol] != 0) out.put(set.code[symbol], set.length[symbol]);
}

void lh5_write_length_table(MsbBitWriter& out, const Lh5CodeSet& set, unsigned count_bits, bool skip) {
  if (set.single) {
    out.put(0, count_bits);
    out.put(set.symbol, count_bits);
    return;
  }
  unsigned n = static_cast<unsigned>(set.length.size());
  while (n > 0 && set.length[n - 1] == 0) --n;
  out.put(n, count_bits);
  for (unsigned i = 0; i < n;) {
    const unsigned k = set.length[i++];
    if (k <= 6) {
      out.put(k, 3);
    } else {
      out.put((1u << (k - 3)) - 2, k - 3);  // k - 4 one bits, then a zero
    }
    if (skip && i == 3) {
      while (i < 6 && i < set.length.size() && set.length[i] == 0) ++i;
      out.put(i - 3, 2);
    }
  }
}

void lha_lh5_encode_block(MsbBitWriter& out, std::span<const Lh5Item> items) {
  std::vector<std::uint32_t> ll_counts(kLlSymbols, 0);
  std::vector<std::uint32_t> p_counts(kPSymbols, 0);
  for (const Lh5Item& it : items) {
    ++ll_counts[it.symbol];
    if (it.symbol >= 256) ++p_counts[lh5_position_bits(it.position)];
  }
  out.put(static_cast<std::uint32_t>(items.size()), 16);
  const Lh5CodeSet ll = lh5_make_code(ll_counts);
  if (ll.single) {
    out.put(0, 5);
    out.put(0, 5);
    out.put(0, 9);
    out.put(ll.symbol, 9);
  } else {
    unsigned n = kLlSymbols;
    while (n > 0 && ll.length[n - 1] == 0) --n;
    struct TItem {
      std::uint8_t symbol;
      std::uint8_t extra_bits;
      std::uint16_t extra;
    };
    std::vector<TItem> t_items;
    for (unsigned i = 0; i < n;) {
      const unsigned k = ll.length[i++];
      if (k != 0) {
        t_items.push_back({static_cast<std::uint8_t>(k + 2), 0, 0});
        continue;
      }
      unsigned run = 1;
      while (i < n && ll.length[i] == 0) {
        ++i;
        ++run;
      }
      if (run <= 2) {
        for (unsigned r = 0; r < run; ++r) t_items.push_back({0, 0, 0});
      } else if (run <= 18) {
        t_items.push_back({1, 4, static_cast<std::uint16_t>(run - 3)});
      } else if (run == 19) {
        t_items.push_back({0, 0, 0});
        t_items.push_back({1, 4, 15});
      } else {
        t_items.push_back({2, 9, static_cast<std::uint16_t>(run - 20)});
      }
    }
    std::vector<std::uint32_t> t_counts(kTSymbols, 0);
    for (const TItem& t : t_items) ++t_counts[t.symbol];
    const Lh5CodeSet tset = lh5_make_code(t_counts);
    lh5_write_length_table(out, tset, 5, true);
    out.put(n, 9);
    for (const TItem& t : t_items) {
      lh5_put_code(out, tset, t.symbol);
      if (t.extra_bits != 0) out.put(t.extra, t.extra_bits);
    }
  }
  const Lh5CodeSet p = lh5_make_code(p_counts);
  lh5_write_length_table(out, p, 4, false);
  for (const Lh5Item& it : items) {
    lh5_put_code(out, ll, it.symbol);
    if (it.symbol < 256) continue;
    const unsigned bits = lh5_position_bits(it.position);
    lh5_put_code(out, p, bits);
    if (bits >= 2) out.put(it.position & ((1u << (bits - 1)) - 1), bits - 1);
  }
}

namespace {

constexpr unsigned kLh5Dict = 8192;
constexpr unsigned kLh5Longest = 256;
constexpr unsigned kLh5Buffer = 2 * kLh5Dict + kLh5Longest;
constexpr unsigned kLh5RootBase = kLh5Dict;           // root of first byte b: node 8192 + b
constexpr unsigned kLh5HashBase = 2 * kLh5Dict;       // hash heads in `next`
constexpr std::uint16_t kLh5Pending = 0x8000;      // the parent has not seen this position yet
constexpr unsigned kLh5ModelLimit = 16360;

// A trie of the window positions: each internal node stands for a string
// shared by two or more positions, each leaf for one position. Children of
// all nodes share one hash table of chains.
class Lh5Trie {
 public:
  explicit Lh5Trie(ByteSpan input) : input_(input) {
    for (unsigned i = 1; i < kLh5Dict; ++i) next_[i] = static_cast<std::uint16_t>(i + 1);
    next_[kLh5Dict - 1] = 0;
    for (unsigned b = 0; b < 256; ++b) level_[kLh5RootBase + b] = 1;
    const auto first = static_cast<std::size_t>(std::min<std::uint64_t>(input.size(), kLh5Dict + kLh5Longest));
    std::copy_n(input.begin(), first, text_.begin() + kLh5Dict);
    fed_ = first;
    left = first;
  }

  // Moves on by one byte: the oldest position leaves the trie and the new
  // one enters it, finding the longest match on its way in.
  void advance() {
    --left;
    if (++pos_ == 2 * kLh5Dict) {
      std::copy(text_.begin() + kLh5Dict, text_.end(), text_.begin());
      const auto more = static_cast<std::size_t>(std::min<std::uint64_t>(input_.size() - fed_, kLh5Dict));
      std::copy_n(input_.begin() + static_cast<std::ptrdiff_t>(fed_), more, text_.begin() + kLh5Dict + kLh5Longest);
      fed_ += more;
      left += more;
      pos_ = kLh5Dict;
    }
    remove();
    insert();
  }

  void insert() {
    unsigned q;
    unsigned r;
    if (match_length >= 4) {
      --match_length;
      r = (match_position + 1) | kLh5Dict;
      while ((q = parent_[r]) == 0) r = next_[r];
      while (level_[q] >= match_length) {
        r = q;
        q = parent_[q];
      }
      unsigned t = q;
      while ((position_[t] & kLh5Pending) != 0) {
        position_[t] = static_cast<std::uint16_t>(pos_);
        t = parent_[t];
      }
      if (t < kLh5Dict) position_[t] = static_cast<std::uint16_t>(pos_ | kLh5Pending);
    } else {
      q = text_[pos_] + kLh5RootBase;
      const std::uint8_t c = text_[pos_ + 1];
      r = child(q, c);
      if (r == 0) {
        make_child(q, c, pos_);
        match_length = 1;
        return;
      }
      match_length = 2;
    }
    for (;;) {
      unsigned end;
      if (r >= kLh5Dict) {
        end = kLh5Longest;
        match_position = r;
      } else {
        end = level_[r];
        match_position = position_[r] & ~kLh5Pending;
      }
      if (match_position >= pos_) match_position -= kLh5Dict;
      while (match_length < end) {
        if (text_[pos_ + match_length] != text_[match_position + match_length]) {
          split(r);
          return;
        }
        ++match_length;
      }
      if (match_length >= kLh5Longest) break;
      position_[r] = static_cast<std::uint16_t>(pos_);
      q = r;
      const std::uint8_t c = text_[pos_ + match_length];
      r = child(q, c);
      if (r == 0) {
        make_child(q, c, pos_);
        return;
      }
      ++match_length;
    }
    // A full-length match: the new position takes the old leaf's place, and
    // the old leaf points at its successor for later climbs.
    unsigned t = prev_[r];
    prev_[pos_] = static_cast<std::uint16_t>(t);
    next_[t] = static_cast<std::uint16_t>(pos_);
    t = next_[r];
    next_[pos_] = static_cast<std::uint16_t>(t);
    prev_[t] = static_cast<std::uint16_t>(pos_);
    parent_[pos_] = static_cast<std::uint16_t>(q);
    parent_[r] = 0;
    next_[r] = static_cast<std::uint16_t>(pos_);
  }

  std::uint8_t byte_at(unsigned i) const { return text_[i]; }
  unsigned position() const { return pos_; }

  unsigned match_length = 0;
  unsigned match_position = 0;
  std::uint64_t left = 0;  // input bytes not yet coded, from the current position on

 private:
  static unsigned hash(unsigned q, unsigned c) { return q + c * 16 + kLh5HashBase; }

  unsigned child(unsigned q, unsigned c) {
    unsigned r = next_[hash(q, c)];
    parent_[0] = static_cast<std::uint16_t>(q);  // stops the walk at the chain's end
    while (parent_[r] != q) r = next_[r];
    return r;
  }

  void make_child(unsigned q, unsigned c, unsigned r) {
    const unsigned h = hash(q, c);
    const unsigned t = next_[h];
    next_[h] = static_cast<std::uint16_t>(r);
    next_[r] = static_cast<std::uint16_t>(t);
    prev_[t] = static_cast<std::uint16_t>(r);
    prev_[r] = static_cast<std::uint16_t>(h);
    parent_[r] = static_cast<std::uint16_t>(q);
    ++child_count_[q];
  }

  void split(unsigned old) {
    const unsigned k = free_;
    free_ = next_[k];
    child_count_[k] = 0;
    unsigned t = prev_[old];
    prev_[k] = static_cast<std::uint16_t>(t);
    next_[t] = static_cast<std::uint16_t>(k);
    t = next_[old];
    next_[k] = static_cast<std::uint16_t>(t);
    prev_[t] = static_cast<std::uint16_t>(k);
    parent_[k] = parent_[old];
    level_[k] = static_cast<std::uint16_t>(match_length);
    position_[k] = static_cast<std::uint16_t>(pos_);
    make_child(k, text_[match_position + match_length], old);
    make_child(k, text_[pos_ + match_length], pos_);
  }

  unsigned unwrap(unsigned p) const { return p >= pos_ ? p - kLh5Dict : p; }

  // The leaf of the current position is the text 8192 bytes back.
  void remove() {
    if (parent_[pos_] == 0) return;
    unsigned r = prev_[pos_];
    unsigned s = next_[pos_];
    next_[r] = static_cast<std::uint16_t>(s);
    prev_[s] = static_cast<std::uint16_t>(r);
    r = parent_[pos_];
    parent_[pos_] = 0;
    if (r >= kLh5Dict || --child_count_[r] > 1) return;
    // r keeps one child: it goes, and that child takes its place.
    const unsigned t = unwrap(position_[r] & ~kLh5Pending);
    s = t;
    unsigned q = parent_[r];
    unsigned u = 0;
    while (((u = position_[q]) & kLh5Pending) != 0) {
      u = unwrap(u & ~kLh5Pending);
      s = std::max(s, u);
      position_[q] = static_cast<std::uint16_t>(s | kLh5Dict);
      q = parent_[q];
    }
    if (q < kLh5Dict) {
      u = unwrap(u);
      s = std::max(s, u);
      position_[q] = static_cast<std::uint16_t>(s | kLh5Dict | kLh5Pending);
    }
    s = child(r, text_[t + level_[r]]);
    unsigned a = prev_[s];
    unsigned b = next_[s];
    next_[a] = static_cast<std::uint16_t>(b);
    prev_[b] = static_cast<std::uint16_t>(a);
    a = prev_[r];
    next_[a] = static_cast<std::uint16_t>(s);
    prev_[s] = static_cast<std::uint16_t>(a);
    a = next_[r];
    prev_[a] = static_cast<std::uint16_t>(s);
    next_[s] = static_cast<std::uint16_t>(a);
    parent_[s] = parent_[r];
    parent_[r] = 0;
    next_[r] = static_cast<std::uint16_t>(free_);
    free_ = r;
  }

  ByteSpan input_;
  std::uint64_t fed_ = 0;
  unsigned pos_ = kLh5Dict;
  unsigned free_ = 1;
  std::array<std::uint8_t, kLh5Buffer> text_{};
  std::array<std::uint16_t, kLh5Dict + 256> level_{};
  std::array<std::uint16_t, kLh5Dict + 256> position_{};
  std::array<std::uint16_t, kLh5Dict + 256> child_count_{};
  std::array<std::uint16_t, 2 * kLh5Dict> parent_{};
  std::array<std::uint16_t, kLh5HashBase + kLh5Dict + 255 + 255 * 16 + 1> next_{};
  std::array<std::uint16_t, 2 * kLh5Dict> prev_{};
};

// The items of the block being filled, and the buffer space the original
// coder would have used for them: a flag byte per group of eight, one byte
// per literal and three per match.
class Lh5Blocks {
 public:
  void add(MsbBitWriter& out, Lh5Item item) {
    if (items_.size() % 8 == 0) {
      if (model_ >= kLh5ModelLimit) {
        lha_lh5_encode_block(out, items_);
        items_.clear();
        model_ = 0;
      }
      ++model_;
    }
    items_.push_back(item);
    model_ += item.symbol < 256 ? 1 : 3;
  }
  void finish(MsbBitWriter& out) { lha_lh5_encode_block(out, items_); }

 private:
  std::vector<Lh5Item> items_;
  unsigned model_ = 0;
};

}  // namespace
}  // namespace vq::pack::lha_lh5

namespace vq::pack {

PackResult<ByteVec> pack_lha_lh5(ByteSpan input) {
  using namespace lha_lh5;
  MsbBitWriter out;
  Lh5Blocks blocks;
  if (input.empty()) {
    blocks.finish(out);
    return out.finish();
  }
  auto trie = std::make_unique<Lh5Trie>(input);
  Lh5Trie& t = *trie;
  const auto cut = [&t] {
    if (t.match_length > t.left) t.match_length = static_cast<unsigned>(t.left);
  };
  t.insert();
  cut();
  while (t.left > 0) {
    const unsigned length = t.match_length;
    const unsigned from = t.match_position;
    const unsigned at = t.position();
    const std::uint8_t literal = t.byte_at(at);  // the advance may move the buffer
    t.advance();
    cut();
    if (length < 3 || t.match_length > length) {
      blocks.add(out, Lh5Item{literal, 0});
      continue;
    }
    blocks.add(out, Lh5Item{static_cast<std::uint16_t>(length + 253), static_cast<std::uint16_t>(at - from - 1)});
    for (unsigned k = 1; k < length; ++k) t.advance();
    cut();
  }
  blocks.finish(out);
  return out.finish();
}

}  // namespace vq::pack
