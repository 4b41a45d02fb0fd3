// What a match costs in each packer's bit stream, and the step that cuts a
// position's match candidates down to the cheapest distance per length.
//
// A model answers the bits that a (length, distance) pair takes in its
// format, or none when the format cannot hold the pair. The optimal parses
// minimise these numbers, so they decide which tokens a packer writes: the
// packers call these functions rather than keeping costs of their own.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace vq::pack {

// One match a parse may take at a position. For most models the second
// value is a distance; Fire and ICE 2.40 put an offset measured from the end
// of the match there, and Fire's fill tokens the all-ones word.
struct MatchCandidate {
  std::uint64_t length = 0;
  std::uint64_t distance = 0;
  friend bool operator==(const MatchCandidate&, const MatchCandidate&) = default;
};

using MatchCost = std::optional<std::uint32_t>;

// Fire marks a fill token (a run of the byte that follows it) with this
// second value.
inline constexpr std::uint64_t kFireFillDistance = ~std::uint64_t{0};

// `max_distance` is the farthest distance the packer allows.
MatchCost automation_v251_match_cost(std::uint64_t max_distance, std::uint64_t length, std::uint64_t distance);
MatchCost jam_v2_match_cost(std::uint64_t max_distance, std::uint64_t length, std::uint64_t distance);
MatchCost stonecracker_match_cost(std::uint64_t length, std::uint64_t distance);
MatchCost dbug_v20_match_cost(std::uint64_t length, std::uint64_t distance);
MatchCost dbug_v10_match_cost(std::uint64_t length, std::uint64_t distance);
MatchCost pompey_match_cost(std::uint64_t length, std::uint64_t distance);
MatchCost sentry_match_cost(std::uint64_t length, std::uint64_t distance);
MatchCost imploder_match_cost(std::uint64_t length, std::uint64_t distance);
// The same, for the parse that asks it a few times for every chain entry of
// every position: in the header, so that the call is made in place.
inline MatchCost imploder_match_cost_inline(std::uint64_t length, std::uint64_t distance) {
  struct ImploderClass {
    unsigned b0, b1, b2;
    std::uint64_t base1, base2;
  };
  static constexpr ImploderClass kImploderClasses[] = {
      {5, 7, 10, 32, 256}, {6, 8, 11, 64, 512}, {7, 9, 12, 128, 1024}, {9, 11, 14, 512, 4096}};
  if (length < 2 || length > 255 || distance < 1) return std::nullopt;
  const std::uint64_t x = distance - 1;
  const std::size_t k = length <= 5 ? static_cast<std::size_t>(length - 2) : 3;
  const std::uint32_t s = length <= 5 ? static_cast<std::uint32_t>(length + 2) : length <= 13 ? 11 : 16;
  const ImploderClass& c = kImploderClasses[k];
  if (x < (std::uint64_t{1} << c.b0)) return s + 1 + c.b0;
  if (x >= c.base1 && x - c.base1 < (std::uint64_t{1} << c.b1)) return s + 2 + c.b1;
  if (x >= c.base2 && x - c.base2 < (std::uint64_t{1} << c.b2)) return s + 2 + c.b2;
  return std::nullopt;
}
MatchCost atomik_v33_match_cost(std::uint64_t length, std::uint64_t distance);
MatchCost atomik_v35_match_cost(std::uint64_t length, std::uint64_t distance);
MatchCost fire_match_cost(std::uint64_t length, std::uint64_t distance);
std::uint32_t fire_literal_cost(std::uint8_t byte);
// In units of 1/1024 bit.
MatchCost ice_v240_match_cost(std::uint64_t length, std::uint64_t offset);
// The fixed costs of Speed Packer 3's first pass.
MatchCost speed3_fixed_match_cost(std::uint64_t length, std::uint64_t distance);

// Sorts the list by length, then distance, and keeps for each length the
// distance of least cost, the smallest among equally cheap ones; a length
// that no distance can encode goes. A list of fewer than two entries is left
// as it is (the parse then skips what it cannot encode).
template <class Cost>
void prune_match_candidates_by(std::vector<MatchCandidate>& list, Cost&& cost) {
  if (list.size() < 2) return;
  const auto before = [](const MatchCandidate& a, const MatchCandidate& b) {
    return a.length != b.length ? a.length < b.length : a.distance < b.distance;
  };
  // The lists of one position are short; the order is total, so either sort
  // gives the same result.
  if (list.size() <= 20) {
    for (std::size_t i = 1; i < list.size(); ++i) {
      const MatchCandidate item = list[i];
      std::size_t j = i;
      for (; j > 0 && before(item, list[j - 1]); --j) list[j] = list[j - 1];
      list[j] = item;
    }
  } else {
    std::sort(list.begin(), list.end(), before);
  }
  std::size_t written = 0;
  for (std::size_t group = 0; group < list.size();) {
    const std::uint64_t length = list[group].length;
    std::optional<MatchCandidate> choice;
    std::uint32_t choice_cost = 0;
    std::size_t k = group;
    for (; k < list.size() && list[k].length == length; ++k) {
      const MatchCost c = cost(list[k].length, list[k].distance);
      if (c && (!choice || *c < choice_cost)) {
        choice = list[k];
        choice_cost = *c;
      }
    }
    if (choice) list[written++] = *choice;
    group = k;
  }
  list.resize(written);
}

void prune_match_candidates_automation_v251(std::vector<MatchCandidate>& list, std::uint64_t max_distance);
void prune_match_candidates_jam_v2(std::vector<MatchCandidate>& list, std::uint64_t max_distance);
void prune_match_candidates_stonecracker(std::vector<MatchCandidate>& list);
void prune_match_candidates_dbug_v20(std::vector<MatchCandidate>& list);
void prune_match_candidates_dbug_v10(std::vector<MatchCandidate>& list);
void prune_match_candidates_pompey(std::vector<MatchCandidate>& list);
void prune_match_candidates_sentry(std::vector<MatchCandidate>& list);
void prune_match_candidates_imploder(std::vector<MatchCandidate>& list);
void prune_match_candidates_atomik_v33(std::vector<MatchCandidate>& list);
void prune_match_candidates_atomik_v35(std::vector<MatchCandidate>& list);

}  // namespace vq::pack
