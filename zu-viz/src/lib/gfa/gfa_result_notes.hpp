// Which data registers a GFA-BASIC run-time routine returns its result in,
// and the note the listing puts where that result is used ("= float
// result"), from the routine's name alone.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace zuviz {

struct GfaResultNote {
  std::span<const std::uint8_t> registers;  // D0-D2 for a float, else D0
  std::string_view note;                    // "= float result", "= integer result", ...
  friend bool operator==(const GfaResultNote& a, const GfaResultNote& b) {
    return a.note == b.note && a.registers.size() == b.registers.size() &&
           std::equal(a.registers.begin(), a.registers.end(), b.registers.begin());
  }
};

// The routine's result note: by the fixed list of routines (after the
// "_gfa_" / "gfa_" / "_" prefix is dropped), else by the output part of its
// catalogue description. None for a routine that returns nothing noted.
std::optional<GfaResultNote> gfa_result_note(std::string_view routine);

// The same with another description catalogue.
using GfaDescriptionLookup = std::optional<std::string_view> (*)(std::string_view);
std::optional<GfaResultNote> gfa_result_note_with(std::string_view routine, GfaDescriptionLookup describe);

}  // namespace zuviz
