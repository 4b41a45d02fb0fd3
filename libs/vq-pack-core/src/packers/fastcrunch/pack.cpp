#include <algorithm>
#include <array>

#include "packers/codec_support.hpp"
#include "packers/fastcrunch/fastcrunch_codec.hpp"
#include "packers/match_chains.hpp"
#include "vq/pack/packers/header_frames.hpp"

namespace vq::pack {
namespace fastcrunch {
namespace {

// Bits gathered into 16-bit words, each written most significant byte
// first; the last word is filled with 0 bits.
class WordWriter {
 public:
  // The low `n` bits of `v` (at most 24), the highest first.
  void put(std::uint32_t v, unsigned n) {
    acc_ = acc_ << n | (v & ((1u << n) - 1));
    used_ += n;
    while (used_ >= 16) {
      used_ -= 16;
      const auto w = static_cast<std::uint16_t>(acc_ >> used_);
      out_.push_back(static_cast<std::uint8_t>(w >> 8));
      out_.push_back(static_cast<std::uint8_t>(w));
    }
  }
  ByteVec finish() {
    if (used_ > 0) put(0, 16 - used_);
    return std::move(out_);
  }

 private:
  ByteVec out_;
  std::uint64_t acc_ = 0;
  unsigned used_ = 0;
};

void put_be(ByteVec& out, std::uint64_t v, unsigned bytes) {
  for (unsigned i = bytes; i-- > 0;) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

std::uint8_t run_byte(ByteSpan input) {
  std::array<std::uint64_t, 256> counts{};
  for (std::uint8_t b : input) ++counts[b];
  // The first of equal counts is the lowest byte value.
  return static_cast<std::uint8_t>(std::max_element(counts.begin(), counts.end()) - counts.begin());
}

TokenKind match_class(std::uint32_t length, std::uint32_t distance) {
  if (length >= 2 && length <= 5 && distance <= 256) return TokenKind::match;
  if (length >= 3 && length <= 18 && distance <= 4096) return TokenKind::long_match;
  if (length >= 5 && length <= kMaxMatch && distance <= kWindow) return TokenKind::arbitrary_match;
  return TokenKind::literal;
}

std::vector<Token> greedy_parse(ByteSpan input, std::uint8_t run) {
  std::vector<Token> tokens;
  const std::size_t n = input.size();
  if (n == 0) return tokens;
  // Nearest first over the chains of equal two-byte keys; the caps on
  // candidates and distance decide which match is found. A match is only
  // one that one of the codes carries.
  HashChains<PairKey> chains(input);
  const ChainScan scan{.window = kWindow, .longest = kMaxMatch, .candidates = kChainCandidates};
  const auto coded = [](std::size_t length, std::size_t distance) {
    return match_class(static_cast<std::uint32_t>(length), static_cast<std::uint32_t>(distance)) != TokenKind::literal;
  };
  std::size_t l = 0;
  while (l < n) {
    // Runs come before any search: three or more run bytes where the parse
    // stands are always a run.
    if (input[l] == run && l + 1 < n) {
      std::size_t c = 1;
      while (l + c < n && c < kMaxRun && input[l + c] == run) ++c;
      if (c > 2) {
        tokens.push_back(Token{TokenKind::run, static_cast<std::uint32_t>(c), 0});
        for (std::size_t q = l; q < l + c; ++q) chains.insert(q);
        l += c;
        continue;
      }
    }
    if (l + 2 > n) {
      tokens.push_back(Token{});
      ++l;
      continue;
    }
    const ChainMatch m = chains.nearest(l, scan, coded);
    const std::size_t best_len = m.length;
    const Token best{match_class(m.length, m.distance), m.length, m.distance};
    chains.insert(l);
    if (best_len >= 2) {
      tokens.push_back(best);
      for (std::size_t q = l + 1; q < l + best_len; ++q) chains.insert(q);
      l += best_len;
    } else {
      tokens.push_back(Token{});
      ++l;
    }
  }
  return tokens;
}

}  // namespace fastcrunch

PackResult<ByteVec> pack_fastcrunch(ByteSpan input) {
  using namespace fastcrunch;
  if (input.size() > 0xFFFFFFFFu) return pack_failed("Fast Cruncher input exceeds its 32-bit length field");
  ByteVec out = {'F', 'S', 'T', '2'};
  if (input.empty()) {
    out.resize(kHeaderLen, 0);
    return out;
  }
  const std::uint8_t run = run_byte(input);
  WordWriter w;
  std::size_t p = 0;
  for (const Token& t : greedy_parse(input, run)) {
    switch (t.kind) {
      case TokenKind::literal:
        w.put(input[p], 9);
        break;  // a 0, then the byte
      case TokenKind::match:
        w.put(0b10, 2);
        w.put(t.length - 2, 2);
        w.put(t.distance - 1, 8);
        break;
      case TokenKind::long_match:
        w.put(0b110, 3);
        w.put(t.length - 3, 4);
        w.put(t.distance - 1, 12);
        break;
      case TokenKind::run:
        w.put(0b1110, 4);
        w.put(t.length - 2, 6);
        break;
      case TokenKind::arbitrary_match:
        w.put(0b11110, 5);
        w.put(t.length - 5, 8);
        w.put(t.distance - 1, 13);
        break;
    }
    p += t.length;
  }
  const ByteVec stream = w.finish();
  if (stream.size() > 0xFFFFFFFFu) return pack_failed("Fast Cruncher packed length exceeds its 32-bit length field");
  put_be(out, 2, 2);
  put_be(out, input.size(), 4);
  put_be(out, stream.size(), 4);
  out.push_back(run);
  out.push_back(0);
  out.insert(out.end(), stream.begin(), stream.end());
  return out;
}

}  // namespace vq::pack
