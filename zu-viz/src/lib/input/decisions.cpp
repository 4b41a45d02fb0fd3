#include "input/decisions.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "input/word_weights.hpp"

namespace zuviz {
namespace {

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

constexpr std::uint8_t reason_code(RuleReason r) { return static_cast<std::uint8_t>(r); }

// Whether a reason has a text of its own within its family.
bool family_names_reason(RuleFamily family, std::uint8_t r) {
  switch (family) {
    case RuleFamily::Named:
      return (r >= 4 && r <= 34) || r == 51;
    case RuleFamily::Unreachable:
      return r == 12 || (r >= 35 && r <= 45) || r == 49 || r == 50 || r == 51;
    case RuleFamily::Code:
      return r <= 3 || (r >= 46 && r <= 48);
    case RuleFamily::User:
      return false;
  }
  return false;
}

// "<family>.<reason>" for every reason of every family, made once and kept
// for the rest of the process, so that rule texts can be handed out as views.
struct RuleTexts {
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
  static const RuleTexts texts;
  return texts;
}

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

constexpr std::string_view kUndecided = "undecided";

void append_vote_lines(std::string& out, std::span<const Vote> votes) {
  for (const Vote& v : votes) {
    out += "  ";
    out += rule_text(v.rule);
    out += ": ";
    out += verdict_text(v.verdict);
    if (v.score) out += fmt::format(" score={}", *v.score);
    if (v.witness) out += fmt::format(" witness=${:08X}", *v.witness);
    if (v.overridden) out += " OVERRIDDEN";
    out += '\n';
  }
}

void append_trace(std::string& out, std::uint32_t at, std::span<const Vote> votes) {
  const DecisionRecord settled = settle_votes(at, 0, votes);
  out += fmt::format("trace ({} votes): {} ({})\n", settled.votes.size(),
                     region_kind_text(settled.kind), settled.rule);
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

bool is_code_reason(RuleReason reason) {
  switch (reason_code(reason)) {
    case 0: case 1: case 2: case 3: case 46: case 47: case 48: case 51: return true;
    default: return false;
  }
}

bool is_data_reason(RuleReason reason) { return !is_code_reason(reason); }

bool is_string_reason(RuleReason reason) {
  switch (reason_code(reason)) {
    case 4: case 5: case 7: case 8: case 9: case 35: case 36: return true;
    default: return false;
  }
}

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
  std::vector<Vote>& list = log.pending[address];
  for (const Vote& v : votes) {
    if (std::find(list.begin(), list.end(), v) == list.end()) list.push_back(v);
  }
}

void record_decision(DecisionLog& log, DecisionRecord record) {
  const std::uint32_t start = record.start;
  log.pending.erase(start);
  log.records.insert_or_assign(start, std::move(record));
}

DecisionRecord settle_votes(std::uint32_t start, std::uint32_t length, std::span<const Vote> votes) {
  DecisionRecord rec;
  rec.votes.assign(votes.begin(), votes.end());
  rec.start = start;
  rec.length = length;

  const auto first = std::find_if(rec.votes.begin(), rec.votes.end(),
                                  [](const Vote& v) { return v.verdict == Verdict::Pass; });
  if (first == rec.votes.end()) {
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
    v.overridden = v.verdict == Verdict::Pass && is_code_reason(v.rule.reason) != decided_code;
  }
  return rec;
}

std::optional<std::string_view> decision_for(const DecisionLog& log, std::uint32_t start,
                                             std::uint32_t length, RegionKind kind) {
  if (const DecisionRecord* rec = record_at(log, start); rec != nullptr && kinds_match(rec->kind, kind)) {
    return rec->rule;
  }
  if (const std::vector<Vote>* votes = pending_votes_at(log, start)) {
    const DecisionRecord settled = settle_votes(start, length, *votes);
    if (settled.rule == kUndecided || !kinds_match(settled.kind, kind)) return std::nullopt;
    return settled.rule;
  }
  return std::nullopt;
}

const std::vector<Vote>* pending_votes_at(const DecisionLog& log, std::uint32_t address) {
  const auto it = log.pending.find(address);
  return it != log.pending.end() ? &it->second : nullptr;
}

const DecisionRecord* record_at(const DecisionLog& log, std::uint32_t address) {
  const auto it = log.records.find(address);
  return it != log.records.end() ? &it->second : nullptr;
}

std::string explain_address(const DecisionLog* log, std::span<const Region> regions,
                            std::uint32_t address) {
  std::string out = fmt::format(
      "${:08X}: recorded during emission \u2014 arms ran once, in order; this replays the log.\n",
      address);

  const auto region = std::find_if(regions.begin(), regions.end(), [&](const Region& r) {
    return r.start <= address && address < r.end;
  });
  if (region == regions.end()) {
    out += fmt::format("${:08X} is outside the classified image.\n", address);
    return out;
  }
  if (region->rule) {
    out += fmt::format("region ${:08X}..${:08X} {} ({}; {})\n", region->start, region->end,
                       region_kind_text(region->kind), region->why, *region->rule);
  } else {
    out += fmt::format("region ${:08X}..${:08X} {} ({})\n", region->start, region->end,
                       region_kind_text(region->kind), region->why);
  }

  if (log == nullptr) {
    out += "no decision log: rerun with --record-decisions (implied by --explain).\n";
    return out;
  }

  bool printed_record = false;
  for (const auto& [start, rec] : log->records) {
    if (start > address) break;
    const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{start} + rec.length, 0xFFFFFFFFu);
    if (address >= end) continue;
    out += fmt::format("record ${:08X}+{}: {} ({})\n", start, rec.length, region_kind_text(rec.kind),
                       rec.rule);
    append_vote_lines(out, rec.votes);
    printed_record = true;
  }

  if (const std::vector<Vote>* votes = pending_votes_at(*log, address)) {
    append_trace(out, address, *votes);
    return out;
  }
  if (printed_record) return out;

  if (region->start != address) {
    if (const std::vector<Vote>* votes = pending_votes_at(*log, region->start)) {
      append_trace(out, region->start, *votes);
      return out;
    }
  }
  out += "no votes recorded \u2014 mechanical span; the region's why is the whole story.\n";
  return out;
}

std::int32_t score_word_weights(std::span<const std::uint16_t> words) {
  if (words.size() < 8) return 0;
  std::int32_t sum = 0;
  for (const std::uint16_t w : words.first(std::min<std::size_t>(words.size(), 32))) {
    if (w == 0) continue;
    sum += word_weight(w).value_or(0);
  }
  return sum;
}

std::optional<Vote> make_likelihood_vote(RuleFamily family, RuleReason reason, std::int32_t sum) {
  const std::uint8_t r = reason_code(reason);
  const bool may_override =
      (family == RuleFamily::Named && ((r >= 16 && r <= 25) || (r >= 27 && r <= 34))) ||
      (family == RuleFamily::Unreachable && (r == 35 || r == 50));
  if (!may_override || sum < 33) return std::nullopt;
  Vote v;
  v.score = static_cast<std::uint16_t>(std::min<std::int32_t>(sum + 128, 65535));
  v.verdict = Verdict::Pass;
  v.rule = DecisionRule{family, RuleReason::CodeLikelihood};
  return v;
}

}  // namespace zuviz
