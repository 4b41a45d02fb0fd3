#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "packers/codec_support.hpp"
#include "packers/lz4/loader_text.hpp"
#include "packers/single/frame_support.hpp"
#include "vq/pack/packers/short_header_families.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/prg_stubs.hpp"

// LZ4 1.0 packing: a greedy parse over a one-entry hash table and a cost
// parse over hash chains, both writing sequences of the published block
// format into the "LZ41" container; and the self-extracting program.
namespace vq::pack {
namespace {

constexpr std::uint64_t kLz4Window = 65535;
constexpr std::uint32_t kLz4Unreached = 0xFFFFFFFFu;

// The four bytes from i as a little-endian word; callers keep i + 4 within
// the input.
std::uint32_t lz4_word(const std::uint8_t* at) {
  std::uint32_t v = 0;
  std::memcpy(&v, at, 4);
  if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
  return v;
}

std::uint32_t lz4_hash(ByteSpan in, std::uint64_t i) { return (lz4_word(in.data() + i) * 0x9E3779B1u) >> 16; }

// Bytes from `from` and `at` that agree, up to `most`: eight at a time, the
// first that differs found from the lowest set bit of the two words' xor.
inline std::uint64_t lz4_agreeing(ByteSpan in, std::uint64_t from, std::uint64_t at, std::uint64_t most) {
  const std::uint8_t* a = in.data() + from;
  const std::uint8_t* b = in.data() + at;
  const auto word = [](const std::uint8_t* p) {
    std::uint64_t v = 0;
    std::memcpy(&v, p, 8);
    return v;
  };
  const auto first_difference = [](std::uint64_t diff) {
    const int bits = std::endian::native == std::endian::little ? std::countr_zero(diff) : std::countl_zero(diff);
    return static_cast<std::uint64_t>(bits / 8);
  };
  std::uint64_t k = 0;
  // Most matches end within their first 16 bytes; past them, a long one is
  // compared 32 bytes a step until a step differs, which the word loop then
  // places.
  for (int w = 0; w < 2 && k + 8 <= most; ++w, k += 8) {
    if (const std::uint64_t diff = word(a + k) ^ word(b + k); diff != 0) return k + first_difference(diff);
  }
  while (k + 32 <= most && ((word(a + k) ^ word(b + k)) | (word(a + k + 8) ^ word(b + k + 8)) |
                            (word(a + k + 16) ^ word(b + k + 16)) | (word(a + k + 24) ^ word(b + k + 24))) == 0) {
    k += 32;
  }
  for (; k + 8 <= most; k += 8) {
    if (const std::uint64_t diff = word(a + k) ^ word(b + k); diff != 0) return k + first_difference(diff);
  }
  while (k < most && a[k] == b[k]) ++k;
  return k;
}

// The most bytes one sequence of `literals` literals and a match of
// `match_len` bytes takes.
std::uint64_t lz4_sequence_room(std::uint64_t literals, std::uint64_t match_len) {
  return 1 + (literals / 255 + 1) + literals + 2 + (match_len / 255 + 1);
}

std::uint8_t* put_lz4_extension(std::uint64_t rest, std::uint8_t* to) {
  if (rest >= 255) {
    const std::uint64_t full = rest / 255;
    std::memset(to, 255, static_cast<std::size_t>(full));
    to += full;
    rest -= full * 255;
  }
  *to++ = static_cast<std::uint8_t>(rest);
  return to;
}

// The token and the literal count's extension bytes of a sequence.
std::uint8_t* put_lz4_head(std::uint64_t count, std::uint64_t match_len, std::uint8_t* to) {
  const std::uint64_t high = std::min<std::uint64_t>(count, 15);
  const std::uint64_t low = match_len == 0 ? 0 : (match_len >= 4 && match_len <= 18 ? match_len - 4 : 15);
  *to++ = static_cast<std::uint8_t>(high << 4 | low);
  if (count >= 15) to = put_lz4_extension(count - 15, to);
  return to;
}

// The distance and the match length's extension bytes (none for a sequence
// without a match).
std::uint8_t* put_lz4_match(std::uint64_t match_len, std::uint32_t distance, std::uint8_t* to) {
  if (match_len <= 3) return to;
  *to++ = static_cast<std::uint8_t>(distance & 0xFF);
  *to++ = static_cast<std::uint8_t>(distance >> 8 & 0xFF);
  if (match_len >= 19) to = put_lz4_extension(match_len - 19, to);
  return to;
}

// One sequence written at `to`, which has room for it (`lz4_sequence_room`);
// answers where it ends.
std::uint8_t* put_lz4_sequence(ByteSpan literals, std::uint64_t match_len, std::uint32_t distance, std::uint8_t* to) {
  to = put_lz4_head(literals.size(), match_len, to);
  if (!literals.empty()) std::memcpy(to, literals.data(), literals.size());
  return put_lz4_match(match_len, distance, to + literals.size());
}

// Past 64 probes without a match, the step between probes grows by one
// every 64 more (as the lz4 tool's fast level does): a stretch that does not
// compress is crossed in a few probes instead of one a byte.
constexpr unsigned kLz4SkipTrigger = 6;

// Writes the greedy parse's sequences at the end of `out`, grown as they
// come: a short literal run goes in one 16-byte copy into room kept free past
// it, a long one is appended from the input as it is (never cleared first),
// so an input that packs small clears little and one that does not is
// copied once.
class Lz4GreedyWriter {
 public:
  static constexpr std::size_t kSlack = 16;
  static constexpr std::uint64_t kLongRun = 4096;

  Lz4GreedyWriter(ByteVec& out, const std::uint8_t* in_end) : out_(out), in_end_(in_end), at_(out.size()) {}

  // Most sequences: fewer than 15 literals and a match of 4 to 18 bytes, a
  // token, one 16-byte copy and the distance.
  [[gnu::always_inline]] void put(ByteSpan literals, std::uint64_t match_len, std::uint32_t distance) {
    const std::uint64_t count = literals.size();
    if (count < 15 && match_len >= 4 && match_len <= 18 && in_end_ - literals.data() >= 16 &&
        out_.size() - at_ >= 3 + 16) {
      std::uint8_t* to = out_.data() + at_;
      *to++ = static_cast<std::uint8_t>(count << 4 | (match_len - 4));
      std::memcpy(to, literals.data(), 16);
      to += count;
      *to++ = static_cast<std::uint8_t>(distance & 0xFF);
      *to++ = static_cast<std::uint8_t>(distance >> 8 & 0xFF);
      at_ = static_cast<std::size_t>(to - out_.data());
      return;
    }
    put_any(literals, match_len, distance);
  }

  [[gnu::noinline]] void put_any(ByteSpan literals, std::uint64_t match_len, std::uint32_t distance) {
    const std::uint64_t count = literals.size();
    if (count > kLongRun) {
      room(count / 255 + 2 + kSlack);
      at_ = static_cast<std::size_t>(put_lz4_head(count, match_len, out_.data() + at_) - out_.data());
      out_.resize(at_);
      out_.insert(out_.end(), literals.begin(), literals.end());
      at_ = out_.size();
    } else {
      room(lz4_sequence_room(count, 0) + kSlack);
      std::uint8_t* to = put_lz4_head(count, match_len, out_.data() + at_);
      if (count <= 16 && in_end_ - literals.data() >= 16) {
        std::memcpy(to, literals.data(), 16);
      } else {
        std::memcpy(to, literals.data(), static_cast<std::size_t>(count));
      }
      at_ = static_cast<std::size_t>(to + count - out_.data());
    }
    room(match_len / 255 + 3);
    at_ = static_cast<std::size_t>(put_lz4_match(match_len, distance, out_.data() + at_) - out_.data());
  }

  void finish() { out_.resize(at_); }

 private:
  // At least `need` bytes from `at_` on, growing by half (within what is
  // reserved) at least.
  void room(std::uint64_t need) {
    if (out_.size() - at_ >= need) return;
    const std::uint64_t more = std::min<std::uint64_t>(at_ + at_ / 2 + 4096, out_.capacity());
    out_.resize(static_cast<std::size_t>(std::max<std::uint64_t>(at_ + need, more)));
  }

  ByteVec& out_;
  const std::uint8_t* in_end_;
  std::size_t at_;
};

void lz4_greedy_sequences(ByteSpan in, ByteVec& out) {
  const std::uint64_t n = in.size();
  if (n < 12) {
    emit_lz4_sequence(in, 0, 0, out);
    return;
  }
  const std::uint8_t* const base = in.data();
  Lz4GreedyWriter writer(out, base + n);
  // A match starts at n - 12 at the latest and ends 5 bytes before the end.
  const std::uint64_t last = n - 12;
  const auto hash_at = [&](std::uint64_t i) { return (lz4_word(base + i) * 0x9E3779B1u) >> 16; };
  // Position 0 reads as an empty slot, so it is never a match source; every
  // other entry is a position probed before the one that reads it.
  std::vector<std::uint32_t> table(65536, 0);
  std::uint64_t anchor = 0;
  while (anchor <= last) {
    bool matched = false;
    std::uint64_t misses = 0;
    std::uint64_t j = anchor;
    std::uint32_t h = hash_at(j);
    for (;;) {
      const std::uint64_t c = table[h];
      table[h] = static_cast<std::uint32_t>(j);  // the input is below 4 GiB
      // The next probe's slot is fetched while this one is compared.
      const std::uint64_t next = std::min(j + 1 + (misses++ >> kLz4SkipTrigger), last);
      const std::uint32_t next_h = hash_at(next);
      __builtin_prefetch(&table[next_h]);
      if (c != 0 && j - c <= kLz4Window && lz4_word(base + c) == lz4_word(base + j)) {
        // At least 7 bytes lie between j + 4 and the last 5.
        const std::uint64_t k = 4 + lz4_agreeing(in, c + 4, j + 4, n - 9 - j);
        writer.put(in.subspan(anchor, j - anchor), k, static_cast<std::uint32_t>(j - c));
        anchor = j + k;
        matched = true;
        break;
      }
      if (j == last) break;
      j = next;
      h = next_h;
    }
    if (!matched) break;
  }
  writer.put(in.subspan(anchor), 0, 0);
  writer.finish();
}

struct Lz4CostEntry {
  std::uint64_t prev = 0;
  std::uint64_t distance = 0;
  std::uint32_t cost = kLz4Unreached;
  std::uint8_t kind = 0;  // 0 literal, 1 match
};

// A candidate's count at the position before, for the same distance: on a
// run it gives the next count without comparing again (one less, as the
// match starts a byte later and still ends at the same mismatch or at the
// same bound).
struct Lz4CountMemo {
  std::uint64_t at = ~std::uint64_t{0};
  std::uint64_t count = 0;
};

void lz4_optimal_sequences(ByteSpan in, bool reuse_counts, ByteVec& out) {
  const std::uint64_t n = in.size();
  std::vector<std::int64_t> head(65536, -1);
  std::vector<std::int64_t> chain(n, -1);
  for (std::uint64_t u = 0; u + 4 <= n; ++u) {
    const std::uint32_t h = lz4_hash(in, u);
    chain[u] = head[h];
    head[h] = static_cast<std::int64_t>(u);
  }
  std::vector<Lz4CostEntry> costs(n + 1);
  costs[0].cost = 0;
  std::vector<Lz4CountMemo> memo(reuse_counts ? kLz4Window + 1 : 0);
  const auto offer = [&](std::uint64_t to, std::uint64_t from, std::uint64_t distance, std::uint64_t cost) {
    if (cost < costs[to].cost) costs[to] = Lz4CostEntry{from, distance, static_cast<std::uint32_t>(cost), 1};
  };
  for (std::uint64_t v = 0; v < n; ++v) {
    const std::uint64_t w = costs[v].cost;
    if (w == kLz4Unreached) continue;
    if (w + 1 < costs[v + 1].cost) costs[v + 1] = Lz4CostEntry{v, 0, static_cast<std::uint32_t>(w + 1), 0};
    if (n < 12 || v > n - 12) continue;
    std::int64_t u = chain[v];
    for (int seen = 0; seen < 32 && u >= 0; ++seen, u = chain[static_cast<std::uint64_t>(u)]) {
      const std::uint64_t d = v - static_cast<std::uint64_t>(u);
      if (d > kLz4Window) break;
      std::uint64_t k = 0;
      if (reuse_counts && memo[d].at + 1 == v && memo[d].count >= 1) {
        k = memo[d].count - 1;
      } else {
        k = lz4_agreeing(in, static_cast<std::uint64_t>(u), v, n - 5 - v);
      }
      if (reuse_counts) memo[d] = Lz4CountMemo{v, k};
      if (k < 4) continue;
      const std::uint64_t j = w + 3;
      offer(v + 4, v, d, j);
      offer(v + std::min<std::uint64_t>(k, 8), v, d, j);
      offer(v + std::min<std::uint64_t>(k, 16), v, d, j);
      offer(v + std::min<std::uint64_t>(k, 32), v, d, j);
      const std::uint64_t shorter = std::max<std::uint64_t>(k - 1, 4);
      offer(v + shorter, v, d, j + (shorter - 4) / 255);
      offer(v + k, v, d, j + (k - 4) / 255);
    }
  }
  // Back from the end to the start, then forward one step at a time.
  std::vector<std::uint64_t> path;
  for (std::uint64_t at = n; at != 0; at = costs[at].prev) path.push_back(at);
  std::uint64_t anchor = 0;
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    const Lz4CostEntry& e = costs[*it];
    if (e.kind == 0) continue;
    emit_lz4_sequence(in.subspan(anchor, e.prev - anchor), *it - e.prev, static_cast<std::uint32_t>(e.distance), out);
    anchor = *it;
  }
  emit_lz4_sequence(in.subspan(anchor), 0, 0, out);
}

PackResult<ByteVec> lz4_container(ByteSpan input, std::uint8_t level, bool reuse_counts) {
  if (input.size() > 0xFFFFFFFFull) return pack_failed("lz4 input exceeds its 32-bit length field");
  const bool optimal = level >= 7;
  if (optimal && input.size() > kLz4OptimalMaxInput) {
    return pack_failed(fmt::format("lz4 optimal parse takes at most {} bytes; levels 1-6 pack any length",
                                   kLz4OptimalMaxInput));
  }
  ByteVec out;
  out.reserve(static_cast<std::size_t>(12 + lz4_sequence_room(input.size(), 0) + Lz4GreedyWriter::kSlack));
  write_lz4_header(static_cast<std::uint32_t>(input.size()), 0, out);
  if (optimal) {
    lz4_optimal_sequences(input, reuse_counts, out);
  } else {
    lz4_greedy_sequences(input, out);
  }
  const std::uint64_t packed = out.size() - 12;
  if (packed > 0xFFFFFFFFull) return pack_failed("lz4 input exceeds its 32-bit length field");
  for (int i = 0; i < 4; ++i) out[8 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(packed >> (24 - 8 * i));
  return out;
}

PackResult<ByteVec> lz4_assemble(ByteSpan loader, ByteSpan container, ByteSpan input) {
  if (loader.size() != kLz4LoaderSize) return pack_failed("internal: lz4 loader is not 386 bytes");
  if (auto gate = check_prg_relocations(input); !gate) return std::unexpected(std::move(gate.error()));
  auto bss = prg_bss_aligned(input);
  if (!bss) return std::unexpected(std::move(bss.error()));
  // Below 4 GiB: pack_lz4 refused anything longer.
  const auto length = static_cast<std::uint32_t>(input.size());
  return build_prg_with_patches(loader, container, PrgPatch{kLz4BssWordAt, *bss}, PrgPatch{kLz4LengthWordAt, length});
}

std::unexpected<PackError> lz4_not_a_program() {
  return std::unexpected(PackError(pack_errors::InvalidOptions{"lz4", "PRG pack requires a GEMDOS executable input"}));
}

constexpr char kLz4LoaderHex[] =
#include "packers/lz4/loaders/lz4.hex.inc"
    ;

}  // namespace

std::string_view lz4_loader_text() { return {kLz4LoaderHex, sizeof kLz4LoaderHex - 1}; }

void write_lz4_header(std::uint32_t unpacked_len, std::uint32_t packed_len, ByteVec& out) {
  out.insert(out.end(), {'L', 'Z', '4', '1'});
  for (const std::uint32_t v : {unpacked_len, packed_len}) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
  }
}

void emit_lz4_sequence(ByteSpan literals, std::uint64_t match_len, std::uint32_t distance, ByteVec& out) {
  const std::size_t start = out.size();
  out.resize(start + static_cast<std::size_t>(lz4_sequence_room(literals.size(), match_len)));
  const std::uint8_t* end = put_lz4_sequence(literals, match_len, distance, out.data() + start);
  out.resize(static_cast<std::size_t>(end - out.data()));
}

PackResult<ByteVec> pack_lz4(ByteSpan input, const Lz4Options& options) {
  return lz4_container(input, options.level, true);
}

PackResult<ByteVec> pack_lz4_optimal_reference(ByteSpan input) { return lz4_container(input, 9, false); }

PackResult<ByteVec> build_lz4_stub_template() {
  const PrgStubRow* row = find_prg_stub("LZ4");
  if (row == nullptr) return pack_failed("internal: no LZ4 PRG stub row");
  return prg_stub_template(*row);
}

PackResult<ByteVec> build_lz4_prg(ByteSpan loader, ByteSpan input, const Lz4Options& options) {
  if (!has_program_header(input)) return lz4_not_a_program();
  auto packed = pack_lz4(input, options);
  if (!packed) return std::unexpected(std::move(packed.error()));
  return lz4_assemble(loader, *packed, input);
}

PackResult<ByteVec> pack_lz4_prg(ByteSpan input, const Lz4Options& options) {
  if (!has_program_header(input)) return lz4_not_a_program();
  auto packed = pack_lz4(input, options);
  if (!packed) return std::unexpected(std::move(packed.error()));
  auto loader = build_lz4_stub_template();
  if (!loader) return std::unexpected(std::move(loader.error()));
  return lz4_assemble(*loader, *packed, input);
}

}  // namespace vq::pack
