// The candidate loops that feed addresses to the code-likelihood judge, and
// the names the STOS annotator gives the targets of its comments. The
// next-match steps of the collections are in input/candidate_steps.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <ranges>
#include <set>
#include <string>

#include "classify/code_likelihood.hpp"
#include "core/address_set.hpp"
#include "stos/stos_expressions.hpp"

namespace zuviz {

using CandidateJudge = std::function<void(const LikelihoodContext&, std::uint32_t)>;

// Asks the judge about every address of `addresses`, in their order. The
// judge records what it decides in its own context.
template <std::ranges::input_range Addresses>
void judge_candidates(const LikelihoodContext& context, const Addresses& addresses,
                      const CandidateJudge& judge = &score_code_candidate) {
  for (const std::uint32_t a : addresses) judge(context, a);
}

// Asks the judge about every member of `candidates`, then of `ordered`, then
// about every key K of `keyed` with window_start <= K < window_end. An
// address in more than one of them is asked each time.
template <typename KeyedMap>
void score_candidate_addresses(const AddressSet& candidates, const std::set<std::uint32_t>& ordered,
                               const KeyedMap& keyed, std::uint32_t window_start,
                               std::uint32_t window_end, const LikelihoodContext& context,
                               const CandidateJudge& judge = &score_code_candidate) {
  judge_candidates(context, candidates, judge);
  judge_candidates(context, ordered, judge);
  for (const auto& [k, value] : keyed) {
    if (window_start <= k && k < window_end) judge(context, k);
  }
}

// The name of a reference: for a plain address its label (a final "()"
// dropped from a label longer than one character), or "$" and six upper-case
// hexadecimal digits when it has none; for any other reference the text of
// the STOS expression.
std::string ref_display_name(const std::map<std::uint32_t, std::string>& labels,
                             const StosReference& reference);

}  // namespace zuviz
