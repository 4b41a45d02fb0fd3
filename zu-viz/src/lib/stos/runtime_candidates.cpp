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

std::optional<RuntimeCandidate> pick_runtime_candidate(std::span<const RuntimeCandidate> candidates) {
  const RuntimeCandidate* best = nullptr;
  for (const RuntimeCandidate& c : candidates) {
    if (c.confidence == 0) continue;
    if (best == nullptr || c.confidence > best->confidence ||
        (c.confidence == best->confidence &&
         runtime_family_rank(c.family) < runtime_family_rank(best->family))) {
      best = &c;
    }
  }
  if (best == nullptr) return std::nullopt;
  return *best;
}

std::vector<RuntimeCandidate> identify_stos_runtime_candidates(std::span<const std::uint8_t> file) {
  // PENDING: the STOS image identification (compiled-program banner and
  // layout, interpreter and compiler extensions, with their confidences)
  // replaces this body; until then no file offers a STOS candidate.
  (void)file;
  return {};
}

}  // namespace zuviz
