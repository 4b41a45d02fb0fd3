// The walk over unreached stretches of TEXT: which stretches become data or
// code-like islands, with which reasons and votes, and how the stage merges
// them with the blobs of code discovery and the embedded programs.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "classify/strings.hpp"
#include "core/dis_options.hpp"
#include "core/insn_start_map.hpp"
#include "core/relocated_text.hpp"
#include "input/decisions.hpp"
#include "input/tos_loader.hpp"
#include "pipeline/pipeline.hpp"
#include "pipeline/pipeline_state.hpp"
#include "pipeline/stage_runner.hpp"
#include "pipeline/unreachable_walk.hpp"
#include "vq/testing/support.hpp"

namespace zuviz {
namespace {

namespace m = vq::m68k;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kWalkedText = 0x10000;

// A TEXT image being built, and the sets the walk reads beside it.
struct Fixture {
  explicit Fixture(std::size_t size, std::uint8_t fill = 0xFF, std::uint32_t text_base = kWalkedText)
      : base(text_base), image(size, fill) {}

  std::uint32_t at(std::size_t offset) const { return base + static_cast<std::uint32_t>(offset); }
  void put(std::size_t offset, const Bytes& bytes) {
    std::memcpy(image.data() + offset, bytes.data(), bytes.size());
  }
  void put_text(std::size_t offset, std::string_view text) {
    std::memcpy(image.data() + offset, text.data(), text.size());
  }

  RegionWalkInputs inputs() {
    RegionWalkInputs in;
    in.text_start = base;
    in.text_end = base + static_cast<std::uint32_t>(image.size());
    in.image = image;
    in.walk_starts = starts;
    in.code_refs = refs;
    in.code_ref_targets = &ref_targets;
    in.reloc_targets = &reloc_targets;
    in.blob_candidates = &candidates;
    in.walked_pointer_targets = &walked_pointers;
    in.island_hint_starts = &hints;
    in.label_boundaries = boundaries;
    in.cpu = m::CpuModel::M68000;
    in.fpu = m::FpuKind::None;
    in.insn_start_memo = &memo;
    in.table_start_memo = &table_memo;
    return in;
  }

  RegionWalkResult walk(DecisionLog* log = nullptr, WordScorer scorer = {}) {
    auto in = inputs();
    in.decisions = log;
    in.score_words = std::move(scorer);
    return walk_unreachable_regions(in);
  }

  void reference(std::uint32_t source, std::uint32_t target) {
    refs.emplace_back(source, target);
    ref_targets.insert(target);
  }

  std::uint32_t base;
  Bytes image;
  std::vector<std::uint32_t> starts;
  std::vector<std::uint32_t> boundaries;
  std::vector<CodeReference> refs;
  AddressSet ref_targets;
  AddressSet reloc_targets;
  AddressSet candidates;
  AddressSet walked_pointers;
  AddressSet hints;
  InsnStartMemo memo;
  TableStartMemo table_memo;
};

WordScorer fixed_score(std::int32_t score) {
  return [score](std::span<const std::uint16_t>) { return score; };
}

DecisionRule unreachable(RuleReason reason) { return {RuleFamily::Unreachable, reason}; }

struct ExpectedVote {
  RuleReason reason;
  Verdict verdict;
};

void expect_votes(const DecisionRecord& rec, std::vector<ExpectedVote> expected) {
  ASSERT_EQ(rec.votes.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rec.votes[i].rule, unreachable(expected[i].reason));
    EXPECT_EQ(rec.votes[i].verdict, expected[i].verdict);
    EXPECT_FALSE(rec.votes[i].witness.has_value());
  }
}

// ---------------------------------------------------------------------------
// The search for four printable bytes that the string runs start from

// Byte by byte, as the search must answer.
std::size_t plain_four_printable(const Bytes& bytes, std::size_t from) {
  for (std::size_t p = from; p + 4 <= bytes.size(); ++p) {
    if (is_printable_byte(bytes[p]) && is_printable_byte(bytes[p + 1]) &&
        is_printable_byte(bytes[p + 2]) && is_printable_byte(bytes[p + 3])) {
      return p;
    }
  }
  return bytes.size();
}

TEST(FirstFourPrintable, AnswersAsAByteByByteScanFromEveryOffset) {
  // The bytes at both edges of the printable range, with and without the
  // high bit, which the search clears before it adds.
  const Bytes edges = {0x1F, 0x20, 0x7E, 0x7F, 0x80, 0x9F, 0xA0, 0xFE, 0xFF, 0x00};
  std::vector<Bytes> cases;
  // A run of three or four printable bytes at every place of a stretch of
  // non-printable bytes, so that runs begin in each lane and cross the
  // points where one word's lanes end and the next word's begin; and every
  // short length, for the bytes after the last whole word.
  for (const std::uint8_t filler : {std::uint8_t{0x00}, std::uint8_t{0x7F}, std::uint8_t{0xA1}}) {
    for (std::size_t size = 0; size <= 24; ++size) {
      for (std::size_t run = 3; run <= 4; ++run) {
        for (std::size_t at = 0; at + run <= size; ++at) {
          Bytes b(size, filler);
          for (std::size_t k = 0; k < run; ++k) b[at + k] = static_cast<std::uint8_t>('A' + k);
          cases.push_back(b);
        }
      }
    }
  }
  // Each edge byte breaking a printable stretch at every place.
  for (const std::uint8_t edge : edges) {
    for (std::size_t at = 0; at < 20; ++at) {
      Bytes b(20, 0x20);
      b[at] = edge;
      cases.push_back(b);
      Bytes odd(20, edge);
      odd[at] = 0x7E;
      if (at + 3 < odd.size()) odd[at + 3] = 0x20;
      cases.push_back(odd);
    }
  }
  // Long mixed stretches: half printable bytes, with every edge byte.
  std::uint32_t seed = 12345;
  for (int round = 0; round < 40; ++round) {
    Bytes b(200 + round);
    for (std::uint8_t& byte : b) {
      seed = seed * 1103515245u + 12345u;
      const std::uint32_t r = seed >> 16;
      byte = (r & 1) != 0 ? static_cast<std::uint8_t>(0x20 + (r >> 1) % 0x5F)
                          : edges[(r >> 1) % edges.size()];
    }
    cases.push_back(b);
  }
  for (std::size_t c = 0; c < cases.size(); ++c) {
    const Bytes& bytes = cases[c];
    for (std::size_t from = 0; from <= bytes.size() + 1; ++from) {
      ASSERT_EQ(first_four_printable(bytes, from), plain_four_printable(bytes, from))
          << "case " << c << " from " << from;
    }
  }
}

// ---------------------------------------------------------------------------
// Case A: pointer targets near a C string

TEST(UnreachableWalk, PointerTargetBecomesDataOnlyWithAStringInItsFirst64Bytes) {
  struct Case {
    const char* what;
    std::size_t string_at;  // offset of "Hello" NUL from the start
    bool island;
  } cases[] = {
      {"string at the start", 0, true},
      {"string 8 bytes in", 8, true},
      {"printable part ends at byte 63", 58, true},
      {"printable part runs past the window", 60, false},
      {"string 64 bytes in", 64, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f(0x100);
    f.put_text(0x10 + c.string_at, std::string_view("Hello\0", 6));
    const std::uint32_t s = f.at(0x10);
    f.starts = {s};
    f.reloc_targets.insert(s);
    DecisionLog log;
    const auto result = f.walk(&log);
    const auto* rec = record_at(log, s);
    if (!c.island) {
      EXPECT_TRUE(result.islands.empty());
      EXPECT_EQ(rec, nullptr);
      continue;
    }
    ASSERT_EQ(result.islands.size(), 1u);
    EXPECT_EQ(result.islands[0], (IslandRecord{s, f.at(0x100), IslandKind::Data}));
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->rule, "unreachable.near_cstr");
    EXPECT_EQ(rec->kind, RegionKind::Data);
    EXPECT_EQ(rec->length, 0xF0u);
    expect_votes(*rec, {{RuleReason::NearCstr, Verdict::Pass}});
  }
}

// ---------------------------------------------------------------------------
// Skipped islands behind a short BRA

TEST(UnreachableWalk, ShortBraOverNonCodeMakesASkippedIslandOfExactlyThoseBytes) {
  struct Case {
    const char* what;
    std::uint8_t skip;  // bytes between the BRA.S and its target
    bool island;
  } cases[] = {
      {"6 bytes", 6, true},
      {"16 bytes", 16, true},
      {"17 bytes", 17, false},
      {"18 bytes", 18, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f(0x40, 0x00);
    // MOVEQ #0,D0; BRA.S over the gap; then MOVEQ #1,D0; RTS at the target.
    f.put(0, {0x70, 0x00, 0x60, c.skip});
    const std::size_t target = 4 + c.skip;
    f.put(target, {0x70, 0x01, 0x4E, 0x75});
    f.reference(f.at(2), f.at(target));
    f.starts = {f.at(4)};
    DecisionLog log;
    const auto result = f.walk(&log);
    if (!c.island) {
      const auto* rec = record_at(log, f.at(4));
      if (rec != nullptr) {
        EXPECT_NE(rec->rule, "unreachable.skipped_island");
      }
      continue;
    }
    ASSERT_EQ(result.islands.size(), 1u);
    EXPECT_EQ(result.islands[0], (IslandRecord{f.at(4), f.at(target), IslandKind::Data}));
    const auto* rec = record_at(log, f.at(4));
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->rule, "unreachable.skipped_island");
    expect_votes(*rec, {{RuleReason::SkippedIsland, Verdict::Pass}});
  }
}

TEST(UnreachableWalk, ShortBraOverRealCodeLeavesTheCodeAlone) {
  Fixture f(0x40, 0x00);
  // BRA.S +6 over MOVEQ #2,D0; ADDQ.W #1,D0; RTS, then RTS at the target.
  f.put(0, {0x60, 0x06, 0x70, 0x02, 0x52, 0x40, 0x4E, 0x75, 0x4E, 0x75});
  f.reference(f.at(0), f.at(8));
  f.starts = {f.at(2)};
  EXPECT_TRUE(f.walk().islands.empty());
}

// ---------------------------------------------------------------------------
// Case C: strings, tables and the code-likelihood score

TEST(UnreachableWalk, ProbableStringIsDataUnlessItsWordsScoreAsCode) {
  struct Case {
    const char* what;
    std::int32_t score;
    IslandKind kind;
    std::optional<std::uint16_t> vote_score;
  } cases[] = {
      {"low score", 10, IslandKind::Data, std::nullopt},
      {"score 32", 32, IslandKind::Data, std::nullopt},
      {"score 33", 33, IslandKind::CodeLike, 161},
      {"high score", 300, IslandKind::CodeLike, 428},
      {"capped", 70000, IslandKind::CodeLike, 65535},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f(0x80, 0x00);
    f.put_text(0x20, "Press any key to continue the program");
    f.starts = {f.at(0x20)};
    // Text decodes as instructions that soon turn bad, which is how a table
    // starts; labels on every word after the start keep the table test out.
    for (std::size_t a = 0x22; a < 0x80; a += 2) f.boundaries.push_back(f.at(a));
    DecisionLog log;
    const auto result = f.walk(&log, fixed_score(c.score));
    ASSERT_EQ(result.islands.size(), 1u);
    EXPECT_EQ(result.islands[0], (IslandRecord{f.at(0x20), f.at(0x80), c.kind}));
    const auto* rec = record_at(log, f.at(0x20));
    ASSERT_NE(rec, nullptr);
    if (c.kind == IslandKind::Data) {
      EXPECT_EQ(rec->rule, "unreachable.string");
      EXPECT_EQ(rec->kind, RegionKind::Data);
      expect_votes(*rec, {{RuleReason::UnreachableString, Verdict::Pass}});
      continue;
    }
    EXPECT_EQ(rec->rule, "unreachable.code_likelihood");
    EXPECT_EQ(rec->kind, RegionKind::Unknown);
    expect_votes(*rec, {{RuleReason::UnreachableString, Verdict::Pass},
                        {RuleReason::CodeLikelihood, Verdict::Pass}});
    EXPECT_EQ(rec->votes[1].score, c.vote_score);
    // A code-like island is recorded as it stands.
    EXPECT_FALSE(rec->votes[1].overridden);
  }
}

// The exception stubs of EmuTOS 1.92 (etos192uk.img, $FC0344-$FC0411): 62
// BSR.S to the handler at $FC03C4, and the handler up to its JMP. Code
// loads the table's address (LEA $FC0344(PC),A0) but runs none of it, so
// the walk starts there; the stubs read "a~a|azax..." and must stay code.
// With one displacement changed the letters are a string after all.
TEST(UnreachableWalk, ExceptionStubsThatReadAsLettersStayCode) {
  VQ_LOAD_CORPUS(rom, "emutos/etos192uk.img");
  ASSERT_GT(rom.size(), 0x412u);
  constexpr std::uint32_t kStubs = 0xFC0344;
  for (const bool retargeted : {false, true}) {
    SCOPED_TRACE(retargeted ? "one stub retargeted" : "the ROM's stubs");
    Fixture f(0x412 - 0x344, 0x00, kStubs);
    f.image.assign(rom.begin() + 0x344, rom.begin() + 0x412);
    if (retargeted) f.image[5] = 0x7E;  // the stub at $FC0346 aims one word further
    f.starts = {kStubs};
    DecisionLog log;
    const auto islands = f.walk(&log).islands;
    if (!retargeted) {
      EXPECT_TRUE(islands.empty());
      EXPECT_EQ(record_at(log, kStubs), nullptr);
      continue;
    }
    ASSERT_EQ(islands.size(), 1u);
    EXPECT_EQ(islands[0].kind, IslandKind::Data);
    const auto* rec = record_at(log, kStubs);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->rule, "unreachable.string");
  }
}

TEST(UnreachableWalk, StretchWithoutStringOrTableGetsNoDecision) {
  Fixture f(0x40, 0xFF);
  f.starts = {f.at(0x10)};
  DecisionLog log;
  EXPECT_TRUE(f.walk(&log).islands.empty());
  EXPECT_EQ(record_at(log, f.at(0x10)), nullptr);
}

TEST(UnreachableWalk, TableStartIsDataWithItsOwnReason) {
  Fixture f(0x40, 0xFF);
  // The words of ORI.L #imm,D1: the head of a table of longs.
  f.put(0x10, {0x00, 0x81, 0x00, 0x00});
  f.starts = {f.at(0x10)};
  DecisionLog log;
  const auto result = f.walk(&log, fixed_score(0));
  ASSERT_EQ(result.islands.size(), 1u);
  EXPECT_EQ(result.islands[0].kind, IslandKind::Data);
  const auto* rec = record_at(log, f.at(0x10));
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->rule, "unreachable.table_start");
  expect_votes(*rec, {{RuleReason::TableStart, Verdict::Pass}});
}

// The exception names of EmuTOS 1.92 (etos192uk.img, $FC5A38) and the first
// of their pointers: a table start, whose words score as code, and still
// the texts that the pointers name.
TEST(UnreachableWalk, TableThatBeginsWithTextIsNoCodeLikeIsland) {
  Fixture f(0x40, 0x00);
  using namespace std::string_view_literals;
  f.put_text(0x10, "Bus Error\0Address Error\0"sv);
  f.put(0x2A, {0x00, 0xFC, 0x5A, 0x38});
  f.starts = {f.at(0x10)};
  DecisionLog log;
  const auto result = f.walk(&log, fixed_score(60));
  ASSERT_EQ(result.islands.size(), 1u);
  EXPECT_EQ(result.islands[0].kind, IslandKind::Data);
  const auto* rec = record_at(log, f.at(0x10));
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->rule, "unreachable.table_start");
}

// ---------------------------------------------------------------------------
// Case B: blob candidates

TEST(UnreachableWalk, CandidateCastsItsThreeVotesInOrder) {
  Fixture f(0x80, 0xFF);
  f.put_text(0x20, std::string_view("Hello\0", 6));
  const std::uint32_t s = f.at(0x10);
  f.starts = {s};
  f.candidates.insert(s);
  struct Case {
    const char* what;
    bool walked_pointer;
    const char* rule;
    Verdict walked_vote;
  } cases[] = {
      {"reached through a pointer", true, "unreachable.walked_pointer", Verdict::Pass},
      {"only near a string", false, "unreachable.near_cstr", Verdict::Fail},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    f.walked_pointers = AddressSet{};
    if (c.walked_pointer) f.walked_pointers.insert(s);
    DecisionLog log;
    const auto result = f.walk(&log);
    ASSERT_EQ(result.islands.size(), 1u);
    const auto* rec = record_at(log, s);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->rule, c.rule);
    expect_votes(*rec, {{RuleReason::SkippedIsland, Verdict::Fail},
                        {RuleReason::WalkedPointer, c.walked_vote},
                        {RuleReason::NearCstr, Verdict::Pass}});
    for (const auto& v : rec->votes) EXPECT_FALSE(v.overridden);
  }
}

TEST(UnreachableWalk, CandidateThatReadsAsCodeIsLeftAlone) {
  Fixture f(0x40, 0xFF);
  f.put(0x10, {0x70, 0x00, 0x4E, 0x75});  // MOVEQ #0,D0; RTS
  f.put_text(0x14, std::string_view("Hello\0", 6));
  f.starts = {f.at(0x10)};
  f.candidates.insert(f.at(0x10));
  f.candidates.insert(f.at(0x14));
  EXPECT_TRUE(f.walk().islands.empty());
}

// ---------------------------------------------------------------------------
// Where a start is walked from

TEST(UnreachableWalk, StartInsideAStringBeginningWithABranchByteMovesToTheString) {
  struct Case {
    const char* what;
    std::size_t string_at;
    char first;
    bool redirect;
    std::size_t island_at;
  } cases[] = {
      {"even start, 'a' = BSR.S", 0x20, 'a', true, 0x20},
      {"even start, 'g' = BEQ.S", 0x20, 'g', true, 0x20},
      {"odd start stays", 0x21, 'a', true, 0x26},
      {"'A' is no branch", 0x20, 'A', true, 0x26},
      {"redirect switched off", 0x20, 'a', false, 0x26},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f(0x80, 0x00);
    std::string text = "xcellent program text goes here";
    text[0] = c.first;
    f.put_text(c.string_at, text);
    f.starts = {f.at(0x26)};
    auto in = f.inputs();
    in.redirect_into_strings = c.redirect;
    in.score_words = fixed_score(0);
    const auto result = walk_unreachable_regions(in);
    ASSERT_EQ(result.islands.size(), 1u);
    EXPECT_EQ(result.islands[0].start, f.at(c.island_at));
  }
}

// The strings are found wherever they lie after stretches of short printable
// runs: at every even place across the first three blocks of 64 bytes the
// scan for four printable bytes reads, so that some strings straddle the
// borders of its blocks, and behind runs that leave one, two or three
// bytes of the string's head in the previous block.
TEST(UnreachableWalk, StringsAfterShortPrintableRunsAreFoundAtEveryPlace) {
  for (std::size_t string_at = 0x30; string_at <= 0xC8; string_at += 2) {
    SCOPED_TRACE(string_at);
    Fixture f(0x140, 0x00);
    // Runs of two and three printable bytes, each ended by a NUL: no string.
    for (std::size_t p = 0; p + 4 <= string_at; p += 4) f.put_text(p, p % 8 == 0 ? "xy" : "xyz");
    f.put_text(string_at, "axcellent program text goes here");
    f.starts = {f.at(string_at + 6)};
    auto in = f.inputs();
    in.score_words = fixed_score(0);
    const auto result = walk_unreachable_regions(in);
    ASSERT_EQ(result.islands.size(), 1u);
    EXPECT_EQ(result.islands[0].start, f.at(string_at));
  }
}

TEST(UnreachableWalk, ReferencedStartIsWalkedOnlyWhenItsReferrersAreText) {
  struct Case {
    const char* what;
    bool referrer_in_string;
    bool island;
  } cases[] = {
      {"referenced by code", false, false},
      {"referenced from inside a string", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f(0x100, 0x00);
    f.put(0, {0x61, 0x00, 0x00, 0x40, 0x4E, 0x75});  // BSR.W; RTS
    f.put_text(0x40, "Hello there, this is a message text");
    f.put_text(0x80, "Another line of text for the user");
    const std::uint32_t s = f.at(0x44);
    f.reference(c.referrer_in_string ? f.at(0x84) : f.at(0), s);
    f.starts = {s};
    const auto result = f.walk(nullptr, fixed_score(0));
    if (!c.island) {
      EXPECT_TRUE(result.islands.empty());
    } else {
      ASSERT_FALSE(result.islands.empty());
      EXPECT_EQ(result.islands[0].start, s);
    }
  }
}

TEST(UnreachableWalk, ReferencedStartWithoutReferrerIsSkipped) {
  Fixture f(0x80, 0x00);
  f.put_text(0x20, "Hello there, this is a message text");
  f.ref_targets.insert(f.at(0x24));
  f.starts = {f.at(0x24)};
  EXPECT_TRUE(f.walk(nullptr, fixed_score(0)).islands.empty());
}

TEST(UnreachableWalk, RegionEndsWhereCodeFromOutsideBeginsOrAtACodePointer) {
  struct Case {
    const char* what;
    bool code_at_0x40;
    bool pointer_to_0x40;
    bool reference_to_0x40;
    std::size_t end;
  } cases[] = {
      {"nothing stops it", false, false, false, 0x80},
      {"jumped to from outside", true, false, true, 0x40},
      {"pointer to code", true, true, false, 0x40},
      {"pointer to more text", false, true, false, 0x80},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f(0x80, 0x00);
    f.put(0, {0x61, 0x00, 0x00, 0x3E, 0x4E, 0x75});  // BSR.W to $40; RTS
    f.put_text(0x10, "Hello there, this is a message text");
    if (c.code_at_0x40) {
      f.put(0x40, {0x70, 0x01, 0x4E, 0x75});  // MOVEQ #1,D0; RTS
    } else {
      f.put_text(0x40, "More text that nobody jumps into");
    }
    if (c.pointer_to_0x40) f.reloc_targets.insert(f.at(0x40));
    if (c.reference_to_0x40) f.reference(f.at(0), f.at(0x40));
    f.starts = {f.at(0x10)};
    const auto result = f.walk(nullptr, fixed_score(0));
    ASSERT_EQ(result.islands.size(), 1u);
    EXPECT_EQ(result.islands[0], (IslandRecord{f.at(0x10), f.at(c.end), IslandKind::Data}));
  }
}

TEST(UnreachableWalk, ReferencesFromOutsideCutTheRegionUnlessTheyAreText) {
  const Bytes bsr = {0x61, 0x00, 0x00, 0x52};       // BSR.W to $54
  const Bytes text_bra = {0x60, 0x41, 0x42, 0x43};  // "`ABC": text read as BRA.S
  struct Case {
    const char* what;
    Bytes head;
    std::vector<CodeReference> refs;  // offsets
    bool pointer_near;                // a pointer to the text "Hi!" just before $54
    std::size_t end;
  } cases[] = {
      {"no reference", bsr, {}, false, 0x100},
      {"code before the start", bsr, {{0x00, 0x54}}, false, 0x54},
      {"only from inside the region", bsr, {{0x30, 0x54}}, false, 0x100},
      {"the first target stays, the second cuts", bsr, {{0x30, 0x40}, {0x00, 0x54}}, false, 0x54},
      {"into the string from code", bsr, {{0x00, 0x28}}, false, 0x28},
      {"into the string from a string", bsr, {{0x08, 0x28}}, false, 0x100},
      {"next to a pointer, from code", bsr, {{0x00, 0x54}}, true, 0x54},
      {"next to a pointer, from text", text_bra, {{0x00, 0x54}}, true, 0x100},
      {"next to a pointer, from inside", bsr, {{0x30, 0x54}}, true, 0x100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f(0x100, 0x00);
    f.put(0x00, c.head);
    f.put_text(0x04, "Another line text");
    f.put_text(0x20, "Hello there, this is a message text");
    f.put_text(0x50, "Hi!");
    f.put(0x54, {0x70, 0x01, 0x4E, 0x75});  // MOVEQ #1,D0; RTS
    for (const auto& [source, target] : c.refs) f.reference(f.at(source), f.at(target));
    if (c.pointer_near) f.reloc_targets.insert(f.at(0x50));
    f.starts = {f.at(0x20)};
    const auto result = f.walk(nullptr, fixed_score(0));
    ASSERT_EQ(result.islands.size(), 1u);
    EXPECT_EQ(result.islands[0], (IslandRecord{f.at(0x20), f.at(c.end), IslandKind::Data}));
  }
}

// ---------------------------------------------------------------------------
// Recording and robustness

TEST(UnreachableWalk, RecordingDecisionsChangesNoIsland) {
  Fixture f(0x200, 0x00);
  f.put(0, {0x70, 0x00, 0x60, 0x06});
  f.put(0x0A, {0x4E, 0x75});
  f.reference(f.at(2), f.at(0x0A));
  f.put_text(0x20, "Press any key to continue the program");
  f.put_text(0x80, std::string_view("Hello\0", 6));
  f.put(0xC0, {0x00, 0x81, 0x00, 0x00});
  f.reloc_targets.insert(f.at(0x70));
  f.candidates.insert(f.at(0xF0));
  f.walked_pointers.insert(f.at(0xF0));
  f.starts = {f.at(0xF0), f.at(0x24), f.at(4), f.at(0x70), f.at(0xC0), f.at(0x24)};
  const auto plain = f.walk(nullptr);
  DecisionLog log;
  const auto recorded = f.walk(&log);
  EXPECT_EQ(plain.islands, recorded.islands);
  EXPECT_GE(plain.islands.size(), 4u);
  // Walked in ascending order of their starts.
  for (std::size_t i = 1; i < plain.islands.size(); ++i) {
    EXPECT_LT(plain.islands[i - 1].start, plain.islands[i].start);
  }
  EXPECT_EQ(log.records.size(), recorded.islands.size());
}

TEST(UnreachableWalk, WindowsAtTheTopOfTheAddressSpaceDoNotWrap) {
  Fixture f(0x40, 0xFF, 0xFFFFFFC0u);
  f.put_text(0x38, std::string_view("Hey!\0", 5));
  f.image.resize(0x3F);  // the TEXT ends one byte below 2^32
  const std::uint32_t s = f.at(0x30);
  f.starts = {s, f.at(0x3E), f.at(0x20)};
  f.reloc_targets.insert(s);
  f.reloc_targets.insert(f.at(0x3E));
  f.candidates.insert(f.at(0x3C));
  f.reference(f.at(0x3C), f.at(0x3E));
  const auto result = f.walk();
  ASSERT_FALSE(result.islands.empty());
  for (const auto& island : result.islands) EXPECT_LE(island.end, f.at(0x3F));
}

TEST(UnreachableWalk, NoWalkStartsNoIslands) {
  Fixture f(0x40);
  EXPECT_TRUE(f.walk().islands.empty());
}

// ---------------------------------------------------------------------------
// The BRA skip map

TEST(BraSkipMap, MapsTheAddressAfterEachBraToItsTarget) {
  Bytes image(0x20, 0x4E);
  const auto put = [&](std::size_t at, Bytes b) { std::copy(b.begin(), b.end(), image.begin() + at); };
  put(0x00, {0x60, 0x10});              // BRA.S
  put(0x02, {0x60, 0x00, 0x00, 0x10});  // BRA.W
  put(0x06, {0x61, 0x10});              // BSR.S: no entry
  put(0x08, {0x67, 0x10});              // BEQ.S: no entry
  put(0x0A, {0x60, 0x04});              // BRA.S, two references
  put(0x1E, {0x60, 0x00});              // BRA.W cut short by the image end
  const std::vector<CodeReference> refs = {
      {kWalkedText + 0x0A, kWalkedText + 0x18}, {kWalkedText + 0x00, kWalkedText + 0x12}, {kWalkedText + 0x02, kWalkedText + 0x14},
      {kWalkedText + 0x06, kWalkedText + 0x18}, {kWalkedText + 0x08, kWalkedText + 0x1A}, {kWalkedText + 0x0A, kWalkedText + 0x10},
      {kWalkedText + 0x1E, kWalkedText + 0x30}, {kWalkedText + 0x20, kWalkedText + 0x40}, {kWalkedText - 2, kWalkedText},
  };
  const auto map = build_bra_skip_map(refs, image, kWalkedText, m::CpuModel::M68000, m::FpuKind::None);
  const std::map<std::uint32_t, std::uint32_t> expected = {
      {kWalkedText + 0x02, kWalkedText + 0x12},
      {kWalkedText + 0x06, kWalkedText + 0x14},
      {kWalkedText + 0x0C, kWalkedText + 0x18},  // the later pair of one source wins
      {kWalkedText + 0x22, kWalkedText + 0x30},
  };
  EXPECT_EQ(map, expected);
}

// ---------------------------------------------------------------------------
// The stage: merge, discovery ranges, embedded programs and DSP blobs

struct StageFixture {
  StageFixture() {
    program.text_start = kWalkedText;
    program.text_end = kWalkedText + 0x100;
    program.data_end = kWalkedText + 0x100;
    program.bss_end = kWalkedText + 0x100;
    st.inputs.program = &program;
    st.setup.text_start = kWalkedText;
    st.setup.text_end = kWalkedText + 0x100;
    st.options.cpu = m::CpuModel::M68000;
    st.options.fpu = m::FpuKind::None;
    image.assign(0x100, 0xFF);
    st.shared.cache.insn_start_memo = std::make_shared<InsnStartMemo>();
  }
  void run() {
    st.shared.cache.relocated_image = std::make_shared<const LoadedText>(image);
    run_pipeline_stage(PipelineStage::UnreachableRegionWalk, st, default_pipeline_services());
  }

  TosProgram program;
  PipelineState st;
  Bytes image;
};

TEST(UnreachableStage, EmptyWalkStartsStillMergesRangesAndEmbeddedBlobs) {
  StageFixture f;
  f.st.discovery.views.offset_tables = {{kWalkedText + 0x10, kWalkedText + 0x18}};
  f.st.discovery.views.walked_tables = {{kWalkedText + 0x20, kWalkedText + 0x24}};
  EmbeddedPrgHeader header;
  header.text_size = 0x10;
  header.data_size = 0x08;
  header.valid = true;
  f.st.discovery.record.embedded_programs[kWalkedText + 0x40] = header;
  EmbeddedPrgHeader no_data;
  no_data.text_size = 0x20;
  f.st.discovery.record.embedded_programs[kWalkedText + 0xA0] = no_data;
  f.st.targets.dsp_program_table[kWalkedText + 0xE0].byte_size = 0x12;
  f.st.targets.dsp_program_table[kWalkedText + 0x200].byte_size = 0x12;  // outside TEXT
  f.run();

  const std::map<std::uint32_t, std::uint32_t> regions = {
      {kWalkedText + 0x10, kWalkedText + 0x18}, {kWalkedText + 0x20, kWalkedText + 0x24},
      {kWalkedText + 0x40, kWalkedText + 0x5C},  // the program header
      {kWalkedText + 0x6C, kWalkedText + 0x74},  // its DATA, no boundary after it
      {kWalkedText + 0xA0, kWalkedText + 0xBC},  {kWalkedText + 0xE0, kWalkedText + 0xF2},
  };
  EXPECT_EQ(f.st.blobs.blob_regions, regions);
  EXPECT_EQ(f.st.blobs.base_blob_regions, regions);
  std::vector<std::uint32_t> starts(f.st.blobs.blob_starts.begin(), f.st.blobs.blob_starts.end());
  std::ranges::sort(starts);
  std::vector<std::uint32_t> expected_starts;
  for (const auto& [s, e] : regions) expected_starts.push_back(s);
  EXPECT_EQ(starts, expected_starts);
  EXPECT_TRUE(f.st.blobs.code_like_islands.empty());
}

TEST(UnreachableStage, EmbeddedDataRunsToTheNextBoundaryUnlessCodeFollows) {
  struct Case {
    const char* what;
    bool code_after;
    std::vector<std::uint32_t> boundaries;
    std::uint32_t end;
  } cases[] = {
      {"data after", false, {kWalkedText + 0x90}, kWalkedText + 0x90},
      {"code after", true, {kWalkedText + 0x90}, kWalkedText + 0x74},
      {"a boundary at its end", false, {kWalkedText + 0x74, kWalkedText + 0x90}, kWalkedText + 0x74},
      {"no boundary after it", false, {kWalkedText + 0x20}, kWalkedText + 0x74},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StageFixture f;
    EmbeddedPrgHeader header;
    header.text_size = 0x10;
    header.data_size = 0x08;
    f.st.discovery.record.embedded_programs[kWalkedText + 0x40] = header;
    f.st.blobs.label_boundaries = c.boundaries;
    if (c.code_after) {
      // MOVE.L D0,D1; ADDQ.L #1,D1; RTS after the embedded DATA.
      const Bytes code = {0x22, 0x00, 0x52, 0x81, 0x4E, 0x75};
      std::copy(code.begin(), code.end(), f.image.begin() + 0x74);
    }
    f.run();
    EXPECT_EQ(f.st.blobs.blob_regions.at(kWalkedText + 0x6C), c.end);
  }
}

TEST(UnreachableStage, IslandsJoinTheBlobsButNotTheBaseRegions) {
  StageFixture f;
  const std::string text = "Press any key to continue the program";
  std::copy(text.begin(), text.end(), f.image.begin() + 0x20);
  f.image[0x20 + text.size()] = 0;
  f.st.discovery.views.walk_starts.insert(kWalkedText + 0x20);
  f.st.discovery.views.offset_tables = {{kWalkedText + 0x80, kWalkedText + 0x88}};
  f.st.options.record_decisions = true;
  f.st.shared.decision_log.emplace();
  f.run();
  EXPECT_TRUE(f.st.blobs.blob_starts.contains(kWalkedText + 0x20));
  ASSERT_TRUE(f.st.blobs.blob_regions.contains(kWalkedText + 0x20));
  EXPECT_EQ(f.st.blobs.blob_regions.at(kWalkedText + 0x20), kWalkedText + 0x100);
  EXPECT_FALSE(f.st.blobs.base_blob_regions.contains(kWalkedText + 0x20));
  EXPECT_TRUE(f.st.blobs.base_blob_regions.contains(kWalkedText + 0x80));
  ASSERT_NE(record_at(*f.st.shared.decision_log, kWalkedText + 0x20), nullptr);
}

TEST(UnreachableStage, ARunRecordsTheStringBehindAReturn) {
  // MOVEQ #0,D0; RTS, then a message that nothing reaches.
  const std::string text = "Press any key to continue";
  Bytes code = {0x70, 0x00, 0x4E, 0x75};
  code.insert(code.end(), text.begin(), text.end());
  code.insert(code.end(), 7, 0xFF);
  Bytes bytes(kTosHeaderSize, 0);
  bytes.insert(bytes.end(), code.begin(), code.end());
  const TosProgram program = raw_image_program(0, static_cast<std::uint32_t>(code.size()));
  DisOptions options;
  options.record_decisions = true;
  RunSwitches switches;
  const auto out = build_listing(bytes, program, options, std::nullopt, {}, {}, {}, {}, switches,
                                 default_pipeline_services());
  ASSERT_TRUE(out.decision_log.has_value());
  const auto* rec = record_at(*out.decision_log, 4);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->kind, RegionKind::Data);
  EXPECT_TRUE(rec->rule.starts_with("unreachable.")) << rec->rule;
}

}  // namespace
}  // namespace zuviz
