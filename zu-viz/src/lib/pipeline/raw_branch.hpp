// The short road of a headerless raw image after the text walk: it has no
// DATA or BSS segment and no symbol-driven label stripping, so only the
// symbol equates the user asked for are written before the finishing steps.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace zuviz {

struct PipelineState;

// The equate lines of a raw image: the symbol equates whose names are user
// equate names, in order, unless the listing defines the name as a label,
// each name once ("NAME KEYWORD $XXXXXXXX"). None at all without symbol
// equates or without user equate names.
std::string raw_image_equates(std::span<const std::pair<std::string, std::uint32_t>> symbol_equates,
                              const std::unordered_set<std::string>& user_equate_names,
                              std::string_view listing, std::string_view keyword);

// Writes the raw image's equate text into the listing state, and the
// GFA-BASIC descriptions (present only with a finding) into the output.
void run_raw_image_branch(PipelineState& st);

}  // namespace zuviz
