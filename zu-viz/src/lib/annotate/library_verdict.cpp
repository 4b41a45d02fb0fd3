#include "annotate/library_verdict.hpp"

#include <utility>

namespace zuviz {

namespace {

constexpr std::uint8_t kLastCFamily = 8;

}  // namespace

std::optional<LibraryVote> decide_library_vote(const LibraryEvidence& evidence,
                                               std::optional<LibraryVote> current) {
  // (tier, votes) of the best candidate so far, and whether another
  // candidate shares it.
  std::optional<std::pair<std::uint8_t, std::uint64_t>> best;
  std::uint8_t best_family = 0;
  bool tied = false;
  for (const auto& [family, votes] : evidence.votes) {
    if (family > kLastCFamily) continue;
    std::uint8_t tier = 0;
    if (evidence.startup_family == family) {
      tier = 2;
    } else if (const auto r = evidence.routines.find(family); r != evidence.routines.end() && r->second.size() >= 2) {
      tier = 1;
    } else {
      continue;
    }
    const std::pair<std::uint8_t, std::uint64_t> rank{tier, votes};
    if (!best || rank > *best) {
      best = rank;
      best_family = family;
      tied = false;
    } else if (rank == *best) {
      tied = true;
    }
  }
  if (!best || tied) return current;
  return LibraryVote{best_family, best->first};
}

}  // namespace zuviz
