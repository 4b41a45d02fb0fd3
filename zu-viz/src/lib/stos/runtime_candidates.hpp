// The identity notes a program's recognisers offer for the listing header,
// and the one rule that picks the note (and so the run-time) a listing
// reports. The STOS recognisers offer theirs through `stos_header_comment`;
// the listing header and the pre-walk set-up add the GFA-BASIC and
// C-library ones.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace zuviz {

// Run-time families: 0-10 are the C library families (`LibraryFamily`, 0
// Pure C ... 10 C standard library), then the two BASIC compilers.
inline constexpr std::uint8_t kFamilyStosCompiler = 11;
inline constexpr std::uint8_t kFamilyGfaBasic = 12;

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

// The note the listing header shows: strength 0 never; the higher
// strength, then the lower rank of the kind; a full tie keeps the earlier.
// Points into `notes`; none when no note has a strength.
const IdentityNote* select_identity_note(std::span<const IdentityNote> notes);

}  // namespace zuviz
