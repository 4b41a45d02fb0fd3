// The adaptive-Huffman LZHUF method "-lh1-" and the LArc method "-lz5-".
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "vq/lzh/error.hpp"

namespace vq::lzh {

struct Lh1Output {
  std::vector<std::uint8_t> bytes;
  std::uint64_t bits_read = 0;
  // A match was cut short because it would have run past the unpacked size.
  bool overran = false;
};

// The plain decoder: missing input reads as zero bits, so it always delivers
// the declared size; callers that need a clean stream test the two fields.
LzhResult<Lh1Output> decode_lh1(std::span<const std::uint8_t> data, std::uint64_t unpacked_size);
// As decode_lh1, but a stream read past its end is StreamEnded and a last
// match that overran the size is OutputLimit.
LzhResult<std::vector<std::uint8_t>> decode_lh1_strict(std::span<const std::uint8_t> data,
                                                      std::uint64_t unpacked_size);
// An archive member's data: a stream read past its end is StreamEnded, as
// with the other methods; a last match that overran the size is cut there.
LzhResult<std::vector<std::uint8_t>> decode_lh1_data(std::span<const std::uint8_t> data,
                                                    std::uint64_t unpacked_size);

// The LZHUF stream of `data`, padded with zero bits to a whole byte; none
// when the coder would not finish within length + 62 tokens.
std::optional<std::vector<std::uint8_t>> encode_lh1(std::span<const std::uint8_t> data);

// The coding side of the stream, for coders with match finders of their own:
// each literal or match goes through the adaptive tree (and a match's
// position through the fixed code) exactly as the decoder reads it back.
class LzhufWriter {
 public:
  LzhufWriter();
  ~LzhufWriter();
  LzhufWriter(const LzhufWriter&) = delete;
  LzhufWriter& operator=(const LzhufWriter&) = delete;

  void literal(std::uint8_t byte);
  // length 3 to 60; the source lies position + 1 bytes back (0 to 4095).
  void match(unsigned length, unsigned position);
  // The stream so far, its last byte padded with zero bits.
  std::vector<std::uint8_t> finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The reading side of the stream, for containers that keep their own
// output window and stopping rule: each call reads one code through the
// adaptive tree (updated as the decoders update it) or the position code.
// None as soon as a code needs a bit past the stream's last byte; the
// stream must outlive the reader.
class LzhufReader {
 public:
  explicit LzhufReader(std::span<const std::uint8_t> stream);
  ~LzhufReader();
  LzhufReader(const LzhufReader&) = delete;
  LzhufReader& operator=(const LzhufReader&) = delete;

  // 0 to 255 a literal byte, 256 to 313 a match of symbol - 253 bytes.
  std::optional<unsigned> symbol();
  // A match's position value (0 to 4095): its source lies position + 1
  // bytes back.
  std::optional<unsigned> position();
  // The stream bytes the codes have reached into so far.
  std::uint64_t bytes_reached() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The ring of the LZHUF coders: 4096 bytes, the look-ahead of the last 60,
// which are also the longest match.
inline constexpr unsigned kLzhufRing = 4096;
inline constexpr unsigned kLzhufAhead = 60;
inline constexpr unsigned kLzhufRingStart = kLzhufRing - kLzhufAhead;

// The LZHUF token loop over the match finder `m` of a coder: a match of 2
// bytes or fewer goes out as a literal, and the ring moves on by the token's
// length, the finder told of each byte that leaves and each that enters.
// `Finder` holds `set(at, byte)`, `at(i)`, `insert(r)`, `remove(s)`,
// `match_length` and `match_position`, its ring filled with spaces before
// `kLzhufRingStart`. None when more than `token_bound` tokens would be needed.
template <typename Finder>
std::optional<std::vector<std::uint8_t>> encode_lzhuf_with(Finder& m, std::span<const std::uint8_t> data,
                                                           std::uint64_t token_bound) {
  const std::uint64_t n = data.size();
  unsigned s = 0;
  unsigned r = kLzhufRingStart;
  const auto first = static_cast<unsigned>(n < kLzhufAhead ? n : kLzhufAhead);
  for (unsigned i = 0; i < first; ++i) m.set(r + i, data[i]);
  std::uint64_t next = first;
  std::uint64_t left = first;
  for (unsigned i = 1; i <= kLzhufAhead; ++i) m.insert(r - i);
  m.insert(r);

  LzhufWriter out;
  std::uint64_t tokens = 0;
  while (left > 0) {
    if (++tokens > token_bound) return std::nullopt;
    const auto length = static_cast<unsigned>(m.match_length < left ? m.match_length : left);
    unsigned token = 1;
    if (length <= 2) {
      out.literal(m.at(r));
    } else {
      out.match(length, m.match_position);
      token = length;
    }
    unsigned i = 0;
    for (; i < token && next < n; ++i) {
      m.remove(s);
      m.set(s, data[next++]);
      s = (s + 1) & (kLzhufRing - 1);
      r = (r + 1) & (kLzhufRing - 1);
      m.insert(r);
    }
    for (; i < token; ++i) {
      m.remove(s);
      s = (s + 1) & (kLzhufRing - 1);
      r = (r + 1) & (kLzhufRing - 1);
      if (--left > 0) m.insert(r);
    }
  }
  return out.finish();
}

LzhResult<std::vector<std::uint8_t>> decode_lz5(std::span<const std::uint8_t> data,
                                               std::uint64_t unpacked_size);

}  // namespace vq::lzh
