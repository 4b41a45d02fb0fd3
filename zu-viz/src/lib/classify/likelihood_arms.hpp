// The questions the judge of named addresses asks about one candidate: what
// it knows about the address before any question, the forward scans that
// some questions use, and the 35 vote arms themselves. Each arm is a plain
// test on the judge's context and the candidate, with no side effect, so
// asking every arm or stopping at the first that passes decides the same.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "classify/code_likelihood.hpp"
#include "input/decisions.hpp"

namespace zuviz {

// The first item bound after `address`, the text end when there is none.
std::uint32_t next_item_bound(const LikelihoodContext& context, std::uint32_t address);

// The bytes from `address` to the next item bound; 0 when the bound lies
// below it.
std::uint32_t item_length(const LikelihoodContext& context, std::uint32_t address);

// Whether one of the (at most 8) instructions from `address` is junk before
// the next item bound.
bool junk_ahead(const LikelihoodContext& context, std::uint32_t address);

// `dead_insn_run_at` of the context's image, stopping at its item bounds.
bool dead_insn_run_at(const LikelihoodContext& context, std::uint32_t address);

// Whether one of the (at most `trap_scan_limit`) instructions from `address`
// before the next item bound is a Line-A word that is no known Line-A call,
// or an F-line word that is not an instruction of the run's FPU.
bool trap_word_ahead(const LikelihoodContext& context, std::uint32_t address);

// What the judge knows about one candidate before its arms vote. The costly
// fact (the candidate flows as code) is only worked out when an arm asks,
// so a judge that stops early never pays for it.
class CandidateFacts {
 public:
  CandidateFacts(const LikelihoodContext& context, std::uint32_t address);

  const LikelihoodContext& context() const { return context_; }
  std::uint32_t address() const { return address_; }
  // The word at the address is 0.
  bool first_word_zero() const { return first_word_zero_; }
  // Code discovery seeds code here, and the address is not just an
  // unnamed, unrelocated split point in front of a zero word.
  bool is_code_ref() const { return is_code_ref_; }
  // Up to the next item bound the bytes read as code without a trap word.
  bool flows_as_code() const;
  // The address ends a stretch of decoded code, or up to four NOP or zero
  // words lie between it and such an end.
  bool follows_run_end() const { return follows_run_end_; }

 private:
  const LikelihoodContext& context_;
  std::uint32_t address_;
  bool first_word_zero_ = false;
  bool is_code_ref_ = false;
  bool follows_run_end_ = false;
  mutable std::optional<bool> flows_as_code_;
};

inline constexpr std::size_t kLikelihoodArmCount = 35;

using LikelihoodArm = Vote (*)(const CandidateFacts&);

// The arms in their evaluation order; the order is part of the behaviour
// (the first pass decides, and --explain shows them in this order).
extern const std::array<LikelihoodArm, kLikelihoodArmCount> kLikelihoodArms;

}  // namespace zuviz
