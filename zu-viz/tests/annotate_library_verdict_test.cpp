/*
 * Feeds hand-made evidence to decide_library_vote and compares the returned vote with the expected
 * one. The evidence holds a vote count per family, the distinct routine addresses per family and
 * an optional start-up family. A start-up family that has votes wins outright; otherwise the
 * highest vote count wins among families with enough distinct routines.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "annotate/library_verdict.hpp"

namespace zuviz {
namespace {

constexpr std::uint8_t kPureC = 0;
constexpr std::uint8_t kVbcc = 1;
constexpr std::uint8_t kSozobon = 3;
constexpr std::uint8_t kLattice = 4;
constexpr std::uint8_t kGfa = 9;
constexpr std::uint8_t kGemdos = 10;

// Gives `count` distinct even addresses: routines(3) is {0x1000, 0x1002, 0x1004}. Sets for
// different families overlap, which the verdict has to tolerate.
std::set<std::uint32_t> routines(std::uint32_t count) {
  std::set<std::uint32_t> out;
  for (std::uint32_t i = 0; i < count; ++i) out.insert(0x1000 + 2 * i);
  return out;
}

TEST(LibraryVerdict, TierBeforeVotesAndTiesKeepTheStartUpVerdict) {
  struct Case {
    const char* what;
    LibraryEvidence evidence;
    // The vote held before the call. A clear winner replaces it even at lower confidence, as in
    // the last case, where 2 gives way to 1.
    std::optional<LibraryVote> current;
    std::optional<LibraryVote> want;
  };
  const LibraryVote pure_c_startup{kPureC, 2};
  const Case cases[] = {
      {"start-up beats more routine votes",
       {{{kPureC, 10}, {kLattice, 12}}, {{kLattice, routines(12)}}, kPureC},
       pure_c_startup,
       LibraryVote{kPureC, 2}},
      {"a tie without start-up decides nothing",
       {{{kVbcc, 5}, {kSozobon, 5}}, {{kVbcc, routines(2)}, {kSozobon, routines(3)}}, std::nullopt},
       std::nullopt,
       std::nullopt},
      {"a tie keeps what the start-up pass gave",
       {{{kVbcc, 5}, {kSozobon, 5}}, {{kVbcc, routines(2)}, {kSozobon, routines(3)}}, std::nullopt},
       pure_c_startup,
       pure_c_startup},
      {"many call sites of one routine make no candidate",
       {{{kLattice, 40}}, {{kLattice, routines(1)}}, std::nullopt},
       std::nullopt,
       std::nullopt},
      {"routine votes alone give confidence 1",
       {{{kLattice, 3}, {kVbcc, 2}}, {{kLattice, routines(3)}, {kVbcc, routines(2)}}, std::nullopt},
       std::nullopt,
       LibraryVote{kLattice, 1}},
      {"families above 8 never win",
       {{{kGfa, 50}, {kGemdos, 50}, {kVbcc, 2}}, {{kGfa, routines(50)}, {kGemdos, routines(50)}, {kVbcc, routines(2)}},
        kGemdos},
       std::nullopt,
       LibraryVote{kVbcc, 1}},
      {"a start-up family with no votes counted is no candidate",
       {{{kVbcc, 2}}, {{kVbcc, routines(2)}}, kPureC},
       pure_c_startup,
       LibraryVote{kVbcc, 1}},
  };
  for (const Case& c : cases) EXPECT_EQ(decide_library_vote(c.evidence, c.current), c.want) << c.what;
}

}  // namespace
}  // namespace zuviz
