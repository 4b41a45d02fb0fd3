#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

#include "optimal/engine.hpp"
#include "optimal/match_support.hpp"
#include "packers/codec_support.hpp"
#include "packers/sentry/reference.hpp"
#include "packers/sentry/tables.hpp"
#include "vq/pack/packers/sentry.hpp"

namespace vq::pack {
namespace {

constexpr std::uint64_t kGreedyWindow = 8192;
constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

// In input order: a literal run of `length` bytes from `start`, or a copy
// of `length` bytes from `distance` bytes further on.
struct SentryToken {
  bool copy = false;
  std::uint64_t start = 0;
  std::uint32_t length = 0;
  std::uint32_t distance = 0;
};

// For every position, the nearest later position that starts with the same
// two bytes (kNone when there is none): a copy of 2 or more can only come
// from one of those.
std::vector<std::uint32_t> next_same_pair(ByteSpan in) {
  std::vector<std::uint32_t> next(in.size(), kNone);
  if (in.size() < 2) return next;
  std::vector<std::uint32_t> head(65536, kNone);
  for (std::size_t i = in.size() - 1; i-- > 0;) {
    const std::size_t key = static_cast<std::size_t>(in[i]) << 8 | in[i + 1];
    next[i] = head[key];
    head[key] = static_cast<std::uint32_t>(i);
  }
  return next;
}

bool copy_fits(std::uint64_t length, std::uint64_t distance) {
  if (length == 2) return distance <= 255;
  if (length <= 6) return distance <= 688;
  return distance <= 8992;
}

// Collects literal bytes into runs of at most 58.
class TokenList {
 public:
  void literal(std::uint64_t at) {
    if (run_len_ == 0) run_start_ = at;
    if (++run_len_ == kSentryMaxRun) close();
  }
  void copy(std::uint32_t length, std::uint32_t distance) {
    close();
    tokens_.push_back({true, 0, length, distance});
  }
  std::vector<SentryToken> finish() {
    close();
    return std::move(tokens_);
  }

 private:
  void close() {
    if (run_len_ > 0) tokens_.push_back({false, run_start_, run_len_, 0});
    run_len_ = 0;
  }
  std::vector<SentryToken> tokens_;
  std::uint64_t run_start_ = 0;
  std::uint32_t run_len_ = 0;
};

// The longest common extension of the input at i and at i + d, counted up
// to the byte before the last (the bound of every candidate), per distance
// remembered as the stretch it was last measured over: the bytes from a
// stretch's start to its end agree at that distance, and its end is a
// mismatch or the bound. The parse only moves forward, so a later query at
// the same distance that starts inside the stretch ends at its end, and the
// bytes of one stretch are never compared again. On runs and periodic data
// this turns the uncapped comparisons (n²/562 byte compares on zeros) into
// one pass per distance.
class StretchMemo {
 public:
  explicit StretchMemo(ByteSpan in) : in_(in), end_plus_one_(kGreedyWindow + 1, 0) {}

  std::uint64_t length(std::uint64_t i, std::uint64_t k) {
    const std::uint64_t d = k - i;
    std::uint64_t& end = end_plus_one_[d];
    if (end != 0 && i < end) return end - 1 - i;
    const std::uint64_t len = match_length_at(in_, i, k, in_.size() - 1 - k);
    end = i + len + 1;
    return len;
  }

 private:
  ByteSpan in_;
  std::vector<std::uint64_t> end_plus_one_;  // 0: not measured yet
};

// The greedy parse; `measure` gives the match length of positions i and k,
// at most the bound n - 1 - k.
template <typename Measure>
std::vector<SentryToken> parse_greedy_with(ByteSpan in, Measure&& measure) {
  const std::uint64_t n = in.size();
  const auto next = next_same_pair(in);
  TokenList list;
  std::uint64_t i = 0;
  while (i < n) {
    std::uint64_t best = 0;
    std::uint64_t best_k = 0;
    if (i + 1 < n) {
      const std::uint64_t last = std::min(n - 1, i + kGreedyWindow);
      for (std::uint64_t k = next[i]; k != kNone && k <= last; k = next[k]) {
        // Candidates further on may match fewer bytes still.
        const std::uint64_t most = n - 1 - k;
        if (most <= best) break;
        const std::uint64_t len = measure(i, k);
        if (len > best) {
          best = len;
          best_k = k;
        }
      }
    }
    if (best >= 2 && copy_fits(best, best_k - i)) {
      const auto length = static_cast<std::uint32_t>(std::min<std::uint64_t>(best, kSentryMaxCopy));
      list.copy(length, static_cast<std::uint32_t>(best_k - i));
      i += length;
    } else {
      list.literal(i);
      ++i;
    }
  }
  return list.finish();
}

std::vector<SentryToken> parse_greedy(ByteSpan in) {
  StretchMemo memo(in);
  return parse_greedy_with(in, [&memo](std::uint64_t i, std::uint64_t k) { return memo.length(i, k); });
}

// Every candidate compared afresh, byte by byte up to the bound.
std::vector<SentryToken> parse_greedy_full_compare(ByteSpan in) {
  return parse_greedy_with(
      in, [in](std::uint64_t i, std::uint64_t k) { return match_length_at(in, i, k, in.size() - 1 - k); });
}

// The least-bit parse of the shared engine, literal steps joined into runs.
std::vector<SentryToken> parse_optimal(ByteSpan in) {
  TokenList list;
  for (const ParseToken& t : optimal_parse_sentry(in, build_pair_chains(in))) {
    if (t.is_match) {
      list.copy(static_cast<std::uint32_t>(t.length), static_cast<std::uint32_t>(t.distance));
    } else {
      list.literal(t.position);
    }
  }
  return list.finish();
}

class BitList {
 public:
  void put(unsigned bit) { bits_.push_back(static_cast<std::uint8_t>(bit)); }
  void put(std::uint32_t value, unsigned count) {
    for (unsigned i = count; i-- > 0;) put((value >> i) & 1u);
  }
  PackResult<void> put_table(const SentryTable& table, std::uint32_t value) {
    for (unsigned k = 0; k < 4; ++k) {
      if (value >= table[k].base && value - table[k].base < (1u << table[k].bits)) {
        put(k, 2);
        put(value - table[k].base, table[k].bits);
        return {};
      }
    }
    return pack_failed("Sentry value is outside all table ranges");
  }
  void record(std::uint8_t byte) { bytes_.push_back({bits_.size(), byte}); }

  const std::vector<std::uint8_t>& bits() const { return bits_; }
  struct Recorded {
    std::uint64_t position;
    std::uint8_t byte;
  };
  const std::vector<Recorded>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bits_;
  std::vector<Recorded> bytes_;
};

PackResult<void> emit_copy(BitList& out, std::uint32_t n, std::uint32_t d) {
  out.put(1);
  if (n == 2) {
    out.put(0);
    out.put(d & 0xFF, 8);
    return {};
  }
  if (n == 3) {
    out.put(0b10, 2);
    return out.put_table(kSentryShortOffset, d);
  }
  if (n <= 6) {
    out.put(0b11, 2);
    out.put(n - 3, 2);
    return out.put_table(kSentryShortOffset, d);
  }
  out.put(0b1100, 4);
  if (auto ok = out.put_table(kSentryLongLength, n - 1); !ok) return ok;
  return out.put_table(kSentryLongOffset, d);
}

PackResult<void> emit_run(BitList& out, ByteSpan in, const SentryToken& t) {
  const std::uint32_t c = t.length;
  if (c == 1) {
    out.put(0b00, 2);
  } else if (c == 2) {
    out.put(0b010, 3);
  } else if (c <= 5) {
    out.put(0b011, 3);
    out.put(c - 2, 2);
  } else if (c <= 12) {
    out.put(0b01100, 5);
    out.put(c - 5, 3);
  } else if (c <= 27) {
    out.put(0b01100000, 8);
    out.put(c - 12, 4);
  } else if (c <= kSentryMaxRun) {
    out.put(0b011000000000, 12);
    out.put(c - 27, 5);
  } else {
    return pack_failed("Sentry literal run exceeds 58 bytes");
  }
  for (std::uint32_t k = c; k-- > 0;) out.record(in[t.start + k]);
  return {};
}

void put_le32(ByteVec& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

PackResult<ByteVec> emit_sentry_stream(ByteSpan in, const std::vector<SentryToken>& tokens, bool data_stream,
                                       std::string_view magic) {
  BitList list;
  if (data_stream) list.put(0b11, 2);
  for (auto t = tokens.rbegin(); t != tokens.rend(); ++t) {
    auto ok = t->copy ? emit_copy(list, t->length, t->distance) : emit_run(list, in, *t);
    if (!ok) return std::unexpected(ok.error());
  }
  const auto& bits = list.bits();
  const std::uint64_t total = bits.size();
  // Word 0 holds 30 bits above its end marker at bit 1; the others 32 each.
  std::vector<std::uint64_t> word_pos{0};
  while (30 + 32 * (word_pos.size() - 1) < total) word_pos.push_back(30 + 32 * (word_pos.size() - 1));
  const auto word_at = [&](std::size_t m) {
    const std::uint64_t from = word_pos[m];
    const std::uint64_t width = m == 0 ? 30 : 32;
    std::uint32_t w = m == 0 ? 2u : 0u;
    for (std::uint64_t b = 0; b < width && from + b < total; ++b) {
      if (bits[from + b] != 0) w |= 1u << (31 - b);
    }
    return w;
  };
  const auto& recorded = list.bytes();
  const std::size_t body_len = 4 * word_pos.size() + recorded.size();
  ByteVec out(body_len + (data_stream ? 8 : 0), 0);
  // Items in reading order, a byte before a word of the same position, are
  // laid from the body's end toward its start.
  std::size_t cursor = body_len;
  std::size_t w = 0;
  std::size_t r = 0;
  while (w < word_pos.size() || r < recorded.size()) {
    if (r < recorded.size() && (w == word_pos.size() || recorded[r].position <= word_pos[w])) {
      out[--cursor] = recorded[r++].byte;
    } else {
      cursor -= 4;
      put_le32(out, cursor, word_at(w++));
    }
  }
  if (data_stream) {
    put_le32(out, body_len, static_cast<std::uint32_t>(in.size()));
    std::copy(magic.begin(), magic.end(), out.begin() + static_cast<std::ptrdiff_t>(body_len + 4));
  }
  return out;
}

PackResult<void> check_input(ByteSpan input) {
  if (input.empty()) return pack_failed("Sentry data pack does not accept empty input");
  // The trailer and the program loader keep the length in 32 bits.
  if (input.size() > std::numeric_limits<std::uint32_t>::max()) return pack_failed("Sentry input exceeds 4 GiB");
  return {};
}

}  // namespace

PackResult<ByteVec> pack_sentry(ByteSpan input, bool data_stream, std::string_view magic) {
  if (auto ok = check_input(input); !ok) return std::unexpected(ok.error());
  return emit_sentry_stream(input, parse_greedy(input), data_stream, magic);
}

PackResult<ByteVec> pack_sentry_full_compare(ByteSpan input, bool data_stream, std::string_view magic) {
  if (auto ok = check_input(input); !ok) return std::unexpected(ok.error());
  return emit_sentry_stream(input, parse_greedy_full_compare(input), data_stream, magic);
}

PackResult<ByteVec> pack_sentry_optimal(ByteSpan input, std::string_view magic) {
  if (auto ok = check_input(input); !ok) return std::unexpected(ok.error());
  if (auto ok = check_optimal_parse_input(input.size(), "Sentry"); !ok) return std::unexpected(ok.error());
  return emit_sentry_stream(input, parse_optimal(input), true, magic);
}

}  // namespace vq::pack
