// What the GFA-BASIC recogniser reports about a program built with the
// GFA-BASIC compiler: which run-time it carries and how sure it is.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>
#include <string_view>

namespace zuviz {

// Evidence grades, strongest first.
inline constexpr std::uint8_t kGfaGradeMagic = 0;
inline constexpr std::uint8_t kGfaGradeKnownRoutine = 1;
inline constexpr std::uint8_t kGfaGradeDispatches = 2;
inline constexpr std::uint8_t kGfaGradeSignatures = 3;

// Library codes with a meaning of their own; other codes are a bit set of
// run-time versions (bit 0 3.50 to bit 4 3.6TTB).
inline constexpr std::uint8_t kGfaLibraryUnknown = 0;
inline constexpr std::uint8_t kGfaLibraryAny = 31;

struct GfaRuntimeFinding {
  std::uint32_t variant = 0;  // 1: no A6 dispatch base; even codes dispatch through A6
  std::uint32_t a6_base = 0;
  std::uint32_t code_offset = 0;  // of the user code from the text start
  std::uint32_t signature_matches = 0;
  std::uint8_t evidence_grade = kGfaGradeMagic;
  std::uint8_t library_code = kGfaLibraryUnknown;
  friend bool operator==(const GfaRuntimeFinding&, const GfaRuntimeFinding&) = default;
};

// How the GFA-BASIC run-time library was recognised.
enum class GfaEvidence : std::uint8_t { Magic, KnownRoutine, Dispatches, Signatures };
// A finding's grade is its evidence's value.
static_assert(static_cast<std::uint8_t>(GfaEvidence::Magic) == kGfaGradeMagic &&
              static_cast<std::uint8_t>(GfaEvidence::KnownRoutine) == kGfaGradeKnownRoutine &&
              static_cast<std::uint8_t>(GfaEvidence::Dispatches) == kGfaGradeDispatches &&
              static_cast<std::uint8_t>(GfaEvidence::Signatures) == kGfaGradeSignatures);

// "Magic", "KnownRoutine", "Dispatches" or "Signatures".
std::string_view gfa_evidence_name(GfaEvidence evidence);

// "GFA-BASIC runtime ({})" with the evidence's name.
std::string gfa_runtime_finding(GfaEvidence evidence);

}  // namespace zuviz
