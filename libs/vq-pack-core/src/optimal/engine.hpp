// The cheapest parse of an input into literals and matches under one
// packer's bit costs: a shortest path from the last position back to the
// first, shared by every packer that chooses its tokens by cost.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "optimal/cost_models.hpp"
#include "vq/pack/error.hpp"

namespace vq::pack {

struct MinCostTable;

// A literal (its byte) or a match of `length` bytes. The second value of a
// match is what the packer's model put into the candidate: a distance, an
// offset from the end of the match (Fire, ICE 2.40) or Fire's fill mark.
struct ParseToken {
  bool is_match = false;
  std::uint8_t byte = 0;
  std::uint64_t position = 0;
  std::uint64_t length = 1;
  std::uint64_t distance = 0;
  friend bool operator==(const ParseToken&, const ParseToken&) = default;
};

// An optimal parse keeps about 36 + 4 log2(n) bytes per input byte; inputs
// above 16 MiB are refused rather than asking for gigabytes.
inline constexpr std::uint64_t kOptimalParseInputLimit = std::uint64_t{16} << 20;
PackResult<void> check_optimal_parse_input(std::uint64_t size, std::string_view family);

// The pair chains of the models that copy from earlier positions: for every
// position the nearest earlier one with the same two bytes, or -1.
std::vector<std::int32_t> build_earlier_pair_chains(std::span<const std::uint8_t> data);

// Matches copy from later positions; `chains` from `build_pair_chains`.
std::vector<ParseToken> optimal_parse_automation_v251(std::span<const std::uint8_t> data,
                                                      std::span<const std::int32_t> chains, std::uint64_t window,
                                                      std::uint64_t max_distance);
std::vector<ParseToken> optimal_parse_jam_v2(std::span<const std::uint8_t> data, std::span<const std::int32_t> chains,
                                             std::uint64_t window, std::uint64_t max_distance);
std::vector<ParseToken> optimal_parse_sentry(std::span<const std::uint8_t> data, std::span<const std::int32_t> chains);
std::vector<ParseToken> optimal_parse_atomik_v33(std::span<const std::uint8_t> data,
                                                 std::span<const std::int32_t> chains);
// The stretch of `length` bytes from `base` of the whole input `buffer`,
// whose chains these are; matches may reach into the rest of the buffer.
std::vector<ParseToken> optimal_parse_atomik_v35(std::span<const std::uint8_t> buffer,
                                                 std::span<const std::int32_t> chains, std::uint64_t base,
                                                 std::uint64_t length);
// `window` bounds the match sources; offsets count from the match end, fill
// tokens carry kFireFillDistance.
std::vector<ParseToken> optimal_parse_fire(std::span<const std::uint8_t> data, std::span<const std::int32_t> chains,
                                           std::uint64_t window);
// Costs in 1/1024 bit; offsets are source - position - length + 1.
std::vector<ParseToken> optimal_parse_ice_v240(std::span<const std::uint8_t> data,
                                               std::span<const std::int32_t> chains, std::uint64_t literal_cost);

// The candidates these two parses weigh at one position, before pruning.
void fire_collect_candidates(std::span<const std::uint8_t> data, std::span<const std::int32_t> chains,
                             std::uint64_t window, std::uint64_t position, std::vector<MatchCandidate>& list);
void ice_v240_collect_candidates(std::span<const std::uint8_t> data, std::span<const std::int32_t> chains,
                                 std::uint64_t position, std::vector<MatchCandidate>& list);

// Matches copy from earlier positions; `chains` from
// `build_earlier_pair_chains`.
std::vector<ParseToken> optimal_parse_dbug_v20(std::span<const std::uint8_t> data,
                                               std::span<const std::int32_t> chains);
std::vector<ParseToken> optimal_parse_dbug_v10(std::span<const std::uint8_t> data,
                                               std::span<const std::int32_t> chains);
std::vector<ParseToken> optimal_parse_imploder(std::span<const std::uint8_t> data,
                                               std::span<const std::int32_t> chains);
std::vector<ParseToken> optimal_parse_pompey(std::span<const std::uint8_t> data, std::span<const std::int32_t> chains);

// A match of `distance` at `position` over lengths `lowest` to `highest`,
// offered once per run of lengths of one cost, at the end of least node cost
// (the farthest among equals).
void pompey_match_cost_edges(std::uint64_t position, std::uint64_t distance, std::uint64_t highest,
                             std::vector<MatchCandidate>& list, const MinCostTable& table);
void speed3_match_cost_edges(std::uint64_t position, std::uint64_t distance, std::uint64_t lowest,
                             std::uint64_t highest, std::vector<MatchCandidate>& list, const MinCostTable& table);

}  // namespace vq::pack
