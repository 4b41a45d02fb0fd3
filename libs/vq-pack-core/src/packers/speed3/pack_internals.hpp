// The passes under the Speed Packer packers: the SP20 parse with its
// unbounded reference scan, and the Speed Packer 3 command stream, its
// greedy and optimal parses, its table candidates and its stream encoder.
// The packers reach each other through these; the tests reach them too.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "optimal/engine.hpp"
#include "vq/pack/packers/speed3.hpp"

namespace vq::pack {

// ---- SP20 ----

// `full_scan` walks every candidate of a pair list, as the 68000 packer
// did; without it the walk stops where no later candidate can be taken.
// Both give the same container.
PackResult<ByteVec> pack_speed3_v20_scan(ByteSpan input, std::uint16_t flash, bool full_scan);

// ---- Speed Packer 3: the command stream ----

inline constexpr std::uint64_t kSpeed3MaxLength = 16661;
inline constexpr std::uint64_t kSpeed3MaxValue = 16223;  // distance value d - 1
inline constexpr std::uint64_t kSpeed3Reach = 16224;     // the farthest source
inline constexpr std::uint64_t kSpeed3Gate = 112;
inline constexpr std::uint64_t kSpeed3GateSeq2 = 368;
inline constexpr std::size_t kSpeed3CommandBytes = 16917;

struct Speed3ParseState {
  ByteVec work;  // the input and one guard byte, the complement of its last
  std::uint64_t n = 0;
  std::uint64_t gate = kSpeed3Gate;

  // The block index: positions block_start to block_start + m - 1 by key.
  std::vector<std::uint32_t> bucket_start;  // 65,537
  std::vector<std::uint16_t> entries;       // position - block_start
  std::vector<std::uint32_t> cursor;        // 65,536
  std::uint64_t block_start = 0;

  ByteVec commands;
  std::vector<std::uint32_t> command_hist;  // by the first byte of each match
  std::array<std::uint32_t, 16> nibble_hist{};
  std::array<std::uint32_t, 256> literal_hist{};
  std::array<std::uint32_t, 256> delta_hist{};
  std::uint32_t delta_count = 0;
  std::uint32_t literal_count = 0;

  // Low bits of the literals, eight to a slot byte after the first of each
  // eight; the accumulator's lowest set bit is its marker.
  std::uint8_t acc = 1;
  std::optional<std::size_t> slot;
};

PackResult<Speed3ParseState> speed3_parse_state_new(ByteSpan input, std::uint64_t gate);
void speed3_build_block_index(Speed3ParseState& state, std::uint64_t block_start);

// The first input byte: a literal whose count is not kept.
PackResult<void> speed3_emit_first_literal(Speed3ParseState& state, std::uint8_t x);
PackResult<void> speed3_emit_literal(Speed3ParseState& state, std::uint8_t x);
PackResult<void> speed3_emit_delta_or_literal(Speed3ParseState& state, std::uint64_t position);
void speed3_emit_short_match(Speed3ParseState& state, std::uint32_t value);
void speed3_emit_match(Speed3ParseState& state, std::uint64_t length, std::uint32_t value);
// The pending literal bits moved to the top of the current slot.
PackResult<void> speed3_store_pending_literals(Speed3ParseState& state);

// The longest match from the candidate at `index` on, the nearest of
// equals; `length` is the current candidate's. Answers {source, length}.
struct Speed3Match {
  std::uint64_t source = 0;
  std::uint64_t length = 0;
};
Speed3Match speed3_extend_match(const Speed3ParseState& state, std::uint64_t position, std::uint64_t block_start,
                                std::size_t index, std::size_t bucket_end, Speed3Match current);

// The greedy parse of the state's input into its command stream, the
// pending literal bits stored.
PackResult<void> speed3_parse_greedy(Speed3ParseState& state);

// Pixels of each 8-byte group of four bitplane words, two to a byte.
ByteVec speed3_low_res_forward(ByteSpan input);

// ---- table candidates ----

struct Speed3CodeEntry {
  std::uint32_t value = 0;
  std::uint32_t length_minus_one = 0;
};

struct Speed3Node {
  bool inner = false;
  std::uint16_t symbol = 0;
  std::uint16_t child0 = 0;
  std::uint16_t child1 = 0;
  std::uint64_t weight = 0;
};

struct Speed3Code {
  std::array<Speed3CodeEntry, 64> codes{};
  std::array<Speed3Node, 128> nodes{};
  bool has_leaf[64] = {};
};

Speed3Code speed3_build_code(const std::array<std::uint32_t, 64>& frequencies);
void speed3_assign_codes(Speed3Code& code, std::size_t node, std::uint32_t path, std::uint32_t depth);

struct Speed3Candidate {
  std::array<std::uint8_t, 129> list{};
  std::uint64_t estimate = 0;
  std::uint8_t a = 0;  // wA - 1 (0 when there is no first part)
  std::uint8_t b = 0;  // wB - 1
  std::uint8_t wa = 0;
  std::uint8_t wb = 0;
  std::uint32_t f = 0;
  std::uint32_t s = 0;
  std::uint64_t lsum = 0;
  std::uint64_t osum = 0;
  std::uint64_t j = 0;
  std::uint64_t p = 0;
  std::uint64_t d = 0;
};

// The 64 command frequencies with 0 in entries 0 to 4.
std::array<std::uint32_t, 64> speed3_command_frequencies(const Speed3ParseState& state);
void speed3_candidates_for_histogram(const std::array<std::uint32_t, 256>& counts, std::uint64_t total,
                                     std::uint64_t deltas, const std::array<std::uint32_t, 64>& frequencies,
                                     std::vector<Speed3Candidate>& out);
std::vector<Speed3Candidate> speed3_table_candidates(const Speed3ParseState& state);

// ---- the stream encoder ----

struct Speed3TreeWriter {
  Speed3StreamWriter* writer = nullptr;
  const Speed3Code* code = nullptr;
  std::uint16_t nodes_written = 0xFFFE;
  std::uint16_t depth = 0xFFFE;
};
Speed3TreeWriter speed3_tree_writer_new(std::size_t capacity);
void speed3_write_tree_level(Speed3TreeWriter& tree, std::size_t node, std::uint32_t target_depth);

// The escape nibble of a distance-nibble histogram; 0 when escaping does
// not pay.
std::uint8_t speed3_escape_nibble(const std::array<std::uint32_t, 16>& nibbles);

PackResult<ByteVec> pack_speed3_v30(const Speed3ParseState& state, const Speed3Candidate& candidate, ByteSpan input,
                                    bool transform);

// The candidates encoded and the container chosen: by estimate, or (for
// the optimal packer) by length, then estimate. Every container returned
// has been decoded back to the input (`parsed`, or with the transform
// its inverse).
enum class Speed3Choice { by_estimate, by_length };
PackResult<ByteVec> speed3_encode_best(const Speed3ParseState& state, ByteSpan parsed, bool transform,
                                       Speed3Choice choice);

// ---- the optimal parse ----

// The second pass's costs in bits: per command byte, and per kind of
// literal; `table` marks the table literals.
struct Speed3CostModel {
  std::array<std::uint32_t, 128> command{};
  std::array<bool, 256> table{};
  std::uint32_t delta = 6;
  std::uint32_t table_literal = 7;
  std::uint32_t raw_literal = 11;
};

MatchCost speed3_match_cost(const Speed3CostModel& model, std::uint64_t length, std::uint64_t value);
// The byte values by descending count, ascending values among equals.
std::array<std::uint8_t, 256> speed3_sort_by_count(const std::array<std::uint32_t, 256>& counts);
// The costs the first pass's items (after position 0) suggest.
Speed3CostModel speed3_cost_model(ByteSpan input, std::span<const ParseToken> items);

// What the finder would otherwise count anew at every position: the equal
// bytes from each position, and for each period p of 2, 3, 4, 8 and 16 the
// bytes from each position that equal the byte p further on (saturated).
struct Speed3FinderIndex {
  std::vector<std::uint32_t> run;
  std::array<std::vector<std::uint16_t>, 5> period;
};
Speed3FinderIndex speed3_finder_index(ByteSpan data);

// The finder's fixed configuration: the input, its pair chains, the gate;
// without an index it counts every run and period by comparing bytes.
struct Speed3Finder {
  ByteSpan data;
  std::span<const std::int32_t> chains;
  std::uint64_t gate = kSpeed3Gate;
  const Speed3FinderIndex* index = nullptr;
};

// The edges of one position; `model` null for the first pass's fixed costs.
void speed3_find_edges(const Speed3Finder& finder, const Speed3CostModel* model, std::uint64_t position,
                       const MinCostTable& table, std::vector<MatchCandidate>& list);
void speed3_find_edges_static(const Speed3Finder& finder, std::uint64_t position, const MinCostTable& table,
                              std::vector<MatchCandidate>& list);
// Lengths 3 to 7 one by one and the longer ones grouped, of one value.
void speed3_add_edges_static(const Speed3CostModel* model, std::uint64_t position, std::uint64_t value,
                             std::uint64_t longest, const MinCostTable& table, std::vector<MatchCandidate>& list);

// Parse items from position 0 to n - 1 (the last byte is stored raw); a
// match's second value is its distance value.
std::vector<ParseToken> optimal_parse_speed3_v30_static(const Speed3Finder& finder);
std::vector<ParseToken> optimal_parse_speed3_v30_model(const Speed3Finder& finder, const Speed3CostModel& model);

// The optimal packer's tables (the engine's nodes and range-minimum index,
// the pair chains, the run and period counts, two parses) take about 230
// bytes per input byte at 1 MiB (240 MB measured), some 3.5 GB at this
// ceiling, above which it refuses.
inline constexpr std::uint64_t kSpeed3OptimalInputLimit = kOptimalParseInputLimit;

// `input` is what is parsed: with `transform` the forward low-resolution
// form of the data, which the container's mode word marks. Without the
// last arguments: the default gate, no transform.
PackResult<ByteVec> pack_speed3_v30_greedy(ByteSpan input, std::uint64_t gate = kSpeed3Gate, bool transform = false);
PackResult<ByteVec> pack_speed3_v30_optimal(ByteSpan input, std::uint64_t gate = kSpeed3Gate, bool transform = false);

}  // namespace vq::pack
