// The judge of named addresses, its vote arms and the forward scans behind
// them, on small images whose context each test lays out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "classify/code_likelihood.hpp"
#include "classify/likelihood_arms.hpp"
#include "classify/strings.hpp"
#include "vq/testing/support.hpp"

namespace zuviz {
namespace {

namespace m = vq::m68k;
using Bytes = std::vector<std::uint8_t>;

// The base is even and well above zero, so a test can ask for an address just before the image,
// such as kJudgedBase - 2, without the subtraction wrapping.
constexpr std::uint32_t kJudgedBase = 0x10000;

using vq::testing::words;

// Each word adds two bytes, high byte first as the 68000 stores it, so repeated(0x0012, 4) is
// eight bytes long. A count of zero gives an empty part.
Bytes repeated(std::uint16_t w, int times) {
  Bytes out;
  for (int i = 0; i < times; ++i) {
    const Bytes one = words({w});
    out.insert(out.end(), one.begin(), one.end());
  }
  return out;
}

// The parts are laid end to end without padding, so a part begins at the sum of the sizes before
// it. The bounds and candidates below are worked out from that: a table joined behind MOVEQ; RTS
// begins at +4.
Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// One image at kJudgedBase with every set of the judge's context, empty until a
// test fills it. The item bounds are kept sorted by `bound`.
struct Fixture {
  // A plain 68000 without an FPU is the default, and some expectations rest on it: 0xF200 counts
  // as a trap word until a test sets options.fpu after construction.
  explicit Fixture(Bytes b) : bytes(std::move(b)) { options.cpu = m::CpuModel::M68000; options.fpu = m::FpuKind::None; }

  // The context shows the judge this member and not the vector the test passed in. Text memos that
  // are meant to be used must therefore be built over this one.
  Bytes bytes;
  AddressSet code_seeds, flow_stops, named, relocs, symbols, esc, cstr, null_runs;
  std::set<std::uint32_t> splits;
  std::unordered_map<std::uint32_t, std::string> labels;
  std::vector<std::uint32_t> bounds;
  DisOptions options;
  // Shared by every context taken from this fixture, and not cleared by judge(). A test that looks
  // at its size has to count what earlier calls left in it.
  InsnStartMemo memo;
  // Whether this holds a value selects the judge's mode: context() passes its address when it is
  // set and null otherwise. A context taken before emplace keeps the null pointer, so the log has
  // to be created first.
  std::optional<DecisionLog> log;
  // The two outputs of the judge. An address whose data verdict is overturned is in both sets: it
  // is added to overrides and stays in named_data.
  AddressSet named_data, overrides;
  // The text memos the pipeline may hand the judge; none by default.
  ProbableStringIndex* probable_strings = nullptr;
  Vt52TextScan* escape_texts = nullptr;
  PrintableRunCursor* text_runs = nullptr;

  void bound(std::uint32_t a) {
    // Tests may add bounds in any order; NextItemBound adds 8, 4 and 20. A bound given twice is
    // kept twice, as happens on the real bytes where an address after an RTS is also a multiple of
    // 18.
    bounds.push_back(a);
    std::ranges::sort(bounds);
  }

  LikelihoodContext context() {
    // Most members are pointers into the fixture, so the fixture must outlive the context, and a
    // set emptied or filled later is seen through a context that already exists. The text end is
    // exclusive, one past the last byte.
    return LikelihoodContext{
        .text_base = kJudgedBase,
        .image = bytes,
        .text_end = kJudgedBase + static_cast<std::uint32_t>(bytes.size()),
        .code_seeds = &code_seeds,
        .split_points = &splits,
        .flow_stops = &flow_stops,
        .named_addresses = &named,
        .reloc_targets = &relocs,
        .symbol_addresses = &symbols,
        .esc_symbol_addresses = &esc,
        .cstr_symbol_addresses = &cstr,
        .label_names = &labels,
        .null_run_candidates = &null_runs,
        .item_bounds = bounds,
        .options = &options,
        .insn_start_memo = &memo,
        .probable_strings = probable_strings,
        .escape_texts = escape_texts,
        .text_runs = text_runs,
        .decision_log = log ? &*log : nullptr,
        .named_data = &named_data,
        .likelihood_overrides = &overrides,
    };
  }

  // Judges `a` afresh, with or without a decision log.
  void judge(std::uint32_t a, bool record) {
    // Outputs and log are emptied before the context is taken, so what a test reads afterwards
    // comes from this one call. The gates, the bounds and the instruction-start memo are left as
    // they are.
    named_data = {};
    overrides = {};
    log.reset();
    if (record) log.emplace();
    score_code_candidate(context(), a);
  }

  // The number counts from 1, as in the arm column of the case tables, so arm 13 is entry 12 of
  // kLikelihoodArms. The arm is called directly, without the arms before it and without a log.
  Vote arm(std::size_t number, std::uint32_t a) {
    const LikelihoodContext c = context();
    const CandidateFacts facts(c, a);
    return kLikelihoodArms.at(number - 1)(facts);
  }
};

// Failed and abstaining votes are passed over alike. In an overturned record the rescue vote also
// passes but stands last, so the result is still the reason of the arm that first claimed the
// address.
std::optional<RuleReason> first_pass(const std::vector<Vote>& votes) {
  for (const Vote& v : votes) {
    if (v.verdict == Verdict::Pass) return v.rule.reason;
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// The judge

struct JudgeCase {
  const char* what;
  Bytes bytes;
  // A plain function pointer, which a lambda converts to only when it captures nothing. The setups
  // therefore work from kJudgedBase and the fixture alone.
  void (*setup)(Fixture&);
  // The reason of the first passing arm, or nothing when no arm passes. It stays the same when the
  // verdict is overturned.
  std::optional<RuleReason> decider;
  bool data;
  // Set only in rows where data is set too, since a rescue needs a data verdict to overturn.
  bool override_;
};

void none(Fixture&) {}

// ORI.B #$1200,D3 four times, or a table of small longs.
const Bytes kSmallLongs = join({words({0x0003, 0x1200}), words({0x0003, 0x1200}),
                                words({0x0003, 0x1200}), words({0x0003, 0x1200})});
// Naming the address opens the gate of the word arms. Without a name, a relocation or a split that
// is also a flow stop they abstain, as the ORI to CCR rows of kArmCases show.
void named_at_base(Fixture& f) { f.named.add(kJudgedBase); }

// A small-long table that nothing names: no arm passes. MOVEQ #1,D0; RTS
// seeded by discovery, and the same unseeded, settle as code.
// Words after ORI.B #$12,(A0) weighing 36 + 4 x 1: 40 overturns the data
// verdict; 17 + 15 x 1 = 32 does not, 17 + 16 x 1 = 33 does. An ESC
// followed by a printable byte is data whatever its words weigh, and seven
// heavy words are too few to weigh anything.
const JudgeCase kJudgeCases[] = {
    {"no arm passes", kSmallLongs, none, std::nullopt, false, false},
    {"code reference", words({0x7001, 0x4E75}), [](Fixture& f) { f.code_seeds.add(kJudgedBase); },
     RuleReason::CodeRef, false, false},
    {"flows as code", words({0x7001, 0x4E75}), none, RuleReason::FlowRun, false, false},
    {"ORI table weighing 40", join({words({0x0010}), repeated(0x0012, 4), repeated(0x0000, 3)}),
     named_at_base, RuleReason::OriTable, true, true},
    {"ORI table weighing 32", join({words({0x0006}), repeated(0x0012, 15)}), named_at_base,
     RuleReason::OriTable, true, false},
    {"ORI table weighing 33", join({words({0x0006}), repeated(0x0012, 16)}), named_at_base,
     RuleReason::OriTable, true, true},
    {"escape at a named address", join({words({0x1B45}), repeated(0x0004, 12)}), named_at_base,
     RuleReason::Vt52, true, false},
    {"seven heavy words", repeated(0x0004, 7), named_at_base, RuleReason::OriTable, true, false},
    {"eight heavy words", repeated(0x0004, 8), named_at_base, RuleReason::OriTable, true, true},
};

TEST(LikelihoodJudge, FirstPassingVoteDecidesInBothModes) {
  for (const JudgeCase& c : kJudgeCases) {
    SCOPED_TRACE(c.what);
    const Bytes& bytes = c.bytes;
    Fixture f(bytes);
    c.setup(f);

    f.judge(kJudgedBase, false);
    // Copies, because the next judge() call empties the fixture's sets before it fills them again.
    const AddressSet fast_data = f.named_data;
    const AddressSet fast_overrides = f.overrides;
    EXPECT_EQ(fast_data.contains(kJudgedBase), c.data);
    EXPECT_EQ(fast_overrides.contains(kJudgedBase), c.override_);

    f.judge(kJudgedBase, true);
    EXPECT_TRUE(std::ranges::equal(f.named_data, fast_data));
    EXPECT_TRUE(std::ranges::equal(f.overrides, fast_overrides));

    const DecisionLog& log = *f.log;
    if (c.override_) {
      // An overturned verdict is settled at once: the votes have moved into a record, and nothing
      // may stay pending for the address.
      ASSERT_EQ(pending_votes_at(log, kJudgedBase), nullptr);
      const DecisionRecord* rec = record_at(log, kJudgedBase);
      ASSERT_NE(rec, nullptr);
      EXPECT_EQ(rec->rule, "named.code_likelihood");
      // The rescue does not declare the bytes code. It withdraws the data verdict, and the region
      // is left Unknown.
      EXPECT_EQ(rec->kind, RegionKind::Unknown);
      EXPECT_EQ(rec->start, kJudgedBase);
      // None of these cases sets an item bound, so the item reaches from the base to the end of
      // the image.
      EXPECT_EQ(rec->length, bytes.size());
      // One vote from each of the 35 arms and the rescue vote behind them, 36 in all. The arms
      // after the deciding one are asked as well, because a log is present.
      ASSERT_EQ(rec->votes.size(), kLikelihoodArmCount + 1);
      EXPECT_EQ(first_pass(rec->votes), c.decider);
      const Vote& rescue = rec->votes.back();
      EXPECT_EQ(rescue.rule, (DecisionRule{RuleFamily::Named, RuleReason::CodeLikelihood}));
      EXPECT_EQ(rescue.verdict, Verdict::Pass);
      // The flag stays clear even on the data vote that the rescue defeats; the overturning shows
      // in the extra vote and in the kind of the record.
      for (const Vote& v : rec->votes) EXPECT_FALSE(v.overridden);
    } else {
      // Without a rescue the judge writes no record. It leaves the votes pending, and settle_votes
      // derives the kind from them afterwards.
      EXPECT_EQ(record_at(log, kJudgedBase), nullptr);
      const auto* votes = pending_votes_at(log, kJudgedBase);
      ASSERT_NE(votes, nullptr);
      EXPECT_EQ(first_pass(*votes), c.decider);
      const DecisionRecord settled = settle_votes(kJudgedBase, 0, *votes);
      // Without a deciding arm the kind is Unknown. CodeRef and FlowRun are the code reasons among
      // these cases, and the remaining deciders, OriTable and Vt52, give Data.
      const RegionKind want = !c.decider                  ? RegionKind::Unknown
                              : is_code_reason(*c.decider) ? RegionKind::Code
                                                           : RegionKind::Data;
      EXPECT_EQ(settled.kind, want);
    }
  }
}

TEST(LikelihoodJudge, RescueScoreIsTheWordWeightPlus128) {
  // The three zero words add no weight but bring the run to eight words, the smallest number that
  // is weighed at all.
  Fixture f(join({words({0x0010}), repeated(0x0012, 4), repeated(0x0000, 3)}));
  f.named.add(kJudgedBase);
  f.judge(kJudgedBase, true);
  const DecisionRecord* rec = record_at(*f.log, kJudgedBase);
  ASSERT_NE(rec, nullptr);
  // The words weigh 36 + 4 x 1 + 3 x 0 = 40, and 40 + 128 = 168.
  EXPECT_EQ(rec->votes.back().score, std::optional<std::uint16_t>(168));

  // The run ends at the next item bound: past it the heavy words count for
  // nothing, and four words are too few.
  Fixture cut(join({words({0x0010}), repeated(0x0004, 3), repeated(0x0004, 8)}));
  cut.named.add(kJudgedBase);
  // The bound at +8 leaves the word 0x0010 and three heavy words inside the item. Once the bounds
  // are cleared the run covers all twelve words and the same call yields a vote.
  cut.bound(kJudgedBase + 8);
  EXPECT_EQ(likelihood_vote(cut.context(), kJudgedBase, RuleFamily::Named, RuleReason::OriTable), std::nullopt);
  cut.bounds.clear();
  EXPECT_NE(likelihood_vote(cut.context(), kJudgedBase, RuleFamily::Named, RuleReason::OriTable), std::nullopt);
}

TEST(LikelihoodJudge, OnlyDataReasonsOfTheWordArmsMayBeOverturned) {
  Fixture f(repeated(0x0004, 16));  // weighs far above the threshold
  const LikelihoodContext c = f.context();
  struct Case {
    // The family counts as much as the reason: OriTable may be overturned as a Named verdict but
    // not as an Unreachable one, where UnreachableString and TableStart may be.
    RuleFamily family;
    RuleReason reason;
    bool vote;
  } cases[] = {
      {RuleFamily::Named, RuleReason::OriTable, true},
      {RuleFamily::Named, RuleReason::UnaryPcRel, true},
      {RuleFamily::Named, RuleReason::MovemUndef, true},
      {RuleFamily::Named, RuleReason::Vt52, false},
      {RuleFamily::Named, RuleReason::TinyZero, false},
      {RuleFamily::Named, RuleReason::String, false},
      {RuleFamily::Named, RuleReason::DeadInsnRun, false},
      {RuleFamily::Unreachable, RuleReason::UnreachableString, true},
      {RuleFamily::Unreachable, RuleReason::TableStart, true},
      {RuleFamily::Unreachable, RuleReason::OriTable, false},
  };
  for (const Case& k : cases) {
    const auto v = likelihood_vote(c, kJudgedBase, k.family, k.reason);
    EXPECT_EQ(v.has_value(), k.vote) << rule_reason_name(k.reason);
    if (v) {
      // The rescue vote keeps the family it was asked for and replaces the reason with
      // CodeLikelihood.
      EXPECT_EQ(v->rule, (DecisionRule{k.family, RuleReason::CodeLikelihood}));
    }
  }
  // Nothing to weigh outside the image.
  EXPECT_EQ(likelihood_vote(c, kJudgedBase - 2, RuleFamily::Named, RuleReason::OriTable), std::nullopt);
  // Sixteen words are 32 bytes, so +32 is the first address past the image.
  EXPECT_EQ(likelihood_vote(c, kJudgedBase + 32, RuleFamily::Named, RuleReason::OriTable), std::nullopt);
}

// Without a log the judge stops at the first pass: an escape-text symbol
// never reaches the code-span test, whose instruction-start maps would
// otherwise land in the shared memo. With a log every arm runs.
TEST(LikelihoodJudge, FastModeStopsAtTheFirstPass) {
  // MOVEQ; RTS would pass as a flow run in arm 5, but the escape symbol passes in arm 1. The
  // address must therefore become data in both modes, which also shows that the earlier arm wins.
  Fixture f(words({0x7001, 0x4E75}));
  f.esc.add(kJudgedBase);
  f.judge(kJudgedBase, false);
  EXPECT_TRUE(f.named_data.contains(kJudgedBase));
  // An empty memo is the evidence that the judge returned before arm 5. The check has to come
  // before the recording call, which fills the memo.
  EXPECT_EQ(f.memo.maps.size(), 0u);
  f.judge(kJudgedBase, true);
  EXPECT_TRUE(f.named_data.contains(kJudgedBase));
  EXPECT_GT(f.memo.maps.size(), 0u);
}

// Every arm's vote is kept for an address that no arm claims. A NOP after a
// flow end lies before the candidate, which is named and a symbol, so that
// the arms asked twice (string, escape text, dead run) vote differently
// each time and the log, which keeps equal votes of one address once, has
// all 35.
TEST(LikelihoodJudge, NoPassingArmLeavesEveryVotePending) {
  // The flow stop is at +0, on the NOP, and the candidate is the MOVEQ at +2. One filler word thus
  // separates them, so the candidate follows a run end without being a stop itself.
  Fixture f(words({0x4E71, 0x7001, 0x7202, 0x4AFC}));
  f.flow_stops.add(kJudgedBase);
  f.named.add(kJudgedBase + 2);
  f.symbols.add(kJudgedBase + 2);
  f.judge(kJudgedBase + 2, true);
  EXPECT_TRUE(f.named_data.empty());
  EXPECT_EQ(record_at(*f.log, kJudgedBase + 2), nullptr);
  const auto* votes = pending_votes_at(*f.log, kJudgedBase + 2);
  ASSERT_NE(votes, nullptr);
  EXPECT_EQ(votes->size(), kLikelihoodArmCount);
  EXPECT_EQ(first_pass(*votes), std::nullopt);
  // Judging again adds nothing.
  score_code_candidate(f.context(), kJudgedBase + 2);
  // The second call casts the same 35 votes, and since equal votes are kept once the count stays
  // at 35 instead of growing to 70.
  EXPECT_EQ(pending_votes_at(*f.log, kJudgedBase + 2)->size(), kLikelihoodArmCount);
  EXPECT_EQ(settle_votes(kJudgedBase + 2, 0, *votes).kind, RegionKind::Unknown);
}

// The order of the arms and the difference between a failed and an
// abstaining arm: a candidate that no gate covers.
TEST(LikelihoodJudge, ArmsComeInTheirOrderWithTheirGates) {
  Fixture f(kSmallLongs);
  const LikelihoodContext c = f.context();
  const CandidateFacts facts(c, kJudgedBase);
  using R = RuleReason;
  // Entry i is the reason of arm i + 1. The order is part of the behaviour, because the first pass
  // decides. String stands at 6 and 11, EscString at 7 and 12, and DeadInsnRun at 10 and 35; each
  // pair differs in its gate.
  const R order[] = {R::EscSym,      R::SmartParam,   R::BracketAlert, R::CodeRef,
                     R::FlowRun,     R::String,       R::EscString,    R::Zerofill,
                     R::DcwFallback, R::DeadInsnRun,  R::String,       R::EscString,
                     R::NullRun,     R::LineTrap,     R::TinyZero,     R::OriTable,
                     R::BtstMovep,   R::AnDirect,     R::IllegalSize,  R::MoveBAn,
                     R::OrB,         R::OrAn,         R::MoveLPredec,  R::MoveLUndef,
                     R::UnaryPcRel,  R::Vt52,         R::JmpZero,      R::MiscChk,
                     R::ClrWAn,      R::IllegalMoveq, R::IllegalMoveWDst, R::AndiEoriZero,
                     R::NegxB,       R::MovemUndef,   R::DeadInsnRun};
  // A new arm stops the build here until its reason has been added to the table at the right
  // place.
  static_assert(std::size(order) == kLikelihoodArmCount);
  // Arms 1-5, 13, 14 and 31 have no gate (or an open one) and fail here.
  const std::set<std::size_t> ungated = {1, 2, 3, 4, 5, 13, 14, 31};
  for (std::size_t i = 0; i < kLikelihoodArmCount; ++i) {
    const Vote v = kLikelihoodArms[i](facts);
    EXPECT_EQ(v.rule, (DecisionRule{RuleFamily::Named, order[i]})) << "arm " << i + 1;
    // The fixture has no name, relocation, split or stop, so a gated arm must abstain instead of
    // failing. Arm 13 is the one with an open gate: it depends on options.null_run_switch and
    // abstains when that is 0.
    EXPECT_EQ(v.verdict, ungated.contains(i + 1) ? Verdict::Fail : Verdict::Abstain) << "arm " << i + 1;
    EXPECT_EQ(v.witness, std::nullopt);
    EXPECT_EQ(v.score, std::nullopt);
    EXPECT_FALSE(v.overridden);
  }
}

// Whatever the candidate and its context, both modes claim the same: every
// even address of a stretch of real ROM code and data, judged under a mix of
// gates, bounds and seeds.
TEST(LikelihoodJudge, FastAndRecordingModesClaimAlikeOnRealBytes) {
  VQ_LOAD_CORPUS(rom, "emutos/etos192uk.img");
  // The window is cut out with iterators up to 0x9000, so a shorter image has to end the test
  // first.
  ASSERT_GE(rom.size(), 0x9000u);
  Bytes window(rom.begin() + 0x8000, rom.begin() + 0x9000);
  // A table of small longs, a short zero run and an escape string, so that
  // the data arms get their turn too.
  for (int i = 0; i < 8; ++i) window.insert(window.end(), {0x00, 0x02, 0x31, 0x00});
  window.insert(window.end(), {0x00, 0x00, 0x1B, 'E', 'H', 'i', 0x00, 0x00});
  Fixture f(window);
  const auto size = static_cast<std::uint32_t>(window.size());
  // The loop begins at 2 because it looks back two bytes for an RTS, 0x4E 0x75. The first address
  // therefore gets no gates, though it is judged below.
  for (std::uint32_t o = 2; o + 2 <= size; o += 2) {
    const std::uint32_t a = kJudgedBase + o;
    const bool after_rts = window[o - 2] == 0x4E && window[o - 1] == 0x75;
    if (after_rts) {
      f.flow_stops.add(a);
      f.bound(a);
    }
    // The different steps make the gates overlap in many ways: +18 is named and a bound, +30 is
    // named and a split, and +42 is named and seeded as code.
    if (o % 6 == 0) f.named.add(a);
    if (o % 10 == 0) f.splits.insert(a);
    if (o % 14 == 0) f.code_seeds.add(a);
    if (o % 22 == 0) f.relocs.add(a);
    if (o % 26 == 0) f.symbols.add(a);
    if (o % 38 == 0) f.null_runs.add(a);
    if (o % 18 == 0) f.bound(a);
  }
  AddressSet fast_data, fast_overrides;
  {
    // One context serves the whole sweep, unlike judge(), which takes a new one per address. The
    // instruction-start maps are carried from address to address and on into the recording sweep,
    // so the comparison also covers judging with a filled memo.
    const LikelihoodContext c = f.context();
    for (std::uint32_t o = 0; o < size; o += 2) score_code_candidate(c, kJudgedBase + o);
    fast_data = f.named_data;
    fast_overrides = f.overrides;
  }
  // Emptied by hand because judge() is not used here. The sets are assigned in place, so the
  // addresses a context holds for them do not change.
  f.named_data = {};
  f.overrides = {};
  f.log.emplace();
  // A new context is needed now that the log exists; the one in the block above was taken while
  // there was none and so held a null log.
  const LikelihoodContext c = f.context();
  for (std::uint32_t o = 0; o < size; o += 2) score_code_candidate(c, kJudgedBase + o);
  EXPECT_TRUE(std::ranges::equal(f.named_data, fast_data));
  EXPECT_TRUE(std::ranges::equal(f.overrides, fast_overrides));
  // Both outcomes occur, and some data verdicts are overturned.
  EXPECT_GT(fast_data.size(), 20u);
  // The window is 4096 + 32 + 8 = 4136 bytes, so size / 4 is 1034, half of its 2068 even
  // addresses. Fewer than half may be claimed as data.
  EXPECT_LT(fast_data.size(), size / 4);
  EXPECT_GT(fast_overrides.size(), 0u);
  // An overturned verdict writes one record and other outcomes leave their votes pending, so the
  // two counts must agree.
  EXPECT_EQ(f.log->records.size(), fast_overrides.size());
}

// The text arms answer alike with the pipeline's text memos, asked at every
// address in any order, and memos made over other bytes are not used.
TEST(LikelihoodJudge, TextMemosAnswerAsTheTextTests) {
  VQ_LOAD_CORPUS(rom, "emutos/etos192uk.img");
  ASSERT_GE(rom.size(), 0x8800u);
  Bytes bytes(rom.begin() + 0x8000, rom.begin() + 0x8800);
  using namespace std::string_view_literals;
  // The sv suffix takes the length from the literal, so the zero bytes inside a text are kept. The
  // literals are split after \x1b where E, A or B follows, because a hex escape would otherwise
  // take that letter as a further digit; before Y no split is needed. The last text has no
  // terminator and ends with the image.
  for (const std::string_view text :
       {"[1][Hello|World][OK]\0[2][[3][x][y]\0\0[1][again]\0"sv,
        "\x1b" "EHi\0\x1bY  Press any key\0\x1b" "A\x1b" "B\x1b"sv,
        "Press any key to go on, or wait a while: this is text\0"sv,
        "A long line without an end, much like the random text of a file"sv}) {
    bytes.insert(bytes.end(), text.begin(), text.end());
  }
  Fixture plain(bytes);
  Fixture memo(bytes);
  // Built over the fixture's own bytes and not over the local vector, which has the same content
  // in other storage.
  ProbableStringIndex probable(kJudgedBase, memo.bytes);
  Vt52TextScan escapes(memo.bytes);
  PrintableRunCursor runs;
  memo.probable_strings = &probable;
  memo.escape_texts = &escapes;
  memo.text_runs = &runs;
  // Made over a copy, so never used.
  const Bytes copy = bytes;
  ProbableStringIndex other_probable(kJudgedBase, copy);
  Vt52TextScan other_escapes(copy);
  Fixture other(bytes);
  other.probable_strings = &other_probable;
  other.escape_texts = &other_escapes;

  const auto size = static_cast<std::uint32_t>(bytes.size());
  // Every address a run end, so that the text arms are asked everywhere.
  for (std::uint32_t a = kJudgedBase; a <= kJudgedBase + size + 1; ++a) {
    // Without a flow stop arms 6 and 7 abstain, and the comparison would show nothing about the
    // memos. The stops reach two addresses past the last byte, so that candidates outside the
    // image are asked as well.
    for (Fixture* f : {&plain, &memo, &other}) f->flow_stops.add(a);
  }
  std::size_t passes = 0;
  for (std::uint32_t i = 0; i <= size + 1; ++i) {
    const std::uint32_t a = kJudgedBase + size + 1 - i;  // from the top down
    // Arm 3 looks for bracketed alerts, arm 6 for strings and arm 7 for escape strings.
    for (const std::size_t arm : {3u, 6u, 7u}) {
      // The fixture without memos gives the reference verdict, and the other two are compared with
      // it at the same address.
      const Verdict expected = plain.arm(arm, a).verdict;
      passes += expected == Verdict::Pass ? 1 : 0;
      EXPECT_EQ(memo.arm(arm, a).verdict, expected) << "arm " << arm << " at +" << a - kJudgedBase;
      EXPECT_EQ(other.arm(arm, a).verdict, expected) << "arm " << arm << " at +" << a - kJudgedBase;
    }
  }
  // Guards against a comparison that holds merely because no arm passes anywhere.
  EXPECT_GT(passes, 20u);
}

// ---------------------------------------------------------------------------
// Facts

TEST(LikelihoodFacts, FirstWordZeroNeedsTwoBytes) {
  Fixture f({0x4E, 0x75, 0x00, 0x00, 0x00});
  const LikelihoodContext c = f.context();
  EXPECT_TRUE(CandidateFacts(c, kJudgedBase + 2).first_word_zero());
  // An odd address is accepted; the test needs two zero bytes from there on and no alignment. At
  // +4 one byte is left, which is not enough even though it is zero.
  EXPECT_TRUE(CandidateFacts(c, kJudgedBase + 3).first_word_zero());
  EXPECT_FALSE(CandidateFacts(c, kJudgedBase + 4).first_word_zero());  // the last byte
  EXPECT_FALSE(CandidateFacts(c, kJudgedBase).first_word_zero());
  EXPECT_FALSE(CandidateFacts(c, kJudgedBase - 2).first_word_zero());
  EXPECT_FALSE(CandidateFacts(c, kJudgedBase + 5).first_word_zero());
}

// A seed makes the address a code reference unless it is also a split that begins with a zero word
// and is neither named nor relocated. The bytes 0000 4E75 and 0000 0000 then lose the reference,
// while 0000 0002 keeps it because it reads as ORI.B #2,D0.
TEST(LikelihoodFacts, CodeRefUnlessAnUnnamedSplitBeforeZero) {
  const Bytes code{0x70, 0x01, 0x4E, 0x75};
  const Bytes zero{0x00, 0x00, 0x4E, 0x75};
  const Bytes zero_fill{0x00, 0x00, 0x00, 0x00};
  // ORI.B #2,D0, the target of BEQ.S at $FC7038 in EmuTOS 1.92
  // (etos192uk.img, $FC7040-$FC7043).
  const Bytes ori_b_d0{0x00, 0x00, 0x00, 0x02};
  struct Case {
    const char* what;
    bool seed, split, named, reloc;
    // Points at one of the four vectors above, which live until the end of the test; the fixture
    // takes its own copy.
    const Bytes* bytes;
    bool code_ref;
  } cases[] = {
      {"seed", true, false, false, false, &code, true},
      {"no seed", false, false, false, false, &code, false},
      {"seed, split, zero", true, true, false, false, &zero, false},
      {"seed, split, zero fill", true, true, false, false, &zero_fill, false},
      {"seed, split, ORI.B #n,D0", true, true, false, false, &ori_b_d0, true},
      {"seed, split, not zero", true, true, false, false, &code, true},
      {"seed, split, zero, named", true, true, true, false, &zero, true},
      {"seed, split, zero, relocated", true, true, false, true, &zero, true},
      {"seed, zero", true, false, false, false, &zero, true},
  };
  for (const Case& k : cases) {
    Fixture f(*k.bytes);
    if (k.seed) f.code_seeds.add(kJudgedBase);
    if (k.split) f.splits.insert(kJudgedBase);
    if (k.named) f.named.add(kJudgedBase);
    if (k.reloc) f.relocs.add(kJudgedBase);
    const LikelihoodContext c = f.context();
    EXPECT_EQ(CandidateFacts(c, kJudgedBase).is_code_ref(), k.code_ref) << k.what;
  }
}

// NOPs and zero words count as filler, in any mixture. From the stop at +2, four of them lead to a
// candidate at +10, which still follows the run end; a fifth puts it at +12, too far. A MOVEQ
// between them breaks the chain.
TEST(LikelihoodFacts, FollowsRunEndOverAtMostFourFillerWords) {
  // RTS at +0; a flow stop just past it at +2.
  struct Case {
    const char* what;
    Bytes gap;
    // An offset from kJudgedBase. It need not be the end of the gap: +6 lies in the middle of four
    // NOPs and has two of them behind it.
    std::uint32_t candidate;
    bool follows;
  } cases[] = {
      {"at the stop", {}, 2, true},
      {"four NOPs", repeated(0x4E71, 4), 10, true},
      {"NOPs and zeros", words({0x0000, 0x4E71, 0x0000}), 8, true},
      {"a MOVEQ among the NOPs", words({0x4E71, 0x7001, 0x4E71, 0x4E71}), 10, false},
      {"five NOPs", repeated(0x4E71, 5), 12, false},
      {"inside the filler", repeated(0x4E71, 4), 6, true},
  };
  for (const Case& k : cases) {
    Fixture f(join({words({0x4E75}), k.gap, words({0x1234, 0x5678})}));
    f.flow_stops.add(kJudgedBase + 2);
    const LikelihoodContext c = f.context();
    EXPECT_EQ(CandidateFacts(c, kJudgedBase + k.candidate).follows_run_end(), k.follows) << k.what;
  }
  // A stop near address 0: no wrap below it.
  Fixture low(words({0x4E71, 0x4E71}));
  // Stepping back from address 2 by two words would wrap to 0xFFFFFFFE, exactly where this stop
  // lies. A scan that wrapped would find it and answer true.
  low.flow_stops.add(0xFFFFFFFE);
  EXPECT_FALSE(CandidateFacts(low.context(), 2).follows_run_end());
}

TEST(LikelihoodFacts, FlowsAsCodeUpToTheNextBoundAndWithoutTraps) {
  struct Case {
    const char* what;
    Bytes bytes;
    // An absolute address, not an offset. The bound fences off what follows: at +4 it keeps the
    // table out of the routine, and at +2 it cuts off the RTS, so the lone MOVEQ does not flow to
    // an end.
    std::optional<std::uint32_t> bound;
    bool flows;
  } cases[] = {
      {"MOVEQ; RTS", words({0x7001, 0x4E75}), std::nullopt, true},
      {"MOVEQ; RTS; table", join({words({0x7001, 0x4E75}), repeated(0x0003, 8)}), kJudgedBase + 4, true},
      {"bound inside the routine", words({0x7001, 0x7202, 0x4E75}), kJudgedBase + 2, false},
      {"Line-A call", words({0xA00A, 0x4E75}), std::nullopt, false},
      {"small-long table", kSmallLongs, std::nullopt, false},
  };
  for (const Case& k : cases) {
    Fixture f(k.bytes);
    if (k.bound) f.bound(*k.bound);
    const LikelihoodContext c = f.context();
    EXPECT_EQ(CandidateFacts(c, kJudgedBase).flows_as_code(), k.flows) << k.what;
  }
}

TEST(LikelihoodFacts, SmallLongTableIsNotLikelyCode) {
  Fixture f(kSmallLongs);
  EXPECT_FALSE(region_is_likely_code(f.context(), kJudgedBase, 16));
  Fixture code(words({0x7001, 0x4E75}));
  EXPECT_TRUE(region_is_likely_code(code.context(), kJudgedBase, 4));
  // Two bytes more than the image holds: a region that runs past the text end is not likely code,
  // even if its beginning is.
  EXPECT_FALSE(region_is_likely_code(code.context(), kJudgedBase, 6));
}

// ---------------------------------------------------------------------------
// Arms

struct ArmCase {
  const char* what;
  Bytes bytes;
  void (*setup)(Fixture&);
  // Counted from 1, as Fixture::arm expects it.
  std::size_t arm;
  Verdict verdict;
};

// A captureless setup cannot carry a name as data, so the name is a template argument. A string
// literal is not allowed there, which is why the names are arrays at namespace scope.
template <const char* Name>
void label(Fixture& f) {
  f.labels[kJudgedBase] = Name;
}
constexpr char kAesGlobal[] = "aes_global";
constexpr char kAesPbUpper[] = "AES_PB";
// The name has to match as a whole: "aes" is merely the start of aes_global, and PALETTE1 runs on
// past PALETTE, so both fail in arm 2.
constexpr char kAes[] = "aes";
constexpr char kPalette1[] = "PALETTE1";
constexpr char kPalette[] = "PALETTE";
constexpr char kVdiPb[] = "vdi_pb";

// Defined before kArmCases because objects of one source file are initialised in the order of
// their definitions, and the table copies these bytes while it is being built.
const Bytes kRts = words({0x4E75});

// Rows for one arm mostly differ in a single detail. In 0x3FFC bits 8-6, the destination mode, are
// 7; in 0x3F3C they are 4, which makes it MOVE.W #1,-(A7), and arm 31 fails. Abstain means that
// the gate was closed, Fail that the gate was open and the bytes did not match. Words cut short by
// the image end fail too: JMP 0 needs all six bytes, and five do not pass.
const ArmCase kArmCases[] = {
    {"aes_global", kRts, label<kAesGlobal>, 2, Verdict::Pass},
    {"AES_PB", kRts, label<kAesPbUpper>, 2, Verdict::Fail},
    {"aes", kRts, label<kAes>, 2, Verdict::Fail},
    {"PALETTE1", kRts, label<kPalette1>, 2, Verdict::Fail},
    {"PALETTE", kRts, label<kPalette>, 2, Verdict::Pass},
    {"vdi_pb", kRts, label<kVdiPb>, 2, Verdict::Pass},
    {"no label", kRts, none, 2, Verdict::Fail},
    {"C string symbol", kRts, [](Fixture& f) { f.cstr.add(kJudgedBase); }, 1, Verdict::Pass},
    {"alert", Bytes{'[', '1', ']', '[', 'D', 'i', 's', 'k', ' ', 'e', 'r', 'r', 'o', 'r', ']', '[', 'O',
                   'K', ']', 0},
     none, 3, Verdict::Pass},
    // MOVE.W with a destination of mode 7 register 7: no gate needed.
    {"$3F $FC ungated", words({0x3FFC, 0x0000}), none, 31, Verdict::Pass},
    {"$3F $FC named", words({0x3FFC, 0x0000}), named_at_base, 31, Verdict::Pass},
    {"$3F $3C", words({0x3F3C, 0x0001}), none, 31, Verdict::Fail},
    {"$3F alone", Bytes{0x3F}, none, 31, Verdict::Fail},
    {"ORI to CCR named", words({0x003C, 0x0001}), named_at_base, 16, Verdict::Pass},
    {"ORI.W to d16(A0) named", words({0x0068, 0x0001, 0x0002}), named_at_base, 16, Verdict::Fail},
    {"ORI to CCR ungated", words({0x003C, 0x0001}), none, 16, Verdict::Abstain},
    {"ORI to CCR relocated", words({0x003C, 0x0001}), [](Fixture& f) { f.relocs.add(kJudgedBase); }, 16,
     Verdict::Pass},
    {"ORI to CCR at a split that is a stop",
     words({0x003C, 0x0001}), [](Fixture& f) { f.splits.insert(kJudgedBase); f.flow_stops.add(kJudgedBase); }, 16,
     Verdict::Pass},
    {"ORI to CCR at a split alone", words({0x003C, 0x0001}), [](Fixture& f) { f.splits.insert(kJudgedBase); },
     16, Verdict::Abstain},
    {"JMP 0 cut short", Bytes{0x4E, 0xF9, 0x00, 0x00, 0x00}, named_at_base, 27, Verdict::Fail},
    {"JMP 0", Bytes{0x4E, 0xF9, 0x00, 0x00, 0x00, 0x00}, named_at_base, 27, Verdict::Pass},
    {"JMP elsewhere", Bytes{0x4E, 0xF9, 0x00, 0x01, 0x00, 0x00}, named_at_base, 27, Verdict::Fail},
    {"ANDI.B #0,D1", words({0x0201, 0x0000}), named_at_base, 32, Verdict::Pass},
    {"ANDI.B #1,D1", words({0x0201, 0x0001}), named_at_base, 32, Verdict::Fail},
    {"ANDI.B cut to three bytes", Bytes{0x02, 0x01, 0x00}, named_at_base, 32, Verdict::Fail},
    {"BTST D0,D1", words({0x0101}), named_at_base, 17, Verdict::Pass},
    {"ADDI.B #1,A0 shape", words({0x0608, 0x0001}), named_at_base, 18, Verdict::Pass},
    {"size %11", words({0x0CC0}), named_at_base, 19, Verdict::Pass},
    {"MOVE.B A0,D0 shape", words({0x1008}), named_at_base, 20, Verdict::Pass},
    {"OR.B D1,D0", words({0x8001}), named_at_base, 21, Verdict::Pass},
    {"OR.W A1,D0 shape", words({0x8049}), named_at_base, 22, Verdict::Pass},
    {"MOVE.L -(A0),D0", words({0x2020}), named_at_base, 23, Verdict::Pass},
    {"MOVE.L undefined source", words({0x20FF}), named_at_base, 24, Verdict::Pass},
    {"CLR.B d16(PC)", words({0x423A, 0x0000}), named_at_base, 25, Verdict::Pass},
    {"ESC E", words({0x1B45}), named_at_base, 26, Verdict::Pass},
    {"ESC NUL", words({0x1B00}), named_at_base, 26, Verdict::Fail},
    {"CHK.L shape", words({0x4101}), named_at_base, 28, Verdict::Pass},
    {"CLR.W A0 shape", words({0x4248}), named_at_base, 29, Verdict::Pass},
    {"MOVEQ with bit 8", words({0x7101}), named_at_base, 30, Verdict::Pass},
    {"MOVEQ", words({0x7001}), named_at_base, 30, Verdict::Fail},
    {"NEGX.B D0", words({0x4000}), named_at_base, 33, Verdict::Pass},
    {"$4C00", words({0x4C00}), named_at_base, 34, Verdict::Pass},
    {"MOVEM.L (SP)+", words({0x4CDF, 0x00FF}), named_at_base, 34, Verdict::Fail},
    {"null run on", kRts, [](Fixture& f) { f.null_runs.add(kJudgedBase); }, 13, Verdict::Pass},
    {"null run, not a candidate", kRts, none, 13, Verdict::Fail},
    {"null run switched off", kRts, [](Fixture& f) { f.null_runs.add(kJudgedBase); f.options.null_run_switch = 0; },
     13, Verdict::Abstain},
    {"tiny zero", Bytes{0x00, 0x00, 0x00, 0x00, 0x4E, 0x75},
     [](Fixture& f) { f.named.add(kJudgedBase); f.bound(kJudgedBase + 4); }, 15, Verdict::Pass},
    {"tiny zero, five bytes", Bytes{0x00, 0x00, 0x00, 0x00, 0x00, 0x4E, 0x75},
     [](Fixture& f) { f.named.add(kJudgedBase); f.bound(kJudgedBase + 5); }, 15, Verdict::Fail},
    {"zerofill at a named stop", kSmallLongs,
     [](Fixture& f) { f.named.add(kJudgedBase); f.flow_stops.add(kJudgedBase); }, 8, Verdict::Pass},
    {"zerofill cut by a bound", kSmallLongs,
     [](Fixture& f) { f.named.add(kJudgedBase); f.flow_stops.add(kJudgedBase); f.bound(kJudgedBase + 12); }, 8,
     Verdict::Fail},
    {"zerofill, unnamed stop", kSmallLongs, [](Fixture& f) { f.flow_stops.add(kJudgedBase); }, 8,
     Verdict::Abstain},
    {"string at a stop", Bytes{'P', 'r', 'e', 's', 's', ' ', 'a', 'n', 'y', ' ', 'k', 'e', 'y', 0},
     [](Fixture& f) { f.flow_stops.add(kJudgedBase); }, 6, Verdict::Pass},
    {"string, no stop", Bytes{'P', 'r', 'e', 's', 's', ' ', 'a', 'n', 'y', ' ', 'k', 'e', 'y', 0}, none,
     6, Verdict::Abstain},
    {"escape text at a stop", Bytes{0x1B, 'E', 'H', 'i', 0x00, 0x00},
     [](Fixture& f) { f.flow_stops.add(kJudgedBase); }, 7, Verdict::Pass},
    {"junk at a named stop", words({0x4E71, 0x4AFC}),
     [](Fixture& f) { f.named.add(kJudgedBase); f.flow_stops.add(kJudgedBase); }, 9, Verdict::Pass},
    {"junk past a bound", words({0x4E71, 0x4AFC}),
     [](Fixture& f) { f.named.add(kJudgedBase); f.flow_stops.add(kJudgedBase); f.bound(kJudgedBase + 2); }, 9,
     Verdict::Fail},
    {"dead run at a split stop", words({0x0800, 0x0000, 0x7000}),
     [](Fixture& f) { f.splits.insert(kJudgedBase); f.flow_stops.add(kJudgedBase); }, 10, Verdict::Pass},
    {"dead run at a named address", words({0x0800, 0x0000, 0x7000}), named_at_base, 35, Verdict::Pass},
    {"dead run, ungated", words({0x0800, 0x0000, 0x7000}), none, 35, Verdict::Abstain},
    {"trap word", words({0xA00A}), none, 14, Verdict::Pass},
};

TEST(LikelihoodArms, VerdictsOfSingleArms) {
  for (const ArmCase& k : kArmCases) {
    Fixture f(k.bytes);
    k.setup(f);
    const Vote v = f.arm(k.arm, kJudgedBase);
    EXPECT_EQ(v.verdict, k.verdict) << k.what << " (arm " << k.arm << ")";
    // Arms report the Named family whatever opened their gate, be it a relocation, a split or a
    // stop.
    EXPECT_EQ(v.rule.family, RuleFamily::Named) << k.what;
  }
}

// Text after the NOP padding behind a flow end counts only at a symbol or a
// relocation target.
TEST(LikelihoodArms, TextPastThePaddingAfterARunEnd) {
  const Bytes escape = {0x1B, 'E', 'H', 'i', 0x00, 0x00};
  const Bytes text = {'P', 'r', 'e', 's', 's', ' ', 'a', 'n', 'y', ' ', 'k', 'e', 'y', 0};
  struct Case {
    const char* what;
    // A reference to one of the two vectors above, which must therefore outlive the table.
    const Bytes& tail;
    bool symbol, reloc;
    // Arms 11 and 12 ask for a string and an escape text a second time, for candidates behind
    // padding. With neither a symbol nor a relocation they abstain; with one of them the wrong
    // kind of text is a failure.
    std::size_t arm;
    Verdict verdict;
  } cases[] = {
      {"escape text at a symbol", escape, true, false, 12, Verdict::Pass},
      {"escape text at a relocation target", escape, false, true, 12, Verdict::Pass},
      {"escape text, neither", escape, false, false, 12, Verdict::Abstain},
      {"string at a symbol", text, true, false, 11, Verdict::Pass},
      {"escape text is no string", escape, true, false, 11, Verdict::Fail},
  };
  for (const Case& k : cases) {
    // RTS at +0, NOPs at +2 and +4, and the text at +6. The stop lies at +2, so the candidate is
    // two filler words behind it.
    Fixture f(join({words({0x4E75, 0x4E71, 0x4E71}), k.tail}));
    f.flow_stops.add(kJudgedBase + 2);
    if (k.symbol) f.symbols.add(kJudgedBase + 6);
    if (k.reloc) f.relocs.add(kJudgedBase + 6);
    EXPECT_EQ(f.arm(k.arm, kJudgedBase + 6).verdict, k.verdict) << k.what;
  }
}

// Short text that a LEA points at right after a routine's return, from
// EmuTOS 1.92 (etos192uk.img): " *,:;<=>?[]|" at $FCAF14 and " :\*.*" at
// $FCCE80, each with a NUL of padding before the next routine's
// MOVE.L D2,-(A7) or LINK. The string score alone takes neither (a run of
// punctuation reads as a table), and the bounds of the instructions the text
// reads as lie inside it. Arm 6 holds at the run end when the terminator
// reaches an item bound.
TEST(LikelihoodArms, ShortTextThatEndsWhereAnItemBegins) {
  // Twelve printable bytes, then zeros at +12 and +13; the next routine begins at +14. The zeros
  // reach a bound at +14 but not one at +15, where the byte 0x2F lies in between.
  const Bytes punctuation = {' ', '*', ',', ':', ';', '<', '=', '>', '?', '[', ']', '|', 0, 0, 0x2F, 0x02};
  // Six printable bytes with zeros at +6 and +7, so the bound at +8 is reached. Six are enough for
  // a text, while the four of 0x4E75 0x4E75, which read as "NuNu", are not.
  const Bytes wildcard = {' ', ':', '\\', '*', '.', '*', 0, 0, 0x4E, 0x56, 0xFF, 0xCC};
  struct Case {
    const char* what;
    const Bytes& bytes;
    std::vector<std::uint32_t> bounds;  // offsets from kJudgedBase
    Verdict verdict;
  } cases[] = {
      {"punctuation up to the next routine", punctuation, {4, 8, 12, 14}, Verdict::Pass},
      {"a wildcard up to the next routine", wildcard, {4, 8}, Verdict::Pass},
      {"the terminator short of the bound", punctuation, {4, 8, 15}, Verdict::Fail},
      {"no bound after the text", punctuation, {}, Verdict::Fail},
      // RTS, RTS and a zero word: four printable bytes are no text.
      {"four printable bytes", words({0x4E75, 0x4E75, 0x0000, 0x2F02}), {6}, Verdict::Fail},
  };
  for (const Case& k : cases) {
    Fixture f(k.bytes);
    f.flow_stops.add(kJudgedBase);
    // Bounds inside the text, such as +4 and +8 in the first case, must not cut it short; what
    // counts is a bound that the zeros behind the text reach.
    for (const std::uint32_t b : k.bounds) f.bound(kJudgedBase + b);
    EXPECT_EQ(f.arm(6, kJudgedBase).verdict, k.verdict) << k.what;
  }
}

// ---------------------------------------------------------------------------
// Scans

TEST(LikelihoodScans, DeadInstructionRuns) {
  // A run is dead when a result is lost before use. BTST sets only the condition codes, so a
  // second BTST or a MOVEQ that sets them again makes it dead, also across a LEA, which leaves
  // them alone. A BNE reads them and keeps it alive. A repeated ANDI is dead when the operand and
  // register are the same, even with ORI.B #0,D0 between, but not across a NOP. A bound ends the
  // scan before the proof is complete.
  struct Case {
    const char* what;
    Bytes bytes;
    std::optional<std::uint32_t> bound;
    bool dead;
  } cases[] = {
      {"BTST #0,D0; MOVEQ #0,D0", words({0x0800, 0x0000, 0x7000}), std::nullopt, true},
      {"BTST; BNE; NOPs", join({words({0x0800, 0x0000, 0x6602}), repeated(0x4E71, 4)}), kJudgedBase + 14, false},
      {"BTST twice", words({0x0800, 0x0000, 0x0801, 0x0001}), std::nullopt, true},
      {"BTST; LEA; MOVEQ", words({0x0800, 0x0000, 0x41F8, 0x0100, 0x7000}), std::nullopt, true},
      {"BTST; bound; MOVEQ", words({0x0800, 0x0000, 0x7000}), kJudgedBase + 4, false},
      {"BTST; junk", words({0x0800, 0x0000, 0x4AFC}), std::nullopt, true},
      {"ANDI.W #1,D0 twice", words({0x0240, 0x0001, 0x0240, 0x0001}), std::nullopt, true},
      {"ANDI.W #1,D0; ANDI.W #1,D1", words({0x0240, 0x0001, 0x0241, 0x0001}), std::nullopt, false},
      {"ORI.W #1,D0; ANDI.W #1,D0", words({0x0040, 0x0001, 0x0240, 0x0001}), std::nullopt, false},
      {"ANDI.W #1,D0; NOP; ANDI.W #1,D0", words({0x0240, 0x0001, 0x4E71, 0x0240, 0x0001}), std::nullopt,
       false},
      {"ORI.B #0,D0 between", words({0x0240, 0x0001, 0x0000, 0x0000, 0x0240, 0x0001}), std::nullopt, true},
      {"MOVEQ; RTS", words({0x7001, 0x4E75}), std::nullopt, false},
  };
  for (const Case& k : cases) {
    Fixture f(k.bytes);
    if (k.bound) f.bound(*k.bound);
    EXPECT_EQ(dead_insn_run_at(f.context(), kJudgedBase), k.dead) << k.what;
  }
  Fixture f(words({0x0800, 0x0000}));
  // Neither the address before the image nor the one just past its last byte can hold a run.
  EXPECT_FALSE(dead_insn_run_at(f.context(), kJudgedBase - 2));
  EXPECT_FALSE(dead_insn_run_at(f.context(), kJudgedBase + 4));
}

// The scan covers eight instructions. Seven NOPs before ILLEGAL leave it within reach and eight do
// not. It also ends at an item bound, and a single byte is too short to be read as an instruction
// word.
TEST(LikelihoodScans, JunkAhead) {
  struct Case {
    const char* what;
    Bytes bytes;
    std::optional<std::uint32_t> bound;
    bool junk;
  } cases[] = {
      {"ILLEGAL first", words({0x4AFC}), std::nullopt, true},
      {"ILLEGAL eighth", join({repeated(0x4E71, 7), words({0x4AFC})}), std::nullopt, true},
      {"ILLEGAL ninth", join({repeated(0x4E71, 8), words({0x4AFC})}), std::nullopt, false},
      {"ILLEGAL past a bound", words({0x4E71, 0x4AFC}), kJudgedBase + 2, false},
      {"MOVEQ; RTS", words({0x7001, 0x4E75}), std::nullopt, false},
      {"one byte", Bytes{0x4A}, std::nullopt, false},
  };
  for (const Case& k : cases) {
    Fixture f(k.bytes);
    if (k.bound) f.bound(*k.bound);
    EXPECT_EQ(junk_ahead(f.context(), kJudgedBase), k.junk) << k.what;
  }
}

// A code seed excuses a Line-A word that is known, such as 0xA00A, but not 0xA010. At a symbol the
// word counts in first place and not in second; elsewhere it counts in second place too. A scan
// limit of 1 covers just the NOP, and 0 turns the scan off.
TEST(LikelihoodScans, TrapWordsAhead) {
  struct Case {
    const char* what;
    Bytes bytes;
    // Runs after the fixture has chosen no FPU. Bits 11-9 of an F-line word select the
    // coprocessor: 0xF200 gives 1, the FPU, which is accepted once one is switched on, while
    // 0xF400 gives 2 and stays a trap.
    void (*setup)(Fixture&);
    bool trap;
  } cases[] = {
      {"Line-A seeded as code", words({0xA00A, 0x4E75}), [](Fixture& f) { f.code_seeds.add(kJudgedBase); }, false},
      {"Line-A first at a symbol", words({0xA00A, 0x4E75}), [](Fixture& f) { f.symbols.add(kJudgedBase); }, true},
      {"Line-A second at a symbol", words({0x4E71, 0xA00A}), [](Fixture& f) { f.symbols.add(kJudgedBase); }, false},
      {"Line-A second elsewhere", words({0x4E71, 0xA00A}), none, true},
      {"unknown Line-A word seeded", words({0xA010}), [](Fixture& f) { f.code_seeds.add(kJudgedBase); }, true},
      {"Line-A past a bound", words({0x4E71, 0xA00A}), [](Fixture& f) { f.bound(kJudgedBase + 2); }, false},
      {"Line-A past the scan limit", words({0x4E71, 0xA00A}),
       [](Fixture& f) { f.options.trap_scan_limit = 1; }, false},
      {"scan limit 0", words({0xA00A}), [](Fixture& f) { f.options.trap_scan_limit = 0; }, false},
      {"FMOVE with the FPU off", words({0xF200, 0x0000, 0x4E75}), none, true},
      {"FMOVE with the FPU on", words({0xF200, 0x0000, 0x4E75}),
       [](Fixture& f) { f.options.fpu = m::FpuKind::M68882; }, false},
      {"F-line of coprocessor 2", words({0xF400, 0x0000, 0x4E75}),
       [](Fixture& f) { f.options.fpu = m::FpuKind::M68882; }, true},
      {"plain code", words({0x7001, 0x4E75}), none, false},
  };
  for (const Case& k : cases) {
    Fixture f(k.bytes);
    k.setup(f);
    EXPECT_EQ(trap_word_ahead(f.context(), kJudgedBase), k.trap) << k.what;
  }
}

TEST(LikelihoodScans, NextItemBound) {
  Fixture f(Bytes(32, 0));
  f.bound(kJudgedBase + 8);
  f.bound(kJudgedBase + 4);
  f.bound(kJudgedBase + 20);
  const LikelihoodContext c = f.context();
  EXPECT_EQ(next_item_bound(c, kJudgedBase), kJudgedBase + 4);
  // The next bound lies strictly after the address, so asking at a bound gives the one that
  // follows it.
  EXPECT_EQ(next_item_bound(c, kJudgedBase + 4), kJudgedBase + 8);
  EXPECT_EQ(next_item_bound(c, kJudgedBase + 5), kJudgedBase + 8);
  EXPECT_EQ(next_item_bound(c, kJudgedBase + 20), kJudgedBase + 32);  // the text end
  // From +21 no bound is left and the text end at +32 closes the item: 32 - 21 = 11 bytes.
  EXPECT_EQ(item_length(c, kJudgedBase + 21), 11u);
  // Past the text end the length is 0; the unsigned subtraction 32 - 40 must not wrap to a huge
  // value.
  EXPECT_EQ(item_length(c, kJudgedBase + 40), 0u);
}

}  // namespace
}  // namespace zuviz
