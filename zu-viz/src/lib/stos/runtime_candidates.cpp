/*
 * Picks one note from a list in a single pass, with a fixed family ranking to settle equal
 * strengths.
 */
#include "stos/runtime_candidates.hpp"

#include <array>

namespace zuviz {
namespace {

constexpr std::array<std::uint8_t, 9> kCFamilyRanks = {2, 6, 9, 8, 4, 3, 7, 5, 10};

}  // namespace

std::uint8_t runtime_family_rank(std::uint8_t family) {
  if (family == kFamilyStosCompiler) return 0;
  if (family == kFamilyGfaBasic) return 1;
  return family < kCFamilyRanks.size() ? kCFamilyRanks[family] : 11;
}

const IdentityNote* select_identity_note(std::span<const IdentityNote> notes) {
  const IdentityNote* best = nullptr;
  for (const IdentityNote& n : notes) {
    if (n.strength == 0) continue;
    // Both comparisons are strict, so a full tie keeps the earlier note. At equal strength, kind
    // 12 (rank 1) beats kind 0 (rank 2).
    if (best == nullptr || n.strength > best->strength ||
        (n.strength == best->strength && runtime_family_rank(n.kind) < runtime_family_rank(best->kind))) {
      best = &n;
    }
  }
  return best;
}

}  // namespace zuviz
