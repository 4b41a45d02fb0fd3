// Next-match steps over a sequence of guest addresses: each advances the
// caller's position to the next address for which its test holds and returns
// it, or none once the sequence is used up. The position is the caller's, so
// a second call resumes after the address the first one returned; the steps
// keep nothing of their own. The collections build their sets on them.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/address_set.hpp"

namespace zuviz {

// True when none of the three sets holds `a`.
inline bool in_no_address_set(const AddressSet& s1, const AddressSet& s2, const AddressSet& s3,
                              std::uint32_t a) {
  return !s1.contains(a) && !s2.contains(a) && !s3.contains(a);
}

// The first address in [start, end) that `claimed` does not hold.
template <typename It, typename Claimed>
std::optional<std::uint32_t> next_unclaimed_in_range(It& pos, It last, std::uint32_t start,
                                                     std::uint32_t end, const Claimed& claimed) {
  while (pos != last) {
    const std::uint32_t a = *pos;
    ++pos;
    if (a >= start && a < end && !claimed.contains(a)) return a;
  }
  return std::nullopt;
}

// How many steps one emptiness test may take.
inline constexpr std::uint32_t kEmptyRoutineStepBudget = 16;

// The first address whose routine runs nothing but NOPs and calls of such
// routines before its RTS: `is_empty(address, call_stack, step_budget)` is
// asked with a fresh, empty call stack and a budget of 16 steps each time
// (the code context, CPU settings and a step counter shared across the calls
// stay with the caller's callable).
template <typename It, typename IsEmpty>
  requires std::predicate<IsEmpty&, std::uint32_t, std::vector<std::uint32_t>&, std::uint32_t>
std::optional<std::uint32_t> next_empty_routine(It& pos, It last, IsEmpty&& is_empty) {
  while (pos != last) {
    const std::uint32_t a = *pos;
    ++pos;
    std::vector<std::uint32_t> call_stack;
    if (std::invoke(is_empty, a, call_stack, kEmptyRoutineStepBudget)) return a;
  }
  return std::nullopt;
}

// What one step of the upload-routine search found: a matching routine, the
// end of the sequence, or that the take count ran out (after the test of the
// routine that spent its last unit, which may have matched: then `address` is
// set as well).
struct UploadStep {
  std::optional<std::uint32_t> address;
  bool take_count_spent = false;
};

// Passes over the addresses that are not keys of `routines`; every key spends
// one unit of `take_count` and is tested with `matches`. A take count of 0
// tests nothing.
template <typename It, typename RoutineMap, typename Matches>
UploadStep next_upload_routine(It& pos, It last, const RoutineMap& routines, std::uint32_t& take_count,
                               Matches&& matches) {
  if (take_count == 0) return UploadStep{.address = std::nullopt, .take_count_spent = true};
  while (pos != last) {
    const std::uint32_t a = *pos;
    ++pos;
    if (!routines.contains(a)) continue;
    --take_count;
    const bool matched = std::invoke(matches, a);
    if (take_count == 0) {
      return UploadStep{.address = matched ? std::optional(a) : std::nullopt, .take_count_spent = true};
    }
    if (matched) return UploadStep{.address = a, .take_count_spent = false};
  }
  return UploadStep{};
}

// The first address that none of the three sets holds.
template <typename It>
std::optional<std::uint32_t> next_outside_claimed_sets(It& pos, It last, const AddressSet& x,
                                                       const AddressSet& y, const AddressSet& z) {
  while (pos != last) {
    const std::uint32_t a = *pos;
    ++pos;
    if (in_no_address_set(x, y, z, a)) return a;
  }
  return std::nullopt;
}

}  // namespace zuviz
