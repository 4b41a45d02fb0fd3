// The names under which assemblers' sources write the instructions of the
// form table, beyond the decoder's own spelling: the other names of two
// branch conditions, the branch and jump names of the GNU-style assemblers,
// sizes written as a letter glued to the mnemonic, and the floating-point
// unit's mnemonics as one list. Names are upper case.
#pragma once

#include <optional>
#include <string_view>

namespace vq::m68k {

// The condition a Bcc suffix gives: condition_named's, and the other names
// of EQ (Z, ZE, S, SE) and of NE (NZ, NS) that Bcc takes. None for any other
// text.
std::optional<unsigned> branch_condition_named(std::string_view suffix);

// Whether `name` writes a branch or a jump: B and a Bcc suffix, BRA, BSR;
// J and a condition other than T and F, JMP, JRA, JSR; JB and a condition
// other than T and F, JBRA, JBSR (63 names).
bool is_branch_spelling(std::string_view name);

// A mnemonic with its size as one letter glued to it ("MOVEL", "FMOVED"):
// the mnemonic and the letter, one of B, W, L, S, D, X and P.
struct GluedSpelling {
  std::string_view stem;
  char letter = 0;
};
// The glued spelling `name` is: one of 58 stems followed by a letter that
// stem takes, or MOVQ and MOVE.Q (MOVEQ long) or MOVMB, MOVMW and MOVML
// (MOVEM). None for any other name.
std::optional<GluedSpelling> glued_spelling(std::string_view name);

// The size letters that may be glued to `stem` ("BWL"); empty when none may.
std::string_view glued_size_letters_of(std::string_view stem);

// Whether `name` is one of the 170 mnemonics of the 68881/68882: the
// operations of codes $00 to $3F, FMOVEM, FNOP, FSAVE and FRESTORE, and FBcc,
// FScc, FDBcc and FTRAPcc with each of the 32 predicates. FMOVECR and the
// 68040's single- and double-rounding operations are not among them.
bool is_68881_mnemonic(std::string_view name);

}  // namespace vq::m68k
