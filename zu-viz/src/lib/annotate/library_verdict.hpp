// The C-library verdict of a run: which compiler's library the program was
// built with, from the votes of its start-up code, call sites and routine
// starts. The listing header prints it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>

namespace zuviz {

// The C-library verdict of the routine-start votes: a family 0-10 and how
// strongly the votes back it.
struct LibraryVote {
  std::uint8_t family = 0;
  std::uint8_t confidence = 0;
  friend bool operator==(const LibraryVote&, const LibraryVote&) = default;
};

// The evidence per family code: the votes cast, and the distinct routine
// addresses (call targets and routine starts) whose family was determined.
struct LibraryEvidence {
  std::map<std::uint8_t, std::uint64_t> votes;
  std::map<std::uint8_t, std::set<std::uint32_t>> routines;
  std::optional<std::uint8_t> startup_family;  // of the last start-up recognised
};

// Only the C compilers' families 0-8 can become the verdict. A family is a
// candidate of tier 2 when its start-up was recognised, of tier 1 when at
// least two routines back it; the highest tier wins, then the most votes.
// A tie at the top, or no candidate at all, keeps `current` (what the
// start-up pass decided).
std::optional<LibraryVote> decide_library_vote(const LibraryEvidence& evidence,
                                               std::optional<LibraryVote> current);

}  // namespace zuviz
