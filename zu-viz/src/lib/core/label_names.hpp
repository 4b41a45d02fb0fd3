// The rules on names that every stage shares: which names an assembler
// would read as something else, which are plain identifiers, and which the
// tool generates itself.
#pragma once

#include <string_view>

#include "core/program_symbol.hpp"

namespace zuviz {

// Names an assembler would read as something else: dotted and "~" names,
// the section symbols, the upper-case register names (case-sensitive) and
// the synthetic "_L" form with 4 to 8 upper-case hex digits.
bool is_reserved_label_name(std::string_view name);

// A plain ASCII assembler identifier: a letter, ".", "@" or "_", then
// letters, digits, "$", ".", "@" or "_".
bool is_valid_label_name(std::string_view name);

// "_T" and 4 to 6 hexadecimal digits of either case.
bool is_generated_code_label(std::string_view name);

// Rules of `is_reserved_label_name` without the synthetic "_L" form.
bool is_reserved_name_except_synthetic(std::string_view name);

// `plausible_insn_at(address)` answers whether an instruction plausibly
// starts there, with the run's section, processor and FPU bound by the
// caller.
template <typename PlausibleAt>
bool is_user_symbol_candidate(const ProgramSymbol& symbol, PlausibleAt&& plausible_insn_at) {
  return !is_reserved_label_name(symbol.name) && !is_generated_code_label(symbol.name) &&
         symbol.segment == SymbolSegment::Text && plausible_insn_at(symbol.value);
}

bool is_global_data_symbol(const ProgramSymbol& symbol);
bool is_global_text_symbol(const ProgramSymbol& symbol);

inline bool has_usable_name(const ProgramSymbol& symbol) {
  return !is_reserved_label_name(symbol.name);
}

// A table label as either letter case writes it: "_T" or "_t" and 4 to 6
// hex digits of either case. (The renderer's `is_generated_code_label`
// knows only the upper-case form its own listings use.)
bool is_generated_name(std::string_view name);

// A name the tool makes up for a routine or a code address rather than one
// a programmer wrote: "sub_", "_L" or "_l", then one or more hex digits of
// either case.
bool is_generated_label_name(std::string_view name);

}  // namespace zuviz
