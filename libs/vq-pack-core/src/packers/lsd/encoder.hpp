// The LSD encoder's pieces behind `pack_lsd`: the bit writer, the greedy
// parse and its two match searches. The exhaustive scan is the reference the
// indexed search must agree with at every position.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "vq/pack/registry.hpp"

namespace vq::pack {

// Bits go into an accumulator whose highest set bit is a marker; 32 data bits
// make a longword. The decoder consumes the output backwards, so every token
// is written in the reverse of its reading order.
class LsdBitWriter {
 public:
  void bit(std::uint32_t b);
  // Least significant bit first.
  void field(std::uint32_t value, unsigned n);
  void prefix(std::initializer_list<std::uint32_t> bits);
  // The completed longwords, the initial bit word, the checksum, the length
  // and the magic.
  ByteVec finish(std::uint32_t unpacked, std::uint32_t magic) const;

 private:
  std::uint32_t acc_ = 1;
  std::uint32_t xor_ = 0;
  std::vector<std::uint32_t> words_;
};

// The header of a run of 1..264 literals; it follows the run's bytes so that
// the decoder meets it first. Any other count is an internal fault.
PackResult<void> write_lsd_literal_run(LsdBitWriter& w, std::uint32_t count);

// A match of `length` bytes at `distance`; length 1 and distance 0 stand for
// a literal.
struct LsdMatch {
  std::uint32_t length = 1;
  std::uint32_t distance = 0;
  friend bool operator==(const LsdMatch&, const LsdMatch&) = default;
};

// Every source position after `s` inside the window, nearest first.
LsdMatch lsd_scan_match(ByteSpan d, std::uint64_t s, std::uint64_t window);

// The same answer as `lsd_scan_match` at every position, from an index of
// the positions of each two-byte pair.
class LsdMatchFinder {
 public:
  LsdMatchFinder(ByteSpan d, std::uint64_t window);
  LsdMatch find(std::uint64_t s) const;

 private:
  ByteSpan d_;
  std::uint64_t window_;
  std::vector<std::uint32_t> starts_;  // where each pair's positions begin in `order_`
  std::vector<std::uint32_t> order_;   // pair positions, by pair and then position
  std::vector<std::uint32_t> rank_;    // each position's index in `order_`
};

enum class LsdSearch : std::uint8_t { indexed, exhaustive };

// The greedy parse: one token per step, in input order.
std::vector<LsdMatch> lsd_parse(ByteSpan input, std::uint64_t window, LsdSearch search);

// `pack_lsd` with the search chosen.
PackResult<ByteVec> pack_lsd_searched(ByteSpan input, std::uint32_t window, std::uint32_t magic, LsdSearch search);

}  // namespace vq::pack
