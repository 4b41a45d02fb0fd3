/*
 * Exercises the path of a classification decision from a single vote to the text that --explain
 * prints. Votes are built, by hand or through make_vote and evaluate_arms, stored in a DecisionLog
 * under an address, settled into a record with one rule and one kind, and read back by
 * decision_for and explain_address. The log is the state these steps share, and order matters in
 * it: recording a decision clears the pending votes at its start address, so tests that need both
 * record the decision first. Separate tests pin the rule names, the reason classes and the
 * word-weight score behind the likelihood votes.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "input/decisions.hpp"

namespace zuviz {
namespace {

using R = RuleReason;
using F = RuleFamily;

// Builds the expected or recorded votes for the tests below. The overridden flag is left at its
// default, and witness and score stay empty unless given, so a comparison with a produced vote
// also checks that no unexpected witness or score was set.
Vote vote(F family, R reason, Verdict verdict, std::optional<std::uint32_t> witness = std::nullopt,
          std::optional<std::uint16_t> score = std::nullopt) {
  Vote v;
  v.rule = DecisionRule{family, reason};
  v.verdict = verdict;
  v.witness = witness;
  v.score = score;
  return v;
}

// The bracketed part of the first line after the address, which the tests put in front as in
// "$00000010: ". The closing newline is there because logged() adds one to each line it extracts.
constexpr std::string_view kHeader =
    "recorded during emission \u2014 arms ran once, in order; this replays the log.\n";

// The log's own lines of an --explain text: what each line keeps between
// its closing brackets, vote lines indented as the log writes them.
std::string logged(const std::string& text) {
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t nl = text.find('\n', pos);
    // Text after the last newline is still taken as a line here; a missing final newline is
    // reported by lines_of, not by this helper.
    const std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    pos = nl == std::string::npos ? text.size() : nl + 1;
    // Searches from the end, so a " [" inside the leading sentence would not be mistaken for the
    // start of the log part.
    const std::size_t open = line.rfind(" [");
    EXPECT_TRUE(open != std::string::npos && line.ends_with("]")) << line;
    // A failed expectation does not leave the function, so the malformed line is skipped here.
    // Without this, open could be npos and the substring below would be cut at a meaningless
    // position.
    if (open == std::string::npos || !line.ends_with("]")) continue;
    if (line.starts_with("  ")) out += "  ";
    // Drops the two characters " [" in front and the one "]" behind. For "No. [x: fail]", 13
    // characters with open at 3, this takes 7 characters from position 5, giving "x: fail".
    out += line.substr(open + 2, line.size() - open - 3);
    out += '\n';
  }
  return out;
}

// Splits text into lines without their newlines and fails the test if the last line lacks one.
// Empty text gives an empty list.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t nl = text.find('\n', pos);
    EXPECT_NE(nl, std::string::npos) << "every line ends with a newline";
    // Needed for the loop to end: npos + 1 wraps to 0, so going on would start again at the
    // beginning of the text.
    if (nl == std::string::npos) break;
    lines.push_back(text.substr(pos, nl - pos));
    pos = nl + 1;
  }
  return lines;
}

// A rule's text depends on the family as well as the reason. UnreachableString, for instance,
// reads "unreachable.string" in its own family but "named.veto" under Named.
TEST(DecisionRules, RuleTextPerFamily) {
  struct Case {
    F family;
    R reason;
    std::string_view text;
  };
  // Each family has a fallback for reasons it gives no text of their own: "named.veto",
  // "unreachable.veto" and "walk.unexpected", while User answers "user" for both reasons tried.
  // The row with the value 200 checks that an arbitrary number also reaches the fallback.
  const Case cases[] = {
      {F::Named, R::CodeRef, "named.veto"},
      {F::Named, R::FlowRun, "named.veto"},
      {F::Named, R::EscSym, "named.esc_sym"},
      {F::Named, R::Zerofill, "named.zerofill"},
      {F::Named, R::MovemUndef, "named.movem_undef"},
      {F::Named, R::UnreachableString, "named.veto"},
      {F::Named, R::CodeLikelihood, "named.code_likelihood"},
      {F::Unreachable, R::DeadInsnRun, "unreachable.dead_insn_run"},
      {F::Unreachable, R::UnreachableString, "unreachable.string"},
      {F::Unreachable, R::SkippedIslandZero, "unreachable.skipped_island.zero"},
      {F::Unreachable, R::SkippedIsland, "unreachable.skipped_island"},
      {F::Unreachable, R::TableStart, "unreachable.table_start"},
      {F::Unreachable, R::CodeLikelihood, "unreachable.code_likelihood"},
      {F::Unreachable, R::Zerofill, "unreachable.veto"},
      {F::Unreachable, R::Fallthrough, "unreachable.veto"},
      {F::Code, R::CodeRef, "code.code_ref"},
      {F::Code, R::LibSignature, "code.lib_signature"},
      {F::Code, R::Fallthrough, "code.fallthrough"},
      {F::Code, R::BranchTarget, "code.branch_target"},
      {F::Code, R::User, "code.user"},
      {F::Code, R::Zerofill, "walk.unexpected"},
      {F::Code, R::CodeLikelihood, "walk.unexpected"},
      {F::User, R::User, "user"},
      {F::User, R::Zerofill, "user"},
      {F::Named, static_cast<R>(200), "named.veto"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rule_text(DecisionRule{c.family, c.reason}), c.text)
        << static_cast<int>(c.family) << "/" << static_cast<int>(c.reason);
  }
}

// Goes through the values 0 to 255 and ties the three class predicates to the numeric values of
// the reasons. Inserting or reordering enumerators therefore breaks this test, and the number
// lists have to be updated with them.
TEST(DecisionRules, ReasonClasses) {
  for (int i = 0; i < 256; ++i) {
    const auto r = static_cast<R>(i);
    // Code reasons are the listed values and data reasons are exactly the rest, so a newly added
    // reason counts as data until is_code_reason names it.
    const bool code = i <= 3 || i == 46 || i == 47 || i == 48 || i == 51;
    // None of these values is in the code list, so a string reason is always a data reason too.
    const bool str = i == 4 || i == 5 || i == 7 || i == 8 || i == 9 || i == 35 || i == 36;
    EXPECT_EQ(is_code_reason(r), code) << i;
    EXPECT_EQ(is_data_reason(r), !code) << i;
    EXPECT_EQ(is_string_reason(r), str) << i;
  }
  EXPECT_EQ(rule_reason_name(R::SkippedIslandJunkTail), "skipped_island.junk_tail");
  // A value without a name yields empty text rather than a failure.
  EXPECT_EQ(rule_reason_name(static_cast<R>(52)), "");
}

// Pending votes are kept per address in the order they were first recorded. A vote is a repeat
// only if it equals an earlier one as a whole, so the same rule with another witness is kept.
TEST(DecisionLog, RecordVotesKeepsEachVoteOnce) {
  DecisionLog log;
  const std::vector<Vote> judged = {
      vote(F::Named, R::NullRun, Verdict::Fail),
      vote(F::Named, R::Zerofill, Verdict::Pass, 0x1234),
      vote(F::Named, R::Zerofill, Verdict::Pass, 0x1238),  // differs by witness only
      vote(F::Named, R::Zerofill, Verdict::Pass, 0x1234),  // repeated inside one list
  };
  record_votes(log, 0x100, judged);
  // Judging the same address twice must not lengthen the list: after both calls three votes remain
  // of the four passed each time.
  record_votes(log, 0x100, judged);
  const std::vector<Vote>* pending = pending_votes_at(log, 0x100);
  ASSERT_NE(pending, nullptr);
  EXPECT_EQ(*pending, (std::vector<Vote>{judged[0], judged[1], judged[2]}));
  // An address without votes gives a null pointer, not an empty list, so callers have to test for
  // it.
  EXPECT_EQ(pending_votes_at(log, 0x102), nullptr);
}

// A decision takes over from what was noted before it at the same start address, both the pending
// votes and any older record.
TEST(DecisionLog, RecordDecisionReplacesPendingAndEarlierRecord) {
  DecisionLog log;
  record_votes(log, 0x100, std::vector<Vote>{vote(F::Named, R::NullRun, Verdict::Pass)});
  record_votes(log, 0x104, std::vector<Vote>{vote(F::Named, R::NullRun, Verdict::Pass)});
  record_decision(log, DecisionRecord{{}, "named.zerofill", 0x100, 8, RegionKind::Data});
  record_decision(log, DecisionRecord{{}, "unreachable.code_likelihood", 0x100, 4, RegionKind::Unknown});
  EXPECT_EQ(pending_votes_at(log, 0x100), nullptr);
  // The first record spans $100 to $107, yet the votes at $104 survive. Clearing goes by the exact
  // start address and not by the bytes a record covers.
  EXPECT_NE(pending_votes_at(log, 0x104), nullptr);
  ASSERT_NE(record_at(log, 0x100), nullptr);
  EXPECT_EQ(record_at(log, 0x100)->rule, "unreachable.code_likelihood");
  // The second record has another length and kind but the same start, so it replaces the first
  // instead of being stored next to it.
  EXPECT_EQ(log.records.size(), 1u);
}

// Settling turns a list of votes into one record. The first vote that passed supplies the rule and
// the kind, and start and length are carried through as given.
TEST(DecisionLog, SettleVotes) {
  const std::vector<Vote> none_pass = {vote(F::Named, R::Zerofill, Verdict::Fail),
                                       vote(F::Named, R::String, Verdict::Abstain)};
  // Neither a fail nor an abstention can decide, so a list without a pass settles as "undecided"
  // with an unknown kind.
  DecisionRecord r = settle_votes(0x10, 0, none_pass);
  EXPECT_EQ(r.rule, "undecided");
  EXPECT_EQ(r.kind, RegionKind::Unknown);
  EXPECT_EQ(r.start, 0x10u);

  Vote marked = vote(F::Named, R::Zerofill, Verdict::Fail);
  marked.overridden = true;  // settling recomputes every flag
  const std::vector<Vote> mixed = {
      vote(F::Named, R::CodeRef, Verdict::Pass), vote(F::Named, R::String, Verdict::Pass),
      vote(F::Code, R::Fallthrough, Verdict::Pass), marked, vote(F::Named, R::OriTable, Verdict::Pass)};
  r = settle_votes(0x20, 6, mixed);
  EXPECT_EQ(r.rule, "named.veto");
  EXPECT_EQ(r.kind, RegionKind::Code);
  EXPECT_EQ(r.length, 6u);
  // The first pass, CodeRef, wins for code. The String and OriTable passes argue for data and are
  // marked overridden; the Fallthrough pass also argues for code and is not. The Zerofill vote
  // failed, so the flag it came in with is cleared.
  const bool expected_flags[] = {false, true, false, false, true};
  // Stops before the loop, which indexes five votes and would read past the end of a shorter list.
  ASSERT_EQ(r.votes.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(r.votes[i].overridden, expected_flags[i]) << i;

  struct KindCase {
    R reason;
    RegionKind kind;
  };
  // String reasons give String, other data reasons give Data, and code reasons give Code.
  // CodeLikelihood is the case to remember: its pass speaks for code even in a family that
  // otherwise looks for data.
  const KindCase kinds[] = {{R::EscString, RegionKind::String}, {R::DigitCstr, RegionKind::String},
                            {R::Zerofill, RegionKind::Data},    {R::CodeLikelihood, RegionKind::Code},
                            {R::User, RegionKind::Code},        {R::TableStart, RegionKind::Data}};
  for (const KindCase& k : kinds) {
    const std::vector<Vote> one = {vote(F::Unreachable, k.reason, Verdict::Pass)};
    EXPECT_EQ(settle_votes(0, 0, one).kind, k.kind) << static_cast<int>(k.reason);
  }
}

// decision_for finds the rule behind a listed span. It looks at the record starting there, then at
// the pending votes as they would settle, and answers only if the kind found agrees with the kind
// asked for.
TEST(DecisionLog, DecisionForMatchesKinds) {
  DecisionLog log;
  record_decision(log, DecisionRecord{{}, "named.esc_sym", 0x100, 8, RegionKind::String});
  record_decision(log, DecisionRecord{{}, "code.fallthrough", 0x200, 8, RegionKind::Code});
  record_decision(log, DecisionRecord{{}, "bss rule", 0x300, 8, RegionKind::Bss});
  record_decision(log, DecisionRecord{{}, "unreachable.code_likelihood", 0x400, 8, RegionKind::Unknown});
  record_votes(log, 0x500, std::vector<Vote>{vote(F::Named, R::Zerofill, Verdict::Pass)});
  // This vote failed, so the votes at $600 settle as undecided. That gives no answer even when an
  // unknown kind is asked for, unlike the explicit unknown record at $400.
  record_votes(log, 0x600, std::vector<Vote>{vote(F::Named, R::Zerofill, Verdict::Fail)});

  struct Case {
    std::uint32_t start;
    RegionKind kind;
    std::optional<std::string_view> rule;
  };
  const Case cases[] = {
      {0x100, RegionKind::String, "named.esc_sym"},
      {0x100, RegionKind::Data, "named.esc_sym"},  // data and string match each other
      {0x100, RegionKind::Code, std::nullopt},
      {0x200, RegionKind::Code, "code.fallthrough"},
      {0x200, RegionKind::Data, std::nullopt},
      {0x300, RegionKind::Bss, std::nullopt},  // bss never answers from a record
      {0x400, RegionKind::Unknown, "unreachable.code_likelihood"},
      {0x500, RegionKind::Data, "named.zerofill"},
      {0x500, RegionKind::String, "named.zerofill"},
      {0x500, RegionKind::Code, std::nullopt},
      {0x500, RegionKind::Bss, std::nullopt},
      {0x600, RegionKind::Unknown, std::nullopt},  // undecided is no answer
      {0x700, RegionKind::Data, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decision_for(log, c.start, 8, c.kind), c.rule) << std::hex << c.start << " "
                                                              << static_cast<int>(c.kind);
  }
  // A record whose kind does not match falls back to pending votes at the same start.
  record_decision(log, DecisionRecord{{}, "code.fallthrough", 0x800, 8, RegionKind::Code});
  // Has to come after the record, because recording a decision drops the votes waiting at its
  // start. In the opposite order nothing would be left to answer for data at $800.
  record_votes(log, 0x800, std::vector<Vote>{vote(F::Named, R::OriTable, Verdict::Pass)});
  EXPECT_EQ(decision_for(log, 0x800, 8, RegionKind::Data), "named.ori_table");
}

// The regions are consulted before the log: $0FFC has a passing vote, but it lies below the first
// region, so the vote is not shown.
TEST(DecisionExplain, OutsideEveryRegion) {
  DecisionLog log;
  record_votes(log, 0x0FFC, std::vector<Vote>{vote(F::Named, R::Zerofill, Verdict::Pass)});
  const std::vector<Region> regions = {Region{"reachability", std::nullopt, 0x1000, 0x1010, RegionKind::Code}};
  EXPECT_EQ(logged(explain_address(&log, regions, 0x0FFC)),
            "$00000FFC: " + std::string(kHeader) + "$00000FFC is outside the classified image.\n");
  // With neither a log nor regions the answer is the same, which shows that the missing log is
  // reported only for addresses inside a region.
  EXPECT_EQ(logged(explain_address(nullptr, {}, 0x10)),
            "$00000010: " + std::string(kHeader) + "$00000010 is outside the classified image.\n");
}

// A null log and an empty log are different cases. The first says that nothing was recorded in
// this run, the second that this span was listed without a vote.
TEST(DecisionExplain, NoLogAndMechanicalSpans) {
  const std::vector<Region> regions = {
      Region{"reachability", std::nullopt, 0x1000, 0x1010, RegionKind::Code},
      Region{"undecodable", "named.zerofill", 0x1010, 0x1020, RegionKind::Unknown}};
  // $1012 falls in the second region, whose rule is printed after its reason in the parentheses.
  // The first region has no rule, so the next check expects its reason alone.
  EXPECT_EQ(logged(explain_address(nullptr, regions, 0x1012)),
            "$00001012: " + std::string(kHeader) +
                "region $00001010..$00001020 unknown (undecodable; named.zerofill)\n"
                "no decision log: rerun with --record-decisions (implied by --explain).\n");
  const DecisionLog empty;
  EXPECT_EQ(logged(explain_address(&empty, regions, 0x1000)),
            "$00001000: " + std::string(kHeader) +
                "region $00001000..$00001010 code (reachability)\n"
                "no votes recorded \u2014 mechanical span; the region's why is the whole story.\n");
}

// An address inside a region usually has no votes of its own, so the explanation falls back to
// those stored at the region's start. Here $2010 is asked about and the votes are at $2000.
TEST(DecisionExplain, VotesUnderTheRegionStartAreReplayed) {
  // A judged candidate: 35 votes, the zerofill arm decides.
  std::vector<Vote> votes;
  for (int i = 0; i < 35; ++i) {
    const auto reason = static_cast<R>(i);
    votes.push_back(vote(F::Named, reason, reason == R::Zerofill ? Verdict::Pass : Verdict::Fail));
  }
  DecisionLog log;
  record_votes(log, 0x2000, votes);
  const std::vector<Region> regions = {Region{"judged", "named.zerofill", 0x2000, 0x2040, RegionKind::Data}};
  const std::vector<std::string> lines = lines_of(logged(explain_address(&log, regions, 0x2010)));
  // Three lines come before the votes: the header, the region and the trace summary. Asking at the
  // region start must give the same 38 lines, so the votes are not replayed twice when both
  // addresses coincide.
  ASSERT_EQ(lines.size(), 3u + 35u);
  EXPECT_EQ(lines[1], "region $00002000..$00002040 data (judged; named.zerofill)");
  EXPECT_EQ(lines[2], "trace (35 votes): data (named.zerofill)");
  EXPECT_EQ(lines[3], "  named.veto: fail");
  EXPECT_EQ(lines[3 + 4], "  named.esc_sym: fail");
  EXPECT_EQ(lines[3 + 10], "  named.zerofill: pass");
  EXPECT_EQ(lines[3 + 34], "  named.movem_undef: fail");
  // Above the region start with nothing recorded there, and the region start itself.
  EXPECT_EQ(lines_of(logged(explain_address(&log, regions, 0x2000))).size(), 3u + 35u);
}

// Shows the order of the parts when an address has everything: the region, then the record
// covering it with that record's votes, then the address's own pending votes.
TEST(DecisionExplain, RecordThenOwnPendingVotes) {
  DecisionLog log;
  // Covers $3000 to $3007, so it applies to $3004 although it does not start there.
  record_decision(log, DecisionRecord{{vote(F::Unreachable, R::SkippedIslandZero, Verdict::Pass, 0x3000)},
                                      "unreachable.skipped_island.zero", 0x3000, 8, RegionKind::Data});
  record_decision(log, DecisionRecord{{}, "far", 0x3100, 8, RegionKind::Data});  // does not cover
  // Recorded before the votes at $3004 on purpose, since a decision stored later at that address
  // would erase them.
  record_decision(log, DecisionRecord{{}, "empty", 0x3004, 0, RegionKind::Data});  // length 0 covers nothing
  Vote scored = vote(F::Named, R::NullRun, Verdict::Pass, std::nullopt, 161);
  record_votes(log, 0x3004, std::vector<Vote>{vote(F::Named, R::OriTable, Verdict::Fail), scored});
  // Votes under the region start are not replayed once the address had its own.
  record_votes(log, 0x2FF0, std::vector<Vote>{vote(F::Named, R::Zerofill, Verdict::Pass)});
  const std::vector<Region> regions = {Region{"skipped", std::nullopt, 0x2FF0, 0x3010, RegionKind::Data}};
  // Witnesses are printed as eight hex digits, while the record length and the score are decimal.
  // The trace names null_run because the ori_table vote before it failed.
  EXPECT_EQ(logged(explain_address(&log, regions, 0x3004)),
            "$00003004: " + std::string(kHeader) +
                "region $00002FF0..$00003010 data (skipped)\n"
                "record $00003000+8: data (unreachable.skipped_island.zero)\n"
                "  unreachable.skipped_island.zero: pass witness=$00003000\n"
                "trace (2 votes): data (named.null_run)\n"
                "  named.ori_table: fail\n"
                "  named.null_run: pass score=161\n");
  // A record alone stops the text: no replay of the region start's votes.
  EXPECT_EQ(lines_of(logged(explain_address(&log, regions, 0x3002))).size(), 4u);
}

// Two outcomes of a trace at a region's own start: one in which no vote passed, and one in which a
// later pass lost to an earlier one.
TEST(DecisionExplain, UndecidedAndOverriddenTraces) {
  DecisionLog log;
  record_votes(log, 0x10, std::vector<Vote>{vote(F::Named, R::Zerofill, Verdict::Fail),
                                            vote(F::Named, R::String, Verdict::Abstain)});
  // CodeRef passes first and makes the region code. The string vote passed too but speaks for
  // data, so the flag set while settling shows up as OVERRIDDEN in the text.
  record_votes(log, 0x20, std::vector<Vote>{vote(F::Named, R::CodeRef, Verdict::Pass, 0x44),
                                            vote(F::Named, R::String, Verdict::Pass)});
  const std::vector<Region> regions = {Region{"a", std::nullopt, 0x10, 0x20, RegionKind::Unknown},
                                       Region{"b", std::nullopt, 0x20, 0x30, RegionKind::Code}};
  EXPECT_EQ(logged(explain_address(&log, regions, 0x10)),
            "$00000010: " + std::string(kHeader) +
                "region $00000010..$00000020 unknown (a)\n"
                "trace (2 votes): unknown (undecided)\n"
                "  named.zerofill: fail\n"
                "  named.string: abstain\n");
  EXPECT_EQ(logged(explain_address(&log, regions, 0x20)),
            "$00000020: " + std::string(kHeader) +
                "region $00000020..$00000030 code (b)\n"
                "trace (2 votes): code (named.veto)\n"
                "  named.veto: pass witness=$00000044\n"
                "  named.string: pass OVERRIDDEN\n");
}

// What a reader sees: each line leads with a sentence, and the vote lines
// say what was tested and whether it held.
TEST(DecisionExplain, SentencesLeadEveryLine) {
  DecisionLog log;
  // One vote for each wording a reader can meet: a pass that decided, a pass that was overruled, a
  // test that was not asked, and a failed one with a score.
  record_votes(log, 0x20, std::vector<Vote>{vote(F::Named, R::CodeRef, Verdict::Pass, 0x44),
                                            vote(F::Named, R::String, Verdict::Pass),
                                            vote(F::Named, R::Zerofill, Verdict::Abstain),
                                            vote(F::Named, R::OriTable, Verdict::Fail, std::nullopt, 168)});
  record_votes(log, 0x40, std::vector<Vote>{vote(F::Named, R::Zerofill, Verdict::Fail)});
  record_decision(log, DecisionRecord{{vote(F::Unreachable, R::SkippedIslandZero, Verdict::Pass)},
                                      "unreachable.skipped_island.zero", 0x60, 8, RegionKind::Data});
  // The four regions lead to different third lines: a decided trace, an undecided one, a span
  // without votes and a covering record. The last is listed as a string while its record says
  // data; each line reports its own source.
  const std::vector<Region> regions = {Region{"b", "named.veto", 0x20, 0x30, RegionKind::Code},
                                       Region{"a", std::nullopt, 0x40, 0x50, RegionKind::Unknown},
                                       Region{"reachability", std::nullopt, 0x50, 0x60, RegionKind::Code},
                                       Region{"skipped", std::nullopt, 0x60, 0x68, RegionKind::String}};
  // Does not go through logged(), so the sentences are compared together with their bracketed log
  // parts.
  const auto at = [&](std::uint32_t a) { return lines_of(explain_address(&log, regions, a)); };
  const std::vector<std::string> code = at(0x20);
  ASSERT_EQ(code.size(), 7u);
  EXPECT_TRUE(code[0].starts_with("$00000020: why zu-viz lists this address as it does, replayed from the record "
                                  "of the tests it ran while it made the listing. [$00000020: recorded during "
                                  "emission"))
      << code[0];
  // The sentence names the last byte included, $2F, while the bracketed log part keeps the
  // exclusive end, $30.
  EXPECT_EQ(code[1], "The bytes $00000020 to $0000002F are listed as code (b), as the rule named.veto decided. "
                     "[region $00000020..$00000030 code (b; named.veto)]");
  // The count of 4 includes the test that abstained, even though its own line says it was not
  // asked.
  EXPECT_EQ(code[2], "4 tests were asked about $00000020; the first that held (code refers to this address) makes "
                     "it code. [trace (4 votes): code (named.veto)]");
  EXPECT_EQ(code[3], "  Yes: code refers to this address (seen at $00000044). [named.veto: pass witness=$00000044]");
  EXPECT_EQ(code[4], "  Yes: the bytes read as a string, but the decision went the other way. "
                     "[named.string: pass OVERRIDDEN]");
  EXPECT_EQ(code[5], "  Not asked: the bytes form a table of small zero-padded longwords. [named.zerofill: abstain]");
  EXPECT_EQ(code[6], "  No: the word is an ORI form that code rarely uses (score 168). "
                     "[named.ori_table: fail score=168]");
  // $44 has no votes, so those at the region start are used and the sentence names $40, the
  // address they were recorded for. A single vote switches the sentence to "1 test was"; the log
  // part keeps its fixed "votes".
  const std::vector<std::string> undecided = at(0x44);
  ASSERT_EQ(undecided.size(), 4u);
  EXPECT_EQ(undecided[2], "1 test was asked about $00000040, and none held, so they decided nothing. "
                          "[trace (1 votes): unknown (undecided)]");
  EXPECT_EQ(at(0x50)[2], "No test was asked here: the reason the bytes are listed so is the region's own. "
                         "[no votes recorded \u2014 mechanical span; the region's why is the whole story.]");
  EXPECT_EQ(at(0x62)[2], "A decision covers the 8 bytes from $00000060: data, because the skipped bytes are zeros. "
                         "[record $00000060+8: data (unreachable.skipped_island.zero)]");
  EXPECT_EQ(at(0x100)[1], "$00000100 lies outside the bytes zu-viz classified, so nothing was decided there. "
                          "[$00000100 is outside the classified image.]");
  EXPECT_EQ(lines_of(explain_address(nullptr, regions, 0x44))[2],
            "This run kept no record of its tests. "
            "[no decision log: rerun with --record-decisions (implied by --explain).]");
}

// Each 16-bit word has a signed weight, and the score is the sum over the start of the list. The
// factors in the expected sums are the individual weights, in the order of the words.
TEST(DecisionScore, WordWeights) {
  const std::vector<std::uint16_t> seven(7, 0x4E75);
  // Seven words are too few to judge and score 0; with eight of them the weight of 19 counts, and
  // 8 * 19 = 152.
  EXPECT_EQ(score_word_weights(seven), 0);
  const std::vector<std::uint16_t> eight(8, 0x4E75);
  EXPECT_EQ(score_word_weights(eight), 152);
  std::vector<std::uint16_t> forty(32, 0x4E75);
  forty.insert(forty.end(), 8, 0x41FA);
  // Forty words go in but only the first 32 count, giving 608. Each $41FA weighs 63, so counting
  // the last eight would have added 504.
  EXPECT_EQ(score_word_weights(forty), 32 * 19);

  // Unlisted and zero words weigh nothing; negative rows subtract.
  const std::vector<std::uint16_t> mixed = {0x7000, 0x0000, 0x1234, 0x4E71, 0x0001, 0xFFFC, 0x6004, 0x0178};
  // Comes to -115, so the score is signed and is not raised to zero.
  EXPECT_EQ(score_word_weights(mixed), 58 + 0 + 0 - 39 - 127 + 36 + 45 - 88);
  const std::vector<std::uint16_t> ends = {0x0004, 0xFFFC, 0x0002, 0xFFF6, 0x41FA, 0x48E7, 0xD041, 0x3F3C};
  EXPECT_EQ(score_word_weights(ends), 58 + 36 - 53 - 34 + 63 - 105 + 36 - 105);
}

// The third argument says whether the test applies, and the callable is the test itself. The
// counter shows when the callable runs.
TEST(DecisionVotes, MakeVote) {
  int evaluated = 0;
  const auto yes = [&] { ++evaluated; return true; };
  const auto no = [&] { ++evaluated; return false; };
  // When the test does not apply, the vote abstains without running the callable, so a test may
  // rely on its precondition holding.
  EXPECT_EQ(make_vote(F::Named, R::OriTable, false, yes).verdict, Verdict::Abstain);
  EXPECT_EQ(evaluated, 0);
  EXPECT_EQ(make_vote(F::Named, R::OriTable, true, yes),
            vote(F::Named, R::OriTable, Verdict::Pass));
  EXPECT_EQ(make_vote(F::Unreachable, R::NearCstr, true, no),
            vote(F::Unreachable, R::NearCstr, Verdict::Fail));
  EXPECT_EQ(evaluated, 2);
}

// A likelihood vote is an extra code vote that may arise when a data rule is weighed against the
// word score. The reason passed in selects whether that rule can be contested in its family; the
// resulting vote carries CodeLikelihood instead.
TEST(DecisionVotes, MakeLikelihoodVote) {
  struct Case {
    F family;
    R reason;
    std::int32_t sum;
    std::optional<std::uint16_t> score;
  };
  // The sum has to exceed 32: 33 gives a vote and 32 does not. The score stored is the sum plus
  // 128, so 33 becomes 161 and 50 becomes 178, and 70000 is held at 65535 to fit 16 bits. Some
  // pairs give no vote even at 100, and UnreachableString does so under Named but not under
  // Unreachable.
  const Case cases[] = {
      {F::Named, R::OriTable, 33, 161},       {F::Named, R::OriTable, 32, std::nullopt},
      {F::Named, R::UnaryPcRel, 40, 168},     {F::Named, R::Vt52, 100, std::nullopt},
      {F::Named, R::JmpZero, 33, 161},        {F::Named, R::MovemUndef, 70000, 65535},
      {F::Named, R::TinyZero, 100, std::nullopt},
      {F::Named, R::UnreachableString, 100, std::nullopt},
      {F::Unreachable, R::UnreachableString, 50, 178},
      {F::Unreachable, R::TableStart, 33, 161},
      {F::Unreachable, R::OriTable, 100, std::nullopt},
      {F::Code, R::OriTable, 100, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<Vote> v = make_likelihood_vote(c.family, c.reason, c.sum);
    ASSERT_EQ(v.has_value(), c.score.has_value()) << static_cast<int>(c.reason) << " " << c.sum;
    // Reached without a vote only when none was expected, since the assertion before it has
    // already compared both sides.
    if (!v) continue;
    EXPECT_EQ(*v, vote(c.family, R::CodeLikelihood, Verdict::Pass, std::nullopt, c.score));
  }
}

// Arms are tried in order and the first pass decides. Passing a list asks for the votes of the
// remaining arms as well, which must not change the decision.
TEST(DecisionVotes, EvaluateArmsStopsEarlyOnlyWithoutAList) {
  int calls = 0;
  const auto arm = [&](R reason, Verdict verdict) {
    // The reason and verdict are copied because the returned function outlives the call that made
    // it; the counter is shared by reference so that the calls can be counted.
    return std::function<Vote()>([&calls, reason, verdict] {
      ++calls;
      return vote(F::Named, reason, verdict);
    });
  };
  const std::array<std::function<Vote()>, 4> arms = {
      arm(R::NullRun, Verdict::Fail), arm(R::OriTable, Verdict::Pass),
      arm(R::CodeRef, Verdict::Pass), arm(R::Zerofill, Verdict::Abstain)};

  const ArmDecision fast = evaluate_arms(arms, nullptr);
  // The first arm fails and the second passes, so the other two are never run.
  EXPECT_EQ(calls, 2);
  ASSERT_TRUE(fast.vote);
  EXPECT_EQ(fast.vote->rule.reason, R::OriTable);
  EXPECT_TRUE(fast.is_data);

  // Reset so that the next count covers the second evaluation alone.
  calls = 0;
  std::vector<Vote> all;
  const ArmDecision full = evaluate_arms(arms, &all);
  EXPECT_EQ(calls, 4);
  EXPECT_EQ(all.size(), 4u);
  // The third arm also passes, for code, and now lands in the list, but the earlier OriTable pass
  // is still the one reported.
  EXPECT_EQ(full.vote, fast.vote);

  const std::array<std::function<Vote()>, 2> code_first = {arm(R::CodeRef, Verdict::Pass),
                                                           arm(R::Zerofill, Verdict::Pass)};
  // The later Zerofill pass has no effect: is_data follows the reason of the winning vote, here a
  // code reference.
  EXPECT_FALSE(evaluate_arms(code_first, nullptr).is_data);

  const std::array<std::function<Vote()>, 1> failing = {arm(R::Zerofill, Verdict::Fail)};
  // Without a pass the vote is empty, so callers must check it before reading the rule.
  EXPECT_FALSE(evaluate_arms(failing, nullptr).vote);
}

}  // namespace
}  // namespace zuviz
