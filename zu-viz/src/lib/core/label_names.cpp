/*
 * Sorts symbol and label names into classes by length, prefix and character set; the symbol tests
 * also look at the segment and the global flag. The functions keep no changing state, so they can
 * be called in any order. The reserved test extends the one without the synthetic form, and both
 * symbol tests rest on it. The classes overlap: "_L00FF" is both reserved and generated, while
 * "_L1" is generated but not reserved.
 */
#include "core/label_names.hpp"

#include <algorithm>
#include <array>

#include "vq/base/ascii.hpp"

namespace zuviz {
namespace {

constexpr std::array<std::string_view, 35> kRegisterNames = {
    "D0",  "D1",  "D2",  "D3",  "D4",  "D5",   "D6",   "D7",    "A0",  "A1", "A2", "A3",
    "A4",  "A5",  "A6",  "A7",  "SP",  "PC",   "SR",   "CCR",   "USP", "VBR", "SFC", "DFC",
    "FP0", "FP1", "FP2", "FP3", "FP4", "FP5",  "FP6",  "FP7",   "FPSR", "FPCR", "FPIAR",
};

// Most names fail on their length or first character, long before the
// list is searched: a symbol table of many thousand names asks for each of
// them several times.
constexpr std::array<bool, 256> kRegisterFirstChars = [] {
  std::array<bool, 256> first{};
  // Where char is signed, a byte from 0x80 up would give a negative index without the cast.
  for (const std::string_view name : kRegisterNames) first[static_cast<unsigned char>(name[0])] = true;
  return first;
}();

bool is_register_name(std::string_view name) {
  // The bounds come from the list, "D0" to "FPIAR", and must widen if a shorter or longer name
  // joins it. They also keep name[0] off an empty name.
  if (name.size() < 2 || name.size() > 5) return false;
  if (!kRegisterFirstChars[static_cast<unsigned char>(name[0])]) return false;
  return std::find(kRegisterNames.begin(), kRegisterNames.end(), name) != kRegisterNames.end();
}

bool is_section_name(std::string_view name) {
  if (name.size() < 5 || name.size() > 7 || name[0] != '_' || name[1] != '_') return false;
  return name == "__bss" || name == "__text" || name == "__data" || name == "__etext";
}

bool has_dot_or_tilde(std::string_view name) {
  return std::ranges::any_of(name, [](char c) { return c == '.' || c == '~'; });
}

}  // namespace

bool is_reserved_name_except_synthetic(std::string_view name) {
  return has_dot_or_tilde(name) || is_section_name(name) || is_register_name(name);
}

bool is_reserved_label_name(std::string_view name) {
  if (is_reserved_name_except_synthetic(name)) return true;
  // Two prefix characters and 4 to 8 digits: "_L00FF" passes, "_L0FF" and "_L00ff" do not.
  if (name.size() < 6 || name.size() > 10 || name[0] != '_' || name[1] != 'L') return false;
  return std::all_of(name.begin() + 2, name.end(), vq::is_ascii_upper_hex);
}

bool is_valid_label_name(std::string_view name) {
  if (name.empty()) return false;
  const char first = name.front();
  if (!vq::is_ascii_letter(first) && first != '.' && first != '@' && first != '_') return false;
  // A one-character name leaves an empty range, which passes. Reserved names are not screened out
  // here: "D0" is valid.
  return std::all_of(name.begin() + 1, name.end(), [](char c) {
    return vq::is_ascii_alnum(c) || c == '$' || c == '.' || c == '@' || c == '_';
  });
}

bool is_generated_code_label(std::string_view name) {
  if (name.size() < 6 || name.size() > 8 || !name.starts_with("_T")) return false;
  return std::all_of(name.begin() + 2, name.end(), vq::is_ascii_hex);
}

bool is_generated_label_name(std::string_view name) {
  std::string_view digits;
  if (name.starts_with("sub_")) {
    digits = name.substr(4);
  } else if (name.starts_with("_L") || name.starts_with("_l")) {
    digits = name.substr(2);
  } else {
    return false;
  }
  // all_of holds for an empty range, so a bare "sub_" would pass without the first test.
  return !digits.empty() && std::all_of(digits.begin(), digits.end(), vq::is_ascii_hex);
}

bool is_global_data_symbol(const ProgramSymbol& symbol) {
  return symbol.global && !is_reserved_label_name(symbol.name) &&
         (symbol.segment == SymbolSegment::Data || symbol.segment == SymbolSegment::Bss);
}

bool is_global_text_symbol(const ProgramSymbol& symbol) {
  return symbol.global && symbol.segment == SymbolSegment::Text &&
         !is_reserved_label_name(symbol.name);
}

bool is_generated_name(std::string_view name) {
  // "_t12ab" passes here but fails is_generated_code_label.
  if (name.size() < 6 || name.size() > 8 || name[0] != '_' || (name[1] != 'T' && name[1] != 't')) {
    return false;
  }
  return std::all_of(name.begin() + 2, name.end(), [](char c) { return vq::is_ascii_hex(c); });
}

}  // namespace zuviz
