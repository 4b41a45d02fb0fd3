// Provenance of the code/data classification. With decisions recorded
// (--record-decisions, implied by --explain) every vote of every arm and
// every settled decision is kept per guest address in one `DecisionLog` of
// the run; the pipeline asks it for the rule of each region it reports, and
// --explain replays it for one address. Without recording no log exists and
// the recorders are never called, so the fast path allocates nothing.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/regions.hpp"

namespace zuviz {

enum class Verdict : std::uint8_t { Pass = 0, Fail = 1, Abstain = 2 };

// "pass", "fail", "abstain".
std::string_view verdict_text(Verdict verdict);

enum class RuleFamily : std::uint8_t { Named = 0, Unreachable = 1, Code = 2, User = 3 };

enum class RuleReason : std::uint8_t {
  CodeRef = 0,
  FlowRun = 1,
  Prologue = 2,
  LibSignature = 3,
  EscSym = 4,
  CstrSym = 5,
  SmartParam = 6,
  BracketAlert = 7,
  String = 8,
  EscString = 9,
  Zerofill = 10,
  DcwFallback = 11,
  DeadInsnRun = 12,
  NullRun = 13,
  LineTrap = 14,
  TinyZero = 15,
  OriTable = 16,
  BtstMovep = 17,
  AnDirect = 18,
  IllegalSize = 19,
  MoveBAn = 20,
  OrB = 21,
  OrAn = 22,
  MoveLPredec = 23,
  MoveLUndef = 24,
  UnaryPcRel = 25,
  Vt52 = 26,
  JmpZero = 27,
  MiscChk = 28,
  ClrWAn = 29,
  IllegalMoveq = 30,
  IllegalMoveWDst = 31,
  AndiEoriZero = 32,
  NegxB = 33,
  MovemUndef = 34,
  UnreachableString = 35,  // named "string", like reason 8
  DigitCstr = 36,
  OriLongImm = 37,
  OrPcRel = 38,
  LeadsToDcw = 39,
  SkippedIslandPrintable = 40,
  SkippedIslandJunkTail = 41,
  SkippedIslandWordTable = 42,
  SkippedIslandZero = 43,
  WalkedPointer = 44,
  NearCstr = 45,
  Fallthrough = 46,
  BranchTarget = 47,
  User = 48,
  SkippedIsland = 49,
  TableStart = 50,
  CodeLikelihood = 51,
};

inline constexpr int kRuleReasonCount = 52;

// The reason's own name, "code_ref" to "code_likelihood"; empty past 51.
std::string_view rule_reason_name(RuleReason reason);
// Code reasons decide code; every other reason (those past 51 included) is a
// data reason, and some data reasons decide strings.
bool is_code_reason(RuleReason reason);
bool is_data_reason(RuleReason reason);
bool is_string_reason(RuleReason reason);

struct DecisionRule {
  RuleFamily family = RuleFamily::Named;
  RuleReason reason = RuleReason::CodeRef;

  friend bool operator==(const DecisionRule&, const DecisionRule&) = default;
};

// "named.zerofill", "unreachable.skipped_island.zero", "code.fallthrough",
// "user", and "named.veto", "unreachable.veto" or "walk.unexpected" for a
// reason that has no text of its own in its family.
std::string_view rule_text(DecisionRule rule);

struct Vote {
  std::optional<std::uint32_t> witness;
  std::optional<std::uint16_t> score;
  bool overridden = false;  // passed, but points the other way than the decision
  Verdict verdict = Verdict::Abstain;
  DecisionRule rule;

  friend bool operator==(const Vote&, const Vote&) = default;
};

struct DecisionRecord {
  std::vector<Vote> votes;  // in evaluation order
  std::string_view rule;    // the deciding rule's text, or "undecided"
  std::uint32_t start = 0;
  std::uint32_t length = 0;  // 0 when settled from pending votes
  RegionKind kind = RegionKind::Unknown;

  friend bool operator==(const DecisionRecord&, const DecisionRecord&) = default;
};

struct DecisionLog {
  std::map<std::uint32_t, std::vector<Vote>> pending;
  std::map<std::uint32_t, DecisionRecord> records;
};

// Appends the votes to the pending list of `address`, skipping every vote
// that is already there, so judging an address twice adds nothing.
void record_votes(DecisionLog& log, std::uint32_t address, std::span<const Vote> votes);

// Stores a settled decision under its start; the pending votes of that
// start and any earlier record there are dropped.
void record_decision(DecisionLog& log, DecisionRecord record);

// The decision that a vote list makes: the first passing vote decides, and
// every passing vote of the other class (code against data) is marked
// overridden.
DecisionRecord settle_votes(std::uint32_t start, std::uint32_t length, std::span<const Vote> votes);

// The rule text to report for a region at `start` of `kind`: from a record
// stored there when its kind matches, else from the pending votes there.
std::optional<std::string_view> decision_for(const DecisionLog& log, std::uint32_t start,
                                             std::uint32_t length, RegionKind kind);

const std::vector<Vote>* pending_votes_at(const DecisionLog& log, std::uint32_t address);
const DecisionRecord* record_at(const DecisionLog& log, std::uint32_t address);

// The --explain text of one address: the region that covers it and every
// recorded vote over it, in evaluation order. Each line says in plain words
// what was seen and decided, then gives the log's own line, rule names and
// verdicts, between brackets. `log` is null when the run kept no log.
std::string explain_address(const DecisionLog* log, std::span<const Region> regions,
                            std::uint32_t address);

// The word-weight score of a run of big-endian words: fewer than eight words
// score 0; otherwise the weights of the first 32 words are summed.
std::int32_t score_word_weights(std::span<const std::uint16_t> words);

// A vote of one arm: abstain when the arm does not apply, else pass or fail
// by the predicate, which is only evaluated when the arm applies.
template <typename Predicate>
Vote make_vote(RuleFamily family, RuleReason reason, bool applies, Predicate&& predicate) {
  Vote v;
  v.rule = DecisionRule{family, reason};
  v.verdict = !applies ? Verdict::Abstain : (predicate() ? Verdict::Pass : Verdict::Fail);
  return v;
}

// The code_likelihood vote that overrides a data arm when the word-weight
// score reaches 33; none for arms that the score may not override.
std::optional<Vote> make_likelihood_vote(RuleFamily family, RuleReason reason, std::int32_t sum);

struct ArmDecision {
  std::optional<Vote> vote;  // the first passing vote; none when no arm passed
  bool is_data = false;      // its reason is a data reason
};

// Runs the arms (callables returning a `Vote`) in order. With a vote list
// every arm runs and each vote is appended; without one the arms stop at the
// first passing vote, which is why classification without recording is cheap.
template <typename Arms>
ArmDecision evaluate_arms(const Arms& arms, std::vector<Vote>* votes) {
  ArmDecision decision;
  for (const auto& arm : arms) {
    const Vote v = arm();
    if (votes != nullptr) votes->push_back(v);
    if (!decision.vote && v.verdict == Verdict::Pass) {
      decision.vote = v;
      decision.is_data = is_data_reason(v.rule.reason);
      if (votes == nullptr) break;
    }
  }
  return decision;
}

}  // namespace zuviz
