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

// Where a family stands when two candidates are equally sure: STOS 0,
// GFA-BASIC 1, the C families 0-8 ranks 2, 6, 9, 8, 4, 3, 7, 5, 10, others 11.
std::uint8_t runtime_family_rank(std::uint8_t family);

// The best usable candidate: confidence 0 never; the higher confidence, then
// the lower rank; a full tie keeps the earlier one.
std::optional<RuntimeCandidate> pick_runtime_candidate(std::span<const RuntimeCandidate> candidates);

// The STOS run-times the file may carry (a compiled STOS program, a STOS
// extension), each with a description, a confidence and the family.
std::vector<RuntimeCandidate> identify_stos_runtime_candidates(std::span<const std::uint8_t> file);

}  // namespace zuviz
