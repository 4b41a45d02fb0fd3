// The JAM 1.0 and 1.1 stream: LZ codes in 32-bit words read from the end
// towards the start, then the first word, a checksum and the unpacked
// length. The output is produced from its last byte towards its first.
#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "optimal/match_support.hpp"
#include "packers/codec_support.hpp"
#include "packers/single/frame_support.hpp"
#include "vq/pack/packers/jam.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

constexpr std::uint64_t kLongestOutput = 0x4000000;
constexpr std::size_t kWindow = 4096;
constexpr std::uint32_t kLongestMatch = 256;
constexpr std::size_t kLongestRun = 264;

// Bits from bit 0 upwards; a word is used up when only its marker is left.
class WordReader {
 public:
  WordReader(ByteSpan in, std::uint64_t first) : in_(in), pos_(first), word_(be32_at(in, first)) {}

  PackResult<std::uint32_t> bit() {
    if ((word_ >> 1) != 0) {
      const std::uint32_t b = word_ & 1;
      word_ >>= 1;
      return b;
    }
    if (pos_ < 4) return corrupt(pos_, "JAM 1.0 packed cursor underflow");
    pos_ -= 4;
    const std::uint32_t w = be32_at(in_, pos_);
    word_ = (w >> 1) | 0x80000000u;
    return w & 1;
  }
  PackResult<std::uint32_t> bits(unsigned n) { return read_bits_msb_first(*this, n); }
  std::uint64_t pos() const { return pos_; }
  // Every word loaded and every bit of them read.
  bool used_up() const { return pos_ == 0 && word_ == 1; }

 private:
  ByteSpan in_;
  std::uint64_t pos_;  // start of the word loaded last
  std::uint32_t word_;
};

struct Token {
  bool literal = false;
  std::uint32_t start = 0;   // literal run: its first byte
  std::uint32_t length = 0;  // bytes of the run or of the match
  std::uint32_t distance = 0;
};

// The farthest distance each match length may reach (its offset field).
std::size_t distance_limit(std::size_t length) {
  return length == 2 ? 256 : length == 3 ? 512 : length == 4 ? 1024 : kWindow;
}

// The scan skips past the source byte where a comparison stopped, so each
// position costs at most one pass over its window. Only the sources whose
// two bytes equal those at p can start a match, so the scan steps along
// `next` (the later positions of each pair, from `build_pair_chains`)
// instead of along every byte: the same sources, in the same order, with
// the same skips; on bytes that rarely repeat a pair that is a few steps
// where the window has 4,096.
Token best_match(ByteSpan in, std::span<const std::int32_t> next, std::size_t p) {
  const std::size_t n = in.size();
  Token best{false, 0, 1, 0};
  if (p + 1 == n) return best;
  const std::size_t end = std::min(p + kWindow, n);
  for (std::int64_t h = next[p]; h >= 0 && static_cast<std::size_t>(h) < end;) {
    const auto at = static_cast<std::size_t>(h);
    std::size_t l = 0;
    while (at + l + 1 < end && in[at + l] == in[p + l]) ++l;
    if (l > best.length && at - p < distance_limit(l)) {
      best.length = static_cast<std::uint32_t>(std::min<std::size_t>(l, kLongestMatch));
      best.distance = static_cast<std::uint32_t>(at - p);
    }
    const std::size_t skip = at + l + 1;
    if (skip >= end) break;
    while (h >= 0 && static_cast<std::size_t>(h) < skip) h = next[static_cast<std::size_t>(h)];
  }
  return best;
}

// Bits in the order the decoder reads them.
class BitList {
 public:
  void field(std::uint32_t v, unsigned width) {
    for (unsigned i = width; i-- > 0;) bits_.push_back(static_cast<std::uint8_t>((v >> i) & 1));
  }
  const std::vector<std::uint8_t>& bits() const { return bits_; }

 private:
  std::vector<std::uint8_t> bits_;
};

void put_token(BitList& out, ByteSpan in, const Token& t) {
  if (t.literal) {
    if (t.length <= 8) {
      out.field(0b00, 2);
      out.field(t.length - 1, 3);
    } else {
      out.field(0b111, 3);
      out.field(t.length - 9, 8);
    }
    for (std::uint32_t i = t.length; i-- > 0;) out.field(in[t.start + i], 8);
    return;
  }
  switch (t.length) {
    case 2:
      out.field(0b01, 2);
      out.field(t.distance, 8);
      return;
    case 3:
      out.field(0b100, 3);
      out.field(t.distance, 9);
      return;
    case 4:
      out.field(0b101, 3);
      out.field(t.distance, 10);
      return;
    default:
      out.field(0b110, 3);
      out.field(t.length - 1, 8);
      out.field(t.distance, 12);
  }
}

void put_be32(ByteVec& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

}  // namespace

JamV10Stream::JamV10Stream(ByteSpan input) : stream_(input) {
  const std::uint64_t n = input.size();
  // The same stream with the four bytes "JEK!" after it, as the JEK packer
  // writes it: its length word is then the one before them. A bare stream
  // ending in those bytes would declare more than 64 MiB, so the reading
  // is never in doubt.
  if (n >= 4 && has_magic_at(input, n - 4, "JEK!")) {
    stream_ = input.first(n - 4);
    return;
  }
  // Each framing is taken only when its own fields agree with the file, so
  // a bare stream that happens to begin with the same four bytes stays one.
  if (n >= 20 && has_magic_at(input, 0, "FVL0") && be32_at(input, 4) == n - 8) {
    stream_ = input.subspan(8);
    magic_ = "FVL0";
  } else if (n >= 20 && has_magic_at(input, 0, "GR20") && be32_at(input, 4) == 0) {
    stream_ = input.subspan(8);
    magic_ = "GR20";
  } else if (n >= 16 && has_magic_at(input, 0, "MD10")) {
    stream_ = input.subspan(4);
    magic_ = "MD10";
  } else if (n >= 20 && has_magic_at(input, 0, "ACE!") && be32_at(input, 4) == n - 12) {
    // "ACE!", the length of what follows its length words, the unpacked
    // length and the checksum, then the codes and the first word.
    rebuilt_.reserve(n - 4);
    rebuilt_.insert(rebuilt_.end(), input.begin() + 16, input.end());
    rebuilt_.insert(rebuilt_.end(), input.begin() + 12, input.begin() + 16);
    rebuilt_.insert(rebuilt_.end(), input.begin() + 8, input.begin() + 12);
    magic_ = "ACE!";
  }
}

bool jam_v10_checksum_fits(ByteSpan stream) {
  const std::uint64_t n = stream.size();
  if (n < 12 || n % 4 != 0) return false;
  std::uint32_t sum = 0;
  for (std::uint64_t at = 0; at + 8 < n; at += 4) sum ^= be32_at(stream, at);
  return sum == be32_at(stream, n - 8);
}

namespace {

PackResult<ByteVec> decode_v10(ByteSpan packed, bool whole) {
  const JamV10Stream framed(packed);
  const ByteSpan input = framed.stream();
  const std::uint64_t n = input.size();
  if (n < 4) return std::unexpected(PackError(HeaderTooShort{12, n}));
  const std::uint64_t unpacked = be32_at(input, n - 4);
  if (unpacked > kLongestOutput) return std::unexpected(PackError(OutputTooLarge{unpacked, kLongestOutput}));
  if (n < 12) return std::unexpected(PackError(HeaderTooShort{12, n}));
  WordReader in(input, n - 12);
  ByteVec out(unpacked, 0);
  std::uint64_t c = unpacked;
  const auto literals = [&](std::uint32_t count) -> PackResult<void> {
    for (std::uint32_t i = 0; i < count; ++i) {
      VQ_PACK_TRY(byte, in.bits(8));
      if (c == 0) return corrupt(in.pos(), "JAM 1.0 literal run overruns output");
      out[--c] = static_cast<std::uint8_t>(byte);
    }
    return {};
  };
  const auto match = [&](std::uint32_t length, std::uint32_t offset) -> PackResult<void> {
    if (offset == 0) return corrupt(in.pos(), "JAM 1.0 match has zero offset");
    for (std::uint32_t i = 0; i < length; ++i) {
      if (c == 0) return corrupt(in.pos(), "JAM 1.0 match overruns output");
      if (c - 1 + offset >= unpacked) return corrupt(in.pos(), "JAM 1.0 match source out of bounds");
      out[c - 1] = out[c - 1 + offset];
      --c;
    }
    return {};
  };
  while (c > 0) {
    VQ_PACK_TRY(prefix, in.bits(2));
    PackResult<void> step;
    if (prefix == 0b00) {
      VQ_PACK_TRY(count, in.bits(3));
      step = literals(count + 1);
    } else if (prefix == 0b01) {
      VQ_PACK_TRY(offset, in.bits(8));
      step = match(2, offset);
    } else {
      VQ_PACK_TRY(kind, in.bits(1));
      const unsigned code = (prefix & 1u) << 1 | kind;  // 1 then two bits: 00, 01, 10, 11
      if (code == 0b11) {
        VQ_PACK_TRY(count, in.bits(8));
        step = literals(count + 9);
      } else if (code == 0b10) {
        VQ_PACK_TRY(count, in.bits(8));
        VQ_PACK_TRY(offset, in.bits(12));
        step = match(count + 1, offset);
      } else {
        VQ_PACK_TRY(offset, in.bits(code == 0 ? 9 : 10));
        step = match(code + 3, offset);
      }
    }
    if (!step) return std::unexpected(step.error());
  }
  if (whole && !in.used_up()) return corrupt(in.pos(), "JAM 1.0 stream ends before its last code word");
  return out;
}

}  // namespace

PackResult<ByteVec> depack_jam_v10(ByteSpan packed) { return decode_v10(packed, false); }

PackResult<ByteVec> depack_jam_v10_whole(ByteSpan packed) { return decode_v10(packed, true); }

PackResult<ByteVec> pack_jam_v10(ByteSpan input) {
  // The trailer keeps the length in 32 bits.
  if (input.size() > 0xFFFFFFFFu) return pack_failed("input is too long for the JAM 1.0 length field");
  if (auto ok = check_pair_chain_input(input.size(), "JAM 1.0"); !ok) return std::unexpected(ok.error());
  const std::vector<std::int32_t> next = build_pair_chains(input);
  std::vector<Token> tokens;
  Token run{true, 0, 0, 0};
  for (std::size_t p = 0; p < input.size();) {
    const Token m = best_match(input, next, p);
    if (m.distance == 0) {
      if (++run.length == kLongestRun) {
        tokens.push_back(run);
        run = {true, static_cast<std::uint32_t>(p + 1), 0, 0};
      }
      ++p;
      continue;
    }
    if (run.length != 0) tokens.push_back(run);
    tokens.push_back(m);
    p += m.length;
    run = {true, static_cast<std::uint32_t>(p), 0, 0};
  }
  if (run.length != 0) tokens.push_back(run);

  BitList list;
  for (auto t = tokens.rbegin(); t != tokens.rend(); ++t) put_token(list, input, *t);
  const auto& bits = list.bits();
  const std::size_t head = bits.size() % 32;
  std::uint32_t first = 1u << head;
  for (std::size_t i = 0; i < head; ++i) first |= std::uint32_t{bits[i]} << i;
  std::vector<std::uint32_t> body((bits.size() - head) / 32, 0);
  for (std::size_t i = head; i < bits.size(); ++i) body[(i - head) / 32] |= std::uint32_t{bits[i]} << ((i - head) % 32);

  std::uint32_t checksum = first;
  for (std::uint32_t w : body) checksum ^= w;
  ByteVec out;
  out.reserve(body.size() * 4 + 12);
  for (auto w = body.rbegin(); w != body.rend(); ++w) put_be32(out, *w);
  put_be32(out, first);
  put_be32(out, checksum);
  put_be32(out, static_cast<std::uint32_t>(input.size()));
  return out;
}

}  // namespace vq::pack
