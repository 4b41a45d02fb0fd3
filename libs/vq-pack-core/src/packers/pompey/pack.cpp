#include <algorithm>
#include <bit>
#include <limits>
#include <vector>

#include "optimal/engine.hpp"
#include "packers/codec_support.hpp"
#include "packers/pompey/reference.hpp"
#include "vq/pack/packers/pompey.hpp"

namespace vq::pack {
namespace {

constexpr std::uint64_t kMaxDistance = 65535;
constexpr std::uint64_t kGreedyMaxLength = 255;
constexpr std::uint64_t kGreedyMaxRun = 65536;
constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

// A literal (length 1) or a copy of `length` bytes from `distance` bytes
// away in the direction the decoder has already written.
struct PompeyToken {
  std::uint64_t length = 1;
  std::uint64_t distance = 0;
  std::uint8_t byte = 0;
  bool repeats_previous = false;  // the literal equals the byte decoded before it
};

// The decoder's items in reading order: single bits and raw bytes.
class ItemList {
 public:
  void bit(unsigned b) { items_.push_back({false, static_cast<std::uint8_t>(b)}); ++bits_; }
  void bits(std::uint32_t value, unsigned count) {
    for (unsigned i = count; i-- > 0;) bit((value >> i) & 1u);
  }
  void raw(std::uint8_t b) { items_.push_back({true, b}); }
  // 00 and 4 bits, 01 and 8, 10 and 12, 11 and 16.
  void value(std::uint32_t v) {
    const unsigned p = v < 16 ? 0 : v < 256 ? 1 : v < 4096 ? 2 : 3;
    bits(p, 2);
    bits(v, 4 * p + 4);
  }

  // The marker byte with the first N mod 8 bits, then the items, each group
  // of eight bits as one byte where its first bit stands; reversed, so that
  // the decoder meets them from the end.
  ByteVec serialize() const {
    const std::uint64_t r = bits_ % 8;
    ByteVec out{static_cast<std::uint8_t>(1u << r)};
    std::uint64_t index = 0;
    std::size_t group = 0;
    for (const Item& it : items_) {
      if (it.raw) {
        out.push_back(it.value);
        continue;
      }
      if (index < r) {
        out[0] = static_cast<std::uint8_t>(out[0] | it.value << index);
      } else {
        const std::uint64_t j = index - r;
        if (j % 8 == 0) {
          group = out.size();
          out.push_back(0);
        }
        out[group] = static_cast<std::uint8_t>(out[group] | it.value << (j % 8));
      }
      ++index;
    }
    std::reverse(out.begin(), out.end());
    return out;
  }

 private:
  struct Item {
    bool raw;
    std::uint8_t value;
  };
  std::vector<Item> items_;
  std::uint64_t bits_ = 0;
};

void encode(ItemList& items, const PompeyToken& t, bool v19) {
  const unsigned f = v19 ? 1 : 0;
  if (t.length == 1) {
    const std::uint8_t b = t.byte;
    if (b == 0) {
      items.bits(0b11011, 5);
    } else if ((b & (b - 1)) == 0) {
      items.bits(0b1110, 4);
      items.bits(static_cast<std::uint32_t>(std::countr_zero(b)), 3);
    } else if (t.repeats_previous) {
      items.bits(0b1111, 4);
      items.bit(f);
      items.bits(0b11, 2);
    } else {
      items.bit(0);
      items.raw(b);
    }
    return;
  }
  const auto n = static_cast<std::uint32_t>(t.length);
  const auto d = static_cast<std::uint32_t>(t.distance);
  if (d == 1) {
    items.bits(0b10000, 5);
    items.value(n - 1);
  } else if (n == 2 && d < 256) {
    items.bits(0b101, 3);
    items.raw(static_cast<std::uint8_t>(d));
  } else if (n == 3 && d < 4096) {
    items.bits(0b110, 3);
    items.value(d);
  } else if (n == 4 && d < 4096) {
    items.bits(0b1111, 4);
    items.bit(f);
    items.value(d);
  } else if (n == 5) {
    items.bits(0b1111, 4);
    items.bit(1 - f);
    items.value(d);
  } else {
    items.bits(0b100, 3);
    if (n - 1 < 16) {
      items.bits(0b01, 2);
      items.bits(n - 1, 4);
    } else if (n - 1 < 64) {
      items.bits(0b10, 2);
      items.bits(n - 1, 6);
    } else {
      items.bits(0b11, 2);
      items.bits(n - 1, 8);
    }
    items.value(d);
  }
}

void put_be32(ByteVec& out, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The stream with its padding to an even length (in front or behind) and
// the trailer.
PackResult<ByteVec> finish_blob(ByteVec stream, bool pad_in_front, std::uint64_t input_len) {
  if (stream.size() % 2 != 0) stream.insert(pad_in_front ? stream.begin() : stream.end(), 0);
  if (stream.size() > std::numeric_limits<std::uint32_t>::max() - 12) return pack_failed("Pompey blob exceeds 4 GiB");
  put_be32(stream, static_cast<std::uint32_t>(stream.size() + 12));
  put_be32(stream, static_cast<std::uint32_t>(input_len));
  stream.insert(stream.end(), {'P', 'O', 'P', 'I'});
  return stream;
}

PackResult<void> check_input(ByteSpan input) {
  // The trailer keeps both lengths in 32 bits.
  if (input.size() > std::numeric_limits<std::uint32_t>::max() - 16) {
    return pack_failed("Pompey input exceeds 4 GiB");
  }
  return {};
}

// Bytes from `a` and `b` that agree, at most `most`. Runs of one byte are
// stepped over whole: when both positions start runs of the same byte, the
// shorter run ends the agreement unless both are equally long.
std::uint64_t common_length(ByteSpan in, const std::vector<std::uint32_t>& run, std::uint64_t a, std::uint64_t b,
                            std::uint64_t most) {
  std::uint64_t n = 0;
  if (in[a] == in[b]) {
    n = std::min<std::uint64_t>({run[a], run[b], most});
    if (run[a] != run[b] && n < most) return n;
  }
  while (n < most && in[a + n] == in[b + n]) ++n;
  return n;
}

// For every position, how many bytes from it on equal it.
std::vector<std::uint32_t> run_lengths(ByteSpan in) {
  std::vector<std::uint32_t> run(in.size(), 1);
  for (std::size_t i = in.size(); i-- > 1;) {
    if (in[i - 1] == in[i]) run[i - 1] = run[i] == kNone ? kNone : run[i] + 1;
  }
  return run;
}

std::vector<PompeyToken> parse_greedy(ByteSpan in) {
  const std::uint64_t n = in.size();
  const auto run = run_lengths(in);
  // The nearest later position with the same two bytes: only those can
  // give a match of two or more.
  std::vector<std::uint32_t> next(n, kNone);
  std::vector<std::uint32_t> head(65536, kNone);
  for (std::uint64_t i = n >= 2 ? n - 1 : 0; i-- > 0;) {
    const std::size_t key = static_cast<std::size_t>(in[i]) << 8 | in[i + 1];
    next[i] = head[key];
    head[key] = static_cast<std::uint32_t>(i);
  }
  std::vector<PompeyToken> tokens;
  std::uint64_t p = 0;
  while (p < n) {
    std::uint64_t best = 0;
    std::uint64_t best_d = 0;
    if (p + 1 < n) {
      for (std::uint64_t q = next[p]; q != kNone; q = next[q]) {
        const std::uint64_t d = q - p;
        if (d > kMaxDistance || d > n - p - 2) break;
        const std::uint64_t most = std::min(n - p - d - 1, d == 1 ? kGreedyMaxRun : kGreedyMaxLength);
        const std::uint64_t len = common_length(in, run, p, q, most);
        if (len > best) {
          best = len;
          best_d = d;
        }
        if (len >= kGreedyMaxLength || (d == 1 && len == most)) break;
      }
    }
    if (best >= 2) {
      tokens.push_back({best, best_d, 0, false});
      p += best;
    } else {
      tokens.push_back({1, 0, in[p], p + 1 < n && in[p + 1] == in[p]});
      ++p;
    }
  }
  return tokens;
}

// Every distance compared byte by byte, as the search is first laid out:
// the tokens the chained search must give.
std::vector<PompeyToken> parse_greedy_full_scan(ByteSpan in) {
  const std::uint64_t n = in.size();
  std::vector<PompeyToken> tokens;
  std::uint64_t p = 0;
  while (p < n) {
    std::uint64_t best = 0;
    std::uint64_t best_d = 0;
    for (std::uint64_t d = 1; p + 2 + d <= n && d <= kMaxDistance; ++d) {
      const std::uint64_t most = std::min(n - p - d - 1, d == 1 ? kGreedyMaxRun : kGreedyMaxLength);
      std::uint64_t len = 0;
      while (len < most && in[p + len] == in[p + d + len]) ++len;
      if (len > best) {
        best = len;
        best_d = d;
      }
      if (len >= kGreedyMaxLength || (d == 1 && len == most)) break;
    }
    if (best >= 2) {
      tokens.push_back({best, best_d, 0, false});
      p += best;
    } else {
      tokens.push_back({1, 0, in[p], p + 1 < n && in[p + 1] == in[p]});
      ++p;
    }
  }
  return tokens;
}

// The least-bit parse of the reversed input by the shared engine.
std::vector<PompeyToken> parse_optimal(ByteSpan r) {
  std::vector<PompeyToken> tokens;
  for (const ParseToken& t : optimal_parse_pompey(r, build_earlier_pair_chains(r))) {
    if (t.is_match) {
      tokens.push_back({t.length, t.distance, 0, false});
    } else {
      tokens.push_back({1, 0, t.byte, t.position > 0 && r[t.position - 1] == t.byte});
    }
  }
  return tokens;
}

}  // namespace

PackResult<ByteVec> pack_pompey(ByteSpan input, bool v19) {
  if (auto ok = check_input(input); !ok) return std::unexpected(ok.error());
  if (input.empty()) return finish_blob({}, false, 0);
  const auto tokens = parse_greedy(input);
  ItemList items;
  for (auto t = tokens.rbegin(); t != tokens.rend(); ++t) encode(items, *t, v19);
  return finish_blob(items.serialize(), false, input.size());
}

PackResult<ByteVec> pack_pompey_full_scan(ByteSpan input, bool v19) {
  if (auto ok = check_input(input); !ok) return std::unexpected(ok.error());
  if (input.empty()) return finish_blob({}, false, 0);
  const auto tokens = parse_greedy_full_scan(input);
  ItemList items;
  for (auto t = tokens.rbegin(); t != tokens.rend(); ++t) encode(items, *t, v19);
  return finish_blob(items.serialize(), false, input.size());
}

PackResult<ByteVec> pack_pompey_optimal(ByteSpan input, bool v19) {
  if (auto ok = check_input(input); !ok) return std::unexpected(ok.error());
  if (auto ok = check_optimal_parse_input(input.size(), "Pompey"); !ok) return std::unexpected(ok.error());
  if (input.empty()) return finish_blob({}, false, 0);
  const ByteVec reversed(input.rbegin(), input.rend());
  ItemList items;
  for (const PompeyToken& t : parse_optimal(reversed)) encode(items, t, v19);
  return finish_blob(items.serialize(), true, input.size());
}

}  // namespace vq::pack
