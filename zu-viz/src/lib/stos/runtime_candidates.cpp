#include "stos/runtime_candidates.hpp"

#include "stos/stos_inspect.hpp"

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
  const RuntimeCandidate* best = strongest_entry(
      candidates, [](const RuntimeCandidate& c) { return c.confidence; }, [](const RuntimeCandidate& c) { return c.family; });
  if (best == nullptr) return std::nullopt;
  return *best;
}

const IdentityNote* select_identity_note(std::span<const IdentityNote> notes) {
  return strongest_entry(notes, [](const IdentityNote& n) { return n.strength; },
                         [](const IdentityNote& n) { return n.kind; });
}

std::vector<RuntimeCandidate> identify_stos_runtime_candidates(std::span<const std::uint8_t> file) {
  const auto note = stos_header_comment(file);
  if (!note) return {};
  return {RuntimeCandidate{note->text, note->strength, note->kind}};
}

}  // namespace zuviz
