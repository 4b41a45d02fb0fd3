// The GFA-BASIC keywords with their syntax lines: a run-time routine that
// the description catalogue does not know may still be described by the
// BASIC keyword it implements. A static table and a pure lookup.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace zuviz {

struct GfaKeyword {
  std::string_view keyword;  // upper case, at most 10 characters: "ALERT", "PRINT#"
  std::string_view syntax;   // "ALERT A,MESSAGE$,B,BUTTON$,VAR"
  std::optional<std::string_view> library_object;   // "ALERT.O"
  std::optional<std::string_view> runtime_routine;  // "gfa_alert"
  std::uint64_t argument_count = 0;
};

// The 213 keywords, sorted by their bytes.
std::span<const GfaKeyword> gfa_keyword_table();

// The keyword a routine name stands for: "gfa_" or "_gfa_" and a ".O" or
// ".o" dropped, then compared with ASCII letters folded. Null when none.
const GfaKeyword* find_gfa_keyword(std::string_view name);

}  // namespace zuviz
