// The greedy parse that both RNC packers share: hash chains of two-byte
// keys over a sliding history, a shortcut for runs of equal bytes, a
// one-step look-ahead, and chunks of at most 0x3000 input bytes. The
// window, chains and stamps live for the whole input, across chunks.
#pragma once

#include <cstdint>
#include <vector>

#include "vq/pack/registry.hpp"

namespace vq::pack {

struct RncParseParams {
  std::uint32_t history = 0;     // largest distance, slots, stamp modulus
  std::uint16_t empty = 0;       // the empty marker of heads, tails and links
  std::uint32_t load_limit = 0;  // bytes loaded ahead of the current position
  std::uint32_t longest = 0;     // longest match
  // Method 2 codes a 2-byte match with an 8-bit distance only, so a match
  // cut to 2 bytes at the parse limit cannot reach further than 256.
  bool short_cut_needs_near = false;
};

inline constexpr RncParseParams kRncM1Parse{32768, 0x8000, 32767, 4096, false};
inline constexpr RncParseParams kRncM2Parse{4096, 0x1000, 61439, 255, true};

// No match is length 1.
struct RncMatch {
  std::uint32_t length = 1;
  std::uint32_t distance = 0;
  friend bool operator==(const RncMatch&, const RncMatch&) = default;
};

// An item of a chunk; the chunk's last item has length 0 (literals only).
struct RncItem {
  std::uint32_t literals = 0;
  std::uint32_t length = 0;
  std::uint32_t distance = 0;
  friend bool operator==(const RncItem&, const RncItem&) = default;
};

class RncParseState {
 public:
  static constexpr std::uint32_t kWindow = 65535;
  static constexpr std::uint32_t kChunkBudget = 0x3000;
  static constexpr std::uint32_t kItemLimit = 0xFFFE;

  RncParseState(ByteSpan input, const RncParseParams& params);

  // The items of the next chunk; call while `done()` is false.
  std::vector<RncItem> next_chunk();
  bool done() const { return done_; }

  // The best match at window index `at` with stamp `stamp` among the
  // chained positions. `exhaustive` walks every chain entry from the oldest
  // as the rule is written; otherwise the walk goes newest first and stops
  // once nothing later can win, which gives the same match.
  RncMatch find_at(std::uint32_t at, std::uint32_t stamp, bool exhaustive = false) const;
  RncMatch find() const { return find_at(pos_, stamp_, exhaustive_); }
  // Enters the next `n` positions and moves past them.
  void insert(std::uint32_t n);

  // For the tests: the reference walk in every search of the parse.
  void use_exhaustive_walk(bool on) { exhaustive_ = on; }
  std::uint32_t position() const { return pos_; }

 private:
  std::uint32_t key_at(std::uint32_t p) const { return ((std::uint32_t{byte_at(p)} << 8) | byte_at(p + 1)) & 0x7FFF; }
  std::uint8_t byte_at(std::uint64_t p) const { return p < kWindow ? window_[p] : 0; }
  std::uint32_t run_at(std::uint32_t p) const;
  void leave_slot(std::uint32_t slot, std::uint16_t old_link);
  void full_insert(std::uint32_t p, std::uint32_t slot);
  void load();
  void slide();

  ByteSpan input_;
  RncParseParams params_;
  std::vector<std::uint8_t> window_;
  std::vector<std::uint32_t> runs_here_;  // run length at each window index below `loaded_end_`
  std::vector<std::uint16_t> heads_, tails_, links_, older_, runs_, keys_;
  std::uint32_t pos_ = 0;         // current window index
  std::uint32_t loaded_end_ = 0;  // D
  std::uint64_t unloaded_ = 0;
  std::uint64_t load_at_ = 0;
  std::uint32_t stamp_ = 0;
  bool done_ = false;
  bool exhaustive_ = false;
};

// The names of the two parameter sets.
RncParseState make_rnc_m1_parse(ByteSpan input);
RncParseState make_rnc_m2_parse(ByteSpan input);
RncMatch find_rnc_m1_match(const RncParseState& state);
RncMatch find_rnc_m2_match(const RncParseState& state);
void insert_rnc_m1_positions(RncParseState& state, std::uint32_t n);
void insert_rnc_m2_positions(RncParseState& state, std::uint32_t n);

}  // namespace vq::pack
