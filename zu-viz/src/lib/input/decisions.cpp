/*
 * Turns the votes of the classifier's tests into decisions, names the rule behind each one and
 * words them for --explain. Votes gather per address in the log's pending lists; the first passing
 * vote decides, and a stored record replaces the pending votes at its start. Lookups and
 * explanations read both stores and settle pending votes afresh on each call, without writing the
 * result back. Reasons are handled as numeric codes that index two text tables, so the enum, the
 * tables and the code ranges tested below must change together.
 */
#include "input/decisions.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "input/word_weights.hpp"

namespace zuviz {
namespace {

// Indexed by the numeric value of RuleReason, so the order must follow the enum: entry 16,
// "ori_table", belongs to OriTable = 16. Leaving out an entry would still compile; the later names
// would move down by one and the last would be empty.
constexpr std::array<std::string_view, kRuleReasonCount> kReasonNames{
    "code_ref",
    "flow_run",
    "prologue",
    "lib_signature",
    "esc_sym",
    "cstr_sym",
    "smart_param",
    "bracket_alert",
    "string",
    "esc_string",
    "zerofill",
    "dcw_fallback",
    "dead_insn_run",
    "null_run",
    "line_trap",
    "tiny_zero",
    "ori_table",
    "btst_movep",
    "an_direct",
    "illegal_size",
    "move_b_an",
    "or_b",
    "or_an",
    "move_l_predec",
    "move_l_undef",
    "unary_pc_rel",
    "vt52",
    "jmp_zero",
    "misc_chk",
    "clr_w_an",
    "illegal_moveq",
    "illegal_move_w_dst",
    "andi_eori_zero",
    "negx_b",
    "movem_undef",
    "string",
    "digit_cstr",
    "ori_long_imm",
    "or_pc_rel",
    "leads_to_dcw",
    "skipped_island.printable",
    "skipped_island.junk_tail",
    "skipped_island.word_table",
    "skipped_island.zero",
    "walked_pointer",
    "near_cstr",
    "fallthrough",
    "branch_target",
    "user",
    "skipped_island",
    "table_start",
    "code_likelihood",
};

// What each test looks for, as a clause a reader of the listing follows;
// --explain leads every vote line with it and keeps the rule name beside.
constexpr std::array<std::string_view, kRuleReasonCount> kReasonClauses{
    "code refers to this address",
    "the bytes run on as code",
    "a routine's entry sequence starts here",
    "the bytes match a known library routine",
    "a symbol marks a string here",
    "a symbol marks a C string here",
    "the label names an AES or VDI parameter block or the palette",
    "a GEM alert string starts here",
    "the bytes read as a string",
    "the bytes read as VT52 screen escape sequences",
    "the bytes form a table of small zero-padded longwords",
    "instructions that code never uses follow within eight instructions",
    "the instructions here throw their own results away",
    "the bytes are a run of zeros",
    "an unknown Line-A or Line-F word follows",
    "one to four zero bytes reach the next item",
    "the word is an ORI form that code rarely uses",
    "the word is BTST Dn,Dn or MOVEP.W",
    "the word is a byte-size immediate operation on an address register",
    "the word is an immediate operation with the invalid size %11",
    "the word is MOVE.B from an address register",
    "the word is OR.B Dn,Dn",
    "the word is OR.W or OR.L from an address register",
    "the word is MOVE.L -(An),Dn",
    "the word is a MOVE.L with an undefined source",
    "the word is a byte NEGX, CLR, NEG or NOT of a PC-relative or immediate operand",
    "the bytes begin with ESC and a printable character",
    "the bytes are a JMP to address 0",
    "the word is CHK.L or an undefined form next to it",
    "the word is CLR.W An",
    "the word is a MOVEQ with bit 8 set",
    "the word is a MOVE.W to an undefined destination",
    "the word is ANDI.B or EORI.B #0 to a data register",
    "the word is NEGX.B Dn",
    "the word is an undefined form next to MOVEM",
    "the bytes no code reaches read as a string",
    "the bytes are a C string of digits",
    "the word is an ORI.L with a long immediate",
    "the word is an OR with a PC-relative operand",
    "the bytes lead into words that cannot be code",
    "the skipped bytes are printable text",
    "the skipped bytes end in junk",
    "the skipped bytes are a table of words",
    "the skipped bytes are zeros",
    "a pointer found in the data points here",
    "a C string lies next to these bytes",
    "the code before runs on into this address",
    "a branch goes to this address",
    "the user said so",
    "the code jumps over these bytes",
    "a table starts here",
    "the words score as likely code",
};

// The enum's byte can hold values past 51, so code that indexes a table with the result compares
// it with kRuleReasonCount first.
constexpr std::uint8_t reason_code(RuleReason r) { return static_cast<std::uint8_t>(r); }

// Whether a reason has a text of its own within its family.
bool family_names_reason(RuleFamily family, std::uint8_t r) {
  switch (family) {
    case RuleFamily::Named:
      return (r >= 4 && r <= 34) || r == 51;
    case RuleFamily::Unreachable:
      // Reasons 12 and 51 have a text in two families: 12 gives "named.dead_insn_run" or
      // "unreachable.dead_insn_run", depending on the family of the vote.
      return r == 12 || (r >= 35 && r <= 45) || r == 49 || r == 50 || r == 51;
    case RuleFamily::Code:
      return r <= 3 || (r >= 46 && r <= 48);
    case RuleFamily::User:
      // rule_text answers "user" for this family whatever the reason is, so no reason needs a text
      // here.
      return false;
  }
  return false;
}

// "<family>.<reason>" for every reason of every family, made once and kept
// for the rest of the process, so that rule texts can be handed out as views.
struct RuleTexts {
  // Each array is filled for all reasons, including pairs such as "named.code_ref" that no family
  // claims; rule_text filters those out with family_names_reason before it looks here.
  std::array<std::string, kRuleReasonCount> named;
  std::array<std::string, kRuleReasonCount> unreachable;
  std::array<std::string, kRuleReasonCount> code;

  RuleTexts() {
    for (int i = 0; i < kRuleReasonCount; ++i) {
      const auto k = static_cast<std::size_t>(i);
      named[k] = fmt::format("named.{}", kReasonNames[k]);
      unreachable[k] = fmt::format("unreachable.{}", kReasonNames[k]);
      code[k] = fmt::format("code.{}", kReasonNames[k]);
    }
  }
};

const RuleTexts& rule_texts() {
  // Built on the first call and not changed afterwards. Views point into these strings, and a
  // short string may keep its characters inside the object itself, so the arrays must not be
  // copied out or rebuilt while a view is in use.
  static const RuleTexts texts;
  return texts;
}

// Data and String count as the same kind here, so a record settled as a string still answers for a
// region listed as data. Bss matches nothing from either side, so decision_for gives no rule for
// such a region.
bool kinds_match(RegionKind stored, RegionKind requested) {
  const auto data_like = [](RegionKind k) { return k == RegionKind::Data || k == RegionKind::String; };
  switch (stored) {
    case RegionKind::Data:
    case RegionKind::String: return data_like(requested);
    case RegionKind::Code: return requested == RegionKind::Code;
    case RegionKind::Unknown: return requested == RegionKind::Unknown;
    case RegionKind::Bss: return false;
  }
  return false;
}

// Settled records are compared with this text to see whether any vote passed, so no rule may have
// the same text.
constexpr std::string_view kUndecided = "undecided";

// How the listing shows a kind of region, in the words of a reader.
std::string_view kind_words(RegionKind kind) {
  switch (kind) {
    case RegionKind::Code: return "code";
    case RegionKind::Data: return "data";
    case RegionKind::String: return "text";
    case RegionKind::Bss: return "reserved space";
    case RegionKind::Unknown: return "data that might be code";
  }
  return "data that might be code";
}

// The clause of the first passing vote, which is the one that decided.
std::string_view deciding_clause(std::span<const Vote> votes) {
  // Takes the first pass in list order, just as settle_votes does, so the clause shown belongs to
  // the vote that set the kind. The result is empty when no vote passed, and explain_address then
  // leaves out the "because" part.
  for (const Vote& v : votes) {
    if (v.verdict != Verdict::Pass) continue;
    const std::uint8_t r = reason_code(v.rule.reason);
    return r < kRuleReasonCount ? kReasonClauses[r] : std::string_view("a test held");
  }
  return {};
}

// A line of --explain: the plain sentence first, then the rule log's own
// line between brackets for those who read the classifier's names.
void append_explained(std::string& out, std::string_view indent, std::string_view sentence,
                      std::string_view logged) {
  out += indent;
  out += sentence;
  out += " [";
  out += logged;
  out += "]\n";
}

// Builds two texts per vote side by side. A failed Zerofill vote of the Named family gives "No:
// the bytes form a table of small zero-padded longwords. [named.zerofill: fail]", indented by two
// spaces.
void append_vote_lines(std::string& out, std::span<const Vote> votes) {
  for (const Vote& v : votes) {
    std::string logged(rule_text(v.rule));
    logged += ": ";
    logged += verdict_text(v.verdict);
    if (v.score) logged += fmt::format(" score={}", *v.score);
    if (v.witness) logged += fmt::format(" witness=${:08X}", *v.witness);
    // This flag has its meaning from settle_votes, so the votes passed in should come from a
    // settled record; append_trace hands over its settled copy for that reason.
    if (v.overridden) logged += " OVERRIDDEN";
    const std::uint8_t r = reason_code(v.rule.reason);
    const std::string_view clause = r < kRuleReasonCount ? kReasonClauses[r] : std::string_view("an unnamed test");
    std::string sentence = v.verdict == Verdict::Pass   ? "Yes: "
                           : v.verdict == Verdict::Fail ? "No: "
                                                        : "Not asked: ";
    sentence += clause;
    if (v.score) sentence += fmt::format(" (score {})", *v.score);
    if (v.witness) sentence += fmt::format(" (seen at ${:08X})", *v.witness);
    if (v.overridden) sentence += ", but the decision went the other way";
    sentence += '.';
    append_explained(out, "  ", sentence, logged);
  }
}

void append_trace(std::string& out, std::uint32_t at, std::span<const Vote> votes) {
  // The length is 0 because pending votes carry an address but no extent. The settled copy lives
  // just for this call, and the log stays as it was.
  const DecisionRecord settled = settle_votes(at, 0, votes);
  const std::size_t n = settled.votes.size();
  const std::string asked = fmt::format("{} {} asked about ${:08X}", n, n == 1 ? "test was" : "tests were", at);
  const std::string sentence =
      settled.rule == kUndecided
          ? asked + ", and none held, so they decided nothing."
          : fmt::format("{}; the first that held ({}) makes it {}.", asked, deciding_clause(settled.votes),
                        kind_words(settled.kind));
  append_explained(out, "", sentence,
                   fmt::format("trace ({} votes): {} ({})", n, region_kind_text(settled.kind), settled.rule));
  append_vote_lines(out, settled.votes);
}

}  // namespace

std::string_view verdict_text(Verdict verdict) {
  switch (verdict) {
    case Verdict::Pass: return "pass";
    case Verdict::Fail: return "fail";
    case Verdict::Abstain: return "abstain";
  }
  return "abstain";
}

std::string_view rule_reason_name(RuleReason reason) {
  const std::uint8_t r = reason_code(reason);
  return r < kRuleReasonCount ? kReasonNames[r] : std::string_view();
}

// Codes 0 to 3, 46 to 48 and 51 decide code in whatever family they appear. That is how a
// CodeLikelihood vote of the Named or Unreachable family turns a region into code.
bool is_code_reason(RuleReason reason) {
  switch (reason_code(reason)) {
    case 0: case 1: case 2: case 3: case 46: case 47: case 48: case 51: return true;
    default: return false;
  }
}

bool is_data_reason(RuleReason reason) { return !is_code_reason(reason); }

// None of these codes is a code reason, so the order of the two checks in settle_votes does not
// matter. The Vt52 reason (26) is absent, so it settles as plain data, while EscString (9) settles
// as a string.
bool is_string_reason(RuleReason reason) {
  switch (reason_code(reason)) {
    case 4: case 5: case 7: case 8: case 9: case 35: case 36: return true;
    default: return false;
  }
}

// Each result is a literal or a view into the process-wide table, so records and callers can keep
// it without owning it. A default DecisionRule is Named with CodeRef, a pair without a text of its
// own, and gives "named.veto".
std::string_view rule_text(DecisionRule rule) {
  const std::uint8_t r = reason_code(rule.reason);
  const bool own = r < kRuleReasonCount && family_names_reason(rule.family, r);
  switch (rule.family) {
    case RuleFamily::Named: return own ? std::string_view(rule_texts().named[r]) : "named.veto";
    case RuleFamily::Unreachable:
      return own ? std::string_view(rule_texts().unreachable[r]) : "unreachable.veto";
    case RuleFamily::Code: return own ? std::string_view(rule_texts().code[r]) : "walk.unexpected";
    case RuleFamily::User: return "user";
  }
  return "walk.unexpected";
}

void record_votes(DecisionLog& log, std::uint32_t address, std::span<const Vote> votes) {
  // Creates the list even when `votes` is empty; pending_votes_at then returns an empty list
  // instead of null.
  std::vector<Vote>& list = log.pending[address];
  for (const Vote& v : votes) {
    // The whole vote is compared, so the same rule with another score or witness is kept as a
    // second entry. Appending at the end keeps the evaluation order, on which the choice of the
    // deciding vote rests.
    if (std::find(list.begin(), list.end(), v) == list.end()) list.push_back(v);
  }
}

void record_decision(DecisionLog& log, DecisionRecord record) {
  // The key is copied first because the record is moved from below.
  const std::uint32_t start = record.start;
  // The pending votes go away here, so the record must already hold the votes that --explain is to
  // show. Votes pending at other addresses inside the record's range stay, and explain_address
  // prints them after the record.
  log.pending.erase(start);
  log.records.insert_or_assign(start, std::move(record));
}

DecisionRecord settle_votes(std::uint32_t start, std::uint32_t length, std::span<const Vote> votes) {
  DecisionRecord rec;
  // Works on a copy, so the overridden flags set below do not reach the caller's list.
  rec.votes.assign(votes.begin(), votes.end());
  rec.start = start;
  rec.length = length;

  const auto first = std::find_if(rec.votes.begin(), rec.votes.end(),
                                  [](const Vote& v) { return v.verdict == Verdict::Pass; });
  if (first == rec.votes.end()) {
    // An empty list also ends here. The flags are cleared because the copied votes may bring some
    // along from an earlier settling.
    for (Vote& v : rec.votes) v.overridden = false;
    rec.rule = kUndecided;
    rec.kind = RegionKind::Unknown;
    return rec;
  }
  const RuleReason decider = first->rule.reason;
  rec.rule = rule_text(first->rule);
  rec.kind = is_code_reason(decider)     ? RegionKind::Code
             : is_string_reason(decider) ? RegionKind::String
                                         : RegionKind::Data;
  const bool decided_code = is_code_reason(decider);
  for (Vote& v : rec.votes) {
    // Only code against data counts as a conflict. If String passes first and Zerofill later, the
    // kind is String and neither is overridden; a later CodeRef pass would be.
    v.overridden = v.verdict == Verdict::Pass && is_code_reason(v.rule.reason) != decided_code;
  }
  return rec;
}

std::optional<std::string_view> decision_for(const DecisionLog& log, std::uint32_t start,
                                             std::uint32_t length, RegionKind kind) {
  // A record of another kind does not end the search; the pending votes at the same address still
  // get their chance.
  if (const DecisionRecord* rec = record_at(log, start); rec != nullptr && kinds_match(rec->kind, kind)) {
    return rec->rule;
  }
  if (const std::vector<Vote>* votes = pending_votes_at(log, start)) {
    const DecisionRecord settled = settle_votes(start, length, *votes);
    // Pending votes of which none passed give no rule at all, rather than the text "undecided".
    if (settled.rule == kUndecided || !kinds_match(settled.kind, kind)) return std::nullopt;
    // The view outlives the local record, because it points to a literal or the shared rule table
    // and not into `settled`.
    return settled.rule;
  }
  return std::nullopt;
}

// The pointer leads into the map and stays valid until the entry is erased, which record_decision
// does for the start it stores.
const std::vector<Vote>* pending_votes_at(const DecisionLog& log, std::uint32_t address) {
  const auto it = log.pending.find(address);
  return it != log.pending.end() ? &it->second : nullptr;
}

const DecisionRecord* record_at(const DecisionLog& log, std::uint32_t address) {
  const auto it = log.records.find(address);
  return it != log.records.end() ? &it->second : nullptr;
}

// Goes from the general to the particular: the region, then the stored records that cover the
// address, then the votes pending there. The votes at the region's start are a fallback for an
// address with neither.
std::string explain_address(const DecisionLog* log, std::span<const Region> regions,
                            std::uint32_t address) {
  std::string out;
  append_explained(out, "",
                   fmt::format("${:08X}: why zu-viz lists this address as it does, replayed from the record of "
                               "the tests it ran while it made the listing.",
                               address),
                   fmt::format("${:08X}: recorded during emission \u2014 arms ran once, in order; this replays "
                               "the log.",
                               address));

  const auto region = std::find_if(regions.begin(), regions.end(), [&](const Region& r) {
    // Regions are half-open, so an address equal to `end` belongs to the next region, if there is
    // one.
    return r.start <= address && address < r.end;
  });
  if (region == regions.end()) {
    append_explained(out, "",
                     fmt::format("${:08X} lies outside the bytes zu-viz classified, so nothing was decided there.",
                                 address),
                     fmt::format("${:08X} is outside the classified image.", address));
    return out;
  }
  // The sentence names the last byte, while the bracketed line keeps the exclusive end: $00001000
  // to $0000100F against $00001000..$00001010. The subtraction cannot wrap, since the region holds
  // an address below its end.
  const std::string span = fmt::format("The bytes ${:08X} to ${:08X} are listed as {} ({})", region->start,
                                       region->end - 1, kind_words(region->kind), region->why);
  if (region->rule) {
    append_explained(out, "", fmt::format("{}, as the rule {} decided.", span, *region->rule),
                     fmt::format("region ${:08X}..${:08X} {} ({}; {})", region->start, region->end,
                                 region_kind_text(region->kind), region->why, *region->rule));
  } else {
    append_explained(out, "", span + ".",
                     fmt::format("region ${:08X}..${:08X} {} ({})", region->start, region->end,
                                 region_kind_text(region->kind), region->why));
  }

  // Tested after the region is printed, so a run without a log still explains the listing by the
  // region's kind and reason.
  if (log == nullptr) {
    append_explained(out, "", "This run kept no record of its tests.",
                     "no decision log: rerun with --record-decisions (implied by --explain).");
    return out;
  }

  bool printed_record = false;
  for (const auto& [start, rec] : log->records) {
    // The map is ordered by start, so no later record can cover the address. The loop does not
    // stop at a match, because records with different starts may overlap.
    if (start > address) break;
    // Added in 64 bits: start $FFFFFFF0 with length $20 would wrap to $10 in 32 bits and the
    // record would be passed over. The sum is then capped at $FFFFFFFF.
    const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{start} + rec.length, 0xFFFFFFFFu);
    // This also skips records of length 0, which cover no byte, not even their own start.
    if (address >= end) continue;
    const std::string_view clause = deciding_clause(rec.votes);
    const std::string decided = fmt::format("A decision covers the {} bytes from ${:08X}: {}", rec.length, start,
                                            kind_words(rec.kind));
    append_explained(out, "", clause.empty() ? decided + "." : fmt::format("{}, because {}.", decided, clause),
                     fmt::format("record ${:08X}+{}: {} ({})", start, rec.length, region_kind_text(rec.kind),
                                 rec.rule));
    append_vote_lines(out, rec.votes);
    printed_record = true;
  }

  if (const std::vector<Vote>* votes = pending_votes_at(*log, address)) {
    append_trace(out, address, *votes);
    return out;
  }
  if (printed_record) return out;

  // An address in the middle of a region usually has no votes of its own, so those at the region's
  // start are shown, under that address.
  if (region->start != address) {
    if (const std::vector<Vote>* votes = pending_votes_at(*log, region->start)) {
      append_trace(out, region->start, *votes);
      return out;
    }
  }
  append_explained(out, "", "No test was asked here: the reason the bytes are listed so is the region's own.",
                   "no votes recorded \u2014 mechanical span; the region's why is the whole story.");
  return out;
}

std::int32_t score_word_weights(std::span<const std::uint16_t> words) {
  if (words.size() < 8) return 0;
  std::int32_t sum = 0;
  for (const std::uint16_t w : words.first(std::min<std::size_t>(words.size(), 32))) {
    // Zero words add nothing, but they still count towards the minimum of 8 and the limit of 32:
    // 30 zeros followed by 10 other words score just the first two of those.
    if (w == 0) continue;
    sum += word_weight(w).value_or(0);
  }
  return sum;
}

std::optional<Vote> make_likelihood_vote(RuleFamily family, RuleReason reason, std::int32_t sum) {
  const std::uint8_t r = reason_code(reason);
  // Within the Named family this covers codes 16 to 34 except 26, so a Vt52 vote cannot be
  // overridden by the score. In the Unreachable family it covers just UnreachableString and
  // TableStart.
  const bool may_override =
      (family == RuleFamily::Named && ((r >= 16 && r <= 25) || (r >= 27 && r <= 34))) ||
      (family == RuleFamily::Unreachable && (r == 35 || r == 50));
  if (!may_override || sum < 33) return std::nullopt;
  Vote v;
  // The stored score is the sum plus 128, so the threshold sum of 33 is kept and printed as 161.
  // The cap keeps a large sum from wrapping in 16 bits.
  v.score = static_cast<std::uint16_t>(std::min<std::int32_t>(sum + 128, 65535));
  v.verdict = Verdict::Pass;
  // Keeps the family of the data arm but replaces its reason, which gives "named.code_likelihood"
  // or "unreachable.code_likelihood". As the first pass decides, this vote overrides the data arm
  // only if it stands before that arm's vote in the list.
  v.rule = DecisionRule{family, RuleReason::CodeLikelihood};
  return v;
}

}  // namespace zuviz
