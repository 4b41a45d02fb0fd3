// The run-times a program may have been built with, as the recognisers see
// them, and the one rule that picks the run-time a listing reports. The
// STOS recognisers offer their own candidates here; the listing header and
// the pre-walk set-up add the GFA-BASIC and C-library ones.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zuviz {

// Run-time families: 0-10 are the C library families (`LibraryFamily`, 0
// Pure C ... 10 C standard library), then the two BASIC compilers.
inline constexpr std::uint8_t kFamilyStosCompiler = 11;
inline constexpr std::uint8_t kFamilyGfaBasic = 12;

// One possible run-time of the program, as one recogniser saw it.
struct RuntimeCandidate {
  std::string description;     // what found it
  std::uint8_t confidence = 0;  // 0: not usable; higher is stronger
  std::uint8_t family = 0;
  friend bool operator==(const RuntimeCandidate&, const RuntimeCandidate&) = default;
};

// A candidate note for the listing header: what a recogniser found, how
// firmly (0: it offers nothing) and the family it speaks of (the kinds are
// the families above).
struct IdentityNote {
  std::string text;
  std::uint8_t strength = 0;
  std::uint8_t kind = 0;
  friend bool operator==(const IdentityNote&, const IdentityNote&) = default;
};

// Where a family stands when two candidates are equally sure: STOS 0,
// GFA-BASIC 1, the C families 0-8 ranks 2, 6, 9, 8, 4, 3, 7, 5, 10, others 11.
std::uint8_t runtime_family_rank(std::uint8_t family);

// The first of the strongest usable entries: strength 0 never; the higher
// strength, then the lower rank of the family; a full tie keeps the earlier.
template <typename Entry, typename Strength, typename Family>
const Entry* strongest_entry(std::span<const Entry> entries, Strength strength, Family family) {
  const Entry* best = nullptr;
  for (const Entry& e : entries) {
    if (strength(e) == 0) continue;
    if (best == nullptr || strength(e) > strength(*best) ||
        (strength(e) == strength(*best) && runtime_family_rank(family(e)) < runtime_family_rank(family(*best)))) {
      best = &e;
    }
  }
  return best;
}

std::optional<RuntimeCandidate> pick_runtime_candidate(std::span<const RuntimeCandidate> candidates);
const IdentityNote* select_identity_note(std::span<const IdentityNote> notes);

// The STOS run-times the file may carry (a compiled STOS program, a STOS
// extension), each with a description, a confidence and the family.
std::vector<RuntimeCandidate> identify_stos_runtime_candidates(std::span<const std::uint8_t> file);

}  // namespace zuviz
