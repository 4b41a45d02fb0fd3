// What a STOS identification shows a user: the text of `--inspect stos`,
// and the note of the listing header.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "stos/runtime_candidates.hpp"
#include "stos/stos_identification.hpp"

namespace zuviz {

std::string render_stos_inspect_view(const StosIdentification& identification);

// The listing header's note for a STOS image, of the family
// `kFamilyStosCompiler`: the compiler's banner (stronger with its author's
// name after it), an interpreter extension's token table, or a compiler
// extension's header; none for any other image.
std::optional<IdentityNote> stos_header_comment(std::span<const std::uint8_t> file);

}  // namespace zuviz
