// The Speed Packer 3 command stream and its greedy parse. The parse runs
// forward over the input, but every match copies from later bytes, which
// the backward depacker has produced by then. The command stream records
// each position's literal, delta or match; the table candidates and the
// stream encoder turn it into containers.
#include <algorithm>
#include <cstddef>

#include "optimal/match_support.hpp"
#include "packers/codec_support.hpp"
#include "packers/speed3/pack_internals.hpp"

namespace vq::pack {
namespace {

// Offsets into a block are stored as std::uint16_t, so the longest block, with offsets 0 to 32766,
// still fits its entries.
constexpr std::uint64_t kSpeed3BlockSpan = 32767;

// Distance classes of matches of 3 bytes and more, and of 2 bytes.
constexpr std::uint32_t kSpeed3WideBase[8] = {0, 32, 96, 352, 864, 1888, 3936, 8032};
// The tables hold the first value of each class, and the value is the distance less one. Every
// base is a multiple of 16, so the low four bits of a value equal those of its offset in the
// class; the emitters' nibble_hist[v & 15] relies on that.
constexpr std::uint32_t kSpeed3PairBase[4] = {0, 16, 48, 112};

// The last class has no upper bound here. A distance of 101 gives v = 100, which falls in class 2
// (96 to 351) with offset 4.
std::uint32_t speed3_wide_class(std::uint32_t v) {
  std::uint32_t k = 0;
  while (k < 7 && v >= kSpeed3WideBase[k + 1]) ++k;
  return k;
}

std::uint32_t speed3_pair_class(std::uint32_t v) {
  std::uint32_t k = 0;
  while (k < 3 && v >= kSpeed3PairBase[k + 1]) ++k;
  return k;
}

std::unexpected<PackError> speed3_no_slot() { return pack_failed("Speed3 literal accumulator has no slot"); }

// The low bit of a literal into the accumulator; a full one goes to the slot.
PackResult<void> speed3_literal_bit(Speed3ParseState& s, unsigned bit) {
  // An accumulator of 1 is empty: that 1 is a marker which moves up with each bit. After seven
  // bits it stands at 0x80, and the eighth shift drops it from the byte, leaving eight literal
  // bits, the earliest one highest.
  if ((s.acc & 0x80) != 0) {
    if (!s.slot) return speed3_no_slot();
    s.commands[*s.slot] = static_cast<std::uint8_t>((s.acc << 1) | bit);
    s.acc = 1;
    return {};
  }
  s.acc = static_cast<std::uint8_t>((s.acc << 1) | bit);
  return {};
}

// The command byte holds the upper seven bits of the literal. The first literal of each group of
// eight is followed by a zero byte, filled in once the group's low bits are known; 0x41 gives 0xA0
// and the bit 1. The slot is an index, since a pointer would not survive growth of the vector.
PackResult<void> speed3_literal_command(Speed3ParseState& s, std::uint8_t x) {
  s.commands.push_back(static_cast<std::uint8_t>(0x80 + (x >> 1)));
  if (s.acc == 1) {
    s.commands.push_back(0);
    s.slot = s.commands.size() - 1;
  }
  return speed3_literal_bit(s, x & 1u);
}

// The delta test: the byte is its successor plus -8 to +7.
std::uint32_t speed3_delta_code(const Speed3ParseState& s, std::uint64_t i) {
  // The cast wraps modulo 256, so 0xFF followed by 0x01 is a difference of 2 and gives code 9.
  // Codes above 15 mean that no delta fits.
  return static_cast<std::uint8_t>(s.work[i + 1] - s.work[i] + 7);
}

class Speed3Greedy {
 public:
  explicit Speed3Greedy(Speed3ParseState& s) : s_(s), n_(s.n), run_(s.n + 1, 0) {
    // The equal bytes from each position on; the guard differs from the
    // last byte, so every run ends inside the input.
    for (std::size_t i = n_; i-- > 0;) run_[i] = s_.work[i] == s_.work[i + 1] ? run_[i + 1] + 1 : 1;
  }

  PackResult<void> run() {
    ByteSpan d = s_.work;
    if (auto r = speed3_emit_first_literal(s_, d[0]); !r) return r;
    speed3_build_block_index(s_, 0);
    std::uint64_t i = 1;
    // The test of n_ keeps n_ - 2 from wrapping. No command covers the last input byte: a source
    // lies after i and ends within the input, so a match ends at least one byte before it.
    while (n_ >= 2 && i < n_ - 2) {
      if (i - s_.block_start >= kSpeed3Reach) speed3_build_block_index(s_, i);
      const std::uint64_t bs = s_.block_start;
      const std::size_t key = (std::size_t{d[i]} << 8) | d[i + 1];
      const std::size_t end = s_.bucket_start[key + 1];
      // Entries in a bucket ascend and i only grows, so the cursor never has to go back; it skips
      // positions that earlier matches have covered.
      std::size_t at = s_.cursor[key];
      const auto rel = static_cast<std::uint16_t>(i - bs);
      while (at < end && s_.entries[at] < rel) ++at;
      if (at == end || s_.entries[at] != rel) return pack_failed("Speed3 hash chain lost the current position");
      // From here on the bucket holds later positions only, nearest first, which is what a copy
      // from later bytes needs.
      s_.cursor[key] = static_cast<std::uint32_t>(at + 1);
      const std::size_t first = at + 1;
      if (first == end) {
        if (auto r = speed3_emit_delta_or_literal(s_, i); !r) return r;
        ++i;
        continue;
      }

      std::optional<Speed3Match> chosen;
      const std::uint64_t cap = kSpeed3MaxLength;
      // A run can always copy from the next byte, but its final byte must then stay as the source:
      // a run of 10 gives length 9. The loop looks for another place with the whole run, which
      // gains at least that byte.
      if (i + 7 <= n_ && run_[i] >= 7) {
        const std::uint64_t r = std::min<std::uint64_t>(run_[i] - 1, cap);
        for (std::size_t k = first; k < end; ++k) {
          const std::uint64_t c = bs + s_.entries[k];
          if (c - i > kSpeed3Reach) break;
          // Bytes i to i + r are all the run's byte; so must those at c be.
          if (c + r + 1 > n_ || run_[c] < r + 1 || d[c] != d[i]) continue;
          const std::uint64_t m = match_length_at(d.first(n_), i, c, std::min({n_ - i, n_ - c, cap}));
          chosen = speed3_extend_match(s_, i, bs, k + 1, end, {c, std::min(std::max(r + 1, m), cap)});
          break;
        }
        if (!chosen) chosen = Speed3Match{i + 1, r};
      } else {
        for (std::size_t k = first; k < end; ++k) {
          const std::uint64_t c = bs + s_.entries[k];
          if (c - i > kSpeed3Reach) break;
          // The bucket already guarantees two equal bytes, so testing the third rejects pairs
          // before the full comparison.
          if (c + 3 > n_ || d[c + 2] != d[i + 2]) continue;
          const std::uint64_t m = match_length_at(d.first(n_), i, c, std::min({n_ - i, n_ - c, cap}));
          chosen = speed3_extend_match(s_, i, bs, k + 1, end, {c, std::clamp<std::uint64_t>(m, 3, cap)});
          break;
        }
        if (!chosen) {
          // Only a pair recurs within reach or in this block. The gate limits how far a two-byte
          // match may go; its offset is a single byte, which holds distances up to 368 (112 + 255
          // + 1).
          const std::uint64_t nearest = bs + s_.entries[first] - i;
          if (nearest <= s_.gate) {
            speed3_emit_short_match(s_, static_cast<std::uint32_t>(nearest - 1));
            i += 2;
          } else {
            if (auto r = speed3_emit_delta_or_literal(s_, i); !r) return r;
            ++i;
          }
          continue;
        }
      }
      if (chosen->source <= i) return pack_failed("Speed3 match distance underflows");
      speed3_emit_match(s_, chosen->length, static_cast<std::uint32_t>(chosen->source - i - 1));
      i += chosen->length;
    }
    // The last positions before the final byte become plain literals, without the delta test.
    for (; i + 1 < n_; ++i) {
      if (auto r = speed3_emit_literal(s_, d[i]); !r) return r;
    }
    return speed3_store_pending_literals(s_);
  }

 private:
  Speed3ParseState& s_;
  std::uint64_t n_;
  std::vector<std::uint32_t> run_;
};

}  // namespace

PackResult<Speed3ParseState> speed3_parse_state_new(ByteSpan input, std::uint64_t gate) {
  if (input.size() < 2) return pack_failed("Speed3 3_0 pack requires at least two bytes");
  if (input.size() > 0xFFFFFFFEu) return pack_failed("speed3 input exceeds its 32-bit length field");
  Speed3ParseState s;
  s.work.assign(input.begin(), input.end());
  // The complement always differs from the last byte. It also gives the run count and the delta
  // test a successor to read at the last position.
  s.work.push_back(static_cast<std::uint8_t>(~input.back()));
  s.n = input.size();
  s.gate = gate;
  s.bucket_start.assign(65537, 0);
  s.cursor.assign(65536, 0);
  s.command_hist.assign(kSpeed3CommandBytes, 0);
  return s;
}

// A counting sort of the block's positions by byte pair. Counts go in at key + 1, so after
// summing, bucket_start[key] and bucket_start[key + 1] bound a bucket. Filling in input order
// keeps each bucket ascending, which the parse and its early breaks depend on.
void speed3_build_block_index(Speed3ParseState& s, std::uint64_t block_start) {
  s.block_start = block_start;
  // The last input byte starts no pair. block_start must be below n, or the subtraction wraps.
  const std::uint64_t m = std::min(s.n - 1 - block_start, kSpeed3BlockSpan);
  std::fill(s.bucket_start.begin(), s.bucket_start.end(), 0);
  const auto key = [&](std::uint64_t j) { return (std::size_t{s.work[j]} << 8) | s.work[j + 1]; };
  for (std::uint64_t j = block_start; j < block_start + m; ++j) ++s.bucket_start[key(j) + 1];
  for (std::size_t k = 1; k < s.bucket_start.size(); ++k) s.bucket_start[k] += s.bucket_start[k - 1];
  std::copy(s.bucket_start.begin(), s.bucket_start.end() - 1, s.cursor.begin());
  s.entries.resize(static_cast<std::size_t>(m));
  for (std::uint64_t j = block_start; j < block_start + m; ++j) {
    s.entries[s.cursor[key(j)]++] = static_cast<std::uint16_t>(j - block_start);
  }
  // Filling left each cursor at the end of its bucket; the parse needs them back at the start.
  std::copy(s.bucket_start.begin(), s.bucket_start.end() - 1, s.cursor.begin());
}

// The first byte is left out of literal_count and literal_hist.
PackResult<void> speed3_emit_first_literal(Speed3ParseState& s, std::uint8_t x) { return speed3_literal_command(s, x); }

PackResult<void> speed3_emit_literal(Speed3ParseState& s, std::uint8_t x) {
  ++s.literal_count;
  ++s.literal_hist[x];
  return speed3_literal_command(s, x);
}

PackResult<void> speed3_emit_delta_or_literal(Speed3ParseState& s, std::uint64_t i) {
  const std::uint32_t c = speed3_delta_code(s, i);
  if (c > 15) return speed3_emit_literal(s, s.work[i]);
  // Delta commands are odd, 1 to 31, and so stay apart from the even match commands and from
  // literals, which start at 0x80. The byte itself follows in full.
  s.commands.push_back(static_cast<std::uint8_t>(2 * c + 1));
  s.commands.push_back(s.work[i]);
  ++s.delta_count;
  ++s.delta_hist[s.work[i]];
  return {};
}

void speed3_emit_short_match(Speed3ParseState& s, std::uint32_t v) {
  ++s.nibble_hist[v & 15];
  const std::uint32_t k = speed3_pair_class(v);
  const auto first = static_cast<std::uint8_t>(0x70 + 2 * k);
  s.commands.push_back(first);
  s.commands.push_back(static_cast<std::uint8_t>(v - kSpeed3PairBase[k]));
  ++s.command_hist[first];
}

// Length 10 at distance 101 has v = 100 and gives 0x64, 0, 4, 3: length class 6 with distance
// class 2, a two-byte offset, then length less 7.
void speed3_emit_match(Speed3ParseState& s, std::uint64_t length, std::uint32_t v) {
  ++s.nibble_hist[v & 15];
  const std::uint32_t k = speed3_wide_class(v);
  const std::uint32_t length_class = length <= 7 ? static_cast<std::uint32_t>(length - 2) : 6;
  const auto first = static_cast<std::uint8_t>((length_class << 4) + (k << 1));
  const std::uint32_t q = v - kSpeed3WideBase[k];
  s.commands.insert(s.commands.end(), {first, static_cast<std::uint8_t>(q >> 8), static_cast<std::uint8_t>(q)});
  if (length >= 8) {
    const std::uint64_t ext = length - 7;
    if (length <= 262) {
      s.commands.push_back(static_cast<std::uint8_t>(ext));
    } else {
      // The one-byte form holds 1 to 255, so a zero can announce a 16-bit extension; length 263
      // gives 0, 1, 0.
      s.commands.insert(s.commands.end(), {0, static_cast<std::uint8_t>(ext >> 8), static_cast<std::uint8_t>(ext)});
    }
  }
  ++s.command_hist[first];
}

PackResult<void> speed3_store_pending_literals(Speed3ParseState& s) {
  if (s.acc == 1) return {};
  if (!s.slot) return speed3_no_slot();
  // Shifting the marker to bit 8 aligns a partial group to the top and pads it with zeros: 1101
  // holds the bits 101 and becomes 0xA0. The accumulator must not be zero, or the loop would not
  // end.
  unsigned acc = s.acc;
  while ((acc & 0x100) == 0) acc <<= 1;
  s.commands[*s.slot] = static_cast<std::uint8_t>(acc);
  s.acc = 1;
  return {};
}

// Only a strictly longer match replaces the current one, so the nearest source wins a tie.
Speed3Match speed3_extend_match(const Speed3ParseState& s, std::uint64_t i, std::uint64_t bs, std::size_t index,
                                std::size_t end, Speed3Match current) {
  const ByteSpan d = ByteSpan(s.work).first(s.n);
  const std::uint64_t n = s.n;
  for (std::size_t k = index; k < end && current.length < kSpeed3MaxLength; ++k) {
    const std::uint64_t c = bs + s.entries[k];
    if (c - i > kSpeed3Reach) break;
    const std::uint64_t l = current.length;
    // A candidate can only be longer if it agrees at the byte just past the current length, so
    // that byte is tested first.
    if (c + l + 1 > n || d[c + l] != d[i + l]) continue;
    const std::uint64_t m = match_length_at(d, i, c, std::min({n - i, n - c, kSpeed3MaxLength}));
    if (m < l + 1) continue;
    current = {c, std::min(m, kSpeed3MaxLength)};
  }
  return current;
}

// Each 8 bytes are four big-endian words, one per bit plane, and become 16 four-bit pixels with
// the first word as the highest bit. A first word of 0xFF00 and three zero words give four bytes
// of 0x88 and four of 0. A remainder under 8 bytes is copied unchanged.
ByteVec speed3_low_res_forward(ByteSpan in) {
  ByteVec out(in.begin(), in.end());
  for (std::size_t g = 0; g + 8 <= in.size(); g += 8) {
    std::uint16_t w[4];
    for (unsigned p = 0; p < 4; ++p) w[p] = static_cast<std::uint16_t>((in[g + 2 * p] << 8) | in[g + 2 * p + 1]);
    for (unsigned k = 0; k < 8; ++k) {
      unsigned pair = 0;
      for (unsigned pixel = 2 * k; pixel < 2 * k + 2; ++pixel) {
        unsigned nibble = 0;
        for (unsigned p = 0; p < 4; ++p) nibble = (nibble << 1) | ((w[p] >> (15 - pixel)) & 1u);
        pair = (pair << 4) | nibble;
      }
      out[g + k] = static_cast<std::uint8_t>(pair);
    }
  }
  return out;
}

// The state must be fresh, as the parse starts at position 0 and appends to its commands.
PackResult<void> speed3_parse_greedy(Speed3ParseState& state) { return Speed3Greedy(state).run(); }

PackResult<ByteVec> pack_speed3_v30_greedy(ByteSpan input, std::uint64_t gate, bool transform) {
  auto state = speed3_parse_state_new(input, gate);
  if (!state) return std::unexpected(std::move(state.error()));
  if (auto r = speed3_parse_greedy(*state); !r) return std::unexpected(std::move(r.error()));
  return speed3_encode_best(*state, input, transform, Speed3Choice::by_estimate);
}

PackResult<ByteVec> pack_speed3_v30_options(ByteSpan input, const Speed3Options& options) {
  const std::uint64_t gate = options.seq2 ? kSpeed3GateSeq2 : kSpeed3Gate;
  if (!options.low_res_block) return pack_speed3_v30_greedy(input, gate, false);
  const ByteVec planes = speed3_low_res_forward(input);
  // The flag tells the encoder that its input is already rearranged; the parse and the encoder
  // must both see the same bytes.
  return pack_speed3_v30_greedy(planes, gate, true);
}

PackResult<ByteVec> pack_speed3_v30_optimal_options(ByteSpan input, const Speed3Options& options) {
  const std::uint64_t gate = options.seq2 ? kSpeed3GateSeq2 : kSpeed3Gate;
  if (!options.low_res_block) return pack_speed3_v30_optimal(input, gate, false);
  const ByteVec planes = speed3_low_res_forward(input);
  return pack_speed3_v30_optimal(planes, gate, true);
}

}  // namespace vq::pack
