// The judge of named addresses: runs the vote arms over one candidate and
// turns the first passing vote into a claim.
#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "classify/code_likelihood.hpp"
#include "classify/likelihood_arms.hpp"

namespace zuviz {

namespace {

// An arm bound to its candidate, as `evaluate_arms` calls it.
struct BoundArm {
  LikelihoodArm arm = nullptr;
  const CandidateFacts* facts = nullptr;
  Vote operator()() const { return arm(*facts); }
};

void claim(AddressSet* set, std::uint32_t address) {
  if (set != nullptr) set->add(address);
}

}  // namespace

bool region_is_likely_code(const LikelihoodContext& context, std::uint32_t address,
                           std::uint32_t length) {
  static const DisOptions defaults;
  const DisOptions& o = context.options != nullptr ? *context.options : defaults;
  return region_is_likely_code(
      CodeSpanView{context.text_base, context.image, context.insn_start_memo, o.cpu, o.fpu},
      address, length);
}

std::optional<Vote> likelihood_vote(const LikelihoodContext& context, std::uint32_t address,
                                    RuleFamily family, RuleReason reason) {
  // The reasons the words may not overturn give no vote whatever they score.
  if (!make_likelihood_vote(family, reason, 65535)) return std::nullopt;
  std::array<std::uint16_t, 32> words{};
  std::size_t count = 0;
  if (address >= context.text_base && address - context.text_base < context.image.size()) {
    const auto rest = context.image.subspan(address - context.text_base);
    const std::size_t run = std::min<std::size_t>(rest.size(), item_length(context, address));
    count = std::min(run / 2, words.size());
    for (std::size_t i = 0; i < count; ++i) {
      words[i] = static_cast<std::uint16_t>(rest[2 * i] << 8 | rest[2 * i + 1]);
    }
  }
  return make_likelihood_vote(family, reason, score_word_weights(std::span(words).first(count)));
}

void score_code_candidate(const LikelihoodContext& context, std::uint32_t address) {
  const CandidateFacts facts(context, address);
  std::array<BoundArm, kLikelihoodArmCount> arms{};
  for (std::size_t i = 0; i < arms.size(); ++i) arms[i] = BoundArm{kLikelihoodArms[i], &facts};

  if (context.decision_log == nullptr) {
    const ArmDecision decision = evaluate_arms(arms, nullptr);
    if (!decision.vote || !decision.is_data) return;
    if (likelihood_vote(context, address, RuleFamily::Named, decision.vote->rule.reason)) {
      claim(context.likelihood_overrides, address);
    }
    claim(context.named_data, address);
    return;
  }

  std::vector<Vote> votes;
  votes.reserve(kLikelihoodArmCount + 1);
  const ArmDecision decision = evaluate_arms(arms, &votes);
  if (decision.vote && decision.is_data) {
    if (auto rescue = likelihood_vote(context, address, RuleFamily::Named, decision.vote->rule.reason)) {
      claim(context.likelihood_overrides, address);
      votes.push_back(*rescue);
      for (Vote& v : votes) v.overridden = false;
      record_decision(*context.decision_log,
                      DecisionRecord{
                          .votes = std::move(votes),
                          .rule = rule_text(DecisionRule{RuleFamily::Named, RuleReason::CodeLikelihood}),
                          .start = address,
                          .length = item_length(context, address),
                          .kind = RegionKind::Unknown,
                      });
      claim(context.named_data, address);
      return;
    }
  }
  record_votes(*context.decision_log, address, votes);
  if (decision.vote && decision.is_data) claim(context.named_data, address);
}

}  // namespace zuviz
