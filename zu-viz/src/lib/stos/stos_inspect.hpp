// The presentations of a STOS identification: the text of the `stos`
// inspect view, and the note that the listing header may show.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "stos/runtime_candidates.hpp"
#include "stos/stos_identification.hpp"

namespace zuviz {

std::string render_stos_inspect_view(const StosIdentification& identification);

// The STOS note of the listing header (of kFamilyStosCompiler): the compiler banner with or
// without its author's name, an interpreter extension's token table, or a
// compiler extension's header; none for other images.
std::optional<IdentityNote> stos_header_comment(std::span<const std::uint8_t> file);

}  // namespace zuviz
